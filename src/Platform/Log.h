#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace talvoro::platform {

// Logging by subsystem and category. Lines go to the systemd journal when it is reachable
// (with SYSLOG_IDENTIFIER, the subsystem and the category as fields), else to standard error
// as "[level] subsystem/category: message".
//
// Secrets never go into a log line. Transcripts, clipboard and screen text are logged only
// at the debug level.
enum class LogLevel { Debug, Info, Notice, Warning, Error, Fault };

class Logger {
public:
    // The application's subsystem is "com.tamsek.Talvoro".
    static constexpr const char *appSubsystem = "com.tamsek.Talvoro";

    explicit Logger(QString category, QString subsystem = QString::fromLatin1(appSubsystem));

    void debug(const QString &message) const { log(LogLevel::Debug, message); }
    void info(const QString &message) const { log(LogLevel::Info, message); }
    void notice(const QString &message) const { log(LogLevel::Notice, message); }
    void warning(const QString &message) const { log(LogLevel::Warning, message); }
    void error(const QString &message) const { log(LogLevel::Error, message); }
    void fault(const QString &message) const { log(LogLevel::Fault, message); }
    void log(LogLevel level, const QString &message) const;

    const QString &category() const { return m_category; }
    const QString &subsystem() const { return m_subsystem; }

    // Lowest level written (default Info; "TALVORO_LOG_LEVEL=debug" lowers it).
    static void setMinimumLevel(LogLevel level);
    static LogLevel minimumLevel();

    // Every line also goes to this sink when set (tests capture lines with it).
    using Sink = void (*)(LogLevel, const QString &subsystem, const QString &category, const QString &message);
    static void setSink(Sink sink);
    // The same with state (a capturing lambda); replaces the plain sink. Empty clears it.
    using SinkFunction =
        std::function<void(LogLevel, const QString &subsystem, const QString &category, const QString &message)>;
    static void setSinkFunction(SinkFunction sink);

    // Where lines go besides the sink: the journal when its socket exists, else standard error.
    // TALVORO_LOG_STDERR=1 forces standard error.
    static bool writesToJournal();

    // Routes qDebug/qWarning/... of Qt and of libraries through the logger (category "qt").
    static void installQtMessageHandler();

private:
    QString m_category;
    QString m_subsystem;
};

// Text that stands for a secret in a log line: never any of its characters, only whether
// it is empty and how long it is ("<redacted, 51 characters>").
QString redactedSecret(const QString &secret);

// The URL for a log line: user name and password, the values of query and fragment items
// named like credentials (key, api_key, client_secret, refresh_token, X-Amz-Signature, ...;
// any name holding token, secret, password, signature or credential, or ending in "key"), a
// path segment after such a name, and values and path segments shaped like keys are replaced
// by "REDACTED".
QString redactedUrl(const QUrl &url);

// Text from outside (a server's error body) made fit for one log line: credentials in it
// (authorization values, "name": "value" pairs named like credentials, keys in their usual
// shapes) replaced by "REDACTED", line breaks and other control characters written as
// escapes, and cut after limit characters with a note of how many more there were. Only the
// text's start, 64 times the limit (at least 256) long, is looked at, so a line costs the same
// whatever the text's length; a key cut off there is left out whole. Text that the patterns cannot be run
// over whole (the matcher gives up on it) is left out: the line then says only how long it was.
QString loggableText(const QString &text, qsizetype limit = 300);
// The same without the note: `omitted` gets how many characters were left out.
QString loggableText(const QString &text, qsizetype limit, qsizetype *omitted);

} // namespace talvoro::platform
