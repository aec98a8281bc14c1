#include "Services/HistoryStoreOpening.h"

#include <QFileInfo>

namespace talvoro {

HistoryStoreOpening::HistoryStoreOpening(platform::ModelConfiguration configuration, platform::Clock &clock,
                                         QObject *parent)
    : QObject(parent),
      m_configuration(std::move(configuration)),
      m_clock(clock)
{}

HistoryStoreOpening::~HistoryStoreOpening()
{
    if (m_retry)
        m_retry->cancel();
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
        const platform::StoreError unusable = store.error();
        auto aside = platform::ModelContainer::setAsideFile(m_configuration.filePath);
        if (!aside) {
            m_error = unusable;
            m_error.message =
                QStringLiteral("%1; it cannot be replaced: %2").arg(unusable.description(), aside.error().description());
            m_log.error(m_error.description());
            setState(State::Failed);
            emit failed(m_error);
            return;
        }
        m_setAside = *aside;
        m_setAsideReason = unusable.description();
        m_log.error(QStringLiteral("%1. It was moved aside whole, to \"%2\"; a fresh store is used.")
                        .arg(unusable.description(), m_setAside));
        store = platform::ModelContainer::open(configuration);
        if (!store) {
            platform::StoreError error = store.error();
            error.message = QStringLiteral("%1 (the unusable store was moved to \"%2\")")
                                .arg(error.description(), m_setAside);
            store = std::move(error);
        } else {
            // What still reads of the file set aside goes into the fresh store.
            m_copied = (*store)->copyReadableRecords(m_setAside);
            m_checked = true;
            m_log.notice(QStringLiteral("%1 records that still read were copied from \"%2\"; %3 could not be read")
                             .arg(m_copied->copied)
                             .arg(m_setAside,
                                  m_copied->unread ? QString::number(*m_copied->unread) : QStringLiteral("the rest")));
        }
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

} // namespace talvoro
