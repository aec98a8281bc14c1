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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QVariantMap>

#include <sys/socket.h>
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
    explicit ApplicationBusObject(SingleInstance *owner)
        : m_owner(owner)
    {}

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
            m_owner, [owner = m_owner, files] { emit owner->openRequested(files); }, Qt::QueuedConnection);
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
    : QObject(parent),
      m_serviceName(std::move(serviceName))
{}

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
        const QByteArray hash = QCryptographicHash::hash(config.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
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
    m_exported =
        bus.registerObject(QString::fromLatin1(objectPath), m_busObject.get(), QDBusConnection::ExportScriptableSlots);
    return m_exported;
}

bool SingleInstance::acquireName()
{
    auto bus = QDBusConnection::sessionBus();
    const auto reply = bus.interface()->registerService(m_serviceName, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    m_ownsName = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    return m_ownsName;
}

SingleInstance::Role SingleInstance::claim(const QList<QUrl> &files)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return claimLocally(files);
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
                                              QString::fromLatin1(interfaceName), QStringLiteral("Activate"));
        call << QVariantMap{};
    } else {
        QStringList uris;
        for (const QUrl &url : files)
            uris.append(url.toString(QUrl::FullyEncoded));
        call = QDBusMessage::createMethodCall(m_serviceName, QString::fromLatin1(objectPath),
                                              QString::fromLatin1(interfaceName), QStringLiteral("Open"));
        call << uris << QVariantMap{};
    }
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Role::Secondary;
    m_error = QStringLiteral("the running instance did not answer: ") + reply.errorMessage();
    log().error(m_error);
    return Role::Failed;
}

namespace {
bool peerIsSameUser(QLocalSocket *socket)
{
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}
} // namespace

SingleInstance::Role SingleInstance::claimLocally(const QList<QUrl> &files)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        m_error = QStringLiteral("no session bus and no runtime folder");
        log().warning(QStringLiteral("Running without single-instance handling (") + m_error + QLatin1Char(')'));
        return Role::Standalone;
    }
    const QString path = runtime + QLatin1Char('/') + m_serviceName + QStringLiteral(".socket");

    QLocalSocket socket;
    socket.connectToServer(path);
    if (socket.waitForConnected(1000)) {
        QJsonObject request;
        QJsonArray uris;
        for (const QUrl &url : files)
            uris.append(url.toString(QUrl::FullyEncoded));
        request[QStringLiteral("open")] = uris;
        socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        socket.flush();
        if (socket.waitForReadyRead(10000) && socket.readLine().trimmed() == "ok")
            return Role::Secondary;
        m_error = QStringLiteral("the running instance did not answer on its local socket");
        log().error(m_error);
        return Role::Failed;
    }

    // Nobody answers: a socket file left by an ended instance is removed.
    QLocalServer::removeServer(path);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        m_error = QStringLiteral("could not listen on ") + path + QStringLiteral(": ") + server->errorString();
        log().warning(QStringLiteral("Running without single-instance handling (") + m_error + QLatin1Char(')'));
        return Role::Standalone;
    }
    connect(server.get(), &QLocalServer::newConnection, this, [this] { serveLocalConnection(); });
    m_localServer = std::move(server);
    log().info(QStringLiteral("No session bus: second starts reach this instance over its local socket"));
    return Role::Primary;
}

void SingleInstance::serveLocalConnection()
{
    auto *server = static_cast<QLocalServer *>(m_localServer.get());
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            socket->disconnectFromServer();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64 * 1024)
                    socket->disconnectFromServer();
                return;
            }
            const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
            QList<QUrl> files;
            for (const QJsonValue &uri : request.value(QStringLiteral("open")).toArray()) {
                const QUrl url(uri.toString());
                if (url.isValid())
                    files.append(url);
            }
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            if (files.isEmpty())
                emit reopenRequested();
            else
                emit openRequested(files);
        });
    }
}

} // namespace talvoro::platform

#include "SingleInstance.moc"
