#pragma once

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

// Opens the history store at start, so that the program starts whatever the file holds.
// - The file's pages are checked first, on a connection that only reads. A file that cannot
//   be opened as the store (not an SQLite database, damaged pages, cut short, tables of another
//   program, unreadable) is Recovering: on another thread, a fresh store is made beside it
//   (recoveringPath()) and every record that still reads in it is copied there
//   (ModelContainer::copyReadableRecords: the file is only read, none of its own SQL runs).
//   Then the file goes aside whole with its journal files (ModelContainer::setAsideFile:
//   renamed, never deleted or changed; setAsidePath() says where it went), the fresh store
//   takes its place (copiedRecords() says what it holds) and the opening is Opened. Ended while
//   Recovering (the program quits), it stops the copy at once and removes the fresh store:
//   the damaged file stays where it was, unchanged, for the next start.
// - A store that another program holds locked is waited for: Waiting, tried again every
//   retryInterval on the clock, Opened once the lock is gone.
// - Only a store that cannot be replaced fails: a folder where the file should be, a folder
//   that cannot be made or written, a store that may only be read, a full disk.
class HistoryStoreOpening : public QObject {
    Q_OBJECT
public:
    enum class State { NotStarted, Waiting, Recovering, Opened, Failed };
    Q_ENUM(State)

    static constexpr std::chrono::seconds retryInterval{1};
    // How long each try waits for the lock before it gives up: the first one long enough that
    // a short write of another program passes unseen, the later ones short, for they run on
    // the main thread while the waiting window is shown.
    static constexpr int firstTryLockWaitMs = 1000;
    static constexpr int laterTryLockWaitMs = 100;

    HistoryStoreOpening(platform::ModelConfiguration configuration, platform::Clock &clock,
                        QObject *parent = nullptr);
    ~HistoryStoreOpening() override;

    // The first try, at once: the state is then Opened, Failed, Waiting or Recovering.
    void start();
    // Where the fresh store is made while Recovering.
    static QString recoveringPath(const QString &storePath) { return storePath + QStringLiteral(".recovering"); }

    State state() const { return m_state; }
    const QString &filePath() const { return m_configuration.filePath; }
    // The open store, once Opened; the caller takes it.
    std::unique_ptr<platform::ModelContainer> takeContainer() { return std::move(m_container); }
    // Where a file that could not be opened went, and why it could not; empty when none was.
    const QString &setAsidePath() const { return m_setAside; }
    const QString &setAsideReason() const { return m_setAsideReason; }
    // What was copied from the file set aside into the fresh store; none when nothing went aside.
    const std::optional<platform::ModelContainer::CopiedRecords> &copiedRecords() const { return m_copied; }
    // Whether the pages of the opened store were checked (before it was opened for writing).
    bool checkedPages() const { return m_checked; }
    // Why the store cannot be opened (Failed), or why it is waited for (Waiting).
    const platform::StoreError &error() const { return m_error; }

signals:
    void stateChanged(talvoro::HistoryStoreOpening::State state);
    void opened();
    void failed(const talvoro::platform::StoreError &error);

private:
    struct Recovered {
        bool made = false; // the fresh store was made (else problem says why not)
        platform::ModelContainer::CopiedRecords copied;
        QString problem;
    };

    void attempt();
    void setState(State state);
    bool canBeReplaced(const platform::StoreError &error, bool existed) const;
    void recover(const platform::StoreError &unusable, const platform::ModelConfiguration &configuration);
    void finishRecovery();

    platform::ModelConfiguration m_configuration;
    platform::Clock &m_clock;
    State m_state = State::NotStarted;
    int m_tries = 0;
    std::unique_ptr<platform::ModelContainer> m_container;
    platform::StoreError m_error;
    QString m_setAside;
    QString m_setAsideReason;
    std::optional<platform::ModelContainer::CopiedRecords> m_copied;
    bool m_checked = false;
    platform::Clock::TimerHandle m_retry;
    platform::StoreError m_unusable; // why the file is being recovered
    platform::ModelConfiguration m_recoveryConfiguration;
    std::shared_ptr<std::atomic<bool>> m_stopRecovery = std::make_shared<std::atomic<bool>>(false);
    QFuture<Recovered> m_recovery;
    QFutureWatcher<Recovered> m_recoveryWatcher;
    bool m_recoveryPending = false; // a copy runs, or its fresh store waits to be taken
    platform::Logger m_log{QStringLiteral("HistoryStore")};
};

} // namespace talvoro
