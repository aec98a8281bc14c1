#pragma once
// Greedy token-and-duration (TDT) decoding of one encoder window with the decoder (prediction
// network) and joint models, handing the decoder state over from window to window.
//
// A decoder value runs one decoding at a time (its prediction options are rewritten before
// every model run); callers make one per call. Every model run blocks the calling thread, so
// callers run decoding off the main thread.

#include "Sonavex/ASR/ASRTypes.h"
#include "Sonavex/ASR/TDT/EncoderFrameView.h"
#include "Sonavex/ASR/TDT/TdtDecoderState.h"
#include "Sonavex/Runtime/MLModel.h"

#include <memory>
#include <utility>

namespace sonavex {

struct JointDecision {
    int token = 0;
    float probability = 0;
    int durationBin = 0;
};

// The joint model's input: the two step buffers, made once per decoding call.
class ReusableJointInput : public MLFeatureProvider {
public:
    ReusableJointInput(MLMultiArray encoderStep, MLMultiArray decoderStep)
        : encoderStep(std::move(encoderStep)),
          decoderStep(std::move(decoderStep))
    {}
    QStringList featureNames() const override;
    std::optional<MLFeatureValue> featureValue(const QString &name) const override;

    const MLMultiArray encoderStep;
    const MLMultiArray decoderStep;
};

// Tokens that end a word in a way the next window must see again through the decoder.
inline bool dropsCachedDecoderOutput(int token)
{
    return token == 7883 || token == 7952 || token == 7948;
}

// Counts of the model runs of a decoder and the time spent inside them (for measurements).
struct TdtDecodeStatistics {
    int64_t decoderRuns = 0;
    int64_t jointRuns = 0;
    double modelSeconds = 0;
};

class TdtDecoderV3 {
public:
    explicit TdtDecoderV3(ASRConfig config = ASRConfig::defaultConfig());

    const ASRConfig &config() const { return m_config; }

    TdtHypothesis decodeWithTimings(const MLMultiArray &encoderOutput, int encoderSequenceLength, int actualAudioFrames,
                                    const MLModel &decoderModel, const MLModel &jointModel,
                                    TdtDecoderState &decoderState, int contextFrameAdjustment = 0,
                                    bool isLastChunk = false, int globalFrameOffset = 0) const;

    static float clampProbability(float p);
    static int mapDurationBin(int binIndex, const std::vector<int> &durationBins);
    void updateHypothesis(TdtHypothesis &hypothesis, int token, float score, int duration, int timeIdx,
                          const TdtDecoderState &decoderState) const;

    // Model steps.
    struct DecoderStepResult {
        MLDictionaryFeatureProvider output;
        TdtDecoderState newState;
    };
    DecoderStepResult runDecoder(int token, const TdtDecoderState &state, const MLModel &model,
                                 MLMultiArray &targetArray, const MLMultiArray &targetLengthArray) const;
    static MLMultiArray extractFeatureValue(const MLFeatureProvider &output, const QString &key,
                                            const QString &errorMessage);
    static void populatePreparedDecoderProjection(const MLMultiArray &projection, MLMultiArray &decoderStep);
    JointDecision runJointPrepared(const EncoderFrameView &encoderFrames, int64_t timeIndex,
                                   const MLMultiArray &preparedDecoderStep, const MLModel &model,
                                   const MLMultiArray &encoderStep, float *encoderDestPtr, int64_t encoderDestStride,
                                   const ReusableJointInput &inputProvider, const MLMultiArray &tokenIdBacking,
                                   const MLMultiArray &tokenProbBacking, const MLMultiArray &durationBacking) const;

    // Single-step builders (each makes new arrays).
    static MLDictionaryFeatureProvider prepareDecoderInput(int targetToken, const MLMultiArray &hiddenState,
                                                           const MLMultiArray &cellState);
    static MLMultiArray prepareDecoderProjection(const MLMultiArray &projection);
    static MLDictionaryFeatureProvider prepareJointInput(const MLMultiArray &encoderOutput,
                                                         const MLFeatureProvider &decoderOutput, int64_t timeIndex);
    static MLMultiArray extractEncoderTimeStep(const MLMultiArray &encoderOutput, int64_t timeIndex);

    // Counts into `statistics` (not owned; null to stop) from now on.
    void setStatistics(TdtDecodeStatistics *statistics) { m_statistics = statistics; }

private:
    MLDictionaryFeatureProvider predict(const MLModel &model, const MLFeatureProvider &input, bool isJoint) const;
    ASRConfig m_config;
    TdtDecodeStatistics *m_statistics = nullptr;
    std::shared_ptr<MLPredictionOptions> m_predictionOptions;
};

// Euclidean norm of all elements.
float l2Normf(const MLMultiArray &array);

} // namespace sonavex
