#pragma once
// Turns each local speaker's speech in one chunk into a 256-value embedding by running the
// speaker embedding model on the chunk's audio with the speaker's frame mask. Speakers whose
// mask sums to less than the threshold get 256 zeros without a model run.
//
// Model contract: inputs "waveform" float32 [3, 160000] (the audio from element 0, the rest
// zeros) and "mask" float32 [3, F] (row 0 the speaker's mask, the rest zeros); output
// "embedding" float32 read as rows of 256 values, row 0 being the speaker's embedding.
//
// One extractor's calls must not overlap: every speaker rewrites its two input buffers.

#include "Sonavex/Runtime/MLModel.h"
#include "Sonavex/Shared/ANEMemory.h"
#include "Sonavex/Shared/AppLogger.h"

#include <memory>
#include <span>
#include <vector>

namespace sonavex {

class EmbeddingExtractor {
public:
    static constexpr int64_t embeddingSize = 256;
    static constexpr int64_t waveformSamples = 160000;

    explicit EmbeddingExtractor(std::shared_ptr<MLModel> embeddingModel);

    // One embedding per mask, in mask order. Throws DiarizerError::invalidAudioData for no
    // masks or masks of unequal length, memoryAllocationFailed when the mask buffer cannot be
    // made, embeddingExtractionFailed when a speaker is to be run without a waveform buffer or
    // the model's embedding holds fewer than 256 values, and the prediction's error.
    std::vector<std::vector<float>> getEmbeddings(std::span<const float> audio,
                                                  const std::vector<std::vector<float>> &masks,
                                                  float minActivityThreshold = 10.0f);

    const MLModel &model() const { return *m_model; }
    // Number of model runs so far (diagnostics and tests).
    int64_t predictionCount() const { return m_predictions; }
    ANEMemoryOptimizer &memoryOptimizer() { return m_memoryOptimizer; }

private:
    static void fillMaskBuffer(const std::vector<float> &mask, const MLMultiArray &buffer);
    std::vector<float> extractEmbedding(const MLMultiArray &output, int64_t speakerIndex) const;

    std::shared_ptr<MLModel> m_model;
    const AppLogger m_logger{QStringLiteral("EmbeddingExtractor")};
    ANEMemoryOptimizer m_memoryOptimizer;
    MLMultiArray m_waveformBuffer;
    int64_t m_predictions = 0;
};

} // namespace sonavex
