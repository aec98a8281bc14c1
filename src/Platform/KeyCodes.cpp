#include "Platform/KeyCodes.h"

#include <Qt>

#define XK_MISCELLANY
#define XK_LATIN1
#define XK_XKB_KEYS
#include <X11/keysymdef.h>

#include <array>

namespace talvoro::platform {

namespace {
namespace k = keycode;

// The first row for a key code gives the keysym used to grab it and its name; later rows
// only add further keysyms that mean the same physical key (AltGr on right Alt, Meta on Alt).
constexpr KeyInfo kTable[] = {
    {k::A, XK_a, Qt::Key_A, "A"},
    {k::B, XK_b, Qt::Key_B, "B"},
    {k::C, XK_c, Qt::Key_C, "C"},
    {k::D, XK_d, Qt::Key_D, "D"},
    {k::E, XK_e, Qt::Key_E, "E"},
    {k::F, XK_f, Qt::Key_F, "F"},
    {k::G, XK_g, Qt::Key_G, "G"},
    {k::H, XK_h, Qt::Key_H, "H"},
    {k::I, XK_i, Qt::Key_I, "I"},
    {k::J, XK_j, Qt::Key_J, "J"},
    {k::K, XK_k, Qt::Key_K, "K"},
    {k::L, XK_l, Qt::Key_L, "L"},
    {k::M, XK_m, Qt::Key_M, "M"},
    {k::N, XK_n, Qt::Key_N, "N"},
    {k::O, XK_o, Qt::Key_O, "O"},
    {k::P, XK_p, Qt::Key_P, "P"},
    {k::Q, XK_q, Qt::Key_Q, "Q"},
    {k::R, XK_r, Qt::Key_R, "R"},
    {k::S, XK_s, Qt::Key_S, "S"},
    {k::T, XK_t, Qt::Key_T, "T"},
    {k::U, XK_u, Qt::Key_U, "U"},
    {k::V, XK_v, Qt::Key_V, "V"},
    {k::W, XK_w, Qt::Key_W, "W"},
    {k::X, XK_x, Qt::Key_X, "X"},
    {k::Y, XK_y, Qt::Key_Y, "Y"},
    {k::Z, XK_z, Qt::Key_Z, "Z"},
    {k::Digit0, XK_0, Qt::Key_0, "0"},
    {k::Digit1, XK_1, Qt::Key_1, "1"},
    {k::Digit2, XK_2, Qt::Key_2, "2"},
    {k::Digit3, XK_3, Qt::Key_3, "3"},
    {k::Digit4, XK_4, Qt::Key_4, "4"},
    {k::Digit5, XK_5, Qt::Key_5, "5"},
    {k::Digit6, XK_6, Qt::Key_6, "6"},
    {k::Digit7, XK_7, Qt::Key_7, "7"},
    {k::Digit8, XK_8, Qt::Key_8, "8"},
    {k::Digit9, XK_9, Qt::Key_9, "9"},
    {k::Equal, XK_equal, Qt::Key_Equal, "="},
    {k::Minus, XK_minus, Qt::Key_Minus, "-"},
    {k::LeftBracket, XK_bracketleft, Qt::Key_BracketLeft, "["},
    {k::RightBracket, XK_bracketright, Qt::Key_BracketRight, "]"},
    {k::Quote, XK_apostrophe, Qt::Key_Apostrophe, "'"},
    {k::Semicolon, XK_semicolon, Qt::Key_Semicolon, ";"},
    {k::Backslash, XK_backslash, Qt::Key_Backslash, "\\"},
    {k::Comma, XK_comma, Qt::Key_Comma, ","},
    {k::Slash, XK_slash, Qt::Key_Slash, "/"},
    {k::Period, XK_period, Qt::Key_Period, "."},
    {k::Grave, XK_grave, Qt::Key_QuoteLeft, "`"},
    {k::IsoSection, XK_section, Qt::Key_section, "\u00a7"},
    {k::JisYen, XK_yen, Qt::Key_yen, "\u00a5"},
    {k::Return, XK_Return, Qt::Key_Return, "Return"},
    {k::Tab, XK_Tab, Qt::Key_Tab, "Tab"},
    {k::Space, XK_space, Qt::Key_Space, "Space"},
    {k::Backspace, XK_BackSpace, Qt::Key_Backspace, "Backspace"},
    {k::Escape, XK_Escape, Qt::Key_Escape, "Esc"},
    {k::ForwardDelete, XK_Delete, Qt::Key_Delete, "Delete"},
    {k::Help, XK_Insert, Qt::Key_Insert, "Insert"},
    {k::Help, XK_Help, Qt::Key_Help, "Insert"},
    {k::Home, XK_Home, Qt::Key_Home, "Home"},
    {k::End, XK_End, Qt::Key_End, "End"},
    {k::PageUp, XK_Prior, Qt::Key_PageUp, "Page Up"},
    {k::PageDown, XK_Next, Qt::Key_PageDown, "Page Down"},
    {k::LeftArrow, XK_Left, Qt::Key_Left, "Left"},
    {k::RightArrow, XK_Right, Qt::Key_Right, "Right"},
    {k::UpArrow, XK_Up, Qt::Key_Up, "Up"},
    {k::DownArrow, XK_Down, Qt::Key_Down, "Down"},
    {k::F1, XK_F1, Qt::Key_F1, "F1"},
    {k::F2, XK_F2, Qt::Key_F2, "F2"},
    {k::F3, XK_F3, Qt::Key_F3, "F3"},
    {k::F4, XK_F4, Qt::Key_F4, "F4"},
    {k::F5, XK_F5, Qt::Key_F5, "F5"},
    {k::F6, XK_F6, Qt::Key_F6, "F6"},
    {k::F7, XK_F7, Qt::Key_F7, "F7"},
    {k::F8, XK_F8, Qt::Key_F8, "F8"},
    {k::F9, XK_F9, Qt::Key_F9, "F9"},
    {k::F10, XK_F10, Qt::Key_F10, "F10"},
    {k::F11, XK_F11, Qt::Key_F11, "F11"},
    {k::F12, XK_F12, Qt::Key_F12, "F12"},
    {k::F13, XK_F13, Qt::Key_F13, "F13"},
    {k::F14, XK_F14, Qt::Key_F14, "F14"},
    {k::F15, XK_F15, Qt::Key_F15, "F15"},
    {k::F16, XK_F16, Qt::Key_F16, "F16"},
    {k::F17, XK_F17, Qt::Key_F17, "F17"},
    {k::F18, XK_F18, Qt::Key_F18, "F18"},
    {k::F19, XK_F19, Qt::Key_F19, "F19"},
    {k::F20, XK_F20, Qt::Key_F20, "F20"},
    {k::Keypad0, XK_KP_0, 0, "Keypad 0"},
    {k::Keypad1, XK_KP_1, 0, "Keypad 1"},
    {k::Keypad2, XK_KP_2, 0, "Keypad 2"},
    {k::Keypad3, XK_KP_3, 0, "Keypad 3"},
    {k::Keypad4, XK_KP_4, 0, "Keypad 4"},
    {k::Keypad5, XK_KP_5, 0, "Keypad 5"},
    {k::Keypad6, XK_KP_6, 0, "Keypad 6"},
    {k::Keypad7, XK_KP_7, 0, "Keypad 7"},
    {k::Keypad8, XK_KP_8, 0, "Keypad 8"},
    {k::Keypad9, XK_KP_9, 0, "Keypad 9"},
    {k::KeypadDecimal, XK_KP_Decimal, 0, "Keypad ."},
    {k::KeypadMultiply, XK_KP_Multiply, 0, "Keypad *"},
    {k::KeypadPlus, XK_KP_Add, 0, "Keypad +"},
    {k::KeypadMinus, XK_KP_Subtract, 0, "Keypad -"},
    {k::KeypadDivide, XK_KP_Divide, 0, "Keypad /"},
    {k::KeypadEnter, XK_KP_Enter, Qt::Key_Enter, "Enter"},
    {k::KeypadEquals, XK_KP_Equal, 0, "Keypad ="},
    {k::KeypadClear, XK_Num_Lock, 0, "Num Lock"},
    {k::JisKeypadComma, XK_KP_Separator, 0, "Keypad ,"},
    {k::ContextualMenu, XK_Menu, Qt::Key_Menu, "Menu"},
    {k::VolumeUp, 0x1008FF13, Qt::Key_VolumeUp, "Volume Up"},
    {k::VolumeDown, 0x1008FF11, Qt::Key_VolumeDown, "Volume Down"},
    {k::Mute, 0x1008FF12, Qt::Key_VolumeMute, "Mute"},
    // Modifier keys. Command is Super; Option is Alt (AltGr and Meta on the same keys).
    {k::Command, XK_Super_L, 0, "Left Super"},
    {k::RightCommand, XK_Super_R, 0, "Right Super"},
    {k::Option, XK_Alt_L, 0, "Left Alt"},
    {k::Option, XK_Meta_L, 0, "Left Alt"},
    {k::RightOption, XK_Alt_R, 0, "Right Alt"},
    {k::RightOption, XK_ISO_Level3_Shift, 0, "Right Alt"},
    {k::RightOption, XK_Meta_R, 0, "Right Alt"},
    {k::Control, XK_Control_L, 0, "Left Ctrl"},
    {k::RightControl, XK_Control_R, 0, "Right Ctrl"},
    {k::Shift, XK_Shift_L, 0, "Left Shift"},
    {k::RightShift, XK_Shift_R, 0, "Right Shift"},
    {k::CapsLock, XK_Caps_Lock, Qt::Key_CapsLock, "Caps Lock"},
};

} // namespace

namespace keys {

std::span<const KeyInfo> table()
{
    return kTable;
}

std::optional<std::uint16_t> keyCodeForKeysym(std::uint32_t keysym)
{
    if (keysym >= XK_A && keysym <= XK_Z) // shifted letters name the same key
        keysym += XK_a - XK_A;
    for (const auto &row : kTable)
        if (row.keysym == keysym)
            return row.keyCode;
    return std::nullopt;
}

std::optional<std::uint32_t> keysymForKeyCode(std::uint16_t keyCode)
{
    if (const auto *row = info(keyCode))
        return row->keysym;
    return std::nullopt;
}

std::optional<std::uint16_t> keyCodeForQtKey(int qtKey)
{
    if (qtKey == 0)
        return std::nullopt;
    for (const auto &row : kTable)
        if (row.qtKey == qtKey)
            return row.keyCode;
    return std::nullopt;
}

const KeyInfo *info(std::uint16_t keyCode)
{
    for (const auto &row : kTable)
        if (row.keyCode == keyCode)
            return &row;
    return nullptr;
}

Modifiers modifierOfKeyCode(std::uint16_t keyCode)
{
    switch (keyCode) {
    case keycode::Command:
    case keycode::RightCommand:
        return CommandModifier;
    case keycode::Option:
    case keycode::RightOption:
        return OptionModifier;
    case keycode::Control:
    case keycode::RightControl:
        return ControlModifier;
    case keycode::Shift:
    case keycode::RightShift:
        return ShiftModifier;
    case keycode::Function:
        return FunctionModifier;
    default:
        return NoModifier;
    }
}

bool isFunctionKey(std::uint16_t keyCode)
{
    static constexpr std::array<std::uint16_t, 20> fkeys = {
        keycode::F1,  keycode::F2,  keycode::F3,  keycode::F4,  keycode::F5,  keycode::F6,  keycode::F7,
        keycode::F8,  keycode::F9,  keycode::F10, keycode::F11, keycode::F12, keycode::F13, keycode::F14,
        keycode::F15, keycode::F16, keycode::F17, keycode::F18, keycode::F19, keycode::F20};
    for (auto f : fkeys)
        if (f == keyCode)
            return true;
    return false;
}

} // namespace keys
} // namespace talvoro::platform
