// The number, currency, time, unit and abbreviation passes of the text preprocessor.

#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/TextUnicode.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/TtsTextPreprocessor.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace sonavex::TtsTextPreprocessor {

namespace {

using TextUnicode::Regex;

// Fails on empty text, on non-numeric text and on values beyond 64 bits. Leading zeros are
// accepted, so "05" reads as 5. Callers compare the optional directly with a number, and a failed
// read then counts as not equal.
std::optional<int64_t> readInteger(const QString &text)
{
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return int64_t(v);
}

// The bill name is stored in the singular and callers append "s" for the plural, so a currency
// with an irregular plural would need a further field. The cent name has both forms because
// "pence" does not take an "s".
struct Currency {
    QString bill;
    QString cent;
    QString centPlural;
};

// Another currency needs its symbol in three places: this table, the character class of the
// pattern in processCurrencies and the early exit there.
const QHash<QChar, Currency> &currencies()
{
    static const QHash<QChar, Currency> table{
        {QChar(u'$'), {QStringLiteral("dollar"), QStringLiteral("cent"), QStringLiteral("cents")}},
        {QChar(u'£'), {QStringLiteral("pound"), QStringLiteral("pence"), QStringLiteral("pence")}},
        {QChar(u'€'), {QStringLiteral("euro"), QStringLiteral("cent"), QStringLiteral("cents")}},
    };
    return table;
}

// Knows ASCII digits only; any other character gives an empty string, which processDecimalNumbers
// leaves out of the spoken fraction.
QString digitWord(QChar c)
{
    static const QStringList words{QStringLiteral("zero"), QStringLiteral("one"),   QStringLiteral("two"),
                                   QStringLiteral("three"), QStringLiteral("four"), QStringLiteral("five"),
                                   QStringLiteral("six"),   QStringLiteral("seven"), QStringLiteral("eight"),
                                   QStringLiteral("nine")};
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return words[c.unicode() - '0'];
    return QString();
}

// The full name is the singular handed to pluralize, except for entries such as "lbs" whose name
// is plural already and which pluralize leaves alone.
struct UnitEntry {
    QString abbreviation;
    QString fullName;
};

// The unit tables in their order (weight, volume, length, temperature, time); within the whole
// list longer abbreviations come first, so that an entry is never shadowed by a shorter one
// ("lbs" before "lb", "fl oz" before "oz"), and the result does not depend on map order.
const std::vector<UnitEntry> &unitEntries()
{
    static const std::vector<UnitEntry> entries = [] {
        std::vector<UnitEntry> list{
            // weight
            {QStringLiteral("g"), QStringLiteral("gram")},
            {QStringLiteral("kg"), QStringLiteral("kilogram")},
            {QStringLiteral("mg"), QStringLiteral("milligram")},
            {QStringLiteral("lb"), QStringLiteral("pound")},
            {QStringLiteral("lbs"), QStringLiteral("pounds")},
            {QStringLiteral("oz"), QStringLiteral("ounce")},
            {QStringLiteral("t"), QStringLiteral("ton")},
            {QStringLiteral("ton"), QStringLiteral("ton")},
            // volume
            {QStringLiteral("ml"), QStringLiteral("milliliter")},
            {QStringLiteral("l"), QStringLiteral("liter")},
            {QStringLiteral("cl"), QStringLiteral("centiliter")},
            {QStringLiteral("dl"), QStringLiteral("deciliter")},
            {QStringLiteral("fl oz"), QStringLiteral("fluid ounce")},
            {QStringLiteral("cup"), QStringLiteral("cup")},
            {QStringLiteral("pt"), QStringLiteral("pint")},
            {QStringLiteral("qt"), QStringLiteral("quart")},
            {QStringLiteral("gal"), QStringLiteral("gallon")},
            {QStringLiteral("tsp"), QStringLiteral("teaspoon")},
            {QStringLiteral("tbsp"), QStringLiteral("tablespoon")},
            // length
            {QStringLiteral("mm"), QStringLiteral("millimeter")},
            {QStringLiteral("cm"), QStringLiteral("centimeter")},
            {QStringLiteral("m"), QStringLiteral("meter")},
            {QStringLiteral("km"), QStringLiteral("kilometer")},
            {QStringLiteral("in"), QStringLiteral("inch")},
            {QStringLiteral("ft"), QStringLiteral("foot")},
            {QStringLiteral("yd"), QStringLiteral("yard")},
            {QStringLiteral("mi"), QStringLiteral("mile")},
            // temperature
            {QStringLiteral("°C"), QStringLiteral("degrees Celsius")},
            {QStringLiteral("°F"), QStringLiteral("degrees Fahrenheit")},
            {QStringLiteral("°K"), QStringLiteral("degrees Kelvin")},
            {QStringLiteral("C"), QStringLiteral("degrees Celsius")},
            {QStringLiteral("F"), QStringLiteral("degrees Fahrenheit")},
            // time
            {QStringLiteral("s"), QStringLiteral("second")},
            {QStringLiteral("sec"), QStringLiteral("second")},
            {QStringLiteral("min"), QStringLiteral("minute")},
            {QStringLiteral("hr"), QStringLiteral("hour")},
            {QStringLiteral("h"), QStringLiteral("hour")},
        };
        // Stable, so entries of equal length keep their table order and the sequence of passes is
        // fixed: "fl oz" with five units comes first and the one-letter units last.
        std::stable_sort(list.begin(), list.end(), [](const UnitEntry &a, const UnitEntry &b) {
            return a.abbreviation.size() > b.abbreviation.size();
        });
        return list;
    }();
    return entries;
}

// The order of the words does not matter, because unitPatterns puts a word boundary after each
// use: in "sixteen" the alternative "six" matches first, fails at the boundary, and the engine
// goes on to "sixteen". "point" is included so that a spelled decimal such as "two point five" is
// taken as one phrase.
QString numberWordAlternation()
{
    static const QStringList words{
        QStringLiteral("zero"),     QStringLiteral("one"),      QStringLiteral("two"),
        QStringLiteral("three"),    QStringLiteral("four"),     QStringLiteral("five"),
        QStringLiteral("six"),      QStringLiteral("seven"),    QStringLiteral("eight"),
        QStringLiteral("nine"),     QStringLiteral("ten"),      QStringLiteral("eleven"),
        QStringLiteral("twelve"),   QStringLiteral("thirteen"), QStringLiteral("fourteen"),
        QStringLiteral("fifteen"),  QStringLiteral("sixteen"),  QStringLiteral("seventeen"),
        QStringLiteral("eighteen"), QStringLiteral("nineteen"), QStringLiteral("twenty"),
        QStringLiteral("thirty"),   QStringLiteral("forty"),    QStringLiteral("fifty"),
        QStringLiteral("sixty"),    QStringLiteral("seventy"),  QStringLiteral("eighty"),
        QStringLiteral("ninety"),   QStringLiteral("hundred"),  QStringLiteral("thousand"),
        QStringLiteral("million"),  QStringLiteral("billion"),  QStringLiteral("trillion"),
        QStringLiteral("point"),
    };
    QStringList escaped;
    for (const QString &w : words)
        escaped << Regex::escaped(w);
    return escaped.join(QLatin1Char('|'));
}

// One unit with its two expressions, one for amounts in digits and one for amounts in words; both
// capture the amount in group 1. The unique_ptr members make the type move-only.
struct UnitPatterns {
    UnitEntry entry;
    std::unique_ptr<Regex> numerals;
    std::unique_ptr<Regex> spelled;
};

const std::vector<UnitPatterns> &unitPatterns()
{
    // Compiling two expressions per unit is done once, on the first call; later calls only read
    // the list, and its order is that of unitEntries.
    static const std::vector<UnitPatterns> patterns = [] {
        std::vector<UnitPatterns> out;
        const QString words = numberWordAlternation();
        for (const UnitEntry &entry : unitEntries()) {
            const QString abbreviation = Regex::escaped(entry.abbreviation);
            UnitPatterns p;
            p.entry = entry;
            // The white space is optional, so "5kg" and "5 kg" both match, and group 1 takes in a
            // fraction, as in "1.5kg". The closing boundary stops "m" from matching the start of
            // "5 meters". This pattern respects case, unlike the spelled one.
            p.numerals = std::make_unique<Regex>(QStringLiteral("\\b(\\d+(?:\\.\\d+)?)\\s*") + abbreviation +
                                                 QStringLiteral("\\b"));
            // Each number word ends at a word boundary, so the repetition can be possessive
            // (no backtracking into it) without changing what matches.
            p.spelled = std::make_unique<Regex>(QStringLiteral("\\b((?:") + words + QStringLiteral(")\\b(?:\\s+(?:") +
                                                    words + QStringLiteral(")\\b)*+)\\s+") + abbreviation +
                                                    QStringLiteral("\\b"),
                                                true);
            out.push_back(std::move(p));
        }
        return out;
    }();
    return patterns;
}

QString processUnit(const QString &text, const UnitPatterns &p)
{
    // The digits are kept as written and only the unit is expanded, with one space between them:
    // "2.5kg" becomes "2.5 kilograms".
    QString t = p.numerals->replaceEach(text, [&](const Regex::Match &m, const QString &working) {
        const QString number = m.group(working, 1);
        bool ok = false;
        const double value = number.toDouble(&ok);
        const QString unit = (!ok || value == 1.0) ? p.entry.fullName : pluralize(p.entry.fullName);
        return std::optional<QString>(number + QLatin1Char(' ') + unit);
    });
    // Runs on the result of the numeral pass. Only the phrase "one" by itself, in any case, is
    // singular; "twenty one kg" is captured as a whole and becomes "twenty one kilograms".
    t = p.spelled->replaceEach(t, [&](const Regex::Match &m, const QString &working) {
        const QString phrase = m.group(working, 1);
        const QString unit = phrase.compare(QStringLiteral("one"), Qt::CaseInsensitive) == 0
                                 ? p.entry.fullName
                                 : pluralize(p.entry.fullName);
        return std::optional<QString>(phrase + QLatin1Char(' ') + unit);
    });
    return t;
}

// A table row together with its compiled expression. The period belongs to the abbreviation text,
// so it is consumed by the match and has to be added again where it also ends a sentence.
struct Abbreviation {
    QString abbreviation;
    QString expansion;
    // A title ("Dr.") stands before a name, so its period never ends a sentence in running
    // text; other dotted abbreviations ("etc.") end one when a capitalised word follows.
    bool title = false;
    std::unique_ptr<Regex> regex;
};

const std::vector<Abbreviation> &abbreviations()
{
    static const std::vector<Abbreviation> list = [] {
        // Plain rows of literals, since a vector cannot be filled from a braced list of the
        // move-only Abbreviation.
        struct Row {
            const char16_t *abbreviation;
            const char16_t *expansion;
            bool title;
        };
        // Longest first, so "vs." and "etc." are read with their period before "vs" and "etc".
        const Row rows[] = {
            {u"Prof.", u"Professor", true}, {u"e.g.", u"for example", false}, {u"i.e.", u"that is", false},
            {u"Mrs.", u"Missus", true},     {u"etc.", u"etcetera", false},    {u"etc", u"etcetera", false},
            {u"vs.", u"versus", false},     {u"Mr.", u"Mister", true},        {u"Dr.", u"Doctor", true},
            {u"St.", u"Saint", true},       {u"vs", u"versus", false},
        };
        std::vector<Abbreviation> out;
        for (const Row &row : rows) {
            Abbreviation a;
            a.abbreviation = QString::fromUtf16(row.abbreviation);
            a.expansion = QString::fromUtf16(row.expansion);
            a.title = row.title;
            // Escaping makes the periods literal: "e.g." must not match four arbitrary characters
            // such as "eggs".
            const QString escaped = Regex::escaped(a.abbreviation);
            // After a final period the right edge is white space, the end of the text, or any
            // character that is not a word character (a word boundary cannot follow a period).
            const QString right = a.abbreviation.endsWith(QLatin1Char('.')) ? QStringLiteral("(?=\\s|$|[^\\w])")
                                                                            : QStringLiteral("\\b");
            // Case is ignored while matching, but the expansion is inserted as the table spells
            // it, so "dr." also becomes "Doctor".
            a.regex = std::make_unique<Regex>(QStringLiteral("\\b") + escaped + right, true);
            out.push_back(std::move(a));
        }
        return out;
    }();
    return list;
}

// True when the text after `end` starts a new sentence: nothing but white space follows, or
// white space and then a capital letter.
bool startsNewSentence(const QString &text, qsizetype end, bool title)
{
    qsizetype i = end;
    // Stepping by single UTF-16 units is enough, because every white-space scalar lies in the
    // Basic Multilingual Plane.
    while (i < text.size() && TextUnicode::isWhitespaceScalar(text[i].unicode()))
        ++i;
    if (i >= text.size())
        return true;
    if (title || i == end)
        return false;
    // Reads a whole scalar, so a capital letter stored as a surrogate pair is recognised as well.
    return QChar::isUpper(TextUnicode::firstScalar(QStringView(text).mid(i)));
}

} // namespace

QString pluralize(const QString &word)
{
    // Looked up before the suffix rules, which would otherwise turn "pounds" into "poundses" and
    // "degrees Celsius" into "degrees Celsiuses". The lookup needs the exact text, including case.
    static const QHash<QString, QString> irregular{
        {QStringLiteral("foot"), QStringLiteral("feet")},
        {QStringLiteral("pounds"), QStringLiteral("pounds")},
        {QStringLiteral("degrees Celsius"), QStringLiteral("degrees Celsius")},
        {QStringLiteral("degrees Fahrenheit"), QStringLiteral("degrees Fahrenheit")},
        {QStringLiteral("degrees Kelvin"), QStringLiteral("degrees Kelvin")},
    };
    if (auto it = irregular.constFind(word); it != irregular.constEnd())
        return it.value();
    // Gives "inches" for "inch", where a bare "s" could not be pronounced.
    if (word.endsWith(QLatin1Char('s')) || word.endsWith(QLatin1Char('x')) || word.endsWith(QStringLiteral("ch")) ||
        word.endsWith(QStringLiteral("sh")))
        return word + QStringLiteral("es");
    // The letter before the "y" decides: "day" becomes "days" and "city" becomes "cities". The
    // size test protects the access to the second-last character.
    if (word.endsWith(QLatin1Char('y')) && word.size() > 1) {
        const QChar before = word[word.size() - 2];
        if (QStringLiteral("aeiou").contains(before))
            return word + QLatin1Char('s');
        return word.left(word.size() - 1) + QStringLiteral("ies");
    }
    if (word.endsWith(QLatin1Char('f')))
        return word.left(word.size() - 1) + QStringLiteral("ves");
    if (word.endsWith(QStringLiteral("fe")))
        return word.left(word.size() - 2) + QStringLiteral("ves");
    return word + QLatin1Char('s');
}

QString processCurrencies(const QString &text)
{
    // Scale words may repeat, each after a single space, so "$5 hundred million" is one match.
    // Without a scale word the match ends after the digits.
    static const Regex regex(
        QStringLiteral("[\\$£€]\\d+(?:\\.\\d+)?(?:\\ hundred|\\ thousand|\\ (?:[bm]|tr)illion)*\\b|[\\$£€]\\d+\\.\\d\\d?\\b"));
    if (!text.contains(QLatin1Char('$')) && !text.contains(QChar(u'£')) && !text.contains(QChar(u'€')))
        return text;
    return regex.replaceEach(text, [](const Regex::Match &m, const QString &working) -> std::optional<QString> {
        const QString match = working.mid(m.start, m.end - m.start);
        // value() returns a copy, and binding it to a const reference keeps that copy alive to the
        // end of the callback. The pattern accepts only symbols found in the table, so the lookup
        // always has an entry.
        const Currency &currency = currencies().value(match[0]);
        // The span: integer digits, optional fraction digits, optional scale words.
        const QString rest = match.mid(1);
        qsizetype i = 0;
        while (i < rest.size() && rest[i].isDigit())
            ++i;
        const QString integer = rest.left(i);
        QString fraction;
        // The pattern allows a period only with digits behind it, so fraction stays empty exactly
        // when the amount has no period.
        if (i < rest.size() && rest[i] == QLatin1Char('.')) {
            qsizetype j = i + 1;
            while (j < rest.size() && rest[j].isDigit())
                ++j;
            fraction = rest.mid(i + 1, j - i - 1);
            i = j;
        }
        const QString scale = rest.mid(i); // " million", or empty
        // "$5.00" counts as a whole amount and becomes "5 dollars". A fraction too large for 64
        // bits fails to read, is not equal to zero and so is kept.
        const bool zeroFraction = fraction.isEmpty() || readInteger(fraction) == std::optional<int64_t>(0);

        if (!scale.isEmpty()) {
            // "5 million dollars"; a decimal amount keeps its digits ("5.5 million dollars")
            // and the decimal pass reads them.
            const QString number = zeroFraction ? integer : integer + QLatin1Char('.') + fraction;
            // Always plural, whatever the number: "$1 million" becomes "1 million dollars". This
            // branch has to come before the singular test below, which looks at the integer digits
            // alone.
            return number + scale + QLatin1Char(' ') + currency.bill + QLatin1Char('s');
        }
        // An integer part that does not fit 64 bits fails to read and so takes the plural.
        const bool one = readInteger(integer) == std::optional<int64_t>(1);
        const QString main = integer + QLatin1Char(' ') + currency.bill + (one ? QString() : QStringLiteral("s"));
        if (zeroFraction)
            return main;
        if (fraction.size() > 2) // more precision than cents: read as a decimal amount
            return integer + QLatin1Char('.') + fraction + QLatin1Char(' ') + currency.bill + QLatin1Char('s');
        // A single fraction digit counts tenths, so "$5.5" is padded to 50 and becomes "5 dollars
        // and 50 cents".
        const QString cents = fraction.size() == 1 ? fraction + QLatin1Char('0') : fraction;
        // The leading zero is ignored here, so "01" selects the singular.
        const bool oneCent = readInteger(cents) == std::optional<int64_t>(1);
        return main + QStringLiteral(" and ") + cents + QLatin1Char(' ') + (oneCent ? currency.cent : currency.centPlural);
    });
}

QString processTimes(const QString &text)
{
    if (!text.contains(QLatin1Char(':')))
        return text;
    // Accepts hours 1 to 12 without a leading zero and minutes 00 to 59. "13:45" stays as written,
    // since there is no word boundary between the 1 and the 3 from which "3:45" could start.
    static const Regex regex(QStringLiteral("\\b(?:[1-9]|1[0-2]):[0-5]\\d\\b"));
    return regex.replaceEach(text, [](const Regex::Match &m, const QString &working) -> std::optional<QString> {
        const QStringList parts = working.mid(m.start, m.end - m.start).split(QLatin1Char(':'));
        // The pattern guarantees one colon with digits on both sides; returning nullopt would
        // leave the match as written.
        if (parts.size() != 2)
            return std::nullopt;
        const auto h = readInteger(parts[0]);
        const auto minutes = readInteger(parts[1]);
        if (!h || !minutes)
            return std::nullopt;
        // Zero has to be tested before the range below ten, or "3:00" would be read as "3 oh 0".
        // The other cases give "3 oh 5" for "3:05" and "3 45" for "3:45".
        if (*minutes == 0)
            return QString::number(*h) + QStringLiteral(" o'clock");
        if (*minutes < 10)
            return QString::number(*h) + QStringLiteral(" oh ") + QString::number(*minutes);
        return QString::number(*h) + QLatin1Char(' ') + QString::number(*minutes);
    });
}

QString processDecimalNumbers(const QString &text)
{
    if (!text.contains(QLatin1Char('.')))
        return text;
    // The lookahead demands white space, an ASCII letter or the end without consuming it, so a
    // decimal followed by a comma is left in digits.
    static const Regex regex(QStringLiteral("\\b\\d*\\.\\d+(?=\\s|[a-zA-Z]|$)"));
    return regex.replaceEach(text, [](const Regex::Match &m, const QString &working) -> std::optional<QString> {
        const QStringList parts = working.mid(m.start, m.end - m.start).split(QLatin1Char('.'));
        if (parts.size() != 2)
            return std::nullopt;
        // The written digits are the fallback when the number exceeds 64 bits or cannot be spelled
        // out. The integer part may also be empty: in "a.5" the match is ".5", and the result
        // reads "a point five".
        QString integerWords = parts[0];
        if (const auto value = readInteger(parts[0])) {
            if (const auto words = TextUnicode::spellOut(*value))
                integerWords = *words;
        }
        QStringList fractionWords;
        for (const QChar c : parts[1]) {
            const QString word = digitWord(c);
            if (!word.isEmpty())
                fractionWords << word;
        }
        QString replacement = integerWords + QStringLiteral(" point ") + fractionWords.join(QLatin1Char(' '));
        // A letter may follow the digits directly, and without the extra space "2.5x" would end in
        // "fivex". Two units are passed so that a surrogate pair would be seen whole.
        if (m.end < working.size() && TextUnicode::isLetter(QStringView(working).mid(m.end, 2)))
            replacement += QLatin1Char(' ');
        return replacement;
    });
}

QString processUnitAbbreviations(const QString &text)
{
    QString t = text;
    // Each unit works on the text left by the units before it, so the order of unitPatterns is
    // part of the result. Names already expanded are not taken again, because the abbreviation
    // must end at a word boundary.
    for (const UnitPatterns &p : unitPatterns()) {
        // Both patterns need the abbreviation itself: without it in the text nothing can match.
        if (t.contains(p.entry.abbreviation, Qt::CaseInsensitive))
            t = processUnit(t, p);
    }
    return t;
}

// Applies the table one abbreviation at a time, each to the result of the previous one. Dotted
// forms therefore have to precede their bare forms: if "etc" ran first, it would match inside
// "etc." and leave the period behind without the sentence test.
QString processCommonAbbreviations(const QString &text)
{
    QString t = text;
    for (const Abbreviation &a : abbreviations()) {
        if (!t.contains(a.abbreviation, Qt::CaseInsensitive))
            continue;
        t = a.regex->replaceEach(t, [&](const Regex::Match &m, const QString &working) {
            QString replacement = a.expansion;
            // The match swallowed the period, so it is restored only where it also closed a
            // sentence: "etc. The" becomes "etcetera. The", while "etc. and" becomes "etcetera
            // and". Bare forms consumed no period and get none.
            if (a.abbreviation.endsWith(QLatin1Char('.')) && startsNewSentence(working, m.end, a.title))
                replacement += QLatin1Char('.');
            return std::optional<QString>(replacement);
        });
    }
    return t;
}

} // namespace sonavex::TtsTextPreprocessor
