#include "Platform/Log.h"

#include <QByteArray>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <atomic>
#include <cstdio>
#include <ctime>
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
    QByteArray line = QByteArray("[") + levelName(level) + "] " + m_subsystem.toUtf8() + '/' +
                      m_category.toUtf8() + ": " + text + '\n';
    // TALVORO_LOG_MONOTONIC=1: each line starts with the monotonic clock's time in ms, which
    // other programs (benchmarks) read the same, to see when each step happened.
    static const bool stamped = qEnvironmentVariableIntValue("TALVORO_LOG_MONOTONIC") == 1;
    if (stamped) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        line.prepend(QByteArray::number(double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6, 'f', 3) + ' ');
    }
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

namespace {

// Names of query items, fragment items and path segments whose value is a credential: the
// usual ones outright, and any name that says token, secret, password, signature, credential
// or ends in "key".
bool isSecretName(const QString &rawName)
{
    static const QStringList exact = {
        QStringLiteral("auth"),    QStringLiteral("authorization"), QStringLiteral("sig"),
        QStringLiteral("code"),    QStringLiteral("session"),       QStringLiteral("sessionid"),
        QStringLiteral("jwt"),     QStringLiteral("pwd"),           QStringLiteral("pass"),
        QStringLiteral("bearer"),  QStringLiteral("ticket"),        QStringLiteral("otp")};
    static const QStringList parts = {QStringLiteral("token"),     QStringLiteral("secret"),
                                      QStringLiteral("password"),  QStringLiteral("passwd"),
                                      QStringLiteral("signature"), QStringLiteral("credential")};
    const QString name = QUrl::fromPercentEncoding(rawName.toUtf8()).toLower();
    if (exact.contains(name) || name.endsWith(QLatin1String("key")))
        return true;
    for (const QString &part : parts) {
        if (name.contains(part))
            return true;
    }
    return false;
}

// A path segment that looks like a key rather than a name: long, of a token's alphabet, and
// either mixing lower case, upper case and digits, or one long run of letters and digits.
bool looksLikeSecret(const QString &rawSegment)
{
    const QString segment = QUrl::fromPercentEncoding(rawSegment.toUtf8());
    if (segment.size() < 20)
        return false;
    bool lower = false, upper = false, digit = false, separator = false;
    for (const QChar c : segment) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            lower = true;
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            upper = true;
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = true;
        else if (QStringLiteral("-_.~+=").contains(c))
            separator = true;
        else
            return false;
    }
    if (lower && upper && digit)
        return true;
    return !separator && digit && (lower || upper) && segment.size() >= 32;
}

QString redactedItems(const QString &encoded)
{
    QStringList items = encoded.split(QLatin1Char('&'));
    for (QString &item : items) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? item : item.left(equals);
        const QString value = equals < 0 ? QString() : item.mid(equals + 1);
        if (equals >= 0 && (isSecretName(name) || looksLikeSecret(value)))
            item = name + QStringLiteral("=REDACTED");
    }
    return items.join(QLatin1Char('&'));
}

} // namespace

QString redactedUrl(const QUrl &url)
{
    QUrl copy = url;
    if (!copy.userName().isEmpty())
        copy.setUserName(QStringLiteral("REDACTED"));
    if (!copy.password().isEmpty())
        copy.setPassword(QStringLiteral("REDACTED"));
    if (copy.hasQuery())
        copy.setQuery(redactedItems(copy.query(QUrl::FullyEncoded)), QUrl::StrictMode);
    // A fragment never reaches the server, so it only carries what a page hands itself,
    // tokens of sign-in flows among them: kept only when it is a plain anchor.
    if (copy.hasFragment()) {
        const QString fragment = copy.fragment(QUrl::FullyEncoded);
        if (fragment.contains(QLatin1Char('=')))
            copy.setFragment(redactedItems(fragment), QUrl::StrictMode);
        else if (looksLikeSecret(fragment))
            copy.setFragment(QStringLiteral("REDACTED"));
    }
    const QString path = copy.path(QUrl::FullyEncoded);
    if (!path.isEmpty()) {
        QStringList segments = path.split(QLatin1Char('/'));
        bool changed = false;
        for (qsizetype i = 0; i < segments.size(); ++i) {
            if (segments[i].isEmpty())
                continue;
            // The value after a name like "key" or "token" ("/key/<value>"), unless it is such
            // a name itself ("/auth/token").
            if (i > 0 && isSecretName(segments[i - 1]) && !isSecretName(segments[i])) {
                segments[i] = QStringLiteral("REDACTED");
                changed = true;
                continue;
            }
            // Pieces of a segment joined by ':' ("bot<id>:<key>", "<model>:generateContent").
            QStringList pieces = segments[i].split(QLatin1Char(':'));
            for (QString &piece : pieces) {
                if (looksLikeSecret(piece)) {
                    piece = QStringLiteral("REDACTED");
                    changed = true;
                }
            }
            segments[i] = pieces.join(QLatin1Char(':'));
        }
        if (changed)
            copy.setPath(segments.join(QLatin1Char('/')), QUrl::StrictMode);
    }
    return copy.toString(QUrl::FullyEncoded);
}

namespace {

// Replaces every match of the pattern by what `replacement` makes of it. False when the
// matcher gave up on the text (PCRE2's match or depth limit, or another matching error): a
// match it could not look for may hold a credential. The text is valid UTF-16 (see below), so
// the matcher is spared checking all of it again for each match.
template<typename Replacement>
bool replaceEveryMatch(QString &text, const QRegularExpression &pattern, const Replacement &replacement)
{
    QString result;
    qsizetype copied = 0, from = 0;
    bool replaced = false;
    while (from <= text.size()) {
        const QRegularExpressionMatch match = pattern.match(text, from, QRegularExpression::NormalMatch,
                                                            QRegularExpression::DontCheckSubjectStringMatchOption);
        if (!match.isValid())
            return false;
        if (!match.hasMatch())
            break;
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += replacement(match);
        replaced = true;
        copied = match.capturedEnd();
        from = match.capturedLength() > 0 ? copied : copied + 1;
    }
    if (!replaced)
        return true;
    result += QStringView(text).mid(copied);
    text = result;
    return true;
}

bool isKeyCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-');
}

bool isWordCharacter(QChar c)
{
    return isKeyCharacter(c) && c != QLatin1Char('-');
}

// The start of what may be a prefixed key cut off at the end of a redacted text, or the text's
// length. A key that the patterns found is already replaced; one they could not find because
// the cut left less than its shortest form (24 characters) starts at a word's start in the last
// 24 characters of the trailing run of key characters.
qsizetype cutOffKeyStart(const QString &text)
{
    const qsizetype end = text.size();
    qsizetype run = end;
    while (run > 0 && end - run < 24 && isKeyCharacter(text.at(run - 1)))
        --run;
    for (qsizetype start = run; start < end; ++start) {
        if (isWordCharacter(text.at(start)) && (start == 0 || !isWordCharacter(text.at(start - 1))))
            return start;
    }
    return end;
}

} // namespace

QString loggableText(const QString &text, qsizetype limit)
{
    qsizetype omitted = 0;
    QString line = loggableText(text, limit, &omitted);
    if (omitted > 0)
        line += QStringLiteral("… (%1 more characters)").arg(omitted);
    return line;
}

QString loggableText(const QString &text, qsizetype limit, qsizetype *omitted)
{
    *omitted = 0;
    static const QRegularExpression patterns[] = {
        // Authorization-style values: "Bearer abc", "Token abc", "Basic abc".
        QRegularExpression(QStringLiteral("\\b(Bearer|Token|Basic)\\s+[A-Za-z0-9._~+/=-]+"),
                           QRegularExpression::CaseInsensitiveOption),
        // "name": "value" and name=value pairs whose name is a credential's.
        QRegularExpression(
            QStringLiteral("(\"?[A-Za-z0-9_.-]*(?:key|token|secret|password|passwd|signature|credential)"
                           "[A-Za-z0-9_.-]*\"?\\s*[:=]\\s*\"?)([^\"&\\s,}]+)"),
            QRegularExpression::CaseInsensitiveOption),
        // Keys in their usual prefixed shapes (sk-..., gsk_..., AIza...).
        QRegularExpression(QStringLiteral("\\b(?:sk|gsk|pk|rk|xi)[-_][A-Za-z0-9_-]{12,}|\\bAIza[A-Za-z0-9_-]{20,}")),
    };
    // Only the start of a long text is looked at (what the line shows comes from it), so one
    // line costs the same for a body of a few kilobytes as for one of many megabytes.
    qsizetype inspected = std::min(text.size(), std::max<qsizetype>(limit, 256) * 64);
    if (inspected < text.size() && inspected > 0 && text.at(inspected - 1).isHighSurrogate())
        --inspected;
    QString result = text.left(inspected);
    // A lone surrogate (no character) is shown as the replacement character.
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c.isHighSurrogate() && i + 1 < result.size() && result.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            result[i] = QChar::ReplacementCharacter;
    }
    const bool checked =
        replaceEveryMatch(result, patterns[0],
                          [](const QRegularExpressionMatch &m) { return m.captured(1) + QStringLiteral(" REDACTED"); }) &&
        replaceEveryMatch(result, patterns[1],
                          [](const QRegularExpressionMatch &m) { return m.captured(1) + QStringLiteral("REDACTED"); }) &&
        replaceEveryMatch(result, patterns[2], [](const QRegularExpressionMatch &) { return QStringLiteral("REDACTED"); });
    if (!checked)
        return QStringLiteral("REDACTED (%1 characters that could not be checked for credentials)").arg(text.size());
    // Where the look ended inside a key, no part of the key is shown.
    qsizetype dropped = 0;
    if (inspected < text.size()) {
        const qsizetype keep = cutOffKeyStart(result);
        dropped = result.size() - keep;
        result.truncate(keep);
    }

    QString line;
    line.reserve(std::min(result.size(), limit) + 32);
    qsizetype kept = 0;
    for (const QChar c : std::as_const(result)) {
        if (kept >= limit && !c.isLowSurrogate())
            break;
        if (c == QLatin1Char('\n'))
            line += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            line += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            line += QStringLiteral("\\t");
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                 c.category() == QChar::Separator_Paragraph || c.category() == QChar::Other_Format)
            line += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            line += c;
        ++kept;
    }
    *omitted = result.size() - kept + dropped + (text.size() - inspected);
    return line;
}

} // namespace talvoro::platform
