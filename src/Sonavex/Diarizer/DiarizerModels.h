#pragma once
// The diarizer's two models, segmentation and speaker embedding, loaded from the library's
// model cache (downloaded from the hub repository on first use) or from two local compiled
// model folders, with the time the loading took.
//
// Cache layout: <data folder>/Sonavex/Models/speaker-diarization-coreml/ holding
// "pyannote_segmentation.mlmodelc" and "wespeaker_v2.mlmodelc". Every operation blocks while
// it downloads and loads: call it off the main thread.

#include "Sonavex/Runtime/MLModel.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace sonavex {

struct DiarizerModels {
    std::shared_ptr<MLModel> segmentationModel;
    std::shared_ptr<MLModel> embeddingModel;
    double downloadDuration = 0;
    double compilationDuration = 0;

    static QStringList requiredModelNames();

    // Loads both models through the model store from the repository folder beside `folder`
    // (only its parent counts; absent: the cache's folder), downloading the repository when
    // it is missing and retrying once after a failed load. Only the configuration's compute
    // units travel. Throws the model store's errors and DiarizerError::modelDownloadFailed.
    static DiarizerModels download(const std::optional<QString> &folder = std::nullopt,
                                   const std::optional<MLModelConfiguration> &configuration = std::nullopt);
    static DiarizerModels downloadIfNeeded(const std::optional<QString> &folder = std::nullopt,
                                           const std::optional<MLModelConfiguration> &configuration = std::nullopt)
    {
        return download(folder, configuration);
    }
    static DiarizerModels load(const std::optional<QString> &folder = std::nullopt,
                               const std::optional<MLModelConfiguration> &configuration = std::nullopt)
    {
        return download(folder.value_or(defaultModelsDirectory()), configuration);
    }
    // Two compiled model folders, loaded with the whole configuration, no download and no
    // retry. Throws the runtime's error of the first that fails.
    static DiarizerModels load(const QString &localSegmentationModel, const QString &localEmbeddingModel,
                               const std::optional<MLModelConfiguration> &configuration = std::nullopt);

    // <data folder>/Sonavex/Models/speaker-diarization-coreml; nothing is created.
    static QString defaultModelsDirectory();
    // Low-precision accumulation allowed; CPU and Neural Engine when "CI" is set (any value),
    // else all compute units.
    static MLModelConfiguration defaultConfiguration();
};

} // namespace sonavex
