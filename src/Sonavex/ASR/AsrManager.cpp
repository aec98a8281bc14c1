/*
 * Turns audio into text with a set of loaded models. The overloads for buffers and files resample
 * and then join the one for plain samples, which works on the decoder state of its audio source.
 * The microphone and the system audio have separate states, and both are primed with a decoder run
 * after each transcription, ready for the next. Models arrive through initialize; without a
 * decoder model, priming and decoding throw notInitialized.
 */
#include "Sonavex/ASR/AsrManager.h"

#include "Sonavex/ASR/MLArrayCache.h"
#include "Sonavex/ASR/TDT/TdtDecoderV2.h"
#include "Sonavex/ASR/TDT/TdtDecoderV3.h"

#include <QThreadPool>

#include <cstring>

namespace sonavex {

AsrManager::AsrManager(ASRConfig config)
    : m_config(std::move(config)),
      m_microphoneDecoderState(TdtDecoderState::make()),
      m_systemDecoderState(TdtDecoderState::make())
{
    // The arrays the first transcription needs, made ahead on a worker; nothing waits for it.
    QThreadPool::globalInstance()->start([] {
        // The job captures nothing of the manager, so the manager may be destroyed before the job
        // has run.
        sharedMLArrayCache().prewarm({{{1, windowSamples}, MLMultiArrayDataType::float32},
                                      {{1}, MLMultiArrayDataType::int32},
                                      {{2, 1, ASRConstants::decoderHiddenSize}, MLMultiArrayDataType::float32}});
    });
}

// The preprocessor counts only for models with a split frontend; for others the encoder, decoder
// and joint models are enough.
bool AsrManager::isAvailable() const
{
    if (!m_encoderModel || !m_decoderModel || !m_jointModel)
        return false;
    if (m_asrModels && m_asrModels->usesSplitFrontend())
        return bool(m_preprocessorModel);
    return true;
}

// Replaces the models and the vocabulary but leaves both decoder states as they are.
void AsrManager::initialize(const AsrModels &models)
{
    m_logger.info(QStringLiteral("Initializing AsrManager with provided models"));
    m_asrModels = models;
    m_preprocessorModel = models.preprocessor;
    m_encoderModel = models.encoder;
    m_decoderModel = models.decoder;
    m_jointModel = models.joint;
    m_vocabulary = models.vocabulary;
    m_logger.info(QStringLiteral("Token duration optimization model loaded successfully"));
    m_logger.info(QStringLiteral("AsrManager initialized successfully with provided models"));
}

// Afterwards isAvailable is false and decoding throws notInitialized until initialize is called
// again. The states are replaced too, and no priming is left owing.
void AsrManager::cleanup()
{
    m_preprocessorModel.reset();
    m_encoderModel.reset();
    m_decoderModel.reset();
    m_jointModel.reset();
    m_microphoneDecoderState = TdtDecoderState::make();
    m_systemDecoderState = TdtDecoderState::make();
    m_statesNeedPriming = false;
    m_logger.info(QStringLiteral("AsrManager resources cleaned up"));
}

// Needs no model, unlike resetDecoderState: it puts in fresh states without running the decoder,
// and drops any priming still owed.
void AsrManager::resetState()
{
    m_microphoneDecoderState = TdtDecoderState::make();
    m_systemDecoderState = TdtDecoderState::make();
    m_statesNeedPriming = false;
}

// Made on first use and then reused; the reference points into the manager and must not outlive
// it.
const MLPredictionOptions &AsrManager::predictionOptions()
{
    if (!m_predictionOptions)
        m_predictionOptions = AsrModels::optimizedPredictionOptions();
    return *m_predictionOptions;
}

ASRResult AsrManager::transcribe(const std::vector<float> &samples, AudioSource source)
{
    // An exception here is passed on to the caller, as there is no transcript to lose yet.
    primeIfNeeded();
    ASRResult result = transcribeWithState(samples, stateFor(source));
    // The transcript is finished: a failure to prime the states for the next call must not
    // lose it. The states are primed again before the next transcription instead.
    try {
        // Resets both sources, whichever was transcribed, so no decoder context carries over into
        // the next call.
        resetDecoderState();
    } catch (const std::exception &e) {
        m_statesNeedPriming = true;
        m_logger.warning(QStringLiteral("Could not prime the decoder for the next transcription: ") +
                         QString::fromUtf8(e.what()));
    }
    return result;
}

void AsrManager::primeIfNeeded()
{
    if (!m_statesNeedPriming)
        return;
    resetDecoderState();
    // Cleared only after success: if priming throws, the mark stays and the next transcription
    // tries again.
    m_statesNeedPriming = false;
}

ASRResult AsrManager::transcribe(const AudioPCMBuffer &buffer, AudioSource source)
{
    return transcribe(m_audioConverter.resampleBuffer(buffer), source);
}

ASRResult AsrManager::transcribeFile(const QString &path, AudioSource source)
{
    return transcribe(m_audioConverter.resampleAudioFile(path), source);
}

void AsrManager::resetDecoderState()
{
    resetDecoderState(AudioSource::microphone);
    resetDecoderState(AudioSource::system);
}

void AsrManager::resetDecoderState(AudioSource source)
{
    initializeDecoderState(stateFor(source));
}

// Primes a state by running the decoder once from a reset state and taking over its output. If the
// prediction throws, the state is left reset but not primed, which is why transcribe marks it for
// another try.
void AsrManager::initializeDecoderState(TdtDecoderState &decoderState)
{
    if (!m_decoderModel)
        throw ASRError::notInitialized();
    decoderState.reset();
    const auto input = prepareDecoderInput(decoderState.hiddenState, decoderState.cellState);
    const auto output = m_decoderModel->prediction(input, predictionOptions());
    decoderState.update(output);
}

MLDictionaryFeatureProvider AsrManager::preparePreprocessorInput(const std::vector<float> &samples,
                                                                 std::optional<int> actualLength)
{
    const int64_t n = static_cast<int64_t>(samples.size());
    // Callers that pad their samples pass the real length. With 32000 samples and an actual length
    // of 16000 the array is 32000 wide while audio_length says 16000; without one, the full count
    // is used.
    const int realLength = actualLength.value_or(static_cast<int>(n));
    // The copy below writes all n samples, so what a reused array held before does not matter.
    MLMultiArray audio = sharedMLArrayCache().getArray({1, n}, MLMultiArrayDataType::float32);
    // One row: the storage of the N samples is contiguous whatever the row padding.
    if (n > 0)
        std::memcpy(audio.dataPointer(), samples.data(), size_t(n) * sizeof(float));
    const MLMultiArray length = createScalarArray(realLength, {1}, MLMultiArrayDataType::int32);
    return MLDictionaryFeatureProvider::fromArrays(
        {{QStringLiteral("audio_signal"), audio}, {QStringLiteral("audio_length"), length}});
}

MLMultiArray AsrManager::createScalarArray(int value, const std::vector<int64_t> &shape, MLMultiArrayDataType dataType)
{
    MLMultiArray array(shape, dataType);
    // Writes the first element only, so the shape should hold exactly one, such as {1} or {1, 1}.
    array.setValue(0, value);
    return array;
}

// Feeds a single target, token 0, with length 1, next to the two state arrays.
MLDictionaryFeatureProvider AsrManager::prepareDecoderInput(const MLMultiArray &hiddenState,
                                                            const MLMultiArray &cellState)
{
    return MLDictionaryFeatureProvider::fromArrays(
        {{QStringLiteral("targets"), createScalarArray(0, {1, 1})},
          {QStringLiteral("target_length"), createScalarArray(1, {1})}, {QStringLiteral("h_in"), hiddenState},
                                                                         {QStringLiteral("c_in"), cellState}});
}

MLMultiArray AsrManager::extractFeatureValue(const MLFeatureProvider &provider, const QString &key,
                                             const QString &errorMessage)
{
    const auto value = provider.featureValue(key);
    // A missing feature and one of another kind are treated alike: both throw processingFailed
    // with the caller's text.
    if (!value || !value->isMultiArray())
        throw ASRError::processingFailed(errorMessage);
    return value->multiArrayValue();
}

QHash<QString, MLMultiArray> AsrManager::extractFeatureValues(const MLFeatureProvider &provider,
                                                              const std::vector<std::pair<QString, QString>> &keys)
{
    QHash<QString, MLMultiArray> result;
    // The second string of a pair serves only the error text: "encoder output" becomes "Invalid
    // encoder output". The first failure throws, so a partial result is never returned.
    for (const auto &[key, suffix] : keys)
        result.insert(key, extractFeatureValue(provider, key, QStringLiteral("Invalid ") + suffix));
    return result;
}

// A decoder object is made for each call, so whatever must carry over from one chunk to the next
// goes through decoderState, which is passed by reference.
TdtHypothesis AsrManager::tdtDecodeWithTimings(const MLMultiArray &encoderOutput, int encoderSequenceLength,
                                               int actualAudioFrames, const std::vector<float> &,
                                               TdtDecoderState &decoderState, int contextFrameAdjustment,
                                               bool isLastChunk, int globalFrameOffset)
{
    if (!m_asrModels || !m_decoderModel || !m_jointModel)
        throw ASRError::notInitialized();
    // Every version other than v2 takes the V3 decoder, including any added later.
    if (m_asrModels->version == AsrModelVersion::v2)
        return TdtDecoderV2(m_config).decodeWithTimings(encoderOutput, encoderSequenceLength, actualAudioFrames,
                                                        *m_decoderModel, *m_jointModel, decoderState,
                                                        contextFrameAdjustment, isLastChunk, globalFrameOffset);
    return TdtDecoderV3(m_config).decodeWithTimings(encoderOutput, encoderSequenceLength, actualAudioFrames,
                                                    *m_decoderModel, *m_jointModel, decoderState,
                                                    contextFrameAdjustment, isLastChunk, globalFrameOffset);
}

// For example, a token of the marker followed by "hello" becomes " hello". The replacement edits
// the copy, not the vocabulary's entry.
QString AsrManager::normalizedTimingToken(const QString &token)
{
    QString text = token;
    return text.replace(QChar(0x2581), QLatin1Char(' '));
}

namespace {
// Spaces and tabs off both ends; line breaks stay.
QString trimSpacesAndTabs(const QString &text)
{
    // Both loops stop at the first other character: " hi", a line break and a space give "hi" with
    // its line break. In blank text start meets end and the result is empty.
    qsizetype start = 0, end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}
} // namespace

std::pair<QString, std::vector<TokenTiming>>
AsrManager::convertTokensWithExistingTimings(const std::vector<int> &tokenIds,
                                             const std::vector<TokenTiming> &timings) const
{
    if (tokenIds.empty())
        return {QString(), {}};
    QString joined;
    std::vector<TokenTiming> converted;
    for (size_t i = 0; i < tokenIds.size(); ++i) {
        const auto it = m_vocabulary.constFind(tokenIds[i]);
        // Ids without a vocabulary entry, or with an empty one, add neither text nor timing. The
        // index still advances, so later tokens keep their own timings.
        if (it == m_vocabulary.constEnd() || it.value().isEmpty())
            continue;
        joined += it.value();
        // With fewer timings than tokens the surplus tokens still join the text but get no timing,
        // so the list can be shorter than tokenIds.
        if (i < timings.size()) {
            const TokenTiming &given = timings[i];
            converted.push_back(TokenTiming{normalizedTimingToken(it.value()), tokenIds[i], given.startTime,
                                            given.endTime, given.confidence});
        }
    }
    // Markers become spaces before trimming, so the one opening the first word goes from the text.
    // The timed tokens are not trimmed and keep theirs: " he", "llo", " world" against "hello
    // world".
    return {trimSpacesAndTabs(normalizedTimingToken(joined)), std::move(converted)};
}

} // namespace sonavex
