// The real program's dictation from the key's release to the text in another application's
// window: the program of this build on an X server, with its recorder panel and views, its
// default dictation key (Right Super) held to talk and released, a cloud transcription model
// answered at once by a loopback server, and the paste into a text field of another program (a
// copy of this one in its receiver mode), which reports when the text arrived. Each dictation
// holds the key for 1.9 s (a shorter press is a tap, which leaves the dictation running
// hands-free) and so records about that much of the sound server's microphone.
//
// Reported per dictation, from the program's own log (stamped with the same monotonic clock)
// and the loopback server: the whole span (release to text in the field), release to the
// transcription's start (the recorder stopped and the file closed), to the upload's first byte
// on the server, the upload on the server (first byte to last), the answer to the paste asked
// for, and the paste (asked for to text in the field). With --busy N, N processes that only
// spin run beside it (a busy machine of N more runnable threads), started after the program.
//
//   DictationLatencyBenchmark [runs] [--busy N] [--program PATH] [--steps]   (default 10 runs)
// (--steps: each dictation's log lines, timed from the release)
//
// Needs an X server with XTest and a window manager, a session bus and a sound server:
// benchmarks/DictationLatencyBenchmark.sh starts a private set of them.
#include "Models/TranscriptionModel.h"
#include "Models/SettingsSchema.h"
#include "Platform/Settings.h"
#include "Support/LoopbackHttpServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QVBoxLayout>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace settings = talvoro::settings;
using talvoro::testing::LoopbackHttpServer;
using talvoro::testing::ScriptedResponse;
using Steady = std::chrono::steady_clock;

namespace {

const QString transcript = QStringLiteral("Ask not what your country can do for you.");
const QString receiverTitle = QStringLiteral("Dictation target");

// The monotonic clock in ms, as the program's stamped log and the receiver write it.
double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double msOf(Steady::time_point t)
{
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// The receiver: a window of its own with a text field. Each time the field holds text it prints
// "text <monotonic ms> <text>"; the line "clear" on its input empties the field.
int runReceiver(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(receiverTitle);
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    layout->addWidget(field);
    window.resize(640, 80);
    QObject::connect(field, &QLineEdit::textChanged, field, [](const QString &text) {
        if (text.isEmpty())
            return;
        std::printf("text %.3f %s\n", monotonicMs(), text.toUtf8().constData());
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[256];
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line);
        if (got <= 0) {
            app.quit();
            return;
        }
        field->clear();
        std::printf("cleared\n");
        std::fflush(stdout);
    });
    window.show();
    field->setFocus();
    std::printf("ready %llu\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);
    return app.exec();
}

bool waitFor(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

struct Stats {
    double median = 0, p90 = 0, max = 0;
};

Stats summarize(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, size_t(0.9 * double(v.size())))], v.back()};
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

// A process's lines as they come, each with the monotonic time it was read at.
class Lines {
public:
    explicit Lines(QProcess &process, bool errors)
        : m_process(process),
          m_errors(errors)
    {}
    void poll()
    {
        m_partial += m_errors ? m_process.readAllStandardError() : m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_partial.indexOf('\n')) >= 0) {
            m_lines.push_back(QString::fromUtf8(m_partial.left(end)));
            m_partial.remove(0, end + 1);
        }
    }
    // The first line from `from` on that contains `text`: its index, or -1.
    qsizetype find(const QString &text, qsizetype from = 0)
    {
        poll();
        for (qsizetype i = from; i < qsizetype(m_lines.size()); ++i)
            if (m_lines[size_t(i)].contains(text))
                return i;
        return -1;
    }
    const QString &at(qsizetype i) const { return m_lines[size_t(i)]; }
    qsizetype size() const { return qsizetype(m_lines.size()); }
    // The monotonic stamp a stamped log line starts with, or -1.
    static double stamp(const QString &line)
    {
        bool ok = false;
        const double t = line.section(QLatin1Char(' '), 0, 0).toDouble(&ok);
        return ok ? t : -1;
    }

private:
    QProcess &m_process;
    bool m_errors;
    QByteArray m_partial;
    std::vector<QString> m_lines;
};

void key(Display *display, KeySym symbol, bool press)
{
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), press ? True : False, CurrentTime);
    XFlush(display);
}

QString xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(10000);
    return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "--receiver")
            return runReceiver(argc, argv);

    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    int runs = 10, busy = 0;
    QString program = QStringLiteral(TALVORO_PROGRAM);
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--busy" && i + 1 < args.size())
            busy = args[++i].toInt();
        else if (args[i] == u"--program" && i + 1 < args.size())
            program = args[++i];
        else if (args[i].toInt() > 0)
            runs = args[i].toInt();
    }
    Display *display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "needs an X server with XTest (run it through benchmarks/DictationLatencyBenchmark.sh)\n");
        return 2;
    }

    LoopbackHttpServer speech;
    speech.on("POST", QStringLiteral("/v1/audio/transcriptions"),
              ScriptedResponse::json(200, QJsonDocument(QJsonObject{{QStringLiteral("text"), transcript}}).toJson()));

    QTemporaryDir home;
    {
        auto stored = talvoro::platform::Settings::makeFileStore(
            home.filePath(QStringLiteral("config/com.tamsek.talvoro/settings.json")));
        settings::hasCompletedOnboarding.set(*stored, true);
        settings::enableAnnouncements.set(*stored, false);
        settings::isSoundFeedbackEnabled.set(*stored, false);
        settings::isSystemMuteEnabled.set(*stored, false);
        const talvoro::CustomCloudModel model(QUuid::createUuid(), QStringLiteral("loopback-speech"),
                                              QStringLiteral("Loopback Speech"), QString(),
                                              speech.url(QStringLiteral("/v1/audio/transcriptions")).toString(),
                                              QString(), QStringLiteral("whisper-1"));
        settings::customCloudModels.set(
            *stored, QJsonDocument(talvoro::CustomCloudModel::listToJson({model})).toJson(QJsonDocument::Compact));
        settings::currentTranscriptionModel.set(*stored, model.name());
    }
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("TALVORO_LOG_STDERR"), QStringLiteral("1"));
    env.insert(QStringLiteral("TALVORO_LOG_MONOTONIC"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const QString recordings = home.filePath(QStringLiteral("data/com.tamsek.Talvoro/Recordings"));

    // The other application: its window has the focus when the keys come.
    QProcess receiver;
    receiver.setProcessEnvironment(env);
    receiver.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--receiver")});
    Lines received(receiver, false);
    if (!receiver.waitForStarted(10000) || !waitFor([&] { return received.find(QStringLiteral("ready")) >= 0; }, 20000)) {
        std::fprintf(stderr, "the receiver window did not start\n");
        return 1;
    }
    const QString window = received.at(received.find(QStringLiteral("ready"))).section(QLatin1Char(' '), 1, 1);

    QProcess talvoro;
    talvoro.setProcessEnvironment(env);
    talvoro.start(program, {});
    Lines log(talvoro, true);
    const auto stopAll = [&] {
        if (talvoro.state() == QProcess::Running && talvoro.processId() > 0) {
            ::kill(pid_t(talvoro.processId()), SIGTERM);
            if (!talvoro.waitForFinished(15000))
                talvoro.kill();
        }
        receiver.closeWriteChannel();
        if (!receiver.waitForFinished(5000))
            receiver.kill();
    };
    if (!talvoro.waitForStarted(10000) ||
        !waitFor([&] { return log.find(QStringLiteral("Resetting recording state on launch")) >= 0; }, 60000)) {
        std::fprintf(stderr, "the program did not start\n");
        stopAll();
        return 1;
    }
    // The hotkeys are watched a moment after the start.
    waitFor([] { return false; }, 1500);

    std::vector<pid_t> spinners;
    for (int i = 0; i < busy; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile unsigned long n = 0;
            for (;;)
                n = n + 1;
        }
        if (pid > 0)
            spinners.push_back(pid);
    }

    std::vector<double> whole, toStart, toUpload, upload, toPaste, paste;
    int done = 0, failures = 0;
    for (int run = 0; run < runs + 1 && failures < 3; ++run) {
        // The target window has the focus, as the user's editor would.
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        receiver.write("clear\n");
        const qsizetype clearedFrom = received.size();
        waitFor([&] { return received.find(QStringLiteral("cleared"), clearedFrom) >= 0; }, 5000);
        const qsizetype textFrom = received.size();
        const int requestsBefore = speech.requestCount();
        const qsizetype logFrom = log.size();
        // Hold the key long enough for push-to-talk, then let go.
        const auto pressed = Steady::now();
        key(display, XK_Super_R, true);
        const auto recordedBytes = [&] {
            const QFileInfoList files = QDir(recordings).entryInfoList({QStringLiteral("*.wav")}, QDir::Files,
                                                                       QDir::Time);
            return files.isEmpty() ? qint64(0) : files.first().size();
        };
        const bool recording = waitFor([&] { return log.find(QStringLiteral("Showing mini recorder"), logFrom) >= 0; },
                                       10000) &&
                               waitFor([&] { return recordedBytes() > 44 + 19200; }, 10000) &&
                               waitFor([&] { return Steady::now() - pressed > std::chrono::milliseconds(1900); }, 5000);
        const double released = monotonicMs();
        key(display, XK_Super_R, false);
        if (!recording) {
            std::fprintf(stderr, "run %d: the recording did not start\n", run);
            ++failures;
            waitFor([] { return false; }, 2000);
            continue;
        }
        if (!waitFor([&] { return received.find(transcript.left(10), textFrom) >= 0; }, 20000)) {
            std::fprintf(stderr, "run %d: the text did not arrive in the other window; the program said:\n", run);
            for (qsizetype i = logFrom; i < log.size(); ++i)
                std::fprintf(stderr, "  %s\n", qPrintable(log.at(i)));
            ++failures;
            waitFor([] { return false; }, 2000);
            continue;
        }
        const double arrived = received.at(received.find(transcript.left(10), textFrom)).section(QLatin1Char(' '), 1, 1).toDouble();
        const qsizetype started = log.find(QStringLiteral("Starting transcription"), logFrom);
        const double startedAt = started >= 0 ? Lines::stamp(log.at(started)) : -1;
        double firstByte = -1, lastByte = -1;
        if (speech.requestCount() > requestsBefore) {
            const auto request = speech.lastRequest();
            firstByte = msOf(request.firstByteAt);
            lastByte = msOf(request.completeAt);
        }
        const qsizetype pasting = log.find(QStringLiteral("Pasting the transcript"), logFrom);
        const double pasteAt = pasting >= 0 ? Lines::stamp(log.at(pasting)) : -1;
        // --steps: what the program logged, in ms from the release.
        if (args.contains(QStringLiteral("--steps"))) {
            std::printf("run %d: the server had the upload from %.1f to %.1f ms, the text was in the field at %.1f ms\n",
                        run, firstByte - released, lastByte - released, arrived - released);
            for (qsizetype i = logFrom; i < log.size(); ++i)
                if (Lines::stamp(log.at(i)) >= released)
                    std::printf("  %8.1f  %s\n", Lines::stamp(log.at(i)) - released,
                                qPrintable(log.at(i).section(QLatin1Char(' '), 1)));
        }
        // Let the paster put the clipboard back and the panel close before the next one.
        waitFor([] { return false; }, 1500);
        if (run == 0)
            continue; // the first one warms up the connection and the store
        ++done;
        whole.push_back(arrived - released);
        if (startedAt > 0)
            toStart.push_back(startedAt - released);
        if (firstByte > 0) {
            toUpload.push_back(firstByte - released);
            upload.push_back(lastByte - firstByte);
        }
        if (pasteAt > 0 && lastByte > 0) {
            toPaste.push_back(pasteAt - lastByte);
            paste.push_back(arrived - pasteAt);
        }
    }
    for (pid_t pid : spinners)
        if (pid > 0)
            ::kill(pid, SIGKILL);
    for (pid_t pid : spinners)
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    const QString load = loadAverage();
    stopAll();
    XCloseDisplay(display);

    std::printf("key release to text in another program's window: %d dictations, %d busy processes beside; load "
                "average %s\n",
                done, busy, qPrintable(load));
    const auto row = [](const char *name, const std::vector<double> &v) {
        const Stats s = summarize(v);
        std::printf("  %-42s median %7.1f ms  p90 %7.1f ms  max %7.1f ms  (%zu)\n", name, s.median, s.p90, s.max,
                    v.size());
    };
    row("whole span", whole);
    row("release to the transcription's start", toStart);
    row("release to the upload's first byte", toUpload);
    row("upload on the server (first byte to last)", upload);
    row("upload's last byte to the paste (50 ms wait)", toPaste);
    row("paste asked for to text in the field", paste);
    return done > 0 ? 0 : 1;
}
