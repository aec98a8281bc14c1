#include "Platform/OverlayWindow.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegion>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <QAbstractNativeEventFilter>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <limits>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace talvoro::platform {

namespace {

Display *x11Display()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// The top bar's height: the strip a desktop panel reserves at the top of the screen, when
// there is a plausible one, else 24.
double statusBarThickness(const QScreen &screen)
{
    const int reserved = screen.availableGeometry().top() - screen.geometry().top();
    return reserved >= 16 && reserved <= 64 ? double(reserved) : 24.0;
}

bool isOverlay(const QWindow *window)
{
    return window && window->isVisible() && (window->flags() & Qt::X11BypassWindowManagerHint);
}

// The rank a window was given; the popovers, which have none, go above all.
constexpr const char *rankProperty = "talvoroPanelRank";
int rankOf(const QWindow *window)
{
    bool known = false;
    const int rank = window->property(rankProperty).toInt(&known);
    return known ? rank : std::numeric_limits<int>::max();
}

// Keeps the overlay windows above the others. The window manager does not stack
// override-redirect windows, so a window it maps or raises later would cover them: every map
// or restacking of another top-level window raises the visible overlays again, and so does the
// map of one of ours (which would otherwise cover one of a higher rank), lowest rank first.
class OverlayStacking final : public QAbstractNativeEventFilter {
public:
    static void ensureInstalled()
    {
        static OverlayStacking *instance = nullptr;
        Display *display = x11Display();
        if (instance || !display)
            return;
        instance = new OverlayStacking(display);
        qGuiApp->installNativeEventFilter(instance);
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // Only windows the window manager stacks: other override-redirect windows (menus, tool
        // tips of other programs) are left above, but for the frames of a window manager that
        // makes them override-redirect.
        xcb_window_t parent = 0, window = 0;
        bool overrideRedirect = true;
        bool mapped = false;
        switch (event->response_type & ~0x80) {
        case XCB_DESTROY_NOTIFY:
            m_frames.remove(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
            return false;
        case XCB_MAP_NOTIFY: {
            const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
            parent = map->event;
            window = map->window;
            overrideRedirect = map->override_redirect;
            mapped = true;
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
            parent = configure->event;
            window = configure->window;
            overrideRedirect = configure->override_redirect;
            break;
        }
        default:
            return false;
        }
        if (parent != m_root)
            return false;
        // Our own raises come back as restackings of our windows, which start nothing.
        const bool ours = isOwnOverlay(window);
        if (ours ? mapped : (!overrideRedirect || isFrame(window)))
            scheduleRaise();
        return false;
    }

private:
    explicit OverlayStacking(Display *display)
        : m_display(display),
          m_root(xcb_window_t(DefaultRootWindow(display)))
    {
        // Add the root's substructure changes to what this client already asks of it.
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, DefaultRootWindow(display), &attributes))
            XSelectInput(display, DefaultRootWindow(display), attributes.your_event_mask | SubstructureNotifyMask);
        XFlush(display);
    }

    static bool isOwnOverlay(xcb_window_t id)
    {
        for (QWindow *window : QGuiApplication::topLevelWindows())
            if (window->handle() && xcb_window_t(window->winId()) == id)
                return isOverlay(window);
        return false;
    }

    void scheduleRaise()
    {
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, qGuiApp, [this] {
            m_pending = false;
            QList<QWindow *> overlays;
            for (QWindow *window : QGuiApplication::topLevelWindows())
                if (isOverlay(window))
                    overlays.append(window);
            std::stable_sort(overlays.begin(), overlays.end(),
                             [](const QWindow *a, const QWindow *b) { return rankOf(a) < rankOf(b); });
            for (QWindow *window : std::as_const(overlays))
                window->raise();
        });
    }

    // Whether an override-redirect window of another client is a window manager's frame (some
    // window managers, matchbox among them, make their frames so): it holds a client window,
    // which the window manager marks with WM_STATE, at most two levels down. Menus and tool tips
    // hold none. A frame is known until it goes (asked again while it holds no marked client
    // yet).
    bool isFrame(xcb_window_t id)
    {
        if (m_frames.contains(id))
            return true;
        const Atom wmState = XInternAtom(m_display, "WM_STATE", True);
        const bool frame = wmState != None && holdsClient(::Window(id), wmState, 2);
        if (frame)
            m_frames.insert(id);
        return frame;
    }
    bool holdsClient(::Window window, Atom wmState, int depth)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
            return false;
        bool found = false;
        for (unsigned int i = 0; i < count && !found; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(m_display, children[i], wmState, 0, 0, False, AnyPropertyType, &type, &format,
                                   &items, &after, &data) == Success && data)
                XFree(data);
            found = type != None || (depth > 1 && holdsClient(children[i], wmState, depth - 1));
        }
        if (children)
            XFree(children);
        return found;
    }

    Display *m_display;
    xcb_window_t m_root;
    bool m_pending = false;
    QSet<xcb_window_t> m_frames; // the window manager's override-redirect frames
};

PanelRank rankOfLevel(OverlayWindow::Level level)
{
    return level == OverlayWindow::Level::AboveStatusBar ? PanelRank::aboveStatusBar : PanelRank::floating;
}

class QuickOverlayWindow final : public OverlayWindow {
public:
    explicit QuickOverlayWindow(const OverlayWindowOptions &options)
    {
        m_view = new QQuickView;
        m_view->setColor(Qt::transparent);
        m_view->setFlags(overlayWindowFlags());
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        // The module's qmldir sits at qrc:/Talvoro/, so `import Talvoro` finds its QML types.
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        // The view declares `required property <its model type> viewModel`.
        m_view->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(options.viewModel)}});
        m_view->setGeometry(options.frame);
        m_view->setSource(options.qml);
        keepAboveOtherWindows(m_view, rankOfLevel(options.level));
    }
    ~QuickOverlayWindow() override { close(); }

    void setFrame(const QRect &frame) override
    {
        if (m_view)
            m_view->setGeometry(frame);
        reshape();
    }
    QRect frame() const override { return m_view ? m_view->geometry() : QRect(); }
    void orderFront() override
    {
        if (!m_view)
            return;
        m_view->show();
        m_view->raise();
    }
    void close() override
    {
        if (m_view) {
            QQuickView *view = m_view;
            m_view = nullptr;
            view->close();
            view->deleteLater();
        }
    }
    bool isOnScreen() const override { return m_view && m_view->isVisible(); }
    void setShape(const QPainterPath &outline) override
    {
        m_outline = outline;
        reshape();
    }
    QWindow *window() const override { return m_view; }

private:
    void reshape()
    {
        if (m_view && !m_outline.isEmpty())
            applyOverlayShape(m_view, m_outline);
    }

    QPointer<QQuickView> m_view;
    QPainterPath m_outline;
};

class QuickOverlayWindowFactory final : public OverlayWindowFactory {
public:
    std::unique_ptr<OverlayWindow> create(const OverlayWindowOptions &options) override
    {
        return std::make_unique<QuickOverlayWindow>(options);
    }
    std::optional<OverlayScreen> mainScreen() const override
    {
        QScreen *screen = nullptr;
        if (auto *window = QGuiApplication::focusWindow())
            screen = window->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen && !QGuiApplication::screens().isEmpty())
            screen = QGuiApplication::screens().first();
        if (!screen)
            return std::nullopt;
        return OverlayScreen{screen->geometry(), screen->availableGeometry(), {}, statusBarThickness(*screen)};
    }
    void observeScreenChanges(QObject *context, std::function<void()> changed) override
    {
        auto *app = qGuiApp;
        if (!app)
            return;
        auto watch = [context, changed](QScreen *screen) {
            QObject::connect(screen, &QScreen::geometryChanged, context, changed);
            QObject::connect(screen, &QScreen::availableGeometryChanged, context, changed);
        };
        for (QScreen *screen : QGuiApplication::screens())
            watch(screen);
        QObject::connect(app, &QGuiApplication::screenAdded, context, [watch, changed](QScreen *screen) {
            watch(screen);
            changed();
        });
        QObject::connect(app, &QGuiApplication::screenRemoved, context, [changed](QScreen *) { changed(); });
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, context, [changed](QScreen *) { changed(); });
    }
};
} // namespace

Qt::WindowFlags overlayWindowFlags()
{
    // Tool windows are not activated by a click; the bypass hint makes the window
    // override-redirect, so no window manager frames, moves, maximises or focuses it; and
    // WindowDoesNotAcceptFocus clears the input hint.
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
           Qt::NoDropShadowWindowHint | Qt::X11BypassWindowManagerHint;
}

void keepAboveOtherWindows(QWindow *window, PanelRank rank)
{
    if (!window)
        return;
    window->setProperty(rankProperty, int(rank));
    OverlayStacking::ensureInstalled();
}

bool hasCompositingManager()
{
    Display *display = x11Display();
    if (!display)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, selection) != None;
}

void applyOverlayShape(QWindow *window, const QPainterPath &outline)
{
    if (!window)
        return;
    if (outline.isEmpty() || hasCompositingManager()) {
        window->setMask(QRegion());
        return;
    }
    window->setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

std::shared_ptr<OverlayWindowFactory> makeQuickOverlayWindowFactory()
{
    return std::make_shared<QuickOverlayWindowFactory>();
}

} // namespace talvoro::platform
