#pragma once
// Audio longer than one model window, transcribed as consecutive 11.2 s centre stretches, each
// decoded with up to 1.6 s of context on either side, one decoder state carried through all
// windows in order, and the tokens a window repeats from the kept ones dropped.

#include "Sonavex/ASR/ASRTypes.h"
#include "Sonavex/ASR/TDT/TdtDecoderState.h"
#include "Sonavex/Shared/AppLogger.h"

#include <vector>

namespace sonavex {

class AsrManager;

class ChunkProcessor {
public:
    explicit ChunkProcessor(std::vector<float> audioSamples)
        : m_audioSamples(std::move(audioSamples))
    {}

    const std::vector<float> &audioSamples() const { return m_audioSamples; }

    // `startTime` is the steady-clock time (seconds) at which the transcription started.
    ASRResult process(AsrManager &manager, TdtDecoderState &decoderState, double startTime) const;

    struct WindowTokens {
        std::vector<int> tokens;
        std::vector<int> timestamps;
        std::vector<float> confidences;
        int maxFrame = 0;
    };
    // Where a window lies and how it is decoded (no model run).
    struct WindowPlan {
        int64_t start = 0;
        int64_t end = 0;
        int contextFrameAdjustment = 0;
        int globalFrameOffset = 0;
    };
    WindowPlan planWindow(int64_t centerStart, int segmentIndex, int lastProcessedFrame, bool isLastChunk) const;

    int64_t centerSamples() const { return int64_t(centerSeconds * sampleRate); }
    int64_t leftContextSamples() const { return int64_t(leftContextSeconds * sampleRate); }
    int64_t rightContextSamples() const { return int64_t(rightContextSeconds * sampleRate); }
    static constexpr int64_t maxModelSamples = 240000;

private:
    WindowTokens processWindowWithTokens(int64_t centerStart, int segmentIndex, int lastProcessedFrame,
                                         bool isLastChunk, AsrManager &manager, TdtDecoderState &decoderState) const;

    std::vector<float> m_audioSamples;
    AppLogger m_logger{QStringLiteral("ChunkProcessor")};
    static constexpr int sampleRate = 16000;
    static constexpr double centerSeconds = 11.2;
    static constexpr double leftContextSeconds = 1.6;
    static constexpr double rightContextSeconds = 1.6;
};

} // namespace sonavex
