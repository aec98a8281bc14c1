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
        {platform::Shortcut(kc::A, platform::CommandModifier | platform::ShiftModifier), {"Shift", "Super", "A"}},
        {platform::Shortcut(kc::Space, platform::ControlModifier | platform::ShiftModifier | platform::OptionModifier |
                                           platform::CommandModifier),
         {"Ctrl", "Alt", "Shift", "Super", "Space"}},
        {platform::Shortcut(kc::F5, platform::NoModifier), {"F5"}},
        // Caps Lock and Function are no shortcut modifiers and get no cap.
        {platform::Shortcut(kc::Z, platform::CapsLockModifier | platform::FunctionModifier | platform::OptionModifier),
         {"Alt", "Z"}},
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
        {kc::Return, "Return"},     {kc::Escape, "Esc"},          {kc::Tab, "Tab"},
        {kc::Backspace, "Backspace"}, {kc::Home, "Home"},         {kc::End, "End"},
        {kc::PageUp, "Page Up"},    {kc::PageDown, "Page Down"},  {kc::UpArrow, "↑"},
        {kc::DownArrow, "↓"},       {kc::LeftArrow, "←"},         {kc::RightArrow, "→"},
        {kc::Backslash, "\\"},      {kc::Quote, "'"},             {kc::Keypad5, "5"},
        {kc::Digit5, "5"},          {kc::M, "M"},                 {kc::F1, "F1"},
        {kc::LeftBracket, "["},     {kc::Grave, "`"},             {kc::ForwardDelete, "Delete"},
        {kc::KeypadEnter, "Enter"}, {kc::RightOption, "Right Alt"}, {kc::RightCommand, "Right Super"},
        // A code no Linux key gives: its number.
        {0x7F, "127"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeyCaps::keyText(c.code), QString::fromUtf8(c.text)) << c.code;
}
