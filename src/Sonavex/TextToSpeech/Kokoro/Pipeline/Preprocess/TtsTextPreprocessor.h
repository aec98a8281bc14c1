#pragma once
// Text normalisation for speech: digit-group commas, ranges, currencies, clock times, decimal
// numbers, units and common abbreviations become words, alias markup "[text](replacement)" is
// applied, and phonetic markup "[word](/phonemes/)" is lifted out of the text into overrides
// that the chunker applies word by word. Pure functions, safe on any thread; nothing fails.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace sonavex {

struct TtsPhoneticOverride {
    // Zero-based index, in the normalised text, of the word the span was replaced by (a word
    // is a run of letters, numbers, apostrophes and emoji; combining marks continue it).
    int64_t wordIndex = 0;
    QStringList tokens;       // the phoneme string split at white space (one element without any)
    QStringList scalarTokens; // one element per Unicode scalar, inner white space included
    QString raw;              // the phoneme string between the slashes, trimmed
    QString word;             // the bracketed word, trimmed and composed (NFC)

    TtsPhoneticOverride() = default;
    TtsPhoneticOverride(int64_t wordIndex, QStringList tokens, QStringList scalarTokens, QString raw, QString word)
        : wordIndex(wordIndex),
          tokens(std::move(tokens)),
          scalarTokens(std::move(scalarTokens)),
          raw(std::move(raw)),
          word(std::move(word))
    {}
    bool operator==(const TtsPhoneticOverride &) const = default;
};

struct TtsPreprocessingResult {
    QString text;
    QList<TtsPhoneticOverride> phoneticOverrides; // in text order
};

namespace TtsTextPreprocessor {

QString preprocess(const QString &text);
// The nine passes in order, each on the output of the one before.
TtsPreprocessingResult preprocessDetailed(const QString &text);

// The passes, in their order.
QString removeCommasFromNumbers(const QString &text);
QString processRanges(const QString &text);
QString processCurrencies(const QString &text);
QString processTimes(const QString &text);
QString processDecimalNumbers(const QString &text);
QString processUnitAbbreviations(const QString &text);
QString processCommonAbbreviations(const QString &text);
QString processAliasReplacement(const QString &text);
TtsPreprocessingResult processPhoneticReplacement(const QString &text);

// The plural of a unit's full name: English plural rules, with the irregular and invariable
// names of the unit tables ("foot" -> "feet", "pounds" and "degrees …" unchanged).
QString pluralize(const QString &word);

} // namespace TtsTextPreprocessor

} // namespace sonavex
