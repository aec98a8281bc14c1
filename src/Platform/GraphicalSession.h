#pragma once
// Whether the program can show its windows at all, asked before Qt's GUI starts (which would
// otherwise end in an abort with a generic message).

#include <QString>

namespace talvoro::platform {

// Empty when the session can show windows, else one line saying why not. A platform the user
// chose with QT_QPA_PLATFORM (other than xcb) is taken as it is; otherwise the X display must
// answer, since the program's windows are X11 clients (under XWayland in a Wayland session).
QString graphicalSessionProblem();

} // namespace talvoro::platform
