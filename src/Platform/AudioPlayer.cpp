#include "Platform/AudioPlayer.h"

#include "Platform/AudioFileInfo.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace talvoro::platform {

namespace {

// The sample rate and channel count of a WAV file's "fmt " chunk.
bool readFormat(const QString &path, int &rate, int &channels)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return false;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8)
            return false;
        const quint32 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (chunk.startsWith("fmt ")) {
            const QByteArray fmt = file.read(std::min<quint32>(size, 16));
            if (fmt.size() < 16)
                return false;
            channels = qFromLittleEndian<quint16>(fmt.constData() + 2);
            rate = int(qFromLittleEndian<quint32>(fmt.constData() + 4));
            return rate > 0 && channels > 0;
        }
        if (!file.seek(file.pos() + size + (size & 1)))
            return false;
    }
    return false;
}

class SinkAudioPlayer final : public AudioPlayer {
public:
    bool load(const QString &path, QString *error) override
    {
        int rate = 0;
        int channels = 0;
        auto samples = readWavSamples(path);
        if (!samples || !readFormat(path, rate, channels)) {
            if (error)
                *error = samples ? QStringLiteral("The file %1 is no WAV file.").arg(QFileInfo(path).fileName())
                                 : samples.error();
            return false;
        }
        m_sink.reset();
        m_pcm.resize(qsizetype(samples->size() * 2));
        auto *out = reinterpret_cast<qint16 *>(m_pcm.data());
        for (size_t i = 0; i < samples->size(); ++i)
            out[i] = qint16(std::clamp((*samples)[i], -1.0f, 1.0f) * 32767.0f);
        m_buffer.close();
        m_buffer.setData(m_pcm);
        m_buffer.open(QIODevice::ReadOnly);
        m_format.setSampleRate(rate);
        m_format.setChannelCount(1);
        m_format.setSampleFormat(QAudioFormat::Int16);
        return true;
    }

    double duration() const override { return bytesPerSecond() > 0 ? double(m_pcm.size()) / bytesPerSecond() : 0.0; }

    double currentTime() const override
    {
        if (bytesPerSecond() <= 0)
            return 0.0;
        // What the sink holds but has not played yet is not counted as played.
        qint64 played = m_buffer.pos();
        if (m_sink && m_sink->state() != QAudio::StoppedState)
            played -= std::max<qint64>(0, m_sink->bufferSize() - m_sink->bytesFree());
        return double(std::max<qint64>(0, played)) / bytesPerSecond();
    }

    void setCurrentTime(double seconds) override
    {
        if (bytesPerSecond() <= 0)
            return;
        const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.0, duration()) : 0.0;
        qint64 byte = qint64(clamped * bytesPerSecond());
        byte -= byte % 2;
        const bool playing = m_sink && m_sink->state() == QAudio::ActiveState;
        if (m_sink)
            m_sink->stop();
        m_buffer.seek(byte);
        if (playing)
            play();
    }

    void play() override
    {
        if (m_pcm.isEmpty())
            return;
        if (m_sink && m_sink->state() == QAudio::SuspendedState) {
            m_sink->resume();
            return;
        }
        if (m_sink && m_sink->state() == QAudio::ActiveState)
            return;
        if (m_buffer.atEnd())
            m_buffer.seek(0);
        m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), m_format);
        m_sink->start(&m_buffer);
    }

    void pause() override
    {
        if (m_sink && m_sink->state() == QAudio::ActiveState)
            m_sink->suspend();
    }

private:
    qint64 bytesPerSecond() const { return qint64(m_format.sampleRate()) * 2; }

    QByteArray m_pcm;
    QBuffer m_buffer;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
};

} // namespace

std::unique_ptr<AudioPlayer> makeSinkAudioPlayer()
{
    return std::make_unique<SinkAudioPlayer>();
}

} // namespace talvoro::platform
