#pragma once
// Runs the speaker segmentation model on one chunk and decodes its powerset scores into the
// per-frame activity (0 or 1) of three local speakers.
//
// Model contract: input "audio" float32 [1, 1, chunkSize] (the chunk, zero-padded at the end,
// cut at chunkSize); output "segments" float32 [batch, frames, classes] with at most seven
// classes: none, {0}, {1}, {2}, {0,1}, {0,2}, {1,2}. Only batch 0 is used. The frame count is
// whatever the model gives.

#include "Sonavex/Diarizer/DiarizerTypes.h"
#include "Sonavex/Diarizer/SlidingWindow.h"
#include "Sonavex/Runtime/MLModel.h"
#include "Sonavex/Shared/ANEMemory.h"
#include "Sonavex/Shared/AppLogger.h"

#include <array>
#include <memory>
#include <span>
#include <vector>

namespace sonavex {

// [batch][frame][class or speaker]
using FrameScores = std::vector<std::vector<std::vector<float>>>;

class SegmentationProcessor {
public:
    static constexpr int64_t defaultChunkSize = 160000;
    static constexpr double frameDuration = 0.0619375;
    static constexpr double frameStep = 0.016875;
    // The local speakers of each powerset class.
    static const std::array<std::vector<int>, 7> &powerset();

    SegmentationProcessor();

    struct Result {
        FrameScores segments; // [1][frames][3]
        MLDictionaryFeatureProvider featureProvider;
    };
    // Throws DiarizerError::memoryAllocationFailed, the prediction's error, or
    // DiarizerError::processingFailed for an output without "segments" or with one that does
    // not fit the contract (not three dimensions, no batch, more than seven classes).
    Result getSegments(std::span<const float> audioChunk, const MLModel &segmentationModel,
                       int64_t chunkSize = defaultChunkSize) const;

    // Batch 0 of the scores, strides honoured.
    FrameScores processSegmentsOptimized(const MLMultiArray &segments) const;
    // The largest score of each frame picks its class (the lowest index on ties); a frame
    // without scores has no active speaker. Both paths give the same result; throws
    // processingFailed for a frame with more than seven scores.
    FrameScores powersetConversionOptimized(const FrameScores &scores) const;
    static FrameScores powersetConversionFallback(const FrameScores &scores);

    // The chunk's frame grid: frame 0 at the chunk offset.
    static SlidingWindowFeature createSlidingWindowFeature(const FrameScores &binarizedSegments,
                                                           double chunkOffset = 0.0);

private:
    const AppLogger m_logger{QStringLiteral("Segmentation")};
    std::shared_ptr<ANEMemoryOptimizer> m_memoryOptimizer;
};

} // namespace sonavex
