/*
 * Walks through the encoder frames of one window, asking the joint model at each stop for a token,
 * its probability and how many frames to skip. The decoder model runs only when a token is emitted
 * or no cached output exists; its projection is copied into a fixed step buffer that the joint
 * reads beside the current encoder frame. Buffers and prediction options are reused from run to
 * run, so each model run has to set its backings first and its results must be read before the
 * next. At the end the recurrent arrays, last token and leftover frame offset go back into the
 * caller's state for the next window.
 */
#include "Sonavex/ASR/TDT/TdtDecoderV3.h"

#include "Sonavex/ASR/ANEOptimizer.h"

#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

namespace sonavex {

namespace {
const QString kDecoder = QStringLiteral("decoder");
const QString kInvalidDecoderOutput = QStringLiteral("Invalid decoder output");

bool fitsInt32(int64_t v)
{
    return v >= INT_MIN && v <= INT_MAX;
}

// Copies H values of a checked projection into a buffer at the given stride.
void copyProjection(const MLMultiArray &p, float *dst, int64_t dstStride)
{
    // Expects a projection that passed checkProjection and checkProjectionAxes: the shape is
    // indexed up to axis 2 and the data read as float without another test.
    const int64_t H = ASRConstants::decoderHiddenSize;
    const auto &shape = p.shape();
    const int hiddenAxis = shape[2] == H ? 2 : 1;
    const int timeAxis = hiddenAxis == 2 ? 1 : 2;
    const int64_t s = p.strides()[size_t(hiddenAxis)];
    int64_t base = 0;
    for (int axis : {0, timeAxis}) {
        const int64_t st = p.strides()[size_t(axis)];
        if (st < 0)
            base += (shape[size_t(axis)] - 1) * st;
    }
    // The lowest and highest offsets the copy would touch must both lie within 0 to count() - 1.
    // As the other two axes have length 1, base stays 0, so a negative hidden stride gives a
    // negative lowest offset and is refused. With H = 640 and s = 1 the range is 0 to 639.
    const int64_t lowest = s < 0 ? base + s * (H - 1) : base;
    const int64_t highest = s > 0 ? base + s * (H - 1) : base;
    if (lowest < 0 || highest >= p.count())
        throw ASRError::processingFailed(QStringLiteral("Decoder projection stride exceeds buffer bounds"));
    const float *src = p.data<float>() + base;
    // Only when both sides are dense can the values move as one block; otherwise the BLAS copy
    // steps through each side at its own stride.
    if (s == 1 && dstStride == 1) {
        std::memcpy(dst, src, size_t(H) * sizeof(float));
        return;
    }
    if (!fitsInt32(H) || !fitsInt32(s))
        throw ASRError::processingFailed(QStringLiteral("Decoder projection stride out of range"));
    cblas_scopy(int(H), src, int(s), dst, int(dstStride));
}

// Checks 1-3 and 5-6 of a decoder projection.
void checkProjection(const MLMultiArray &p)
{
    // Rank comes first because the tests after it, and the later axis checks, index the shape
    // directly.
    if (p.isNull() || p.shape().size() != 3)
        throw ASRError::processingFailed(QStringLiteral("Invalid decoder projection rank: ") +
                                                        shapeList(p.isNull() ? std::vector<int64_t>{} : p.shape()));
    const auto &shape = p.shape();
    if (shape[0] != 1)
        throw ASRError::processingFailed(QStringLiteral("Unsupported decoder batch dimension: ") +
                                                        QString::number(shape[0]));
    if (p.dataType() != MLMultiArrayDataType::float32)
        throw ASRError::processingFailed(QStringLiteral("Unsupported decoder projection type: ") +
                                                        dataTypeName(p.dataType()));
}

// Accepts [1, 1, H] and [1, H, 1]. The last axis is tried first, and copyProjection chooses in the
// same order; if the two differed, the copy would follow an axis that was not checked. A shape of
// [1, H, H] takes axis 2 as hidden and then fails, because its time axis is not 1.
void checkProjectionAxes(const MLMultiArray &p)
{
    const int64_t H = ASRConstants::decoderHiddenSize;
    const auto &shape = p.shape();
    int hiddenAxis;
    if (shape[2] == H)
        hiddenAxis = 2;
    else if (shape[1] == H)
        hiddenAxis = 1;
    else
        throw ASRError::processingFailed(QStringLiteral("Decoder projection hidden size mismatch: ") +
                                                        shapeList(shape));
    const int timeAxis = hiddenAxis == 2 ? 1 : 2;
    if (shape[size_t(timeAxis)] != 1)
        throw ASRError::processingFailed(QStringLiteral("Decoder projection time axis must be 1: ") + shapeList(shape));
}

// Axis 1 is the hidden axis of a [1, H, 1] step buffer. Its stride is read from the array rather
// than taken as 1, and must fit an int because copyProjection narrows it for the BLAS call.
int64_t destinationStrideOf(const MLMultiArray &d)
{
    const int64_t stride = d.strides()[1];
    if (stride != 1 && !fitsInt32(stride))
        throw ASRError::processingFailed(QStringLiteral("Decoder destination stride out of range"));
    return stride;
}
} // namespace

QStringList ReusableJointInput::featureNames() const
{
    return {QStringLiteral("encoder_step"), QStringLiteral("decoder_step")};
}

// Hands out the same two step arrays on every request, so the decoding loop can refill them in
// place and pass this provider again without building a new input. Other names give nullopt.
std::optional<MLFeatureValue> ReusableJointInput::featureValue(const QString &name) const
{
    if (name == QLatin1String("encoder_step"))
        return MLFeatureValue(encoderStep);
    if (name == QLatin1String("decoder_step"))
        return MLFeatureValue(decoderStep);
    return std::nullopt;
}

// The options sit behind a shared pointer, which lets const methods rewrite them. It also means
// that a copy of a decoder shares them with the original, so the two must not decode at the same
// time.
TdtDecoderV3::TdtDecoderV3(ASRConfig config)
    : m_config(std::move(config)),
      m_predictionOptions(std::make_shared<MLPredictionOptions>())
{}

// Runs with whatever output backings the caller has just put into the options. Without statistics
// the clock is not read; with them, a run that throws is neither timed nor counted.
MLDictionaryFeatureProvider TdtDecoderV3::predict(const MLModel &model, const MLFeatureProvider &input,
                                                  bool isJoint) const
{
    if (!m_statistics)
        return model.prediction(input, *m_predictionOptions);
    const auto start = std::chrono::steady_clock::now();
    auto output = model.prediction(input, *m_predictionOptions);
    m_statistics->modelSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++(isJoint ? m_statistics->jointRuns : m_statistics->decoderRuns);
    return output;
}

float TdtDecoderV3::clampProbability(float p)
{
    // NaN and both infinities become 0, so +infinity does not turn into full confidence. The test
    // must precede the clamp, which would let NaN through and spoil the summed score. Finite
    // values are cut to the range: 1.2 gives 1 and -0.1 gives 0.
    if (!std::isfinite(p))
        return 0.0f;
    return std::clamp(p, 0.0f, 1.0f);
}

// Turns the joint's bin index into a number of frames. With bins {0, 1, 2, 4}, index 3 means 4
// frames and index 4 throws.
int TdtDecoderV3::mapDurationBin(int binIndex, const std::vector<int> &durationBins)
{
    if (binIndex < 0 || binIndex >= static_cast<int>(durationBins.size()))
        throw ASRError::processingFailed(QStringLiteral("Duration bin index out of range: ") +
                                                        QString::number(binIndex));
    return durationBins[size_t(binIndex)];
}

// Keeps ySequence, timestamps and tokenConfidences the same length, so one index describes one
// token in all three. The stored state shares its arrays with the one passed in, so a later
// decoder run can change its contents.
void TdtDecoderV3::updateHypothesis(TdtHypothesis &h, int token, float score, int duration, int timeIdx,
                                    const TdtDecoderState &decoderState) const
{
    h.ySequence.push_back(token);
    h.score += score;
    h.timestamps.push_back(timeIdx);
    h.tokenConfidences.push_back(score);
    h.decState = decoderState;
    h.lastToken = token;
    if (m_config.tdtConfig.includeTokenDuration)
        h.tokenDurations.push_back(duration);
}

// Advances the recurrent state by one token. The state's own arrays serve as input and as output
// backing, so a run may write over the state passed in although it is const; a caller that needs
// the old values must take a deepCopy first. The target array is reused, and only its single
// element changes.
TdtDecoderV3::DecoderStepResult TdtDecoderV3::runDecoder(int token, const TdtDecoderState &state, const MLModel &model,
                                                         MLMultiArray &targetArray,
                                                         const MLMultiArray &targetLengthArray) const
{
    targetArray.data<int32_t>()[0] = token;
    QMap<QString, MLFeatureValue> inputs;
    inputs.insert(QStringLiteral("targets"), MLFeatureValue(targetArray));
    inputs.insert(QStringLiteral("target_length"), MLFeatureValue(targetLengthArray));
    inputs.insert(QStringLiteral("h_in"), MLFeatureValue(state.hiddenState));
    inputs.insert(QStringLiteral("c_in"), MLFeatureValue(state.cellState));
    const MLDictionaryFeatureProvider input(std::move(inputs));
    // The same options serve the joint model, so its backings must be removed before the decoder's
    // are set.
    m_predictionOptions->outputBackings.clear();
    m_predictionOptions->outputBackings.insert(QStringLiteral("h_out"), state.hiddenState);
    m_predictionOptions->outputBackings.insert(QStringLiteral("c_out"), state.cellState);
    DecoderStepResult result{predict(model, input, false), state};
    // newState starts out sharing the input's arrays. The update then takes whichever arrays the
    // output really holds, so the result is right even if the model did not use the backings.
    result.newState.update(result.output);
    return result;
}

MLMultiArray TdtDecoderV3::extractFeatureValue(const MLFeatureProvider &output, const QString &key,
                                               const QString &errorMessage)
{
    const auto value = output.featureValue(key);
    if (!value || !value->isMultiArray())
        throw ASRError::processingFailed(errorMessage);
    return value->multiArrayValue();
}

// Fills the joint's decoder input from a projection in either accepted layout. All checks come
// before the first write, so after a throw the step buffer still holds its earlier values.
void TdtDecoderV3::populatePreparedDecoderProjection(const MLMultiArray &p, MLMultiArray &d)
{
    checkProjection(p);
    const int64_t H = ASRConstants::decoderHiddenSize;
    if (d.isNull() || d.dataType() != MLMultiArrayDataType::float32 || d.shape().size() != 3 || d.shape()[0] != 1 ||
        d.shape()[1] != H || d.shape()[2] != 1)
        throw ASRError::processingFailed(QStringLiteral("Prepared decoder step shape mismatch: ") +
                                                        (d.isNull() ? QString() : d.shapeString()));
    checkProjectionAxes(p);
    copyProjection(p, d.data<float>(), destinationStrideOf(d));
}

// Makes one joint decision for one frame. The decoder step must already be filled, encoderDestPtr
// must point into encoderStep, and inputProvider must hold these same two arrays; otherwise the
// model would read something other than the frame copied here.
JointDecision TdtDecoderV3::runJointPrepared(const EncoderFrameView &encoderFrames, int64_t timeIndex,
                                             const MLMultiArray &preparedDecoderStep, const MLModel &model,
                                             const MLMultiArray &encoderStep, float *encoderDestPtr,
                                             int64_t encoderDestStride, const ReusableJointInput &inputProvider,
                                             const MLMultiArray &tokenIdBacking, const MLMultiArray &tokenProbBacking,
                                             const MLMultiArray &durationBacking) const
{
    encoderFrames.copyFrame(timeIndex, encoderDestPtr, encoderDestStride);
    ANEOptimizer::prefetchToNeuralEngine(encoderStep);
    ANEOptimizer::prefetchToNeuralEngine(preparedDecoderStep);
    m_predictionOptions->outputBackings.clear();
    m_predictionOptions->outputBackings.insert(QStringLiteral("token_id"), tokenIdBacking);
    m_predictionOptions->outputBackings.insert(QStringLiteral("token_prob"), tokenProbBacking);
    m_predictionOptions->outputBackings.insert(QStringLiteral("duration"), durationBacking);
    const auto output = predict(model, inputProvider, true);
    const auto token = extractFeatureValue(
        output, QStringLiteral("token_id"), QStringLiteral("Joint decision output missing token_id"));
    const auto prob = extractFeatureValue(
        output, QStringLiteral("token_prob"), QStringLiteral("Joint decision output missing token_prob"));
    const auto duration = extractFeatureValue(
        output, QStringLiteral("duration"), QStringLiteral("Joint decision output missing duration"));
    // The model has already made its choice, so each output must be a single number. Anything
    // larger would be cut silently to its first element below.
    if (token.count() != 1 || prob.count() != 1 || duration.count() != 1)
        throw ASRError::processingFailed(QStringLiteral("Joint decision returned unexpected tensor shapes"));
    // The backings hold the values in their own types; read through value() so an output that
    // came back without its backing reads alike.
    JointDecision d;
    d.token = token.dataType() == MLMultiArrayDataType::int32 ? token.data<int32_t>()[0] : int(token.value(0));
    d.probability = prob.dataType() == MLMultiArrayDataType::float32 ? prob.data<float>()[0] : float(prob.value(0));
    d.durationBin =
        duration.dataType() == MLMultiArrayDataType::int32 ? duration.data<int32_t>()[0] : int(duration.value(0));
    // Plain values are returned because the next call may write over the backings.
    return d;
}

// Primes the decoder if the stream is new, decodes from the carried frame offset up to L, adds a
// tail pass on the last chunk, and writes the carried values back into `state`. A model or shape
// error leaves by exception, possibly after the state's arrays have already changed.
TdtHypothesis TdtDecoderV3::decodeWithTimings(const MLMultiArray &encoderOutput, int encoderSequenceLength,
                                              int actualAudioFrames, const MLModel &decoderModel,
                                              const MLModel &jointModel, TdtDecoderState &state,
                                              int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset) const
{
    const TdtConfig &cfg = m_config.tdtConfig;
    const int blankId = cfg.blankId;

    // A window this short yields an empty hypothesis and leaves the state as it was, without a
    // model run.
    if (encoderSequenceLength <= 1)
        return TdtHypothesis(state);
    const EncoderFrameView frames(encoderOutput, encoderSequenceLength);
    TdtHypothesis hyp(state);

    int t;
    // Without a carried jump, decoding starts at the context adjustment. A jump of 3 with an
    // adjustment of 2 starts at frame 5, and 3 with -5 is held at 0. A jump and adjustment that
    // are both 0 start at frame 20.
    if (!state.timeJump)
        t = contextFrameAdjustment;
    else if (*state.timeJump == 0 && contextFrameAdjustment == 0)
        t = 20;
    else
        t = std::max(0, *state.timeJump + contextFrameAdjustment);

    // Frames from L on are not visited by the main loop, even if the encoder output holds more. If
    // the start already lies at or beyond L, the call returns before anything is allocated or
    // changed.
    const int L = std::min(encoderSequenceLength, actualAudioFrames);
    if (t >= L)
        return TdtHypothesis(state);

    // Step buffers, once per call.
    const int64_t E = frames.hiddenSize;
    const int64_t H = ASRConstants::decoderHiddenSize;
    MLMultiArray targetArray({1, 1}, MLMultiArrayDataType::int32);
    MLMultiArray targetLengthArray({1}, MLMultiArrayDataType::int32);
    targetLengthArray.data<int32_t>()[0] = 1;
    MLMultiArray encoderStep = ANEOptimizer::createANEAlignedArray({1, E, 1}, MLMultiArrayDataType::float32);
    MLMultiArray decoderStep = ANEOptimizer::createANEAlignedArray({1, H, 1}, MLMultiArrayDataType::float32);
    // The provider, the raw pointer and the two step arrays all refer to the same storage, so
    // filling a step buffer is enough to change the joint's next input.
    const ReusableJointInput jointInput(encoderStep, decoderStep);
    float *encoderDest = encoderStep.data<float>();
    const int64_t encoderDestStride = encoderStep.strides()[1];
    const MLMultiArray tokenIdBacking({1, 1, 1}, MLMultiArrayDataType::int32);
    const MLMultiArray tokenProbBacking({1, 1, 1}, MLMultiArrayDataType::float32);
    const MLMultiArray durationBacking({1, 1, 1}, MLMultiArrayDataType::int32);

    auto joint = [&](int64_t frame) {
        return runJointPrepared(frames, frame, decoderStep, jointModel, encoderStep, encoderDest, encoderDestStride,
                                jointInput, tokenIdBacking, tokenProbBacking, durationBacking);
    };

    // A new stream: zeroed recurrent state, decoder primed with the blank.
    if (!state.lastToken && !state.predictorOutput) {
        // The zeros are written into the caller's arrays in place, so hyp, which shares them, sees
        // them too. The blank run's output is cached, which spares the first loop round a decoder
        // run. A stream that has produced only blanks so far still has that cache and is not
        // primed again.
        const TdtDecoderState zero = TdtDecoderState::make();
        copyData(state.hiddenState, zero.hiddenState);
        copyData(state.cellState, zero.cellState);
        auto primed = runDecoder(blankId, state, decoderModel, targetArray, targetLengthArray);
        state.predictorOutput = extractFeatureValue(primed.output, kDecoder, kInvalidDecoderOutput);
        hyp.decState = primed.newState;
    }

    // Decoder output for `label`: the cached one, or a decoder run on the current state.
    // Returns the state the next emission builds on, and fills the prepared decoder step.
    auto prepareDecoderOutput = [&](int label) {
        // The label matters only when no output is cached, for instance after a window that
        // dropped it. Otherwise the cached projection already belongs to the last emitted token
        // and is just copied into the step buffer again.
        TdtDecoderState stepState = hyp.decState ? *hyp.decState : state;
        MLMultiArray projection;
        if (state.predictorOutput) {
            projection = *state.predictorOutput;
        } else {
            auto run = runDecoder(label, stepState, decoderModel, targetArray, targetLengthArray);
            projection = extractFeatureValue(run.output, kDecoder, kInvalidDecoderOutput);
            // Keep it, so that a blank decision does not run the decoder again for the same label.
            state.predictorOutput = projection;
            stepState = run.newState;
            hyp.decState = stepState;
        }
        populatePreparedDecoderProjection(projection, decoderStep);
        return stepState;
    };

    // Runs the decoder on the token just emitted and caches the output, so the next joint decision
    // is conditioned on it. Blanks never come through here and therefore leave the recurrent state
    // alone.
    auto emitWithDecoder = [&](int token, const TdtDecoderState &onState) {
        auto run = runDecoder(token, onState, decoderModel, targetArray, targetLengthArray);
        hyp.decState = run.newState;
        state.predictorOutput = extractFeatureValue(run.output, kDecoder, kInvalidDecoderOutput);
    };

    std::optional<int> runningLastToken = state.lastToken;
    int emittedTokens = 0;
    int emissionFrame = -1;
    int emissionsThere = 0;
    // t may run past the window after a long duration; this index stays on a valid frame.
    int64_t safeIndex = std::min(t, L - 1);

    while (t < L) {
        const int label = runningLastToken.value_or(blankId);
        const TdtDecoderState stepState = prepareDecoderOutput(label);

        auto decide = [&](int &token, float &probability, int &duration, bool &blank) {
            const JointDecision d = joint(safeIndex);
            token = d.token;
            probability = clampProbability(d.probability);
            duration = mapDurationBin(d.durationBin, cfg.durationBins);
            blank = token == blankId;
            // A blank must move at least one frame, or the loops would ask about the same frame
            // forever. A real token may keep duration 0, which lets several tokens come from one
            // frame.
            if (blank && duration == 0)
                duration = 1;
        };
        int token, duration;
        float probability;
        bool blank;
        decide(token, probability, duration, blank);
        // Remembered before t moves on, because a token is dated by the frame it was decided at. A
        // token decided at frame 10 with duration 3 gets timestamp 10 plus the global offset, and
        // decoding goes on at 13.
        int decisionFrame = t;
        t += duration;
        safeIndex = std::min(t, L - 1);

        // Over a run of blanks the decoder step stays valid, so only the joint model runs until a
        // token appears or the window ends.
        while (t < L && blank) {
            decisionFrame = t;
            decide(token, probability, duration, blank);
            t += duration;
            safeIndex = std::min(t, L - 1);
        }

        if (t < L && !blank) {
            // Counted before anything is recorded: with a limit of 3, the fourth token ends the
            // loop and is not added.
            if (++emittedTokens > cfg.maxTokensPerChunk)
                break;
            hyp.ySequence.push_back(token);
            hyp.score += probability;
            hyp.timestamps.push_back(decisionFrame + globalFrameOffset);
            hyp.tokenConfidences.push_back(probability);
            hyp.lastToken = token;
            emitWithDecoder(token, stepState);
            if (decisionFrame == emissionFrame) {
                ++emissionsThere;
            } else {
                emissionFrame = decisionFrame;
                emissionsThere = 1;
            }
            // Guards against a run of zero-duration tokens on one frame. With a limit of 10, the
            // tenth such token at frame 40 moves t to 41. On the last frame t stays at L - 1, so
            // there the loop ends through a positive duration or the token limit.
            if (emissionsThere >= cfg.maxSymbolsPerStep) {
                t = std::min(t + 1, L - 1);
                safeIndex = std::min(t, L - 1);
                emissionsThere = 0;
                emissionFrame = -1;
            }
            runningLastToken = token;
        }
    }

    // Tail pass for tokens still pending when the audio ends. It makes at most maxSymbolsPerStep
    // decisions and stops early after consecutiveBlankLimit blanks in a row; a token sets that
    // count back to 0.
    if (isLastChunk) {
        int m = t;
        int steps = 0;
        int consecutiveBlanks = 0;
        int label = runningLastToken.value_or(blankId);
        const int C = static_cast<int>(frames.count);
        while (steps < cfg.maxSymbolsPerStep && consecutiveBlanks < cfg.consecutiveBlankLimit) {
            const TdtDecoderState stepState = prepareDecoderOutput(label);
            int frame;
            // Takes turns between the moving position and the last two frames before L. With L =
            // 100, C = 120 and m = 101, the first three steps read frames 101, 99 and 98. Each
            // index is capped at C - 1 to stay inside the encoder output.
            switch (steps % 3) {
            case 0:
                frame = std::min(m, C - 1);
                break;
            case 1:
                frame = std::min(L - 1, C - 1);
                break;
            default:
                frame = std::min(std::max(0, L - 2), C - 1);
                break;
            }
            const JointDecision d = joint(frame);
            const float probability = clampProbability(d.probability);
            const int duration = mapDurationBin(d.durationBin, cfg.durationBins);
            if (d.token == blankId) {
                ++consecutiveBlanks;
            } else {
                consecutiveBlanks = 0;
                hyp.ySequence.push_back(d.token);
                hyp.score += probability;
                // Dated by the position, not by the frame just read, and no later than the last
                // frame before L: m = 101 with L = 100 gives 99 plus the offset.
                hyp.timestamps.push_back(std::min(m, L - 1) + globalFrameOffset);
                hyp.tokenConfidences.push_back(probability);
                hyp.lastToken = d.token;
                emitWithDecoder(d.token, stepState);
                label = d.token;
                runningLastToken = d.token;
            }
            // Moves at least one frame even for duration 0, but no further than L.
            m = std::min(m + std::max(1, duration), L);
            ++steps;
        }
        // Must follow the loop, which still uses the cached decoder output that this drops.
        state.finalizeLastChunk();
    }

    // hyp was built from the state, so decState holds a value even if nothing was emitted. The
    // returned hypothesis and the caller's state now share arrays, so decoding the next window can
    // change what the hypothesis holds.
    state.hiddenState = hyp.decState->hiddenState;
    state.cellState = hyp.decState->cellState;
    state.lastToken = runningLastToken;
    // lastToken stays set, so the next window does not prime with the blank; it runs the decoder
    // on this token again instead.
    if (runningLastToken && dropsCachedDecoderOutput(*runningLastToken))
        state.predictorOutput.reset();
    if (isLastChunk)
        state.timeJump.reset();
    else
        state.timeJump = t - L;
    return hyp;
}

// Uses the same four input names as runDecoder but makes its own target arrays, so later steps do
// not overwrite the token in an input built here.
MLDictionaryFeatureProvider TdtDecoderV3::prepareDecoderInput(int targetToken, const MLMultiArray &hiddenState,
                                                              const MLMultiArray &cellState)
{
    MLMultiArray targets({1, 1}, MLMultiArrayDataType::int32);
    targets.data<int32_t>()[0] = targetToken;
    MLMultiArray length({1}, MLMultiArrayDataType::int32);
    length.data<int32_t>()[0] = 1;
    return MLDictionaryFeatureProvider::fromArrays(
        {{QStringLiteral("targets"), targets}, {QStringLiteral("target_length"), length},
                                                {QStringLiteral("h_in"), hiddenState},
                                                 {QStringLiteral("c_in"), cellState}});
}

// Gives the [1, H, 1] layout whichever of the two accepted layouts comes in. Both checks must run
// before the copy, which relies on them.
MLMultiArray TdtDecoderV3::prepareDecoderProjection(const MLMultiArray &projection)
{
    checkProjection(projection);
    checkProjectionAxes(projection);
    MLMultiArray out =
        ANEOptimizer::createANEAlignedArray({1, ASRConstants::decoderHiddenSize, 1}, MLMultiArrayDataType::float32);
    copyProjection(projection, out.data<float>(), destinationStrideOf(out));
    return out;
}

MLDictionaryFeatureProvider TdtDecoderV3::prepareJointInput(const MLMultiArray &encoderOutput,
                                                            const MLFeatureProvider &decoderOutput, int64_t timeIndex)
{
    const EncoderFrameView view(encoderOutput, encoderOutput.count());
    MLMultiArray encoderStep =
        ANEOptimizer::createANEAlignedArray({1, view.hiddenSize, 1}, MLMultiArrayDataType::float32);
    view.copyFrame(timeIndex, encoderStep.data<float>(), encoderStep.strides()[1]);
    const MLMultiArray projection = extractFeatureValue(decoderOutput, kDecoder, kInvalidDecoderOutput);
    return MLDictionaryFeatureProvider::fromArrays(
        {{QStringLiteral("encoder_step"), encoderStep},
          {QStringLiteral("decoder_step"), prepareDecoderProjection(projection)}});
}

MLMultiArray TdtDecoderV3::extractEncoderTimeStep(const MLMultiArray &encoderOutput, int64_t timeIndex)
{
    const auto &shape = encoderOutput.shape();
    if (shape.size() < 3)
        throw ASRError::processingFailed(QStringLiteral("Invalid encoder output shape: ") + shapeList(shape));
    const int64_t B = shape[0], T = shape[1], Hs = shape[2];
    if (timeIndex < 0 || timeIndex >= T)
        throw ASRError::processingFailed(QStringLiteral("Time index out of bounds: %1 >= %2").arg(timeIndex).arg(T));
    MLMultiArray out({B, 1, Hs}, MLMultiArrayDataType::float32);
    // Elements are addressed by flat index with time before hidden size: with Hs = 4, time index 2
    // reads elements 8 to 11. Going through value() lets the source have another element type than
    // the float32 result.
    for (int64_t i = 0; i < Hs; ++i)
        out.setValue(i, encoderOutput.value(timeIndex * Hs + i));
    return out;
}

float l2Normf(const MLMultiArray &array)
{
    if (array.isNull())
        return 0;
    // Summed in double so that many small squares are not lost to float rounding. The raw pointer
    // is used only for contiguous float32 data; other arrays are read element by element. {3, 4}
    // gives 5, and a null or empty array gives 0.
    double sum = 0;
    if (array.dataType() == MLMultiArrayDataType::float32 && array.isContiguous()) {
        const float *p = array.data<float>();
        for (int64_t i = 0; i < array.count(); ++i)
            sum += double(p[i]) * p[i];
    } else {
        for (int64_t i = 0; i < array.count(); ++i)
            sum += array.value(i) * array.value(i);
    }
    return static_cast<float>(std::sqrt(sum));
}

} // namespace sonavex
