/*
 * Prepares text for synthesis by splitting it into chunks and giving each one its input ids, model
 * variant and target length. Token lengths come from the current model cache through capacities,
 * and tokenBudget reduces them to a single limit. buildChunkEntries then runs phonemesToInputIds
 * and selectVariant on each chunk, in that order, because the variant depends on the number of ids
 * and not on the number of phonemes. A chunk too long for the permitted variants raises a
 * TTSError.
 */
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/KokoroModelCache.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/LexiconCache.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Synthesize/ConcurrentTasks.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Synthesize/KokoroSynthesizer.h"
#include "Sonavex/TextToSpeech/TtsError.h"

namespace sonavex::KokoroSynthesizer {

// The dictionary load comes before the read of the lexicon cache; keep that order. The
// vocabulary's keys are handed to the chunker as the set of allowed phonemes.
QList<TextChunk> chunkText(const QString &text, const Vocabulary &vocabulary, int64_t longVariantTokenBudget,
                           const QList<TtsPhoneticOverride> &phoneticOverrides)
{
    loadSimplePhonemeDictionary();
    const LexiconCache::Lexicons lexicons = lexiconCache().lexicons();
    QSet<QString> allowed;
    allowed.reserve(vocabulary.size());
    for (auto it = vocabulary.begin(); it != vocabulary.end(); ++it)
        allowed.insert(it.key());
    return KokoroChunker::chunk(text, lexicons.word, lexicons.caseSensitive, longVariantTokenBudget, false, allowed,
                                phoneticOverrides);
}

// Puts a 0 at each end and skips phonemes the vocabulary lacks, with a warning for each. Three
// phonemes of which one is unknown give 4 ids, and an empty list gives {0, 0}. The result can
// therefore be shorter than the phoneme count plus two, and positions need not line up with the
// phoneme list.
std::vector<int32_t> phonemesToInputIds(const QStringList &phonemes, const Vocabulary &vocabulary)
{
    std::vector<int32_t> ids;
    ids.reserve(size_t(phonemes.size()) + 2);
    ids.push_back(0);
    for (const QString &p : phonemes) {
        auto it = vocabulary.constFind(p);
        if (it != vocabulary.constEnd())
            ids.push_back(it.value());
        else
            logger().warning(QStringLiteral("Missing phoneme in vocab: '") + p + QStringLiteral("'"));
    }
    ids.push_back(0);
    // Leaves out only the debug line; with an empty vocabulary the ids are just the two zeros.
    if (vocabulary.isEmpty())
        return ids;
    QStringList first;
    for (size_t i = 0; i < ids.size() && i < 32; ++i)
        first << QString::number(ids[i]);
    logger().debug(QStringLiteral("Tokenized ") + QString::number(ids.size()) + QStringLiteral(" ids; first 32: [") +
                   first.join(QStringLiteral(", ")) + QStringLiteral("]"));
    return ids;
}

std::vector<int32_t> phonemesToInputIds(const QStringList &phonemes)
{
    return phonemesToInputIds(phonemes, KokoroVocabulary::shared().getVocabulary());
}

int64_t tokenLength(Variant variant)
{
    return currentModelCache()->tokenLength(variant);
}

// With a preference, only that variant's length is looked up and it fills both fields, so the
// other field does not tell the other variant's real length.
TokenCapacities capacities(std::optional<Variant> preference)
{
    if (preference) {
        const int64_t length = tokenLength(*preference);
        return TokenCapacities{length, length};
    }
    int64_t shortLength = 0, longLength = 0;
    // Each task writes its own local through a reference, so no lock is needed, but both must have
    // finished before the return reads them.
    runConcurrently({[&] { shortLength = tokenLength(Variant::fiveSecond); },
                     [&] { longLength = tokenLength(Variant::fifteenSecond); }},
                    TaskPlacement::ownThreads);
    return TokenCapacities{shortLength, longLength};
}

// Without a preference the long capacity is the limit, because selectVariant can promote a chunk
// up to that size.
int64_t tokenBudget(std::optional<Variant> preference)
{
    const TokenCapacities c = capacities(preference);
    return preference ? c.capacity(*preference) : c.long_;
}

// The count includes the zeros at both ends. Without a preference, 69 known phonemes make 71 ids
// and stay with the short variant if its capacity is at least 71, while 70 make 72 and are
// promoted.
Variant selectVariant(int64_t tokenCount, std::optional<Variant> preference, const TokenCapacities &capacities)
{
    if (!preference) {
        if (tokenCount > capacities.long_) {
            throw TTSError::processingFailed(QStringLiteral("Chunk token count ") + QString::number(tokenCount) +
                                             QStringLiteral(" exceeds supported capacities (short=") +
                                             QString::number(capacities.short_) + QStringLiteral(", long=") +
                                             QString::number(capacities.long_) + QStringLiteral(")"));
        }
        // The smaller value wins: a short capacity of 60 promotes from 61 tokens, while one of 100
        // still promotes from 72.
        const int64_t threshold = std::min<int64_t>(71, capacities.short_);
        if (tokenCount > threshold) {
            logger().notice(QStringLiteral("Promoting chunk to Kokoro 15s variant: token count ") +
                            QString::number(tokenCount) + QStringLiteral(" exceeds short threshold=") +
                            QString::number(threshold) + QStringLiteral(" (short capacity=") +
                            QString::number(capacities.short_) + QStringLiteral(", long capacity=") +
                            QString::number(capacities.long_) + QStringLiteral(")"));
            return Variant::fifteenSecond;
        }
        return Variant::fiveSecond;
    }
    // A stated preference is binding: a chunk that is too long throws and is not moved to the
    // other variant.
    const int64_t capacity = capacities.capacity(*preference);
    if (tokenCount > capacity) {
        throw TTSError::processingFailed(QStringLiteral("Chunk token count ") + QString::number(tokenCount) +
                                         QStringLiteral(" exceeds ") + variantDescription(*preference) +
                                         QStringLiteral(" capacity ") + QString::number(capacity));
    }
    return *preference;
}

// Entries keep the order of the chunks, and index is the position in that list. If one chunk does
// not fit, the exception leaves the function and no entries are returned.
std::vector<ChunkEntry> buildChunkEntries(const QList<TextChunk> &chunks, const Vocabulary &vocabulary,
                                          std::optional<Variant> preference, const TokenCapacities &capacities)
{
    std::vector<ChunkEntry> entries;
    entries.reserve(size_t(chunks.size()));
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const TextChunk &chunk = chunks[i];
        ChunkEntry entry;
        entry.chunk = chunk;
        entry.inputIds = phonemesToInputIds(chunk.phonemes, vocabulary);
        const Variant variant = selectVariant(int64_t(entry.inputIds.size()), preference, capacities);
        const int64_t capacity = capacities.capacity(variant);
        ChunkInfoTemplate &t = entry.template_;
        t.index = i;
        t.text = chunk.text;
        t.wordCount = chunk.words.size();
        t.words = chunk.words;
        t.atoms = chunk.atoms;
        t.pauseAfterMs = chunk.pauseAfterMs;
        t.tokenCount = std::min<int64_t>(int64_t(entry.inputIds.size()), capacity);
        t.variant = variant;
        // The full capacity, not the used length: 30 ids with a capacity of 100 give a tokenCount
        // of 30 and a targetTokens of 100.
        t.targetTokens = capacity;
        // t refers into entry, so it must not be used after this move.
        entries.push_back(std::move(entry));
    }
    // An empty chunk list takes the other branch and is logged as 0 chunks.
    if (entries.size() == 1)
        logger().info(QStringLiteral("Text fits in single chunk"));
    else
        logger().info(QStringLiteral("Text split into ") + QString::number(entries.size()) + QStringLiteral(" chunks"));
    return entries;
}

} // namespace sonavex::KokoroSynthesizer
