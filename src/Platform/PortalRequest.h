#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace talvoro::platform {

// The desktop portal's object and a method call that answers through a Request object.
inline const QString portalDesktopPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Calls a portal method whose reply is a Request object and waits for that object's Response:
// (response code, results). The options get a fresh "handle_token" and are the last argument.
// Code 0 is success, 1 the user cancelled, 2 refused; 3 also stands for no answer within the
// timeout or a failed call.
QCoro::Task<QPair<uint, QVariantMap>> callPortalRequest(QDBusConnection bus, QString service, QString interface,
                                                        QString method, QList<QVariant> arguments,
                                                        QVariantMap options, int timeoutMs);

// A token for "handle_token" / "session_handle_token", unique in this process.
QString portalToken(const QString &prefix);

// The session object path in a CreateSession answer ("session_handle", a string or a path).
QString portalSessionPath(const QVariantMap &results);

} // namespace talvoro::platform
