#pragma once

#include "Platform/Shortcut.h"

#include <QStringList>

#include <optional>

namespace talvoro::views {

// The texts of the key caps that show a recorded shortcut: the modifiers' glyphs, always in the
// order Command (Super) "⌘", Option (Alt) "⌥", Shift "⇧", Control "⌃", then the key's name.
struct KeyCaps {
    static inline const QString notSet = QStringLiteral("Not Set");

    // No shortcut: one cap, "Not Set".
    static QStringList components(const std::optional<platform::Shortcut> &shortcut);
    static QStringList modifierGlyphs(platform::Modifiers modifiers);
    // Named keys as symbols or words ("Space", "↩", "⎋", arrows), letters in capitals, digits
    // of either row as the digit; any other key as its key code in decimal (F1 is 122).
    static QString keyText(std::uint16_t keyCode);
};

} // namespace talvoro::views
