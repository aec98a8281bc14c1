/*
 * Runs a D-Bus session bus and a headless sway with XWayland as child processes, both in temporary
 * folders that their destructors remove. The constructors do the work and block until the sockets
 * exist; on failure they return early with m_error set, so a caller checks that before using an
 * address. A root process runs sway as another user, hence the bus that admits any user and the
 * xhost call that lets this process onto XWayland. The bus has to come first, because its address
 * reaches sway through commandEnvironment.
 */
#include "PrivateSway.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <optional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace onboardingrun {

namespace {

// Waits (for a service's start, timing nothing) until done() holds or 20 s have passed.
template<typename F>
bool waitUntil(F &&done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 20000)
            return false;
        // Waiting in the event loop lets QProcess notice that a child has exited, which the
        // condition for sway reads through state().
        QTest::qWait(20);
    }
    return true;
}

QString makeFolder(const char *pattern)
{
    // mkdtemp replaces the trailing XXXXXX in this buffer, so path holds the real name afterwards;
    // an empty result means failure.
    QByteArray path = QDir::tempPath().toLocal8Bit() + '/' + pattern;
    return mkdtemp(path.data()) ? QString::fromLocal8Bit(path) : QString();
}

void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // setpriv and env replace themselves with the command they run, so this pid is sway's own and
    // the signal reaches it directly.
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// The owner of the test desktop's sway session (its runtime folder's), who runs ours too.
std::optional<uid_t> swayUser()
{
    // The folder's owner counts: for /run/x/wayland-1 it is the owner of /run/x.
    const QString socket = qEnvironmentVariable("TALVORO_TEST_WAYLAND_DISPLAY");
    struct stat info {};
    if (socket.isEmpty() || ::stat(QFileInfo(socket).absolutePath().toLocal8Bit().constData(), &info) != 0)
        return std::nullopt;
    return info.st_uid;
}

} // namespace

SharedSessionBus::SharedSessionBus()
{
    // mkdtemp creates the folder with mode 0700; 0755 lets sway's user pass through it to the
    // socket.
    m_folder = makeFolder("talvoro-bus.XXXXXX");
    if (m_folder.isEmpty()) {
        m_error = QStringLiteral("no folder for the bus");
        return;
    }
    ::chmod(m_folder.toLocal8Bit().constData(), 0755);
    m_socket = m_folder + QStringLiteral("/bus");
    QFile config(m_folder + QStringLiteral("/bus.conf"));
    if (!config.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return;
    }
    // EXTERNAL identifies a client by its uid, and the policy for user "*" admits uids other than
    // the daemon's.
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" +
                 m_socket.toLocal8Bit() +
                 "</listen>\n  <auth>EXTERNAL</auth>\n"
                 "  <policy context=\"default\">\n    <allow user=\"*\"/>\n"
                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n"
                 "    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
    config.close();
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                                   QStringLiteral("--config-file=") + config.fileName()});
    if (!m_daemon.waitForStarted(10000) || !waitUntil([&] { return QFileInfo::exists(m_socket); })) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + QString::fromUtf8(m_daemon.readAll());
        return;
    }
    // Connecting needs the right to write the socket.
    ::chmod(m_socket.toLocal8Bit().constData(), 0777);
}

SharedSessionBus::~SharedSessionBus()
{
    // The daemon goes before the folder that holds its socket and configuration.
    stopProcess(m_daemon);
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

PrivateSway::PrivateSway(const QStringList &lines, const QMap<QString, QString> &commandEnvironment)
{
    const std::optional<uid_t> user = ::getuid() == 0 ? swayUser() : std::optional<uid_t>(::getuid());
    if (!user || *user == 0) {
        m_error = QStringLiteral("no user to run sway as (the test desktop's sway session is needed)");
        return;
    }
    m_folder = makeFolder("talvoro-sway.XXXXXX");
    // A gid of -1 leaves the group unchanged. With mode 0700, only sway's user and root can enter.
    if (m_folder.isEmpty() || ::chown(m_folder.toLocal8Bit().constData(), *user, gid_t(-1)) != 0 ||
        ::chmod(m_folder.toLocal8Bit().constData(), 0700) != 0) {
        m_error = QStringLiteral("no runtime folder for sway");
        return;
    }
    const QString displayFile = m_folder + QStringLiteral("/display");
    QFile config(m_folder + QStringLiteral("/config"));
    if (!config.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write sway's configuration");
        return;
    }
    QStringList all{QStringLiteral("output HEADLESS-1 resolution 1280x800"), QStringLiteral("xwayland enable")};
    all += lines;
    // The first X client, as sway's user, starts XWayland and lets this process's user in; then
    // it says which display XWayland is.
    const passwd *self = ::getpwuid(::getuid());
    if (!self) {
        m_error = QStringLiteral("this process's user has no name");
        return;
    }
    // The name is written only after xhost succeeded, so a non-empty display file also means that
    // this process may connect.
    all += QStringLiteral("exec sh -c 'xhost +si:localuser:%1 >/dev/null && echo \"$DISPLAY\" >%2'")
               .arg(QString::fromLocal8Bit(self->pw_name), displayFile);
    config.write(all.join(u'\n').toUtf8() + '\n');
    config.close();
    ::chmod(config.fileName().toLocal8Bit().constData(), 0644);

    QStringList command;
    if (::getuid() == 0)
        command << QStringLiteral("setpriv") << QStringLiteral("--reuid=%1").arg(*user)
                << QStringLiteral("--regid=%1").arg(*user) << QStringLiteral("--init-groups");
    // env -i starts from nothing: sway, and the commands its bindings run, see just the variables
    // listed here and those of commandEnvironment.
    command << QStringLiteral("env") << QStringLiteral("-i") << QStringLiteral("HOME=") + m_folder
            << QStringLiteral("XDG_RUNTIME_DIR=") + m_folder << QStringLiteral("WLR_BACKENDS=headless")
            << QStringLiteral("WLR_RENDERER=pixman") << QStringLiteral("WLR_LIBINPUT_NO_DEVICES=1");
    QMap<QString, QString> environment = commandEnvironment;
    if (!environment.contains(QStringLiteral("PATH")))
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        command << it.key() + u'=' + it.value();
    command << QStringLiteral("sway") << QStringLiteral("-c") << config.fileName();
    m_sway.setProcessChannelMode(QProcess::MergedChannels);
    // start() takes the list by reference, so it sees the arguments without the program name that
    // takeFirst() removed.
    m_sway.start(command.takeFirst(), command);
    if (!m_sway.waitForStarted(10000)) {
        m_error = QStringLiteral("sway did not start");
        return;
    }
    const bool up = waitUntil([&] {
        const QDir folder(m_folder);
        // QDir::System is what makes entryList include sockets. The pattern ends after one digit,
        // so wayland-1 matches and wayland-1.lock does not.
        const QStringList wayland = folder.entryList({QStringLiteral("wayland-[0-9]")}, QDir::System);
        const QStringList ipc = folder.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        QFile display(displayFile);
        const QString name = display.open(QIODevice::ReadOnly) ? QString::fromUtf8(display.readAll()).trimmed() : QString();
        // Until all three are there, the wait goes on only while sway runs; an exit ends it at
        // once with m_xDisplay still empty, which the check after the wait reports.
        if (wayland.isEmpty() || ipc.isEmpty() || name.isEmpty())
            return m_sway.state() == QProcess::NotRunning;
        m_waylandSocket = folder.filePath(wayland.first());
        m_swaySocket = folder.filePath(ipc.first());
        m_xDisplay = name;
        return true;
    });
    if (!up || m_xDisplay.isEmpty())
        m_error = QStringLiteral("sway or its XWayland did not come up: ") + log();
}

PrivateSway::~PrivateSway()
{
    stopProcess(m_sway);
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

QString PrivateSway::log()
{
    // readAll() empties the process's buffer, so the output is gathered in m_log and repeated
    // calls return all of it.
    m_log += QString::fromUtf8(m_sway.readAll());
    return m_log;
}

} // namespace onboardingrun
