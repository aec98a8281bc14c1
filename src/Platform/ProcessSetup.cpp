#include "Platform/ProcessSetup.h"

#include <QByteArray>
#include <QtGlobal>

#include <malloc.h>

namespace talvoro::platform {

void prepareProcessEnvironment()
{
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS"))
        qputenv("LP_NUM_THREADS", QByteArrayLiteral("2"));
    // The windows stay X11 clients in a Wayland session (under XWayland): the recorder panels
    // stay on top without taking the focus only there. A platform the user chose stays.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsSet("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
}

void releaseFreedMemory()
{
    malloc_trim(0);
}

} // namespace talvoro::platform
