#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;
struct pa_server_info;
#include <pulse/def.h>

namespace talvoro::platform {

// One connection to the sound server (PulseAudio, or PipeWire's Pulse server) with its own
// event thread. Every call is safe from any thread; the blocking helpers wait for the server
// at most `timeout` and answer a PulseAudio error code (0 = success).
//
// The connection is made on first use and made again after the server went away. Device-list
// listeners survive a reconnection and are called once after it (devices may have changed).
class PulseContext {
public:
    using Duration = std::chrono::milliseconds;

    // server: a PulseAudio server address ("unix:/path"); empty means the usual one
    // ($PULSE_SERVER, the user's runtime folder).
    explicit PulseContext(QString server = {}, Duration timeout = Duration(3000));
    ~PulseContext();
    PulseContext(const PulseContext &) = delete;
    PulseContext &operator=(const PulseContext &) = delete;

    // Connects when not connected. 0 on success, else a PulseAudio error code.
    int ensureConnected();
    bool isConnected() const;
    // The same inside a Locker (the lock is not recursive around waits).
    int connectLocked();

    // Holds the event thread's lock for the scope; the context may be used inside it.
    class Locker {
    public:
        explicit Locker(PulseContext &context);
        ~Locker();
        Locker(const Locker &) = delete;
        Locker &operator=(const Locker &) = delete;

    private:
        PulseContext &m_context;
    };

    // Inside a Locker: the raw objects (the context is null while not connected).
    pa_threaded_mainloop *mainloop() const { return m_mainloop; }
    pa_context *context() const { return m_context; }

    // Inside a Locker: waits until done() is true, the connection fails or the timeout
    // passes. Callbacks that change what done() looks at must call signal().
    // Answers 0, PA_ERR_TIMEOUT or the context's error.
    int waitUntil(const std::function<bool()> &done);
    // Inside a Locker: waits for an operation to finish and unrefs it.
    int waitFor(pa_operation *operation);
    // From a callback on the event thread: wakes waitUntil().
    void signal();

    // Called on the event thread whenever a source is added or removed. Returns a token.
    using Listener = std::function<void()>;
    quint64 addSourceListListener(Listener listener);
    void removeSourceListListener(quint64 token);

    Duration timeout() const { return m_timeout; }
    static QString errorText(int code);

private:
    void dropContextLocked();
    void notifyListeners();
    static void contextStateCallback(pa_context *context, void *userdata);
    static void subscribeCallback(pa_context *context, pa_subscription_event_type type, unsigned index, void *userdata);

    QString m_server;
    Duration m_timeout;
    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
    bool m_everConnected = false;

    std::mutex m_listenerMutex;
    std::map<quint64, Listener> m_listeners;
    quint64 m_nextToken = 1;
};

// The state of a query whose callback signals `pulse` when it is done: every other member as the
// query's struct starts it.
template<typename Query>
Query pulseQuery(PulseContext *pulse)
{
    Query query;
    query.pulse = pulse;
    return query;
}

// Results of the two simple server calls several layers make, with their callbacks; pass the
// query as userdata and wait with PulseContext::waitFor().
struct PulseServerQuery {
    PulseContext *pulse = nullptr;
    QByteArray defaultSource;
};
void onPulseServerInfo(pa_context *, const pa_server_info *info, void *userdata);

struct PulseSuccessQuery {
    PulseContext *pulse = nullptr;
    int success = 0;
};
void onPulseSuccess(pa_context *, int success, void *userdata);

} // namespace talvoro::platform
