#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace talvoro::platform {

// Key codes in the macOS virtual key-code form. Stored shortcuts, the hotkey table and the
// settings backup use this form on every platform, so a backup moves between machines
// unchanged; the X11 layer translates keysyms to and from it.
namespace keycode {
inline constexpr std::uint16_t A = 0x00, S = 0x01, D = 0x02, F = 0x03, H = 0x04, G = 0x05, Z = 0x06, X = 0x07, C = 0x08,
                               V = 0x09, B = 0x0B, Q = 0x0C, W = 0x0D, E = 0x0E, R = 0x0F, Y = 0x10, T = 0x11,
                               Digit1 = 0x12, Digit2 = 0x13, Digit3 = 0x14, Digit4 = 0x15, Digit6 = 0x16, Digit5 = 0x17,
                               Equal = 0x18, Digit9 = 0x19, Digit7 = 0x1A, Minus = 0x1B, Digit8 = 0x1C, Digit0 = 0x1D,
                               RightBracket = 0x1E, O = 0x1F, U = 0x20, LeftBracket = 0x21, I = 0x22, P = 0x23,
                               Return = 0x24, L = 0x25, J = 0x26, Quote = 0x27, K = 0x28, Semicolon = 0x29,
                               Backslash = 0x2A, Comma = 0x2B, Slash = 0x2C, N = 0x2D, M = 0x2E, Period = 0x2F,
                               Tab = 0x30, Space = 0x31, Grave = 0x32, Backspace = 0x33, Escape = 0x35,
                               RightCommand = 0x36, Command = 0x37, Shift = 0x38, CapsLock = 0x39, Option = 0x3A,
                               Control = 0x3B, RightShift = 0x3C, RightOption = 0x3D, RightControl = 0x3E,
                               Function = 0x3F, F17 = 0x40, KeypadDecimal = 0x41, KeypadMultiply = 0x43,
                               KeypadPlus = 0x45, KeypadClear = 0x47, VolumeUp = 0x48, VolumeDown = 0x49, Mute = 0x4A,
                               KeypadDivide = 0x4B, KeypadEnter = 0x4C, KeypadMinus = 0x4E, F18 = 0x4F, F19 = 0x50,
                               KeypadEquals = 0x51, Keypad0 = 0x52, Keypad1 = 0x53, Keypad2 = 0x54, Keypad3 = 0x55,
                               Keypad4 = 0x56, Keypad5 = 0x57, Keypad6 = 0x58, Keypad7 = 0x59, F20 = 0x5A,
                               Keypad8 = 0x5B, Keypad9 = 0x5C, F5 = 0x60, F6 = 0x61, F7 = 0x62, F3 = 0x63, F8 = 0x64,
                               F9 = 0x65, F11 = 0x67, F13 = 0x69, F16 = 0x6A, F14 = 0x6B, F10 = 0x6D, F12 = 0x6F,
                               F15 = 0x71, Help = 0x72, Home = 0x73, PageUp = 0x74, ForwardDelete = 0x75, F4 = 0x76,
                               End = 0x77, F2 = 0x78, PageDown = 0x79, F1 = 0x7A, LeftArrow = 0x7B, RightArrow = 0x7C,
                               DownArrow = 0x7D, UpArrow = 0x7E, IsoSection = 0x0A, JisYen = 0x5D, JisUnderscore = 0x5E,
                               JisKeypadComma = 0x5F, JisEisu = 0x66, JisKana = 0x68, ContextualMenu = 0x6E;
} // namespace keycode

// Modifier bits. The four shortcut modifiers have the values of the classic macOS (Carbon)
// modifier mask, which is the stored form of a shortcut; Function only appears in the
// modifier state of key events. On Linux Command is the Super key and Option is Alt.
enum Modifier : std::uint32_t {
    NoModifier = 0,
    CommandModifier = 1u << 8,
    ShiftModifier = 1u << 9,
    CapsLockModifier = 1u << 10,
    OptionModifier = 1u << 11,
    ControlModifier = 1u << 12,
    FunctionModifier = 1u << 17,
};
using Modifiers = std::uint32_t;
inline constexpr Modifiers shortcutModifierMask = CommandModifier | ShiftModifier | OptionModifier | ControlModifier;

// One row of the translation table.
struct KeyInfo {
    std::uint16_t keyCode; // macOS virtual key code
    std::uint32_t keysym;  // X11 keysym (unshifted level)
    int qtKey;             // Qt::Key, 0 when Qt has none
    const char *name;      // shown in shortcut texts, e.g. "Space", "F5", "E"
};

namespace keys {
// Every row: each key code in it maps to its keysym and back.
std::span<const KeyInfo> table();
std::optional<std::uint16_t> keyCodeForKeysym(std::uint32_t keysym);
// The keysym used to grab a key; the first row of the table for that code.
std::optional<std::uint32_t> keysymForKeyCode(std::uint16_t keyCode);
std::optional<std::uint16_t> keyCodeForQtKey(int qtKey);
const KeyInfo *info(std::uint16_t keyCode);
// The modifier a modifier key contributes, or NoModifier for other keys.
Modifiers modifierOfKeyCode(std::uint16_t keyCode);
bool isFunctionKey(std::uint16_t keyCode); // F1 ... F20
} // namespace keys

} // namespace talvoro::platform
