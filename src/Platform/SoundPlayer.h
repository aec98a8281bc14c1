#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>

namespace talvoro::platform {

// One short sound, loaded once and played on demand (main thread).
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void prepare() = 0;
    virtual void setVolume(float volume) = 0; // 0...1
    virtual void play() = 0;                  // from the start; does not wait
};

class SoundPlayerFactory {
public:
    virtual ~SoundPlayerFactory() = default;
    // Whether the sound file exists (resources: "qrc:/..." or ":/...").
    virtual bool exists(const QUrl &url) const = 0;
    // Null with error set when the file cannot be used.
    virtual std::unique_ptr<SoundPlayer> create(const QUrl &url, QString &error) = 0;

};

class PulseContext;

// 16-bit PCM WAV sounds, decoded when made and played on the sound server's default output
// through the program's connection (a stream while a sound plays).
std::shared_ptr<SoundPlayerFactory> makeSoundEffectFactory(std::shared_ptr<PulseContext> pulse);

// Test double: remembers every volume and play of every player it made.
class FakeSoundPlayerFactory : public SoundPlayerFactory {
public:
    struct Log {
        std::mutex mutex;
        QList<QString> events; // "<file name>:volume=<v>", "<file name>:play", "<file name>:prepare"
    };
    class Player : public SoundPlayer {
    public:
        Player(QString name, std::shared_ptr<Log> log)
            : m_name(std::move(name)),
              m_log(std::move(log))
        {}
        void prepare() override { add(QStringLiteral("prepare")); }
        void setVolume(float volume) override { add(QStringLiteral("volume=%1").arg(double(volume))); }
        void play() override { add(QStringLiteral("play")); }

    private:
        void add(const QString &event)
        {
            std::lock_guard guard(m_log->mutex);
            m_log->events.append(m_name + QLatin1Char(':') + event);
        }
        QString m_name;
        std::shared_ptr<Log> m_log;
    };

    bool exists(const QUrl &url) const override { return !missing.contains(url.fileName()); }
    std::unique_ptr<SoundPlayer> create(const QUrl &url, QString &error) override
    {
        if (undecodable.contains(url.fileName())) {
            error = QStringLiteral("cannot decode");
            return nullptr;
        }
        return std::make_unique<Player>(url.fileName(), log);
    }
    QList<QString> events()
    {
        std::lock_guard guard(log->mutex);
        return log->events;
    }
    void clear()
    {
        std::lock_guard guard(log->mutex);
        log->events.clear();
    }

    QSet<QString> missing;     // file names that do not exist
    QSet<QString> undecodable; // file names whose player cannot be made
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

} // namespace talvoro::platform
