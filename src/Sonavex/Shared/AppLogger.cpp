#include "Sonavex/Shared/AppLogger.h"

#include <QLoggingCategory>
#include <QMessageLogger>
#include <QTime>

#include <map>
#include <memory>

#include <cerrno>
#include <unistd.h>

namespace sonavex {

namespace {

QString &defaultSubsystemStorage()
{
    static QString value = QStringLiteral("com.kestrany");
    return value;
}

std::mutex &sinkMutex()
{
    static std::mutex m;
    return m;
}

AppLogger::Sink &installedSink()
{
    static AppLogger::Sink sink;
    return sink;
}

AppLogger::Sink &installedObserver()
{
    static AppLogger::Sink sink;
    return sink;
}

// Qt logging categories are made once per "<subsystem>.<category>" and kept for the process
// (deliberately never destroyed, so no late log line meets a destroyed category).
const QLoggingCategory &qtCategory(const QString &subsystem, const QString &category)
{
    static std::mutex mutex;
    static auto &categories = *new std::map<QByteArray, std::unique_ptr<QLoggingCategory>>;
    const QByteArray name = (subsystem + QLatin1Char('.') + category).toUtf8();
    std::lock_guard lock(mutex);
    auto it = categories.find(name);
    if (it == categories.end()) {
        it = categories.emplace(name, nullptr).first;
        it->second = std::make_unique<QLoggingCategory>(it->first.constData());
    }
    return *it->second;
}

void defaultSink(const AppLogger::Record &record)
{
    const QLoggingCategory &cat = qtCategory(record.subsystem, record.category);
    QMessageLogger logger(nullptr, 0, nullptr, cat.categoryName());
    switch (record.type) {
    case AppLogger::LogType::debug:
        if (cat.isDebugEnabled())
            logger.debug("%s", qUtf8Printable(record.message));
        break;
    case AppLogger::LogType::info:
    case AppLogger::LogType::defaultType:
        if (cat.isInfoEnabled())
            logger.info("%s", qUtf8Printable(record.message));
        break;
    case AppLogger::LogType::error:
        if (cat.isWarningEnabled())
            logger.warning("%s", qUtf8Printable(record.message));
        break;
    case AppLogger::LogType::fault:
        if (cat.isCriticalEnabled())
            logger.critical("%s", qUtf8Printable(record.message));
        break;
    }
}

} // namespace

std::optional<AppLogger::Level> AppLogger::levelFromRawValue(int rawValue)
{
    if (rawValue < 0 || rawValue > 5)
        return std::nullopt;
    return static_cast<Level>(rawValue);
}

AppLogger::LogType AppLogger::logType(Level level)
{
    switch (level) {
    case Level::debug:
        return LogType::debug;
    case Level::info:
        return LogType::info;
    case Level::notice:
        return LogType::defaultType;
    case Level::warning:
        return LogType::error;
    case Level::error:
        return LogType::error;
    case Level::fault:
        return LogType::fault;
    }
    return LogType::defaultType;
}

QString AppLogger::defaultSubsystem()
{
    return defaultSubsystemStorage();
}

void AppLogger::setDefaultSubsystem(const QString &subsystem)
{
    defaultSubsystemStorage() = subsystem;
}

AppLogger::AppLogger(const QString &subsystem, const QString &category)
    : m_subsystem(subsystem),
      m_category(category)
{}

AppLogger::AppLogger(const QString &category)
    : AppLogger(defaultSubsystem(), category)
{}

void AppLogger::setSystemLogSink(Sink sink)
{
    std::lock_guard lock(sinkMutex());
    installedSink() = std::move(sink);
}

void AppLogger::setObserver(Sink observer)
{
    std::lock_guard lock(sinkMutex());
    installedObserver() = std::move(observer);
}

void AppLogger::log(Level level, const QString &message) const
{
    Sink sink;
    Sink observer;
    {
        std::lock_guard lock(sinkMutex());
        sink = installedSink();
        observer = installedObserver();
    }
    const Record record{m_subsystem, m_category, level, logType(level), message};
    if (observer)
        observer(record);
    if constexpr (usesConsole()) {
        LogConsole::shared().write(level, m_category, message);
    } else {
        if (sink)
            sink(record);
        else
            defaultSink(record);
    }
}

// ---- LogConsole ----

LogConsole &LogConsole::shared()
{
    static LogConsole console;
    return console;
}

LogConsole::LogConsole()
    : m_thread([this] { run(); })
{}

LogConsole::~LogConsole()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

QString LogConsole::label(AppLogger::Level level)
{
    switch (level) {
    case AppLogger::Level::debug:
        return QStringLiteral("DEBUG");
    case AppLogger::Level::info:
        return QStringLiteral("INFO");
    case AppLogger::Level::notice:
        return QStringLiteral("NOTICE");
    case AppLogger::Level::warning:
        return QStringLiteral("WARN");
    case AppLogger::Level::error:
        return QStringLiteral("ERROR");
    case AppLogger::Level::fault:
        return QStringLiteral("FAULT");
    }
    return QString();
}

QByteArray LogConsole::formatLine(AppLogger::Level level, const QString &category, const QString &message,
                                  const QString &timeText)
{
    const QString line =
        QLatin1Char('[') + timeText +
        QStringLiteral("] [") + label(level) +
                       QStringLiteral("] [Sonavex.") + category + QStringLiteral("] ") + message + QLatin1Char('\n');
    return line.toUtf8();
}

void LogConsole::setFileDescriptor(int fd)
{
    std::lock_guard lock(m_mutex);
    m_fd = fd;
}

void LogConsole::write(AppLogger::Level level, const QString &category, const QString &message)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({level, category, message});
    }
    m_wake.notify_one();
}

void LogConsole::flush()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void LogConsole::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty() && m_stop)
            return;
        Entry entry = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        const int fd = m_fd;
        lock.unlock();
        // A QString always encodes to UTF-8 (lone surrogates become replacement characters).
        const QByteArray line = formatLine(entry.level, entry.category, entry.message,
                                           QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")));
        const char *data = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // errors of the write are ignored
            data += n;
            left -= n;
        }
        lock.lock();
        m_busy = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}

} // namespace sonavex
