#include "Platform/DesktopSession.h"

#include "Platform/WaylandConnection.h"

#include <algorithm>
#include <utility>

namespace talvoro::platform {

DesktopSession DesktopSession::fromEnvironment(const QProcessEnvironment &environment)
{
    DesktopSession session;
    session.waylandDisplay = environment.value(QStringLiteral("WAYLAND_DISPLAY")).toLocal8Bit();
    session.hasX11 = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    session.desktop = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP"))
                          .section(QLatin1Char(':'), 0, 0)
                          .trimmed()
                          .toLower();
    // Only a display manager sets $XDG_CURRENT_DESKTOP: a compositor started from a login
    // shell is known by what it gives its own children.
    if (session.desktop.isEmpty()) {
        static const std::pair<const char *, const char *> marks[] = {
            {"SWAYSOCK", "sway"},          {"HYPRLAND_INSTANCE_SIGNATURE", "hyprland"},
            {"LABWC_PID", "labwc"},        {"KDE_FULL_SESSION", "kde"},
            {"GNOME_SETUP_DISPLAY", "gnome"}, {"GNOME_DESKTOP_SESSION_ID", "gnome"},
        };
        for (const auto &[variable, desktop] : marks) {
            if (!environment.value(QString::fromLatin1(variable)).isEmpty()) {
                session.desktop = QString::fromLatin1(desktop);
                break;
            }
        }
    }
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    if (!session.waylandDisplay.isEmpty() || type == u"wayland")
        session.type = Type::wayland;
    else if (session.hasX11)
        session.type = Type::x11;
    return session;
}

WaylandOffers WaylandOffers::of(const WaylandConnection *connection)
{
    WaylandOffers offers;
    if (!connection)
        return offers;
    offers.virtualKeyboard = connection->offers(QStringLiteral("zwp_virtual_keyboard_manager_v1"));
    offers.dataControl = connection->offers(QStringLiteral("zwlr_data_control_manager_v1"));
    offers.foreignToplevel = connection->offers(QStringLiteral("zwlr_foreign_toplevel_manager_v1"));
    offers.extDataControl = connection->offers(QStringLiteral("ext_data_control_manager_v1"));
    for (const WaylandConnection::Global &global : connection->globals()) {
        if (global.interface == u"zwlr_data_control_manager_v1" && global.version >= 2)
            offers.dataControlPrimary = true;
    }
    offers.screencopy = connection->offers(QStringLiteral("zwlr_screencopy_manager_v1"));
    return offers;
}

SessionBackends SessionBackends::choose(const DesktopSession &session, const WaylandOffers &offers)
{
    SessionBackends backends;
    if (session.type != DesktopSession::Type::wayland)
        return backends;
    backends.keys = offers.virtualKeyboard ? Keys::virtualKeyboard : Keys::remoteDesktopPortal;
    if (offers.extDataControl)
        backends.clipboard = Clipboard::extDataControl;
    else if (offers.dataControl)
        backends.clipboard = Clipboard::dataControl;
    if (offers.foreignToplevel)
        backends.front = Front::foreignToplevel;
    else if (session.desktop == u"kde")
        backends.front = Front::kwinScript;
    // X11 key grabs see the keys of XWayland's windows only.
    backends.hotkeys = Hotkeys::compositorBinding;
    // The standard data-control protocol always carries the PRIMARY selection, the wlroots one
    // from its second version.
    // A selection is read only from the window in front when it was made, so the front
    // window must be known too.
    const bool primary = backends.clipboard == Clipboard::extDataControl ||
                         (backends.clipboard == Clipboard::dataControl && offers.dataControlPrimary);
    if (primary && backends.front != Front::x11)
        backends.selection = Selection::dataControl;
    // The compositor copies the output of the window in front (which its window list names);
    // elsewhere the desktop's portal takes a screenshot (GNOME and KDE Plasma offer it).
    backends.screen = offers.screencopy && offers.foreignToplevel ? Screen::screencopy : Screen::screenshotPortal;
    return backends;
}

QString shellWord(const QString &word)
{
    if (word.isEmpty())
        return u"''"_qs;
    const auto plain = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               QStringView(u"_@%+=:,./-").contains(c);
    };
    if (std::all_of(word.cbegin(), word.cend(), plain))
        return word;
    if (!word.contains(u'\''))
        return u'\'' + word + u'\'';
    // Within double quotes only these four keep a meaning, each taken literally after a backslash.
    QString quoted = u"\""_qs;
    for (const QChar c : word) {
        if (c == u'"' || c == u'$' || c == u'`' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

HotkeyCommands HotkeyCommands::forDesktop(const QString &desktop, const QString &program)
{
    HotkeyCommands commands;
    // Each desktop hands the command to a shell (sway, Hyprland, river) or splits it as a shell
    // would (labwc, GNOME): a program path with spaces stays one word.
    const QString self = shellWord(program);
    commands.toggle = self + u" --toggle-recorder"_qs;
    commands.press = self + u" --hotkey-press"_qs;
    commands.release = self + u" --hotkey-release"_qs;
    const QString name = desktop.toLower();
    const QString pushToTalk = u"\nor, for push-to-talk (hold the key while you speak):\n"_qs;
    if (name == u"sway") {
        // Mod4 is the Super key's name in sway's files; without --no-repeat a held key runs the
        // command at every key repeat.
        const QString toggleLine = u"bindsym --no-repeat Mod4+space exec "_qs + commands.toggle;
        const QString pressLine = u"bindsym --no-repeat Mod4+space exec "_qs + commands.press;
        const QString releaseLine = u"bindsym --release Mod4+space exec "_qs + commands.release;
        commands.configLines = {toggleLine, pressLine, releaseLine};
        commands.key = u"Super+Space"_qs;
        const QString lines = toggleLine + pushToTalk + pressLine + u"\n"_qs + releaseLine;
        const QString add =
            u"Add to ~/.config/sway/config (copy /etc/sway/config there first if you have none) and reload "
            u"(Super+Shift+C)."_qs;
        commands.instructions = add + u"\n"_qs + lines;
        commands.keyTakenInstructions =
            add + u" Super+Space runs \"focus mode_toggle\" in the configuration sway has loaded (its default): "
                  u"delete that line, or put another key into the lines below.\n"_qs +
            lines;
        commands.takenKeyCommand = u"focus mode_toggle"_qs;
        commands.desktopKey = u"Mod4+space"_qs;
    } else if (name == u"river") {
        // A mapping repeats only with -repeat. The init script is a shell script, and riverctl
        // hands the command to a shell again: it is one quoted word of the line.
        const auto spawn = [](const QString &command) { return u" spawn "_qs + shellWord(command); };
        const QString toggleLine = u"riverctl map normal Super space"_qs + spawn(commands.toggle);
        const QString pressLine = u"riverctl map normal Super space"_qs + spawn(commands.press);
        const QString releaseLine = u"riverctl map -release normal Super space"_qs + spawn(commands.release);
        commands.configLines = {toggleLine, pressLine, releaseLine};
        commands.key = u"Super+Space"_qs;
        commands.instructions = u"Add to ~/.config/river/init (or run once in a terminal):\n"_qs + toggleLine +
                                pushToTalk + pressLine + u"\n"_qs + releaseLine;
    } else if (name == u"labwc") {
        const auto keybind = [](const QString &attributes, const QString &command) {
            return u"<keybind key=\"W-space\""_qs + attributes + u"><action name=\"Execute\" command=\""_qs +
                   command.toHtmlEscaped() + u"\"/></keybind>"_qs;
        };
        const QString pressLine = keybind({}, commands.press);
        const QString releaseLine = keybind(u" onRelease=\"yes\""_qs, commands.release);
        commands.configLines = {pressLine, releaseLine};
        commands.key = u"Super+Space"_qs;
        commands.instructions =
            u"Add inside <keyboard> of ~/.config/labwc/rc.xml and run labwc --reconfigure (a tap starts and "
            u"stops dictation, a hold is push-to-talk):\n"_qs +
            pressLine + u"\n"_qs + releaseLine;
    } else if (name == u"hyprland") {
        // A bind without the "e" flag does not repeat; bindr runs on the key's release. A "#"
        // starts a comment in its file unless doubled.
        const auto exec = [](const QString &command) { return QString(command).replace(u"#"_qs, u"##"_qs); };
        const auto lua = [](QString command) {
            return command.replace(u"\\"_qs, u"\\\\"_qs).replace(u"\""_qs, u"\\\""_qs);
        };
        const QString toggleLine = u"bind = SUPER, space, exec, "_qs + exec(commands.toggle);
        const QString pressLine = u"bind = SUPER, space, exec, "_qs + exec(commands.press);
        const QString releaseLine = u"bindr = SUPER, space, exec, "_qs + exec(commands.release);
        commands.configLines = {toggleLine, pressLine, releaseLine};
        commands.key = u"Super+Space"_qs;
        commands.instructions =
            u"Add to ~/.config/hypr/hyprland.conf:\n"_qs + toggleLine + pushToTalk + pressLine + u"\n"_qs +
            releaseLine +
            u"\nIn a hyprland.lua (Hyprland 0.55 and later): hl.bind(\"SUPER + space\", hl.dsp.exec_cmd(\""_qs +
            lua(commands.press) + u"\")) and hl.bind(\"SUPER + space\", hl.dsp.exec_cmd(\""_qs +
            lua(commands.release) +
            u"\"), { release = true })"_qs;
    } else if (name == u"gnome" || name == u"ubuntu" || name == u"unity") {
        commands.instructions =
            u"GNOME 48 and later ask for the key in their own dialog when Talvoro starts. On older "
            u"GNOME: Settings → Keyboard → View and Customize Shortcuts → Custom Shortcuts → +: "
            u"name it Talvoro, command: "_qs + commands.toggle + u", then press the key to use."_qs;
    } else if (name == u"kde") {
        commands.instructions =
            u"Plasma 5.27 and later ask for the key in their own dialog when Talvoro starts (change it "
            u"later under System Settings → Shortcuts → Talvoro). Otherwise: System Settings → Shortcuts → "
            u"Add New → Command or Script: "_qs + commands.toggle + u", then set its trigger key."_qs;
    } else {
        commands.instructions =
            u"Bind a key in your desktop's keyboard settings to run: "_qs + commands.toggle +
            u"\nFor push-to-talk, run "_qs + commands.press + u" on key press and "_qs + commands.release +
            u" on key release."_qs;
    }
    return commands;
}

std::shared_ptr<WaylandConnection> connectToWayland(const QByteArray &name)
{
    return WaylandConnection::open(name);
}

} // namespace talvoro::platform
