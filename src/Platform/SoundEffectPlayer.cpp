#include "Platform/SoundPlayer.h"

#include <QFile>
#include <QSoundEffect>

namespace talvoro::platform {

namespace {

QString localPath(const QUrl &url)
{
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    if (url.isLocalFile())
        return url.toLocalFile();
    return url.toString();
}

class SoundEffectPlayer final : public SoundPlayer {
public:
    explicit SoundEffectPlayer(const QUrl &url) { m_effect.setSource(url); }
    void prepare() override {} // the effect decodes in the background once its source is set
    void setVolume(float volume) override { m_effect.setVolume(volume); }
    void play() override { m_effect.play(); }

private:
    QSoundEffect m_effect;
};

class SoundEffectFactory final : public SoundPlayerFactory {
public:
    bool exists(const QUrl &url) const override { return QFile::exists(localPath(url)); }
    std::unique_ptr<SoundPlayer> create(const QUrl &url, QString &error) override
    {
        if (!exists(url)) {
            error = QStringLiteral("The sound file does not exist.");
            return nullptr;
        }
        return std::make_unique<SoundEffectPlayer>(url);
    }
};

} // namespace

std::shared_ptr<SoundPlayerFactory> makeSoundEffectFactory()
{
    return std::make_shared<SoundEffectFactory>();
}

} // namespace talvoro::platform
