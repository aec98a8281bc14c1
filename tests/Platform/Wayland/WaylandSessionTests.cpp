#include "Paste/CursorPaster.h"
#include "Platform/ClipboardManager.h"
#include "Models/SettingsSchema.h"
#include "Platform/AudioSystem.h"
#include "Platform/BrowserTabReader.h"
#include "Platform/DesktopSession.h"
#include "Platform/FrontApplication.h"
#include "Platform/HttpClient.h"
#include "Platform/KeyInjector.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Settings.h"
#include "Platform/SystemClipboard.h"
#include "Platform/SwayConfig.h"
#include "Platform/SystemPermissions.h"
#include "Platform/WaylandConnection.h"
#include "Platform/WaylandToplevels.h"
#include "Platform/WindowCapture.h"
#include "Platform/WindowPlacement.h"
#include "PowerMode/ActiveWindowService.h"
#include "PowerMode/BrowserURLService.h"
#include "PowerMode/PowerModeManager.h"
#include "PowerMode/PowerModeSessionManager.h"
#include "Services/ScreenCaptureService.h"
#include "App/ProgramRun.h"
#include "Support/ImageChecks.h"
#include "Support/TaskWait.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <wayland-client.h>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;
using namespace talvoro;
using platform::DesktopSession;
using platform::SessionBackends;
using platform::WaylandOffers;

namespace {

QProcessEnvironment environmentOf(std::initializer_list<std::pair<const char *, const char *>> values)
{
    QProcessEnvironment environment;
    for (const auto &[name, value] : values)
        environment.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    return environment;
}

} // namespace

TEST(DesktopSession, TheSessionTypeAndDesktopComeFromTheEnvironment)
{
    struct Case {
        QProcessEnvironment environment;
        DesktopSession::Type type;
        const char *desktop;
    };
    const Case cases[] = {
        {environmentOf({{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "XFCE"}}),
         DesktopSession::Type::x11, "xfce"},
        {environmentOf({{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "sway"}}),
         DesktopSession::Type::wayland, "sway"},
        // The session type alone is enough; the first desktop name counts.
        {environmentOf({{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}),
         DesktopSession::Type::wayland, "ubuntu"},
        {environmentOf({{"WAYLAND_DISPLAY", "/run/user/1000/wayland-1"}, {"XDG_CURRENT_DESKTOP", "KDE"}}),
         DesktopSession::Type::wayland, "kde"},
        {environmentOf({}), DesktopSession::Type::none, ""},
        // A compositor started from a login shell sets no XDG_CURRENT_DESKTOP: its own variable
        // tells it; where the display manager named the desktop, that name counts.
        {environmentOf({{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "/run/user/1000/sway-ipc.1000.42.sock"}}),
         DesktopSession::Type::wayland, "sway"},
        {environmentOf({{"WAYLAND_DISPLAY", "wayland-1"}, {"HYPRLAND_INSTANCE_SIGNATURE", "abc_1_2"}}),
         DesktopSession::Type::wayland, "hyprland"},
        {environmentOf({{"WAYLAND_DISPLAY", "wayland-0"}, {"LABWC_PID", "1234"}}), DesktopSession::Type::wayland,
         "labwc"},
        {environmentOf({{"WAYLAND_DISPLAY", "wayland-0"}, {"KDE_FULL_SESSION", "true"}}), DesktopSession::Type::wayland,
         "kde"},
        {environmentOf({{"WAYLAND_DISPLAY", "wayland-0"}, {"GNOME_SETUP_DISPLAY", ":1"}}), DesktopSession::Type::wayland,
         "gnome"},
        {environmentOf({{"DISPLAY", ":0"}, {"GNOME_DESKTOP_SESSION_ID", "this-is-deprecated"}}),
         DesktopSession::Type::x11, "gnome"},
        {environmentOf({{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_CURRENT_DESKTOP", "Hyprland"}, {"SWAYSOCK", "/tmp/s"}}),
         DesktopSession::Type::wayland, "hyprland"},
        {environmentOf({{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", ""}}), DesktopSession::Type::wayland, ""},
    };
    for (const Case &c : cases) {
        const DesktopSession session = DesktopSession::fromEnvironment(c.environment);
        EXPECT_EQ(session.type, c.type) << c.desktop;
        EXPECT_EQ(session.desktop, QString::fromLatin1(c.desktop)) << c.environment.toStringList().join(u' ').toStdString();
    }
}

TEST(SessionBackends, EachPathFollowsWhatTheSessionOffers)
{
    DesktopSession x11;
    x11.type = DesktopSession::Type::x11;
    DesktopSession wayland;
    wayland.type = DesktopSession::Type::wayland;
    const WaylandOffers none;
    // sway 1.7: the wlroots data-control protocol's second version (with PRIMARY), screen copy.
    const WaylandOffers wlroots{true, true, true, false, true, true};
    // An older wlroots compositor: data-control without PRIMARY, no screen copy.
    const WaylandOffers olderWlroots{true, true, true};
    const WaylandOffers listOnly{false, false, true};
    // A compositor with the standard data-control protocol beside (or instead of) the wlroots one.
    const WaylandOffers bothDataControls{true, true, true, true, true, true};
    const WaylandOffers standardDataControl{false, false, false, true};
    DesktopSession plasma = wayland;
    plasma.desktop = QStringLiteral("kde");

    using B = SessionBackends;
    struct Case {
        DesktopSession session;
        WaylandOffers offers;
        SessionBackends expected;
    };
    const auto portal = B::Screen::screenshotPortal;
    const Case cases[] = {
        // X11 stays X11 whatever a stray compositor might offer.
        {x11, wlroots, {B::Keys::xtest, B::Clipboard::qt, B::Front::x11, B::Hotkeys::x11}},
        {wayland, wlroots,
         {B::Keys::virtualKeyboard, B::Clipboard::dataControl, B::Front::foreignToplevel, B::Hotkeys::compositorBinding,
          B::Selection::dataControl, B::Screen::screencopy}},
        // Without PRIMARY in its data-control protocol the selection is XWayland's; without a
        // screen copy the portal's screenshot is asked for.
        {wayland, olderWlroots,
         {B::Keys::virtualKeyboard, B::Clipboard::dataControl, B::Front::foreignToplevel, B::Hotkeys::compositorBinding,
          B::Selection::x11, portal}},
        // Without the protocols (GNOME, KDE) the keys take the portal, the screen context the
        // portal's screenshot; the rest reaches XWayland's windows only.
        {wayland, none,
         {B::Keys::remoteDesktopPortal, B::Clipboard::qt, B::Front::x11, B::Hotkeys::compositorBinding, B::Selection::x11,
          portal}},
        {wayland, listOnly,
         {B::Keys::remoteDesktopPortal, B::Clipboard::qt, B::Front::foreignToplevel, B::Hotkeys::compositorBinding,
          B::Selection::x11, portal}},
        // KWin tells the front window through a script of ours.
        {plasma, none,
         {B::Keys::remoteDesktopPortal, B::Clipboard::qt, B::Front::kwinScript, B::Hotkeys::compositorBinding,
          B::Selection::x11, portal}},
        // The standard data-control protocol is taken wherever it is offered, before the wlroots one.
        {wayland, bothDataControls,
         {B::Keys::virtualKeyboard, B::Clipboard::extDataControl, B::Front::foreignToplevel,
          B::Hotkeys::compositorBinding, B::Selection::dataControl, B::Screen::screencopy}},
        {plasma, standardDataControl,
         {B::Keys::remoteDesktopPortal, B::Clipboard::extDataControl, B::Front::kwinScript,
          B::Hotkeys::compositorBinding, B::Selection::dataControl, portal}},
        // The selection is read only where the front window is known.
        {wayland, standardDataControl,
         {B::Keys::remoteDesktopPortal, B::Clipboard::extDataControl, B::Front::x11, B::Hotkeys::compositorBinding,
          B::Selection::x11, portal}},
        {x11, bothDataControls, {B::Keys::xtest, B::Clipboard::qt, B::Front::x11, B::Hotkeys::x11}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SessionBackends::choose(c.session, c.offers), c.expected);
}

TEST(HotkeyCommands, EachDesktopGetsLinesOfItsOwnSyntax)
{
    struct Case {
        const char *desktop;
        QStringList lines;
    };
    const Case cases[] = {
        // Mod4, not Super; a held key must not run the command at every repeat.
        {"sway",
         {u"bindsym --no-repeat Mod4+space exec talvoro --toggle-recorder"_qs,
          u"bindsym --no-repeat Mod4+space exec talvoro --hotkey-press"_qs,
          u"bindsym --release Mod4+space exec talvoro --hotkey-release"_qs}},
        {"Hyprland",
         {u"bind = SUPER, space, exec, talvoro --toggle-recorder"_qs, u"bind = SUPER, space, exec, talvoro --hotkey-press"_qs,
          u"bindr = SUPER, space, exec, talvoro --hotkey-release"_qs}},
        {"river",
         {u"riverctl map normal Super space spawn 'talvoro --toggle-recorder'"_qs,
          u"riverctl map normal Super space spawn 'talvoro --hotkey-press'"_qs,
          u"riverctl map -release normal Super space spawn 'talvoro --hotkey-release'"_qs}},
        {"labwc",
         {u"<keybind key=\"W-space\"><action name=\"Execute\" command=\"talvoro --hotkey-press\"/></keybind>"_qs,
          u"<keybind key=\"W-space\" onRelease=\"yes\"><action name=\"Execute\" command=\"talvoro --hotkey-release\"/></keybind>"_qs}},
    };
    for (const Case &c : cases) {
        const auto commands = platform::HotkeyCommands::forDesktop(QString::fromLatin1(c.desktop), u"talvoro"_qs);
        EXPECT_EQ(commands.configLines, c.lines) << c.desktop;
        EXPECT_EQ(commands.key, u"Super+Space"_qs) << c.desktop;
        for (const QString &line : c.lines)
            EXPECT_TRUE(commands.instructions.contains(line)) << c.desktop << ": " << line.toStdString();
    }
    // sway's own command on the key is named only where its loaded configuration keeps it.
    const auto sway = platform::HotkeyCommands::forDesktop(u"sway"_qs, u"talvoro"_qs);
    EXPECT_FALSE(sway.instructions.contains(u"mode_toggle")) << sway.instructions.toStdString();
    EXPECT_TRUE(sway.keyTakenInstructions.contains(u"Super+Space runs \"focus mode_toggle\""))
        << sway.keyTakenInstructions.toStdString();
    EXPECT_TRUE(sway.keyTakenInstructions.contains(u"delete that line")) << sway.keyTakenInstructions.toStdString();
    EXPECT_EQ(sway.keyTakenInstructions.right(sway.configLines.last().size()), sway.configLines.last());
    EXPECT_EQ(std::pair(sway.desktopKey, sway.takenKeyCommand), std::pair(u"Mod4+space"_qs, u"focus mode_toggle"_qs));
    for (const char *desktop : {"gnome", "kde", "somethingelse"}) {
        const auto commands = platform::HotkeyCommands::forDesktop(QString::fromLatin1(desktop), u"talvoro"_qs);
        EXPECT_TRUE(commands.instructions.contains(u"talvoro --toggle-recorder")) << desktop;
        EXPECT_TRUE(commands.configLines.isEmpty()) << desktop;
    }
}

namespace {

// A stand-in for the program at `path` (its folders made): it writes the arguments it was
// started with, one a line, into "ran" beside itself. Readable and runnable by everyone, so
// that a compositor running as another user can start it.
bool writeRecordingProgram(const QString &path)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.path()))
        return false;
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname -- \"$0\")/ran\"\n");
    script.close();
    const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                          QFileDevice::ExeOther;
    for (QString folder = info.path(); folder.size() > 1; folder = QFileInfo(folder).path()) {
        if (folder == QDir::tempPath())
            break;
        QFile::setPermissions(folder, everyone | QFileDevice::WriteOther);
    }
    return script.setPermissions(everyone);
}

// What the stand-in beside `program` was last started with (and forgets it).
QStringList argumentsGiven(const QString &program)
{
    QFile ran(QFileInfo(program).dir().filePath(u"ran"_qs));
    if (!ran.open(QIODevice::ReadOnly))
        return {u"(not run)"_qs};
    QStringList lines = QString::fromUtf8(ran.readAll()).split(u'\n');
    ran.remove();
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Runs a command line with /bin/sh, as sway, Hyprland and riverctl run their commands; PATH
// first holds `extraPath`.
bool runInShell(const QString &command, const QString &extraPath = {})
{
    QProcess shell;
    if (!extraPath.isEmpty()) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PATH"_qs, extraPath + u':' + environment.value(u"PATH"_qs));
        shell.setProcessEnvironment(environment);
    }
    shell.start(u"/bin/sh"_qs, {u"-c"_qs, command});
    return shell.waitForFinished(30000) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

// The program paths a user may have: spaces, a quote, a shell's special characters.
QStringList awkwardProgramPaths(const QTemporaryDir &dir)
{
    return {dir.filePath(u"My Apps/talvoro"_qs), dir.filePath(u"Ana's apps/bin/talvoro"_qs),
            dir.filePath(u"cost $HOME `x` \\ \"q\"/talvoro"_qs)};
}

} // namespace

// A program path with spaces (or quotes) stays one word in every line printed for a desktop,
// each in the way its desktop runs it: the sway and Hyprland commands by a shell, river's line
// by the init script's shell and then by riverctl's, labwc's after the XML is read.
TEST(HotkeyCommands, AProgramPathWithSpacesStaysOneWord)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // riverctl as it runs a mapping's command: its last word, with sh -c.
    const QString fakeBin = dir.filePath(u"fake-bin"_qs);
    ASSERT_TRUE(QDir().mkpath(fakeBin));
    {
        QFile riverctl(fakeBin + u"/riverctl"_qs);
        ASSERT_TRUE(riverctl.open(QIODevice::WriteOnly));
        riverctl.write("#!/bin/sh\nfor last; do :; done\nexec /bin/sh -c \"$last\"\n");
        riverctl.close();
        ASSERT_TRUE(riverctl.setPermissions(riverctl.permissions() | QFileDevice::ExeOwner));
    }
    const auto commandOfKeybind = [](const QString &line) {
        QXmlStreamReader xml(line);
        while (xml.readNextStartElement()) {
            if (xml.name() == u"action")
                return xml.attributes().value(u"command"_qs).toString();
        }
        return QString();
    };
    const QStringList switches{u"--toggle-recorder"_qs, u"--hotkey-press"_qs, u"--hotkey-release"_qs};
    for (const QString &program : awkwardProgramPaths(dir)) {
        SCOPED_TRACE(program.toStdString());
        ASSERT_TRUE(writeRecordingProgram(program));
        // Where each desktop's command goes, as the desktop runs it.
        struct Run {
            QString desktop;
            QString line;
            QString command;
            QString extraPath;
        };
        QList<Run> runs;
        for (const QString &desktop : {u"sway"_qs, u"hyprland"_qs, u"river"_qs, u"labwc"_qs}) {
            const auto commands = platform::HotkeyCommands::forDesktop(desktop, program);
            for (const QString &line : commands.configLines) {
                EXPECT_TRUE(commands.instructions.contains(line)) << desktop.toStdString();
                if (desktop == u"sway")
                    runs.append({desktop, line, line.section(u" exec "_qs, 1)});
                else if (desktop == u"hyprland")
                    runs.append({desktop, line, line.section(u", exec, "_qs, 1).replace(u"##"_qs, u"#"_qs)});
                else if (desktop == u"river")
                    runs.append({desktop, line, line, fakeBin});
                else
                    runs.append({desktop, line, commandOfKeybind(line)});
            }
        }
        // The desktops set up in their own dialogs are given the command to paste.
        for (const QString &desktop : {u"gnome"_qs, u"kde"_qs, u"other"_qs}) {
            const auto commands = platform::HotkeyCommands::forDesktop(desktop, program);
            EXPECT_TRUE(commands.instructions.contains(commands.toggle)) << desktop.toStdString();
            runs.append({desktop, commands.toggle, commands.toggle});
        }
        for (const Run &run : runs) {
            ASSERT_TRUE(runInShell(run.command, run.extraPath)) << run.desktop.toStdString() << ": " << run.line.toStdString();
            const QStringList given = argumentsGiven(program);
            ASSERT_EQ(given.size(), 1) << run.desktop.toStdString() << ": " << run.line.toStdString();
            EXPECT_TRUE(switches.contains(given.first())) << run.desktop.toStdString() << ": " << given.first().toStdString();
        }
    }
    // A program on the PATH is written as it is.
    EXPECT_EQ(platform::HotkeyCommands::forDesktop(u"sway"_qs, u"talvoro"_qs).press, u"talvoro --hotkey-press"_qs);
}

namespace {

// Runs sway on a headless backend of its own over a configuration, as the unprivileged user of
// the test session when run as root (sway refuses root): with validate, its check of the
// configuration (`sway --validate`); else sway itself, until `done` holds (or a minute has
// passed), when it is stopped; `done` is given sway's runtime folder, where its sockets are.
// Gives whether sway ended well (a check: accepted the configuration; a run: `done` came), and
// its log.
std::optional<std::pair<bool, QString>> runSway(const QString &config, bool validate,
                                                const std::function<bool(const QString &)> &done = {})
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return std::nullopt;
    QStringList command;
    if (::getuid() == 0) {
        const QByteArray user = qEnvironmentVariableIsEmpty("TALVORO_TEST_WAYLAND_USER")
                                    ? QByteArray("talvoro-wayland")
                                    : qgetenv("TALVORO_TEST_WAYLAND_USER");
        const passwd *account = ::getpwnam(user.constData());
        if (!account || ::chown(QFile::encodeName(dir.path()).constData(), account->pw_uid, account->pw_gid) != 0)
            return std::nullopt;
        command << u"setpriv"_qs << u"--reuid=%1"_qs.arg(account->pw_uid) << u"--regid=%1"_qs.arg(account->pw_gid)
                << u"--init-groups"_qs;
    }
    const QString file = dir.filePath(u"config"_qs);
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return std::nullopt;
        out.write(config.toUtf8());
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }
    command << u"env"_qs << u"-i"_qs << u"PATH="_qs + qEnvironmentVariable("PATH") << u"HOME="_qs + dir.path()
            << u"XDG_RUNTIME_DIR="_qs + dir.path() << u"WLR_BACKENDS=headless"_qs << u"WLR_RENDERER=pixman"_qs
            << u"WLR_LIBINPUT_NO_DEVICES=1"_qs << u"sway"_qs << u"--debug"_qs;
    if (validate)
        command << u"--validate"_qs;
    command << u"-c"_qs << file;
    QProcess sway;
    sway.setProcessChannelMode(QProcess::MergedChannels);
    sway.start(command.takeFirst(), command);
    if (!validate) {
        QElapsedTimer waited;
        waited.start();
        bool came = false;
        while (sway.state() != QProcess::NotRunning && waited.elapsed() < 60000 && !(came = done(dir.path())))
            sway.waitForFinished(50);
        if (sway.state() != QProcess::NotRunning && sway.processId() > 0)
            sway.kill();
        sway.waitForFinished();
        return std::pair{came, QString::fromUtf8(sway.readAll())};
    }
    if (!sway.waitForFinished(120000)) {
        if (sway.processId() > 0)
            sway.kill();
        sway.waitForFinished();
        return std::nullopt;
    }
    return std::pair{sway.exitStatus() == QProcess::NormalExit && sway.exitCode() == 0,
                     QString::fromUtf8(sway.readAll())};
}

std::optional<std::pair<bool, QString>> swayValidates(const QString &config)
{
    return runSway(config, true);
}

} // namespace

// The lines the Settings page and onboarding print for sway load in Debian 12's sway 1.7, alone
// and in its default configuration with the line they say to delete taken out; the line they
// printed before does not. With a program path holding spaces or quotes the lines load too,
// sway runs their command with the program and its one switch, and the key they bind is found
// in sway's configuration.
TEST(SwayConfiguration, ThePrintedLinesLoadInSway)
{
    if (QStandardPaths::findExecutable(u"sway"_qs).isEmpty())
        GTEST_SKIP() << "needs sway";
    const auto commands = platform::HotkeyCommands::forDesktop(u"sway"_qs, u"talvoro"_qs);
    QTemporaryDir programs;
    ASSERT_TRUE(programs.isValid());
    QFile defaults(u"/etc/sway/config"_qs);
    QString withDefaults;
    if (defaults.open(QIODevice::ReadOnly)) {
        for (const QString &line : QString::fromUtf8(defaults.readAll()).split(u'\n'))
            if (!line.contains(u"focus mode_toggle"))
                withDefaults += line + u'\n';
    }
    struct Case {
        const char *name;
        QString config;
        bool loads;
    };
    // The toggle line binds the same key as the press line: the two ways are checked apart.
    const QString toggleOnly = commands.configLines[0] + u'\n';
    const QString pushToTalk = commands.configLines.mid(1).join(u'\n') + u'\n';
    QList<Case> cases{
        {"toggle", toggleOnly, true},
        {"push-to-talk", pushToTalk, true},
        {"earlier line", u"bindsym Super+space exec talvoro --hotkey-press\n"_qs, false},
    };
    if (!withDefaults.isEmpty())
        cases.append({"default configuration", withDefaults + pushToTalk, true});
    const QStringList awkward = awkwardProgramPaths(programs);
    for (const QString &program : awkward) {
        const auto lines = platform::HotkeyCommands::forDesktop(u"sway"_qs, program).configLines;
        cases.append({"a path with spaces, toggle", lines[0] + u'\n', true});
        cases.append({"a path with spaces, push-to-talk", lines.mid(1).join(u'\n') + u'\n', true});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config.toStdString());
        const auto result = swayValidates(c.config);
        if (!result)
            GTEST_SKIP() << "sway could not be run for its check";
        EXPECT_EQ(result->first, c.loads) << c.name << "\n" << result->second.right(2000).toStdString();
        if (c.loads) {
            EXPECT_FALSE(result->second.contains(u"Error on line")) << c.name;
            EXPECT_FALSE(result->second.contains(u"Overwriting binding")) << c.name;
        }
    }

    // sway runs what follows "exec" as a binding does: the program, with its switch.
    for (const QString &program : awkward) {
        SCOPED_TRACE(program.toStdString());
        ASSERT_TRUE(writeRecordingProgram(program));
        const auto printed = platform::HotkeyCommands::forDesktop(u"sway"_qs, program);
        const QString command = printed.configLines[1].section(u" exec "_qs, 1);
        const QString ran = QFileInfo(program).dir().filePath(u"ran"_qs);
        const auto result =
            runSway(u"xwayland disable\nexec "_qs + command + u'\n', false,
                                    [&](const QString &) { return QFileInfo(ran).size() > 0; });
        if (!result)
            GTEST_SKIP() << "sway could not be run";
        EXPECT_TRUE(result->first) << result->second.right(2000).toStdString();
        EXPECT_EQ(argumentsGiven(program), QStringList{u"--hotkey-press"_qs});
        // Bound so, the key is found in sway's configuration.
        EXPECT_EQ(platform::swayKeyBoundTo(printed.configLines.join(u'\n'), {printed.press, printed.toggle}),
                  u"Mod4+space"_qs);
    }
}

namespace {

// The real program, started as from a login shell under sway: no XDG_CURRENT_DESKTOP, only
// sway's sockets. Gives what it logged once `logged` holds (or after a minute).
QString programLogUnderSway(const QString &display, const QString &swaySocket, const std::function<bool(const QString &)> &logged)
{
    QTemporaryDir home;
    if (!home.isValid())
        return {};
    programrun::Program program([&] {
        QProcessEnvironment environment = programrun::privateEnvironment(home);
        for (const char *name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "HYPRLAND_INSTANCE_SIGNATURE",
                                 "LABWC_PID", "KDE_FULL_SESSION", "GNOME_SETUP_DISPLAY", "GNOME_DESKTOP_SESSION_ID"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(u"WAYLAND_DISPLAY"_qs, display);
        environment.insert(u"SWAYSOCK"_qs, swaySocket);
        return environment;
    }());
    program.waitFor([&] { return logged(program.errors()); });
    program.stop();
    return program.errors();
}

const QString desktopLine = u"The desktop's own key binding runs Talvoro's commands (desktop: sway)"_qs;

} // namespace

// sway started from a login shell sets no XDG_CURRENT_DESKTOP; the program knows it by its
// control socket: it takes sway's lines, and finds the key the loaded configuration binds to it
// (and sway's default command left on the key its lines name).
TEST(SwayConfiguration, WithoutTheDesktopsNameTheProgramKnowsSwayByItsSocket)
{
    if (QStandardPaths::findExecutable(u"sway"_qs).isEmpty())
        GTEST_SKIP() << "needs sway";
    // Under the test session's sway, which binds nothing to Talvoro.
    const QString sessionDisplay = qEnvironmentVariable("TALVORO_TEST_WAYLAND_DISPLAY");
    const QString sessionSocket = qEnvironmentVariable("TALVORO_TEST_SWAYSOCK");
    if (!sessionDisplay.isEmpty() && !sessionSocket.isEmpty()) {
        const QString log = programLogUnderSway(sessionDisplay, sessionSocket, [](const QString &log) {
            return log.contains(u"Watching the dictation keys"_qs);
        });
        EXPECT_TRUE(log.contains(desktopLine)) << log.toStdString();
        EXPECT_FALSE(log.contains(u"The desktop's configuration binds"_qs)) << log.toStdString();
    }

    // Under a sway of its own whose configuration binds a key to Talvoro and keeps sway's
    // default on Super+Space.
    const QString config = u"xwayland disable\nset $mod Mod4\nbindsym $mod+space focus mode_toggle\n"
                           u"bindsym --no-repeat $mod+F9 exec talvoro --hotkey-press\n"_qs;
    QString log;
    bool taken = false;
    const auto result = runSway(config, false, [&](const QString &runtime) {
        const QDir folder(runtime);
        const QStringList displays = folder.entryList({u"wayland-[0-9]*"_qs}, QDir::System);
        const QStringList sockets = folder.entryList({u"sway-ipc.*.sock"_qs}, QDir::System);
        if (displays.isEmpty() || sockets.isEmpty())
            return false;
        const QString socket = folder.filePath(sockets.first());
        taken = QCoro::waitFor(platform::readSwayKeyRuns(socket, u"Mod4+space"_qs, u"focus mode_toggle"_qs));
        log = programLogUnderSway(folder.filePath(displays.first()), socket, [](const QString &log) {
            return log.contains(u"binds Super+F9 to Talvoro"_qs);
        });
        return true;
    });
    if (!result)
        GTEST_SKIP() << "sway could not be run";
    ASSERT_TRUE(result->first) << result->second.right(2000).toStdString();
    EXPECT_TRUE(taken);
    EXPECT_TRUE(log.contains(desktopLine)) << log.toStdString();
    EXPECT_TRUE(log.contains(u"The desktop's configuration binds Super+F9 to Talvoro"_qs)) << log.toStdString();
}

namespace {

// The headless sway session that scripts/run-tests starts: its socket's path is in
// $TALVORO_TEST_WAYLAND_DISPLAY, its control socket in $TALVORO_TEST_SWAYSOCK.
class WaylandSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_socket = qgetenv("TALVORO_TEST_WAYLAND_DISPLAY");
        if (m_socket.isEmpty())
            GTEST_SKIP() << "needs the headless sway session of scripts/run-tests";
        m_connection = platform::connectToWayland(m_socket);
        ASSERT_TRUE(m_connection) << "no compositor at " << m_socket.constData();
        ASSERT_TRUE(m_scratch.isValid());
        m_keys = platform::makeWaylandKeyInjector(m_connection);
        m_clipboard = platform::makeWaylandClipboard(m_connection);
        m_front = platform::makeWaylandFrontApplicationSource(m_connection);
    }

    void TearDown() override
    {
        for (auto &process : m_processes) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(m_socket));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        // GTK opens no Wayland display without a runtime folder, even one given by its path.
        if (environment.value(QStringLiteral("XDG_RUNTIME_DIR")).isEmpty())
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_scratch.path());
        environment.insert(QStringLiteral("SWAYSOCK"), qEnvironmentVariable("TALVORO_TEST_SWAYSOCK"));
        return environment;
    }

    QProcess &start(const QString &program, const QStringList &arguments)
    {
        auto &process = m_processes.emplace_back(std::make_unique<QProcess>());
        process->setProcessEnvironment(clientEnvironment());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(program, arguments);
        return *process;
    }

    // A native window that writes what it receives to a file: foot running cat, or our Qt or
    // GTK text field. Returns the file.
    QString startFoot()
    {
        const QString output = m_scratch.filePath(QStringLiteral("foot.txt"));
        start(QStringLiteral("foot"), {QStringLiteral("--app-id=foot"), QStringLiteral("sh"), QStringLiteral("-c"),
                                       QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(output)});
        return output;
    }
    QString startTextField()
    {
        const QString output = m_scratch.filePath(QStringLiteral("field.txt"));
        start(QStringLiteral(TALVORO_WAYLAND_TEXT_FIELD), {output});
        return output;
    }
    // The GTK field runs under the system's Python, which has the GTK bindings. With a text,
    // it holds it selected.
    QString startGtkField(const QString &selected = {}, const QString &file = QStringLiteral("gtk-field.txt"))
    {
        const QString output = m_scratch.filePath(file);
        QStringList arguments{QStringLiteral(TALVORO_SOURCE_DIR "/tests/Platform/Wayland/TextField/gtk_text_field.py"),
                              output};
        if (!selected.isEmpty())
            arguments << selected;
        start(QStringLiteral("/usr/bin/python3"), arguments);
        return output;
    }

    enum class Client { foot, qtField, gtkField };
    static const char *nameOf(Client client)
    {
        return client == Client::foot ? "foot" : client == Client::qtField ? "Qt text field" : "GTK text field";
    }
    static QString appIdOf(Client client)
    {
        return client == Client::foot      ? u"foot"_qs
               : client == Client::qtField ? u"org.talvoro.TestTextField"_qs
                                           : u"org.talvoro.TestGtkField"_qs;
    }
    // Starts the client and waits until it is in front and, for the GTK field, has told that it
    // takes keys (a GTK window in front may not handle keys yet).
    ::testing::AssertionResult startClient(Client client, QString &output)
    {
        output = client == Client::foot ? startFoot() : client == Client::qtField ? startTextField() : startGtkField();
        if (!waitUntilFront(appIdOf(client)))
            return ::testing::AssertionFailure() << nameOf(client) << " did not come to the front";
        if (client == Client::gtkField && !waitUntil([&] { return QFile::exists(output); }))
            return ::testing::AssertionFailure() << "the GTK field did not get the focus";
        return ::testing::AssertionSuccess();
    }

    // The clipboard owner that answers badly (ClipboardSource.cpp), started and owning the
    // clipboard (or the PRIMARY selection); the types it is asked for are written to `asked`.
    ::testing::AssertionResult startClipboardSource(const char *mode, int types, QString &asked, bool primary = false)
    {
        asked = m_scratch.filePath(QStringLiteral("asked-%1.txt").arg(QString::fromLatin1(mode)));
        auto &process = m_processes.emplace_back(std::make_unique<QProcess>());
        process->setProcessEnvironment(clientEnvironment());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QString::fromLatin1(mode), QString::number(types), asked};
        if (primary)
            arguments << QStringLiteral("primary");
        process->start(QStringLiteral(TALVORO_WAYLAND_CLIPBOARD_SOURCE), arguments);
        if (!waitUntil([&] { return process->canReadLine() || process->state() == QProcess::NotRunning; }))
            return ::testing::AssertionFailure() << "the clipboard source did not start";
        if (process->readLine().trimmed() != "ready")
            return ::testing::AssertionFailure() << "the clipboard source did not take the clipboard";
        return ::testing::AssertionSuccess();
    }

    // A virtual keyboard on a connection of its own, standing for the physical one a session
    // has: without it the seat would lose its keyboard with our broken connection, and the
    // windows would take a while to take up the new one.
    std::shared_ptr<platform::KeyInjector> seatKeyboard() const
    {
        const auto connection = platform::connectToWayland(m_socket);
        auto keyboard = connection ? platform::makeWaylandKeyInjector(connection) : nullptr;
        return keyboard && keyboard->isTrusted() ? keyboard : nullptr;
    }

    // The compositor ends our connection (for a request it refuses: a bind of a global it does
    // not have); returns once a new one has taken its place.
    ::testing::AssertionResult breakConnection()
    {
        QSignalSpy restored(m_connection.get(), &platform::WaylandConnection::restored);
        wl_registry *registry = wl_display_get_registry(m_connection->display());
        wl_registry_bind(registry, 0xfffffff0u, &wl_seat_interface, 1);
        wl_display_flush(m_connection->display());
        wl_registry_destroy(registry);
        if (!restored.wait(20000))
            return ::testing::AssertionFailure() << "no new connection took the broken one's place";
        if (m_connection->isBroken())
            return ::testing::AssertionFailure() << "the new connection is broken";
        return ::testing::AssertionSuccess();
    }

    static QStringList lines(const QString &path)
    {
        return contents(path).split(u'\n', Qt::SkipEmptyParts);
    }

    bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(clientEnvironment());
        process.start(program, arguments);
        // Our own clipboard source answers from the event loop while the program reads it.
        if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
            process.kill();
            process.waitForFinished();
            return false;
        }
        if (output)
            *output = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // Waits (for the compositor and the client's start, not timing anything) until the
    // application is in front.
    bool waitUntilFront(const QString &appId)
    {
        return waitUntil([&] {
            const auto front = m_front->frontmostApplication();
            return front && front->windowClass == appId;
        });
    }

    template<typename F>
    static bool waitUntil(F &&condition, int limitMs = 20000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!condition()) {
            if (waited.elapsed() > limitMs)
                return false;
            QTest::qWait(20);
        }
        return true;
    }

    static QString contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QByteArray m_socket;
    QTemporaryDir m_scratch;
    std::shared_ptr<platform::WaylandConnection> m_connection;
    std::shared_ptr<platform::KeyInjector> m_keys;
    std::shared_ptr<platform::SystemClipboard> m_clipboard;
    std::shared_ptr<platform::FrontApplicationSource> m_front;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace

TEST_F(WaylandSession, TheCompositorOffersThePathsTheSessionUses)
{
    const WaylandOffers offers = WaylandOffers::of(m_connection.get());
    EXPECT_TRUE(offers.virtualKeyboard);
    EXPECT_TRUE(offers.dataControl);
    EXPECT_TRUE(offers.foreignToplevel);
    EXPECT_TRUE(m_keys->isTrusted());
    EXPECT_TRUE(m_keys->reachesNativeWindows());
    EXPECT_TRUE(m_clipboard->supportsSelection());
    // This sway has the wlroots data-control protocol only; a clipboard over the standard one
    // finds nothing to bind and sets nothing.
    EXPECT_FALSE(offers.extDataControl);
    const auto standard = platform::makeWaylandClipboard(m_connection, SessionBackends::Clipboard::extDataControl);
    EXPECT_FALSE(standard->supportsSelection());
    EXPECT_FALSE(standard->setText(QStringLiteral("not set"), false));

    // The Permissions page and onboarding: pasting is possible through the compositor.
    platform::FakeAudioSystem audio;
    const auto permissions = platform::makeDesktopSystemPermissions(audio, m_keys);
    EXPECT_TRUE(permissions->isAccessibilityTrusted());
    EXPECT_TRUE(permissions->unavailableReason(platform::SystemPermissions::Pane::accessibility).isEmpty());
}

TEST_F(WaylandSession, APasteLandsInNativeWindowsAndTheClipboardComesBack)
{
    const QString text = QStringLiteral("Grüße aus Wayland ✓ 日本語");
    // foot pastes with Ctrl+Shift+V (Ctrl+V would put a control character into its text), the
    // Qt field with Ctrl+V. (The GTK field gets the Ctrl+V, and Shift+Insert, but in this
    // session reads no clipboard, not even one wl-copy set.)
    for (const Client client : {Client::foot, Client::qtField}) {
        SCOPED_TRACE(nameOf(client));
        ASSERT_TRUE(run(QStringLiteral("wl-copy"), {QStringLiteral("what was there before")}));
        QString output;
        ASSERT_TRUE(startClient(client, output));

        auto settings = platform::Settings::makeInMemory();
        platform::ManualClock clock;
        CursorPaster paster(*settings, clock, *m_keys, m_front.get(), m_clipboard.get());
        EXPECT_EQ(QCoro::waitFor(paster.pasteAtCursor(text)), CursorPaster::Outcome::pasted);
        EXPECT_TRUE(waitUntil([&] { return contents(output) == text; })) << contents(output).toStdString();

        // The earlier contents come back; another client reads them from us.
        ASSERT_TRUE(paster.hasPendingRestore());
        clock.advance(std::chrono::milliseconds(CursorPaster::restoreDelayMs));
        QByteArray pasted;
        EXPECT_TRUE(run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}, &pasted));
        EXPECT_EQ(pasted, QByteArray("what was there before"));
        TearDown();
        m_processes.clear();
    }
}

TEST_F(WaylandSession, TypedTextLandsInNativeWindowsAndLeavesTheClipboard)
{
    const QString text = QStringLiteral("Zeile eins\nÄpfel & Birnen ★ 日本語, tab\there");
    for (const Client client : {Client::foot, Client::qtField, Client::gtkField}) {
        SCOPED_TRACE(nameOf(client));
        ASSERT_TRUE(run(QStringLiteral("wl-copy"), {QStringLiteral("kept")}));
        QString output;
        ASSERT_TRUE(startClient(client, output));

        auto settings = platform::Settings::makeInMemory();
        settings->setBool(settings::typeTextInsteadOfPasting, true);
        platform::ManualClock clock;
        CursorPaster paster(*settings, clock, *m_keys, m_front.get(), m_clipboard.get());
        EXPECT_EQ(QCoro::waitFor(paster.pasteAtCursor(text)), CursorPaster::Outcome::pasted);
        EXPECT_TRUE(waitUntil([&] { return contents(output) == text; })) << contents(output).toStdString();
        QByteArray clipboard;
        EXPECT_TRUE(run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}, &clipboard));
        EXPECT_EQ(clipboard, QByteArray("kept"));
        TearDown();
        m_processes.clear();
    }
}

TEST_F(WaylandSession, PowerModeFollowsTheFrontApplicationId)
{
    auto settings = platform::Settings::makeInMemory();
    platform::NotificationCenter center;
    PowerModeManager store(*settings);
    auto tabs = std::make_shared<platform::FakeBrowserTabReader>();
    BrowserURLService urls(tabs, m_front);
    ActiveWindowService service(m_front, store, urls);
    const auto found = [&]() -> QString {
        const auto config = QCoro::waitFor(service.configurationForCurrentApp());
        return config ? config->name : QString();
    };
    PowerModeConfig terminal{.name = "Terminal", .emoji = "🖥"};
    terminal.appConfigs = QList<AppConfig>{AppConfig{.bundleIdentifier = "foot", .appName = "Foot"}};
    PowerModeConfig notes{.name = "Notes", .emoji = "📝"};
    notes.appConfigs =
        QList<AppConfig>{AppConfig{.bundleIdentifier = "org.talvoro.TestTextField", .appName = "Notes"}};
    store.addConfiguration(terminal);
    store.addConfiguration(notes);

    startFoot();
    ASSERT_TRUE(waitUntilFront(u"foot"_qs));
    EXPECT_EQ(found(), QStringLiteral("Terminal"));
    EXPECT_EQ(service.currentApplicationIdentifier(), QStringLiteral("foot"));

    startTextField();
    ASSERT_TRUE(waitUntilFront(u"org.talvoro.TestTextField"_qs));
    EXPECT_EQ(found(), QStringLiteral("Notes"));
    EXPECT_EQ(m_front->frontmostApplication()->windowTitle, QStringLiteral("Talvoro test text field"));

    // Back to the terminal through the compositor: the window list follows the focus.
    ASSERT_TRUE(run(QStringLiteral("swaymsg"), {QStringLiteral("[app_id=foot] focus")}));
    ASSERT_TRUE(waitUntilFront(u"foot"_qs));
    EXPECT_EQ(found(), QStringLiteral("Terminal"));
    const auto running = m_front->runningApplications();
    EXPECT_EQ(running.size(), 2);
}

// The selected text of the enhancement's context: the PRIMARY selection of a native GTK window,
// read through the compositor while that window is in front, and not once another window is. A
// reader that connects after the selection was made reads it too.
TEST_F(WaylandSession, TheSelectionOfTheWindowInFrontIsRead)
{
    auto toplevels = platform::openWaylandToplevels(m_connection);
    ASSERT_TRUE(toplevels);
    auto reader = platform::makeWaylandSelectionReader(m_connection, SessionBackends::Clipboard::dataControl,
                                                       platform::WaylandToplevels::activatedWindowOf(toplevels));
    const QString selected = QStringLiteral("Grüße aus dem GTK-Feld ✓ 日本語");
    const QString output = startGtkField(selected);
    ASSERT_TRUE(waitUntilFront(appIdOf(Client::gtkField)));
    ASSERT_TRUE(waitUntil([&] { return contents(output) == selected; })) << "the GTK field did not get the focus";
    // The field's selection reaches the compositor after its focus.
    EXPECT_TRUE(waitUntil([&] { return reader->selectedTextOfFrontWindow() == selected; }))
        << reader->selectedTextOfFrontWindow().value_or(u"(nothing)"_qs).toStdString();
    const auto connection = platform::connectToWayland(m_socket);
    ASSERT_TRUE(connection);
    auto laterToplevels = platform::openWaylandToplevels(connection);
    ASSERT_TRUE(laterToplevels);
    auto later = platform::makeWaylandSelectionReader(connection, SessionBackends::Clipboard::dataControl,
                                                      platform::WaylandToplevels::activatedWindowOf(laterToplevels));
    EXPECT_EQ(later->selectedTextOfFrontWindow(), selected);

    // foot in front: the selection stays the GTK window's, and is not foot's.
    startFoot();
    ASSERT_TRUE(waitUntilFront(u"foot"_qs));
    EXPECT_EQ(reader->selectedTextOfFrontWindow(), std::nullopt);
    EXPECT_EQ(later->selectedTextOfFrontWindow(), std::nullopt);
    // The GTK window in front again: its selection is read again.
    ASSERT_TRUE(run(QStringLiteral("swaymsg"), {QStringLiteral("[app_id=org.talvoro.TestGtkField] focus")}));
    ASSERT_TRUE(waitUntilFront(appIdOf(Client::gtkField)));
    EXPECT_EQ(reader->selectedTextOfFrontWindow(), selected);
    EXPECT_EQ(later->selectedTextOfFrontWindow(), selected);
}

// An owner of the PRIMARY selection that sends a byte every 0.9 s, without end, keeps the
// enhancement waiting for the read's deadline and no longer: the read gives nothing.
TEST_F(WaylandSession, ASelectionSentWithoutEndIsGivenUpAtItsDeadline)
{
    auto toplevels = platform::openWaylandToplevels(m_connection);
    ASSERT_TRUE(toplevels);
    auto reader = platform::makeWaylandSelectionReader(m_connection, SessionBackends::Clipboard::dataControl,
                                                       platform::WaylandToplevels::activatedWindowOf(toplevels));
    QString output;
    ASSERT_TRUE(startClient(Client::foot, output));
    QString asked;
    ASSERT_TRUE(startClipboardSource("trickle", 4, asked, true));
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(reader->selectedTextOfFrontWindow(), std::nullopt);
    EXPECT_LT(took.elapsed(), 5000); // a hang, not a speed: the owner never ends
    // It was read (in foot's name), not passed over.
    EXPECT_EQ(lines(asked), QStringList{u"text/plain;charset=utf-8"_qs});
}

// The screen context through the compositor's screen copy: the output showing a native window
// with known text, recognised by Tesseract, with the window's title and application.
TEST_F(WaylandSession, TheScreenCopyOfAWindowWithKnownTextIsRecognised)
{
    auto toplevels = platform::openWaylandToplevels(m_connection);
    ASSERT_TRUE(toplevels);
    auto front = platform::makeWaylandFrontApplicationSource(toplevels);
    auto capture = platform::makeWaylandScreenCapture(toplevels, front);
    const QString output = m_scratch.filePath(QStringLiteral("shown.txt"));
    start(QStringLiteral(TALVORO_WAYLAND_TEXT_FIELD), {output, QStringLiteral("Quarterly budget review\nMeeting at noon")});
    ASSERT_TRUE(waitUntilFront(u"org.talvoro.TestTextField"_qs));

    const auto window = capture->frontWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title, u"Talvoro test text field"_qs);
    // Copies until the window's text is on the screen (the compositor shows it a few frames
    // after the window comes to the front).
    QImage screen;
    EXPECT_TRUE(waitUntil([&] {
        const auto image = testsupport::waitForResult(capture->captureWindow(window->windowID));
        if (!image)
            return false;
        screen = image.value().image;
        EXPECT_TRUE(image.value().wholeScreen);
        return imagecheck::hasInk(screen, screen.rect(), 2000);
    })) << "the screen copy never showed the window's text";
    EXPECT_EQ(screen.size(), QSize(1280, 800)); // the headless output
    screen.save(imagecheck::screenshotFolder() + u"/wayland-screencopy.png"_qs);
    const auto gone = testsupport::waitForResult(capture->captureWindow(window->windowID + 1000));
    EXPECT_FALSE(gone);

    ScreenCaptureService service(capture, platform::makeTesseractTextRecognizer());
    const std::optional<QString> text = QCoro::waitFor(service.captureAndExtractText());
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->startsWith(u"Active Window: Talvoro test text field\nApplication: "_qs)) << text->toStdString();
    EXPECT_TRUE(text->contains(u"Quarterly budget review"_qs)) << text->toStdString();
    EXPECT_TRUE(text->contains(u"Meeting at noon"_qs)) << text->toStdString();
}

namespace {

// The real capture, whose copies wait until the test lets them go on.
struct HeldCapture final : platform::WindowCapture {
    explicit HeldCapture(std::shared_ptr<platform::WindowCapture> real)
        : inner(std::move(real))
    {
        gate.setSingleShot(true);
    }
    std::optional<platform::FrontWindowInfo> frontWindow() override { return inner->frontWindow(); }
    QCoro::Task<Expected<platform::WindowImage, QString>> captureWindow(quint32 windowID) override
    {
        ++started;
        if (held)
            co_await qCoro(&gate, &QTimer::timeout);
        co_return co_await inner->captureWindow(windowID);
    }
    void release()
    {
        held = false;
        gate.start(0);
    }
    std::shared_ptr<platform::WindowCapture> inner;
    QTimer gate;
    bool held = false;
    int started = 0;
};

} // namespace

// With sway telling where its focused window is, the screen copy holds that window only: of two
// windows side by side, the text of the front one is recognised and the other's is not, and
// the image is not said to be the whole screen. A capture still under way when its dictation
// is over is dropped: the next dictation gets its own, of the window in front then.
TEST_F(WaylandSession, TheScreenCopyHoldsTheFrontWindowOnly)
{
    const QString swaySocket = qEnvironmentVariable("TALVORO_TEST_SWAYSOCK");
    if (swaySocket.isEmpty())
        GTEST_SKIP() << "needs sway's control socket";
    auto toplevels = platform::openWaylandToplevels(m_connection);
    ASSERT_TRUE(toplevels);
    auto front = platform::makeWaylandFrontApplicationSource(toplevels);
    auto real = platform::makeWaylandScreenCapture(toplevels, front, platform::makeSwayWindowPlacement(swaySocket));
    start(QStringLiteral(TALVORO_WAYLAND_TEXT_FIELD),
          {m_scratch.filePath(QStringLiteral("left.txt")), QStringLiteral("Harbour\nlighthouse")});
    ASSERT_TRUE(waitUntilFront(u"org.talvoro.TestTextField"_qs));
    const auto left = real->frontWindow();
    ASSERT_TRUE(left);
    start(QStringLiteral(TALVORO_WAYLAND_TEXT_FIELD),
          {m_scratch.filePath(QStringLiteral("right.txt")), QStringLiteral("Orchard\nblossom")});
    ASSERT_TRUE(waitUntil([&] {
        const auto now = real->frontWindow();
        return now && now->windowID != left->windowID;
    })) << "the second window did not come to the front";

    const auto copied = testsupport::waitForResult(real->captureWindow(real->frontWindow()->windowID));
    ASSERT_TRUE(copied) << copied.error().toStdString();
    EXPECT_FALSE(copied.value().wholeScreen);
    // sway tiles the two side by side: the front one has about half the output.
    EXPECT_LT(copied.value().image.width(), 1280 * 3 / 4);
    EXPECT_GT(copied.value().image.width(), 1280 / 4);
    copied.value().image.save(imagecheck::screenshotFolder() + u"/wayland-screencopy-front-window.png"_qs);

    auto held = std::make_shared<HeldCapture>(real);
    ScreenCaptureService service(held, platform::makeTesseractTextRecognizer());
    const auto recognise = [&] {
        std::optional<QString> text = QCoro::waitFor(service.captureAndExtractText());
        QCoreApplication::sendPostedEvents(); // the queued reset
        return text.value_or(QString());
    };
    // Until the window has drawn its text (a few frames after it came to the front).
    QString text;
    EXPECT_TRUE(waitUntil([&] { return (text = recognise()).contains(u"Orchard"_qs); }, 60000)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"blossom"_qs)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"Harbour"_qs)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"lighthouse"_qs)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"Captured Area"_qs)) << text.toStdString();

    // A capture that ends after its dictation was dismissed; then the other window in front.
    held->held = true;
    auto late = std::make_shared<std::optional<std::optional<QString>>>();
    (void)[](ScreenCaptureService *s, std::shared_ptr<std::optional<std::optional<QString>>> slot) -> QCoro::Task<> {
        *slot = co_await s->captureAndExtractText();
    }(&service, late);
    ASSERT_TRUE(waitUntil([&] { return held->started > 0; }));
    service.dropRunningCapture();
    ASSERT_TRUE(run(QStringLiteral("swaymsg"), {QStringLiteral("focus left")}));
    ASSERT_TRUE(waitUntil([&] { return real->frontWindow() && real->frontWindow()->windowID == left->windowID; }));
    held->release();
    ASSERT_TRUE(waitUntil([&] { return late->has_value(); }, 30000));
    EXPECT_EQ(late->value(), std::nullopt);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(waitUntil([&] { return (text = recognise()).contains(u"Harbour"_qs); }, 60000)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"Orchard"_qs)) << text.toStdString();
}

// sway's control socket answers with the configuration it loaded; the test session's binds no
// key to Talvoro.
TEST_F(WaylandSession, SwayTellsItsConfiguration)
{
    const QString socket = qEnvironmentVariable("TALVORO_TEST_SWAYSOCK");
    if (socket.isEmpty())
        GTEST_SKIP() << "needs sway's control socket";
    const auto config = QCoro::waitFor(platform::readSwayConfig(socket));
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->contains(u"xwayland enable"_qs)) << config->toStdString();
    const QStringList commands{u"talvoro --hotkey-press"_qs, u"talvoro --toggle-recorder"_qs};
    EXPECT_EQ(QCoro::waitFor(platform::readSwayBoundKey(socket, commands)), std::nullopt);
    EXPECT_FALSE(QCoro::waitFor(platform::readSwayKeyRuns(socket, u"Mod4+space"_qs, u"focus mode_toggle"_qs)));
    EXPECT_EQ(QCoro::waitFor(platform::readSwayConfig(m_scratch.filePath(u"no-such-socket"_qs), 500)), std::nullopt);
}

// Before a paste the clipboard's contents are kept for the restore. Its owner may answer with
// nothing, or without end: the snapshot asks for each type once, the text first, stops at its
// deadline over all of them and leaves out what is too large. What did arrive comes back.
TEST_F(WaylandSession, TheSnapshotTakesTheClipboardInBoundedTimeAndSize)
{
    const struct {
        const char *mode;
        platform::SystemClipboard::Snapshot kept;
    } cases[] = {
        {"silent", {}},
        {"flood", {}},
        {"text", {{u"text/plain;charset=utf-8"_qs, "kept text"}, {u"UTF8_STRING"_qs, "kept text"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        QString asked;
        ASSERT_TRUE(startClipboardSource(c.mode, 31, asked));
        QElapsedTimer took;
        took.start();
        const platform::SystemClipboard::Snapshot snapshot = m_clipboard->snapshot();
        // One second per type (31 s for this owner) was the wait before; the bound is far below.
        EXPECT_LT(took.elapsed(), 10000);
        EXPECT_EQ(snapshot, c.kept);
        QStringList types = lines(asked);
        EXPECT_EQ(types.value(0), u"text/plain;charset=utf-8"_qs);
        EXPECT_EQ(types.removeDuplicates(), 0) << types.join(u' ').toStdString();

        if (!c.kept.isEmpty()) {
            m_clipboard->restore(snapshot);
            QByteArray pasted;
            EXPECT_TRUE(run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}, &pasted));
            EXPECT_EQ(pasted, QByteArray("kept text"));
        }
        TearDown();
        m_processes.clear();
    }
}

// The enhancement's clipboard context: the text of whatever client holds the clipboard, read
// while the event loop runs on. An owner that sends nothing, or data without end, gives no text
// once the deadline or the byte limit ends the read; our own text is answered from memory.
TEST_F(WaylandSession, TheClipboardTextIsReadWhileTheEventLoopRunsOn)
{
    auto *reader = dynamic_cast<platform::ClipboardTextReader *>(m_clipboard.get());
    ASSERT_NE(reader, nullptr);
    const auto read = [&](int &turns) {
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++turns; });
        tick.start(10);
        return testsupport::waitForResult(reader->clipboardText());
    };
    const struct {
        const char *mode;
        std::optional<QString> text;
    } owners[] = {{"text", u"kept text"_qs}, {"silent", std::nullopt}, {"flood", std::nullopt}};
    for (const auto &owner : owners) {
        SCOPED_TRACE(owner.mode);
        QString asked;
        ASSERT_TRUE(startClipboardSource(owner.mode, 4, asked));
        int turns = 0;
        EXPECT_EQ(read(turns), owner.text);
        EXPECT_EQ(lines(asked), QStringList{u"text/plain;charset=utf-8"_qs}) << "the text alone is asked for";
        if (!owner.text)
            EXPECT_GT(turns, 0) << "the event loop stood still while the owner kept the read waiting";
        TearDown();
        m_processes.clear();
    }

    const QString copied = u"Grüße, ★ and a second line\nof text"_qs;
    ASSERT_TRUE(run(QStringLiteral("wl-copy"), {copied}));
    int turns = 0;
    EXPECT_EQ(read(turns), copied);
    ASSERT_TRUE(m_clipboard->setText(u"our own"_qs, false));
    EXPECT_EQ(read(turns), u"our own"_qs);
}

// A paste puts back a clipboard of types only its program knows, each with its data.
TEST_F(WaylandSession, APasteGivesBackAClipboardOfAPrivateType)
{
    const QString privateType = QStringLiteral("application/x-talvoro-test-private");
    ASSERT_TRUE(run(QStringLiteral("wl-copy"), {QStringLiteral("--type"), privateType, QStringLiteral("private bytes")}));
    QString output;
    ASSERT_TRUE(startClient(Client::foot, output));
    auto settings = platform::Settings::makeInMemory();
    platform::ManualClock clock;
    CursorPaster paster(*settings, clock, *m_keys, m_front.get(), m_clipboard.get());
    const QString text = QStringLiteral("dictated over a private clipboard");
    EXPECT_EQ(QCoro::waitFor(paster.pasteAtCursor(text)), CursorPaster::Outcome::pasted);
    EXPECT_TRUE(waitUntil([&] { return contents(output) == text; })) << contents(output).toStdString();
    ASSERT_TRUE(paster.hasPendingRestore());
    clock.advance(std::chrono::milliseconds(CursorPaster::restoreDelayMs));

    QByteArray types, data;
    EXPECT_TRUE(run(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")}, &types));
    EXPECT_EQ(types, privateType.toUtf8() + '\n');
    EXPECT_TRUE(run(QStringLiteral("wl-paste"), {QStringLiteral("--type"), privateType}, &data));
    EXPECT_EQ(data, QByteArray("private bytes"));
}

// A copy from our own windows (History's copy button) after pastes replaces what the pastes put
// back on the compositor's clipboard: native windows paste the copied text, not the earlier one.
TEST_F(WaylandSession, ACopyAfterPastesReplacesWhatThePastesPutBack)
{
    ASSERT_TRUE(run(QStringLiteral("wl-copy"), {QStringLiteral("what was there before")}));
    QString output;
    ASSERT_TRUE(startClient(Client::foot, output));
    platform::ClipboardManager::setSessionClipboard(m_clipboard);
    const auto unregister = qScopeGuard([] { platform::ClipboardManager::setSessionClipboard({}); });
    auto settings = platform::Settings::makeInMemory();
    platform::ManualClock clock;
    CursorPaster paster(*settings, clock, *m_keys, m_front.get(), m_clipboard.get());
    QString pasted;
    for (const QString &text : {u"first dictation "_qs, u"second dictation "_qs}) {
        EXPECT_EQ(QCoro::waitFor(paster.pasteAtCursor(text)), CursorPaster::Outcome::pasted);
        pasted += text;
        EXPECT_TRUE(waitUntil([&] { return contents(output) == pasted; })) << contents(output).toStdString();
        clock.advance(std::chrono::milliseconds(CursorPaster::restoreDelayMs));
    }
    QByteArray clipboard;
    EXPECT_TRUE(run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}, &clipboard));
    EXPECT_EQ(clipboard, QByteArray("what was there before"));

    EXPECT_TRUE(platform::ClipboardManager::copyToClipboard(u"copied from the history"_qs));
    EXPECT_TRUE(run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}, &clipboard));
    EXPECT_EQ(clipboard, QByteArray("copied from the history"));
    // foot pastes it too.
    ASSERT_TRUE(m_keys->sendPaste(platform::PasteKeys::controlShiftV));
    EXPECT_TRUE(waitUntil([&] { return contents(output) == pasted + u"copied from the history"_qs; }))
        << contents(output).toStdString();
}

namespace {

// A text of about 50,000 characters: words with Latin-1 and other letters, line feeds and tabs,
// and a stretch of 600 different ideographs that takes several keymaps.
QString longText()
{
    const QStringList words{u"Grüße"_qs, u"aus"_qs, u"Wayland"_qs, u"naïve"_qs, u"café"_qs, u"★"_qs, u"日本語"_qs,
                            u"keys"_qs, u"typed"_qs, u"one"_qs, u"by"_qs, u"one"_qs, u"0123456789"_qs, u"(x+y)"_qs};
    QString text;
    for (int i = 0; text.size() < 24000; ++i)
        text += words[i % words.size()] + (i % 13 == 12 ? u"\n"_qs : i % 29 == 28 ? u"\t"_qs : u" "_qs);
    for (char32_t c = 0x4E00; c < 0x4E00 + 600; ++c)
        text += QString::fromUcs4(&c, 1);
    text += u"\n"_qs;
    for (int i = 0; text.size() < 50000; ++i)
        text += words[(i * 7) % words.size()] + (i % 11 == 10 ? u"\n"_qs : u" "_qs);
    return text;
}

} // namespace

// A long text typed on the compositor's virtual keyboard arrives whole: its keys go out in steps
// that the connection can take, and the connection (which the clipboard and the window list
// share) keeps working.
TEST_F(WaylandSession, ALongTypedTextArrivesWholeAndTheConnectionKeepsWorking)
{
    QSignalSpy lost(m_connection.get(), &platform::WaylandConnection::lost);
    QString output;
    ASSERT_TRUE(startClient(Client::foot, output));
    const QString text = longText();
    ASSERT_GE(text.size(), 50000);
    EXPECT_TRUE(QCoro::waitFor(m_keys->typeText(text)));
    EXPECT_TRUE(waitUntil([&] { return contents(output).size() >= text.size(); }, 120000))
        << contents(output).size() << " of " << text.size();
    EXPECT_EQ(contents(output), text);
    EXPECT_EQ(lost.size(), 0);

    ASSERT_TRUE(m_clipboard->setText(u"after the long text"_qs, false));
    QByteArray pasted;
    EXPECT_TRUE(run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}, &pasted));
    EXPECT_EQ(pasted, QByteArray("after the long text"));
    const auto front = m_front->frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->windowClass, u"foot"_qs);
}

// The compositor ends our connection (here for a request it refuses): a new one takes its place,
// and the keys, the clipboard and the window list work on it as before.
TEST_F(WaylandSession, ABrokenConnectionIsMadeAgain)
{
    const auto keyboard = seatKeyboard();
    ASSERT_TRUE(keyboard);
    QString output;
    ASSERT_TRUE(startClient(Client::foot, output));
    ASSERT_TRUE(breakConnection());

    EXPECT_TRUE(QCoro::waitFor(m_keys->typeText(u"typed after\n"_qs)));
    EXPECT_TRUE(waitUntil([&] { return contents(output) == u"typed after\n"_qs; })) << contents(output).toStdString();
    ASSERT_TRUE(m_clipboard->setText(u"set after"_qs, false));
    QByteArray pasted;
    EXPECT_TRUE(run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}, &pasted));
    EXPECT_EQ(pasted, QByteArray("set after"));
    const auto front = m_front->frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->windowClass, u"foot"_qs);
}

// The selection reader and the screen copy take up the new connection too. A copy under way
// when the old one broke ends; the selection made before is read again on the new connection
// (its window still in front), one made after it is read; the screen is copied again.
TEST_F(WaylandSession, TheSelectionAndTheScreenCopyWorkOnANewConnection)
{
    const auto keyboard = seatKeyboard();
    ASSERT_TRUE(keyboard);
    auto toplevels = platform::openWaylandToplevels(m_connection);
    ASSERT_TRUE(toplevels);
    auto reader = platform::makeWaylandSelectionReader(m_connection, SessionBackends::Clipboard::dataControl,
                                                       platform::WaylandToplevels::activatedWindowOf(toplevels));
    auto front = platform::makeWaylandFrontApplicationSource(toplevels);
    auto capture = platform::makeWaylandScreenCapture(toplevels, front);
    const QString before = QStringLiteral("selected before the break");
    const QString beforeOutput = startGtkField(before);
    ASSERT_TRUE(waitUntilFront(appIdOf(Client::gtkField)));
    ASSERT_TRUE(waitUntil([&] { return contents(beforeOutput) == before; })) << "the GTK field did not get the focus";
    ASSERT_TRUE(waitUntil([&] { return reader->selectedTextOfFrontWindow() == before; }));
    const auto window = capture->frontWindow();
    ASSERT_TRUE(window);
    auto copying = capture->captureWindow(window->windowID);

    ASSERT_TRUE(breakConnection());
    // The compositor had not copied the screen before it ended the connection (were it that
    // quick, the copy would be there).
    const auto copied = testsupport::waitForResult(std::move(copying));
    if (!copied)
        EXPECT_EQ(copied.error(), u"The connection to the compositor broke."_qs);
    EXPECT_EQ(reader->selectedTextOfFrontWindow(), before);

    // Another GTK field (a second one of the same application would hand over to the first).
    TearDown();
    m_processes.clear();
    const QString after = QStringLiteral("selected after the break ✓");
    const QString afterOutput = startGtkField(after, QStringLiteral("gtk-field-after.txt"));
    ASSERT_TRUE(waitUntilFront(appIdOf(Client::gtkField)));
    ASSERT_TRUE(waitUntil([&] { return contents(afterOutput) == after; })) << "the second GTK field did not get the focus";
    EXPECT_TRUE(waitUntil([&] { return reader->selectedTextOfFrontWindow() == after; }))
        << reader->selectedTextOfFrontWindow().value_or(u"(nothing)"_qs).toStdString();

    const auto now = capture->frontWindow();
    ASSERT_TRUE(now);
    const auto screen = testsupport::waitForResult(capture->captureWindow(now->windowID));
    ASSERT_TRUE(screen) << screen.error().toStdString();
    EXPECT_EQ(screen.value().image.size(), QSize(1280, 800));
}
