#include "Platform/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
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
    // Asynchronous all the way: a file manager that is slow to start (or a bus that never
    // answers) must not hold the caller, which is usually the GUI thread.
    const auto openFolder = [path] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, openFolder] {
        if (watcher->isError())
            openFolder();
        watcher->deleteLater();
    });
}

} // namespace talvoro::platform
