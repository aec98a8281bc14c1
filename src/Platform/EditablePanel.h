#pragma once

#include <QObject>
#include <QRect>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace talvoro::platform {

// A borderless floating window above normal windows that CAN take the keyboard focus (its
// QML content is editable), hosting one QML item. The item gets `viewModel` as a context
// property; a root property "cornerRadius" rounds the window's shape. Geometry is in the
// screen's logical pixels, origin top-left.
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
    // Shows the panel in front and asks for the keyboard focus.
    virtual void showAndActivate() = 0;
    // Gives the keyboard focus to the content (its root's focusContent(), when it has one).
    virtual void focusContent() = 0;
    virtual void close() = 0;
    virtual bool isClosed() const = 0;

signals:
    // The panel had the keyboard focus and lost it (the user clicked elsewhere).
    void resignedKey();
};

class EditablePanelFactory {
public:
    virtual ~EditablePanelFactory() = default;
    virtual std::unique_ptr<EditablePanel> create(const QUrl &qml, QObject *viewModel) = 0;
    // The available area of the main screen (without panels and docks); nothing without a screen.
    virtual std::optional<QRect> mainScreenArea() const = 0;

};

// Panels over QQuickView windows.
std::shared_ptr<EditablePanelFactory> makeQuickEditablePanelFactory();

} // namespace talvoro::platform
