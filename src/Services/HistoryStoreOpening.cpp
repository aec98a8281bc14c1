#include "Services/HistoryStoreOpening.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace talvoro {

namespace {

constexpr std::array<const char *, 4> storeFileSuffixes{"", "-wal", "-shm", "-journal"};

// Removes a fresh store the recovery made (and its journal files): it is the program's own,
// made beside the damaged file, and nothing else knows it.
void removeFreshStore(const QString &path)
{
    for (const char *suffix : storeFileSuffixes)
        QFile::remove(path + QLatin1String(suffix));
}

// Moves the fresh store with its journal files to the store's name, which setAsideFile() freed.
bool moveFreshStore(const QString &from, const QString &to, QString *problem)
{
    for (const char *suffix : storeFileSuffixes) {
        const QString name = from + QLatin1String(suffix);
        if (!QFileInfo::exists(name))
            continue;
        if (::rename(QFile::encodeName(name).constData(), QFile::encodeName(to + QLatin1String(suffix)).constData()) !=
            0) {
            *problem = QStringLiteral("\"%1\" could not be moved to \"%2\": %3")
                           .arg(name, to + QLatin1String(suffix), QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    return true;
}

} // namespace

HistoryStoreOpening::HistoryStoreOpening(platform::ModelConfiguration configuration, platform::Clock &clock,
                                         QObject *parent)
    : QObject(parent),
      m_configuration(std::move(configuration)),
      m_clock(clock)
{
    connect(&m_recoveryWatcher, &QFutureWatcher<Recovered>::finished, this, &HistoryStoreOpening::finishRecovery);
}

HistoryStoreOpening::~HistoryStoreOpening()
{
    if (m_retry)
        m_retry->cancel();
    if (m_recoveryPending) {
        // The program ends while the copy runs: it stops at once, and its fresh store goes.
        m_recoveryWatcher.disconnect(this);
        m_stopRecovery->store(true);
        m_recovery.waitForFinished();
        removeFreshStore(recoveringPath(m_configuration.filePath));
        m_log.notice(QStringLiteral("The copy of the damaged history store was stopped; \"%1\" is left as it was")
                         .arg(m_configuration.filePath));
    }
}

void HistoryStoreOpening::start()
{
    if (m_state == State::NotStarted)
        attempt();
}

void HistoryStoreOpening::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

bool HistoryStoreOpening::canBeReplaced(const platform::StoreError &error, bool existed) const
{
    // A fresh store in its place would fail the same way: the file was not there (so it is
    // the folder or the disk that refuses), or the disk is full, or the store may only be read.
    return existed && !error.isLocked() && !error.isDiskFull() && error.kind != platform::StoreError::Kind::ReadOnly;
}

void HistoryStoreOpening::attempt()
{
    const QFileInfo file(m_configuration.filePath);
    const bool existed = file.isFile();
    auto configuration = m_configuration;
    configuration.openingBusyTimeoutMs = m_tries == 0 ? firstTryLockWaitMs : laterTryLockWaitMs;
    ++m_tries;
    // The file's pages are checked before anything opens it for writing, so that a damaged
    // file goes aside as it was found: nothing written into it or its journal.
    m_checked = !existed;
    std::optional<platform::StoreError> damage;
    if (existed) {
        auto checked = platform::ModelContainer::checkFile(m_configuration.filePath, configuration.openingBusyTimeoutMs);
        if (!checked && (checked.error().isDamaged() || checked.error().isLocked()))
            damage = checked.error();
        // A check that could not run otherwise (a journal only a writer may replay): the
        // opening decides, and the store is checked once open.
        m_checked = checked.hasValue();
    }
    auto store = damage ? platform::StoreResult<std::unique_ptr<platform::ModelContainer>>(*damage)
                        : platform::ModelContainer::open(configuration);
    if (!store && store.error().isLocked()) {
        m_error = store.error();
        if (m_state != State::Waiting) {
            m_log.warning(QStringLiteral("Waiting for the history store, which another program holds locked: ") +
                          m_error.description());
        }
        setState(State::Waiting);
        m_retry = m_clock.schedule(retryInterval, [this] { attempt(); }, this);
        return;
    }
    if (!store && canBeReplaced(store.error(), existed)) {
        recover(store.error(), configuration);
        return;
    }
    if (!store) {
        m_error = store.error();
        m_log.error(QStringLiteral("The history store cannot be opened: ") + m_error.description());
        setState(State::Failed);
        emit failed(m_error);
        return;
    }
    if (m_state == State::Waiting)
        m_log.notice(QStringLiteral("The history store is free now"));
    m_error = {};
    m_container = std::move(store).value();
    setState(State::Opened);
    emit opened();
}

void HistoryStoreOpening::recover(const platform::StoreError &unusable, const platform::ModelConfiguration &configuration)
{
    m_unusable = unusable;
    m_recoveryConfiguration = configuration;
    m_log.error(QStringLiteral("%1. What still reads of it is copied into a fresh store; the file stays as it is.")
                    .arg(unusable.description()));
    auto fresh = configuration;
    fresh.filePath = recoveringPath(configuration.filePath);
    fresh.ownsFolder = false;
    const QString damaged = configuration.filePath;
    const auto stop = m_stopRecovery;
    // Made as a named local: see the GCC 12 rule on temporaries in ARCHITECTURE.md.
    auto work = [damaged, fresh, stop]() {
        Recovered recovered;
        if (stop->load())
            return recovered;
        // A fresh store an earlier start left unfinished goes first.
        removeFreshStore(fresh.filePath);
        {
            auto made = platform::ModelContainer::open(fresh);
            if (!made) {
                recovered.problem = made.error().description();
                return recovered;
            }
        } // closed here: one file without a journal
        recovered.made = true;
        recovered.copied = platform::ModelContainer::copyReadableRecords(damaged, fresh.filePath, fresh.schemas,
                                                                         [stop] { return stop->load(); });
        if (recovered.copied.cancelled)
            removeFreshStore(fresh.filePath);
        return recovered;
    };
    m_recoveryPending = true;
    setState(State::Recovering);
    m_recovery = QtConcurrent::run(std::move(work));
    m_recoveryWatcher.setFuture(m_recovery);
}

void HistoryStoreOpening::finishRecovery()
{
    if (!m_recoveryPending)
        return;
    const Recovered recovered = m_recovery.result();
    m_recoveryPending = false;
    const QString path = m_configuration.filePath;
    const QString fresh = recoveringPath(path);
    auto aside = platform::ModelContainer::setAsideFile(path);
    if (!aside) {
        removeFreshStore(fresh);
        m_error = m_unusable;
        m_error.message =
            QStringLiteral("%1; it cannot be replaced: %2").arg(m_unusable.description(), aside.error().description());
        m_log.error(m_error.description());
        setState(State::Failed);
        emit failed(m_error);
        return;
    }
    m_setAside = *aside;
    m_setAsideReason = m_unusable.description();
    m_log.error(QStringLiteral("%1. It was moved aside whole, to \"%2\"; a fresh store is used.")
                    .arg(m_unusable.description(), m_setAside));
    bool copiedIn = false;
    if (recovered.made) {
        QString problem;
        copiedIn = moveFreshStore(fresh, path, &problem);
        if (!copiedIn) {
            m_log.error(QStringLiteral("The records copied from \"%1\" are not used: %2").arg(m_setAside, problem));
            removeFreshStore(fresh);
        }
    } else {
        m_log.error(QStringLiteral("No fresh store could be made to copy \"%1\" into: %2")
                        .arg(m_setAside, recovered.problem));
    }
    auto store = platform::ModelContainer::open(m_recoveryConfiguration);
    if (!store) {
        m_error = store.error();
        m_error.message =
            QStringLiteral("%1 (the unusable store was moved to \"%2\")").arg(m_error.description(), m_setAside);
        m_log.error(QStringLiteral("The history store cannot be opened: ") + m_error.description());
        setState(State::Failed);
        emit failed(m_error);
        return;
    }
    m_checked = true;
    if (copiedIn) {
        // What still read of the file set aside is in the fresh store.
        m_copied = recovered.copied;
        m_log.notice(QStringLiteral("%1 records that still read were copied from \"%2\"; %3 could not be read%4")
                         .arg(m_copied->copied)
                         .arg(m_setAside,
                              m_copied->unread ? QString::number(*m_copied->unread) : QStringLiteral("the rest"),
                              m_copied->cutShort ? QStringLiteral(" (the reading reached its limit)") : QString()));
    }
    m_error = {};
    m_container = std::move(store).value();
    setState(State::Opened);
    emit opened();
}

} // namespace talvoro
