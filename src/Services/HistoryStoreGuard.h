#pragma once

#include "Notifications/Toast.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/PersistentStore.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace talvoro {

// Keeps the history's records when the store refuses them. A failed save of the main context
// tells the user why (a locked store, a full disk, a damaged file, ...) and its records stay
// pending: the guard saves them again every few seconds until the store takes them. A damaged
// file is set aside ("<file>.damaged-<time>") and a fresh store takes its place at the same
// spot: what still reads of the damaged file is copied into it on another thread
// (ModelContainer::copyReadableRecords, as at start), and the records held then go in after
// it. The file's pages are checked at start, before anything writes to it.
class HistoryStoreGuard : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds retryInterval{5};
    static constexpr double messageSeconds = 8.0;
    // What the user is told when a store file went aside and a fresh one took its place: the
    // whole path it went to (and, when its records were copied, how many were and how many
    // could not be read), shown for longer than the other messages.
    static QString setAsideMessage(const QString &setAsidePath,
                                   const std::optional<platform::ModelContainer::CopiedRecords> &copied = std::nullopt);
    static constexpr double setAsideMessageSeconds = 2 * messageSeconds;

    HistoryStoreGuard(platform::ModelContainer &container, platform::Clock &clock, ShowToast toast,
                      QObject *parent = nullptr);
    ~HistoryStoreGuard() override;

    // What a check of the file's pages found (SQLite's quick check, some 60 ms for 100,000
    // records).
    struct CheckResult {
        bool damaged = false;
        QString problems;
    };
    // Checks the store file on a read connection of its own, on another thread, so that the
    // check runs while the rest of the program is built; hand the result to apply().
    static QFuture<CheckResult> checkInBackground(const QString &storePath);
    // Takes the result of checkInBackground() when it comes, or at the first write to the
    // store if that comes first (the write waits for it): a damaged file is set aside before
    // anything is written into it.
    void awaitCheck(QFuture<CheckResult> check);
    // Takes the result at once, waiting for it if it has not come (before the start reads what
    // a crash left in the store).
    void waitForCheck() { finishCheck(); }
    // Sets a damaged file aside.
    void apply(const CheckResult &result);
    // The same check, at once.
    void checkNow();

    // The records that wait for a save.
    bool hasUnsavedRecords() const { return m_container.mainContext().hasChanges(); }
    // Where the last damaged file was set aside; empty while none was.
    const QString &setAsidePath() const { return m_setAside; }
    // Whether what still reads of a damaged file is being copied into the fresh store (the
    // store's contexts wait meanwhile: their reads and writes fail with a Recovering error).
    bool isRecovering() const { return m_recoveryPending; }
    // What the copy from the last damaged file brought over; none until one ended.
    const std::optional<platform::ModelContainer::CopiedRecords> &copiedRecords() const { return m_copied; }

    // The last try before the program ends: lets a running copy from a damaged file finish
    // (within its limits), then saves what waits, waiting longer for a lock than a save does.
    // False (and the records named in the log) when they could not be saved.
    bool saveBeforeExit();

signals:
    // A damaged file was set aside and a fresh store opened, which holds what still read of
    // it (copiedRecords()).
    void storeReplaced(const QString &setAsidePath);

private:
    void saveFailed(const platform::StoreError &error);
    void retry();
    void replaceDamagedStore(const QString &reason);
    void finishReplacing();
    void waitForRecovery();
    void tell(const QString &key, const QString &message, ToastType type);

    platform::ModelContainer &m_container;
    platform::Clock &m_clock;
    ShowToast m_toast;
    void finishCheck();

    platform::Clock::TimerHandle m_retry;
    QFuture<CheckResult> m_check;
    QFutureWatcher<CheckResult> m_checkWatcher;
    bool m_checkPending = false;
    QString m_lastMessageKey; // the kind of failure last told, so that retries do not repeat it
    QString m_setAside;
    bool m_replacing = false;
    std::shared_ptr<std::atomic<bool>> m_stopRecovery = std::make_shared<std::atomic<bool>>(false);
    QFuture<platform::ModelContainer::CopiedRecords> m_recovery;
    QFutureWatcher<platform::ModelContainer::CopiedRecords> m_recoveryWatcher;
    bool m_recoveryPending = false;
    std::optional<platform::ModelContainer::CopiedRecords> m_copied;
    platform::Logger m_log{QStringLiteral("HistoryStore")};
};

} // namespace talvoro
