#include "Views/Onboarding/KeyCaps.h"

namespace talvoro::views {

namespace kc = platform::keycode;

QStringList KeyCaps::modifierGlyphs(platform::Modifiers modifiers)
{
    QStringList glyphs;
    if (modifiers & platform::CommandModifier)
        glyphs.append(QStringLiteral("\u2318"));
    if (modifiers & platform::OptionModifier)
        glyphs.append(QStringLiteral("\u2325"));
    if (modifiers & platform::ShiftModifier)
        glyphs.append(QStringLiteral("\u21E7"));
    if (modifiers & platform::ControlModifier)
        glyphs.append(QStringLiteral("\u2303"));
    return glyphs;
}

QString KeyCaps::keyText(std::uint16_t keyCode)
{
    struct Named {
        std::uint16_t code;
        const char16_t *text;
    };
    static const Named named[] = {
        {kc::Space, u"Space"},       {kc::Return, u"\u21A9"},     {kc::Escape, u"\u238B"},
        {kc::Tab, u"\u21E5"},        {kc::Backspace, u"\u232B"},  {kc::Home, u"\u2196"},
        {kc::End, u"\u2198"},        {kc::PageUp, u"\u21DE"},     {kc::PageDown, u"\u21DF"},
        {kc::UpArrow, u"\u2191"},    {kc::DownArrow, u"\u2193"},  {kc::LeftArrow, u"\u2190"},
        {kc::RightArrow, u"\u2192"}, {kc::Period, u"."},          {kc::Comma, u","},
        {kc::Semicolon, u";"},       {kc::Quote, u"'"},           {kc::Slash, u"/"},
        {kc::Backslash, u"\\"},      {kc::Minus, u"-"},           {kc::Equal, u"="},
        {kc::Keypad0, u"0"},         {kc::Keypad1, u"1"},         {kc::Keypad2, u"2"},
        {kc::Keypad3, u"3"},         {kc::Keypad4, u"4"},         {kc::Keypad5, u"5"},
        {kc::Keypad6, u"6"},         {kc::Keypad7, u"7"},         {kc::Keypad8, u"8"},
        {kc::Keypad9, u"9"},         {kc::A, u"A"},               {kc::B, u"B"},
        {kc::C, u"C"},               {kc::D, u"D"},               {kc::E, u"E"},
        {kc::F, u"F"},               {kc::G, u"G"},               {kc::H, u"H"},
        {kc::I, u"I"},               {kc::J, u"J"},               {kc::K, u"K"},
        {kc::L, u"L"},               {kc::M, u"M"},               {kc::N, u"N"},
        {kc::O, u"O"},               {kc::P, u"P"},               {kc::Q, u"Q"},
        {kc::R, u"R"},               {kc::S, u"S"},               {kc::T, u"T"},
        {kc::U, u"U"},               {kc::V, u"V"},               {kc::W, u"W"},
        {kc::X, u"X"},               {kc::Y, u"Y"},               {kc::Z, u"Z"},
        {kc::Digit0, u"0"},          {kc::Digit1, u"1"},          {kc::Digit2, u"2"},
        {kc::Digit3, u"3"},          {kc::Digit4, u"4"},          {kc::Digit5, u"5"},
        {kc::Digit6, u"6"},          {kc::Digit7, u"7"},          {kc::Digit8, u"8"},
        {kc::Digit9, u"9"},
    };
    for (const Named &entry : named)
        if (entry.code == keyCode)
            return QString::fromUtf16(entry.text);
    return QString::number(keyCode);
}

QStringList KeyCaps::components(const std::optional<platform::Shortcut> &shortcut)
{
    if (!shortcut)
        return {notSet};
    QStringList caps = modifierGlyphs(shortcut->modifiers);
    caps.append(keyText(shortcut->keyCode));
    return caps;
}

} // namespace talvoro::views
