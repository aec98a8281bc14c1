#include "Platform/AudioPlayer.h"

#include "Platform/Log.h"
#include "Platform/PulseContext.h"
#include "Platform/PulsePlayback.h"
#include "Platform/WavStream.h"

#include <algorithm>
#include <cmath>

namespace talvoro::platform {

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("AudioPlayer"));
    return logger;
}

// Plays from the file as the sound server asks for more: only the stream's buffer is held in
// memory. The file is read on the connection's event thread; every access to it is under the
// connection's lock.
class PulseAudioPlayer final : public AudioPlayer {
public:
    explicit PulseAudioPlayer(std::shared_ptr<PulseContext> pulse)
        : m_playback(std::move(pulse), "Recording", QByteArray())
    {}

    bool load(const QString &path, QString *error) override
    {
        PulseContext::Locker lock(m_playback.pulse());
        m_playback.stopLocked();
        return m_device.openFile(path, error);
    }

    double duration() const override
    {
        PulseContext::Locker lock(m_playback.pulse());
        return bytesPerSecond() > 0 ? double(m_device.size()) / double(bytesPerSecond()) : 0.0;
    }

    double currentTime() const override
    {
        PulseContext::Locker lock(m_playback.pulse());
        if (bytesPerSecond() <= 0)
            return 0.0;
        // What the server holds but has not played yet is not counted as played.
        const qint64 played = m_playback.isActiveLocked() ? m_startByte + m_playback.playedBytesLocked() : m_device.pos();
        return double(played) / double(bytesPerSecond());
    }

    void setCurrentTime(double seconds) override
    {
        PulseContext::Locker lock(m_playback.pulse());
        if (bytesPerSecond() <= 0)
            return;
        const double length = double(m_device.size()) / double(bytesPerSecond());
        const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.0, length) : 0.0;
        const qint64 frameBytes = 2 * qint64(m_device.layout().channels);
        qint64 byte = std::min(qint64(clamped * double(bytesPerSecond())), m_device.size());
        byte -= byte % frameBytes;
        const bool playing = m_playback.isActiveLocked() && !m_playback.isPausedLocked();
        m_playback.stopLocked();
        m_device.seek(byte);
        if (playing)
            playLocked();
    }

    void play() override
    {
        PulseContext::Locker lock(m_playback.pulse());
        playLocked();
    }

    void pause() override
    {
        PulseContext::Locker lock(m_playback.pulse());
        m_playback.setPausedLocked(true);
    }

private:
    qint64 bytesPerSecond() const
    {
        return m_device.isOpen() ? qint64(m_device.layout().sampleRate) * 2 * m_device.layout().channels : 0;
    }

    void playLocked()
    {
        if (m_device.size() <= 0)
            return;
        if (m_playback.isActiveLocked()) {
            m_playback.setPausedLocked(false);
            return;
        }
        if (m_device.atEnd())
            m_device.seek(0);
        m_startByte = m_device.pos();
        const PulsePlayback::Format format{int(m_device.layout().sampleRate), int(m_device.layout().channels)};
        QString error;
        const bool started = m_playback.startLocked(
            format, [this](char *data, qint64 bytes) { return std::max<qint64>(0, m_device.read(data, bytes)); },
            // Played out, or lost with the server: the position is where the playing stopped.
            [this](qint64 played) { m_device.seek(std::min(m_startByte + played, m_device.size())); }, &error);
        if (!started)
            log().warning(QStringLiteral("The recording cannot be played: ") + error);
    }

    WavDataDevice m_device;
    qint64 m_startByte = 0; // where the stream under way began in the samples
    mutable PulsePlayback m_playback; // last: its stream ends before the file closes
};

} // namespace

std::unique_ptr<AudioPlayer> makePulseAudioPlayer(std::shared_ptr<PulseContext> pulse)
{
    return std::make_unique<PulseAudioPlayer>(std::move(pulse));
}

} // namespace talvoro::platform
