/*
 * Answers questions about the sound server's sources as audio devices through blocking calls on a
 * shared PulseContext, and holds a test double that answers the same calls from memory. A
 * PulseAudioSystem query takes the Locker, connects if needed, starts an operation with a query
 * struct on its own stack as userdata and waits; the callback fills the struct and signals. The
 * device queries write their output argument only on success, and statuses are PulseAudio error
 * codes with 0 for success. FakeAudioSystem guards its state with m_mutex and calls listeners
 * without holding it.
 */
#include "Platform/AudioSystem.h"
#include "Platform/PulseContext.h"

#include <pulse/pulseaudio.h>

namespace talvoro::platform {

namespace {

struct SourceQuery {
    PulseContext *pulse = nullptr;
    bool found = false;
    int error = 0;
    uint32_t index = PA_INVALID_INDEX;
    QString name;
    QString description;
    bool isMonitor = false;
    int channels = 0;
};

// PulseAudio calls this with eol 0 for a source, then once more with eol above 0 at the end, or
// below 0 on failure. The info is valid only during the call, so the strings are copied.
void onSourceInfo(pa_context *context, const pa_source_info *info, int eol, void *userdata)
{
    auto *query = static_cast<SourceQuery *>(userdata);
    if (eol < 0)
        query->error = pa_context_errno(context);
    if (info && !query->found) {
        query->found = true;
        query->index = info->index;
        query->name = QString::fromUtf8(info->name);
        query->description = QString::fromUtf8(info->description ? info->description : info->name);
        query->isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
        query->channels = info->sample_spec.channels;
    }
    if (eol != 0)
        query->pulse->signal();
}

struct ListQuery {
    PulseContext *pulse = nullptr;
    int error = 0;
    QList<AudioDeviceID> ids;
};

void onSourceListEntry(pa_context *context, const pa_source_info *info, int eol, void *userdata)
{
    auto *query = static_cast<ListQuery *>(userdata);
    if (eol < 0)
        query->error = pa_context_errno(context);
    // Ids are the server's index plus one, which frees 0 to mean no device: indexes 0 and 3 become
    // ids 1 and 4. Monitors are listed too; inputStreamCount() tells them apart.
    if (info)
        query->ids.append(static_cast<AudioDeviceID>(info->index) + 1);
    if (eol != 0)
        query->pulse->signal();
}

class PulseAudioSystem final : public AudioSystem {
public:
    explicit PulseAudioSystem(std::shared_ptr<PulseContext> pulse)
        : m_pulse(std::move(pulse))
    {}
    ~PulseAudioSystem() override
    {
        // The PulseContext is shared and may outlive this object, so listeners still registered
        // through it are taken out here.
        for (quint64 token : m_tokens)
            m_pulse->removeSourceListListener(token);
    }

    int deviceIDs(QList<AudioDeviceID> &ids) override
    {
        PulseContext::Locker lock(*m_pulse);
        if (int error = m_pulse->connectLocked())
            return error;
        auto query = pulseQuery<ListQuery>(m_pulse.get());
        int status = m_pulse->waitFor(pa_context_get_source_info_list(m_pulse->context(), onSourceListEntry, &query));
        if (status == 0)
            status = query.error;
        if (status == 0)
            ids = query.ids;
        return status;
    }

    int deviceName(AudioDeviceID id, QString &name) override
    {
        SourceQuery query;
        const int status = querySource(id, query);
        if (status == 0)
            name = query.description;
        return status;
    }

    int deviceUID(AudioDeviceID id, QString &uid) override
    {
        SourceQuery query;
        const int status = querySource(id, query);
        if (status == 0)
            uid = query.name;
        return status;
    }

    int inputStreamCount(AudioDeviceID id, int &count) override
    {
        SourceQuery query;
        const int status = querySource(id, query);
        // A source gives one stream however many channels it has: a stereo microphone counts 1,
        // the stereo monitor of a sink 0.
        if (status == 0)
            count = (query.isMonitor || query.channels == 0) ? 0 : 1;
        return status;
    }

    // Works in two steps, because the server names its default source while ids come from indexes.
    // Waiting lets go of the lock, so the source can vanish between the steps; the lookup then
    // ends with an error.
    int defaultInputDevice(AudioDeviceID &id) override
    {
        PulseContext::Locker lock(*m_pulse);
        if (int error = m_pulse->connectLocked())
            return error;
        auto server = pulseQuery<PulseServerQuery>(m_pulse.get());
        int status = m_pulse->waitFor(pa_context_get_server_info(m_pulse->context(), onPulseServerInfo, &server));
        if (status != 0)
            return status;
        if (server.defaultSource.isEmpty())
            return PA_ERR_NOENTITY;
        auto query = pulseQuery<SourceQuery>(m_pulse.get());
        status = m_pulse->waitFor(pa_context_get_source_info_by_name(
            m_pulse->context(), server.defaultSource.constData(), onSourceInfo, &query));
        if (status == 0)
            status = query.found ? 0 : (query.error ? query.error : PA_ERR_NOENTITY);
        if (status == 0)
            id = static_cast<AudioDeviceID>(query.index) + 1;
        return status;
    }

    int setDefaultInputDevice(AudioDeviceID id) override
    {
        PulseContext::Locker lock(*m_pulse);
        if (int error = m_pulse->connectLocked())
            return error;
        // The server sets a default by name, so the id is first turned into one; an unknown id
        // ends the call before anything changes.
        auto query = pulseQuery<SourceQuery>(m_pulse.get());
        int status = querySourceLocked(id, query);
        if (status != 0)
            return status;
        PulseSuccessQuery result{m_pulse.get()};
        const QByteArray name = query.name.toUtf8();
        status = m_pulse->waitFor(
            pa_context_set_default_source(m_pulse->context(), name.constData(), onPulseSuccess, &result));
        // A finished operation may still have been refused. PA_ERR_UNKNOWN is used when the
        // context has no reason to give, so a refusal is never answered with 0.
        if (status == 0 && !result.success) {
            status = pa_context_errno(m_pulse->context());
            if (status == 0)
                status = PA_ERR_UNKNOWN;
        }
        return status;
    }

    // The listener stays registered and the token valid even when the answer is an error, so a
    // caller that gives up then still has a listener to remove.
    int addDeviceListListener(Listener listener, quint64 &token) override
    {
        token = m_pulse->addSourceListListener(std::move(listener));
        m_tokens.append(token);
        // The listener works once the server is reachable; report whether it is now.
        return m_pulse->ensureConnected();
    }

    void removeDeviceListListener(quint64 token) override
    {
        m_pulse->removeSourceListListener(token);
        m_tokens.removeAll(token);
    }

    QString statusText(int status) const override { return PulseContext::errorText(status); }

private:
    int querySource(AudioDeviceID id, SourceQuery &query)
    {
        PulseContext::Locker lock(*m_pulse);
        if (int error = m_pulse->connectLocked())
            return error;
        return querySourceLocked(id, query);
    }

    // Needs the Locker held and a connected context. A wait that answers 0 only means the
    // operation ended, so an empty query becomes the callback's error or PA_ERR_NOENTITY.
    int querySourceLocked(AudioDeviceID id, SourceQuery &query)
    {
        // Id 0 names no device and has no index below it; id 4 asks for index 3.
        if (id == 0)
            return PA_ERR_NOENTITY;
        query.pulse = m_pulse.get();
        int status =
            m_pulse->waitFor(pa_context_get_source_info_by_index(m_pulse->context(), id - 1, onSourceInfo, &query));
        if (status == 0 && !query.found)
            status = query.error ? query.error : PA_ERR_NOENTITY;
        return status;
    }

    std::shared_ptr<PulseContext> m_pulse;
    QList<quint64> m_tokens;
};

} // namespace

std::shared_ptr<AudioSystem> makePulseAudioSystem(std::shared_ptr<PulseContext> context)
{
    return std::make_shared<PulseAudioSystem>(std::move(context));
}

// ---- the test double ----

int FakeAudioSystem::deviceIDs(QList<AudioDeviceID> &ids)
{
    std::lock_guard guard(m_mutex);
    if (listStatus != 0)
        return listStatus;
    ids.clear();
    for (const auto &device : m_devices)
        ids.append(device.id);
    return 0;
}

// A device marked unreadable fails just as a missing one does, and name stays as it was.
int FakeAudioSystem::deviceName(AudioDeviceID id, QString &name)
{
    std::lock_guard guard(m_mutex);
    for (const auto &device : m_devices)
        if (device.id == id && device.nameReadable) {
            name = device.name;
            return 0;
        }
    return PA_ERR_NOENTITY;
}

int FakeAudioSystem::deviceUID(AudioDeviceID id, QString &uid)
{
    std::lock_guard guard(m_mutex);
    for (const auto &device : m_devices)
        if (device.id == id && device.uidReadable) {
            uid = device.uid;
            return 0;
        }
    return PA_ERR_NOENTITY;
}

int FakeAudioSystem::inputStreamCount(AudioDeviceID id, int &count)
{
    std::lock_guard guard(m_mutex);
    for (const auto &device : m_devices)
        if (device.id == id) {
            count = device.inputStreams;
            return 0;
        }
    return PA_ERR_NOENTITY;
}

int FakeAudioSystem::defaultInputDevice(AudioDeviceID &id)
{
    std::lock_guard guard(m_mutex);
    if (defaultReadStatus != 0)
        return defaultReadStatus;
    if (m_default == 0)
        return PA_ERR_NOENTITY;
    id = m_default;
    return 0;
}

int FakeAudioSystem::setDefaultInputDevice(AudioDeviceID id)
{
    std::lock_guard guard(m_mutex);
    // Counted before the outcome is known, so refused writes count too. The status is looked up
    // per id, and the id need not belong to a listed device.
    ++setDefaultWrites;
    if (int status = setDefaultStatus.value(id, 0))
        return status;
    m_default = id;
    return 0;
}

int FakeAudioSystem::addDeviceListListener(Listener listener, quint64 &token)
{
    std::lock_guard guard(m_mutex);
    // The token is used up and written even when listenerStatus makes the call fail; the listener
    // is then not kept.
    token = m_nextToken++;
    if (listenerStatus != 0)
        return listenerStatus;
    m_listeners.insert(token, std::move(listener));
    return 0;
}

void FakeAudioSystem::removeDeviceListListener(quint64 token)
{
    std::lock_guard guard(m_mutex);
    m_listeners.remove(token);
}

QString FakeAudioSystem::statusText(int status) const
{
    return PulseContext::errorText(status);
}

// The inner scope lets go of m_mutex before notifyListeners(), which takes it itself.
void FakeAudioSystem::addDevice(Device device, bool notify)
{
    {
        std::lock_guard guard(m_mutex);
        m_devices.append(std::move(device));
    }
    if (notify)
        notifyListeners();
}

void FakeAudioSystem::removeDevice(AudioDeviceID id, bool notify)
{
    {
        std::lock_guard guard(m_mutex);
        m_devices.removeIf([id](const Device &d) { return d.id == id; });
    }
    if (notify)
        notifyListeners();
}

// Calls copies made under the lock, so a listener may call back into this object, even to remove
// itself.
void FakeAudioSystem::notifyListeners()
{
    QList<Listener> listeners;
    {
        std::lock_guard guard(m_mutex);
        listeners = m_listeners.values();
    }
    for (auto &listener : listeners)
        listener();
}

} // namespace talvoro::platform
