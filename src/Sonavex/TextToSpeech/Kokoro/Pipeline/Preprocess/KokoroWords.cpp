// Word atoms, normalisation and the resolution of words to phoneme tokens.

#include "Sonavex/TextToSpeech/Kokoro/Assets/EspeakG2P.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/KokoroChunker.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/PhonemeMapper.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/TextUnicode.h"

#include <unicode/uchar.h>

namespace sonavex::KokoroChunker {

namespace {

// Characters that count as part of a word and that tokenizeAtoms folds to a plain "'", so a word
// typed with a curly apostrophe finds the same lexicon key as one typed with a straight one.
const QSet<QString> &apostropheCharacters()
{
    static const QSet<QString> set{QStringLiteral("'"),      QStringLiteral("\u2019"), QStringLiteral("\u02BC"),
                                   QStringLiteral("\u201B"), QStringLiteral("\u2035"), QStringLiteral("\u2032")};
    return set;
}

// Drops unknown tokens one by one and keeps the order and repeats of the rest. The result may be
// empty, which callers must test, since an empty list means the word cannot be spoken from these
// tokens.
QStringList reducedTo(const QStringList &tokens, const QSet<QString> &allowed)
{
    QStringList out;
    out.reserve(tokens.size());
    for (const QString &t : tokens) {
        if (allowed.contains(t))
            out << t;
    }
    return out;
}

// espeak-ng's phonemes of a word mapped onto the allowed tokens; empty when it has none.
QStringList graphemeToPhoneme(const QString &word, const QSet<QString> &allowed)
{
    // No answer from espeak-ng and an answer that maps to nothing both end as an empty list, so
    // callers need a single test.
    const auto phonemes = EspeakG2P::shared().phonemize(word);
    if (!phonemes)
        return {};
    return PhonemeMapper::mapIPA(*phonemes, allowed);
}

} // namespace

// Keys are single lower-case letters, matching what normalize returns, so only a word of one
// letter can hit the table. A token may be longer than one character, as in the entry for "w", and
// is compared with the allowed set as a whole.
const QHash<QString, QStringList> &letterPronunciations()
{
    static const QHash<QString, QStringList> table{
        {QStringLiteral("a"), {QStringLiteral("e"), QStringLiteral("\u026A")}},
        {QStringLiteral("b"), {QStringLiteral("b"), QStringLiteral("i")}},
        {QStringLiteral("c"), {QStringLiteral("s"), QStringLiteral("i")}},
        {QStringLiteral("d"), {QStringLiteral("d"), QStringLiteral("i")}},
        {QStringLiteral("e"), {QStringLiteral("i")}},
        {QStringLiteral("f"), {QStringLiteral("\u025B"), QStringLiteral("f")}},
        {QStringLiteral("g"), {QStringLiteral("\u02A4"), QStringLiteral("i")}},
        {QStringLiteral("h"), {QStringLiteral("e"), QStringLiteral("\u026A"), QStringLiteral("\u02A7")}},
        {QStringLiteral("i"), {QStringLiteral("a"), QStringLiteral("\u026A")}},
        {QStringLiteral("j"), {QStringLiteral("\u02A4"), QStringLiteral("e")}},
        {QStringLiteral("k"), {QStringLiteral("k"), QStringLiteral("e")}},
        {QStringLiteral("l"), {QStringLiteral("\u025B"), QStringLiteral("l")}},
        {QStringLiteral("m"), {QStringLiteral("\u025B"), QStringLiteral("m")}},
        {QStringLiteral("n"), {QStringLiteral("\u025B"), QStringLiteral("n")}},
        {QStringLiteral("o"), {QStringLiteral("o")}},
        {QStringLiteral("p"), {QStringLiteral("p"), QStringLiteral("i")}},
        {QStringLiteral("q"), {QStringLiteral("k"), QStringLiteral("j"), QStringLiteral("u")}},
        {QStringLiteral("r"), {QStringLiteral("\u0251"), QStringLiteral("r")}},
        {QStringLiteral("s"), {QStringLiteral("\u025B"), QStringLiteral("s")}},
        {QStringLiteral("t"), {QStringLiteral("t"), QStringLiteral("i")}},
        {QStringLiteral("u"), {QStringLiteral("j"), QStringLiteral("u")}},
        {QStringLiteral("v"), {QStringLiteral("v"), QStringLiteral("i")}},
        {QStringLiteral("w"),
         {QStringLiteral("d"), QStringLiteral("\u028C"), QStringLiteral("b"), QStringLiteral("\u0259l"),
          QStringLiteral("j"), QStringLiteral("u")}},
        {QStringLiteral("x"), {QStringLiteral("\u025B"), QStringLiteral("k"), QStringLiteral("s")}},
        {QStringLiteral("y"), {QStringLiteral("w"), QStringLiteral("a"), QStringLiteral("\u026A")}},
        {QStringLiteral("z"), {QStringLiteral("z"), QStringLiteral("i")}},
    };
    return table;
}

// Emoji count as word characters, so one typed directly after a word stays in the same atom
// instead of splitting it off as punctuation; normalize filters such characters out before lookup.
bool isWordCharacter(QStringView character)
{
    return TextUnicode::isLetter(character) || TextUnicode::isNumber(character) ||
           apostropheCharacters().contains(character.toString()) || TextUnicode::isEmoji(character);
}

// Whitespace ends a word and leaves no atom, while any other non-word character ends it and
// becomes an atom of its own. "Don’t stop, now" gives the words "Don't" and "stop", the mark ",",
// then the word "now"; "well-known" gives "well", "-", "known".
QList<AtomToken> tokenizeAtoms(const QString &text)
{
    QList<AtomToken> atoms;
    QString current;
    auto endWord = [&] {
        // The exchange empties current, so a second call in a row, as for a comma followed by a
        // space, adds no empty word.
        if (!current.isEmpty())
            atoms.append(AtomToken{std::exchange(current, QString()), AtomToken::Kind::word});
    };
    for (QStringView c : TextUnicode::characters(text)) {
        if (TextUnicode::isWhitespace(c)) {
            endWord();
        } else if (isWordCharacter(c)) {
            current += apostropheCharacters().contains(c.toString()) ? QStringLiteral("'") : c.toString();
        } else {
            // The pending word must go in before the mark, or the two would change places.
            endWord();
            atoms.append(AtomToken{c.toString(), AtomToken::Kind::punctuation});
        }
    }
    // A text that ends in a word has no separator after it to close that word.
    endWord();
    return atoms;
}

// Works on single scalars, so an accent written as a separate combining mark stays with its
// letter. The result is empty when nothing in the word qualifies, and tokenCountForSegment skips
// such words.
QString normalize(const QString &word)
{
    QString out;
    for (char32_t c : TextUnicode::scalars(TextUnicode::lowercased(word))) {
        if (TextUnicode::isLetterOrMarkScalar(c) || TextUnicode::isDecimalDigitScalar(c) || c == U'\'')
            out += TextUnicode::fromScalar(c);
    }
    return out;
}

// Gives nullopt for an empty string, for any character that is not a decimal digit, and for a
// value that cannot be spelled out, so the caller can go on to its next step. Leading zeros are
// lost in the number: "007" is read as 7.
std::optional<QStringList> spelledOutTokens(const QString &digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    QString ascii;
    for (char32_t c : TextUnicode::scalars(digits)) {
        if (!TextUnicode::isDecimalDigitScalar(c))
            return std::nullopt;
        // Digits of other scripts become ASCII ones by value, so an Arabic-Indic four turns into
        // "4". The digit test above must come first, because u_charDigitValue returns -1 for a
        // character without a digit value.
        ascii += QChar(u'0' + char16_t(u_charDigitValue(UChar32(c))));
    }
    bool ok = false;
    const qlonglong value = ascii.toLongLong(&ok);
    // Numbers above 9223372036854775807 do not fit and are not spelled out.
    if (!ok)
        return std::nullopt;
    const auto text = TextUnicode::spellOut(value);
    if (!text)
        return std::nullopt;
    QStringList pieces;
    QString current;
    for (char32_t c : TextUnicode::scalars(TextUnicode::lowercased(*text))) {
        // Hyphens separate like spaces, so "forty-five" gives "forty" and "five", each of which
        // can be looked up as a word.
        if (TextUnicode::isWhitespaceScalar(c) || c == U'-') {
            if (!current.isEmpty())
                pieces << std::exchange(current, QString());
        } else {
            current += TextUnicode::fromScalar(c);
        }
    }
    if (!current.isEmpty())
        pieces << current;
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces;
}

// The first step that yields something fills found, and later steps are then skipped. The last
// filter applies to whatever was found: if it leaves nothing, the word counts as missing even
// though a step not yet tried might have known it.
std::optional<QStringList> resolvePhonemes(const QString &word, const QString &normalized, const Lexicon &lexicon,
                                           const Lexicon &caseSensitive, const QSet<QString> &allowed,
                                           QSet<QString> &missing)
{
    std::optional<QStringList> found;
    // The spelling as written goes first so that words differing only in case can sound different:
    // "US" takes an entry "US" before the key "us" is tried.
    if (auto it = caseSensitive.constFind(word); it != caseSensitive.constEnd())
        found = it.value();
    else if (auto it2 = caseSensitive.constFind(normalized); it2 != caseSensitive.constEnd())
        found = it2.value();
    else if (auto it3 = lexicon.constFind(normalized); it3 != lexicon.constEnd())
        found = it3.value();

    if (!found) {
        const QStringList mapped = graphemeToPhoneme(normalized, allowed);
        if (!mapped.isEmpty())
            found = mapped;
    }
    // Reached for digits only when neither a lexicon nor espeak-ng produced tokens for the digit
    // string itself.
    if (!found) {
        if (const auto numberWords = spelledOutTokens(normalized)) {
            QStringList assembled;
            bool complete = true;
            for (const QString &numberWord : *numberWords) {
                QStringList tokens;
                if (auto it = lexicon.constFind(numberWord); it != lexicon.constEnd())
                    tokens = it.value();
                else
                    tokens = graphemeToPhoneme(numberWord, allowed);
                // Lexicon tokens are still unfiltered here, and the emptiness test below has to
                // judge what would really be spoken.
                tokens = reducedTo(tokens, allowed);
                // One number word without tokens rejects the whole number, since saying only
                // "twenty" for 21 would state a different value.
                if (tokens.isEmpty()) {
                    complete = false;
                    break;
                }
                // Separates the number words inside the one word, so 21 becomes the tokens of
                // "twenty", a " ", then those of "one". The final filter removes the " " again if
                // the allowed set lacks it.
                if (!assembled.isEmpty())
                    assembled << QStringLiteral(" ");
                assembled << tokens;
            }
            if (complete && !assembled.isEmpty())
                found = assembled;
        }
    }
    if (!found) {
        if (auto it = letterPronunciations().constFind(normalized); it != letterPronunciations().constEnd()) {
            const QStringList reduced = reducedTo(it.value(), allowed);
            if (!reduced.isEmpty())
                found = reduced;
        }
    }
    if (found && !found->isEmpty()) {
        const QStringList reduced = reducedTo(*found, allowed);
        if (!reduced.isEmpty())
            return reduced;
    }
    // Stores the normalised form, so "Foo" and "foo" are recorded once.
    missing.insert(normalized);
    return std::nullopt;
}

// Tries the given tokens as they are, then the same tokens mapped from IPA, then the scalar tokens
// mapped from IPA. One allowed token is enough for the first way to win, and the others in the
// list are then dropped. An empty result means that no way gave a usable token.
QStringList resolveOverride(const TtsPhoneticOverride &override_, const QSet<QString> &allowed)
{
    const QStringList direct = reducedTo(override_.tokens, allowed);
    if (!direct.isEmpty())
        return direct;
    const QStringList mapped = PhonemeMapper::mapIPA(override_.tokens, allowed);
    if (!mapped.isEmpty())
        return mapped;
    if (!override_.scalarTokens.isEmpty())
        return PhonemeMapper::mapIPA(override_.scalarTokens, allowed);
    return {};
}

// Counts a " " only between words with no admitted mark between them. With two tokens per word and
// "," allowed, "hi, you all" runs 2, 3, 5 and then 5 + 2 + 1 = 8.
int64_t tokenCountForSegment(const QString &text, const Lexicon &lexicon, const Lexicon &caseSensitive,
                             const QSet<QString> &allowed, int64_t capacity)
{
    const QList<AtomToken> atoms = tokenizeAtoms(text);
    int64_t count = 0;
    bool afterWord = false;
    // Only needed to call resolvePhonemes; counting reports no missing words.
    QSet<QString> missing;
    for (const AtomToken &atom : atoms) {
        bool added = false;
        if (atom.kind == AtomToken::Kind::punctuation) {
            // A mark outside the allowed set leaves afterWord as it was, so the words on either
            // side still count as directly following and get their " ".
            if (allowed.contains(atom.text)) {
                count += 1;
                afterWord = false;
                added = true;
            }
        } else {
            const QString n = normalize(atom.text);
            if (n.isEmpty())
                continue;
            const auto tokens = resolvePhonemes(atom.text, n, lexicon, caseSensitive, allowed, missing);
            if (!tokens)
                continue;
            count += tokens->size() + (afterWord ? 1 : 0);
            afterWord = true;
            added = true;
        }
        // Stopping early spares the remaining words their lookups and possible espeak-ng calls.
        // The returned value is then not the full count, just proof that the text does not fit.
        if (added && count > capacity)
            return count;
    }
    return count;
}

} // namespace sonavex::KokoroChunker
