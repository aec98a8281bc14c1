// Which key a sway configuration binds to Talvoro's commands, and how it is named.
#include "Platform/SwayConfig.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using talvoro::platform::displayNameOfSwayKey;
using talvoro::platform::swayCommandOnKey;
using talvoro::platform::swayKeyBoundTo;
using talvoro::platform::SwayReadCost;

TEST(SwayConfig, TheKeyBoundToACommandIsFound)
{
    const QStringList commands{u"talvoro --hotkey-press"_qs, u"talvoro --toggle-recorder"_qs};
    struct Case {
        const char *name;
        const char *config;
        std::optional<QString> key;
    };
    const Case cases[] = {
        {"the printed lines",
         "bindsym --no-repeat Mod4+space exec talvoro --hotkey-press\n"
         "bindsym --release Mod4+space exec talvoro --hotkey-release\n",
         u"Mod4+space"_qs},
        // The release binding alone runs nothing on the key press.
        {"release only", "bindsym --release Mod4+space exec talvoro --hotkey-release\n", std::nullopt},
        {"a variable", "set $mod Mod4\nset $mod2 Mod1\nbindsym $mod2+d exec talvoro --toggle-recorder\n", u"Mod1+d"_qs},
        {"flags of bindsym and exec", "bindsym --to-code --locked Control+Shift+t exec --no-startup-id talvoro --toggle-recorder\n",
         u"Control+Shift+t"_qs},
        {"another path to the program", "bindsym Mod4+F9 exec /home/ana/.local/bin/talvoro --hotkey-press\n", u"Mod4+F9"_qs},
        {"a line going on", "bindsym Mod4+F8 \\\n    exec talvoro --toggle-recorder\n", u"Mod4+F8"_qs},
        {"quoted", "bindsym Mod4+F7 exec 'talvoro --toggle-recorder'\n", std::nullopt},
        {"another program", "bindsym Mod4+space exec other --hotkey-press\n", std::nullopt},
        {"another switch", "bindsym Mod4+space exec talvoro --dismiss-recorder\n", std::nullopt},
        {"commented out", "# bindsym Mod4+space exec talvoro --hotkey-press\n", std::nullopt},
        {"not exec", "bindsym Mod4+space focus mode_toggle\n", std::nullopt},
        // sway's own words and names: a handler in capitals, a line going on without a space
        // put in, a later "set" of a name replacing its value.
        {"capitals", "BINDSYM Mod4+F6 EXEC talvoro --toggle-recorder\n", u"Mod4+F6"_qs},
        {"a word going on", "bindsym Mod4+F\\\n5 exec talvoro --toggle-recorder\n", u"Mod4+F5"_qs},
        {"a variable set again", "set $key F1\nset $key F2\nbindsym Mod4+$key exec talvoro --hotkey-press\n",
         u"Mod4+F2"_qs},
        // The longest name that matches is put in, whichever was set first.
        {"the longest name", "set $m Mod1\nset $mod Mod4\nbindsym $mod+x exec talvoro --hotkey-press\n",
         u"Mod4+x"_qs},
        // What a value brings is not looked at again, and "$$" is a "$": neither is a key.
        {"a name in a value", "set $a $b\nset $b Mod4\nbindsym $a+x exec talvoro --hotkey-press\n", std::nullopt},
        {"a doubled dollar", "set $mod Mod4\nbindsym $$mod+x exec talvoro --hotkey-press\n", std::nullopt},
        {"an escaped dollar", "set $mod Mod4\nbindsym \\$mod+x exec talvoro --hotkey-press\n", std::nullopt},
        {"an unknown variable", "bindsym $mod+x exec talvoro --hotkey-press\n", std::nullopt},
        // Keys sway refuses ("Unknown key or button"): quoted, in part or whole, empty, or with
        // an escape in it. A quote in the key keeps the words after it in the key.
        {"a quoted part of the key", "bindsym Mod4+\"a b\" exec talvoro --hotkey-press\n", std::nullopt},
        {"an empty quoted key", "bindsym \"\" exec talvoro --hotkey-press\n", std::nullopt},
        {"a quoted key", "bindsym 'Mod4+a' exec talvoro --hotkey-press\n", std::nullopt},
        {"a quote opened in the key", "bindsym Mod4+s0'x exec' exec talvoro --hotkey-press\n", std::nullopt},
        {"a quoted key from a variable", "set $k \"Mod4+c\"\nbindsym $k exec talvoro --hotkey-press\n",
         std::nullopt},
        {"an escape in the key", "bindsym Mod4+\\a exec talvoro --hotkey-press\n", std::nullopt},
        {"no key", "bindsym + exec talvoro --hotkey-press\n", std::nullopt},
        {"an unknown flag", "bindsym --foo Mod4+a exec talvoro --hotkey-press\n", std::nullopt},
        {"a pointer's binding", "bindsym --whole-window Mod4+a exec talvoro --hotkey-press\n", std::nullopt},
        {"a device's binding", "bindsym --input-device=1:1:kbd Mod4+a exec talvoro --hotkey-press\n", u"Mod4+a"_qs},
    };
    for (const Case &c : cases)
        EXPECT_EQ(swayKeyBoundTo(QString::fromUtf8(c.config), commands), c.key) << c.name;
}

// Whether sway's own command stays on the key the printed lines bind: the last binding of the
// combination counts, however its names are written.
TEST(SwayConfig, TheCommandOnAKeyIsTheLastBindingOfIt)
{
    struct Case {
        const char *name;
        const char *config;
        std::optional<QString> command;
    };
    const Case cases[] = {
        {"sway's default", "set $mod Mod4\nbindsym $mod+space focus mode_toggle\n", u"focus mode_toggle"_qs},
        {"other names", "bindsym Super+Space focus mode_toggle\n", u"focus mode_toggle"_qs},
        {"bound again", "bindsym Mod4+space focus mode_toggle\nbindsym Mod4+space exec talvoro --hotkey-press\n",
         u"exec talvoro --hotkey-press"_qs},
        {"on its release", "bindsym --release Mod4+space focus mode_toggle\n", std::nullopt},
        {"another key", "bindsym Mod4+Shift+space floating toggle\n", std::nullopt},
        {"none", "", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(swayCommandOnKey(QString::fromUtf8(c.config), u"Mod4+space"_qs), c.command) << c.name;
}

// A configuration of many variables is read in time that grows with its size: 20,000 of them,
// each used on a line of its own, took minutes when every line looked at every name.
TEST(SwayConfig, ManyVariablesAreReadInOnePass)
{
    constexpr int count = 20000;
    QString config;
    for (int i = 0; i < count; ++i)
        config += u"set $v%1 F%1\n"_qs.arg(i);
    for (int i = 0; i < count; ++i)
        config += u"bindsym --release Mod4+$v%1 exec other\n"_qs.arg(i);
    config += u"bindsym Mod4+$v%1 exec talvoro --hotkey-press\n"_qs.arg(count - 1);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(swayKeyBoundTo(config, {u"talvoro --hotkey-press"_qs}), u"Mod4+F%1"_qs.arg(count - 1));
    EXPECT_EQ(swayCommandOnKey(config, u"Mod4+F7"_qs), std::nullopt);
    // Only a read looking at every name per line misses this.
    EXPECT_LT(timer.elapsed(), 30000);

    // A configuration written to make each "$" walk far through the names, and miss, ends too:
    // its lines of "$a$a..." against the name "$a$a...$ab" find no key sway knows.
    QString name;
    for (int i = 0; i < 120; ++i)
        name += u"$a"_qs;
    QString hostile = u"set "_qs + name + u"b x\n"_qs;
    for (int line = 0; line < 8; ++line) {
        hostile += u"bindsym "_qs;
        for (int i = 0; i < 30000; ++i)
            hostile += u"$a"_qs;
        hostile += u" exec talvoro --hotkey-press\n"_qs;
    }
    timer.restart();
    EXPECT_EQ(swayKeyBoundTo(hostile, {u"talvoro --hotkey-press"_qs}), std::nullopt);
    EXPECT_LT(timer.elapsed(), 30000);
}

// Lines that each copy a long variable ("set $b1 $a", "set $b2 $a", ...) once took the long
// value's size per line in time and memory: 20,000 of them, with a value of 64 K characters, took
// gigabytes. Their text with the variables put in stays within 16 times the file's size; the
// reading stops there (a binding after them is not found: the user gets the generic
// instructions), and a file that copies a long value a few times is read to its end.
TEST(SwayConfig, CopiedVariablesAreReadWithinABoundOfTheFilesSize)
{
    const QString longValue(64 * 1024 - 16, u'x');
    const QString binding = u"bindsym Mod4+F1 exec talvoro --hotkey-press\n"_qs;
    const auto configuration = [&](int copies) {
        QString config = u"set $a "_qs + longValue + u'\n';
        for (int i = 0; i < copies; ++i)
            config += u"set $b%1 $a\n"_qs.arg(i);
        return config + binding;
    };
    const QString hostile = configuration(20000);
    SwayReadCost cost;
    EXPECT_EQ(swayKeyBoundTo(hostile, {u"talvoro --hotkey-press"_qs}, &cost), std::nullopt);
    const qsizetype bound = 16 * (hostile.size() + 1024);
    EXPECT_LE(cost.expandedCharacters, bound);
    EXPECT_LE(cost.mostHeldCharacters, bound);
    EXPECT_GT(cost.mostHeldCharacters, 10 * longValue.size()); // it was read up to the bound

    const QString copies = configuration(10);
    EXPECT_EQ(swayKeyBoundTo(copies, {u"talvoro --hotkey-press"_qs}, &cost), u"Mod4+F1"_qs);
    EXPECT_EQ(cost.mostHeldCharacters, 11 * longValue.size());
}

TEST(SwayConfig, KeysAreNamedAsPeopleNameThem)
{
    EXPECT_EQ(displayNameOfSwayKey(u"Mod4+space"_qs), u"Super+Space"_qs);
    EXPECT_EQ(displayNameOfSwayKey(u"Mod1+Shift+t"_qs), u"Alt+Shift+T"_qs);
    EXPECT_EQ(displayNameOfSwayKey(u"Control+F9"_qs), u"Ctrl+F9"_qs);
}
