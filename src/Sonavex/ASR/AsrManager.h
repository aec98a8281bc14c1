#pragma once
// The Parakeet recogniser: one loaded model set, one decoder state per audio source, and
// transcription of 16 kHz mono samples (one window up to 15 s, overlapping windows beyond).
//
// Every operation runs on the calling thread and blocks while the models run, so owners call
// it off the main thread. The manager has no lock: its owner issues one operation at a time.

#include "Sonavex/ASR/ASRTypes.h"
#include "Sonavex/ASR/AsrModels.h"
#include "Sonavex/ASR/TDT/TdtDecoderState.h"
#include "Sonavex/Runtime/MLModel.h"
#include "Sonavex/Shared/AppLogger.h"
#include "Sonavex/Shared/AudioConverter.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sonavex {

class AsrManager {
public:
    // Samples of one model window (15 s at 16 kHz) and the shortest accepted input (1 s).
    static constexpr int windowSamples = 240000;
    static constexpr int minimumSamples = 16000;

    explicit AsrManager(ASRConfig config = ASRConfig::defaultConfig());

    const ASRConfig &config() const { return m_config; }
    const AppLogger &logger() const { return m_logger; }

    bool isAvailable() const;
    // Takes the set's four models and vocabulary; decoder states are left as they are.
    void initialize(const AsrModels &models);
    // Drops the models and starts both decoder states afresh (the set and vocabulary stay).
    void cleanup();
    // Both decoder states afresh, unprimed.
    void resetState();

    // Transcribes, then re-primes both decoder states. Throws ASRError, the model runtime's
    // and the array helpers' errors. A failed re-priming after a finished transcription keeps
    // the transcript; the states are primed before the next one (which throws if that fails).
    ASRResult transcribe(const std::vector<float> &samples, AudioSource source = AudioSource::microphone);
    ASRResult transcribe(const AudioPCMBuffer &buffer, AudioSource source = AudioSource::microphone);
    // Reads and converts an audio file; the source defaults to the system stream.
    ASRResult transcribeFile(const QString &path, AudioSource source = AudioSource::system);
    // Asked before each window of a recording longer than one window (any thread may make it
    // true): true ends the transcription with ASRError::processingFailed. None: never.
    void setStopRequest(std::function<bool()> stopRequested) { m_stopRequested = std::move(stopRequested); }
    bool stopRequested() const { return m_stopRequested && m_stopRequested(); }

    // Priming: the state zeroed, then one decoder run with token 0.
    void resetDecoderState();
    void resetDecoderState(AudioSource source);
    void initializeDecoderState(TdtDecoderState &decoderState);

    const TdtDecoderState &microphoneDecoderState() const { return m_microphoneDecoderState; }
    const TdtDecoderState &systemDecoderState() const { return m_systemDecoderState; }
    const QHash<int, QString> &vocabulary() const { return m_vocabulary; }
    void setVocabularyForTesting(QHash<int, QString> vocabulary) { m_vocabulary = std::move(vocabulary); }
    const std::optional<AsrModels> &asrModels() const { return m_asrModels; }

    // ---- model inputs and outputs ----
    MLDictionaryFeatureProvider preparePreprocessorInput(const std::vector<float> &samples,
                                                         std::optional<int> actualLength = std::nullopt);
    static MLMultiArray createScalarArray(int value, const std::vector<int64_t> &shape = {1},
                                          MLMultiArrayDataType dataType = MLMultiArrayDataType::int32);
    // Throws ASRError::processingFailed(errorMessage) when the output is missing or no array.
    static MLMultiArray extractFeatureValue(const MLFeatureProvider &provider, const QString &key,
                                            const QString &errorMessage);
    // (key, error suffix) pairs; the message is "Invalid " + suffix.
    static QHash<QString, MLMultiArray> extractFeatureValues(const MLFeatureProvider &provider,
                                                             const std::vector<std::pair<QString, QString>> &keys);

    TdtHypothesis tdtDecodeWithTimings(const MLMultiArray &encoderOutput, int encoderSequenceLength,
                                       int actualAudioFrames, const std::vector<float> &originalAudioSamples,
                                       TdtDecoderState &decoderState, int contextFrameAdjustment = 0,
                                       bool isLastChunk = false, int globalFrameOffset = 0);

    // ---- token ids to text ----
    static QString normalizedTimingToken(const QString &token);
    std::pair<QString, std::vector<TokenTiming>>
    convertTokensWithExistingTimings(const std::vector<int> &tokenIds, const std::vector<TokenTiming> &timings) const;

    // ---- one window ----
    ASRResult transcribeWithState(const std::vector<float> &samples, TdtDecoderState &decoderState);

    struct WindowResult {
        TdtHypothesis hypothesis;
        int encoderSequenceLength = 0;
    };
    WindowResult executeMLInferenceWithTimings(const std::vector<float> &samples, std::optional<int> originalLength,
                                               std::optional<int> actualAudioFrames, TdtDecoderState &decoderState,
                                               int contextFrameAdjustment = 0, bool isLastChunk = false,
                                               int globalFrameOffset = 0);

    // Zero-filled at the end up to the target; never shortened.
    static std::vector<float> padAudioIfNeeded(std::vector<float> samples, int targetLength);

    ASRResult processTranscriptionResult(const std::vector<int> &tokenIds, const std::vector<int> &timestamps,
                                         const std::vector<float> &confidences, const std::vector<int> &tokenDurations,
                                         int encoderSequenceLength, const std::vector<float> &audioSamples,
                                         double processingTime,
                                         const std::vector<TokenTiming> &tokenTimings = {}) const;
    std::vector<TokenTiming> createTokenTimings(const std::vector<int> &tokenIds, const std::vector<int> &timestamps,
                                                const std::vector<float> &confidences,
                                                const std::vector<int> &tokenDurations) const;
    float calculateConfidence(double duration, int tokenCount, bool isEmpty,
                              const std::vector<float> &tokenConfidences) const;

    struct OverlapResult {
        std::vector<int> deduped;
        int removedCount = 0;
    };
    // The longest run at the front of `current` that repeats the end of `previous` (2 to
    // maxOverlap tokens, within the last 15 previous tokens), removed.
    OverlapResult removeDuplicateTokenSequence(const std::vector<int> &previous, const std::vector<int> &current,
                                               int maxOverlap = 12) const;

    struct StreamingResult {
        std::vector<int> tokens;
        std::vector<int> timestamps;
        std::vector<float> confidences;
        int encoderSequenceLength = 0;
    };
    // One chunk of a stream, continuing the source's decoder state (kept only on success).
    StreamingResult transcribeStreamingChunk(const std::vector<float> &chunk, AudioSource source,
                                             const std::vector<int> &previousTokens = {});

    // [B, T, H] float32 output: frames from..from+newLength of the first row. Throws
    // ASRError::processingFailed when the range or the element type does not fit.
    static MLMultiArray sliceEncoderOutput(const MLMultiArray &encoderOutput, int from, int newLength);
    static int calculateStartFrameOffset(int segmentIndex, double leftContextSeconds)
    {
        (void)segmentIndex;
        (void)leftContextSeconds;
        return 0;
    }

private:
    void primeIfNeeded();
    TdtDecoderState &stateFor(AudioSource source)
    {
        return source == AudioSource::system ? m_systemDecoderState : m_microphoneDecoderState;
    }
    MLDictionaryFeatureProvider prepareDecoderInput(const MLMultiArray &hiddenState, const MLMultiArray &cellState);
    MLDictionaryFeatureProvider prepareEncoderInput(const MLModel &encoder,
                                                    const MLDictionaryFeatureProvider &preprocessorOutput,
                                                    const MLFeatureProvider &originalInput);
    const MLPredictionOptions &predictionOptions();

    AppLogger m_logger{QStringLiteral("ASR")};
    ASRConfig m_config;
    AudioConverter m_audioConverter;
    std::shared_ptr<MLModel> m_preprocessorModel;
    std::shared_ptr<MLModel> m_encoderModel;
    std::shared_ptr<MLModel> m_decoderModel;
    std::shared_ptr<MLModel> m_jointModel;
    std::optional<AsrModels> m_asrModels;
    QHash<int, QString> m_vocabulary;
    TdtDecoderState m_microphoneDecoderState;
    TdtDecoderState m_systemDecoderState;
    bool m_statesNeedPriming = false;
    std::optional<MLPredictionOptions> m_predictionOptions;
    std::function<bool()> m_stopRequested;
};

} // namespace sonavex
