#pragma once
// The synthesis model variants ready for prediction, loaded on demand (downloaded through the
// model set when never obtained), with each variant's token length and the length of the voice
// reference vector. Operations run one at a time, except that other calls may run while one
// waits for a download; overlapping loads are not merged. Blocks the calling thread.

#include "Sonavex/ModelNames.h"
#include "Sonavex/Runtime/MLModel.h"
#include "Sonavex/Shared/AppLogger.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace sonavex {

class TtsModels;

class KokoroModelCache {
public:
    using Variant = ModelNames::TTS::Variant;

    KokoroModelCache();

    // Makes every requested variant ready (all when none or empty). Throws the download's
    // errors and TTSError::modelNotFound(folder name).
    void loadModelsIfNeeded(const std::optional<std::set<Variant>> &variants = std::nullopt);
    std::shared_ptr<MLModel> model(Variant variant);
    int64_t tokenLength(Variant variant);
    // Fixed by the first model that decides it (the 15 s one when ready, else any ready one).
    int64_t referenceEmbeddingDimension();
    void registerPreloadedModels(const TtsModels &models);

    std::set<Variant> readyVariants() const;

private:
    std::shared_ptr<MLModel> referenceCandidate() const; // with the lock held

    AppLogger m_logger;
    mutable std::mutex m_mutex;
    std::map<Variant, std::shared_ptr<MLModel>> m_kokoroModels;
    std::map<Variant, int64_t> m_tokenLengthCache;
    std::map<Variant, std::shared_ptr<MLModel>> m_downloadedModels;
    std::optional<int64_t> m_referenceDimension;
};

} // namespace sonavex
