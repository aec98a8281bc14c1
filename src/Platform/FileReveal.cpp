#include "Platform/FileReveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <mutex>

namespace talvoro::platform {

namespace {
std::mutex &handlerMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::function<void(const QString &)> &handler()
{
    static std::function<void(const QString &)> value;
    return value;
}
} // namespace

void setFileRevealHandler(std::function<void(const QString &)> value)
{
    std::lock_guard lock(handlerMutex());
    handler() = std::move(value);
}

void revealInFileManager(const QString &path)
{
    std::function<void(const QString &)> custom;
    {
        std::lock_guard lock(handlerMutex());
        custom = handler();
    }
    if (custom) {
        custom(path);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
                                                                                     QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        if (bus.send(call))
            return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace talvoro::platform
