#include "Platform/AudioPlayer.h"

#include "Platform/WavStream.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QFileInfo>
#include <QMediaDevices>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace talvoro::platform {

namespace {

// Plays from the file as the sink reads: only the sink's own buffer is held in memory.
class SinkAudioPlayer final : public AudioPlayer {
public:
    bool load(const QString &path, QString *error) override
    {
        m_sink.reset();
        if (!m_device.openFile(path, error))
            return false;
        m_format.setSampleRate(int(m_device.layout().sampleRate));
        m_format.setChannelCount(m_device.layout().channels);
        m_format.setSampleFormat(QAudioFormat::Int16);
        return true;
    }

    double duration() const override { return bytesPerSecond() > 0 ? double(m_device.size()) / bytesPerSecond() : 0.0; }

    double currentTime() const override
    {
        if (bytesPerSecond() <= 0)
            return 0.0;
        // What the sink holds but has not played yet is not counted as played.
        qint64 played = m_device.pos();
        if (m_sink && m_sink->state() != QAudio::StoppedState)
            played -= std::max<qint64>(0, m_sink->bufferSize() - m_sink->bytesFree());
        return double(std::max<qint64>(0, played)) / bytesPerSecond();
    }

    void setCurrentTime(double seconds) override
    {
        if (bytesPerSecond() <= 0)
            return;
        const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.0, duration()) : 0.0;
        const qint64 frameBytes = m_format.bytesPerFrame();
        qint64 byte = std::min(qint64(clamped * bytesPerSecond()), m_device.size());
        byte -= byte % frameBytes;
        const bool playing = m_sink && m_sink->state() == QAudio::ActiveState;
        if (m_sink)
            m_sink->stop();
        m_device.seek(byte);
        if (playing)
            play();
    }

    void play() override
    {
        if (m_device.size() <= 0)
            return;
        if (m_sink && m_sink->state() == QAudio::SuspendedState) {
            m_sink->resume();
            return;
        }
        if (m_sink && m_sink->state() == QAudio::ActiveState)
            return;
        if (m_device.atEnd())
            m_device.seek(0);
        m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), m_format);
        m_sink->start(&m_device);
    }

    void pause() override
    {
        if (m_sink && m_sink->state() == QAudio::ActiveState)
            m_sink->suspend();
    }

private:
    qint64 bytesPerSecond() const { return m_device.isOpen() ? qint64(m_format.sampleRate()) * m_format.bytesPerFrame() : 0; }

    WavDataDevice m_device;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
};

} // namespace

std::unique_ptr<AudioPlayer> makeSinkAudioPlayer()
{
    return std::make_unique<SinkAudioPlayer>();
}

} // namespace talvoro::platform
