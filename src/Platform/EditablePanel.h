#pragma once

#include <QObject>
#include <QRect>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace talvoro::platform {

// A borderless floating window above normal windows whose QML content is editable, hosting
// one QML item. It comes on screen without the keyboard focus, which stays with the window in
// front, and takes it when the user clicks into it. Like the notices it is an override-redirect
// window kept above the others (see OverlayWindow.h), so no window manager focuses it when it
// comes. Under XWayland it keeps the keyboard while the pointer stays over it, and a click
// elsewhere does not resign it (the compositor does not tell an X client): there it goes with
// its own buttons or Ctrl+W. The item gets `viewModel` as a context property; a root property
// "cornerRadius" rounds the window's shape. Geometry is in the screen's logical pixels, origin
// top-left.
class EditablePanel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~EditablePanel() override = default;

    virtual QRect frame() const = 0;
    virtual void setFrame(const QRect &frame) = 0;
    // Moves and resizes over `milliseconds`, redrawing as it goes.
    virtual void animateFrame(const QRect &to, int milliseconds) = 0;
    virtual double opacity() const = 0;
    virtual void setOpacity(double opacity) = 0;
    // `done` runs when the animation has finished (not when the panel closed first).
    virtual void animateOpacity(double to, int milliseconds, std::function<void()> done = {}) = 0;
    // Shows the panel in front of the others, without taking the keyboard focus.
    virtual void show() = 0;
    // Gives the content the focus inside the panel (its root's focusContent(), when it has
    // one), so that typing goes there once the panel has the keyboard.
    virtual void focusContent() = 0;
    virtual void close() = 0;
    virtual bool isClosed() const = 0;

signals:
    // The panel had the keyboard focus and lost it (the user clicked into another window).
    void resignedKey();
};

class EditablePanelFactory {
public:
    virtual ~EditablePanelFactory() = default;
    virtual std::unique_ptr<EditablePanel> create(const QUrl &qml, QObject *viewModel) = 0;
    // The available area of the main screen (without panels and docks); nothing without a screen.
    virtual std::optional<QRect> mainScreenArea() const = 0;

};

// Panels over QQuickView windows; underXWayland: the windows are X11 clients of a Wayland
// compositor's XWayland (see QuickEditablePanel::eventFilter for what changes).
std::shared_ptr<EditablePanelFactory> makeQuickEditablePanelFactory(bool underXWayland = false);

} // namespace talvoro::platform
