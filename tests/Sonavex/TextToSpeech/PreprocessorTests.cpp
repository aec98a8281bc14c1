// The text preprocessing passes, each on its own and in their order.

#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/TtsTextPreprocessor.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sonavex;
namespace P = sonavex::TtsTextPreprocessor;

namespace {

// One input and the exact text a pass must make of it, both as UTF-8 because currency signs,
// degree signs and phonetic letters occur.
struct Case {
    const char *input;
    const char *expected;
};

// Runs one pass alone over a table of cases. The check does not stop at the first mismatch, so a
// single run shows each case that fails, together with its input.
void expectPass(const std::function<QString(const QString &)> &pass, std::initializer_list<Case> cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(pass(QString::fromUtf8(c.input)).toStdString(), c.expected) << "input: " << c.input;
}

} // namespace

TEST(TtsPreprocessor, DigitCommasAndRanges)
{
    // A comma goes only when digits stand directly on both sides. In "1, 2" a space follows it and
    // in ",3" no digit comes before it, so both stay.
    expectPass(P::removeCommasFromNumbers, {
                                               {"Call 1,234,567 now, please", "Call 1234567 now, please"},
                                               {"Hello, world", "Hello, world"},
                                               {"1, 2 and ,3", "1, 2 and ,3"},
                                           });
    // The dollar signs survive because the currency pass runs later and needs them. In "1-2-3" the
    // first match uses up the 2, which can then no longer open a second range, so the last hyphen
    // stays.
    expectPass(P::processRanges, {
                                     {"5-10", "5 to 10"},
                                     {"$5-$10", "$5 to $10"},
                                     {"1-2-3", "1 to 2-3"},
                                     {"well-known", "well-known"},
                                 });
}

TEST(TtsPreprocessor, Currencies)
{
    // The unit follows the amount: exactly 1 is singular, and a fraction of zeros is dropped, so
    // "$1.00" reads like "$1". Two-digit cents keep their leading zero but still count by value,
    // hence "01 cent", while pence has one form. A single digit is filled up, so ".5" becomes 50
    // cents. With a scale word the unit moves behind it and is plural even after 1. A letter
    // directly after the amount, as in "$5k", blocks the match.
    expectPass(P::processCurrencies, {
                                         {"$1", "1 dollar"},
                                         {"$5", "5 dollars"},
                                         {"$1.00", "1 dollar"},
                                         {"$1.0", "1 dollar"},
                                         {"€2.99", "2 euros and 99 cents"},
                                         {"£3.20", "3 pounds and 20 pence"},
                                         {"£1.01", "1 pound and 01 pence"},
                                         {"$1.01", "1 dollar and 01 cent"},
                                         {"$5 million", "5 million dollars"},
                                         {"$1 million", "1 million dollars"},
                                         {"$5 to $10", "5 dollars to 10 dollars"},
                                         {"$5k", "$5k"},
                                         // Amounts the two-digit reading does not cover keep a
                                         // decimal that the decimal pass reads.
                                         {"$2.5", "2 dollars and 50 cents"},
                                         {"$1.234", "1.234 dollars"},
                                         {"$2.5 billion", "2.5 billion dollars"},
                                     });
}

TEST(TtsPreprocessor, TimesAndDecimals)
{
    // Only hours from 1 to 12 without a leading zero are read, so 13:45, 0:30 and 09:05 stay as
    // they are. Full hours get "o'clock", and minutes below ten get "oh" and lose their zero: 9:05
    // becomes "9 oh 5".
    expectPass(P::processTimes, {
                                    {"10:00", "10 o'clock"},
                                    {"9:05", "9 oh 5"},
                                    {"12:30 pm", "12 30 pm"},
                                    {"13:45", "13:45"},
                                    {"0:30", "0:30"},
                                    {"09:05", "09:05"},
                                });
    // The whole part is read as a number and the fraction digit by digit, so 105.05 ends in "zero
    // five". A space is put before a letter that follows directly, which lets the unit pass find
    // "five kg" later. The twenty nines do not fit a 64-bit integer and stay digits, while their
    // fraction is still spoken. At the start of the text ".5" is left alone, whereas a character
    // before the point, as in "v.5", is enough for a match.
    expectPass(P::processDecimalNumbers, {
                                             {"3.14 is pi", "three point one four is pi"},
                                             {"2.5kg", "two point five kg"},
                                             {".5 cups", ".5 cups"},
                                             {"v.5 cups", "v point five cups"},
                                             {"It costs 3.5.", "It costs 3.5."},
                                             {"0.25", "zero point two five"},
                                             {"21.5 and 105.05", "twenty-one point five and one hundred five point zero five"},
                                             {"99999999999999999999.5 x", "99999999999999999999 point five x"},
                                         });
}

TEST(TtsPreprocessor, Units)
{
    // Amounts may be digits or number words, since the decimal pass has already spelled out the
    // fractions. A 1 or the word "one", in either case, takes the singular. After digits the
    // abbreviation must match in case, so "5 KG" stays, but after a number word it need not, so
    // "five KG" is read. Several spaces shrink to one.
    expectPass(P::processUnitAbbreviations, {
                                                {"1 kg", "1 kilogram"},
                                                {"5kg", "5 kilograms"},
                                                {"5   kg", "5 kilograms"},
                                                {"two point five kg", "two point five kilograms"},
                                                {"one kg", "one kilogram"},
                                                {"One kg", "One kilogram"},
                                                {"3 in", "3 inches"},
                                                {"10 min", "10 minutes"},
                                                {"2 h", "2 hours"},
                                                {"6 tsp", "6 teaspoons"},
                                                {"2 fl oz", "2 fluid ounces"},
                                                {"3 oz", "3 ounces"},
                                                {"5 lbs", "5 pounds"},
                                                {"5 lb", "5 pounds"},
                                                {"5 ton", "5 tons"},
                                                {"5 KG", "5 KG"},
                                                {"five KG", "five kilograms"},
                                                {"twenty one ml", "twenty one milliliters"},
                                                // Real plurals, not the suffix rule.
                                                {"6 ft", "6 feet"},
                                                {"1 ft", "1 foot"},
                                                {"20 °C", "20 degrees Celsius"},
                                                {"70F", "70 degrees Fahrenheit"},
                                                {"3 mm and 2 m", "3 millimeters and 2 meters"},
                                            });
}

TEST(TtsPreprocessor, Pluralize)
{
    // A final y becomes "ies" only after a consonant: "city" changes, "day" does not, and a lone
    // "y" has no letter before it and just gets an s. Words that are plural already come back
    // unchanged, which includes "degrees Kelvin", where the plural is not at the end.
    expectPass(P::pluralize, {
                                 {"gram", "grams"},
                                 {"inch", "inches"},
                                 {"day", "days"},
                                 {"city", "cities"},
                                 {"leaf", "leaves"},
                                 {"knife", "knives"},
                                 {"y", "ys"},
                                 {"foot", "feet"},
                                 {"pounds", "pounds"},
                                 {"degrees Kelvin", "degrees Kelvin"},
                             });
}

TEST(TtsPreprocessor, CommonAbbreviations)
{
    // The period of "etc." can also end the sentence. It is kept at the end of the text and before
    // a capital letter, and dropped when the sentence goes on in lower case. Titles lose their
    // period before a name. "Mrs." has its own reading and must not be taken for "Mr" with an s.
    expectPass(P::processCommonAbbreviations,
               {
                   {"VS and vs", "versus and versus"},
                   {"cats vs. dogs", "cats versus dogs"},
                   {"Dr. Smith met Mr. Jones on St. Mark", "Doctor Smith met Mister Jones on Saint Mark"},
                   {"Ask Prof. Lee, e.g. now", "Ask Professor Lee, for example now"},
                   {"apples, pears, etc. Then we left", "apples, pears, etcetera. Then we left"},
                   {"apples, pears, etc. and more", "apples, pears, etcetera and more"},
                   {"We bought fruit etc.", "We bought fruit etcetera."},
                   {"that is, i.e., this", "that is, that is, this"},
                   {"etc", "etcetera"},
                   {"Mrs. Brown", "Missus Brown"},
                   {"I live on Main St.", "I live on Main Saint."},
               });
}

TEST(TtsPreprocessor, AliasMarkup)
{
    // The replacement is trimmed of outer spaces. A target between slashes is phonetic and has to
    // stay whole for the pass that follows. In "[a[b](c)" the match starts at the inner bracket,
    // so "[a" remains as text and only "[b](c)" turns into c.
    expectPass(P::processAliasReplacement, {
                                               {"Say [NASA](nasa) twice", "Say nasa twice"},
                                               {"[NASA]( N A S A )", "N A S A"},
                                               {"[word](x)", "x"},
                                               {"[tomato](/təˈmɑːtoʊ/) soup", "[tomato](/təˈmɑːtoʊ/) soup"},
                                               {"[a[b](c)", "[ac"},
                                               {"no markup", "no markup"},
                                           });
    // With 257 characters between the brackets the word is too long for the pattern, and the
    // markup has to come back untouched instead of being cut or partly replaced.
    const QString longWord(257, QLatin1Char('w'));
    const QString tooLong = QLatin1Char('[') + longWord + QStringLiteral("](x)");
    EXPECT_EQ(P::processAliasReplacement(tooLong), tooLong);
}

TEST(TtsPreprocessor, PhoneticMarkup)
{
    // What one input must give: the text without markup and the single override taken from it. The
    // index counts words and not characters, and scalarCount is the number of Unicode characters
    // in the phonetic text, inner spaces included.
    struct Expected {
        const char *input;
        const char *text;
        int64_t wordIndex; // -1: no override
        QStringList tokens;
        int scalarCount;
        const char *word;
    };
    // "New York" is one override at the index of its first word, 2. Both forms of apostrophe stay
    // inside a word, so "don't" counts once. In "re[do]" the text before the bracket counts as a
    // word, giving index 1 although the result is the single word "redo". A blank word, blank
    // phonetics or a space between the two brackets leaves the markup in the text without an
    // override.
    const Expected cases[] = {
        {"[tomato](/təˈmɑːtoʊ/) soup", "tomato soup", 0, {QStringLiteral("təˈmɑːtoʊ")}, 9, "tomato"},
        {"I like [New York](/nuː jɔːrk/)", "I like New York", 2, {QStringLiteral("nuː"), QStringLiteral("jɔːrk")}, 9,
         "New York"},
        {"don't [read](/rɛd/)", "don't read", 1, {QStringLiteral("rɛd")}, 3, "read"},
        {"don’t [read](/rɛd/)", "don’t read", 1, {QStringLiteral("rɛd")}, 3, "read"},
        {"[word](/x/)s", "words", 0, {QStringLiteral("x")}, 1, "word"},
        {"re[do](/duː/)", "redo", 1, {QStringLiteral("duː")}, 3, "do"},
        {"[](/x/)", "[](/x/)", -1, {}, 0, ""},
        {"[ ](/x/)", "[ ](/x/)", -1, {}, 0, ""},
        {"[word](/ /)", "[word](/ /)", -1, {}, 0, ""},
        {"[word] (/x/)", "[word] (/x/)", -1, {}, 0, ""},
        {"no brackets", "no brackets", -1, {}, 0, ""},
    };
    for (const Expected &e : cases) {
        const TtsPreprocessingResult r = P::processPhoneticReplacement(QString::fromUtf8(e.input));
        EXPECT_EQ(r.text.toStdString(), e.text) << e.input;
        // Inputs without an override are done here, because the remaining checks read the first
        // entry of the list.
        if (e.wordIndex < 0) {
            EXPECT_TRUE(r.phoneticOverrides.isEmpty()) << e.input;
            continue;
        }
        // Has to end the test on a mismatch: first() must not be called on an empty list.
        ASSERT_EQ(r.phoneticOverrides.size(), 1) << e.input;
        const TtsPhoneticOverride &o = r.phoneticOverrides.first();
        EXPECT_EQ(o.wordIndex, e.wordIndex) << e.input;
        EXPECT_EQ(o.tokens, e.tokens) << e.input;
        EXPECT_EQ(o.scalarTokens.size(), e.scalarCount) << e.input;
        EXPECT_EQ(o.word.toStdString(), e.word) << e.input;
    }
    // The raw string and the inner space of the scalar tokens.
    const auto r = P::processPhoneticReplacement(QStringLiteral("I like [New York](/nuː jɔːrk/)"));
    EXPECT_EQ(r.phoneticOverrides[0].raw, QStringLiteral("nuː jɔːrk"));
    // The scalars are n, u, ː and then the space, so index 3 is the gap between the two words. The
    // token list has no entry for it.
    EXPECT_EQ(r.phoneticOverrides[0].scalarTokens[3], QStringLiteral(" "));
}

TEST(TtsPreprocessor, PassesRunInOrder)
{
    // Ranges before currencies, numbers before units, markup last (so a bracketed amount is
    // read first), abbreviations before markup.
    const TtsPreprocessingResult r = TtsTextPreprocessor::preprocessDetailed(QStringLiteral(
        "From $5-$10 at 9:05, 2.5kg of 1,000 apples vs. pears; [Dr.](/dɑktɚ/) Who etc. [Ten](10)"));
    // Traced through: "$5-$10" becomes "$5 to $10" and then takes its dollars; "2.5kg" becomes
    // "two point five kg" and then kilograms; "1,000" loses its comma. The period of "etc." is
    // dropped because a bracket follows and not a capital letter.
    EXPECT_EQ(r.text, QStringLiteral("From 5 dollars to 10 dollars at 9 oh 5, two point five kilograms of 1000 apples "
                                     "versus pears; Doctor Who etcetera 10"));
    // Only the target between slashes gives an override. "[Ten](10)" is an alias and just leaves
    // 10 in the text.
    ASSERT_EQ(r.phoneticOverrides.size(), 1);
    // The abbreviation was expanded inside the brackets before the markup was read, so the
    // override carries the word as it stands in the final text.
    EXPECT_EQ(r.phoneticOverrides[0].word, QStringLiteral("Doctor"));
    EXPECT_EQ(TtsTextPreprocessor::preprocess(QStringLiteral("no change here")), QStringLiteral("no change here"));
}
