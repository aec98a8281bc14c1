// One model window: preprocessor, encoder and token-and-duration decoding, the result's text,
// confidence and timings, and the removal of tokens two neighbouring chunks both recognised.

#include "Sonavex/ASR/AsrManager.h"
#include "Sonavex/ASR/ChunkProcessor.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <numeric>

namespace sonavex {

namespace {
// Factor from encoder frame index to time: frame 25 starts at 2.0 s.
constexpr double frameSeconds = 0.08;

// Uses the steady clock, so a change of the system time cannot distort an elapsed time. Only
// differences between two values mean anything.
double wallClockSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The caller must keep from + count within the list; no bounds are checked here.
QString tokenList(const std::vector<int> &tokens, size_t from, size_t count)
{
    QStringList parts;
    for (size_t i = from; i < from + count; ++i)
        parts << QString::number(tokens[i]);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Ids for which a single repeat at a chunk seam is enough for removal. Other tokens need a
// matching run of at least two.
bool isSeamToken(int token)
{
    return token == 7883 || token == 7952 || token == 7948;
}
} // namespace

// Handles input of up to one window itself and hands longer input to ChunkProcessor. The decoder
// state goes on by reference, so decoding continues from whatever the caller left in it.
ASRResult AsrManager::transcribeWithState(const std::vector<float> &samples, TdtDecoderState &decoderState)
{
    if (!isAvailable())
        throw ASRError::notInitialized();
    if (samples.size() < size_t(minimumSamples))
        throw ASRError::invalidAudioData();
    const double startTime = wallClockSeconds();
    // Exactly 240000 samples still take the single-window path; 240001 are split.
    if (samples.size() > size_t(windowSamples))
        return ChunkProcessor(samples).process(*this, decoderState, startTime);

    const std::vector<float> padded = padAudioIfNeeded(samples, windowSamples);
    // The real length travels beside the padded array: 32000 samples grow to 240000, but the frame
    // count for decoding is still derived from 32000.
    WindowResult window = executeMLInferenceWithTimings(padded, int(samples.size()), std::nullopt, decoderState);
    const double processingTime = wallClockSeconds() - startTime;
    const TdtHypothesis &h = window.hypothesis;
    // The unpadded samples are passed on because the duration is computed from their count; the
    // padded array would report a full window for every short input.
    return processTranscriptionResult(h.ySequence, h.timestamps, h.tokenConfidences, h.tokenDurations,
                                      window.encoderSequenceLength, samples, processingTime);
}

std::vector<float> AsrManager::padAudioIfNeeded(std::vector<float> samples, int targetLength)
{
    // Without the lower limit of 0, a negative target would turn into a huge unsigned size and
    // lead to an enormous resize.
    if (samples.size() < size_t(std::max(0, targetLength)))
        samples.resize(size_t(targetLength), 0.0f);
    return samples;
}

// Chains preprocessor, encoder and decoding. It does not pad, so callers bring samples to window
// length first and give the real count in originalLength; without that, the whole array counts as
// audio. The decoder state is touched only by the last step, so a failure in the models before it
// leaves the state as it was.
AsrManager::WindowResult
AsrManager::executeMLInferenceWithTimings(const std::vector<float> &samples, std::optional<int> originalLength,
                                          std::optional<int> actualAudioFrames, TdtDecoderState &decoderState,
                                          int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset)
{
    const MLDictionaryFeatureProvider preprocessorInput = preparePreprocessorInput(samples, originalLength);
    if (!m_preprocessorModel || !m_encoderModel)
        throw ASRError::notInitialized();
    const MLDictionaryFeatureProvider preprocessorOutput =
        m_preprocessorModel->prediction(preprocessorInput, predictionOptions());
    const MLDictionaryFeatureProvider encoderInput =
        prepareEncoderInput(*m_encoderModel, preprocessorOutput, preprocessorInput);
    const MLDictionaryFeatureProvider encoderOutput = m_encoderModel->prediction(encoderInput, predictionOptions());

    const MLMultiArray encoder =
        extractFeatureValue(encoderOutput, QStringLiteral("encoder"), QStringLiteral("Invalid encoder output"));
    const MLMultiArray encoderLength = extractFeatureValue(
        encoderOutput, QStringLiteral("encoder_length"), QStringLiteral("Invalid encoder output length"));
    // An empty array has no element 0 to read, so it is treated like a missing length.
    if (encoderLength.count() < 1)
        throw ASRError::processingFailed(QStringLiteral("Invalid encoder output length"));
    const int encoderSequenceLength = static_cast<int>(encoderLength.value(0));

    // A frame count given by the caller wins. Otherwise it comes from the real sample count, which
    // keeps the zero padding out of it.
    const int realFrames = actualAudioFrames.value_or(static_cast<int>(
        ASRConstants::calculateEncoderFrames(originalLength.value_or(static_cast<int>(samples.size())))));

    TdtHypothesis hypothesis = tdtDecodeWithTimings(encoder, encoderSequenceLength, realFrames, samples, decoderState,
                                                    contextFrameAdjustment, isLastChunk, globalFrameOffset);
    return {std::move(hypothesis), encoderSequenceLength};
}

// Matches the encoder's declared inputs by name, taking preprocessor outputs first and filling
// gaps from the preprocessor's own input, so an encoder that also wants a value such as a length
// can still be served.
MLDictionaryFeatureProvider AsrManager::prepareEncoderInput(const MLModel &encoder,
                                                            const MLDictionaryFeatureProvider &preprocessorOutput,
                                                            const MLFeatureProvider &originalInput)
{
    const auto required = encoder.modelDescription().inputDescriptionsByName();
    bool complete = true;
    for (auto it = required.begin(); it != required.end(); ++it)
        if (!preprocessorOutput.featureValue(it.key()))
            complete = false;
    // Nothing is filtered on this path: outputs the encoder did not declare go along with the
    // rest.
    if (complete)
        return preprocessorOutput;

    QMap<QString, MLFeatureValue> features;
    for (auto it = required.begin(); it != required.end(); ++it) {
        const QString &name = it.key();
        if (auto value = preprocessorOutput.featureValue(name)) {
            features.insert(name, *value);
        } else if (auto fallback = originalInput.featureValue(name)) {
            features.insert(name, *fallback);
        } else {
            // Sorting gives the error message the same order of names each time.
            QStringList available = preprocessorOutput.featureNames();
            QStringList fallbacks = originalInput.featureNames();
            available.sort();
            fallbacks.sort();
            throw ASRError::processingFailed(QStringLiteral("Missing required encoder input: ") + name +
                QStringLiteral(". Available inputs: ") +
                               available.join(QStringLiteral(", ")) +
                                              QStringLiteral(", ") +
                                                             QStringLiteral("fallback inputs: ") +
                                                                            fallbacks.join(QStringLiteral(", ")));
        }
    }
    return MLDictionaryFeatureProvider(std::move(features));
}

// Text is always derived from the token ids, while timings are either supplied by the caller or
// built here from frame positions.
ASRResult AsrManager::processTranscriptionResult(const std::vector<int> &tokenIds, const std::vector<int> &timestamps,
                                                 const std::vector<float> &confidences,
                                                 const std::vector<int> &tokenDurations, int,
                                                 const std::vector<float> &audioSamples, double processingTime,
                                                 const std::vector<TokenTiming> &tokenTimings) const
{
    auto [text, convertedTimings] = convertTokensWithExistingTimings(tokenIds, tokenTimings);
    // At a configured rate of 16000, 40000 samples give 2.5 s.
    const double duration = double(audioSamples.size()) / double(m_config.sampleRate);
    std::vector<TokenTiming> built = createTokenTimings(tokenIds, timestamps, confidences, tokenDurations);
    // Text of nothing but whitespace counts as empty and so gets the lowest confidence, however
    // sure the tokens were.
    const bool isEmpty = text.trimmed().isEmpty();
    ASRResult result;
    result.confidence = calculateConfidence(duration, int(tokenIds.size()), isEmpty, confidences);
    result.text = std::move(text);
    result.duration = duration;
    result.processingTime = processingTime;
    // Timings passed in take precedence; those built from frames serve only when none came.
    result.tokenTimings = tokenTimings.empty() ? std::move(built) : std::move(convertedTimings);
    return result;
}

// Converts frame positions to seconds and returns them in time order. Without durations, tokens at
// frames 10 and 13 give 0.80 to 1.04 s and, for the last one, a single frame from 1.04 to 1.12 s.
std::vector<TokenTiming> AsrManager::createTokenTimings(const std::vector<int> &tokenIds,
                                                        const std::vector<int> &timestamps,
                                                        const std::vector<float> &confidences,
                                                        const std::vector<int> &tokenDurations) const
{
    // Lists that do not line up give no timings instead of an exception, so the transcript text
    // survives.
    if (tokenIds.empty() || timestamps.empty() || timestamps.size() != tokenIds.size() ||
        confidences.size() != tokenIds.size())
        return {};
    // Zeros stand in for absent durations; an empty list would bring the common length below down
    // to 0 and lose every token.
    const std::vector<int> durations = tokenDurations.empty() ? std::vector<int>(tokenIds.size(), 0) : tokenDurations;
    struct Entry {
        int id, timestamp;
        float confidence;
        int duration;
    };
    const size_t n = std::min({tokenIds.size(), timestamps.size(), confidences.size(), durations.size()});
    std::vector<Entry> entries;
    entries.reserve(n);
    for (size_t i = 0; i < n; ++i)
        entries.push_back({tokenIds[i], timestamps[i], confidences[i], durations[i]});
    // An end time may be taken from the following entry, so order by frame is required. The stable
    // sort keeps tokens of the same frame in decoded order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.timestamp < b.timestamp; });

    std::vector<TokenTiming> timings;
    timings.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const Entry &e = entries[i];
        const double start = e.timestamp * frameSeconds;
        double end;
        // A positive duration fixes the end: 3 frames from frame 10 end at 1.04 s. With duration 0
        // the next token's start is used, but at least one frame is kept, so two tokens on frame
        // 10 do not produce a zero-length span.
        if (!tokenDurations.empty() && e.duration > 0)
            end = start + std::max(e.duration * frameSeconds, frameSeconds);
        else if (i + 1 < n)
            end = std::max(entries[i + 1].timestamp * frameSeconds, start + frameSeconds);
        else
            end = start + frameSeconds;
        end = std::max(end, start + 0.001);
        const auto it = m_vocabulary.constFind(e.id);
        // An id outside the vocabulary keeps its place in the timeline under a made-up name such
        // as "token_42".
        const QString text =
            it != m_vocabulary.constEnd() ? it.value() : QStringLiteral("token_") + QString::number(e.id);
        timings.push_back(TokenTiming{normalizedTimingToken(text), e.id, start, end, e.confidence});
    }
    return timings;
}

// Averages the token confidences and clamps the mean to 0.1 to 1.0: 0.9, 0.8 and 0.7 give 0.8.
// Empty text returns 0.1 before the tokens are looked at.
float AsrManager::calculateConfidence(double, int tokenCount, bool isEmpty,
                                      const std::vector<float> &tokenConfidences) const
{
    if (isEmpty)
        return 0.1f;
    // A count that differs from the tokens makes the mean meaningless, so that case falls through
    // to the warning and a neutral 0.5.
    if (!tokenConfidences.empty() && int(tokenConfidences.size()) == tokenCount) {
        float sum = 0.0f;
        for (float p : tokenConfidences)
            sum += p;
        const float mean = sum / float(tokenConfidences.size());
        return std::max(0.1f, std::min(1.0f, mean));
    }
    m_logger.warning(QStringLiteral("Expected token confidences but got none - this should not happen"));
    return 0.5f;
}

// Tries three matches from strict to loose: one repeated seam token, a run joining the end of
// previous to the start of current, then a run lying near that boundary. Tokens are cut only from
// the front, so removedCount tells the caller how many leading entries to drop from parallel
// lists.
AsrManager::OverlapResult AsrManager::removeDuplicateTokenSequence(const std::vector<int> &previous,
                                                                   const std::vector<int> &current,
                                                                   int maxOverlap) const
{
    std::vector<int> working = current;
    int removed = 0;
    // This removal does not end the search; the later steps work on the shortened list and add to
    // the count.
    if (!previous.empty() && !current.empty() && previous.back() == current.front() && isSeamToken(current.front())) {
        working.erase(working.begin());
        removed = 1;
    }
    const int prevCount = int(previous.size());
    const int S = std::min(15, prevCount);
    const int M = std::min(maxOverlap, int(working.size()));
    if (S < 2 || M < 2)
        return {std::move(working), removed};

    // Makes no bounds check, so the loops below must keep p + length and c + length inside their
    // lists.
    auto same = [&](int p, int c, int length) {
        return std::equal(previous.begin() + p, previous.begin() + p + length, working.begin() + c);
    };
    // Longest first, so a short match cannot hide a longer one. With previous 4, 5, 6, 7 and
    // current 6, 7, 8, length 3 fails, length 2 matches, and only 8 remains.
    for (int L = std::min(S, M); L >= 2; --L) {
        if (same(prevCount - L, 0, L)) {
            m_logger.debug(QStringLiteral("Found exact suffix-prefix overlap of length ") + QString::number(L) +
                                          QStringLiteral(": ") + tokenList(working, 0, size_t(L)));
            working.erase(working.begin(), working.begin() + L);
            return {std::move(working), removed + L};
        }
    }
    const int B = m_config.tdtConfig.boundarySearchFrames;
    for (int L = std::min(S, M); L >= 2; --L) {
        // Limits the start positions to the configured search width and to those where L tokens
        // still fit: 6 tokens and L = 4 allow at most 3 starts.
        const int currentStarts = std::min(B, std::max(0, int(working.size()) - L + 1));
        for (int p = std::max(0, prevCount - S); p <= prevCount - L; ++p) {
            for (int c = 0; c < currentStarts; ++c) {
                if (!same(p, c, L))
                    continue;
                m_logger.debug(
                    QStringLiteral("Found duplicate sequence length=") + QString::number(L) +
                                   QStringLiteral(" at currStart=") + QString::number(c) +
                                                  QStringLiteral(": ") + tokenList(working, size_t(c), size_t(L)) +
                                                                 QStringLiteral(" (boundarySearch=") +
                                                                                QString::number(B) + QLatin1Char(')'));
                // Tokens in front of the match go too. If previous ends in 3, 4, 5, 6 and current
                // is 9, 4, 5, 7, a search width of 2 or more finds 4, 5 at position 1, removes
                // three tokens and leaves 7.
                working.erase(working.begin(), working.begin() + c + L);
                return {std::move(working), removed + c + L};
            }
        }
    }
    return {std::move(working), removed};
}

AsrManager::StreamingResult AsrManager::transcribeStreamingChunk(const std::vector<float> &chunk, AudioSource source,
                                                                 const std::vector<int> &previousTokens)
{
    primeIfNeeded();
    // Own arrays, so that a failing chunk cannot write through into the source's state.
    TdtDecoderState state = TdtDecoderState::deepCopy(stateFor(source));
    // Set explicitly beside the deep copy, so the chunk starts with the same predictor output as
    // the source's state.
    state.predictorOutput = stateFor(source).predictorOutput;
    const std::vector<float> padded = padAudioIfNeeded(chunk, windowSamples);
    WindowResult window = executeMLInferenceWithTimings(padded, int(chunk.size()), std::nullopt, state);
    // Reached only when the window succeeded. The overlap removal below changes just the returned
    // lists; the stored state has still seen the repeated tokens.
    stateFor(source) = state;
    const TdtHypothesis &h = window.hypothesis;
    if (previousTokens.empty() || !h.hasTokens())
        return {h.ySequence, h.timestamps, h.tokenConfidences, window.encoderSequenceLength};
    OverlapResult overlap = removeDuplicateTokenSequence(previousTokens, h.ySequence);
    std::vector<int> timestamps = h.timestamps;
    std::vector<float> confidences = h.tokenConfidences;
    if (overlap.removedCount >= 1) {
        const auto drop = [&](auto &list) {
            // Trims the same number from the front as was cut from the tokens, keeping the lists
            // aligned; the minimum prevents erasing past the end of a shorter list.
            list.erase(list.begin(), list.begin() + std::min<size_t>(list.size(), size_t(overlap.removedCount)));
        };
        drop(timestamps);
        drop(confidences);
    }
    return {std::move(overlap.deduped), std::move(timestamps), std::move(confidences), window.encoderSequenceLength};
}

MLMultiArray AsrManager::sliceEncoderOutput(const MLMultiArray &encoderOutput, int from, int newLength)
{
    const auto &shape = encoderOutput.shape();
    // The sum is formed in 64 bits so that large arguments cannot overflow int. A slice ending
    // exactly at the last frame is allowed.
    if (shape.size() != 3 || encoderOutput.dataType() != MLMultiArrayDataType::float32 || from < 0 || newLength < 0 ||
        int64_t(from) + newLength > shape[1])
        throw ASRError::processingFailed(QStringLiteral("Encoder output slice out of range"));
    const int64_t H = shape[2];
    MLMultiArray sliced({shape[0], newLength, H}, encoderOutput.dataType());
    // Values are addressed by flat index, H per frame: with H = 4 and from = 2, target index 1 is
    // read from source index 9.
    for (int64_t t = 0; t < newLength; ++t)
        for (int64_t h = 0; h < H; ++h)
            sliced.setValue((t)*H + h, encoderOutput.value((from + t) * H + h));
    return sliced;
}

} // namespace sonavex
