#include "Platform/Activation.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>

namespace talvoro::platform {

namespace {

Display *x11Display()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// Windows that stand for the application: ordinary windows and dialogs, not menus, tool
// tips or the tray's own windows.
bool isApplicationWindow(QWindow *window)
{
    if (!window)
        return false;
    const auto type = window->type();
    return type == Qt::Window || type == Qt::Dialog;
}

QList<Atom> readWmState(Display *display, ::Window window, Atom netWmState)
{
    QList<Atom> atoms;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, netWmState, 0, 1024, False, XA_ATOM, &actualType, &actualFormat, &count,
                           &remaining, &data) == Success &&
        data) {
        if (actualType == XA_ATOM && actualFormat == 32) {
            const auto *values = reinterpret_cast<const Atom *>(data);
            for (unsigned long i = 0; i < count; ++i)
                atoms.append(values[i]);
        }
        XFree(data);
    }
    return atoms;
}

std::optional<::Window> windowProperty(Display *display, ::Window window, Atom property)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    std::optional<::Window> result;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &actualType, &actualFormat, &count,
                           &remaining, &data) == Success &&
        data) {
        if (actualType == XA_WINDOW && actualFormat == 32 && count == 1)
            result = *reinterpret_cast<const ::Window *>(data);
        XFree(data);
    }
    return result;
}

int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

// A window manager runs when the root's _NET_SUPPORTING_WM_CHECK names a window that names
// itself the same way; a manager that has ended leaves a stale root property behind.
bool windowManagerRuns(Display *display)
{
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    const auto child = windowProperty(display, DefaultRootWindow(display), check);
    if (!child)
        return false;
    XSync(display, False);
    auto *previous = XSetErrorHandler(ignoreXError);
    const auto self = windowProperty(display, *child, check);
    XSync(display, False);
    XSetErrorHandler(previous);
    return self && *self == *child;
}

// Sets or clears the skip-taskbar and skip-pager states of one X window. An unmapped window's
// property is written directly (Qt merges what it finds there when it maps the window); a
// mapped one asks the window manager, and writes the property itself when none runs.
void applySkipHints(QWindow *window, bool skip, bool mapped)
{
    Display *display = x11Display();
    if (!display || !window || !window->handle())
        return;
    const auto xid = static_cast<::Window>(window->winId());
    const Atom netWmState = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom skipTaskbar = XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False);
    const Atom skipPager = XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False);

    const bool direct = !mapped || !windowManagerRuns(display);
    if (mapped) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = xid;
        event.xclient.message_type = netWmState;
        event.xclient.format = 32;
        event.xclient.data.l[0] = skip ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
        event.xclient.data.l[1] = static_cast<long>(skipTaskbar);
        event.xclient.data.l[2] = static_cast<long>(skipPager);
        event.xclient.data.l[3] = 1; // from an application
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    }
    if (direct) {
        QList<Atom> atoms = readWmState(display, xid, netWmState);
        atoms.removeAll(skipTaskbar);
        atoms.removeAll(skipPager);
        if (skip) {
            atoms.append(skipTaskbar);
            atoms.append(skipPager);
        }
        XChangeProperty(display, xid, netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(atoms.constData()), static_cast<int>(atoms.size()));
    }
    XFlush(display);
}

class DesktopActivation final : public QObject, public ApplicationActivation {
public:
    DesktopActivation()
    {
        if (auto *app = QCoreApplication::instance())
            app->installEventFilter(this);
    }

    void setActivationPolicy(ActivationPolicy policy) override
    {
        m_policy = policy;
        const bool skip = policy == ActivationPolicy::Accessory;
        const auto windows = QGuiApplication::topLevelWindows();
        for (QWindow *window : windows) {
            if (isApplicationWindow(window) && window->isVisible())
                applySkipHints(window, skip, true);
        }
    }

    ActivationPolicy activationPolicy() const override { return m_policy; }

    void activateIgnoringOtherApps() override
    {
        // X11 has no application-wide activation: the application's front window stands for
        // it. A window that is already active is left alone.
        QWindow *window = QGuiApplication::focusWindow();
        if (!window) {
            const auto windows = QGuiApplication::topLevelWindows();
            for (QWindow *candidate : windows) {
                if (isApplicationWindow(candidate) && candidate->isVisible()) {
                    window = candidate;
                    break;
                }
            }
        }
        if (window && !window->isActive()) {
            window->raise();
            window->requestActivate();
        }
    }

    void makeKeyAndOrderFront(QWindow *window) override
    {
        if (!window)
            return;
        if (window->windowState() == Qt::WindowMinimized)
            window->setWindowState(Qt::WindowNoState);
        window->show();
        window->raise();
        window->requestActivate();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The show event comes before the window is mapped: the place to set initial hints.
        if (event->type() == QEvent::Show && watched->isWindowType()) {
            auto *window = static_cast<QWindow *>(watched);
            if (isApplicationWindow(window) && window->handle() && m_policy == ActivationPolicy::Accessory)
                applySkipHints(window, true, false);
        }
        return false;
    }

private:
    ActivationPolicy m_policy = ActivationPolicy::Regular;
};

} // namespace

std::shared_ptr<ApplicationActivation> makeDesktopActivation()
{
    return std::make_shared<DesktopActivation>();
}

void RecordingActivation::setActivationPolicy(ActivationPolicy policy)
{
    m_policy = policy;
    calls.append({QStringLiteral("policy"), policy, nullptr});
}

void RecordingActivation::activateIgnoringOtherApps()
{
    calls.append({QStringLiteral("activate"), m_policy, nullptr});
}

void RecordingActivation::makeKeyAndOrderFront(QWindow *window)
{
    calls.append({QStringLiteral("front"), m_policy, window});
    if (showWindows && window)
        window->show();
}

bool windowSkipsTaskbar(QWindow *window)
{
    Display *display = x11Display();
    if (!display || !window || !window->handle())
        return false;
    XSync(display, False);
    const Atom netWmState = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom skipTaskbar = XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False);
    return readWmState(display, static_cast<::Window>(window->winId()), netWmState).contains(skipTaskbar);
}

} // namespace talvoro::platform
