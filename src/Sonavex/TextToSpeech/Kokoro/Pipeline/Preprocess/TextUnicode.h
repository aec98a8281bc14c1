#pragma once
// Unicode text services of the synthesis front end, over ICU: user-perceived characters
// (extended grapheme clusters), character properties, trimming, case mapping, composition,
// sentence and word boundaries, English number spell-out and regular expressions. Texts are
// QStrings; every index is a UTF-16 position, as ICU's are.

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace sonavex::TextUnicode {

// The user-perceived characters of a text, as views into it.
QList<QStringView> characters(QStringView text);
// The Unicode scalars of a text (an unpaired surrogate stands for itself).
QList<char32_t> scalars(QStringView text);
char32_t firstScalar(QStringView character);
QString fromScalar(char32_t scalar);

// Tests on a character (grapheme cluster), by its first scalar unless said otherwise.
bool isWhitespace(QStringView character);
bool isLetter(QStringView character);  // Alphabetic
bool isNumber(QStringView character);  // any numeric type
bool isEmoji(QStringView character);   // some scalar has Emoji or Emoji_Presentation
bool isCombiningMark(QStringView character); // every scalar is Mn, Mc or Me
// A line break: U+000A..U+000D, U+0085, U+2028, U+2029 (CR LF is one character).
bool isLineBreak(QStringView character);

// Scalar classes.
bool isWhitespaceScalar(char32_t c);     // White_Space
bool isTrimScalar(char32_t c);           // general category Z, U+0009..U+000D, U+0085
bool isLetterOrMarkScalar(char32_t c);   // general categories L and M
bool isDecimalDigitScalar(char32_t c);   // general category Nd
bool isPunctuationScalar(char32_t c);

// Leading and trailing white space and line breaks removed.
QString trimmed(QStringView text);
// Full Unicode lower-case mapping.
QString lowercased(QStringView text);
// Canonical composition (NFC).
QString composed(QStringView text);
// The text cut at white-space characters, empty pieces dropped.
QStringList splitAtWhitespace(QStringView text);

// The sentences of a text (ICU English sentence boundaries), untrimmed, in order.
QStringList sentences(const QString &text);
// The word-boundary pieces of a text with a flag: true for a piece made only of punctuation.
struct WordPiece {
    qsizetype start = 0;
    qsizetype length = 0;
    bool punctuation = false;
};
QList<WordPiece> wordPieces(const QString &text);

// English cardinal words ("twenty-one", "one hundred five") of the locale "en_US_POSIX".
std::optional<QString> spellOut(int64_t value);

// A compiled ICU regular expression, shareable between threads.
class Regex {
public:
    struct Match {
        qsizetype start = 0;
        qsizetype end = 0;
        // Capture groups by number (0 is the whole match); an unset group is (-1, -1).
        QList<std::pair<qsizetype, qsizetype>> groups;
        QString group(const QString &text, int index) const;
    };

    explicit Regex(const QString &pattern, bool caseInsensitive = false);
    ~Regex();
    Regex(const Regex &) = delete;
    Regex &operator=(const Regex &) = delete;

    bool isValid() const;
    // Every non-overlapping match, left to right. A match that runs into the engine's work
    // limit ends the search with no matches at all, so the pass leaves the text as it was.
    QList<Match> matches(const QString &text) const;
    // Every match replaced by the ICU replacement template ("$1 to $2"), left to right.
    QString replaceAll(const QString &text, const QString &replacement) const;
    // Every match replaced from the last to the first by what `replace` returns for it;
    // nothing returned leaves that match as written.
    QString replaceEach(const QString &text,
                        const std::function<std::optional<QString>(const Match &, const QString &)> &replace) const;

    // The text with every pattern metacharacter escaped.
    static QString escaped(const QString &text);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace sonavex::TextUnicode
