/*
 * Wraps ICU so that callers work with QStrings and views while boundaries, character properties
 * and expressions follow Unicode. Most text goes in through alias as a borrowed view and comes out
 * through toQString as a copy, so a borrowed string has to outlive the ICU object that reads it.
 * Break iterators and the number formatter are built once per thread and reused, while a Regex
 * keeps only its compiled pattern and makes a new matcher for each call. ICU failures are not
 * thrown: the caller gets the input unchanged, an empty result or a coarser split.
 */
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/TextUnicode.h"

#include <unicode/brkiter.h>
#include <unicode/decimfmt.h>
#include <unicode/normalizer2.h>
#include <unicode/rbnf.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace sonavex::TextUnicode {

namespace {

// A read-only ICU view of a QString's UTF-16 storage (no copy).
icu::UnicodeString alias(QStringView text)
{
    // The false tells ICU that the buffer may lack a terminating NUL, since a view can end in the
    // middle of a longer string. The source must stay alive and unmodified for as long as the
    // result is in use.
    return icu::UnicodeString(false, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString toQString(const icu::UnicodeString &text)
{
    // Copies the code units, so the result stays valid after the UnicodeString it came from is
    // gone.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

icu::BreakIterator *characterIterator()
{
    // A break iterator carries its text and position, so threads cannot share one. The thread
    // keeps ownership and callers must not delete the pointer. If creation fails, the null is kept
    // as well, and later calls on that thread return null too.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return iterator.get();
}

icu::BreakIterator *sentenceIterator()
{
    // Separate from the other iterators, so setting a text here does not disturb a character or
    // word scan on the same thread.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createSentenceInstance(icu::Locale::getEnglish(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return iterator.get();
}

icu::BreakIterator *wordIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getEnglish(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return iterator.get();
}

// Work limit of one regular-expression search, in the engine's steps (roughly milliseconds).
constexpr int32_t regexTimeLimit = 5000;

} // namespace

QList<QStringView> characters(QStringView text)
{
    QList<QStringView> out;
    if (text.isEmpty())
        return out;
    icu::BreakIterator *it = characterIterator();
    if (!it) {
        // Without an iterator each UTF-16 unit counts as a character, which splits surrogate pairs
        // and combining sequences.
        for (qsizetype i = 0; i < text.size(); ++i)
            out << text.mid(i, 1);
        return out;
    }
    // setText keeps a reference to this string, so it has to be a named local that lives until the
    // loop is done; a temporary would leave the iterator dangling.
    const icu::UnicodeString u = alias(text);
    it->setText(u);
    // Boundaries come in pairs of neighbours: "e" followed by U+0301 has boundaries 0 and 2 and so
    // gives one view of length 2.
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        out << text.mid(start, end - start);
    return out;
}

QList<char32_t> scalars(QStringView text)
{
    QList<char32_t> out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        // A valid pair is consumed as two units: D83D DE00 becomes U+1F600. The bound check makes
        // a high surrogate at the very end fall into the other branch.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out << QChar::surrogateToUcs4(c, text[i + 1]);
            i += 2;
        } else {
            out << char32_t(c.unicode());
            i += 1;
        }
    }
    return out;
}

char32_t firstScalar(QStringView character)
{
    if (character.isEmpty())
        return 0;
    // An empty character gives 0, the same value as U+0000, so the property tests below check for
    // emptiness first.
    const QChar c = character[0];
    if (c.isHighSurrogate() && character.size() > 1 && character[1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, character[1]);
    return c.unicode();
}

QString fromScalar(char32_t scalar)
{
    return QString::fromUcs4(&scalar, 1);
}

bool isWhitespaceScalar(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
}

bool isTrimScalar(char32_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    const int8_t type = u_charType(UChar32(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isLetterOrMarkScalar(char32_t c)
{
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool isDecimalDigitScalar(char32_t c)
{
    return u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool isPunctuationScalar(char32_t c)
{
    // Covers the punctuation categories only; symbols such as "$" and "+" are not punctuation
    // here, which decides the flag in wordPieces.
    return u_ispunct(UChar32(c));
}

bool isWhitespace(QStringView character)
{
    return !character.isEmpty() && isWhitespaceScalar(firstScalar(character));
}

bool isLetter(QStringView character)
{
    return !character.isEmpty() && u_hasBinaryProperty(UChar32(firstScalar(character)), UCHAR_ALPHABETIC);
}

bool isNumber(QStringView character)
{
    // Wider than isDecimalDigitScalar: a character such as U+00BD (one half) has a numeric type
    // without being a decimal digit.
    return !character.isEmpty() &&
           u_getIntPropertyValue(UChar32(firstScalar(character)), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isEmoji(QStringView character)
{
    for (char32_t c : scalars(character)) {
        if (u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI) || u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION))
            return true;
    }
    return false;
}

bool isCombiningMark(QStringView character)
{
    // Without this test the loop would accept an empty view, since it has no scalar that fails.
    if (character.isEmpty())
        return false;
    for (char32_t c : scalars(character)) {
        if ((U_GET_GC_MASK(UChar32(c)) & U_GC_M_MASK) == 0)
            return false;
    }
    return true;
}

bool isLineBreak(QStringView character)
{
    if (character.isEmpty())
        return false;
    // CR LF forms a single grapheme cluster, and its first scalar, CR, is enough to recognise it.
    const char32_t c = firstScalar(character);
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

QString trimmed(QStringView text)
{
    const QList<char32_t> s = scalars(text);
    qsizetype begin = 0, end = s.size();
    // For text made only of white space, begin reaches end, the second loop does not run and the
    // result is empty.
    while (begin < end && isTrimScalar(s[begin]))
        ++begin;
    while (end > begin && isTrimScalar(s[end - 1]))
        --end;
    // Nothing was cut, so the original units are copied directly instead of being re-encoded from
    // scalars.
    if (begin == 0 && end == s.size())
        return text.toString();
    return QString::fromUcs4(s.constData() + begin, end - begin);
}

QString lowercased(QStringView text)
{
    // An owning copy instead of an alias, because toLower changes the string in place. The root
    // locale keeps the mapping independent of the user's language, so "I" becomes "i" even on a
    // Turkish system.
    icu::UnicodeString u(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    u.toLower(icu::Locale::getRoot());
    return toQString(u);
}

QString composed(QStringView text)
{
    UErrorCode status = U_ZERO_ERROR;
    // The instance is owned by ICU and must not be deleted.
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text.toString();
    const icu::UnicodeString out = nfc->normalize(alias(text), status);
    return U_SUCCESS(status) ? toQString(out) : text.toString();
}

QStringList splitAtWhitespace(QStringView text)
{
    QStringList out;
    QString current;
    for (char32_t c : scalars(text)) {
        if (isWhitespaceScalar(c)) {
            // exchange hands over the finished piece and leaves current empty, so a run of white
            // space adds no empty pieces: " a  b " gives "a" and "b".
            if (!current.isEmpty())
                out << std::exchange(current, QString());
        } else {
            current += fromScalar(c);
        }
    }
    if (!current.isEmpty())
        out << current;
    return out;
}

QStringList sentences(const QString &text)
{
    QStringList out;
    icu::BreakIterator *it = sentenceIterator();
    if (!it) {
        // Without an iterator the whole text counts as one sentence, so nothing is lost.
        out << text;
        return out;
    }
    const icu::UnicodeString u = alias(text);
    it->setText(u);
    int32_t start = it->first();
    // Each sentence starts where the previous one ended, trailing white space included, so joining
    // the results restores the text.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        out << text.mid(start, end - start);
    return out;
}

QList<WordPiece> wordPieces(const QString &text)
{
    QList<WordPiece> out;
    icu::BreakIterator *it = wordIterator();
    if (!it)
        return out;
    const icu::UnicodeString u = alias(text);
    it->setText(u);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        WordPiece piece{start, end - start, false};
        // The rule status belongs to the boundary that next() just returned, so it has to be read
        // before the iterator moves on. UBRK_WORD_NONE covers spaces as well as punctuation, hence
        // the scan: "Hi, x" gives "Hi", a flagged ",", an unflagged " " and "x".
        if (it->getRuleStatus() == UBRK_WORD_NONE) {
            bool punctuation = true;
            for (char32_t c : scalars(QStringView(text).mid(start, end - start))) {
                if (!isPunctuationScalar(c)) {
                    punctuation = false;
                    break;
                }
            }
            piece.punctuation = punctuation;
        }
        out << piece;
    }
    return out;
}

std::optional<QString> spellOut(int64_t value)
{
    // Built once per thread; after a failed construction the empty pointer stays, and later calls
    // on that thread return nullopt.
    thread_local std::unique_ptr<icu::RuleBasedNumberFormat> formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto f = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale("en_US_POSIX"), status);
        if (U_FAILURE(status))
            return std::unique_ptr<icu::RuleBasedNumberFormat>();
        f->setMaximumFractionDigits(0);
        f->setRoundingMode(icu::DecimalFormat::kRoundDown);
        return f;
    }();
    if (!formatter)
        return std::nullopt;
    icu::UnicodeString out;
    formatter->format(int64_t(value), out);
    if (out.isEmpty())
        return std::nullopt;
    return toQString(out);
}

// ---------------------------------------------------------------------------------------------

struct Regex::Impl {
    // Holding the pattern behind Impl keeps ICU types out of the header.
    std::unique_ptr<icu::RegexPattern> pattern;
};

QString Regex::Match::group(const QString &text, int index) const
{
    // A missing index and a group that took no part in the match both read as an empty string, so
    // a caller cannot tell them from an empty capture.
    if (index < 0 || index >= groups.size() || groups[index].first < 0)
        return QString();
    return text.mid(groups[index].first, groups[index].second - groups[index].first);
}

Regex::Regex(const QString &pattern, bool caseInsensitive)
    : d(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const icu::UnicodeString source(reinterpret_cast<const UChar *>(pattern.utf16()), int32_t(pattern.size()));
    d->pattern.reset(icu::RegexPattern::compile(source, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError,
                                                status));
    // A pattern that does not compile is not reported by an exception; isValid turns false,
    // matches finds nothing and the replace methods return their input.
    if (U_FAILURE(status))
        d->pattern.reset();
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
Regex::~Regex() = default;

bool Regex::isValid() const
{
    return d->pattern != nullptr;
}

QList<Regex::Match> Regex::matches(const QString &text) const
{
    QList<Match> out;
    if (!d->pattern)
        return out;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString u = alias(text);
    // All matching state lives in this matcher and the shared pattern is only read, which lets
    // threads use one Regex at the same time. The matcher refers to u, so u must outlive it.
    std::unique_ptr<icu::RegexMatcher> matcher(d->pattern->matcher(u, status));
    if (U_FAILURE(status))
        return out;
    matcher->setTimeLimit(regexTimeLimit, status);
    while (matcher->find(status) && U_SUCCESS(status)) {
        Match m;
        m.start = matcher->start(status);
        m.end = matcher->end(status);
        const int32_t count = matcher->groupCount();
        for (int32_t g = 0; g <= count; ++g)
            m.groups << std::make_pair(qsizetype(matcher->start(g, status)), qsizetype(matcher->end(g, status)));
        out << m;
    }
    // Also reached when find stops at the work limit; matches found before that are discarded, so
    // callers never act on a partial list.
    if (U_FAILURE(status))
        return {};
    return out;
}

QString Regex::replaceAll(const QString &text, const QString &replacement) const
{
    if (!d->pattern)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString u = alias(text);
    std::unique_ptr<icu::RegexMatcher> matcher(d->pattern->matcher(u, status));
    if (U_FAILURE(status))
        return text;
    matcher->setTimeLimit(regexTimeLimit, status);
    // The replacement is a template in which "$" and "\" have special meaning, so literal text
    // containing them must be escaped first.
    const icu::UnicodeString result = matcher->replaceAll(alias(replacement), status);
    return U_SUCCESS(status) ? toQString(result) : text;
}

QString Regex::replaceEach(const QString &text,
                           const std::function<std::optional<QString>(const Match &, const QString &)> &replace) const
{
    // All positions refer to the original text. Going from the last match to the first keeps them
    // valid in working, since each edit only shifts what lies behind it. The callback therefore
    // sees its own match and everything before it unchanged, but text after the match may already
    // hold replacements.
    const QList<Match> found = matches(text);
    QString working = text;
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        if (it->start < 0 || it->end > working.size() || it->start > it->end)
            continue;
        if (const auto replacement = replace(*it, working))
            working.replace(it->start, it->end - it->start, *replacement);
    }
    return working;
}

QString Regex::escaped(const QString &text)
{
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}-/#&~ \t");
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (special.contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

} // namespace sonavex::TextUnicode
