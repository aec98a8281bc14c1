#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace talvoro::platform {

struct DesktopSession;

// Where the front window lies, in the compositor's layout (logical pixels, all outputs in one
// plane), as the compositor tells it.
struct WindowPlacement {
    QRect window;       // the window with its frame and title bar
    QRect output;       // the output showing it
    QRect desktop;      // all outputs together
    QString title;      // the window's title as the compositor has it
    bool operator==(const WindowPlacement &) const = default;
};

// Asks the compositor where the front window is. Main thread; it stays free meanwhile.
class WindowPlacementSource {
public:
    virtual ~WindowPlacementSource() = default;
    // Nothing when no window has the focus or the compositor does not answer.
    virtual QCoro::Task<std::optional<WindowPlacement>> frontWindowPlacement() = 0;
};

// sway's control socket: the focused window of its tree (GET_TREE).
std::shared_ptr<WindowPlacementSource> makeSwayWindowPlacement(QString socketPath, int timeoutMs = 1000);
// Hyprland's request socket: its active window and monitors.
std::shared_ptr<WindowPlacementSource> makeHyprlandWindowPlacement(QString socketPath, int timeoutMs = 1000);
// The compositor's own source in a Wayland session: sway's ($SWAYSOCK) or Hyprland's (its
// instance's socket under $XDG_RUNTIME_DIR/hypr); null elsewhere.
std::shared_ptr<WindowPlacementSource>
windowPlacementForSession(const DesktopSession &session,
                          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// The focused window of a sway tree: a window (not a container of several, not a workspace,
// not one in the scratchpad) and the output it is on.
std::optional<WindowPlacement> swayFocusedPlacement(const QJsonObject &tree);
// Hyprland's active window (its "activewindow" answer) on its monitors ("monitors").
std::optional<WindowPlacement> hyprlandPlacement(const QJsonObject &window, const QJsonArray &monitors);

// The window's part of the output, in the output's own logical coordinates; nothing when the
// output shows none of it.
std::optional<QRect> outputRegionOf(const WindowPlacement &placement);
// The window's part of an image that shows `shown` (an output, or the desktop) whole and
// evenly scaled to `imageSize`; nothing when the image cannot be such a picture or the window
// is outside it.
std::optional<QRect> imageAreaOf(const QRect &window, const QRect &shown, const QSize &imageSize);

} // namespace talvoro::platform
