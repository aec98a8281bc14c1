#include "Platform/AudioCapture.h"
#include "Platform/PulseContext.h"
#include "Platform/WavWriter.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <vector>

namespace talvoro::platform {

namespace {

constexpr float silenceDb = -160.0f;

float toDecibels(double amplitude)
{
    if (amplitude <= 0.0)
        return silenceDb;
    return std::max(silenceDb, static_cast<float>(20.0 * std::log10(amplitude)));
}

struct SourceQuery {
    PulseContext *pulse = nullptr;
    bool found = false;
    bool isMonitor = false;
};

void onSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *query = static_cast<SourceQuery *>(userdata);
    if (info) {
        query->found = true;
        query->isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    }
    if (eol != 0)
        query->pulse->signal();
}

class PulseAudioCapture final : public AudioCapture {
public:
    PulseAudioCapture(std::shared_ptr<PulseContext> pulse, QString path, int sampleRate, int channels)
        : m_pulse(std::move(pulse)),
          m_path(std::move(path)),
          m_sampleRate(sampleRate),
          m_channels(channels)
    {}

    ~PulseAudioCapture() override { stop(); }

    bool open(const CaptureOptions &options, QString &error)
    {
        if (!m_writer.open(m_path, m_sampleRate, m_channels, options.appendToExistingFile)) {
            error = m_writer.isDiskFull()
                        ? describe(RecordingWriteFailure::diskFull, m_writer.errorText())
                        : QStringLiteral("The file \"%1\" cannot be written: %2").arg(m_path, m_writer.errorText());
            return false;
        }
        return true;
    }

    bool record() override
    {
        PulseContext::Locker lock(*m_pulse);
        if (m_stream)
            return true;
        if (m_stopped) {
            m_error = QStringLiteral("The recording has already been stopped.");
            return false;
        }
        if (int status = m_pulse->connectLocked()) {
            m_error = QStringLiteral("The sound server is not available: %1").arg(PulseContext::errorText(status));
            return false;
        }
        pa_context *context = m_pulse->context();

        // The system's default input, pinned for this recording: a later change of the
        // default does not move it. If the device goes away, the recording goes on from the
        // default input of that moment, in the same file.
        auto server = pulseQuery<PulseServerQuery>(m_pulse.get());
        int status = m_pulse->waitFor(pa_context_get_server_info(context, onPulseServerInfo, &server));
        if (status != 0 || server.defaultSource.isEmpty()) {
            m_error = QStringLiteral("No input device is available.");
            return false;
        }
        SourceQuery source{m_pulse.get()};
        status = m_pulse->waitFor(
            pa_context_get_source_info_by_name(context, server.defaultSource.constData(), onSourceInfo, &source));
        if (status != 0 || !source.found) {
            m_error = QStringLiteral("No input device is available.");
            return false;
        }
        if (source.isMonitor) {
            m_error = QStringLiteral("No microphone is available: the default input is the sound of an output device.");
            return false;
        }

        if (!connectStreamLocked(server.defaultSource)) {
            dropStreamLocked();
            return false;
        }
        status = m_pulse->waitUntil([this] {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (status != 0 || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            const int error = status ? status : pa_context_errno(context);
            m_error = QStringLiteral("The recording stream cannot be started: %1").arg(PulseContext::errorText(error));
            dropStreamLocked();
            return false;
        }
        m_recording = true;
        return true;
    }

    void stop() override
    {
        {
            PulseContext::Locker lock(*m_pulse);
            if (m_stopped)
                return;
            m_stopped = true;
            if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY)
                readAvailableLocked();
            dropStreamLocked();
            m_recording = false;
        }
        const bool closed = m_writer.close();
        if (!closed && !m_writeFailed) {
            m_writeFailed = true;
            emit writeFailed(writeFailure(), m_writer.errorText());
        }
        if (!closed || m_writeFailed)
            emit finishedRecording(false);
    }

    QString url() const override { return m_path; }

    void updateMeters() override
    {
        std::lock_guard guard(m_meterMutex);
        if (m_meterSamples > 0) {
            m_average = toDecibels(std::sqrt(m_sumSquares / static_cast<double>(m_meterSamples)));
            m_peak = toDecibels(m_peakAmplitude);
        }
        m_sumSquares = 0;
        m_meterSamples = 0;
        m_peakAmplitude = 0;
    }

    float averagePower(int) const override
    {
        std::lock_guard guard(m_meterMutex);
        return m_average;
    }

    float peakPower(int) const override
    {
        std::lock_guard guard(m_meterMutex);
        return m_peak;
    }

    QString errorText() const override { return m_error; }

    std::optional<std::chrono::steady_clock::time_point> firstBufferTime() const override
    {
        std::lock_guard guard(m_meterMutex);
        return m_firstBuffer;
    }

private:
    bool connectStreamLocked(const QByteArray &source)
    {
        pa_context *context = m_pulse->context();
        pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(m_sampleRate), static_cast<uint8_t>(m_channels)};
        pa_channel_map map;
        pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        pa_proplist *properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, "Dictation");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Talvoro");
        m_stream = pa_stream_new_with_proplist(context, "Dictation", &spec, &map, properties);
        pa_proplist_free(properties);
        if (!m_stream) {
            m_error = QStringLiteral("The recording stream cannot be created: %1") .arg(
                PulseContext::errorText(pa_context_errno(context)));
            return false;
        }
        pa_stream_set_state_callback(m_stream, onStreamState, this);
        pa_stream_set_read_callback(m_stream, onStreamRead, this);
        pa_buffer_attr attributes;
        attributes.maxlength = static_cast<uint32_t>(-1);
        attributes.tlength = static_cast<uint32_t>(-1);
        attributes.prebuf = static_cast<uint32_t>(-1);
        attributes.minreq = static_cast<uint32_t>(-1);
        attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &spec));
        if (pa_stream_connect_record(m_stream, source.constData(), &attributes,
                                     static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) <
            0) {
            m_error = QStringLiteral("The recording stream cannot be started: %1") .arg(
                PulseContext::errorText(pa_context_errno(context)));
            return false;
        }
        m_source = source;
        return true;
    }

    // On the event thread, after the stream's device went away: go on from the default input.
    void rescueLocked()
    {
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            m_deadStreams.push_back(m_stream);
            m_stream = nullptr;
        }
        pa_context *context = m_pulse->context();
        if (!context || pa_context_get_state(context) != PA_CONTEXT_READY) {
            reportLost();
            return;
        }
        replaceOperation(pa_context_get_server_info(context, onRescueServerInfo, this));
    }

    void replaceOperation(pa_operation *operation)
    {
        if (m_operation)
            pa_operation_unref(m_operation);
        m_operation = operation;
    }

    static void onRescueServerInfo(pa_context *context, const pa_server_info *info, void *userdata)
    {
        auto *self = static_cast<PulseAudioCapture *>(userdata);
        if (self->m_stopped)
            return;
        if (!info || !info->default_source_name) {
            self->reportLost();
            return;
        }
        self->replaceOperation(
            pa_context_get_source_info_by_name(context, info->default_source_name, onRescueSourceInfo, self));
    }

    static void onRescueSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
    {
        auto *self = static_cast<PulseAudioCapture *>(userdata);
        if (self->m_stopped || eol > 0 || self->m_stream)
            return;
        if (!info || info->monitor_of_sink != PA_INVALID_INDEX || !self->connectStreamLocked(QByteArray(info->name))) {
            if (self->m_stream) {
                self->m_deadStreams.push_back(self->m_stream);
                self->m_stream = nullptr;
            }
            self->reportLost();
        }
    }

    RecordingWriteFailure writeFailure() const
    {
        return m_writer.isDiskFull() ? RecordingWriteFailure::diskFull : RecordingWriteFailure::writeFailed;
    }

    std::optional<RecordingWriteError> writeError() const override
    {
        PulseContext::Locker lock(*m_pulse);
        if (!m_writeFailed)
            return std::nullopt;
        return RecordingWriteError{writeFailure(), m_writer.errorText()};
    }

    void reportLost()
    {
        emit encodeErrorOccurred(
            QStringLiteral("The input device is no longer available; the recording so far is kept."));
    }

    void dropStreamLocked()
    {
        if (m_operation) {
            pa_operation_cancel(m_operation);
            replaceOperation(nullptr);
        }
        for (pa_stream *dead : m_deadStreams) {
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(dead)))
                pa_stream_disconnect(dead);
            pa_stream_unref(dead);
        }
        m_deadStreams.clear();
        if (!m_stream)
            return;
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    // On the event thread (or under its lock): drains what the server has delivered.
    void readAvailableLocked()
    {
        while (m_stream && pa_stream_readable_size(m_stream) > 0) {
            const void *data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0)
                break;
            if (data) {
                consume(static_cast<const char *>(data), bytes);
            } else {
                // A hole in the stream: keep the timing with silence.
                std::vector<char> silence(bytes, 0);
                consume(silence.data(), bytes);
            }
            pa_stream_drop(m_stream);
        }
    }

    void consume(const char *data, size_t bytes)
    {
        bytes -= bytes % (2 * static_cast<size_t>(m_channels));
        if (bytes == 0)
            return;
        if (!m_writer.write(data, bytes) && !m_writeFailed) {
            m_writeFailed = true;
            emit writeFailed(writeFailure(), m_writer.errorText());
        }
        std::lock_guard guard(m_meterMutex);
        if (!m_firstBuffer)
            m_firstBuffer = std::chrono::steady_clock::now();
        const auto *samples = reinterpret_cast<const qint16 *>(data);
        const size_t count = bytes / 2;
        // Channel 0 only.
        for (size_t i = 0; i < count; i += static_cast<size_t>(m_channels)) {
            const double value = samples[i] / 32768.0;
            m_sumSquares += value * value;
            m_peakAmplitude = std::max(m_peakAmplitude, std::abs(value));
            ++m_meterSamples;
        }
    }

    static void onStreamRead(pa_stream *, size_t, void *userdata)
    {
        static_cast<PulseAudioCapture *>(userdata)->readAvailableLocked();
    }

    static void onStreamState(pa_stream *stream, void *userdata)
    {
        auto *self = static_cast<PulseAudioCapture *>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY && !self->m_stopped)
            self->m_recording = true;
        if (self->m_recording && !self->m_stopped && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
            self->m_recording = false;
            self->rescueLocked();
        }
        self->m_pulse->signal();
    }

    std::shared_ptr<PulseContext> m_pulse;
    QString m_path;
    int m_sampleRate;
    int m_channels;
    WavWriter m_writer;
    pa_stream *m_stream = nullptr;
    std::vector<pa_stream *> m_deadStreams;
    pa_operation *m_operation = nullptr;
    QByteArray m_source;
    bool m_recording = false;
    bool m_stopped = false;
    bool m_writeFailed = false;
    QString m_error;
    std::chrono::steady_clock::time_point m_startTime;

    mutable std::mutex m_meterMutex;
    double m_sumSquares = 0;
    double m_peakAmplitude = 0;
    quint64 m_meterSamples = 0;
    float m_average = silenceDb;
    float m_peak = silenceDb;
    std::optional<std::chrono::steady_clock::time_point> m_firstBuffer;
};

class PulseAudioCaptureFactory final : public AudioCaptureFactory {
public:
    explicit PulseAudioCaptureFactory(std::shared_ptr<PulseContext> pulse)
        : m_pulse(std::move(pulse))
    {}

    std::unique_ptr<AudioCapture> create(const QString &path, const RecordingSettings &settings,
                                         const CaptureOptions &options, QString &error) override
    {
        if (settings.formatID != RecordingSettings::linearPCM || settings.linearPCMBitDepth != 16 ||
            settings.linearPCMIsFloat || settings.linearPCMIsBigEndian || settings.linearPCMIsNonInterleaved ||
            settings.numberOfChannels < 1 || settings.numberOfChannels > 8 || settings.sampleRate < 1000 ||
            settings.sampleRate > 192000) {
            error = QStringLiteral("The recording format is not supported.");
            return nullptr;
        }
        auto capture = std::make_unique<PulseAudioCapture>(m_pulse, path, static_cast<int>(settings.sampleRate),
                                                           settings.numberOfChannels);
        if (!capture->open(options, error))
            return nullptr;
        return capture;
    }

private:
    std::shared_ptr<PulseContext> m_pulse;
};

} // namespace

QString describe(RecordingWriteFailure failure, const QString &detail)
{
    switch (failure) {
    case RecordingWriteFailure::diskFull:
        return QStringLiteral("The disk is full, so the recording cannot be saved. Free up some space and dictate again.");
    case RecordingWriteFailure::writeFailed:
        break;
    }
    return QStringLiteral("The recording cannot be written: %1").arg(detail);
}

std::shared_ptr<AudioCaptureFactory> makePulseAudioCaptureFactory(std::shared_ptr<PulseContext> context)
{
    return std::make_shared<PulseAudioCaptureFactory>(std::move(context));
}

std::unique_ptr<AudioCapture> FakeAudioCaptureFactory::create(const QString &path, const RecordingSettings &settings,
                                                              const CaptureOptions &options, QString &error)
{
    if (!createError.isEmpty()) {
        error = createError;
        return nullptr;
    }
    auto capture = std::make_unique<FakeAudioCapture>(path, settings, options);
    capture->recordResult = recordResult;
    capture->stopCounter = &stops;
    created.append(capture.get());
    return capture;
}

} // namespace talvoro::platform
