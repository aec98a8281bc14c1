#include "Platform/PortalRequest.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QObject>

#include <atomic>

namespace talvoro::platform {

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Receives one Request object's Response signal.
class ResponseWaiter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
public slots:
    void onResponse(uint code, const QVariantMap &results) { emit received(code, results); }
signals:
    void received(uint code, const QVariantMap &results);
};

} // namespace

QString portalToken(const QString &prefix)
{
    static std::atomic<quint64> next{0};
    return prefix + QString::number(++next);
}

QString portalSessionPath(const QVariantMap &results)
{
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    return handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
}

QCoro::Task<QPair<uint, QVariantMap>> callPortalRequest(QDBusConnection bus, QString service, QString interface,
                                                        QString method, QList<QVariant> arguments,
                                                        QVariantMap options, int timeoutMs)
{
    QPair<uint, QVariantMap> result{3, {}};
    if (!bus.isConnected())
        co_return result;
    const QString token = portalToken(QStringLiteral("talvoro"));
    options.insert(QStringLiteral("handle_token"), token);
    // The Response comes on an object named after our bus name and the token; the signal is
    // watched before the call, so it cannot come first.
    const QString sender = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expectedPath = portalDesktopPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    ResponseWaiter waiter;
    bus.connect(service, expectedPath, requestInterface, QStringLiteral("Response"), &waiter,
                SLOT(onResponse(uint, QVariantMap)));
    auto call = QDBusMessage::createMethodCall(service, portalDesktopPath, interface, method);
    arguments.append(options);
    call.setArguments(arguments);
    const QDBusMessage reply = co_await bus.asyncCall(call, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        const auto answer = co_await qCoro(&waiter, &ResponseWaiter::received, std::chrono::milliseconds(timeoutMs));
        if (answer)
            result = {std::get<0>(*answer), std::get<1>(*answer)};
    }
    bus.disconnect(service, expectedPath, requestInterface, QStringLiteral("Response"), &waiter,
                   SLOT(onResponse(uint, QVariantMap)));
    co_return result;
}

} // namespace talvoro::platform

#include "PortalRequest.moc"
