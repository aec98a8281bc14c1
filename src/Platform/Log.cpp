#include "Platform/Log.h"

#include <QByteArray>
#include <QFileInfo>
#include <QUrlQuery>

#include <atomic>
#include <cstdio>
#include <mutex>

#if defined(TALVORO_HAVE_SYSTEMD)
#include <systemd/sd-journal.h>
#endif

namespace talvoro::platform {

namespace {

LogLevel levelFromEnvironment()
{
    const QByteArray text = qgetenv("TALVORO_LOG_LEVEL").trimmed().toLower();
    if (text == "debug")
        return LogLevel::Debug;
    if (text == "notice")
        return LogLevel::Notice;
    if (text == "warning")
        return LogLevel::Warning;
    if (text == "error")
        return LogLevel::Error;
    if (text == "fault")
        return LogLevel::Fault;
    return LogLevel::Info;
}

std::atomic<int> &minimumLevelStore()
{
    static std::atomic<int> level{static_cast<int>(levelFromEnvironment())};
    return level;
}

struct SinkState {
    std::mutex mutex;
    Logger::Sink plain = nullptr;
    Logger::SinkFunction function;
};

SinkState &sinkState()
{
    static SinkState state;
    return state;
}

std::mutex &outputMutex()
{
    static std::mutex mutex;
    return mutex;
}

const char *levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Notice:
        return "notice";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    case LogLevel::Fault:
        return "fault";
    }
    return "info";
}

[[maybe_unused]] int journalPriority(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return 7;
    case LogLevel::Info:
        return 6;
    case LogLevel::Notice:
        return 5;
    case LogLevel::Warning:
        return 4;
    case LogLevel::Error:
        return 3;
    case LogLevel::Fault:
        return 2;
    }
    return 6;
}

bool journalAvailable()
{
#if defined(TALVORO_HAVE_SYSTEMD)
    static const bool available = [] {
        if (qEnvironmentVariableIntValue("TALVORO_LOG_STDERR") == 1)
            return false;
        return QFileInfo::exists(QStringLiteral("/run/systemd/journal/socket"));
    }();
    return available;
#else
    return false;
#endif
}

} // namespace

Logger::Logger(QString category, QString subsystem)
    : m_category(std::move(category)),
      m_subsystem(std::move(subsystem))
{}

void Logger::log(LogLevel level, const QString &message) const
{
    if (static_cast<int>(level) < minimumLevelStore().load(std::memory_order_relaxed))
        return;

    // The sink runs outside the lock, so it may log itself.
    Sink plain = nullptr;
    SinkFunction function;
    {
        auto &sinks = sinkState();
        std::lock_guard lock(sinks.mutex);
        plain = sinks.plain;
        function = sinks.function;
    }
    if (function)
        function(level, m_subsystem, m_category, message);
    else if (plain)
        plain(level, m_subsystem, m_category, message);

    const QByteArray text = message.toUtf8();
#if defined(TALVORO_HAVE_SYSTEMD)
    if (journalAvailable()) {
        const QByteArray subsystem = m_subsystem.toUtf8();
        const QByteArray category = m_category.toUtf8();
        sd_journal_send("MESSAGE=%s", text.constData(), "PRIORITY=%i", journalPriority(level), "SYSLOG_IDENTIFIER=%s",
                        "talvoro", "TALVORO_SUBSYSTEM=%s", subsystem.constData(), "TALVORO_CATEGORY=%s",
                        category.constData(), nullptr);
        return;
    }
#endif
    const QByteArray line = QByteArray("[") + levelName(level) + "] " + m_subsystem.toUtf8() + '/' +
                            m_category.toUtf8() + ": " + text + '\n';
    std::lock_guard lock(outputMutex());
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

void Logger::setMinimumLevel(LogLevel level)
{
    minimumLevelStore().store(static_cast<int>(level));
}

LogLevel Logger::minimumLevel()
{
    return static_cast<LogLevel>(minimumLevelStore().load());
}

void Logger::setSink(Sink sink)
{
    auto &sinks = sinkState();
    std::lock_guard lock(sinks.mutex);
    sinks.plain = sink;
    sinks.function = nullptr;
}

void Logger::setSinkFunction(SinkFunction sink)
{
    auto &sinks = sinkState();
    std::lock_guard lock(sinks.mutex);
    sinks.function = std::move(sink);
    sinks.plain = nullptr;
}

bool Logger::writesToJournal()
{
    return journalAvailable();
}

namespace {

void qtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogLevel level = LogLevel::Info;
    switch (type) {
    case QtDebugMsg:
        level = LogLevel::Debug;
        break;
    case QtInfoMsg:
        level = LogLevel::Info;
        break;
    case QtWarningMsg:
        level = LogLevel::Warning;
        break;
    case QtCriticalMsg:
        level = LogLevel::Error;
        break;
    case QtFatalMsg:
        level = LogLevel::Fault;
        break;
    }
    QString category = QStringLiteral("qt");
    if (context.category && qstrcmp(context.category, "default") != 0)
        category = QString::fromUtf8(context.category);
    Logger(category).log(level, message);
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

void Logger::installQtMessageHandler()
{
    qInstallMessageHandler(qtMessageHandler);
}

QString redactedSecret(const QString &secret)
{
    if (secret.isEmpty())
        return QStringLiteral("<empty>");
    return QStringLiteral("<redacted, %1 characters>").arg(secret.size());
}

QString redactedUrl(const QUrl &url)
{
    static const QStringList sensitive = {
        QStringLiteral("key"),     QStringLiteral("api_key"),  QStringLiteral("apikey"),
                                                                              QStringLiteral("api-key"), QStringLiteral("token"),    QStringLiteral("access_token"),
                                                                                                                                                    QStringLiteral("secret"),  QStringLiteral("password"), QStringLiteral("signature"),
                                                                                                                                                                                                                          QStringLiteral("sig"),     QStringLiteral("auth")};
    QUrl copy = url;
    if (!copy.userName().isEmpty())
        copy.setUserName(QStringLiteral("REDACTED"));
    if (!copy.password().isEmpty())
        copy.setPassword(QStringLiteral("REDACTED"));
    if (copy.hasQuery()) {
        QUrlQuery query(copy);
        auto items = query.queryItems(QUrl::FullyEncoded);
        for (auto &item : items) {
            if (sensitive.contains(item.first, Qt::CaseInsensitive))
                item.second = QStringLiteral("REDACTED");
        }
        query.setQueryItems(items);
        copy.setQuery(query);
    }
    return copy.toString(QUrl::FullyEncoded);
}

} // namespace talvoro::platform
