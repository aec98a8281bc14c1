// The real program as the README runs it under sway: its windows on sway's own XWayland (not
// on another X server), its Wayland paths on sway, a native Wayland field in front. Two
// dictations of a new user (no microphone used before, so the first shows the "Using:" toast)
// with a Power Mode configuration for the field's application: sway's focused window, asked
// over its control socket all through each dictation, stays the field; the field receives the
// text; the language model's request carries the field's selection, its window's text and the
// clipboard set with wl-copy before each dictation; the speech request the configuration's
// language.

#include "ProgramDriver.h"

#include "Models/SettingsSchema.h"
#include "Models/TranscriptionModel.h"
#include "Platform/DesktopSession.h"
#include "Platform/KeyInjector.h"
#include "PowerMode/PowerModeConfig.h"
#include "Support/LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace talvoro;
using namespace talvoro::testing;
using talvoro::programtest::ProgramDriver;

namespace {

// The id links two checks: the Power Mode configuration is bound to it as its bundleIdentifier,
// and FocusLog's answers are compared with it. The field's window has to report this very app_id
// to sway; with another one the wait for the field in front would run out before any dictation.
constexpr auto fieldAppId = "org.talvoro.TestTextField";

// A client of the sway session, ended with the test.
class SessionClient {
public:
    // start() returns before the program is up, so the test waits for an effect of the client (its
    // output, the focus, a clipboard) and not for the constructor. Standard output stays unread in
    // the QProcess, which is what lets the test wait for xprop's first lines.
    SessionClient(const QProcessEnvironment &environment, const QString &program, const QStringList &arguments)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
    }
    // Kills and then waits, so that the child is gone before the QProcess member is destroyed. A
    // program that never started has no process id and is passed over.
    ~SessionClient()
    {
        if (m_process.state() != QProcess::NotRunning && m_process.processId() > 0) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

// The command line that runs a program as sway's user: the test desktop's sway runs as an
// unprivileged user of its own when the tests run as root.
QStringList asUser(uid_t uid, gid_t gid, const QStringList &command)
{
    // The first element is the program to run in both cases, so a caller can split the result with
    // takeFirst(). For uid 1001, {"xhost", "+x"} becomes {"setpriv", "--reuid=1001", "--regid=…",
    // "--init-groups", "xhost", "+x"}.
    if (::getuid() == uid)
        return command;
    return QStringList{u"setpriv"_qs, u"--reuid=%1"_qs.arg(uid), u"--regid=%1"_qs.arg(gid), u"--init-groups"_qs} +
           command;
}

// Runs a command to its end and is true only for a normal exit with code 0. The list is taken by
// value because the program's name is removed from it below.
bool runs(const QProcessEnvironment &environment, QStringList command, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // start() takes its arguments by reference, so it sees the list after takeFirst() has
    // shortened it, whichever argument is evaluated first.
    process.start(command.takeFirst(), command);
    // This is false after 20 seconds and also when the program could not be started; in that
    // second case there is no process id and nothing to kill.
    if (!process.waitForFinished(20000)) {
        if (process.processId() > 0)
            process.kill();
        process.waitForFinished(5000);
        return false;
    }
    // The output is handed over before the exit code is looked at, so a failing command fills it
    // too. Callers test the result first and compare the output second.
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The number of the X display of sway's XWayland: the /tmp/.X11-unix socket that the sway
// process listens on (it starts XWayland when the first client connects).
std::optional<int> xwaylandDisplayOf(qint64 swayPid)
{
    QByteArray listing;
    // A process id of 0 is what a control socket's name without a number yields, and it ends here
    // before ss is run.
    if (swayPid <= 0 || !runs(QProcessEnvironment::systemEnvironment(), {u"ss"_qs, u"-xlp"_qs}, &listing))
        return std::nullopt;
    static const QRegularExpression socket(u"/tmp/\\.X11-unix/X(\\d+)"_qs);
    // The comma closes the number: "pid=123," does not match a line holding "pid=1234,".
    const QString owner = u"pid=%1,"_qs.arg(swayPid);
    for (const QString &line : QString::fromLocal8Bit(listing).split(u'\n')) {
        if (!line.contains(owner))
            continue;
        // sway listens on other sockets as well, such as its control socket. Those lines carry its
        // pid but no X11 path, and the loop goes on past them. "/tmp/.X11-unix/X3" gives 3.
        if (const auto match = socket.match(line); match.hasMatch())
            return match.captured(1).toInt();
    }
    return std::nullopt;
}

// Asks sway over its control socket, every 50 ms from start() to stop(), which window has the
// focus, and keeps each answer (the window's application id, else its X11 class, else its
// name; "-" when none has it).
class FocusLog {
public:
    explicit FocusLog(QString socketPath)
        : m_path(std::move(socketPath))
    {}
    // Joins the polling thread, since destroying a joinable std::thread ends the whole process. A
    // test that leaves early through an ASSERT relies on this.
    ~FocusLog() { stop(); }

    void start()
    {
        // Ends a run still going, because assigning to a joinable std::thread would terminate the
        // program. The log can therefore be started again and again, and each run begins with an
        // empty list.
        stop();
        {
            std::lock_guard lock(m_mutex);
            m_seen.clear();
        }
        // Set before the thread exists: poll() tests it first and would otherwise leave without a
        // single answer.
        m_running = true;
        m_thread = std::thread([this] { poll(); });
    }
    // Can be called repeatedly or before any start(); it then returns what the last run left, or
    // an empty list. The join waits for the poll under way, including its sleep.
    QStringList stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    // Searches the tree depth first and returns the first focused node that has a name of some
    // kind. The "X11:" prefix keeps a window on XWayland from passing for a native one: class
    // "foo" gives "X11:foo", which never equals the app id "foo".
    static QString focusedIn(const QJsonObject &node)
    {
        if (node.value(u"focused"_qs).toBool()) {
            const QString appId = node.value(u"app_id"_qs).toString();
            if (!appId.isEmpty())
                return appId;
            const QString windowClass = node.value(u"window_properties"_qs).toObject().value(u"class"_qs).toString();
            // The plain name serves for a focused node that is no application window, such as an
            // empty workspace.
            return !windowClass.isEmpty() ? u"X11:"_qs + windowClass : node.value(u"name"_qs).toString();
        }
        // sway keeps floating windows in a list of their own, so a search of "nodes" alone would
        // miss the focus when a floating window has it.
        for (const char *children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue &child : node.value(QLatin1String(children)).toArray()) {
                if (const QString found = focusedIn(child.toObject()); !found.isEmpty())
                    return found;
            }
        }
        return {};
    }

    // A stream socket may hand over a message in pieces, so this reads on until the whole size has
    // arrived. An end of stream or an error before that makes it false.
    static bool readAll(int fd, char *buffer, size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::read(fd, buffer, size);
            if (n <= 0)
                return false;
            buffer += n;
            size -= size_t(n);
        }
        return true;
    }

    // One GET_TREE exchange of sway's IPC: "i3-ipc", the payload's length, the message type.
    std::optional<QJsonObject> tree(int fd)
    {
        // 14 bytes are the 6 of "i3-ipc", 4 for the length and 4 for the type. The request has no
        // payload, hence length 0, and type 4 is GET_TREE. Both numbers go in the machine's own
        // byte order, as the protocol has it.
        char request[14];
        std::memcpy(request, "i3-ipc", 6);
        const quint32 header[2] = {0, 4};
        std::memcpy(request + 6, header, sizeof header);
        if (::write(fd, request, sizeof request) != ssize_t(sizeof request))
            return std::nullopt;
        char reply[14];
        if (!readAll(fd, reply, sizeof reply))
            return std::nullopt;
        quint32 length = 0;
        // The reply has the same layout, so its length starts at byte 6, behind the magic string.
        std::memcpy(&length, reply + 6, sizeof length);
        QByteArray payload(qsizetype(length), Qt::Uninitialized);
        // The payload is read in full even if the focus stands early in it: the connection is used
        // again, and the next reply has to begin at a header.
        if (!readAll(fd, payload.data(), length))
            return std::nullopt;
        // A payload that is no JSON object becomes an empty object, in which no focus is found;
        // poll() logs that as "-".
        return QJsonDocument::fromJson(payload).object();
    }

    void poll()
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(m_path);
        // The address was zeroed and at most one byte less than its size is copied, so the path
        // keeps its terminating zero.
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        const bool connected =
            fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        while (m_running) {
            // A failed connection or exchange is logged as an answer of its own. It differs from
            // the field's id, so a silent sway fails the focus check instead of leaving a gap in
            // the log.
            const auto answer = connected ? tree(fd) : std::nullopt;
            const QString focused = answer ? focusedIn(*answer) : u"(sway did not answer)"_qs;
            {
                // The lock covers the append alone; the exchange with sway happens outside it.
                std::lock_guard lock(m_mutex);
                m_seen.append(focused.isEmpty() ? u"-"_qs : focused);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (fd >= 0)
            ::close(fd);
    }

    QString m_path;
    std::atomic<bool> m_running = false;
    std::thread m_thread;
    std::mutex m_mutex;
    QStringList m_seen;
};

// The answers in runs: "a ×3, b ×40, a ×7".
QString inRuns(const QStringList &answers)
{
    QStringList runs;
    // The loop has no step of its own: i jumps to the end of the run, which lies at least one
    // further on. For a, a, b the first round takes 0 to 2 as "a ×2", the second 2 to 3 as "b ×1".
    for (qsizetype i = 0; i < answers.size();) {
        qsizetype end = i;
        while (end < answers.size() && answers[end] == answers[i])
            ++end;
        runs.append(u"%1 ×%2"_qs.arg(answers[i]).arg(end - i));
        i = end;
    }
    return runs.join(u", "_qs);
}

QString contents(const QString &path)
{
    QFile file(path);
    // A file that can't be opened reads as empty, so before the field has written it the count of
    // pasted texts is 0.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Picks one endpoint out of the log, so that a query of /api/tags doesn't count as a generation.
QList<RecordedRequest> requestsTo(const LoopbackHttpServer &server, const QString &path)
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : server.requests())
        if (request.path == path)
            found.append(request);
    return found;
}

} // namespace

// Order matters in the set-up: XWayland runs and admits this user before the program connects, the
// settings are written before it starts, and the field has focus and selection before the first
// dictation.
TEST(SwayProgram, TwoDictationsOnSwaysXWaylandKeepTheFieldInFrontWithItsOwnContext)
{
    const QString socket = qEnvironmentVariable("TALVORO_TEST_WAYLAND_DISPLAY");
    const QString swaySocket = qEnvironmentVariable("TALVORO_TEST_SWAYSOCK");
    if (socket.isEmpty() || swaySocket.isEmpty())
        GTEST_SKIP() << "needs the headless sway session of scripts/run-tests";
    if (const QString missing = ProgramDriver::missingDesktop(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    for (const char *tool : {"xhost", "xprop", "ss", "wl-copy", "wl-paste", "setpriv"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << "needs " << tool;

    // sway's user (its socket's owner) and process (named in its control socket's name).
    struct stat owner {};
    // The socket is used as a file path here, so the variable has to hold a full path and not a
    // bare display name.
    ASSERT_EQ(::stat(QFile::encodeName(socket).constData(), &owner), 0);
    // A name such as "sway-ipc.1000.4321.sock" splits at the dots, and section 2 is the process
    // id, 4321.
    const qint64 swayPid = QFileInfo(swaySocket).fileName().section(u'.', 2, 2).toLongLong();
    const std::optional<int> display = xwaylandDisplayOf(swayPid);
    ASSERT_TRUE(display) << "sway listens on no X11 socket";
    const QString displayName = u":%1"_qs.arg(*display);

    // XWayland comes with sway's user's first client and lets in that user alone: a client of
    // sway's user keeps it running and lets this user in.
    QProcessEnvironment x11 = QProcessEnvironment::systemEnvironment();
    x11.insert(u"DISPLAY"_qs, displayName);
    x11.remove(u"XAUTHORITY"_qs);
    QStringList spy = asUser(owner.st_uid, owner.st_gid, {u"xprop"_qs, u"-root"_qs, u"-spy"_qs});
    // xprop prints the root window's properties and then stays to watch them. Its first output
    // proves that XWayland accepts connections, and its staying keeps the server up for the test.
    SessionClient xwayland(x11, spy.takeFirst(), spy);
    ASSERT_TRUE(xwayland.process().waitForReadyRead(30000)) << "XWayland did not start";
    if (::getuid() != owner.st_uid) {
        const passwd *me = ::getpwuid(::getuid());
        ASSERT_NE(me, nullptr);
        const QString allowed = u"+si:localuser:"_qs + QString::fromLocal8Bit(me->pw_name);
        ASSERT_TRUE(runs(x11, asUser(owner.st_uid, owner.st_gid, {u"xhost"_qs, allowed}))) << "xhost";
    }

    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QProcessEnvironment native = QProcessEnvironment::systemEnvironment();
    // Without DISPLAY these clients can't fall back to X11, where sway would report a window class
    // in place of an app id.
    native.remove(u"DISPLAY"_qs);
    native.remove(u"XDG_CURRENT_DESKTOP"_qs);
    native.insert(u"WAYLAND_DISPLAY"_qs, socket);
    native.insert(u"QT_QPA_PLATFORM"_qs, u"wayland"_qs);
    if (native.value(u"XDG_RUNTIME_DIR"_qs).isEmpty())
        native.insert(u"XDG_RUNTIME_DIR"_qs, scratch.path());

    LoopbackHttpServer speech;
    // The transcript and the model's answer differ on purpose of the checks: "Budget noted." in
    // the field shows that the text went through the language model and was not pasted as
    // dictated.
    speech.on("POST", u"/v1/audio/transcriptions"_qs, ScriptedResponse::json(200, R"({"text":"Note the budget."})"));
    LoopbackHttpServer llm;
    llm.on("GET", u"/api/tags"_qs, ScriptedResponse::json(200, QByteArray(R"({"models":[{"name":"mistral"}]})")));
    llm.on("POST", u"/api/generate"_qs, ScriptedResponse::json(200, QByteArray(R"({"response":"Budget noted."})")));

    ProgramDriver program;
    QProcessEnvironment &session = program.environment();
    session.insert(u"DISPLAY"_qs, displayName);
    session.remove(u"XAUTHORITY"_qs);
    // xcb puts the program's windows on XWayland, while WAYLAND_DISPLAY and SWAYSOCK leave sway
    // itself within its reach.
    session.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
    session.insert(u"WAYLAND_DISPLAY"_qs, socket);
    session.insert(u"SWAYSOCK"_qs, swaySocket);
    session.remove(u"XDG_CURRENT_DESKTOP"_qs);
    session.remove(u"XDG_SESSION_TYPE"_qs);
    {
        // A new user: no microphone used before, the enhancement off but for the configuration.
        auto settings = program.settings();
        settings::hasCompletedOnboarding.set(*settings, true);
        settings::enableAnnouncements.set(*settings, false);
        settings::isSoundFeedbackEnabled.set(*settings, false);
        const CustomCloudModel model(QUuid::createUuid(), u"loopback-speech"_qs, u"Loopback Speech"_qs, QString(),
                                     speech.url(u"/v1/audio/transcriptions"_qs).toString(), QString(), u"whisper-1"_qs);
        settings::customCloudModels.set(
            *settings, QJsonDocument(CustomCloudModel::listToJson({model})).toJson(QJsonDocument::Compact));
        settings::currentTranscriptionModel.set(*settings, model.name());
        settings::useClipboardContext.set(*settings, true);
        settings::useScreenCaptureContext.set(*settings, true);
        settings::selectedAIProvider.set(*settings, u"Ollama"_qs);
        settings::ollamaBaseURL.set(*settings, llm.baseUrl().toString());
        PowerModeConfig notes{.name = u"Notes"_qs, .emoji = u"📝"_qs};
        notes.appConfigs =
            QList<AppConfig>{AppConfig{.bundleIdentifier = QString::fromLatin1(fieldAppId), .appName = u"Notes"_qs}};
        notes.isAIEnhancementEnabled = true;
        notes.useScreenCapture = true;
        // No other setting written here names a language, so "de" in the speech request points to
        // the configuration.
        notes.selectedLanguage = u"de"_qs;
        settings::powerModeConfigurations.set(*settings, PowerModeConfig::encodeList({notes}));
        // The precondition of the first dictation; the same key is expected to be present once
        // that dictation is over.
        ASSERT_FALSE(settings->contains(settings::lastUsedMicrophoneDeviceID));
    }
    ASSERT_TRUE(program.start());

    // The field in front, its first line selected while it is (by a key: the field's first).
    FocusLog focus(swaySocket);
    // Samples for about 120 ms and takes the first answer, or an empty string if there was none.
    // It uses the same FocusLog as dictate(), so the two must not overlap.
    const auto focusedNow = [&] {
        focus.start();
        QTest::qWait(120);
        return focus.stop().value(0);
    };
    const QString fieldFile = scratch.filePath(u"field.txt"_qs);
    const QString selected = u"Quarterly budget review"_qs;
    const QStringList fieldArguments{fieldFile, selected + u"\nMeeting at noon"_qs, selected};
    SessionClient field(native, QStringLiteral(TALVORO_WAYLAND_TEXT_FIELD), fieldArguments);
    ASSERT_TRUE(program.waitFor([&] { return focusedNow() == QLatin1String(fieldAppId); }))
        << "the field did not come to the front: " << focusedNow().toStdString();
    const auto keyboard = platform::makeWaylandKeyInjector(platform::connectToWayland(socket.toLocal8Bit()));
    // A Wayland client needs an input event to set the primary selection, which is why a key is
    // sent once the field has the focus.
    ASSERT_TRUE(keyboard && keyboard->sendReturn()); // the field's first key selects
    ASSERT_TRUE(program.waitFor([&] {
        QByteArray primary;
        return runs(native, {u"wl-paste"_qs, u"--primary"_qs, u"--no-newline"_qs}, &primary) &&
               primary == selected.toUtf8();
    })) << "the field's selection did not reach the compositor";

    // The ASSERTs in here return from the lambda alone, so the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to end the test as well.
    const auto dictate = [&](const QString &clipboard, bool withSelection) {
        // The second dictation finds the first one's text still in the field, so success is a
        // count above the earlier one and not the mere presence of the text.
        const qsizetype pastedBefore = contents(fieldFile).count(u"Budget noted."_qs);
        // A Wayland clipboard lives as long as its owner. In the foreground wl-copy stays this
        // object's child and serves the text until the dictation's checks are done.
        SessionClient copy(native, u"wl-copy"_qs, {u"--foreground"_qs, clipboard});
        ASSERT_TRUE(program.waitFor([&] {
            QByteArray pasted;
            return runs(native, {u"wl-paste"_qs, u"--no-newline"_qs}, &pasted) && pasted == clipboard.toUtf8();
        })) << "the copy did not reach the compositor";
        // Emptied for each dictation, so that the checks for exactly one request count this
        // dictation alone.
        speech.clearRequests();
        llm.clearRequests();

        focus.start();
        ASSERT_TRUE(program.toggleRecorder());
        ASSERT_TRUE(program.waitForRecording(1.5));
        ASSERT_TRUE(program.toggleRecorder());
        const bool pasted =
            program.waitFor([&] { return contents(fieldFile).count(u"Budget noted."_qs) > pastedBefore; });
        // Goes on sampling after the paste, so a window that takes the focus late is still
        // recorded.
        QTest::qWait(300);
        const QStringList seen = focus.stop();
        EXPECT_TRUE(pasted) << "the field holds: " << contents(fieldFile).toStdString()
                            << program.errors().toStdString();
        // all_of is true for an empty list, so a log without answers has to fail here.
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_TRUE(std::all_of(seen.cbegin(), seen.cend(),
                                [](const QString &window) { return window == QLatin1String(fieldAppId); }))
            << "sway's focus during the dictation: " << inRuns(seen).toStdString();

        const auto speechRequests = requestsTo(speech, u"/v1/audio/transcriptions"_qs);
        ASSERT_EQ(speechRequests.size(), 1);
        ASSERT_TRUE(speechRequests.first().field("language"));
        EXPECT_EQ(speechRequests.first().field("language")->data, "de") << "the configuration's language";
        const auto generated = requestsTo(llm, u"/api/generate"_qs);
        ASSERT_EQ(generated.size(), 1) << "the configuration's enhancement; " << program.errors().toStdString();
        const QString system = generated.first().json().object().value(u"system"_qs).toString();
        if (withSelection)
            EXPECT_TRUE(
                system.contains(u"<CURRENTLY_SELECTED_TEXT>\n"_qs + selected + u"\n</CURRENTLY_SELECTED_TEXT>"_qs))
                << system.toStdString();
        EXPECT_TRUE(system.contains(u"<CLIPBOARD_CONTEXT>\n"_qs + clipboard + u"\n</CLIPBOARD_CONTEXT>"_qs))
            << system.toStdString();
        EXPECT_TRUE(system.contains(u"<CURRENT_WINDOW_CONTEXT>\nActive Window: Talvoro test text field\n"_qs))
            << system.toStdString();
        // This line is neither in the selection nor in a clipboard text, so its presence shows
        // that the window's text was read.
        EXPECT_TRUE(system.contains(u"Meeting at noon"_qs))
            << "the field's text, read off the screen: " << system.toStdString();
    };
    {
        SCOPED_TRACE("the first dictation, with the \"Using:\" toast");
        ASSERT_NO_FATAL_FAILURE(dictate(u"first copied text"_qs, true));
    }
    EXPECT_TRUE(program.settings()->contains(settings::lastUsedMicrophoneDeviceID));
    {
        SCOPED_TRACE("the second dictation");
        // The first paste took the selected line's place.
        ASSERT_NO_FATAL_FAILURE(dictate(u"second copied text, copied since"_qs, false));
    }
    program.stop();
}
