#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace talvoro::platform {

class FrontApplicationSource;
class KeyInjector;
class SelectionReader;
class SystemClipboard;
class WaylandConnection;
class WaylandToplevels;
class WindowCapture;
class WindowPlacementSource;

// The kind of session this process runs in, from its environment.
struct DesktopSession {
    enum class Type { x11, wayland, none };
    Type type = Type::none;
    // The first name of $XDG_CURRENT_DESKTOP in lower case ("gnome", "kde", "sway", "hyprland").
    // Without that variable (a compositor started from a login shell sets none), the desktop
    // whose own variable is set: $SWAYSOCK (sway), $HYPRLAND_INSTANCE_SIGNATURE (Hyprland),
    // $LABWC_PID (labwc), $KDE_FULL_SESSION (KDE Plasma), $GNOME_SETUP_DISPLAY or
    // $GNOME_DESKTOP_SESSION_ID (GNOME). river sets none of its own.
    QString desktop;
    QByteArray waylandDisplay; // $WAYLAND_DISPLAY
    bool hasX11 = false;       // $DISPLAY: an X server, XWayland's in a Wayland session

    // Wayland when $WAYLAND_DISPLAY is set or $XDG_SESSION_TYPE says so; else X11 when there
    // is a $DISPLAY.
    static DesktopSession fromEnvironment(const QProcessEnvironment &environment =
                                              QProcessEnvironment::systemEnvironment());
};

// The protocols of the Wayland compositor that our paths use.
struct WaylandOffers {
    bool virtualKeyboard = false; // zwp_virtual_keyboard_manager_v1
    bool dataControl = false;     // zwlr_data_control_manager_v1
    bool foreignToplevel = false; // zwlr_foreign_toplevel_manager_v1
    bool extDataControl = false;  // ext_data_control_manager_v1, the standard successor of the wlr one
    // The wlroots data-control protocol carries the PRIMARY selection (version 2 and later;
    // the standard one always does).
    bool dataControlPrimary = false;
    bool screencopy = false; // zwlr_screencopy_manager_v1

    static WaylandOffers of(const WaylandConnection *connection);
};

// Which layer each platform job goes through in this session. In an X11 session everything
// is X11. In a Wayland session the compositor's protocols are used where offered; without
// them the keys go through the remote desktop portal (GNOME, KDE Plasma), the front window on
// KDE Plasma comes from a KWin script, and the rest reaches XWayland's windows only.
struct SessionBackends {
    // remoteDesktopPortal: the portal's keyboard once the user granted it, XTest before.
    enum class Keys { xtest, virtualKeyboard, remoteDesktopPortal };
    // dataControl: zwlr_data_control_manager_v1; extDataControl: ext_data_control_manager_v1,
    // taken where both are offered. Both behave the same.
    enum class Clipboard { qt, dataControl, extDataControl };
    // kwinScript: a KWin script reports the activated windows (KDE Plasma).
    enum class Front { x11, foreignToplevel, kwinScript };
    // x11: the X server's key grabs; compositorBinding: the desktop's own key binding runs
    // our command line (no key picker can work there).
    enum class Hotkeys { x11, compositorBinding };
    // The selected text of the enhancement's context. x11: the X server's PRIMARY selection
    // (in a Wayland session: XWayland's windows only); dataControl: the compositor's PRIMARY
    // selection through the data-control protocol of `clipboard`.
    enum class Selection { x11, dataControl };
    // The screen context's image. x11: the front window through the X server (in a Wayland
    // session: XWayland's windows only); screencopy: the output showing the front window,
    // through zwlr_screencopy_manager_v1; screenshotPortal: the desktop portal's screenshot.
    enum class Screen { x11, screencopy, screenshotPortal };

    Keys keys = Keys::xtest;
    Clipboard clipboard = Clipboard::qt;
    Front front = Front::x11;
    Hotkeys hotkeys = Hotkeys::x11;
    Selection selection = Selection::x11;
    Screen screen = Screen::x11;

    bool operator==(const SessionBackends &) const = default;

    static SessionBackends choose(const DesktopSession &session, const WaylandOffers &offers);
};

// The word as one word of a POSIX shell's command line: unchanged when it needs no quoting,
// else in single quotes, or in double quotes (with a backslash before " $ ` and \) when it
// holds a single quote itself.
QString shellWord(const QString &word);

// The command lines a desktop key binding runs, and how to bind them in this desktop.
struct HotkeyCommands {
    QString toggle;  // start or stop
    // The hotkey's key down and up: a tap starts hands-free dictation, a hold is push-to-talk.
    QString press;
    QString release;
    // What to write or click in this desktop, for the Settings page and onboarding.
    QString instructions;
    // The configuration lines of the instructions, each as it goes into the desktop's file
    // (empty where the desktop is set up in its own dialogs).
    QStringList configLines;
    // The key the instructions bind ("Super+Space"); empty where the user picks it.
    QString key;
    // Where the desktop's default configuration runs another command on that key (sway's
    // "focus mode_toggle" on Mod4+space): the key as the desktop's files write it, that command,
    // and the instructions to show instead when the configuration the desktop has loaded does
    // bind it so. Empty elsewhere.
    QString desktopKey;
    QString takenKeyCommand;
    QString keyTakenInstructions;

    // program: the command that starts this program ("talvoro", or its path, which may hold
    // spaces: each desktop's lines quote it in that desktop's syntax).
    static HotkeyCommands forDesktop(const QString &desktop, const QString &program);
};

// The Wayland layers over one connection (see WaylandConnection.h).
std::shared_ptr<WaylandConnection> connectToWayland(const QByteArray &name = {});
// The virtual keyboard: paste keys and typed text into whatever native window has the focus.
std::shared_ptr<KeyInjector> makeWaylandKeyInjector(std::shared_ptr<WaylandConnection> connection);
// The clipboard and PRIMARY selection through a data-control protocol: the standard one
// (ext_data_control_manager_v1) or the wlroots one, as chosen (see SessionBackends).
std::shared_ptr<SystemClipboard> makeWaylandClipboard(std::shared_ptr<WaylandConnection> connection,
                                                      SessionBackends::Clipboard protocol =
                                                          SessionBackends::Clipboard::dataControl);
// The front window (application id and title) from the compositor's window list.
std::shared_ptr<FrontApplicationSource>
makeWaylandFrontApplicationSource(std::shared_ptr<WaylandConnection> connection);
std::shared_ptr<FrontApplicationSource> makeWaylandFrontApplicationSource(std::shared_ptr<WaylandToplevels> toplevels);
// The compositor's window list of the connection; null where it offers none.
std::shared_ptr<WaylandToplevels> openWaylandToplevels(std::shared_ptr<WaylandConnection> connection);
// The PRIMARY selection through a data-control protocol. frontWindow tells, without waiting
// on the compositor, which window is in front (its window id; nothing when none is known):
// the selection is read only while the window in front when it was made is in front again.
// Without frontWindow every selection is read.
std::shared_ptr<SelectionReader>
makeWaylandSelectionReader(std::shared_ptr<WaylandConnection> connection, SessionBackends::Clipboard protocol,
                           std::function<std::optional<quint64>()> frontWindow = {});
// The front window through zwlr_screencopy_manager_v1: its part of the output showing it where
// `placement` tells where it is, else that whole output. The window's title and application
// come from the front-application source over the same window list.
std::shared_ptr<WindowCapture> makeWaylandScreenCapture(std::shared_ptr<WaylandToplevels> toplevels,
                                                        std::shared_ptr<FrontApplicationSource> front,
                                                        std::shared_ptr<WindowPlacementSource> placement = nullptr);

} // namespace talvoro::platform
