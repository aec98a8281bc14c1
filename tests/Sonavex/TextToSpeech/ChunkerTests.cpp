// Word atoms, phoneme resolution, token counting and the chunker, on real espeak-ng and ICU.

#include "TtsTestSupport.h"

#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/KokoroChunker.h"

#include <gtest/gtest.h>

using namespace sonavex;
using namespace sonavex::ttstest;
namespace C = sonavex::KokoroChunker;

namespace {

QStringList letters(const QString &word)
{
    QStringList out;
    for (const QChar c : word)
        out << QString(c);
    return out;
}

// One-token words: each word of `words` resolves to the single token that is its first letter.
struct Fixture {
    C::Lexicon lower;
    C::Lexicon caseSensitive;
    QSet<QString> allowed;
};

Fixture letterFixture()
{
    Fixture f;
    f.allowed = standardAllowed();
    f.lower = standardLowerLexicon();
    f.caseSensitive = standardCaseSensitiveLexicon();
    return f;
}

QStringList atomTexts(const QList<C::AtomToken> &atoms)
{
    QStringList out;
    for (const auto &a : atoms)
        out << (a.kind == C::AtomToken::Kind::word ? QStringLiteral("w:") : QStringLiteral("p:")) + a.text;
    return out;
}

} // namespace

TEST(TtsWords, AtomsAndNormalisation)
{
    EXPECT_EQ(atomTexts(C::tokenizeAtoms(QStringLiteral("don’t stop—now."))),
              (QStringList{"w:don't", "w:stop", "p:—", "w:now", "p:."}));
    EXPECT_EQ(atomTexts(C::tokenizeAtoms(QStringLiteral("rock 'n' roll"))),
              (QStringList{"w:rock", "w:'n'", "w:roll"}));
    EXPECT_EQ(atomTexts(C::tokenizeAtoms(QStringLiteral("rock ’n’ roll"))),
              (QStringList{"w:rock", "w:'n'", "w:roll"}));
    EXPECT_EQ(atomTexts(C::tokenizeAtoms(QStringLiteral("#1"))), (QStringList{"w:#1"}));
    EXPECT_EQ(atomTexts(C::tokenizeAtoms(QStringLiteral("U.S.A."))),
              (QStringList{"w:U", "p:.", "w:S", "p:.", "w:A", "p:."}));
    EXPECT_EQ(atomTexts(C::tokenizeAtoms(QStringLiteral("hi 👋🏽\tthere\n"))),
              (QStringList{"w:hi", "w:👋🏽", "w:there"}));

    EXPECT_EQ(C::normalize(QStringLiteral("#1")), QStringLiteral("1"));
    EXPECT_EQ(C::normalize(QStringLiteral("👋🏽")), QString());
    EXPECT_EQ(C::normalize(QStringLiteral("Don't")), QStringLiteral("don't"));
    EXPECT_EQ(C::normalize(QStringLiteral("ÉCOLE")), QStringLiteral("école"));
}

TEST(TtsWords, ResolutionOrder)
{
    const QSet<QString> allowed = standardAllowed();
    C::Lexicon lower{{QStringLiteral("hello"), letters(QStringLiteral("helo"))},
                     {QStringLiteral("blocked"), {QStringLiteral("æ̃")}},
                     {QStringLiteral("twelve"), letters(QStringLiteral("twelv"))},
                     {QStringLiteral("twenty"), letters(QStringLiteral("twenti"))},
                     {QStringLiteral("one"), letters(QStringLiteral("wun"))}};
    C::Lexicon caseSensitive;
    QSet<QString> missing;

    // Lower-case lexicon by the normalised word; a case-sensitive entry wins over it.
    EXPECT_EQ(C::resolvePhonemes(QStringLiteral("Hello"), QStringLiteral("hello"), lower, caseSensitive, allowed,
                                 missing),
              letters(QStringLiteral("helo")));
    caseSensitive.insert(QStringLiteral("Hello"), letters(QStringLiteral("hxlo")));
    EXPECT_EQ(C::resolvePhonemes(QStringLiteral("Hello"), QStringLiteral("hello"), lower, caseSensitive, allowed,
                                 missing),
              letters(QStringLiteral("hxlo")));

    // An entry with no allowed token makes the word missing without reaching espeak-ng.
    EXPECT_FALSE(C::resolvePhonemes(QStringLiteral("blocked"), QStringLiteral("blocked"), lower, caseSensitive, allowed,
                                    missing));
    EXPECT_TRUE(missing.contains(QStringLiteral("blocked")));

    // Out of the lexicons: espeak-ng's phonemes mapped onto the vocabulary.
    const auto espeak = C::resolvePhonemes(QStringLiteral("zebra"), QStringLiteral("zebra"), lower, caseSensitive,
                                           allowed, missing);
    ASSERT_TRUE(espeak);
    EXPECT_EQ(espeak->first(), QStringLiteral("z"));
    EXPECT_TRUE(espeak->contains(QStringLiteral("ˈ")));

    // With a vocabulary that shares no symbol with espeak-ng's output (capitals), a digit
    // string falls back to its number words.
    const C::Lexicon numbers{{QStringLiteral("twelve"), letters(QStringLiteral("TWELV"))},
                             {QStringLiteral("twenty"), letters(QStringLiteral("TWENTI"))},
                             {QStringLiteral("one"), letters(QStringLiteral("WUN"))}};
    QSet<QString> capitals{QStringLiteral(" ")};
    for (const QChar c : QStringLiteral("TWELVNIU"))
        capitals.insert(QString(c));
    EXPECT_EQ(C::resolvePhonemes(QStringLiteral("12"), QStringLiteral("12"), numbers, {}, capitals, missing),
              letters(QStringLiteral("TWELV")));
    EXPECT_EQ(C::resolvePhonemes(QStringLiteral("21"), QStringLiteral("21"), numbers, {}, capitals, missing),
              (letters(QStringLiteral("TWENTI")) + QStringList{QStringLiteral(" ")} + letters(QStringLiteral("WUN"))));
    // A number word that resolves to nothing gives up the whole stage.
    EXPECT_FALSE(C::resolvePhonemes(QStringLiteral("13"), QStringLiteral("13"), numbers, {}, capitals, missing));

    // Single letters: espeak-ng or, failing it, the letter names give the same tokens, reduced
    // to the vocabulary ("w" loses "əl" when the vocabulary lacks it).
    const QSet<QString> xSet{QStringLiteral("ɛ"), QStringLiteral("k"), QStringLiteral("s")};
    EXPECT_EQ(C::resolvePhonemes(QStringLiteral("x"), QStringLiteral("x"), {}, {}, xSet, missing),
              (QStringList{"ɛ", "k", "s"}));
    const QSet<QString> wSet{QStringLiteral("d"), QStringLiteral("ʌ"), QStringLiteral("b"), QStringLiteral("j"),
                             QStringLiteral("u")};
    EXPECT_EQ(C::resolvePhonemes(QStringLiteral("w"), QStringLiteral("w"), {}, {}, wSet, missing),
              (QStringList{"d", "ʌ", "b", "j", "u"}));

    // Number words need every word; a value beyond 64 bits gets none.
    EXPECT_EQ(C::spelledOutTokens(QStringLiteral("105")), (QStringList{"one", "hundred", "five"}));
    EXPECT_EQ(C::spelledOutTokens(QStringLiteral("21")), (QStringList{"twenty", "one"}));
    EXPECT_FALSE(C::spelledOutTokens(QStringLiteral("99999999999999999999")));
    EXPECT_FALSE(C::spelledOutTokens(QStringLiteral("-5")));
    EXPECT_FALSE(C::spelledOutTokens(QString()));
}

TEST(TtsWords, OverrideResolution)
{
    const QSet<QString> allowed{QStringLiteral("t"), QStringLiteral("ʃ"), QStringLiteral("ʧ"), QStringLiteral("ə")};
    // Allowed tokens kept; otherwise the IPA mapping of the tokens; otherwise of the scalars.
    EXPECT_EQ(C::resolveOverride(TtsPhoneticOverride(0, {"t", "x"}, {}, "t x", "w"), allowed), (QStringList{"t"}));
    EXPECT_EQ(C::resolveOverride(TtsPhoneticOverride(0, {"tʃə"}, {"t", "ʃ", "ə"}, "tʃə", "w"), allowed),
              (QStringList{"t", "ʃ", "ə"}));
    EXPECT_EQ(C::resolveOverride(TtsPhoneticOverride(0, {"q"}, {}, "q", "w"), allowed), QStringList());
}

TEST(TtsWords, TokenCounting)
{
    const QSet<QString> allowed{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral(",")};
    const C::Lexicon lower{{QStringLiteral("a"), {"a"}}, {QStringLiteral("b"), {"b"}}};
    const struct {
        const char *text;
        int64_t capacity;
        int64_t expected;
    } cases[] = {
        {"a b", 100, 3},   {"a, b", 100, 3}, {"a,b", 100, 3}, {"a qqqzzz b", 100, 3},
        {"", 100, 0},      {"a — b", 100, 3}, // a dash outside the vocabulary counts nothing
        {"a b a b a b a b a b", 5, 7}, // stops at the first count above the capacity
    };
    for (const auto &c : cases)
        EXPECT_EQ(C::tokenCountForSegment(QString::fromUtf8(c.text), lower, {}, allowed, c.capacity), c.expected)
            << c.text;
}

TEST(TtsChunker, CapacityAndEmptyText)
{
    EXPECT_EQ(C::computeCapacity(100, false), 86);
    EXPECT_EQ(C::computeCapacity(100, true), 85);
    EXPECT_EQ(C::computeCapacity(15, false), 1);
    EXPECT_EQ(C::computeCapacity(16, true), 1);
    EXPECT_EQ(C::computeCapacity(10, false), 1);
    EXPECT_EQ(C::computeCapacity(std::numeric_limits<int64_t>::min(), false), 1);

    LogLines logs;
    const Fixture f = letterFixture();
    EXPECT_TRUE(C::chunk(QString(), f.lower, f.caseSensitive, 100, false, f.allowed, {}).isEmpty());
    EXPECT_TRUE(C::chunk(QStringLiteral(" \t\n\r\n  "), f.lower, f.caseSensitive, 100, false, f.allowed, {}).isEmpty());
    EXPECT_TRUE(logs.messages(QStringLiteral("KokoroChunker")).isEmpty());
}

TEST(TtsChunker, OneChunkWithPunctuationAndSpaces)
{
    const Fixture f = letterFixture();
    const auto chunks =
        C::chunk(QStringLiteral("Hello, world!"), f.lower, f.caseSensitive, 100, false, f.allowed, {});
    ASSERT_EQ(chunks.size(), 1);
    const TextChunk &c = chunks[0];
    EXPECT_EQ(c.words, (QStringList{"Hello", "world"}));
    EXPECT_EQ(c.atoms, (QStringList{"Hello", ",", "world", "!"}));
    EXPECT_EQ(c.phonemes, letters(QStringLiteral("hello")) + QStringList{","} + letters(QStringLiteral("world")) +
                              QStringList{"!"});
    EXPECT_EQ(c.text, QStringLiteral("Hello, world!"));
    EXPECT_EQ(c.totalFrames, 0.0f);
    EXPECT_EQ(c.pauseAfterMs, 0);

    const auto spaced = C::chunk(QStringLiteral("good morning"), f.lower, f.caseSensitive, 100, false, f.allowed, {});
    ASSERT_EQ(spaced.size(), 1);
    EXPECT_EQ(spaced[0].phonemes,
              letters(QStringLiteral("good")) + QStringList{" "} + letters(QStringLiteral("morning")));

    // A dash outside the vocabulary disappears; its neighbours are then one space apart.
    QSet<QString> noDash = f.allowed;
    noDash.remove(QStringLiteral("—"));
    const auto dashed = C::chunk(QStringLiteral("good—morning"), f.lower, f.caseSensitive, 100, false, noDash, {});
    ASSERT_EQ(dashed.size(), 1);
    EXPECT_EQ(dashed[0].atoms, (QStringList{"good", "morning"}));
    EXPECT_EQ(dashed[0].phonemes, spaced[0].phonemes);
    EXPECT_EQ(dashed[0].text, QStringLiteral("good morning"));

    // Line breaks read as spaces.
    EXPECT_EQ(C::chunk(QStringLiteral("the dog\nwas\r\nlazy"), f.lower, f.caseSensitive, 100, false, f.allowed, {}),
              C::chunk(QStringLiteral("the dog was lazy"), f.lower, f.caseSensitive, 100, false, f.allowed, {}));
    EXPECT_EQ(C::collapseNewlines(QStringLiteral("first line \nsecond")), QStringLiteral("first line  second"));
}

TEST(TtsChunker, SegmentsMergeSplitAndStayWhole)
{
    const Fixture f = letterFixture();
    LogLines logs;
    // Three short sentences within the threshold become one segment.
    auto chunks = C::chunk(QStringLiteral("The dog. A fox. We wait."), f.lower, f.caseSensitive, 100, false,
                           f.allowed, {});
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks[0].text, QStringLiteral("The dog. A fox. We wait."));
    EXPECT_EQ(logs.count(QStringLiteral("Merged short sentences into 1 segments (threshold=86 tokens)")), 1);

    // A sentence over the capacity with commas is cut after them and re-packed: capacity 30.
    const QString withCommas = QStringLiteral("the quick brown fox, the lazy dog, the small model, the word");
    EXPECT_EQ(C::splitByPunctuation(withCommas),
              (QStringList{"the quick brown fox,", "the lazy dog,", "the small model,", "the word"}));
    chunks = C::chunk(withCommas, f.lower, f.caseSensitive, 44, false, f.allowed, {});
    QStringList texts;
    for (const auto &c : chunks)
        texts << c.text;
    EXPECT_EQ(texts, (QStringList{"the quick brown fox,", "the lazy dog, the small model,", "the word"}));

    // Without such marks it stays one segment and is cut between words.
    logs.clear();
    chunks = C::chunk(QStringLiteral("the quick brown fox jumps over the lazy dog"), f.lower, f.caseSensitive, 34,
                      false, f.allowed, {});
    ASSERT_GE(chunks.size(), 2);
    for (const auto &c : chunks) {
        EXPECT_LE(c.phonemes.size(), 20);
        EXPECT_NE(c.phonemes.last(), QStringLiteral(" "));
        EXPECT_NE(c.phonemes.first(), QStringLiteral(" "));
    }
    EXPECT_EQ(logs.count(QStringLiteral("segmentsByPeriodsSplit[")), 0);

    // A later fragment alone over the capacity: the reassembly gives up, with the warning.
    chunks = C::chunk(QStringLiteral("a dog, the quick brown fox jumps over lazy dog"), f.lower, f.caseSensitive, 34,
                      false, f.allowed, {});
    EXPECT_EQ(logs.count(QStringLiteral("segmentsByPeriodsSplit[0]: no punctuation-based split within capacity")), 1);
    EXPECT_GE(chunks.size(), 2);

    // One word over the capacity forms its own chunk.
    chunks = C::chunk(QStringLiteral("a listeners a"), f.lower, f.caseSensitive, 19, false, f.allowed, {});
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(chunks[1].words, QStringList{"listeners"});
    EXPECT_EQ(chunks[1].phonemes.size(), 9);
}

TEST(TtsChunker, OverridesFollowWordNumbering)
{
    const Fixture f = letterFixture();
    LogLines logs;
    // A word nothing resolves (emoji only) still counts, so the override of the next word
    // finds it.
    const QList<TtsPhoneticOverride> one{TtsPhoneticOverride(2, {"ʃ"}, {"ʃ"}, "ʃ", "dog")};
    auto chunks = C::chunk(QStringLiteral("the 🐕 dog"), f.lower, f.caseSensitive, 100, false, f.allowed, one);
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks[0].words, (QStringList{"the", "dog"}));
    EXPECT_EQ(chunks[0].phonemes, (letters(QStringLiteral("the")) + QStringList{" ", "ʃ"}));

    // Two overrides for word 1: the first applies, the second is stale at word 2. One for word
    // 7 of five words stays unused.
    const QList<TtsPhoneticOverride> several{TtsPhoneticOverride(1, {"ʃ"}, {}, "ʃ", "quick"),
                                             TtsPhoneticOverride(1, {"ʒ"}, {}, "ʒ", "again"),
                                             TtsPhoneticOverride(7, {"θ"}, {}, "θ", "later")};
    chunks = C::chunk(QStringLiteral("the quick brown fox jumps"), f.lower, f.caseSensitive, 100, false, f.allowed,
                      several);
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks[0].phonemes.mid(4, 1), QStringList{"ʃ"});
    EXPECT_EQ(logs.count(QStringLiteral("Skipping stale phonetic override for word: again (index 1)")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("Unused phonetic overrides for words: later")), 1);

    // An override with no usable token falls back to the lexicon.
    const QList<TtsPhoneticOverride> empty{TtsPhoneticOverride(0, {"¤"}, {"¤"}, "¤", "the")};
    chunks = C::chunk(QStringLiteral("the dog"), f.lower, f.caseSensitive, 100, false, f.allowed, empty);
    EXPECT_EQ(chunks[0].phonemes.mid(0, 3), letters(QStringLiteral("the")));
    EXPECT_EQ(logs.count(QStringLiteral("Phonetic override for word index 0 (word: the) produced no valid tokens")), 1);

    // Override words and missing words are user text: never above debug level.
    for (const auto &r : logs.records()) {
        if (r.message.contains(QStringLiteral("later")) || r.message.contains(QStringLiteral("again")))
            EXPECT_EQ(r.level, AppLogger::Level::debug) << r.message.toStdString();
    }
}

TEST(TtsChunker, AppendSegmentSpacing)
{
    EXPECT_EQ(C::appendSegment(QString(), QStringLiteral("  a ")), QStringLiteral("a"));
    EXPECT_EQ(C::appendSegment(QStringLiteral("a"), QStringLiteral(" ")), QStringLiteral("a"));
    EXPECT_EQ(C::appendSegment(QStringLiteral("a"), QStringLiteral(", b")), QStringLiteral("a, b"));
    EXPECT_EQ(C::appendSegment(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a b"));
    EXPECT_EQ(C::appendSegment(QStringLiteral("a "), QStringLiteral("”")), QStringLiteral("a ”"));
    EXPECT_EQ(C::appendSegment(QStringLiteral("a"), QStringLiteral("(b")), QStringLiteral("a (b"));
}
