#pragma once

#include <QMarginsF>
#include <QObject>
#include <QPainterPath>
#include <QRect>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace talvoro::platform {

// The screen an overlay goes on. Logical pixels, y growing downwards.
struct OverlayScreen {
    QRect geometry;                 // the full screen
    QRect availableGeometry;        // without panels and docks
    QMarginsF safeAreaInsets;       // Linux screens have no camera notch: all 0
    double statusBarThickness = 24; // the height of the desktop's top bar, 24 without one
};

// A borderless window over every other window that never takes the keyboard focus and
// never activates the application: the window manager does not manage it (X11
// override-redirect), its input hint is off and clicks on it do not focus it. It hosts one
// QML item, which gets `viewModel` as a context property; its own top-level child windows
// (popovers) are made by the QML. Without a compositing manager a window has no
// transparency, so the caller gives its outline as a shape mask.
class OverlayWindow {
public:
    enum class Level { Floating, AboveStatusBar };

    virtual ~OverlayWindow() = default;
    virtual void setFrame(const QRect &frame) = 0;
    virtual QRect frame() const = 0;
    // Shows the window and raises it above the others, without activating anything.
    virtual void orderFront() = 0;
    virtual void close() = 0;
    virtual bool isOnScreen() const = 0;
    // The outline outside of which the window shows nothing (window coordinates). Applied as
    // an X shape mask only when no compositing manager draws transparency.
    virtual void setShape(const QPainterPath &outline) = 0;
    virtual QWindow *window() const { return nullptr; }
};

struct OverlayWindowOptions {
    QUrl qml;
    QObject *viewModel = nullptr;
    QRect frame;
    OverlayWindow::Level level = OverlayWindow::Level::Floating;
};

class OverlayWindowFactory {
public:
    virtual ~OverlayWindowFactory() = default;
    virtual std::unique_ptr<OverlayWindow> create(const OverlayWindowOptions &options) = 0;
    // The screen of the application's focused window, else the primary screen, else the
    // first screen; nothing without any screen.
    virtual std::optional<OverlayScreen> mainScreen() const = 0;
    // Calls `changed` on every change of the screen configuration (screens added or removed,
    // geometry, primary screen) until `context` goes away.
    virtual void observeScreenChanges(QObject *context, std::function<void()> changed) = 0;

};

// Overlay windows over QQuickView.
std::shared_ptr<OverlayWindowFactory> makeQuickOverlayWindowFactory();

// Whether a compositing manager runs on the X screen (the owner of _NET_WM_CM_S<n>); false
// on other platforms than xcb.
bool hasCompositingManager();

// Sets (or, with an empty outline, clears) the shape mask of a window when no compositing
// manager runs; with one, the window's own transparency draws round edges.
void applyOverlayShape(QWindow *window, const QPainterPath &outline);

// The window flags of an overlay window and of the popovers it opens.
Qt::WindowFlags overlayWindowFlags();

// Where our override-redirect windows (the recorders, the notices, the fallback panel) stand
// among themselves: a higher rank above a lower one. The recorders' popovers, which have none,
// stand above all.
enum class PanelRank { floating = 0, notice = 1, statusBar = 2, aboveStatusBar = 3 };

// Keeps an override-redirect window (X11BypassWindowManagerHint) above the windows the window
// manager stacks, which would otherwise cover it as they are mapped or raised later, and in
// its rank's place among ours. Nothing outside X11.
void keepAboveOtherWindows(QWindow *window, PanelRank rank);

} // namespace talvoro::platform
