/*
 * Hands out model objects per variant from two maps, one of models obtained and one of models
 * ready for use, both guarded by m_mutex. loadModelsIfNeeded moves a variant from the first map to
 * the second, downloading it if need be, and records its token length on the way. The getters look
 * under the lock first and fall back on that load. As std::mutex is not recursive, they release it
 * before calling a method that locks, then lock again to read the result. registerPreloadedModels
 * fills both maps directly, so those variants need no download.
 */
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/KokoroModelCache.h"

#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Synthesize/ModelDimensions.h"
#include "Sonavex/TextToSpeech/TtsError.h"
#include "Sonavex/TextToSpeech/TtsModels.h"

#include <algorithm>

namespace sonavex {

KokoroModelCache::KokoroModelCache()
    : m_logger(QStringLiteral("com.sonavex.tts"), QStringLiteral("KokoroModelCache"))
{}

// Takes no lock itself: every caller already holds m_mutex, and locking it again here would
// deadlock. The result is null only while no model is ready, because null models are never put
// into m_kokoroModels.
std::shared_ptr<MLModel> KokoroModelCache::referenceCandidate() const
{
    auto it = m_kokoroModels.find(Variant::fifteenSecond);
    if (it != m_kokoroModels.end())
        return it->second;
    if (!m_kokoroModels.empty())
        return m_kokoroModels.begin()->second;
    return nullptr;
}

std::set<KokoroModelCache::Variant> KokoroModelCache::readyVariants() const
{
    std::lock_guard lock(m_mutex);
    std::set<Variant> out;
    for (const auto &[v, m] : m_kokoroModels)
        out.insert(v);
    return out;
}

void KokoroModelCache::loadModelsIfNeeded(const std::optional<std::set<Variant>> &variants)
{
    std::set<Variant> target;
    // An empty set means the same as no set: all variants, not none.
    if (variants && !variants->empty()) {
        target = *variants;
    } else {
        for (Variant v : ModelNames::TTS::allVariants())
            target.insert(v);
    }

    std::set<Variant> toFetch;
    {
        std::lock_guard lock(m_mutex);
        std::set<Variant> missing;
        for (Variant v : target) {
            if (!m_kokoroModels.count(v))
                missing.insert(v);
        }
        // Leaves before the reference length and the log line, so repeated calls for ready
        // variants cost one lookup each.
        if (missing.empty())
            return;
        for (Variant v : missing) {
            // A variant obtained earlier but not yet ready, for example after a load that threw
            // part way, is only promoted below and not fetched again.
            if (!m_downloadedModels.count(v))
                toFetch.insert(v);
        }
    }
    if (!toFetch.empty()) {
        // Other operations may run while the download does.
        const TtsModels downloaded = TtsModels::download(toFetch, TtsConstants::defaultRepository, {});
        std::lock_guard lock(m_mutex);
        for (const auto &[v, m] : downloaded.modelsByVariant())
            m_downloadedModels[v] = m;
    }

    std::lock_guard lock(m_mutex);
    for (Variant v : target) {
        // The lock was free during the download, so another call may have made this variant ready;
        // its model is kept and not replaced.
        if (m_kokoroModels.count(v))
            continue;
        auto it = m_downloadedModels.find(v);
        // Variants handled earlier in this loop stay ready when one throws; a later call picks up
        // the rest.
        if (it == m_downloadedModels.end() || !it->second)
            throw TTSError::modelNotFound(ModelNames::TTS::bundle(v));
        m_kokoroModels[v] = it->second;
        m_tokenLengthCache[v] = KokoroSynthesizer::inferTokenLength(*it->second);
        m_logger.info(QStringLiteral("Loaded Kokoro ") + TtsModels::variantDescription(v) +
                      QStringLiteral(" model from cache"));
    }
    // Set once and then kept, so loading the 15 s model later does not change a length already
    // taken from another variant.
    if (!m_referenceDimension) {
        if (const auto candidate = referenceCandidate())
            m_referenceDimension = KokoroSynthesizer::refDim(*candidate);
    }
    QStringList ready;
    for (const auto &[v, m] : m_kokoroModels)
        ready << TtsModels::variantDescription(v);
    std::sort(ready.begin(), ready.end());
    m_logger.info(QStringLiteral("Kokoro models ready: [") + ready.join(QStringLiteral(", ")) + QStringLiteral("]"));
}

std::shared_ptr<MLModel> KokoroModelCache::model(Variant variant)
{
    {
        std::lock_guard lock(m_mutex);
        auto it = m_kokoroModels.find(variant);
        if (it != m_kokoroModels.end())
            return it->second;
    }
    loadModelsIfNeeded(std::set<Variant>{variant});
    std::lock_guard lock(m_mutex);
    auto it = m_kokoroModels.find(variant);
    if (it == m_kokoroModels.end())
        throw TTSError::modelNotFound(ModelNames::TTS::bundle(variant));
    return it->second;
}

// Calls model() without the lock, since that method locks and may download. A load normally fills
// the cache too, in which case the store below just repeats the value.
int64_t KokoroModelCache::tokenLength(Variant variant)
{
    {
        std::lock_guard lock(m_mutex);
        auto it = m_tokenLengthCache.find(variant);
        if (it != m_tokenLengthCache.end())
            return it->second;
    }
    const auto m = model(variant);
    const int64_t length = KokoroSynthesizer::inferTokenLength(*m);
    std::lock_guard lock(m_mutex);
    m_tokenLengthCache[variant] = length;
    return length;
}

int64_t KokoroModelCache::referenceEmbeddingDimension()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_referenceDimension)
            return *m_referenceDimension;
        if (const auto candidate = referenceCandidate()) {
            m_referenceDimension = KokoroSynthesizer::refDim(*candidate);
            return *m_referenceDimension;
        }
    }
    // Reached only when no model at all was ready, as any ready one would have served as candidate
    // above.
    loadModelsIfNeeded(std::set<Variant>{ModelNames::TTS::defaultVariant});
    std::lock_guard lock(m_mutex);
    if (m_referenceDimension)
        return *m_referenceDimension;
    const auto candidate = referenceCandidate();
    if (!candidate)
        throw TTSError::modelNotFound(QStringLiteral("Kokoro reference embedding model not available"));
    m_referenceDimension = KokoroSynthesizer::refDim(*candidate);
    return *m_referenceDimension;
}

// Replaces models already held for the same variants, unlike loadModelsIfNeeded, and recomputes
// the token length with them so that both maps keep matching. Null entries are skipped.
void KokoroModelCache::registerPreloadedModels(const TtsModels &models)
{
    std::lock_guard lock(m_mutex);
    for (const auto &[v, m] : models.modelsByVariant()) {
        if (!m)
            continue;
        m_downloadedModels[v] = m;
        m_kokoroModels[v] = m;
        m_tokenLengthCache[v] = KokoroSynthesizer::inferTokenLength(*m);
    }
    if (!m_referenceDimension) {
        // The default variant of the given set has first say; the usual candidate order applies
        // only when the set lacks it.
        std::shared_ptr<MLModel> candidate = models.model(ModelNames::TTS::defaultVariant);
        if (!candidate)
            candidate = referenceCandidate();
        if (candidate)
            m_referenceDimension = KokoroSynthesizer::refDim(*candidate);
    }
}

} // namespace sonavex
