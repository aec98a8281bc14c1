/*
 * Plays 16-bit sound through one PulseAudio stream, pulling the data from a caller's source.
 * startLocked() makes the stream; the server's requests then reach feedLocked(), which writes from
 * the source until it is spent and starts a drain. A finished drain or a lost stream leads to
 * endLocked(), which calls ended with the bytes played. Methods ending in Locked need the
 * PulseContext lock, which callers take with a Locker and the event thread already holds in its
 * callbacks.
 */
#include "Platform/PulsePlayback.h"

#include "Platform/PulseContext.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace talvoro::platform {

namespace {
// What the server holds ahead of the output: enough for a busy event thread, little enough for
// a pause or a seek to be heard at once.
constexpr pa_usec_t bufferedAhead = 200 * PA_USEC_PER_MSEC;
} // namespace

PulsePlayback::PulsePlayback(std::shared_ptr<PulseContext> pulse, QByteArray mediaName, QByteArray mediaRole)
    : m_pulse(std::move(pulse)),
      m_mediaName(std::move(mediaName)),
      m_mediaRole(std::move(mediaRole))
{}

PulsePlayback::~PulsePlayback()
{
    PulseContext::Locker lock(*m_pulse);
    releaseLocked();
}

bool PulsePlayback::startLocked(const Format &format, Source source, Ended ended, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    stopLocked();
    // The clamp keeps the narrowing to 8 bits from wrapping: 257 channels would become 1 and look
    // valid, but end up as 33, one above the limit. A negative rate becomes 0, which is invalid
    // too.
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(std::max(0, format.sampleRate)),
                              static_cast<uint8_t>(std::clamp(format.channels, 0, int(PA_CHANNELS_MAX) + 1))};
    if (format.channels < 1 || format.channels > int(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&spec))
        return fail(QStringLiteral("The sound's format cannot be played (%1 Hz, %2 channels).")
                        .arg(format.sampleRate)
                        .arg(format.channels));
    if (const int status = m_pulse->connectLocked())
        return fail(QStringLiteral("The sound server is not available: %1").arg(PulseContext::errorText(status)));
    pa_context *context = m_pulse->context();

    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, m_mediaName.constData());
    if (!m_mediaRole.isEmpty())
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, m_mediaRole.constData());
    m_stream = pa_stream_new_with_proplist(context, m_mediaName.constData(), &spec, &map, properties);
    pa_proplist_free(properties);
    if (!m_stream)
        return fail(QStringLiteral("The playback stream cannot be created: %1")
                        .arg(PulseContext::errorText(pa_context_errno(context))));
    m_source = std::move(source);
    m_ended = std::move(ended);
    m_frameBytes = qint64(pa_frame_size(&spec));
    m_bytesPerSecond = qint64(pa_bytes_per_second(&spec));
    pa_stream_set_state_callback(m_stream, onState, this);
    pa_stream_set_write_callback(m_stream, onWrite, this);

    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    // For 48000 Hz stereo, 200 ms are 38400 bytes. The fields set to -1 are left to the server.
    attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(bufferedAhead, &spec));
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(-1);
    // The two timing flags let pa_stream_get_time() answer from an estimate that is kept up to
    // date, without a round trip for each call.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_ADJUST_LATENCY);
    // This only asks for the stream, which becomes ready later. A failure after this point reaches
    // the caller through ended, not through the return value.
    if (pa_stream_connect_playback(m_stream, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
        const int code = pa_context_errno(context);
        releaseLocked();
        return fail(QStringLiteral("The playback stream cannot be started: %1").arg(PulseContext::errorText(code)));
    }
    return true;
}

void PulsePlayback::stopLocked()
{
    releaseLocked();
}

// Ignored without a stream, so a pause can only follow startLocked(); every release resets it.
void PulsePlayback::setPausedLocked(bool paused)
{
    if (!m_stream || m_paused == paused)
        return;
    m_paused = paused;
    applyPauseLocked();
}

void PulsePlayback::applyPauseLocked()
{
    // Before the stream is ready, the state callback applies it.
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    if (pa_operation *operation = pa_stream_cork(m_stream, m_paused ? 1 : 0, nullptr, nullptr))
        pa_operation_unref(operation);
}

qint64 PulsePlayback::playedBytesLocked()
{
    if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return 0;
    pa_usec_t played = 0;
    if (pa_stream_get_time(m_stream, &played) < 0)
        return 0;
    // The server's clock runs on through an underrun: what was not written was not played.
    qint64 bytes = qint64(double(played) * double(m_bytesPerSecond) / double(PA_USEC_PER_SEC));
    bytes -= bytes % std::max<qint64>(1, m_frameBytes);
    // Kept for onState(), which needs a position after the stream is lost. With 240000 bytes
    // written and a clock at 1.5 s of 192000 bytes per second, 288000 is cut to 240000.
    m_lastPlayed = std::clamp<qint64>(bytes, 0, m_written);
    return m_lastPlayed;
}

// The server may hand out a smaller buffer than asked for, so the loop goes on until the request
// is met, the source is spent or the stream is gone. The source runs with the loop's lock held, so
// a slow one delays everything on the event thread.
void PulsePlayback::feedLocked(size_t bytes)
{
    while (m_stream && !m_sourceSpent && bytes >= size_t(m_frameBytes)) {
        void *buffer = nullptr;
        size_t size = bytes;
        if (pa_stream_begin_write(m_stream, &buffer, &size) < 0 || !buffer)
            return;
        size = std::min(size, bytes);
        size -= size % size_t(m_frameBytes);
        const qint64 got = size > 0 ? m_source(static_cast<char *>(buffer), qint64(size)) : 0;
        // Only whole frames may be written. With 4-byte frames, 10 bytes from the source give 8
        // and the last 2 are dropped; fewer than 4, zero or a negative answer count as the end.
        const qint64 whole = std::max<qint64>(0, got - got % m_frameBytes);
        if (whole <= 0) {
            pa_stream_cancel_write(m_stream);
            // What was written plays out; then the stream ends.
            m_sourceSpent = true;
            // If no drain can be started, onDrained() will not come, so the end is reported at
            // once.
            m_drain = pa_stream_drain(m_stream, onDrained, this);
            if (!m_drain)
                endLocked(m_written);
            return;
        }
        if (pa_stream_write(m_stream, buffer, size_t(whole), nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        m_written += whole;
        bytes -= size_t(whole);
    }
}

void PulsePlayback::endLocked(qint64 playedBytes)
{
    // Taken out first because releaseLocked() clears m_ended. The call comes last, when all state
    // is reset, so ended may start the next sound.
    Ended ended = std::move(m_ended);
    releaseLocked();
    if (ended)
        ended(playedBytes);
}

// Drops m_ended without calling it, so a stop is not reported as an end.
void PulsePlayback::releaseLocked()
{
    // Cancelled so that onDrained() does not come for a stream already let go.
    if (m_drain) {
        pa_operation_cancel(m_drain);
        pa_operation_unref(m_drain);
        m_drain = nullptr;
    }
    if (m_stream) {
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        switch (pa_stream_get_state(m_stream)) {
        // The new callback gets no userdata, since this object may be destroyed before the server
        // answers.
        case PA_STREAM_CREATING:
            // The server has not made it yet, so it cannot be ended yet: it ends once made.
            pa_stream_set_state_callback(m_stream, onAbandonedState, nullptr);
            break;
        case PA_STREAM_READY:
            // Cleared before the disconnect, whose change of state would otherwise reach onState()
            // and report an end.
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            break;
        default:
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_unref(m_stream);
            break;
        }
        m_stream = nullptr;
    }
    m_source = {};
    m_ended = {};
    m_written = 0;
    m_lastPlayed = 0;
    m_paused = false;
    m_sourceSpent = false;
}

void PulsePlayback::onState(pa_stream *stream, void *userdata)
{
    auto *self = static_cast<PulsePlayback *>(userdata);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        if (self->m_paused)
            self->applyPauseLocked();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        // The server went away or took the stream: its clock is gone with it.
        self->endLocked(self->m_lastPlayed);
        break;
    default:
        break;
    }
}

void PulsePlayback::onAbandonedState(pa_stream *stream, void *)
{
    switch (pa_stream_get_state(stream)) {
    // Disconnecting brings the terminated state, and the call for that one drops the reference.
    case PA_STREAM_READY:
        pa_stream_disconnect(stream);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        // Our reference, kept until now; the call that brought this state holds its own.
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        break;
    default:
        break;
    }
}

void PulsePlayback::onWrite(pa_stream *, size_t bytes, void *userdata)
{
    static_cast<PulsePlayback *>(userdata)->feedLocked(bytes);
}

void PulsePlayback::onDrained(pa_stream *, int, void *userdata)
{
    auto *self = static_cast<PulsePlayback *>(userdata);
    // This operation finishes by itself; the end below must not cancel it.
    if (self->m_drain) {
        pa_operation_unref(self->m_drain);
        self->m_drain = nullptr;
    }
    // The end is reported with all that was written, without asking the clock, whose estimate may
    // lag behind.
    self->endLocked(self->m_written);
}

} // namespace talvoro::platform
