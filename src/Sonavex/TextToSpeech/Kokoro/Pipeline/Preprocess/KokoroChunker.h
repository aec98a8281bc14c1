#pragma once
// Cuts the text of one synthesis request into chunks of phoneme tokens that fit one model
// input. First the text becomes segments (sentences; short neighbours merged; over-long ones
// cut after commas, semicolons and colons and re-packed), measured in phoneme tokens; then
// each segment is turned word by word into tokens, a new chunk starting whenever the next
// word or punctuation mark would overflow the capacity.
//
// A word resolves, in this order, through the case-sensitive lexicon, the lower-case lexicon,
// espeak-ng with the IPA mapping, English number words of a digit string, and letter names;
// every token handed back belongs to the allowed set (the model vocabulary). Pure functions
// apart from the espeak-ng calls (serialised inside EspeakG2P); they may throw its errors.

#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/TtsTextPreprocessor.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace sonavex {

struct TextChunk {
    QStringList words;    // words that produced tokens, as written (apostrophes folded to ')
    QStringList atoms;    // those words and the admitted punctuation marks
    QStringList phonemes; // tokens; " " between two directly following words
    float totalFrames = 0.0f;
    int64_t pauseAfterMs = 0;
    QString text; // the atoms joined with appendSegment, trimmed

    TextChunk() = default;
    TextChunk(QStringList words, QStringList atoms, QStringList phonemes, float totalFrames, int64_t pauseAfterMs,
              QString text)
        : words(std::move(words)),
          atoms(std::move(atoms)),
          phonemes(std::move(phonemes)),
          totalFrames(totalFrames),
          pauseAfterMs(pauseAfterMs),
          text(std::move(text))
    {}
    bool operator==(const TextChunk &) const = default;
};

namespace KokoroChunker {

using Lexicon = QHash<QString, QStringList>;

struct AtomToken {
    enum class Kind { word, punctuation };
    QString text;
    Kind kind = Kind::word;
    bool operator==(const AtomToken &) const = default;
};

QList<TextChunk> chunk(const QString &text, const Lexicon &wordToPhonemes, const Lexicon &caseSensitiveLexicon,
                       int64_t targetTokens, bool hasLanguageToken, const QSet<QString> &allowedPhonemes,
                       const QList<TtsPhoneticOverride> &phoneticOverrides);

// ---- steps ----
// max(1, targetTokens - (2 + language token) - 12).
int64_t computeCapacity(int64_t targetTokens, bool hasLanguageToken);
QString collapseNewlines(const QString &text);
QStringList splitIntoSentences(const QString &text);
QStringList mergeShortSentences(const QStringList &sentences, const Lexicon &lexicon, const Lexicon &caseSensitive,
                                const QSet<QString> &allowed, int64_t capacity);
QStringList splitByPunctuation(const QString &text);
// Empty when a fragment after the first is alone over the capacity.
QStringList reassembleFragments(const QStringList &fragments, const Lexicon &lexicon, const Lexicon &caseSensitive,
                                const QSet<QString> &allowed, int64_t capacity);
// Advances both counters, which run on over the segments of one text.
QList<TextChunk> buildChunks(const QString &segment, const Lexicon &lexicon, const Lexicon &caseSensitive,
                             const QSet<QString> &allowed, int64_t capacity, int64_t &wordIndex,
                             const QList<TtsPhoneticOverride> &overrides, qsizetype &overrideIndex);
QString appendSegment(const QString &base, const QString &piece);
const QSet<QString> &noPrespaceCharacters();

// ---- words ----
bool isWordCharacter(QStringView character);
QList<AtomToken> tokenizeAtoms(const QString &text);
// Lower-cased, then only letters, marks, decimal digits and "'" kept.
QString normalize(const QString &word);
std::optional<QStringList> resolvePhonemes(const QString &word, const QString &normalized, const Lexicon &lexicon,
                                           const Lexicon &caseSensitive, const QSet<QString> &allowed,
                                           QSet<QString> &missing);
// The English number words of a digit string ("21" -> "twenty", "one").
std::optional<QStringList> spelledOutTokens(const QString &digits);
QStringList resolveOverride(const TtsPhoneticOverride &override_, const QSet<QString> &allowed);
// Stops at the first running count above the capacity.
int64_t tokenCountForSegment(const QString &text, const Lexicon &lexicon, const Lexicon &caseSensitive,
                             const QSet<QString> &allowed, int64_t capacity);
const QHash<QString, QStringList> &letterPronunciations();

} // namespace KokoroChunker

} // namespace sonavex
