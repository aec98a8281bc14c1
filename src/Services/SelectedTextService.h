#pragma once

#include <QString>

#include <optional>

namespace talvoro {

// The text selected in the front application. On X11 this is the PRIMARY selection, read when
// its owner is the front window's client, rather than a synthetic copy (a Ctrl+C into a
// terminal would interrupt the program running there); the clipboard is not touched.
class SelectedTextService {
public:
    static std::optional<QString> fetchSelectedText();
};

} // namespace talvoro
