/*
 * Rewrites text through a chain of string passes and ends with one that walks the text character
 * by character, because it has to number words while it writes them. Bracket markup is handled in
 * two steps: the alias pass substitutes plain replacements and declines slash-delimited ones,
 * which the phonetic pass then reads with parsePhoneticSpan. WordAccumulator collects that pass's
 * output and supplies the word index of each override. The phonetic pass has to stay last, since
 * its indexes refer to words of the final text. The regexes and the apostrophe set here are
 * function statics, built on first use and then only read.
 */
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/TtsTextPreprocessor.h"

#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/TextUnicode.h"

#include <QSet>

namespace sonavex::TtsTextPreprocessor {

namespace {

using TextUnicode::Regex;

// Both limits bound the repetitions in aliasRegex only; parsePhoneticSpan sets no maximum length.
constexpr int aliasWordMaxLength = 256;
constexpr int aliasReplacementMaxLength = 512;

const QSet<QString> &phoneticApostropheCharacters()
{
    static const QSet<QString> set{QStringLiteral("'"),      QStringLiteral("\u2019"), QStringLiteral("\u02BC"),
                                   QStringLiteral("\u201B"), QStringLiteral("\u2035"), QStringLiteral("\u2032")};
    return set;
}

// Group 1 is the replacement. Its lazy quantifier leaves trailing white space to the \s* after it,
// and neither part may contain its own closing bracket.
const Regex &aliasRegex()
{
    static const Regex regex(QStringLiteral("\\[[^\\[\\]]{1,") + QString::number(aliasWordMaxLength) +
                             QStringLiteral("}\\]\\(\\s*([^\\)]{1,") + QString::number(aliasReplacementMaxLength) +
                             QStringLiteral("}?)\\s*\\)"));
    return regex;
}

// The size check keeps a lone "/" from counting as both the opening and the closing slash.
bool isPhoneticReplacement(const QString &text)
{
    const QList<QStringView> chars = TextUnicode::characters(text);
    return chars.size() >= 2 && chars.first() == QLatin1String("/") && chars.last() == QLatin1String("/");
}

// Composing makes equal words compare equal: "e" followed by U+0301 becomes the single character
// "é".
QString normalizeAliasWord(const QString &word)
{
    return TextUnicode::composed(word);
}

// Returns the split tokens first, then the scalars. "a bc" gives {"a", "bc"} and {"a", " ", "b",
// "c"}; "abc" has no white space and gives {"abc"} as its only token. Blank input gives two empty
// lists.
std::pair<QStringList, QStringList> tokenizePhonemeString(const QString &text)
{
    const QString s = TextUnicode::trimmed(text);
    if (s.isEmpty())
        return {};
    QStringList scalarTokens;
    for (char32_t c : TextUnicode::scalars(s))
        scalarTokens << TextUnicode::fromScalar(c);
    QStringList pieces;
    QString current;
    for (QStringView ch : TextUnicode::characters(s)) {
        if (TextUnicode::isWhitespace(ch)) {
            if (!current.isEmpty())
                pieces << std::exchange(current, QString());
        } else {
            current += ch;
        }
    }
    if (!current.isEmpty())
        pieces << current;
    QStringList tokens = pieces.size() < 2 ? QStringList{s} : pieces;
    return {tokens, scalarTokens};
}

struct PhoneticSpan {
    QString word;
    QString raw;
    QStringList tokens;
    QStringList scalarTokens;
    qsizetype next = 0; // character index after the ")"
};

// Expects chars[start] to be "[" and returns nullopt for anything but a complete
// "[word](/phonemes/)", leaving the caller to treat the bracket as plain text. On success next is
// greater than start, so the caller's loop moves forward.
std::optional<PhoneticSpan> parsePhoneticSpan(const QList<QStringView> &chars, qsizetype start)
{
    const qsizetype n = chars.size();
    const qsizetype w = start + 1;
    if (w >= n)
        return std::nullopt;
    qsizetype b = -1;
    for (qsizetype j = w; j < n; ++j) {
        // A second "[" ends this attempt; the caller copies the first one and tries again when it
        // reaches the inner one.
        if (chars[j] == QLatin1String("["))
            return std::nullopt;
        if (chars[j] == QLatin1String("]")) {
            b = j;
            break;
        }
    }
    if (b < 0 || b + 1 >= n || chars[b + 1] != QLatin1String("("))
        return std::nullopt;
    qsizetype close = -1;
    // The first ")" closes the span, so a phoneme string cannot contain one.
    for (qsizetype k = b + 2; k < n; ++k) {
        if (chars[k] == QLatin1String(")")) {
            close = k;
            break;
        }
    }
    if (close < 0)
        return std::nullopt;
    QString content;
    for (qsizetype k = b + 2; k < close; ++k)
        content += chars[k];
    content = TextUnicode::trimmed(content);
    const QList<QStringView> contentChars = TextUnicode::characters(content);
    // A content of just "/" passes this test, but leaves inner empty and is rejected by the raw
    // check below.
    if (contentChars.isEmpty() || contentChars.first() != QLatin1String("/") ||
        contentChars.last() != QLatin1String("/"))
        return std::nullopt;
    QString inner;
    for (qsizetype k = 1; k + 1 < contentChars.size(); ++k)
        inner += contentChars[k];
    const QString raw = TextUnicode::trimmed(inner);
    if (raw.isEmpty())
        return std::nullopt;
    auto [tokens, scalarTokens] = tokenizePhonemeString(raw);
    if (tokens.isEmpty() && scalarTokens.isEmpty())
        return std::nullopt;
    PhoneticSpan span;
    for (qsizetype j = w; j < b; ++j)
        span.word += chars[j];
    span.raw = raw;
    span.tokens = tokens;
    span.scalarTokens = scalarTokens;
    span.next = close + 1;
    return span;
}

// Builds the output of the phonetic pass and counts its words as it goes.
class WordAccumulator {
public:
    WordAccumulator(qsizetype capacity, const QSet<QString> &apostrophes)
        : m_apostrophes(apostrophes)
    {
        m_text.reserve(capacity);
    }

    // Excludes a word still in progress, so callers finalize before they read it as an index.
    int64_t completedWords() const { return m_completedWords; }

    void append(QStringView character)
    {
        updateWordState(character);
        m_text += character;
    }
    void appendText(const QString &text)
    {
        // Goes through append so that a replacement of several words counts fully: after "New
        // York" the next word's index is two higher.
        for (QStringView c : TextUnicode::characters(text))
            append(c);
    }
    void finalizeCurrentWord()
    {
        if (m_inWord) {
            m_completedWords += 1;
            m_inWord = false;
        }
    }
    QString rendered() const { return m_text; }

private:
    // A character outside these classes ends the word, so "don't" is one word and "well-known" is
    // two.
    bool isWordLike(QStringView c) const
    {
        return TextUnicode::isLetter(c) || TextUnicode::isNumber(c) || m_apostrophes.contains(c.toString()) ||
               TextUnicode::isEmoji(c);
    }
    void updateWordState(QStringView c)
    {
        if (isWordLike(c)) {
            m_inWord = true;
        } else if (m_inWord && TextUnicode::isCombiningMark(c)) {
            // a mark continues the word in progress
        } else {
            finalizeCurrentWord();
        }
    }

    QString m_text;
    int64_t m_completedWords = 0;
    bool m_inWord = false;
    // Held by reference, so the set must outlive the accumulator; the one passed in is a static.
    const QSet<QString> &m_apostrophes;
};

} // namespace

QString removeCommasFromNumbers(const QString &text)
{
    if (!text.contains(QLatin1Char(',')))
        return text;
    // The lookarounds consume no digits, so one digit can serve two commas: "1,234,567" becomes
    // "1234567".
    static const Regex regex(QStringLiteral("(?<=\\d),(?=\\d)"));
    return regex.replaceAll(text, QString());
}

// Either side may carry its own currency sign: "$5-$10" becomes "$5 to $10", with the signs still
// on their numbers for the currency pass.
QString processRanges(const QString &text)
{
    if (!text.contains(QLatin1Char('-')))
        return text;
    static const Regex regex(QStringLiteral("([\\$£€]?\\d+)-([\\$£€]?\\d+)"));
    return regex.replaceAll(text, QStringLiteral("$1 to $2"));
}

QString processAliasReplacement(const QString &text)
{
    if (!text.contains(QLatin1Char('[')) || !text.contains(QStringLiteral("](")))
        return text;
    // Slash-delimited replacements return nullopt here, because their phonemes must not be put
    // into the spoken text.
    return aliasRegex().replaceEach(text, [](const Regex::Match &m, const QString &working) -> std::optional<QString> {
        const QString replacement = TextUnicode::trimmed(m.group(working, 1));
        if (isPhoneticReplacement(replacement))
            return std::nullopt;
        return replacement;
    });
}

TtsPreprocessingResult processPhoneticReplacement(const QString &text)
{
    TtsPreprocessingResult result;
    if (!text.contains(QLatin1Char('['))) {
        result.text = text;
        return result;
    }
    // The views point into text, which has to stay alive and unchanged throughout the loop.
    const QList<QStringView> chars = TextUnicode::characters(text);
    WordAccumulator accumulator(text.size(), phoneticApostropheCharacters());
    result.phoneticOverrides.reserve(4);
    qsizetype i = 0;
    while (i < chars.size()) {
        if (chars[i] == QLatin1String("[")) {
            if (auto span = parsePhoneticSpan(chars, i)) {
                const QString word = normalizeAliasWord(TextUnicode::trimmed(span->word));
                // A blank word, as in "[ ](/a/)", would give the override nothing to attach to, so
                // the markup is copied as ordinary characters.
                if (!word.isEmpty()) {
                    accumulator.finalizeCurrentWord();
                    // Read before the word is appended: in "Say [tomato](/t a/)" the space has
                    // already closed "Say", so the index is 1.
                    const int64_t index = accumulator.completedWords();
                    accumulator.appendText(word);
                    result.phoneticOverrides.append(
                        TtsPhoneticOverride(index, span->tokens, span->scalarTokens, span->raw, word));
                    i = span->next;
                    continue;
                }
            }
        }
        accumulator.append(chars[i]);
        ++i;
    }
    accumulator.finalizeCurrentWord();
    result.text = accumulator.rendered();
    return result;
}

// Number and abbreviation passes can change how many words there are, so a pass added after the
// phonetic one would make its indexes point at the wrong words.
TtsPreprocessingResult preprocessDetailed(const QString &text)
{
    QString t = removeCommasFromNumbers(text);
    t = processRanges(t);
    t = processCurrencies(t);
    t = processTimes(t);
    t = processDecimalNumbers(t);
    t = processUnitAbbreviations(t);
    t = processCommonAbbreviations(t);
    t = processAliasReplacement(t);
    return processPhoneticReplacement(t);
}

// Drops the overrides: phonetic markup leaves its bare word in the text and the phonemes are lost.
QString preprocess(const QString &text)
{
    return preprocessDetailed(text).text;
}

} // namespace sonavex::TtsTextPreprocessor
