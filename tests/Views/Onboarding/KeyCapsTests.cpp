#include "Views/Onboarding/KeyCaps.h"

#include <gtest/gtest.h>

using namespace talvoro;
using namespace talvoro::views;
namespace kc = platform::keycode;

TEST(KeyCaps, ModifiersInTheirFixedOrderThenTheKey)
{
    struct Case {
        std::optional<platform::Shortcut> shortcut;
        QStringList caps;
    } cases[] = {
        {std::nullopt, {"Not Set"}},
        {platform::Shortcut(kc::A, platform::CommandModifier | platform::ShiftModifier), {"⌘", "⇧", "A"}},
        {platform::Shortcut(kc::Space, platform::ControlModifier | platform::ShiftModifier | platform::OptionModifier |
                                           platform::CommandModifier),
         {"⌘", "⌥", "⇧", "⌃", "Space"}},
        {platform::Shortcut(kc::F5, platform::NoModifier), {"96"}},
        // Caps Lock and Function are no shortcut modifiers and get no cap.
        {platform::Shortcut(kc::Z, platform::CapsLockModifier | platform::FunctionModifier | platform::OptionModifier),
         {"⌥", "Z"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeyCaps::components(c.shortcut), c.caps) << c.caps.join(u' ').toStdString();
}

TEST(KeyCaps, KeyTexts)
{
    struct Case {
        std::uint16_t code;
        const char *text;
    } cases[] = {
        {kc::Return, "↩"},      {kc::Escape, "⎋"},       {kc::Tab, "⇥"},         {kc::Backspace, "⌫"},
        {kc::Home, "↖"},        {kc::End, "↘"},          {kc::PageUp, "⇞"},      {kc::PageDown, "⇟"},
        {kc::UpArrow, "↑"},     {kc::DownArrow, "↓"},    {kc::LeftArrow, "←"},   {kc::RightArrow, "→"},
        {kc::Backslash, "\\"},  {kc::Quote, "'"},        {kc::Keypad5, "5"},     {kc::Digit5, "5"},
        {kc::M, "M"},           {kc::F1, "122"},         {kc::LeftBracket, "33"}, {kc::Grave, "50"},
        {kc::ForwardDelete, "117"}, {kc::KeypadEnter, "76"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeyCaps::keyText(c.code), QString::fromUtf8(c.text)) << c.code;
}
