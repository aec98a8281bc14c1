#include "Views/Onboarding/KeyCaps.h"

namespace talvoro::views {

namespace kc = platform::keycode;

QStringList KeyCaps::modifierNames(platform::Modifiers modifiers)
{
    QStringList names;
    if (modifiers & platform::ControlModifier)
        names.append(QStringLiteral("Ctrl"));
    if (modifiers & platform::OptionModifier)
        names.append(QStringLiteral("Alt"));
    if (modifiers & platform::ShiftModifier)
        names.append(QStringLiteral("Shift"));
    if (modifiers & platform::CommandModifier)
        names.append(QStringLiteral("Super"));
    return names;
}

QString KeyCaps::keyText(std::uint16_t keyCode)
{
    struct Named {
        std::uint16_t code;
        const char16_t *text;
    };
    // Keys whose cap differs from the name in shortcut texts.
    static const Named named[] = {
        {kc::UpArrow, u"\u2191"}, {kc::DownArrow, u"\u2193"}, {kc::LeftArrow, u"\u2190"}, {kc::RightArrow, u"\u2192"},
        {kc::Keypad0, u"0"},      {kc::Keypad1, u"1"},        {kc::Keypad2, u"2"},        {kc::Keypad3, u"3"},
        {kc::Keypad4, u"4"},      {kc::Keypad5, u"5"},        {kc::Keypad6, u"6"},        {kc::Keypad7, u"7"},
        {kc::Keypad8, u"8"},      {kc::Keypad9, u"9"},
    };
    for (const Named &entry : named)
        if (entry.code == keyCode)
            return QString::fromUtf16(entry.text);
    if (const auto *row = platform::keys::info(keyCode))
        return QString::fromUtf8(row->name);
    return QString::number(keyCode);
}

QStringList KeyCaps::components(const std::optional<platform::Shortcut> &shortcut)
{
    if (!shortcut)
        return {notSet};
    QStringList caps = modifierNames(shortcut->modifiers);
    caps.append(keyText(shortcut->keyCode));
    return caps;
}

} // namespace talvoro::views
