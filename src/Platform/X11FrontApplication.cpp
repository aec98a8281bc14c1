#include "Platform/FrontApplication.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace talvoro::platform {

// ---- desktop entries ------------------------------------------------------------------------

QStringList DesktopEntryIndex::defaultDirectories()
{
    QStringList directories;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    directories << dataHome + QStringLiteral("/applications");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        directories << dir + QStringLiteral("/applications");
    return directories;
}

DesktopEntryIndex::DesktopEntryIndex(QStringList directories)
    : m_directories(std::move(directories))
{}

namespace {

// The keys of the [Desktop Entry] group that identify an application (untranslated values).
std::optional<DesktopEntryIndex::Entry> readEntry(const QString &path, const QString &id)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > 1024 * 1024)
        return std::nullopt;
    DesktopEntryIndex::Entry entry;
    entry.id = id;
    bool inMainGroup = false;
    bool hidden = false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QStringLiteral("Name"))
            entry.name = value;
        else if (key == QStringLiteral("StartupWMClass"))
            entry.startupWMClass = value;
        else if (key == QStringLiteral("Hidden") && value == QStringLiteral("true"))
            hidden = true;
    }
    if (hidden)
        return std::nullopt;
    return entry;
}

} // namespace

void DesktopEntryIndex::rescan()
{
    m_entries.clear();
    QSet<QString> seen;
    for (const QString &directory : m_directories) {
        const QDir root(directory);
        if (!root.exists())
            continue;
        QDirIterator it(directory, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The desktop-file id: the path below the folder with "/" as "-", without ".desktop".
            QString id = root.relativeFilePath(path);
            id.chop(int(qstrlen(".desktop")));
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (auto entry = readEntry(path, id))
                m_entries.append(*entry);
        }
    }
    m_scannedAtMs = QDateTime::currentMSecsSinceEpoch();
}

std::optional<DesktopEntryIndex::Entry>
DesktopEntryIndex::find(const QString &applicationId, const QString &windowClass, const QString &windowInstance) const
{
    if (!applicationId.isEmpty()) {
        for (const Entry &entry : m_entries)
            if (entry.id == applicationId)
                return entry;
    }
    for (const QString &wmClass : {windowClass, windowInstance}) {
        if (wmClass.isEmpty())
            continue;
        for (const Entry &entry : m_entries)
            if (entry.startupWMClass == wmClass)
                return entry;
    }
    for (const QString &wmClass : {windowClass, windowInstance}) {
        if (wmClass.isEmpty())
            continue;
        for (const Entry &entry : m_entries)
            if (entry.startupWMClass.compare(wmClass, Qt::CaseInsensitive) == 0)
                return entry;
        for (const Entry &entry : m_entries)
            if (entry.id.compare(wmClass, Qt::CaseInsensitive) == 0)
                return entry;
        // Reverse-domain ids end in the name: "org.mozilla.firefox" for class "firefox".
        for (const Entry &entry : m_entries)
            if (entry.id.endsWith(QLatin1Char('.') + wmClass, Qt::CaseInsensitive))
                return entry;
    }
    return std::nullopt;
}

std::optional<DesktopEntryIndex::Entry>
DesktopEntryIndex::entryFor(const QString &applicationId, const QString &windowClass, const QString &windowInstance)
{
    if (m_scannedAtMs < 0)
        rescan();
    if (auto entry = find(applicationId, windowClass, windowInstance))
        return entry;
    // An application installed since the last scan.
    if (QDateTime::currentMSecsSinceEpoch() - m_scannedAtMs > 10'000) {
        rescan();
        return find(applicationId, windowClass, windowInstance);
    }
    return std::nullopt;
}

// ---- X11 ------------------------------------------------------------------------------------

namespace {

int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

// A window may vanish between two requests: its BadWindow errors are ignored while a look-up
// runs instead of ending the process.
class IgnoreXErrors {
public:
    explicit IgnoreXErrors(Display *display)
        : m_display(display)
    {
        XSync(m_display, False);
        m_previous = XSetErrorHandler(ignoreXError);
    }
    ~IgnoreXErrors()
    {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }

private:
    Display *m_display;
    int (*m_previous)(Display *, XErrorEvent *) = nullptr;
};

class X11FrontApplicationSource final : public FrontApplicationSource {
public:
    explicit X11FrontApplicationSource(const QByteArray &displayName)
        : m_display(XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData()))
    {
        if (!m_display)
            return;
        m_activeWindowAtom = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        m_clientListAtom = XInternAtom(m_display, "_NET_CLIENT_LIST", False);
        m_pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        m_nameAtom = XInternAtom(m_display, "_NET_WM_NAME", False);
        m_gtkAppIdAtom = XInternAtom(m_display, "_GTK_APPLICATION_ID", False);
        m_kdeDesktopFileAtom = XInternAtom(m_display, "_KDE_NET_WM_DESKTOP_FILE", False);
        m_utf8Atom = XInternAtom(m_display, "UTF8_STRING", False);
    }
    ~X11FrontApplicationSource() override
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    std::optional<RunningApplication> frontmostApplication() override
    {
        if (!m_display)
            return std::nullopt;
        IgnoreXErrors guard(m_display);
        Window window = activeWindow();
        if (window == 0)
            return std::nullopt;
        window = windowWithClass(window);
        if (window == 0)
            return std::nullopt;
        return describe(window);
    }

    QList<RunningApplication> runningApplications() override
    {
        QList<RunningApplication> applications;
        if (!m_display)
            return applications;
        IgnoreXErrors guard(m_display);
        QList<Window> windows = windowListProperty(DefaultRootWindow(m_display), m_clientListAtom);
        if (windows.isEmpty()) {
            // No window manager: the top-level windows that carry a class.
            Window root = 0, parent = 0;
            Window *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count)) {
                for (unsigned int i = 0; i < count; ++i)
                    windows.append(children[i]);
                if (children)
                    XFree(children);
            }
        }
        for (Window window : windows) {
            if (hasClass(window)) {
                const RunningApplication app = describe(window);
                if (!app.bundleIdentifier.isEmpty())
                    applications.append(app);
            }
        }
        return applications;
    }

private:
    QList<Window> windowListProperty(Window window, Atom property) const
    {
        QList<Window> result;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(m_display, window, property, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            if (type == XA_WINDOW && format == 32) {
                const auto *windows = reinterpret_cast<const unsigned long *>(data);
                for (unsigned long i = 0; i < count; ++i)
                    result.append(Window(windows[i]));
            }
            XFree(data);
        }
        return result;
    }

    Window activeWindow() const
    {
        const QList<Window> active = windowListProperty(DefaultRootWindow(m_display), m_activeWindowAtom);
        if (!active.isEmpty() && active.first() != 0)
            return active.first();
        // No window manager: the window with the input focus.
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        if (focus == PointerRoot || focus == 0)
            return 0;
        return focus;
    }

    bool hasClass(Window window) const
    {
        XClassHint hint{nullptr, nullptr};
        if (!XGetClassHint(m_display, window, &hint))
            return false;
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
        return true;
    }

    // The window itself or its first ancestor that carries WM_CLASS.
    Window windowWithClass(Window window) const
    {
        for (int depth = 0; window != 0 && depth < 32; ++depth) {
            if (hasClass(window))
                return window;
            Window root = 0, parent = 0;
            Window *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
                return 0;
            if (children)
                XFree(children);
            if (parent == root)
                return 0;
            window = parent;
        }
        return 0;
    }

    QString textProperty(Window window, Atom property) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        QString text;
        if (XGetWindowProperty(m_display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            if (format == 8)
                text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(count));
            XFree(data);
        }
        return text;
    }

    qint64 processId(Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        qint64 pid = 0;
        if (XGetWindowProperty(m_display, window, m_pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            if (format == 32 && count == 1)
                pid = qint64(*reinterpret_cast<const unsigned long *>(data));
            XFree(data);
        }
        return pid;
    }

    RunningApplication describe(Window window)
    {
        RunningApplication app;
        app.windowId = window;
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(m_display, window, &hint)) {
            app.windowInstance = QString::fromLocal8Bit(hint.res_name ? hint.res_name : "");
            app.windowClass = QString::fromLocal8Bit(hint.res_class ? hint.res_class : "");
            if (hint.res_name)
                XFree(hint.res_name);
            if (hint.res_class)
                XFree(hint.res_class);
        }
        app.processIdentifier = processId(window);
        app.windowTitle = textProperty(window, m_nameAtom);
        QString applicationId = textProperty(window, m_gtkAppIdAtom);
        if (applicationId.isEmpty())
            applicationId = textProperty(window, m_kdeDesktopFileAtom);
        if (const auto entry = m_entries.entryFor(applicationId, app.windowClass, app.windowInstance)) {
            app.bundleIdentifier = entry->id;
            app.localizedName = entry->name;
        } else {
            app.bundleIdentifier = app.windowClass;
        }
        if (app.localizedName.isEmpty())
            app.localizedName = app.windowClass;
        return app;
    }

    Display *m_display = nullptr;
    Atom m_activeWindowAtom = 0, m_clientListAtom = 0, m_pidAtom = 0, m_nameAtom = 0;
    Atom m_gtkAppIdAtom = 0, m_kdeDesktopFileAtom = 0, m_utf8Atom = 0;
    DesktopEntryIndex m_entries;
};

} // namespace

std::unique_ptr<FrontApplicationSource> makeX11FrontApplicationSource(const QByteArray &displayName)
{
    return std::make_unique<X11FrontApplicationSource>(displayName);
}

} // namespace talvoro::platform
