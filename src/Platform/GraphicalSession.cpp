#include "Platform/GraphicalSession.h"

#include <QtGlobal>

#include <X11/Xlib.h>

namespace talvoro::platform {

QString graphicalSessionProblem()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")))
        return {};
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) {
        return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                   ? QStringLiteral("Talvoro needs a graphical session: DISPLAY is not set.")
                   : QStringLiteral("Talvoro needs XWayland in this Wayland session: DISPLAY is not set.");
    }
    Display *connection = XOpenDisplay(display.toLocal8Bit().constData());
    if (connection)
        XCloseDisplay(connection);
    else
        return QStringLiteral("Talvoro needs a graphical session: the display %1 does not answer.").arg(display);
    return {};
}

} // namespace talvoro::platform
