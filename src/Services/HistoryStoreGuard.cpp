#include "Services/HistoryStoreGuard.h"

#include <QDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace talvoro {

HistoryStoreGuard::HistoryStoreGuard(platform::ModelContainer &container, platform::Clock &clock, ShowToast toast,
                                     QObject *parent)
    : QObject(parent),
      m_container(container),
      m_clock(clock),
      m_toast(std::move(toast))
{
    connect(&m_container.mainContext(), &platform::ModelContext::saveFailed, this, &HistoryStoreGuard::saveFailed);
    connect(&m_recoveryWatcher, &QFutureWatcher<platform::ModelContainer::CopiedRecords>::finished, this,
            &HistoryStoreGuard::finishReplacing);
}

HistoryStoreGuard::~HistoryStoreGuard()
{
    if (m_retry)
        m_retry->cancel();
    if (m_recoveryPending) {
        // Ended before the copy: it stops at once, with nothing copied; the records held stay
        // the contexts' unsaved records.
        m_recoveryWatcher.disconnect(this);
        m_stopRecovery->store(true);
        m_recovery.waitForFinished();
        m_recoveryPending = false;
        m_container.finishRecovery();
        m_log.error(QStringLiteral("The copy from the damaged history store was stopped; its records are still in "
                                   "\"%1\"")
                        .arg(m_setAside));
    }
}

void HistoryStoreGuard::tell(const QString &key, const QString &message, ToastType type)
{
    if (key == m_lastMessageKey)
        return;
    m_lastMessageKey = key;
    if (m_toast)
        m_toast(message, type, messageSeconds);
}

void HistoryStoreGuard::saveFailed(const platform::StoreError &error)
{
    if (error.isRecovering())
        return; // saved once the copy from the damaged file is done
    m_log.error(QStringLiteral("Saving the history failed: ") + error.description());
    if (error.isDamaged()) {
        // Not from inside the failing save: the store is replaced and saved again after it.
        if (!m_replacing) {
            m_replacing = true;
            m_clock.schedule(std::chrono::milliseconds(0), [this, reason = error.description()] {
                replaceDamagedStore(reason);
            }, this);
        }
        return;
    }
    if (error.kind == platform::StoreError::Kind::ReadOnly) {
        tell(QStringLiteral("readOnly"),
             QStringLiteral("The history store cannot be written, so this transcription is not saved: %1")
                 .arg(error.description()),
             ToastType::error);
        return;
    }
    if (error.isLocked()) {
        tell(QStringLiteral("locked"),
             QStringLiteral("The history store is locked by another program. The transcription is kept and saved "
                            "as soon as the store is free."),
             ToastType::warning);
    } else if (error.isDiskFull()) {
        tell(QStringLiteral("full"),
             QStringLiteral("The transcription could not be saved: the disk is full. It is kept and saved as soon "
                            "as there is room."),
             ToastType::error);
    } else {
        tell(QStringLiteral("other"),
             QStringLiteral("The transcription could not be saved (%1). It is kept and saved again shortly.")
                 .arg(error.description()),
             ToastType::error);
    }
    if (!m_retry || !m_retry->isActive())
        m_retry = m_clock.schedule(retryInterval, [this] { retry(); }, this);
}

void HistoryStoreGuard::retry()
{
    auto &context = m_container.mainContext();
    if (!context.hasChanges())
        return;
    // A failure schedules the next try (saveFailed).
    if (context.save()) {
        m_log.notice(QStringLiteral("The kept history records were saved"));
        if (!m_lastMessageKey.isEmpty() && m_toast)
            m_toast(QStringLiteral("The kept transcriptions are saved now."), ToastType::success, messageSeconds);
        m_lastMessageKey.clear();
    }
}

QString HistoryStoreGuard::setAsideMessage(const QString &setAsidePath,
                                           const std::optional<platform::ModelContainer::CopiedRecords> &copied)
{
    const QString aside = QDir::toNativeSeparators(setAsidePath);
    if (!copied) {
        return QStringLiteral("The history store could not be read, so it was set aside whole as %1. New "
                              "transcriptions are saved in a fresh store.")
            .arg(aside);
    }
    // A count that cannot be known is said to be so: nothing is claimed to be safe that was
    // not seen.
    const QString unread =
        !copied->unread ? (copied->copied == 0 ? QStringLiteral("How many it held is not known.")
                                               : QStringLiteral("The rest of it could not be read; how many is not known."))
        : *copied->unread == 0 ? QStringLiteral("Nothing was lost.")
                               : QStringLiteral("%1 could not be read.").arg(QString::number(*copied->unread));
    const QString kept = copied->copied == 0
                             ? QStringLiteral("None of its transcriptions could be read.")
                             : QStringLiteral("%1 transcriptions that still read were copied into a fresh store.")
                                   .arg(QString::number(copied->copied));
    return QStringLiteral("The history store is damaged, so it was set aside whole as %1. %2 %3 New transcriptions "
                          "are saved in the fresh store.")
        .arg(aside, kept, unread)
        .simplified();
}

void HistoryStoreGuard::replaceDamagedStore(const QString &reason)
{
    if (m_recoveryPending)
        return; // the store was replaced already and takes the damaged file's records
    m_log.error(QStringLiteral("The history store is damaged: ") + reason);
    auto aside = m_container.setAsideDamagedFile();
    if (!aside) {
        m_replacing = false;
        tell(QStringLiteral("damagedStays"),
             QStringLiteral("The history store is damaged and could not be replaced (%1). New transcriptions are "
                            "kept until the program ends.")
                 .arg(aside.error().description()),
             ToastType::error);
        if (!m_retry || !m_retry->isActive())
            m_retry = m_clock.schedule(retryInterval, [this] { retry(); }, this);
        return;
    }
    m_setAside = *aside;
    m_lastMessageKey.clear();
    // What still reads of the damaged file goes into the fresh store off this thread; the
    // store's contexts wait for it (finishReplacing()).
    const QString from = m_setAside;
    const QString into = m_container.filePath();
    const QList<const platform::EntitySchema *> schemas = m_container.configuration().schemas;
    const auto stop = m_stopRecovery;
    auto work = [from, into, schemas, stop] {
        return platform::ModelContainer::copyReadableRecords(from, into, schemas, [stop] { return stop->load(); });
    };
    m_recoveryPending = true;
    m_recovery = QtConcurrent::run(std::move(work));
    m_recoveryWatcher.setFuture(m_recovery);
}

void HistoryStoreGuard::finishReplacing()
{
    if (!m_recoveryPending)
        return;
    m_recoveryPending = false;
    m_copied = m_recovery.result();
    m_container.finishRecovery();
    m_replacing = false;
    m_log.notice(QStringLiteral("%1 records that still read were copied from \"%2\"; %3 could not be read%4")
                     .arg(m_copied->copied)
                     .arg(m_setAside, m_copied->unread ? QString::number(*m_copied->unread) : QStringLiteral("the rest"),
                          m_copied->cutShort ? QStringLiteral(" (the reading reached its limit)") : QString()));
    if (m_toast)
        m_toast(setAsideMessage(m_setAside, m_copied), ToastType::error, setAsideMessageSeconds);
    emit storeReplaced(m_setAside);
    auto &context = m_container.mainContext();
    if (context.hasChanges() && context.save())
        m_log.notice(QStringLiteral("The held history records were saved into the fresh store"));
}

void HistoryStoreGuard::waitForRecovery()
{
    if (!m_recoveryPending)
        return;
    m_recovery.waitForFinished();
    finishReplacing();
}

void HistoryStoreGuard::checkNow()
{
    auto problems = m_container.checkIntegrity();
    if (!problems) {
        if (problems.error().isDamaged())
            replaceDamagedStore(problems.error().description());
        else
            m_log.warning(QStringLiteral("The history store could not be checked: ") + problems.error().description());
        return;
    }
    if (!problems->isEmpty())
        replaceDamagedStore(problems->join(QStringLiteral("; ")));
}

QFuture<HistoryStoreGuard::CheckResult> HistoryStoreGuard::checkInBackground(const QString &storePath)
{
    return QtConcurrent::run([storePath] {
        CheckResult result;
        auto reader = platform::StoreReader::open(storePath);
        if (!reader)
            return result; // opening the store itself decided on that
        auto found = (*reader)->checkIntegrity();
        if (found && !found->isEmpty()) {
            result.damaged = true;
            result.problems = found->join(QStringLiteral("; "));
        } else if (!found && found.error().isDamaged()) {
            result.damaged = true;
            result.problems = found.error().description();
        }
        return result;
    });
}

void HistoryStoreGuard::awaitCheck(QFuture<CheckResult> check)
{
    m_check = check;
    m_checkPending = true;
    m_container.mainContext().runBeforeNextWrite([this] { finishCheck(); });
    connect(&m_checkWatcher, &QFutureWatcher<CheckResult>::finished, this, &HistoryStoreGuard::finishCheck);
    m_checkWatcher.setFuture(check);
}

void HistoryStoreGuard::finishCheck()
{
    if (!m_checkPending)
        return;
    m_checkPending = false;
    m_container.mainContext().runBeforeNextWrite({});
    apply(m_check.result()); // waits when a write came first
}

void HistoryStoreGuard::apply(const CheckResult &result)
{
    if (result.damaged && m_setAside.isEmpty())
        replaceDamagedStore(result.problems);
}

bool HistoryStoreGuard::saveBeforeExit()
{
    // What still reads of a damaged file is copied in before the program ends.
    waitForRecovery();
    auto &context = m_container.mainContext();
    if (!context.hasChanges())
        return true;
    // The last tries: a damaged file is replaced first; a lock gets a few seconds to go.
    for (int attempt = 0; attempt < 12; ++attempt) {
        auto saved = context.save();
        if (saved)
            return true;
        if (saved.error().isDamaged() && m_setAside.isEmpty()) {
            replaceDamagedStore(saved.error().description());
            waitForRecovery();
            if (!context.hasChanges())
                return true;
            continue;
        }
        if (!saved.error().isLocked())
            break;
        QThread::msleep(250);
    }
    m_log.error(QStringLiteral("History records could not be saved before the program ended; they are lost"));
    return false;
}

} // namespace talvoro
