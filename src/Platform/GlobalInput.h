#pragma once

#include "Platform/KeyCodes.h"
#include "Platform/KeyEventTime.h"
#include "Platform/Shortcut.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace talvoro::platform {

// A change of the modifier keys anywhere on the desktop: which modifier key went up or
// down (macOS key-code form, left and right told apart) and the modifier families held
// afterwards (a family stays held while either of its keys is down), and when the key
// changed where the source tells (the X server's time of the event).
struct ModifierKeyEvent {
    std::uint16_t keyCode = 0;
    Modifiers modifiers = NoModifier;
    std::optional<KeyEventTime> time;
};

// The desktop-wide input the dictation triggers need. Watching is passive: modifier keys and
// mouse buttons still reach the application that has them. Grabbing takes a key
// combination for this process until released: its presses no longer reach anybody else.
//
// Signals are delivered on the main thread, one event at a time, in arrival order. A held
// key gives one press and one release (auto-repeat is not reported).
class GlobalInput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~GlobalInput() override = default;

    // False where no global input is possible (no X display, a Wayland session).
    virtual bool isAvailable() const = 0;
    // Why not, in words for the settings page; empty when available.
    virtual QString unavailableReason() const = 0;

    // Start or stop reporting modifierKeyChanged / mouseButton.
    virtual void setModifierWatching(bool on) = 0;
    virtual void setMouseWatching(bool on) = 0;

    // Takes a combination system-wide; false when it cannot (another client holds it, the
    // key does not exist on this keyboard). Grabbing the same combination twice is one grab.
    virtual bool grab(const Shortcut &shortcut) = 0;
    virtual void ungrab(const Shortcut &shortcut) = 0;

    // The shortcut modifier families whose keys are down on the keyboard now, watched or not
    // (X11: the server's key state); nothing where the platform does not tell.
    virtual std::optional<Modifiers> heldModifiers() { return std::nullopt; }

signals:
    void modifierKeyChanged(const talvoro::platform::ModifierKeyEvent &event);
    // button: 1 left, 2 middle, 3 right, 8/9 side buttons. overOwnWindow: the pointer is
    // over one of this process's windows.
    void mouseButton(int button, bool pressed, bool overOwnWindow);
    // A grabbed combination went down or up.
    void shortcutPressed(const talvoro::platform::Shortcut &shortcut);
    void shortcutReleased(const talvoro::platform::Shortcut &shortcut);
};

class SyntheticKeys;

// The X11 implementation (XInput2 raw events for watching, XGrabKey for shortcuts). It opens
// its own connection to $DISPLAY, independent of the Qt platform plugin.
// On Wayland, or without a display, it gives an unavailable input that says why. The key
// events noted in `synthetic` (this process's own, sent by its key injector) are not reported.
std::unique_ptr<GlobalInput> makeX11GlobalInput(const QByteArray &displayName = {},
                                                std::shared_ptr<SyntheticKeys> synthetic = {});
std::unique_ptr<GlobalInput> makeUnavailableGlobalInput(const QString &reason);

} // namespace talvoro::platform
