#include "Platform/GraphicalSession.h"

#include <QtGlobal>

#include <xcb/xcb.h>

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
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return QStringLiteral("Talvoro needs a graphical session: the display %1 does not answer.").arg(display);
    return {};
}

} // namespace talvoro::platform
