/*
 * Copies of a cancellation share one mutex-guarded flag and callback table, so a cancel on one
 * thread reaches callbacks registered on others.
 */
#include "Sonavex/HttpTransport.h"

#include <map>
#include <mutex>

namespace sonavex {

struct DownloadCancellation::State {
    std::mutex mutex;
    bool cancelled = false;
    quint64 nextId = 0;
    std::map<quint64, std::function<void()>> callbacks;
};

DownloadCancellation::DownloadCancellation()
    : m_state(std::make_shared<State>())
{}

void DownloadCancellation::cancel()
{
    // Under the lock, so that no callback runs after its handle is gone.
    std::lock_guard lock(m_state->mutex);
    // A repeated cancel stops here, so callbacks don't run twice.
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    for (auto &[id, callback] : m_state->callbacks)
        callback();
}

bool DownloadCancellation::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

DownloadCancellation::Subscription DownloadCancellation::onCancel(std::function<void()> callback) const
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->cancelled) {
        lock.unlock();
        callback();
        return {};
    }
    const quint64 id = m_state->nextId++;
    m_state->callbacks.emplace(id, std::move(callback));
    // Weak, so an outstanding handle doesn't keep the state alive.
    std::weak_ptr<State> weak = m_state;
    // The pointer is null, yet shared_ptr still runs this deleter when the handle's last copy
    // goes; its erase waits for a cancel() in progress.
    return std::shared_ptr<void>(nullptr, [weak, id](void *) {
        if (const auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            state->callbacks.erase(id);
        }
    });
}

} // namespace sonavex
