#include "Platform/KWinFrontApplication.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>

namespace talvoro::platform {

namespace {
const QString pluginName = QStringLiteral("talvoro-front-window");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
} // namespace

KWinFrontApplicationSource::KWinFrontApplicationSource(QDBusConnection bus, QString kwinService, QObject *parent)
    : QObject(parent),
      m_bus(std::move(bus)),
      m_kwin(std::move(kwinService))
{
    m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
}

KWinFrontApplicationSource::~KWinFrontApplicationSource()
{
    m_bus.unregisterObject(objectPath);
    if (m_scriptId >= 0) {
        auto call = QDBusMessage::createMethodCall(m_kwin, QStringLiteral("/Scripting"), scriptingInterface,
                                                   QStringLiteral("unloadScript"));
        call << pluginName;
        m_bus.call(call, QDBus::NoBlock);
    }
}

QString KWinFrontApplicationSource::script() const
{
    // KWin 6 names the signal windowActivated, KWin 5 clientActivated.
    // The active window's place goes with its activation and again whenever its frame has
    // changed, but not during a drag or resize (once at its end).
    return QStringLiteral(R"(var watched = null;
function place() {
    var w = watched;
    if (!w || w.move || w.resize)
        return;
    var g = w.frameGeometry, d = workspace.virtualScreenGeometry;
    callDBus("%1", "%2", "com.tamsek.Talvoro.KWinWindow", "WindowPlaced", String(w.caption || ""),
             [g.x, g.y, g.width, g.height, d.x, d.y, d.width, d.height].map(Math.round).join(","));
}
function watch(w) {
    if (watched && watched.frameGeometryChanged)
        watched.frameGeometryChanged.disconnect(place);
    if (watched && watched.moveResizedChanged)
        watched.moveResizedChanged.disconnect(place);
    watched = w;
    if (!w)
        return;
    if (w.frameGeometryChanged)
        w.frameGeometryChanged.connect(place);
    if (w.moveResizedChanged)
        w.moveResizedChanged.connect(place);
    place();
}
function report(w) {
    if (!w)
        return;
    callDBus("%1", "%2", "com.tamsek.Talvoro.KWinWindow", "WindowActivated",
             String(w.resourceClass || ""), String(w.resourceName || ""), String(w.caption || ""),
             String(w.desktopFileName || ""), w.pid || 0);
    watch(w);
}
if (workspace.windowActivated) {
    workspace.windowActivated.connect(report);
    report(workspace.activeWindow);
} else {
    workspace.clientActivated.connect(report);
    report(workspace.activeClient);
}
)")
        .arg(m_bus.baseService(), objectPath);
}

QCoro::Task<bool> KWinFrontApplicationSource::start()
{
    if (!m_bus.isConnected() || !m_folder.isValid())
        co_return false;
    const QString path = m_folder.filePath(QStringLiteral("front-window.js"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(script().toUtf8()) < 0)
        co_return false;
    file.close();
    auto load = QDBusMessage::createMethodCall(m_kwin, QStringLiteral("/Scripting"), scriptingInterface,
                                               QStringLiteral("loadScript"));
    load << path << pluginName;
    const QDBusMessage loaded = co_await m_tasks.guard(m_bus.asyncCall(load, 5000));
    if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty())
        co_return false;
    const int id = loaded.arguments().first().toInt();
    if (id < 0)
        co_return false;
    m_scriptId = id;
    // The bus stamps every message with its sender's unique name: the one that answered is the
    // owner of KWin's name, and the script's calls come from it.
    m_kwinOwner = loaded.service();
    // KWin 6 has the script under /Scripting/Script<id>, KWin 5 under /<id>.
    for (const QString &scriptPath : {QStringLiteral("/Scripting/Script%1").arg(id), QStringLiteral("/%1").arg(id)}) {
        const auto run =
            QDBusMessage::createMethodCall(m_kwin, scriptPath, QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"));
        const QDBusMessage ran = co_await m_tasks.guard(m_bus.asyncCall(run, 5000));
        if (ran.type() == QDBusMessage::ReplyMessage)
            co_return true;
    }
    co_return false;
}

void KWinFrontApplicationSource::WindowActivated(const QString &resourceClass, const QString &resourceName,
                                                 const QString &caption, const QString &desktopFile, int pid)
{
    // Any program of the user can call a method on our bus name; what it says would set the
    // front application, its process id and the keys a paste sends.
    if (!calledFromDBus() || m_kwinOwner.isEmpty() || message().service() != m_kwinOwner)
        return;
    RunningApplication app;
    app.windowClass = resourceClass.left(maxFieldLength);
    app.windowInstance = resourceName.left(maxFieldLength);
    app.windowTitle = caption.left(maxFieldLength);
    app.processIdentifier = pid > 0 ? pid : 0;
    if (const auto entry = m_entries.entryFor(desktopFile, resourceClass, resourceName)) {
        app.bundleIdentifier = entry->id;
        app.localizedName = entry->name;
    } else {
        app.bundleIdentifier = !desktopFile.isEmpty() ? desktopFile : resourceClass;
    }
    app.bundleIdentifier = app.bundleIdentifier.left(maxFieldLength);
    if (app.localizedName.isEmpty())
        app.localizedName = app.windowClass;
    // The list keeps each application once, in the order they came; beyond the limit the
    // first of them goes.
    const auto known = std::find_if(m_seen.cbegin(), m_seen.cend(), [&](const RunningApplication &other) {
        return other.bundleIdentifier == app.bundleIdentifier;
    });
    app.windowId = known != m_seen.cend() ? known->windowId : ++m_nextId;
    if (known == m_seen.cend()) {
        m_seen.append(app);
        if (m_seen.size() > maxApplications)
            m_seen.removeFirst();
    }
    m_front = app;
}

void KWinFrontApplicationSource::WindowPlaced(const QString &caption, const QString &geometry)
{
    if (!calledFromDBus() || m_kwinOwner.isEmpty() || message().service() != m_kwinOwner)
        return;
    const QStringList parts = geometry.left(256).split(u',');
    QList<int> numbers;
    for (const QString &part : parts) {
        bool ok = false;
        numbers.append(part.toInt(&ok));
        if (!ok)
            return;
    }
    if (numbers.size() != 8)
        return;
    const QRect window(numbers[0], numbers[1], numbers[2], numbers[3]);
    const QRect desktop(numbers[4], numbers[5], numbers[6], numbers[7]);
    if (window.isEmpty() || desktop.isEmpty()) {
        m_placement.reset();
        return;
    }
    m_placement = WindowPlacement{window, desktop, desktop, caption.left(maxFieldLength)};
}

QCoro::Task<std::optional<WindowPlacement>> KWinFrontApplicationSource::frontWindowPlacement()
{
    // A copy: co_return moves from what it is given, a member too.
    std::optional<WindowPlacement> placement = m_placement;
    co_return placement;
}

std::optional<RunningApplication> KWinFrontApplicationSource::frontmostApplication()
{
    return m_front;
}

QList<RunningApplication> KWinFrontApplicationSource::runningApplications()
{
    return m_seen;
}

} // namespace talvoro::platform
