#include "Platform/SoundPlayer.h"

#include "Platform/Log.h"
#include "Platform/PulseContext.h"
#include "Platform/PulsePlayback.h"
#include "Platform/WavStream.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace talvoro::platform {

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("SoundPlayer"));
    return logger;
}

// A feedback sound is a second or two; a file far longer is not one.
constexpr qint64 maximumSoundBytes = 16 * 1024 * 1024;

QString localPath(const QUrl &url)
{
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    if (url.isLocalFile())
        return url.toLocalFile();
    return url.toString();
}

// The samples in memory, played on a stream of the program's sound-server connection; the
// volume scales the samples as they are handed to the server.
class PulseSoundEffect final : public SoundPlayer {
public:
    PulseSoundEffect(std::shared_ptr<PulseContext> pulse, PulsePlayback::Format format, QByteArray samples,
                     QString name)
        : m_format(format),
          m_samples(std::move(samples)),
          m_name(std::move(name)),
          m_playback(std::move(pulse), "Feedback sound", "event")
    {}

    void prepare() override {} // decoded when made

    void setVolume(float volume) override
    {
        PulseContext::Locker lock(m_playback.pulse());
        m_volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    }

    void play() override
    {
        PulseContext::Locker lock(m_playback.pulse());
        m_position = 0;
        QString error;
        if (!m_playback.startLocked(
                m_format, [this](char *data, qint64 bytes) { return feed(data, bytes); }, {}, &error))
            log().warning(QStringLiteral("The sound %1 cannot be played: %2").arg(m_name, error));
    }

private:
    // On the connection's event thread, under its lock.
    qint64 feed(char *data, qint64 bytes)
    {
        const qint64 count = std::min(bytes, qint64(m_samples.size()) - m_position);
        if (count <= 0)
            return 0;
        const char *from = m_samples.constData() + m_position;
        if (m_volume >= 1.0f) {
            std::memcpy(data, from, size_t(count));
        } else {
            for (qint64 i = 0; i + 1 < count; i += 2) {
                const float scaled = float(qFromLittleEndian<qint16>(from + i)) * m_volume;
                qToLittleEndian<qint16>(qint16(std::lround(scaled)), data + i);
            }
        }
        m_position += count;
        return count;
    }

    const PulsePlayback::Format m_format;
    const QByteArray m_samples;
    const QString m_name;
    qint64 m_position = 0;
    float m_volume = 1.0f;
    PulsePlayback m_playback; // last: its stream ends before the samples go
};

class PulseSoundEffectFactory final : public SoundPlayerFactory {
public:
    explicit PulseSoundEffectFactory(std::shared_ptr<PulseContext> pulse)
        : m_pulse(std::move(pulse))
    {}

    bool exists(const QUrl &url) const override { return QFile::exists(localPath(url)); }

    std::unique_ptr<SoundPlayer> create(const QUrl &url, QString &error) override
    {
        if (!exists(url)) {
            error = QStringLiteral("The sound file does not exist.");
            return nullptr;
        }
        WavDataDevice wav;
        if (!wav.openFile(localPath(url), &error))
            return nullptr;
        if (wav.size() > maximumSoundBytes) {
            error = QStringLiteral("The sound file is too long for a feedback sound.");
            return nullptr;
        }
        QByteArray samples = wav.readAll();
        if (samples.size() != wav.size()) {
            error = QStringLiteral("The sound file cannot be read: %1").arg(wav.errorString());
            return nullptr;
        }
        const PulsePlayback::Format format{int(wav.layout().sampleRate), int(wav.layout().channels)};
        return std::make_unique<PulseSoundEffect>(m_pulse, format, std::move(samples), url.fileName());
    }

private:
    std::shared_ptr<PulseContext> m_pulse;
};

} // namespace

std::shared_ptr<SoundPlayerFactory> makeSoundEffectFactory(std::shared_ptr<PulseContext> pulse)
{
    return std::make_shared<PulseSoundEffectFactory>(std::move(pulse));
}

} // namespace talvoro::platform
