#pragma once
// Shows a file or folder selected in the desktop's file manager.

#include <QString>

#include <functional>

namespace talvoro::platform {

// Asks the session's file manager (org.freedesktop.FileManager1 ShowItems) to select the
// path in a window; without one, opens the enclosing folder. Returns at once.
void revealInFileManager(const QString &path);

// Replaces what revealInFileManager does (tests); an empty function restores the desktop's.
void setFileRevealHandler(std::function<void(const QString &)> handler);

} // namespace talvoro::platform
