#include "Platform/SwayConfig.h"

#include <QCoroLocalSocket>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <functional>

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
// Lines read of one configuration; the rest is left unread.
constexpr qsizetype maximumLines = 200 * 1000;
// Variables with longer names are left out (sway's own names are a word or two), and no more
// names are taken once their letters fill this many places of the table.
constexpr qsizetype maximumName = 256;
constexpr qsizetype maximumNameLetters = 4 * 1024 * 1024;

// sway's white space (no other of Unicode's).
bool isSwaySpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

QStringView swayTrimmed(QStringView line)
{
    while (!line.isEmpty() && isSwaySpace(line.front()))
        line = line.mid(1);
    while (!line.isEmpty() && isSwaySpace(line.back()))
        line.chop(1);
    return line;
}

// The words of a configuration line, as sway splits them: white space outside double or single
// quotes and outside a criteria's brackets, a backslash escaping the character after it. The
// quotes and backslashes stay in the words.
QStringList swayWordsOf(QStringView line)
{
    QStringList words;
    bool inDouble = false, inSingle = false, inBrackets = false, escaped = false;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i == line.size()) {
            if (start >= 0)
                words.append(line.mid(start).toString());
            break;
        }
        const QChar c = line[i];
        if (start < 0) {
            if (isSwaySpace(c))
                continue;
            start = i;
        }
        if (c == u'"' && !inSingle && !escaped)
            inDouble = !inDouble;
        else if (c == u'\'' && !inDouble && !escaped)
            inSingle = !inSingle;
        else if (c == u'[' && !inDouble && !inSingle && !inBrackets && !escaped)
            inBrackets = true;
        else if (c == u']' && !inDouble && !inSingle && inBrackets && !escaped)
            inBrackets = false;
        else if (c == u'\\')
            escaped = !escaped;
        else if (isSwaySpace(c) && !inDouble && !inSingle && !inBrackets && !escaped) {
            words.append(line.mid(start, i - start).toString());
            start = -1;
        }
        if (c != u'\\')
            escaped = false;
    }
    return words;
}

// The variables of a configuration: a tree of their names, letter by letter, so that the
// longest name at a place of a line is found in one walk down it, whatever the number of
// variables. (Looking at every name in turn at every "$" made a file of many variables take
// minutes.)
//
// The text the lines become with their variables put in is bounded as well, all lines together:
// a file of lines that each copy a long variable ("set $b1 $a", "set $b2 $a", ...) would
// otherwise take the long value's size once per line in time and memory.
class Variables {
public:
    Variables(qsizetype steps, qsizetype characters)
        : m_stepsLeft(steps),
          m_charactersLeft(characters)
    {
        m_valueOf.append(-1);
    }

    void set(const QString &name, const QString &value)
    {
        if (name.size() > maximumName || m_valueOf.size() + name.size() > maximumNameLetters)
            return;
        qint32 node = 0;
        for (const QChar c : name) {
            const auto edge = m_edges.constFind(edgeKey(node, c));
            if (edge != m_edges.cend()) {
                node = *edge;
                continue;
            }
            const auto child = qint32(m_valueOf.size());
            m_valueOf.append(-1);
            m_edges.insert(edgeKey(node, c), child);
            node = child;
        }
        if (m_valueOf[node] >= 0) {
            m_held -= m_values[m_valueOf[node]].size();
            m_values[m_valueOf[node]] = value;
        } else {
            m_valueOf[node] = qint32(m_values.size());
            m_values.append(value);
        }
        m_held += value.size();
        m_mostHeld = std::max(m_mostHeld, m_held);
    }

    // The line with the variables put in as sway does it: each "$" not after a backslash
    // starts the longest name that matches there; "$$" is a "$" of its own. What a value
    // brings is not looked at again. Nothing when the result would be longer than a line may
    // be, or the walks through the names have taken the steps they were given, or the lines
    // put together would pass the characters they were given.
    std::optional<QString> expand(QStringView line)
    {
        if (line.size() > m_charactersLeft) {
            m_charactersLeft = -1;
            return std::nullopt;
        }
        QString out;
        out.reserve(line.size());
        for (qsizetype i = 0; i < line.size();) {
            const QChar c = line[i];
            if (c != u'$') {
                out += c;
                ++i;
                continue;
            }
            // Only a backslash that is not escaped itself escapes the "$".
            const qsizetype n = out.size();
            if (n >= 1 && out[n - 1] == u'\\' && !(n >= 2 && out[n - 2] == u'\\')) {
                out += c;
                ++i;
                continue;
            }
            if (i + 1 < line.size() && line[i + 1] == u'$') {
                out += c;
                i += 2;
                continue;
            }
            qint32 node = 0;
            qsizetype matched = 0;
            qint32 value = -1;
            for (qsizetype j = i; j < line.size(); ++j) {
                if (--m_stepsLeft < 0)
                    return std::nullopt;
                const auto edge = m_edges.constFind(edgeKey(node, line[j]));
                if (edge == m_edges.cend())
                    break;
                node = *edge;
                if (m_valueOf[node] >= 0) {
                    matched = j - i + 1;
                    value = m_valueOf[node];
                }
            }
            if (value < 0) {
                out += c;
                ++i;
            } else {
                // Refused before it is copied: the line's rest still comes after it.
                if (out.size() + m_values[value].size() + (line.size() - i - matched) > m_charactersLeft) {
                    m_charactersLeft = -1;
                    return std::nullopt;
                }
                out += m_values[value];
                i += matched;
            }
            if (out.size() > maximumLine) {
                charge(out.size());
                return std::nullopt;
            }
        }
        charge(out.size());
        return out;
    }

    bool exhausted() const { return m_stepsLeft < 0 || m_charactersLeft < 0; }
    // The characters of the lines with their variables put in, and the most the values held.
    qsizetype expanded() const { return m_expanded; }
    qsizetype mostHeld() const { return m_mostHeld; }

private:
    void charge(qsizetype characters)
    {
        m_charactersLeft -= characters;
        m_expanded += characters;
    }

    static quint64 edgeKey(qint32 node, QChar c) { return (quint64(quint32(node)) << 16) | c.unicode(); }

    QHash<quint64, qint32> m_edges;
    QList<qint32> m_valueOf; // per node of the tree: the value of the name ending there, or -1
    QStringList m_values;
    qsizetype m_stepsLeft;
    qsizetype m_charactersLeft;
    qsizetype m_expanded = 0;
    qsizetype m_held = 0, m_mostHeld = 0;
};

// A key combination as sway takes it: names joined by "+" (empty ones between two "+" are
// skipped), each a modifier or a key's name. A name holding anything else (a quote, white
// space, a backslash) is no key sway knows, and it refuses the binding, as it does one without
// any name.
bool isSwayKey(const QString &combination)
{
    bool any = false;
    for (const QStringView part : QStringView(combination).split(u'+', Qt::SkipEmptyParts)) {
        const bool plain = std::all_of(part.cbegin(), part.cend(), [](QChar c) {
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
        });
        if (!plain)
            return false;
        any = true;
    }
    return any;
}

// The names of a combination in an order of their own, modifiers by one name each, for telling
// whether two combinations are one ("$mod+space" and "Mod4+space", "Shift+Mod4+a" and
// "Mod4+Shift+a").
QStringList keyNamesOf(const QString &combination)
{
    static const QHash<QString, QString> aliases = {
        {u"control"_qs, u"ctrl"_qs}, {u"mod1"_qs, u"alt"_qs}, {u"super"_qs, u"mod4"_qs}, {u"lock"_qs, u"caps"_qs}};
    QStringList names;
    for (const QStringView part : QStringView(combination).split(u'+', Qt::SkipEmptyParts)) {
        const QString name = part.toString().toLower();
        names.append(aliases.value(name, name));
    }
    names.sort();
    names.removeDuplicates();
    return names;
}

// A key binding of the configuration that runs on the key press (the blocks of sway's modes
// are not told apart).
struct PressBinding {
    QString key;          // as written, with the variables put in ("Mod4+space")
    QStringList command;  // the words after the key, quotes kept ("exec", "talvoro", ...)
};

// Calls `binding` with each key binding on a key press that sway would take, in the order of the
// file, with the variables set before it put in, until `binding` returns false. The lines are
// read as sway reads them: a line ending in a backslash goes on on the next one, and lines
// starting with "#" are comments. The work and the memory are bounded by the size of the
// configuration; past the bound the reading stops, as if the file ended there.
void forEachPressBinding(const QString &config, const std::function<bool(const PressBinding &)> &binding,
                         SwayReadCost *cost = nullptr)
{
    // Each letter of the file walks the names at most this many steps on average, and its lines
    // with the variables put in are at most this many times its size: plenty for any
    // configuration a person writes, a bound for one written to take long.
    const qsizetype bound = 16 * (config.size() + 1024);
    Variables variables(bound, bound);
    const auto tell = qScopeGuard([&] {
        if (cost)
            *cost = {variables.expanded(), variables.mostHeld()};
    });
    qsizetype from = 0, read = 0;
    const auto nextLine = [&]() -> std::optional<QStringView> {
        if (from > config.size() || read >= maximumLines)
            return std::nullopt;
        ++read;
        qsizetype end = config.indexOf(u'\n', from);
        if (end < 0)
            end = config.size();
        const QStringView line = QStringView(config).mid(from, end - from);
        from = end + 1;
        return line;
    };
    while (const std::optional<QStringView> first = nextLine()) {
        QString line = first->toString();
        const bool comment = line.startsWith(u'#');
        while (line.endsWith(u'\\') && !comment && line.size() <= maximumLine) {
            const std::optional<QStringView> next = nextLine();
            if (!next)
                break;
            line.chop(1);
            line += *next;
        }
        if (line.size() > maximumLine)
            continue;
        const QStringView text = swayTrimmed(line);
        if (text.isEmpty() || text.startsWith(u'#'))
            continue;
        QStringList words = swayWordsOf(text);
        if (words.isEmpty())
            continue;
        const QString handler = words[0].toLower();
        const bool isSet = handler == u"set";
        if (isSet && words.size() > 1 && words[1].startsWith(u'$'))
            words[1].prepend(u'$'); // so that the name itself is not put in
        else if (handler != u"bindsym")
            continue;
        const std::optional<QString> expanded = variables.expand(words.join(u' '));
        if (variables.exhausted())
            return;
        if (!expanded)
            continue;
        words = swayWordsOf(*expanded);
        if (isSet) {
            if (words.size() >= 3 && words[1].startsWith(u'$'))
                variables.set(words[1], words.mid(2).join(u' '));
            continue;
        }
        // sway's flags of a key binding; another word starting with "--" is taken for the key,
        // which sway then does not know. The flags of a pointer's binding make every name but
        // a button's one sway refuses.
        static const QStringList keyFlags{u"--locked"_qs,  u"--to-code"_qs,   u"--no-warn"_qs,
                                          u"--inhibited"_qs, u"--no-repeat"_qs, u"--release"_qs};
        static const QStringList pointerFlags{u"--whole-window"_qs, u"--border"_qs, u"--exclude-titlebar"_qs};
        qsizetype key = 1;
        bool release = false, pointer = false;
        for (; key < words.size(); ++key) {
            if (pointerFlags.contains(words[key]))
                pointer = true;
            else if (!keyFlags.contains(words[key]) && !words[key].startsWith(u"--input-device="))
                break;
            release = release || words[key] == u"--release";
        }
        if (release || pointer || key + 1 >= words.size() || !isSwayKey(words[key]))
            continue;
        if (!binding({words[key], words.mid(key + 1)}))
            return;
    }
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

std::optional<QString> swayKeyBoundTo(const QString &config, const QStringList &commands, SwayReadCost *cost)
{
    std::optional<QString> found;
    forEachPressBinding(
        config,
        [&](const PressBinding &binding) {
            const QStringList &words = binding.command;
            if (words.size() < 2 || words[0].compare(u"exec", Qt::CaseInsensitive) != 0)
                return true;
            // "exec" may carry its own flag.
            const qsizetype command = words[1] == u"--no-startup-id" ? 2 : 1;
            // sway hands the rest of the line, quotes and all, to the shell.
            if (command < words.size() && runs(shellWordsOf(words.mid(command).join(u' ')), commands)) {
                found = binding.key;
                return false;
            }
            return true;
        },
        cost);
    return found;
}

std::optional<QString> swayCommandOnKey(const QString &config, const QString &combination)
{
    const QStringList wanted = keyNamesOf(combination);
    std::optional<QString> command;
    forEachPressBinding(config, [&](const PressBinding &binding) {
        if (keyNamesOf(binding.key) == wanted)
            command = binding.command.join(u' ');
        return true;
    });
    return command;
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

QCoro::Task<bool> readSwayKeyRuns(QString socketPath, QString combination, QString command)
{
    const std::optional<QString> config = co_await readSwayConfig(std::move(socketPath));
    if (!config)
        co_return false;
    const std::optional<QString> bound = swayCommandOnKey(*config, combination);
    co_return bound && bound->simplified().compare(command, Qt::CaseInsensitive) == 0;
}

} // namespace talvoro::platform
