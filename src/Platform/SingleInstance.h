#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace talvoro::platform {

// One running Talvoro per user and settings profile. The first process owns the name
// "com.tamsek.Talvoro" on the session bus and serves org.freedesktop.Application on
// "/com/tamsek/Talvoro"; a later start hands its request over (Activate, or Open with the
// files it was given) and exits. Only callers of the same user are served. A profile other
// than the default configuration folder gets a name of its own, so separate profiles do not
// meet. Without a session bus the same hand-over runs over a local socket in the user's
// runtime folder ("$XDG_RUNTIME_DIR/<name>.socket"), whose peers are checked to be the same user.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,    // this process is the running instance
        Secondary,  // the request went to the running instance: exit now
        Standalone, // neither a session bus nor a local socket: run on alone
        Failed,     // an instance runs but did not take the request
    };

    static constexpr const char *objectPath = "/com/tamsek/Talvoro";
    static constexpr const char *interfaceName = "org.freedesktop.Application";

    explicit SingleInstance(QString serviceName = defaultServiceName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or hands files (none: a plain reopen) to the running one.
    Role claim(const QList<QUrl> &files);
    const QString &serviceName() const { return m_serviceName; }
    QString errorText() const { return m_error; }

    // "com.tamsek.Talvoro", plus ".Profile_<hash>" when XDG_CONFIG_HOME is not the default.
    static QString defaultServiceName();
    static QString serviceNameForConfigDir(const QString &configDir);

signals:
    // A second start without files.
    void reopenRequested();
    // A second start with files (as given, in order).
    void openRequested(const QList<QUrl> &files);

private:
    bool exportObject();
    bool acquireName();
    Role handOver(const QList<QUrl> &files);
    Role claimLocally(const QList<QUrl> &files);
    void serveLocalConnection();

    QString m_serviceName;
    QString m_error;
    bool m_exported = false;
    bool m_ownsName = false;
    std::unique_ptr<QObject> m_busObject;
    std::unique_ptr<QObject> m_localServer;
};

} // namespace talvoro::platform
