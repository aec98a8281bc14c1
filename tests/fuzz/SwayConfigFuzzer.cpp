// sway's configuration as its control socket hands it over: the key bound to Talvoro's
// commands, and its name.
#include "FuzzSupport.h"

#include "Platform/SwayConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString config = QString::fromUtf8(fuzz::bytes(data, size));
    // The program on the PATH, and at paths the shell must have quoted.
    const QStringList commands{QStringLiteral("talvoro --hotkey-press"), QStringLiteral("talvoro --toggle-recorder"),
                               QStringLiteral("'/opt/My Apps/talvoro' --hotkey-press"),
                               QStringLiteral("\"/opt/Ana's \\$x/talvoro\" --toggle-recorder")};
    talvoro::platform::SwayReadCost cost;
    const auto key = talvoro::platform::swayKeyBoundTo(config, commands, &cost);
    // The text its lines become with the variables put in stays within its bound.
    const qsizetype bound = 16 * (config.size() + 1024);
    if (cost.expandedCharacters > bound || cost.mostHeldCharacters > bound)
        std::abort();
    if (key) {
        // A key found is one word of a binding line that sway would take, within the bound of
        // a line: no white space, quotes or backslashes in it.
        if (key->isEmpty() || key->size() > 64 * 1024)
            std::abort();
        for (const QChar c : *key)
            if (c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('\\'))
                std::abort();
        (void)talvoro::platform::displayNameOfSwayKey(*key);
    }
    return 0;
}
