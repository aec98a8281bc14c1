#include "Platform/SwayConfig.h"

#include <QCoroLocalSocket>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace talvoro::platform {

namespace {

// sway's control protocol (i3's): "i3-ipc", the payload's length and the message type, both
// 32-bit in the machine's byte order, then the payload.
const QByteArray ipcMagic = QByteArrayLiteral("i3-ipc");
constexpr quint32 getConfig = 9;
constexpr qsizetype headerSize = 14;
constexpr quint32 maximumPayload = 16 * 1024 * 1024;
// A variable's value, or a line with the variables put in, longer than this is left out: a
// chain of variables each holding the one before twice would grow without end.
constexpr qsizetype maximumLine = 64 * 1024;

// The words of a configuration line, as sway splits them: white space outside quotes. With
// keepQuotes the quotes stay in the words, as sway keeps them in a binding's command.
QStringList wordsOf(const QString &line, bool keepQuotes = false)
{
    QStringList words;
    QString word;
    QChar quote;
    bool inWord = false;
    for (const QChar c : line) {
        if (!quote.isNull()) {
            const bool closes = c == quote;
            if (closes)
                quote = {};
            if (!closes || keepQuotes)
                word += c;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            inWord = true;
            if (keepQuotes)
                word += c;
        } else if (c.isSpace()) {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.append(word);
    return words;
}

// The words of a command line as the shell that runs it splits them: single quotes keep
// everything, double quotes all but a backslash before " $ ` or \, and a backslash outside
// quotes keeps the next character.
QStringList shellWordsOf(const QString &line)
{
    QStringList words;
    QString word;
    bool inWord = false;
    enum { none, single, dbl } quote = none;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quote == single) {
            if (c == u'\'')
                quote = none;
            else
                word += c;
            continue;
        }
        if (quote == dbl) {
            if (c == u'"')
                quote = none;
            else if (c == u'\\' && i + 1 < line.size() && QStringView(u"\"$`\\").contains(line[i + 1]))
                word += line[++i];
            else
                word += c;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c == u'\'' ? single : dbl;
            inWord = true;
        } else if (c == u'\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.append(word);
    return words;
}

// Whether an exec's command line is one of the commands (the program may be named by another
// path).
bool runs(const QStringList &command, const QStringList &commands)
{
    for (const QString &wanted : commands) {
        const QStringList words = shellWordsOf(wanted);
        if (words.isEmpty() || words.size() != command.size())
            continue;
        if (QFileInfo(words.first()).fileName() != QFileInfo(command.first()).fileName())
            continue;
        if (words.mid(1) == command.mid(1))
            return true;
    }
    return false;
}

} // namespace

QCoro::Task<std::optional<QByteArray>> swayIpcRequest(QString socketPath, quint32 type, int timeoutMs)
{
    if (socketPath.isEmpty())
        co_return std::nullopt;
    QElapsedTimer waited;
    waited.start();
    const auto left = [&] { return std::chrono::milliseconds(qMax<qint64>(1, timeoutMs - waited.elapsed())); };
    QLocalSocket socket;
    socket.setServerName(socketPath);
    if (!co_await qCoro(socket).connectToServer(QIODevice::ReadWrite, left()))
        co_return std::nullopt;
    QByteArray request = ipcMagic;
    const quint32 header[2] = {0, type};
    request.append(reinterpret_cast<const char *>(header), sizeof header);
    socket.write(request);

    QByteArray answer;
    qsizetype wanted = headerSize;
    while (answer.size() < wanted) {
        if (waited.elapsed() >= timeoutMs || socket.state() != QLocalSocket::ConnectedState)
            co_return std::nullopt;
        const QByteArray piece = co_await qCoro(socket).read(wanted - answer.size(), left());
        answer += piece;
        if (answer.size() >= headerSize && wanted == headerSize) {
            if (!answer.startsWith(ipcMagic))
                co_return std::nullopt;
            quint32 length = 0, answered = 0;
            std::memcpy(&length, answer.constData() + 6, sizeof length);
            std::memcpy(&answered, answer.constData() + 10, sizeof answered);
            if (answered != type || length > maximumPayload)
                co_return std::nullopt;
            wanted = headerSize + qsizetype(length);
        }
    }
    co_return answer.mid(headerSize, wanted - headerSize);
}

QCoro::Task<std::optional<QString>> readSwayConfig(QString socketPath, int timeoutMs)
{
    const std::optional<QByteArray> answer = co_await swayIpcRequest(std::move(socketPath), getConfig, timeoutMs);
    if (!answer)
        co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*answer);
    const QJsonValue config = document.object().value(u"config"_qs);
    if (!config.isString())
        co_return std::nullopt;
    co_return config.toString();
}

std::optional<QString> swayKeyBoundTo(const QString &config, const QStringList &commands)
{
    QHash<QString, QString> variables;
    // Longer names first, so that $mod2 is not read as $mod followed by "2".
    const auto substitute = [&](QString line) {
        QStringList names = variables.keys();
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        for (const QString &name : std::as_const(names)) {
            const QString value = variables.value(name);
            // The size it would grow to, before it does.
            if (line.size() + line.count(name) * (value.size() - name.size()) > maximumLine)
                return QString(maximumLine + 1, u' ');
            line.replace(name, value);
        }
        return line;
    };
    QString pending;
    for (QString line : config.split(u'\n')) {
        // A line ending in a backslash goes on on the next one.
        line = line.trimmed();
        if (line.endsWith(u'\\')) {
            if (pending.size() < maximumLine)
                pending += line.chopped(1) + u' ';
            continue;
        }
        line = pending + line;
        pending.clear();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        QStringList words = wordsOf(line);
        if (words.size() >= 3 && words[0] == u"set" && words[1].size() > 1 && words[1].startsWith(u'$')) {
            const QString value = substitute(words.mid(2).join(u' '));
            if (value.size() <= maximumLine)
                variables.insert(words[1], value);
            continue;
        }
        if (words.isEmpty() || words[0] != u"bindsym")
            continue;
        const QString substituted = substitute(line);
        if (substituted.size() > maximumLine)
            continue;
        words = wordsOf(substituted, true);
        qsizetype at = 1;
        bool release = false;
        while (at < words.size() && words[at].startsWith(u"--")) {
            release = release || words[at] == u"--release";
            ++at;
        }
        if (release || at + 2 >= words.size() || words[at + 1] != u"exec")
            continue;
        // "exec" may carry its own flag.
        qsizetype command = at + 2;
        if (words[command] == u"--no-startup-id")
            ++command;
        // sway hands the rest of the line, quotes and all, to the shell.
        if (command < words.size() && runs(shellWordsOf(words.mid(command).join(u' ')), commands))
            return words[at];
    }
    return std::nullopt;
}

QString displayNameOfSwayKey(const QString &combination)
{
    static const QHash<QString, QString> modifiers = {
        {u"mod4"_qs, u"Super"_qs}, {u"mod1"_qs, u"Alt"_qs},     {u"control"_qs, u"Ctrl"_qs},
        {u"ctrl"_qs, u"Ctrl"_qs},  {u"shift"_qs, u"Shift"_qs}, {u"mod5"_qs, u"AltGr"_qs},
        {u"super"_qs, u"Super"_qs}, {u"alt"_qs, u"Alt"_qs},
    };
    QStringList parts = combination.split(u'+', Qt::SkipEmptyParts);
    for (QString &part : parts) {
        const auto modifier = modifiers.constFind(part.toLower());
        if (modifier != modifiers.cend())
            part = *modifier;
        else if (!part.isEmpty())
            part[0] = part[0].toUpper();
    }
    return parts.join(u'+');
}

QCoro::Task<std::optional<QString>> readSwayBoundKey(QString socketPath, QStringList commands)
{
    const std::optional<QString> config = co_await readSwayConfig(std::move(socketPath));
    if (!config)
        co_return std::nullopt;
    const std::optional<QString> key = swayKeyBoundTo(*config, commands);
    if (!key)
        co_return std::nullopt;
    co_return displayNameOfSwayKey(*key);
}

} // namespace talvoro::platform
