#pragma once

#include <QString>

namespace talvoro::platform {

// Tells the user, in a dialog with one OK button, why the program cannot start, and returns
// when it is closed. Shown only where the program has a screen (an X11 or Wayland session);
// elsewhere nothing is shown and it returns at once. Call it with the application object made.
void showStartupFailure(const QString &title, const QString &text, const QString &details);

} // namespace talvoro::platform
