#pragma once
// The two pronunciation lexicons of the front end, read from Models/kokoro/us_lexicon_cache.json:
//
//   {"lower": {"word": ["t", "o", "k"], ...}, "caseSensitive": {"Word": [...], ...}}
//
// Both members are required and every value is an array of strings. Tokens outside the model's
// vocabulary are dropped at load; a word may be left with an empty list. Operations run one
// at a time; lexicons() hands out copies. A cached file that cannot be read or decoded is set
// aside ("us_lexicon_cache.json.corrupt") so that the lexicon assets fetch it again.

#include "Sonavex/Shared/AppLogger.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>

namespace sonavex::KokoroSynthesizer {

using Lexicon = QHash<QString, QStringList>;

class LexiconCache {
public:
    struct Metrics {
        int64_t entryCount = 0;
        int64_t tokenCount = 0;
        int64_t characterCount = 0; // UTF-16 code units of every key and token
        int64_t estimatedBytes() const { return characterCount * 2; }
    };
    struct Lexicons {
        Lexicon word;          // lower-case lexicon
        Lexicon caseSensitive; // words as written
    };
    struct CachePayload {
        Lexicon lower;
        Lexicon caseSensitive;
    };

    LexiconCache() = default;

    // Loads the file of the folder unless lexicons with a non-empty case-sensitive part are
    // loaded already. Throws TTSError::processingFailed("Missing lexicon cache (expected
    // us_lexicon_cache.json)") for a missing, unreadable or undecodable file or an empty
    // "lower" object.
    void ensureLoaded(const QString &kokoroDirectory, const QSet<QString> &allowedTokens);
    Lexicons lexicons() const;
    Metrics metrics() const;

    // Compact JSON with sorted keys, written atomically; failures are logged, never reported.
    void writeCache(const CachePayload &payload, const QString &path) const;
    // The payload of a document, or nothing when it does not decode.
    static std::optional<CachePayload> decode(const QByteArray &bytes, QString *error = nullptr);

private:
    bool loadFromCache(const QString &path, const QSet<QString> &allowedTokens);

    mutable std::mutex m_mutex;
    Lexicon m_wordToPhonemes;
    Lexicon m_caseSensitiveWordToPhonemes;
    bool m_isLoaded = false;
};

} // namespace sonavex::KokoroSynthesizer
