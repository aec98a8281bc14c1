#pragma once
// The logging facade of every Sonavex component.
//
// Release builds hand each message to the system-log sink (subsystem, category, one of five
// log types, message). The default sink writes through Qt's message logging with the category
// "<subsystem>.<category>"; the application may install its own sink (for example its platform
// log). Development builds (compiled with SONAVEX_CONSOLE_LOG) print every message, debug
// included, as one time-stamped line on standard error through LogConsole, and nothing reaches
// the system-log sink. The switch is made at compile time.

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace sonavex {

class AppLogger {
public:
    enum class Level : int { debug = 0, info = 1, notice = 2, warning = 3, error = 4, fault = 5 };
    // The system log's five message types.
    enum class LogType { debug, info, defaultType, error, fault };

    // No level for raw values outside 0-5.
    static std::optional<Level> levelFromRawValue(int rawValue);
    static LogType logType(Level level);

    // Process-wide default subsystem; "com.kestrany" until the application assigns its own.
    // Written once at start-up before any logger exists, read when a logger is made.
    static QString defaultSubsystem();
    static void setDefaultSubsystem(const QString &subsystem);

    AppLogger(const QString &subsystem, const QString &category);
    explicit AppLogger(const QString &category);

    void debug(const QString &message) const { log(Level::debug, message); }
    void info(const QString &message) const { log(Level::info, message); }
    void notice(const QString &message) const { log(Level::notice, message); }
    void warning(const QString &message) const { log(Level::warning, message); }
    void error(const QString &message) const { log(Level::error, message); }
    void fault(const QString &message) const { log(Level::fault, message); }

    const QString &subsystem() const { return m_subsystem; }
    const QString &category() const { return m_category; }

    // Where release-build messages go. The level travels along for sinks that want it.
    struct Record {
        QString subsystem;
        QString category;
        Level level;
        LogType type;
        QString message;
    };
    using Sink = std::function<void(const Record &)>;
    // Replaces the system-log sink; an empty function restores the default (Qt logging).
    static void setSystemLogSink(Sink sink);
    // Every message also goes to the observer when one is set, in either build (tests
    // capture lines with it). An empty function removes it.
    static void setObserver(Sink observer);

    // True when this library was compiled for the console mirror.
    static constexpr bool usesConsole()
    {
#ifdef SONAVEX_CONSOLE_LOG
        return true;
#else
        return false;
#endif
    }

private:
    void log(Level level, const QString &message) const;

    QString m_subsystem;
    QString m_category;
};

// The development build's console mirror: one line per message on standard error, written in
// order of arrival by one background writer so callers never wait and lines never interleave.
class LogConsole {
public:
    // One per process: there is one standard error, and one writer keeps its lines whole.
    static LogConsole &shared();

    // Queues the line; the time is taken when the writer runs it.
    void write(AppLogger::Level level, const QString &category, const QString &message);
    // Waits until every queued line has been written (tests, and orderly shutdown).
    void flush();

    // "[HH:mm:ss.SSS] [LABEL] [Sonavex.<category>] <message>\n" for the given local time text.
    static QByteArray formatLine(AppLogger::Level level, const QString &category, const QString &message,
                                 const QString &timeText);
    static QString label(AppLogger::Level level);

    // Where lines go; standard error (2) by default. Tests point it at a pipe.
    void setFileDescriptor(int fd);

    ~LogConsole();

private:
    LogConsole();
    void run();

    struct Entry {
        AppLogger::Level level;
        QString category;
        QString message;
    };
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Entry> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    int m_fd = 2;
    std::thread m_thread;
};

} // namespace sonavex
