/*
 * Tells which application a window on an X11 screen belongs to, by joining the window's properties
 * with the installed desktop entries. The source opens its own X connection, finds the active
 * window or the window list, and turns a window into a RunningApplication in describe. describe
 * hands the application id and the WM_CLASS strings to the DesktopEntryIndex, which keeps one scan
 * of the entry folders between calls and repeats it when a look-up fails late enough. The public
 * look-ups hold an IgnoreXErrors guard while they talk to the server, and the private helpers
 * count on it, since a window can go away under them.
 */
#include "Platform/FrontApplication.h"

#include "Platform/DesktopApplications.h"

#include <QDateTime>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace talvoro::platform {

// ---- desktop entries ------------------------------------------------------------------------

QStringList DesktopEntryIndex::defaultDirectories()
{
    return desktopEntryDirectories();
}

// Stores the folders without reading them; the disk is touched in rescan.
DesktopEntryIndex::DesktopEntryIndex(QStringList directories)
    : m_directories(std::move(directories))
{}

// The same walk as the application picker's, so a window is known by the id the picker
// recorded; the untranslated name, and hidden entries only as masks of later folders.
void DesktopEntryIndex::rescan()
{
    m_entries.clear();
    for (const DesktopEntry &desktopEntry : scanDesktopEntries(m_directories, {})) {
        if (!desktopEntry.hidden)
            m_entries.append(Entry{desktopEntry.id, desktopEntry.untranslatedName, desktopEntry.startupWMClass});
    }
    // Stamped after the walk, so the ten seconds in entryFor count from the end of a scan, however
    // long it took.
    m_scannedAtMs = QDateTime::currentMSecsSinceEpoch();
}

// Goes from the strongest evidence to the weakest: exact id, exact startupWMClass, then
// comparisons that ignore case. An applicationId that matches nothing is no failure; the class and
// the instance are tried next. Within one test the first entry in scan order wins. The result is a
// copy, so it outlives the clearing of m_entries by a later rescan.
std::optional<DesktopEntryIndex::Entry>
DesktopEntryIndex::find(const QString &applicationId, const QString &windowClass, const QString &windowInstance) const
{
    if (!applicationId.isEmpty()) {
        for (const Entry &entry : m_entries)
            if (entry.id == applicationId)
                return entry;
    }
    for (const QString &wmClass : {windowClass, windowInstance}) {
        // An empty name would equal an empty startupWMClass and so pick an unrelated entry.
        if (wmClass.isEmpty())
            continue;
        for (const Entry &entry : m_entries)
            if (entry.startupWMClass == wmClass)
                return entry;
    }
    // Here the class goes through all three tests before the instance gets its turn: class "Gimp"
    // finds the id "gimp" even if the instance would match some startupWMClass when case is
    // ignored.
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

// Scans when there has been no scan yet, and once more after a miss if the last scan is over ten
// seconds old. A miss 4 s after a scan returns nothing without touching the disk; one after 12 s
// rescans and restarts the count. Windows that have no desktop entry thus do not cause a folder
// walk at each look-up.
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

// Xlib ignores the returned value; what matters is that the handler returns at all, where the
// default one ends the process.
int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

// A window may vanish between two requests: its BadWindow errors are ignored while a look-up
// runs instead of ending the process.
class IgnoreXErrors {
public:
    // The error handler belongs to the whole process, not to one display, so guards must end in
    // the reverse order of their start. The sync comes first so that errors of earlier requests
    // still reach the earlier handler.
    explicit IgnoreXErrors(Display *display)
        : m_display(display)
    {
        XSync(m_display, False);
        m_previous = XSetErrorHandler(ignoreXError);
    }
    ~IgnoreXErrors()
    {
        // Errors arrive some time after their request. Without this round trip, one caused under
        // the guard could reach the restored handler.
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }

private:
    Display *m_display;
    int (*m_previous)(Display *, XErrorEvent *) = nullptr;
};

// Owns the connection. It may be null when the display could not be opened; the public look-ups
// then return an empty result, and the private helpers must not be called.
class X11FrontApplicationSource final : public FrontApplicationSource {
public:
    // For a null name Xlib takes the display from the DISPLAY variable.
    explicit X11FrontApplicationSource(const QByteArray &displayName)
        : m_display(XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData()))
    {
        if (!m_display)
            return;
        // False makes the server create a name it does not know yet, so the atoms are valid even
        // if no client has used these properties so far.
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
        // Made after the null check, because its constructor already talks to the display, and
        // kept until describe has returned.
        IgnoreXErrors guard(m_display);
        Window window = activeWindow();
        if (window == 0)
            return std::nullopt;
        window = windowWithClass(window);
        if (window == 0)
            return std::nullopt;
        return describe(window);
    }

    // Gives one item per window, not per application: a program with three listed windows appears
    // three times. Windows without WM_CLASS are left out, as are those for which describe finds no
    // identifier.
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
    // The length 4096 counts 32-bit units, here one window id each. A missing property, another
    // type or a failed request gives an empty list.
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
                // Xlib hands out format 32 items as longs, which take 8 bytes on 64-bit Linux, so
                // reading them as 32-bit integers would give wrong ids.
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
        // PointerRoot is a focus mode and not a window that could be described.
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
        // The focus often sits on an inner window without a class, so the walk goes up until a
        // parent has one. It gives 0 on reaching the root, on a failed query or after 32 levels.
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

    // Reads up to 1024 units of 4 bytes, so 4096 bytes of text. The type is left open and the
    // bytes are taken as UTF-8; a missing property or one that is not made of bytes gives an empty
    // string.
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

    // Returns 0 when the window does not state its process.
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

    // The desktop entry decides id and name when one is found. Otherwise the class serves as both,
    // so a window of class "XTerm" without an entry gets "XTerm" twice. An entry with an empty
    // name keeps its id and takes just the name from the class.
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
    // Lives as long as the source, so that one scan serves many look-ups.
    DesktopEntryIndex m_entries;
};

} // namespace

// The result is not null even if the display cannot be opened; such a source just reports no
// applications.
std::unique_ptr<FrontApplicationSource> makeX11FrontApplicationSource(const QByteArray &displayName)
{
    return std::make_unique<X11FrontApplicationSource>(displayName);
}

} // namespace talvoro::platform
