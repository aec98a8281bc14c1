#pragma once

#include "Platform/Shortcut.h"

#include <QStringList>

#include <optional>

namespace talvoro::views {

// The texts of the key caps that show a recorded shortcut: the modifiers named as a Linux
// keyboard names them, in the order the rest of the program writes a shortcut ("Ctrl", "Alt",
// "Shift", "Super"), then the key's name.
struct KeyCaps {
    static inline const QString notSet = QStringLiteral("Not Set");

    // No shortcut: one cap, "Not Set".
    static QStringList components(const std::optional<platform::Shortcut> &shortcut);
    static QStringList modifierNames(platform::Modifiers modifiers);
    // Arrows as arrows, letters in capitals, digits of either row as the digit; any other key
    // by the name the shortcut texts give it ("Space", "Return", "Esc", "F1"), and a key the
    // program has no name for as its key code in decimal.
    static QString keyText(std::uint16_t keyCode);
};

} // namespace talvoro::views
