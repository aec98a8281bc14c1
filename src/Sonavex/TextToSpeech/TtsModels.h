#pragma once
// The synthesis model set: the loaded variants (5 s and 15 s), fetched and loaded through the
// model store and warmed up with one neutral prediction each; and the synthesis cache folder,
// the single root of every synthesis file:
//
//   <home>/.cache/sonavex/Models/kokoro/
//     kokoro_21_5s.mlmodelc/, kokoro_21_15s.mlmodelc/   compiled model variants
//     vocab_index.json, us_lexicon_cache.json             phoneme vocabulary, lexicon
//     voices/<voice>.json                                 voice embeddings
//
// Download and warm-up block the calling thread; run them off the main thread.

#include "Sonavex/ModelNames.h"
#include "Sonavex/Runtime/MLModel.h"
#include "Sonavex/TextToSpeech/TtsConstants.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace sonavex {

class TtsModels {
public:
    using Variant = ModelNames::TTS::Variant;
    using ModelMap = std::map<Variant, std::shared_ptr<MLModel>>;
    using ProgressHandler = std::function<void(double)>;

    explicit TtsModels(ModelMap models = {});

    const ModelMap &modelsByVariant() const { return m_models; }
    std::set<Variant> availableVariants() const;
    std::shared_ptr<MLModel> model(Variant variant = ModelNames::TTS::defaultVariant) const;

    // A set of exactly the listed variants (all when none or empty), each loaded for the CPU and
    // GPU and warmed up. The repository and progress handler are not consulted: the models come
    // from the synthesis repository and no progress is reported. Throws the model store's errors
    // and TTSError::modelNotFound(folder name) for a variant missing from the loaded map.
    static TtsModels download(const std::optional<std::set<Variant>> &variants = std::nullopt,
                              const QString &from = TtsConstants::defaultRepository,
                              const ProgressHandler &progressHandler = {});

    // Prediction options of the warm-up: no output backings.
    static MLPredictionOptions optimizedPredictionOptions();

    // <home>/.cache/sonavex, created when missing. Throws FileError when it cannot be created.
    static QString cacheDirectoryURL();
    // <cache>/Models/kokoro (created neither here nor by cacheDirectoryURL()).
    static QString kokoroDirectory();

    // "5s" / "15s".
    static QString variantDescription(Variant variant);

private:
    static QString getCacheDirectory();
    static void warmUpModel(const MLModel &model, Variant variant);

    ModelMap m_models;
};

} // namespace sonavex
