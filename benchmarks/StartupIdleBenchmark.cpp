// The program as a user starts it: the time from its start to its first window on the X server,
// and, after it has sat idle for a while, its resident memory, its threads and the processor
// time it used while idle. Every run starts cold in fresh data and settings folders. Goals: the
// first window in under 400 ms, at most 120 MB and 20 threads after 10 s idle, and no
// processor time spent idle beyond a few milliseconds a second.
//
//   StartupIdleBenchmark [runs] [idle seconds]    (default 5 runs, 10 s)
//
// Needs an X server ($DISPLAY): a bare one (no window manager) sees the window's map at once;
// under a window manager the first window counts when the manager lists it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

using Steady = std::chrono::steady_clock;

namespace {

long windowPid(Display *display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &items, &after, &data) == Success &&
        data && items == 1)
        pid = long(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

int ignoreErrors(Display *, XErrorEvent *)
{
    return 0; // windows of other clients may go while they are looked at
}

// Waits for a mapped top-level window of the process; the time it appeared, or nothing.
std::optional<Steady::time_point> waitForWindow(Display *display, long pid, std::chrono::seconds limit)
{
    const auto deadline = Steady::now() + limit;
    while (Steady::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            Window window = None;
            if (event.type == MapNotify)
                window = event.xmap.window;
            else if (event.type != PropertyNotify) // the window manager's client list may have changed
                continue;
            const auto now = Steady::now();
            if (window != None && windowPid(display, window) == pid)
                return now;
            if (event.type == PropertyNotify &&
                event.xproperty.atom == XInternAtom(display, "_NET_CLIENT_LIST", False)) {
                Atom type = None;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char *data = nullptr;
                bool found = false;
                if (XGetWindowProperty(display, DefaultRootWindow(display), event.xproperty.atom, 0, 4096, False,
                                       XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
                    data) {
                    const auto *clients = reinterpret_cast<const unsigned long *>(data);
                    for (unsigned long i = 0; i < items && !found; ++i)
                        found = windowPid(display, Window(clients[i])) == pid;
                }
                if (data)
                    XFree(data);
                if (found)
                    return now;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

long statusField(long pid, const char *name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(int(qstrlen(name))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// User plus system processor time of the process, in milliseconds.
double cpuMs(long pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "StartupIdleBenchmark needs an X server ($DISPLAY)\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask | PropertyChangeMask);
    XSync(display, False);

    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("load average at start: %s", loadavg.readAll().constData());

    std::vector<double> firstWindow, rss, threads, idleCpu;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir home;
        auto env = QProcessEnvironment::systemEnvironment();
        for (const char *folder : {"data", "config", "cache"}) {
            QDir().mkpath(home.filePath(QString::fromLatin1(folder)));
        }
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
        const auto started = Steady::now();
        program.start(QStringLiteral(TALVORO_PROGRAM), {});
        if (!program.waitForStarted(10000)) {
            std::fprintf(stderr, "the program did not start\n");
            return 1;
        }
        const long pid = long(program.processId());
        const auto shown = waitForWindow(display, pid, std::chrono::seconds(30));
        if (!shown) {
            std::fprintf(stderr, "no window within 30 s\n");
            program.kill();
            program.waitForFinished(5000);
            return 1;
        }
        const double toWindow = std::chrono::duration<double, std::milli>(*shown - started).count();
        // Idle: the processor time of the second half of the wait tells whether anything spins.
        std::this_thread::sleep_for(std::chrono::milliseconds(idleSeconds * 500));
        const double cpuBefore = cpuMs(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(idleSeconds * 500));
        const double cpuPerSecond = (cpuMs(pid) - cpuBefore) / (idleSeconds / 2.0);
        const long residentKb = statusField(pid, "VmRSS:");
        const long threadCount = statusField(pid, "Threads:");
        std::printf("run %d: first window %.0f ms, after %d s idle %.1f MB resident, %ld threads, %.2f ms CPU/s\n",
                    run + 1, toWindow, idleSeconds, residentKb / 1024.0, threadCount, cpuPerSecond);
        std::fflush(stdout);
        firstWindow.push_back(toWindow);
        rss.push_back(residentKb / 1024.0);
        threads.push_back(double(threadCount));
        idleCpu.push_back(cpuPerSecond);
        ::kill(pid_t(pid), SIGTERM);
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished(5000);
        }
    }
    std::printf("median of %d runs: first window %.0f ms (goal < 400 ms), %.1f MB resident (goal <= 120 MB), "
                "%.0f threads (goal <= 20), %.2f ms CPU per idle second\n",
                runs, median(firstWindow), median(rss), median(threads), median(idleCpu));
    XCloseDisplay(display);
    return 0;
}
