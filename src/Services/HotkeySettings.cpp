#include "Services/HotkeySettings.h"

#include "Platform/KeyCodes.h"

namespace talvoro {

namespace {
namespace keycode = platform::keycode;

struct OptionRow {
    HotkeyOption option;
    const char *raw;
    const char *display;
    const char *linuxKey;
    int keyCode; // -1: none
};

// The names of the keys on a Linux keyboard, and a longer description of each.
const OptionRow kOptions[] = {
    {HotkeyOption::none, "none", "None", "", -1},
    {HotkeyOption::rightOption, "rightOption", "Right Alt", "Right Alt key", keycode::RightOption},
    {HotkeyOption::leftOption, "leftOption", "Left Alt", "Left Alt key", keycode::Option},
    {HotkeyOption::leftControl, "leftControl", "Left Ctrl", "Left Ctrl key", keycode::Control},
    {HotkeyOption::rightControl, "rightControl", "Right Ctrl", "Right Ctrl key", keycode::RightControl},
    {HotkeyOption::fn, "fn", "Fn", "Not available on Linux", keycode::Function},
    {HotkeyOption::rightCommand, "rightCommand", "Right Super", "Right Super key", keycode::RightCommand},
    {HotkeyOption::rightShift, "rightShift", "Right Shift", "Right Shift key", keycode::RightShift},
    {HotkeyOption::custom, "custom", "Custom", "", -1},
};

const OptionRow &row(HotkeyOption option)
{
    for (const auto &r : kOptions)
        if (r.option == option)
            return r;
    return kOptions[0];
}
} // namespace

QList<HotkeyOption> HotkeyOptions::all()
{
    QList<HotkeyOption> all;
    for (const auto &r : kOptions)
        all << r.option;
    return all;
}

QString HotkeyOptions::rawValue(HotkeyOption option)
{
    return QString::fromLatin1(row(option).raw);
}

std::optional<HotkeyOption> HotkeyOptions::fromRawValue(const QString &raw)
{
    for (const auto &r : kOptions)
        if (raw == QLatin1String(r.raw))
            return r.option;
    return std::nullopt;
}

QString HotkeyOptions::displayName(HotkeyOption option)
{
    return QString::fromUtf8(row(option).display);
}

QString HotkeyOptions::keyDescription(HotkeyOption option)
{
    return QString::fromUtf8(row(option).linuxKey);
}

std::optional<std::uint16_t> HotkeyOptions::keyCode(HotkeyOption option)
{
    const int code = row(option).keyCode;
    if (code < 0)
        return std::nullopt;
    return std::uint16_t(code);
}

bool HotkeyOptions::isModifierKey(HotkeyOption option)
{
    return option != HotkeyOption::none && option != HotkeyOption::custom;
}

bool HotkeyOptions::isAvailableOnThisPlatform(HotkeyOption option)
{
    return option != HotkeyOption::fn;
}

} // namespace talvoro
