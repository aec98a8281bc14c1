#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace talvoro::platform {

class SystemClipboard;

enum class ClipboardError { copyFailed, accessDenied };

// Puts a text on the system clipboard when the user asks to copy it.
struct ClipboardManager {
    // Replaces the clipboard's contents by the text; true when the clipboard took it. On X11 the
    // X server is asked who owns the clipboard afterwards: a refused owner answers false. Where
    // the session's clipboard is a Wayland compositor's, the text is set there too, in place of
    // whatever this program offered there before (the contents a paste put back).
    static bool copyToClipboard(const QString &text);
    static std::optional<QString> getClipboardContent();

    // The session's clipboard where it is not Qt's (see copyToClipboard); none by default.
    static void setSessionClipboard(std::weak_ptr<SystemClipboard> clipboard);
    // Whether a window of this program holds the clipboard (or the PRIMARY selection) of the X
    // server its windows are on, when that server is the compositor's XWayland: the compositor
    // then reads it from this program's X11 connection. Asked of the X server.
    static bool ownsXWaylandSelection(bool primarySelection);
    // Whether a window of this program has the keyboard focus on the compositor's XWayland: a
    // paste there reads the X server's clipboard, which XWayland fills from the compositor's.
    static bool hasXWaylandFocus();
};

} // namespace talvoro::platform
