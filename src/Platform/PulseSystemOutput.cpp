#include "Platform/PulseContext.h"
#include "Platform/SystemOutput.h"

#include <pulse/pulseaudio.h>

namespace talvoro::platform {

namespace {

struct SinkQuery {
    PulseContext *pulse = nullptr;
    bool found = false;
    bool muted = false;
    QByteArray name;
};

void onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    auto *query = static_cast<SinkQuery *>(userdata);
    if (info && !query->found) {
        query->found = true;
        query->muted = info->mute != 0;
        query->name = QByteArray(info->name);
    }
    if (eol != 0)
        query->pulse->signal();
}

class PulseSystemOutput final : public SystemOutput {
public:
    explicit PulseSystemOutput(std::shared_ptr<PulseContext> pulse)
        : m_pulse(std::move(pulse))
    {}

    bool isMuted() override
    {
        PulseContext::Locker lock(*m_pulse);
        if (m_pulse->connectLocked() != 0)
            return false;
        SinkQuery query = defaultSinkLocked();
        return query.found && query.muted;
    }

    bool setMuted(bool muted) override
    {
        PulseContext::Locker lock(*m_pulse);
        if (m_pulse->connectLocked() != 0)
            return false;
        QByteArray sink;
        {
            std::lock_guard guard(m_mutex);
            if (!muted && !m_mutedSink.isEmpty())
                sink = m_mutedSink;
        }
        if (sink.isEmpty()) {
            SinkQuery query = defaultSinkLocked();
            if (!query.found)
                return false;
            sink = query.name;
        }
        PulseSuccessQuery result{m_pulse.get()};
        const int status = m_pulse->waitFor(pa_context_set_sink_mute_by_name(m_pulse->context(), sink.constData(),
                                                                             muted ? 1 : 0, onPulseSuccess, &result));
        const bool ok = status == 0 && result.success;
        if (ok) {
            std::lock_guard guard(m_mutex);
            m_mutedSink = muted ? sink : QByteArray();
        }
        return ok;
    }

private:
    SinkQuery defaultSinkLocked()
    {
        SinkQuery query{m_pulse.get()};
        m_pulse->waitFor(pa_context_get_sink_info_by_name(m_pulse->context(), "@DEFAULT_SINK@", onSinkInfo, &query));
        return query;
    }

    std::shared_ptr<PulseContext> m_pulse;
    std::mutex m_mutex;
    QByteArray m_mutedSink;
};

} // namespace

std::shared_ptr<SystemOutput> makePulseSystemOutput(std::shared_ptr<PulseContext> context)
{
    return std::make_shared<PulseSystemOutput>(std::move(context));
}

} // namespace talvoro::platform
