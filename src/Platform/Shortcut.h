#pragma once

#include "Platform/KeyCodes.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace talvoro::platform {

// A key combination: one key (macOS key-code form) and the shortcut modifiers held with it.
struct Shortcut {
    std::uint16_t keyCode = 0;
    Modifiers modifiers = NoModifier; // only bits of shortcutModifierMask

    Shortcut() = default;
    Shortcut(std::uint16_t key, Modifiers mods)
        : keyCode(key),
          modifiers(mods & shortcutModifierMask)
    {}

    friend bool operator==(const Shortcut &, const Shortcut &) = default;

    // Stored form: {"carbonKeyCode": 49, "carbonModifiers": 6144}.
    QString toJson() const;
    static std::optional<Shortcut> fromJson(const QString &json);

    // As shown to a Linux user, e.g. "Ctrl+Alt+Space", "Super+F5".
    QString displayText() const;
};

} // namespace talvoro::platform
