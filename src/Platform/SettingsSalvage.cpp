#include "Platform/SettingsSalvage.h"

#include "Platform/Settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <vector>

namespace talvoro::platform {

namespace {

// How deep the brackets of one member's value may nest (its own bracket counts as one). An entry
// of ours nests two deep at most ({"type": "stringMap", "value": {...}}); a value whose end is
// looked for past this depth is taken as damaged. This bounds how many reads can pass over one
// byte: each read that does lies one bracket deeper inside the one before.
constexpr int maximumDepth = 8;

// One reading of a damaged text. Every look at a byte goes through at() and is counted.
//
// Why the reading is linear: a read looks for its member's end only up to the key of the next
// member shaped like an entry, unless that key lies inside the member's brackets as the read
// sees them (a nested member, which the read passes over). Every string, word and bracket walk
// stops there, so reads in another phase of the quotes than the text's own (after a quote was
// overwritten) never overlap by more than one member. Reads that pass over a byte together all
// see the same quotes and nest one inside the other, so there are at most maximumDepth of them.
class EntrySalvage {
public:
    explicit EntrySalvage(const QByteArray &text)
        : m_data(text.constData()),
          m_size(text.size())
    {
        findEntryShapedMembers();
    }

    qint64 work() const { return m_work; }

    QVariantMap read()
    {
        QVariantMap values;
        qsizetype at = valuesObjectStart();
        while (at >= 0 && at < m_size) {
            at = skipSpace(at);
            if (at >= m_size || at_(at) == '}')
                break;
            while (m_ahead < m_entries.size() && m_entries[m_ahead].key <= at)
                ++m_ahead;
            const qsizetype stop = stopAt(m_ahead);
            qsizetype next = -1;
            qsizetype resumeFrom = at + 1, valueStart = at;
            const qsizetype keyEnd = at_(at) == '"' ? stringEnd(at, stop) : -1;
            if (keyEnd >= 0) {
                resumeFrom = keyEnd;
                const qsizetype colon = skipSpace(keyEnd);
                if (colon < m_size && at_(colon) == ':') {
                    valueStart = skipSpace(colon + 1);
                    const qsizetype valueEnd = jsonValueEnd(valueStart, m_ahead);
                    if (valueEnd >= 0) {
                        const QByteArray piece = '{' + QByteArray(m_data + at, keyEnd - at) + ':' +
                                                 QByteArray(m_data + valueStart, valueEnd - valueStart) + '}';
                        m_work += piece.size(); // copied, then parsed
                        QJsonParseError error;
                        const QJsonDocument doc = QJsonDocument::fromJson(piece, &error);
                        if (error.error == QJsonParseError::NoError && doc.isObject() && doc.object().size() == 1) {
                            const QJsonObject object = doc.object();
                            if (auto value = SettingsValue::fromJson(object.begin().value()))
                                values.insert(object.begin().key(), *value);
                            const qsizetype after = skipSpace(valueEnd);
                            next = after < m_size && at_(after) == ',' ? after + 1 : -1;
                            resumeFrom = valueEnd; // the object's end, or damage after the member
                        }
                        // Else damage inside the value (a quote overwritten makes its end look
                        // farther on): the entries its span took in are looked for again.
                    }
                }
            }
            at = next >= 0 ? next : nextEntryStart(resumeFrom, valueStart);
        }
        return values;
    }

private:
    // A member shaped like an entry: "key": {"type" ..., by the indexes of its key's opening
    // quote and of its value's brace.
    struct Entry {
        qsizetype key;
        qsizetype brace;
    };

    char at_(qsizetype i)
    {
        ++m_work;
        return m_data[i];
    }

    static bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    qsizetype skipSpace(qsizetype i)
    {
        while (i < m_size && isJsonSpace(at_(i)))
            ++i;
        return i;
    }

    // The key of entry-shaped member `index`, or the text's end when there is none.
    qsizetype stopAt(size_t index) const { return index < m_entries.size() ? m_entries[index].key : m_size; }

    // The index after the string opening at `open`, its escapes skipped; -1 when the text ends
    // first or the string would take in `stop` (the key of the next entry-shaped member).
    qsizetype stringEnd(qsizetype open, qsizetype stop)
    {
        const qsizetype limit = std::min(stop, m_size);
        for (qsizetype i = open + 1; i < limit; ++i) {
            const char c = at_(i);
            if (c == '\\')
                ++i;
            else if (c == '"')
                return i + 1;
        }
        return -1;
    }

    // The index after the JSON value starting at `start` (an object or array up to the bracket
    // that closes it, strings skipped; a string; a number or a word up to what ends it); -1 when
    // the text ends first, the brackets do not pair or nest too deep, or the value would take in
    // the key of the next entry-shaped member (entry `ahead` and on) other than as a member
    // nested in its brackets.
    qsizetype jsonValueEnd(qsizetype start, size_t ahead)
    {
        if (start >= m_size)
            return -1;
        qsizetype stop = stopAt(ahead);
        const char first = at_(start);
        if (first == '"')
            return stringEnd(start, stop);
        if (first != '{' && first != '[') {
            const qsizetype limit = std::min(stop, m_size);
            for (qsizetype i = start; i < limit; ++i) {
                const char c = at_(i);
                if (isJsonSpace(c) || c == ',' || c == '}' || c == ']')
                    return i > start ? i : -1;
            }
            return -1; // a number cut short looks whole
        }
        char open[maximumDepth]; // the brackets still open, innermost last
        int depth = 0;
        for (qsizetype i = start; i < m_size; ++i) {
            if (i == stop) // a member nested in this value: its key starts a string as the value sees it
                stop = stopAt(++ahead);
            const char c = at_(i);
            if (c == '"') {
                i = stringEnd(i, stop);
                if (i < 0)
                    return -1;
                --i;
            } else if (c == '{' || c == '[') {
                if (depth == maximumDepth)
                    return -1;
                open[depth++] = c == '{' ? '}' : ']';
            } else if (c == '}' || c == ']') {
                if (depth == 0 || open[depth - 1] != c)
                    return -1;
                if (--depth == 0)
                    return i + 1;
            }
        }
        return -1;
    }

    // Just after the brace that opens the top-level "values" object; -1 when there is none.
    qsizetype valuesObjectStart()
    {
        const QByteArrayView text(m_data, m_size);
        qsizetype searched = 0;
        for (qsizetype at = text.indexOf("\"values\""); at >= 0; at = text.indexOf("\"values\"", at + 1)) {
            m_work += at + 8 - searched;
            searched = at + 8;
            const qsizetype colon = skipSpace(at + 8);
            if (colon >= m_size || at_(colon) != ':')
                continue;
            const qsizetype brace = skipSpace(colon + 1);
            if (brace < m_size && at_(brace) == '{')
                return brace + 1;
        }
        m_work += m_size - searched;
        return -1;
    }

    // The number of backslashes just before index i.
    qsizetype backslashesBefore(qsizetype i)
    {
        qsizetype n = 0;
        while (i - n > 0 && at_(i - n - 1) == '\\')
            ++n;
        return n;
    }

    // Every member shaped like an entry, in the order of the text, found from each "type" back to
    // its key: white space, the brace, white space, the colon, white space, the key's closing
    // quote and its opening one (the nearest quote before that no backslash escapes). Each walk
    // back ends at the latest at the "type" before, so every byte is looked at a few times.
    void findEntryShapedMembers()
    {
        const QByteArrayView text(m_data, m_size);
        qsizetype searched = 0;
        for (qsizetype t = text.indexOf("\"type\""); t >= 0; t = text.indexOf("\"type\"", t + 1)) {
            m_work += std::max<qsizetype>(0, t + 6 - searched);
            searched = t + 6;
            qsizetype p = t - 1;
            while (p >= 0 && isJsonSpace(at_(p)))
                --p;
            if (p < 0 || at_(p) != '{')
                continue;
            const qsizetype brace = p--;
            while (p >= 0 && isJsonSpace(at_(p)))
                --p;
            if (p < 0 || at_(p) != ':')
                continue;
            --p;
            while (p >= 0 && isJsonSpace(at_(p)))
                --p;
            if (p < 0 || at_(p) != '"' || backslashesBefore(p) % 2 != 0)
                continue;
            for (--p; p >= 0; --p) {
                if (at_(p) == '"' && backslashesBefore(p) % 2 == 0)
                    break;
            }
            if (p >= 0)
                m_entries.push_back({p, brace});
        }
        m_work += m_size - std::min(searched, m_size);
    }

    // The key of the first entry-shaped member at or after `from` whose value starts after
    // `valueStart` (so that a member that could not be read is not read again); -1 when there
    // is none. Both only grow from one call to the next.
    qsizetype nextEntryStart(qsizetype from, qsizetype valueStart)
    {
        while (m_resume < m_entries.size() &&
               (m_entries[m_resume].key < from || m_entries[m_resume].brace <= valueStart))
            ++m_resume;
        return m_resume < m_entries.size() ? m_entries[m_resume].key : -1;
    }

    const char *m_data;
    qsizetype m_size;
    qint64 m_work = 0;
    std::vector<Entry> m_entries;
    size_t m_ahead = 0;  // the first entry-shaped member after the member being read
    size_t m_resume = 0; // the first one a reading could go on at
};

} // namespace

QVariantMap salvageSettingsEntries(const QByteArray &text, qint64 *work)
{
    EntrySalvage salvage(text);
    QVariantMap values = salvage.read();
    if (work)
        *work = salvage.work();
    return values;
}

} // namespace talvoro::platform
