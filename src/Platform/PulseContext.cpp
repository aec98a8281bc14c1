/*
 * Runs one PulseAudio context on its own threaded main loop and turns its asynchronous calls into
 * blocking ones. Callers hold a Locker, start an operation and wait; the wait lets go of the
 * loop's lock, the event thread runs the callback, and signal() wakes the waiter to check again.
 * connectLocked() replaces a context that is not ready, while the listeners are kept apart from it
 * under m_listenerMutex and so outlast it.
 */
#include "Platform/PulseContext.h"

#include <pulse/pulseaudio.h>

namespace talvoro::platform {

PulseContext::PulseContext(QString server, Duration timeout)
    : m_server(std::move(server)),
      m_timeout(timeout)
{
    m_mainloop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(m_mainloop, "talvoro-pulse");
    pa_threaded_mainloop_start(m_mainloop);
}

PulseContext::~PulseContext()
{
    {
        // Scoped so that the lock is released before the stop, which joins the event thread and
        // would deadlock with the lock held.
        Locker lock(*this);
        dropContextLocked();
    }
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
}

PulseContext::Locker::Locker(PulseContext &context)
    : m_context(context)
{
    pa_threaded_mainloop_lock(m_context.m_mainloop);
}

PulseContext::Locker::~Locker()
{
    pa_threaded_mainloop_unlock(m_context.m_mainloop);
}

int PulseContext::ensureConnected()
{
    Locker lock(*this);
    return connectLocked();
}

bool PulseContext::isConnected() const
{
    auto *self = const_cast<PulseContext *>(this);
    Locker lock(*self);
    return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

void PulseContext::signal()
{
    pa_threaded_mainloop_signal(m_mainloop, 0);
}

namespace {
struct TimeoutFlag {
    pa_threaded_mainloop *mainloop;
    bool fired = false;
};

void onTimeout(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
{
    auto *flag = static_cast<TimeoutFlag *>(userdata);
    flag->fired = true;
    pa_threaded_mainloop_signal(flag->mainloop, 0);
}
} // namespace

// Must not run on the event thread, which cannot wait for itself. done() is tested first on each
// pass, so a result that arrives together with the timeout still counts as success.
int PulseContext::waitUntil(const std::function<bool()> &done)
{
    if (!m_context)
        return PA_ERR_CONNECTIONTERMINATED;
    TimeoutFlag flag{m_mainloop};
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_mainloop);
    struct timeval deadline;
    pa_gettimeofday(&deadline);
    pa_timeval_add(&deadline, static_cast<pa_usec_t>(m_timeout.count()) * PA_USEC_PER_MSEC);
    pa_time_event *event = api->time_new(api, &deadline, onTimeout, &flag);
    int result = 0;
    while (!done()) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (!PA_CONTEXT_IS_GOOD(state)) {
            result = pa_context_errno(m_context);
            if (result == 0)
                result = PA_ERR_CONNECTIONTERMINATED;
            break;
        }
        if (flag.fired) {
            result = PA_ERR_TIMEOUT;
            break;
        }
        // Gives up the lock while asleep and holds it again on return. The wake may be meant for
        // another waiter, so the loop tests everything anew.
        pa_threaded_mainloop_wait(m_mainloop);
    }
    // The timer points at flag on this stack, so it must go before the function returns, whatever
    // the outcome.
    api->time_free(event);
    return result;
}

// Takes over the caller's reference; a null operation is answered with the context's error. 0
// means the operation is no longer running, not that the server agreed, so callers must look at
// their query as well.
int PulseContext::waitFor(pa_operation *operation)
{
    if (!operation) {
        const int error = m_context ? pa_context_errno(m_context) : PA_ERR_CONNECTIONTERMINATED;
        return error ? error : PA_ERR_UNKNOWN;
    }
    const int result = waitUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    // After a timeout the callback could still come and write to a query whose stack frame is
    // gone; cancelling prevents that.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return result;
}

int PulseContext::connectLocked()
{
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return 0;
    // A context that failed or ended cannot be connected again, so a new one is made.
    dropContextLocked();

    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Talvoro");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.tamsek.Talvoro");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "talvoro");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_mainloop), "Talvoro", properties);
    pa_proplist_free(properties);
    if (!m_context)
        return PA_ERR_INTERNAL;
    pa_context_set_state_callback(m_context, contextStateCallback, this);
    const QByteArray server = m_server.toUtf8();
    if (pa_context_connect(m_context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        const int error = pa_context_errno(m_context);
        dropContextLocked();
        return error ? error : PA_ERR_CONNECTIONREFUSED;
    }
    const int result = waitUntil([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; });
    if (result != 0) {
        dropContextLocked();
        return result;
    }
    pa_context_set_subscribe_callback(m_context, subscribeCallback, this);
    if (pa_operation *op = pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
        pa_operation_unref(op);
    // True from the second successful connection on. The listeners then run on the calling thread
    // with the loop's lock held, to make up for events missed while disconnected.
    const bool reconnected = m_everConnected;
    m_everConnected = true;
    if (reconnected)
        notifyListeners();
    return 0;
}

void PulseContext::dropContextLocked()
{
    if (!m_context)
        return;
    // The callbacks go first, so that disconnecting does not call back into this object.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

quint64 PulseContext::addSourceListListener(Listener listener)
{
    std::lock_guard guard(m_listenerMutex);
    const quint64 token = m_nextToken++;
    m_listeners.emplace(token, std::move(listener));
    return token;
}

void PulseContext::removeSourceListListener(quint64 token)
{
    std::lock_guard guard(m_listenerMutex);
    m_listeners.erase(token);
}

// The listeners run with m_listenerMutex held, and it is not recursive, so a listener must not add
// or remove listeners.
void PulseContext::notifyListeners()
{
    std::lock_guard guard(m_listenerMutex);
    for (auto &[token, listener] : m_listeners)
        listener();
}

void PulseContext::contextStateCallback(pa_context *, void *userdata)
{
    static_cast<PulseContext *>(userdata)->signal();
}

void PulseContext::subscribeCallback(pa_context *, pa_subscription_event_type type, unsigned, void *userdata)
{
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // Changes to an existing source, such as its volume, leave the list as it is and are not
    // reported.
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE &&
        (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE))
        static_cast<PulseContext *>(userdata)->notifyListeners();
}

QString PulseContext::errorText(int code)
{
    return QString::fromUtf8(pa_strerror(code));
}

void onPulseServerInfo(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *query = static_cast<PulseServerQuery *>(userdata);
    // A failed call brings no info. It must signal all the same, or the waiter would sleep until
    // the timeout; defaultSource then stays empty.
    if (info && info->default_source_name)
        query->defaultSource = QByteArray(info->default_source_name);
    query->pulse->signal();
}

void onPulseSuccess(pa_context *, int success, void *userdata)
{
    auto *query = static_cast<PulseSuccessQuery *>(userdata);
    query->success = success;
    query->pulse->signal();
}

} // namespace talvoro::platform
