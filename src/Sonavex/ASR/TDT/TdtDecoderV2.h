/*
 * Settles the blank id once, at construction, then hands each decoding call to a TdtDecoderV3
 * built on the spot from the stored configuration. Nothing else is held here: what carries over
 * between windows lives in the caller's TdtDecoderState, so the windows of one stream must pass
 * through the same state in order.
 */
#pragma once
// Decoding for the English v2 models, whose blank is token 1024: the same greedy loop with the
// blank id adapted.

#include "Sonavex/ASR/TDT/TdtDecoderV3.h"

namespace sonavex {

class TdtDecoderV2 {
public:
    static constexpr int v2BlankId = 1024;

    explicit TdtDecoderV2(const ASRConfig &config = ASRConfig::defaultConfig())
        : m_config(adaptConfigForV2(config))
    {}

    static ASRConfig adaptConfigForV2(const ASRConfig &config)
    {
        if (config.tdtConfig.blankId == v2BlankId)
            return config;
        ASRConfig adapted = config;
        adapted.tdtConfig.blankId = v2BlankId;
        return adapted;
    }

    const ASRConfig &config() const { return m_config; }

    TdtHypothesis decodeWithTimings(const MLMultiArray &encoderOutput, int encoderSequenceLength, int actualAudioFrames,
                                    const MLModel &decoderModel, const MLModel &jointModel,
                                    TdtDecoderState &decoderState, int contextFrameAdjustment = 0,
                                    bool isLastChunk = false, int globalFrameOffset = 0) const
    {
        // The temporary decoder makes its own prediction options, so two calls on one object do
        // not rewrite each other's output backings.
        return TdtDecoderV3(m_config).decodeWithTimings(encoderOutput, encoderSequenceLength, actualAudioFrames,
                                                        decoderModel, jointModel, decoderState, contextFrameAdjustment,
                                                        isLastChunk, globalFrameOffset);
    }

    std::vector<int> decode(const MLMultiArray &encoderOutput, int encoderSequenceLength, const MLModel &decoderModel,
                            const MLModel &jointModel, TdtDecoderState &decoderState) const
    {
        // The sequence length serves as both limits, so no frames are cut off as padding. With
        // isLastChunk left false, no tail pass runs.
        return decodeWithTimings(encoderOutput, encoderSequenceLength, encoderSequenceLength, decoderModel, jointModel,
                                 decoderState)
            .ySequence;
    }

private:
    ASRConfig m_config;
};

} // namespace sonavex
