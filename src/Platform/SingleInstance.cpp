#include "Platform/SingleInstance.h"

#include "Platform/Log.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QStandardPaths>
#include <QVariantMap>

#include <unistd.h>

namespace talvoro::platform {

namespace {

Logger &log()
{
    static Logger logger(QStringLiteral("SingleInstance"));
    return logger;
}

// The object other starts talk to. Calls from another user are refused.
class ApplicationBusObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationBusObject(SingleInstance *owner) : m_owner(owner) {}

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData)
    {
        Q_UNUSED(platformData);
        if (!callerIsSameUser())
            return;
        QMetaObject::invokeMethod(m_owner, "reopenRequested", Qt::QueuedConnection);
    }

    Q_SCRIPTABLE void Open(const QStringList &uris, const QVariantMap &platformData)
    {
        Q_UNUSED(platformData);
        if (!callerIsSameUser())
            return;
        QList<QUrl> files;
        for (const QString &uri : uris) {
            const QUrl url(uri);
            if (url.isValid())
                files.append(url);
        }
        QMetaObject::invokeMethod(
            m_owner, [owner = m_owner, files] { emit owner->openRequested(files); },
            Qt::QueuedConnection);
    }

    Q_SCRIPTABLE void ActivateAction(const QString &name, const QVariantList &parameter,
                                     const QVariantMap &platformData)
    {
        Q_UNUSED(parameter);
        Q_UNUSED(platformData);
        if (!callerIsSameUser())
            return;
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("No action named ") + name);
    }

private:
    bool callerIsSameUser()
    {
        if (!calledFromDBus())
            return true;
        const auto uid = connection().interface()->serviceUid(message().service());
        if (uid.isValid() && uid.value() == ::getuid())
            return true;
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Talvoro serves only its own user"));
        return false;
    }

    SingleInstance *m_owner;
};

} // namespace

SingleInstance::SingleInstance(QString serviceName, QObject *parent)
    : QObject(parent), m_serviceName(std::move(serviceName))
{
}

SingleInstance::~SingleInstance()
{
    auto bus = QDBusConnection::sessionBus();
    if (m_ownsName && bus.isConnected())
        bus.unregisterService(m_serviceName);
    if (m_exported && bus.isConnected())
        bus.unregisterObject(QString::fromLatin1(objectPath));
}

QString SingleInstance::defaultServiceName()
{
    return serviceNameForConfigDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString SingleInstance::serviceNameForConfigDir(const QString &configDir)
{
    QString name = QStringLiteral("com.tamsek.Talvoro");
    const QString config = QDir::cleanPath(configDir);
    const QString standard = QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
    if (!config.isEmpty() && config != standard) {
        const QByteArray hash =
            QCryptographicHash::hash(config.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
        name += QStringLiteral(".Profile_") + QString::fromLatin1(hash);
    }
    return name;
}

bool SingleInstance::exportObject()
{
    if (m_exported)
        return true;
    auto bus = QDBusConnection::sessionBus();
    if (!m_busObject)
        m_busObject = std::make_unique<ApplicationBusObject>(this);
    m_exported = bus.registerObject(QString::fromLatin1(objectPath), m_busObject.get(),
                                    QDBusConnection::ExportScriptableSlots);
    return m_exported;
}

bool SingleInstance::acquireName()
{
    auto bus = QDBusConnection::sessionBus();
    const auto reply = bus.interface()->registerService(
        m_serviceName, QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    m_ownsName = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    return m_ownsName;
}

SingleInstance::Role SingleInstance::claim(const QList<QUrl> &files)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_error = QStringLiteral("no session bus: ") + bus.lastError().message();
        log().warning(QStringLiteral("Running without single-instance handling (") + m_error + QLatin1Char(')'));
        return Role::Standalone;
    }
    if (!exportObject()) {
        m_error = QStringLiteral("could not export the application object");
        log().warning(m_error);
        return Role::Standalone;
    }
    // Two tries: the running instance may end between our attempt and our call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (acquireName())
            return Role::Primary;
        const Role role = handOver(files);
        if (role != Role::Failed || attempt == 1)
            return role;
    }
    return Role::Failed;
}

SingleInstance::Role SingleInstance::handOver(const QList<QUrl> &files)
{
    auto bus = QDBusConnection::sessionBus();
    QDBusMessage call;
    if (files.isEmpty()) {
        call = QDBusMessage::createMethodCall(m_serviceName, QString::fromLatin1(objectPath),
                                              QString::fromLatin1(interfaceName),
                                              QStringLiteral("Activate"));
        call << QVariantMap{};
    } else {
        QStringList uris;
        for (const QUrl &url : files)
            uris.append(url.toString(QUrl::FullyEncoded));
        call = QDBusMessage::createMethodCall(m_serviceName, QString::fromLatin1(objectPath),
                                              QString::fromLatin1(interfaceName),
                                              QStringLiteral("Open"));
        call << uris << QVariantMap{};
    }
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Role::Secondary;
    m_error = QStringLiteral("the running instance did not answer: ") + reply.errorMessage();
    log().error(m_error);
    return Role::Failed;
}

} // namespace talvoro::platform

#include "SingleInstance.moc"
