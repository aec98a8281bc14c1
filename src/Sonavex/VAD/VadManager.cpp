#include "Sonavex/VAD/VadManager.h"

#include "Sonavex/DownloadUtils.h"
#include "Sonavex/ModelNames.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace sonavex {

namespace {

QString describe(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const SonavexError *>(&error))
        return e->localizedDescription();
    if (const auto *e = dynamic_cast<const MLModelError *>(&error))
        return e->localizedDescription();
    return QString::fromUtf8(error.what());
}

int64_t secondsToSamples(double seconds)
{
    const double value = std::trunc(seconds * double(VadManager::sampleRate));
    if (!std::isfinite(value) || std::fabs(value) > 9.0e18)
        qFatal("A voice-activity duration cannot be turned into samples");
    return int64_t(value);
}

std::vector<float> readFloats(const MLMultiArray &array, int64_t count, const char *what)
{
    if (array.isNull() || array.count() < count)
        throw VadError::modelProcessingFailed(QStringLiteral("Model output %1 is too short").arg(QLatin1String(what)));
    std::vector<float> out(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        out[size_t(i)] = float(array.value(i));
    return out;
}

MLMultiArray floatArray(const std::vector<int64_t> &shape, const float *values, int64_t n)
{
    MLMultiArray array(shape, MLMultiArrayDataType::float32);
    array.assign(values, n);
    return array;
}

// Silero's own streaming graphs take 512-sample windows; a 4,096-sample chunk is eight of
// them, run in order with the state carried along. The chunk's probability is the highest of
// its windows, so a chunk that holds any speech counts as speech.
class WindowedSilero {
public:
    WindowedSilero(std::shared_ptr<MLModel> model, bool combinedState)
        : m_model(std::move(model)),
          m_combined(combinedState)
    {
        const auto inputs = m_model->modelDescription().inputDescriptionsByName();
        if (inputs.contains(QStringLiteral("sr"))) {
            m_hasRate = true;
            m_rateShape = inputs.value(QStringLiteral("sr")).multiArrayConstraint.shape;
            for (int64_t &d : m_rateShape)
                d = d < 0 ? 1 : d;
        }
    }

    MLDictionaryFeatureProvider operator()(const MLDictionaryFeatureProvider &in) const
    {
        const std::vector<float> audio = in.multiArray(QStringLiteral("audio_input")).toFloatVector();
        std::vector<float> hidden = in.multiArray(QStringLiteral("hidden_state")).toFloatVector();
        std::vector<float> cell = in.multiArray(QStringLiteral("cell_state")).toFloatVector();
        if (audio.size() < 4160 || hidden.size() < 128 || cell.size() < 128)
            throw VadError::modelProcessingFailed(QStringLiteral("Unexpected voice-activity input sizes"));

        float best = 0.0f;
        for (int w = 0; w < 8; ++w) {
            QMap<QString, MLFeatureValue> features;
            if (m_combined) {
                // 64 samples of context (the end of the previous window) before the window.
                features.insert(QStringLiteral("input"),
                                               MLFeatureValue(floatArray({1, 576}, audio.data() + w * 512, 576)));
                std::vector<float> state(hidden.begin(), hidden.begin() + 128);
                state.insert(state.end(), cell.begin(), cell.begin() + 128);
                features.insert(QStringLiteral("state"), MLFeatureValue(floatArray({2, 1, 128}, state.data(), 256)));
            } else {
                features.insert(QStringLiteral("input"),
                                               MLFeatureValue(floatArray({1, 512}, audio.data() + 64 + w * 512, 512)));
                features.insert(QStringLiteral("h"), MLFeatureValue(floatArray({2, 1, 64}, hidden.data(), 128)));
                features.insert(QStringLiteral("c"), MLFeatureValue(floatArray({2, 1, 64}, cell.data(), 128)));
            }
            if (m_hasRate) {
                MLMultiArray rate(m_rateShape, MLMultiArrayDataType::int32);
                rate.setValue(0, VadManager::sampleRate);
                features.insert(QStringLiteral("sr"), MLFeatureValue(rate));
            }
            const MLDictionaryFeatureProvider out = m_model->prediction(MLDictionaryFeatureProvider(features));
            const float p = readFloats(out.multiArray(QStringLiteral("output")), 1, "output")[0];
            if (w == 0 || p > best)
                best = p;
            if (m_combined) {
                const std::vector<float> state = readFloats(out.multiArray(QStringLiteral("stateN")), 256, "stateN");
                std::copy(state.begin(), state.begin() + 128, hidden.begin());
                std::copy(state.begin() + 128, state.end(), cell.begin());
            } else {
                const std::vector<float> h = readFloats(out.multiArray(QStringLiteral("hn")), 128, "hn");
                const std::vector<float> c = readFloats(out.multiArray(QStringLiteral("cn")), 128, "cn");
                std::copy(h.begin(), h.end(), hidden.begin());
                std::copy(c.begin(), c.end(), cell.begin());
            }
        }
        MLDictionaryFeatureProvider result;
        result.insert(QStringLiteral("vad_output"), MLFeatureValue(floatArray({1, 1}, &best, 1)));
        result.insert(QStringLiteral("new_hidden_state"), MLFeatureValue(floatArray({1, 128}, hidden.data(), 128)));
        result.insert(QStringLiteral("new_cell_state"), MLFeatureValue(floatArray({1, 128}, cell.data(), 128)));
        return result;
    }

private:
    std::shared_ptr<MLModel> m_model;
    bool m_combined;
    bool m_hasRate = false;
    std::vector<int64_t> m_rateShape;
};

} // namespace

std::optional<MLMultiArray> VadManager::featureValue(const MLFeatureProvider &provider,
                                                     const QStringList &matchingSubstrings)
{
    for (const QString &word : matchingSubstrings) {
        if (const auto value = provider.featureValue(word); value && value->isMultiArray())
            return value->multiArrayValue();
    }
    const QStringList names = provider.featureNames();
    for (const QString &word : matchingSubstrings) {
        const QString lowered = word.toLower();
        for (const QString &name : names) {
            if (name.toLower().contains(lowered)) {
                const auto value = provider.featureValue(name);
                if (value && value->isMultiArray())
                    return value->multiArrayValue();
                break;
            }
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Creation

VadManager::VadManager(const VadConfig &config)
    : m_logger(QStringLiteral("VadManager")),
               m_config(config)
{
    QElapsedTimer timer;
    timer.start();
    loadUnifiedModel(std::nullopt);
    m_logger.info(QStringLiteral("VAD system initialized in ") +
                                 QString::asprintf("%.2f", double(timer.nsecsElapsed()) / 1e9) + QStringLiteral("s"));
}

VadManager::VadManager(const VadConfig &config, const QString &modelDirectory)
    : m_logger(QStringLiteral("VadManager")),
               m_config(config)
{
    QElapsedTimer timer;
    timer.start();
    loadUnifiedModel(modelDirectory);
    m_logger.info(QStringLiteral("VAD system initialized in ") +
                                 QString::asprintf("%.2f", double(timer.nsecsElapsed()) / 1e9) + QStringLiteral("s"));
}

VadManager::VadManager(const VadConfig &config, std::shared_ptr<MLModel> vadModel)
    : m_logger(QStringLiteral("VadManager")),
               m_config(config),
               m_vadModel(std::move(vadModel))
{
    if (m_vadModel)
        m_prediction = predictionFor(m_vadModel);
    m_logger.info(QStringLiteral("VAD initialized with provided model"));
}

VadManager::VadManager(const VadConfig &config, PredictionFunction prediction)
    : m_logger(QStringLiteral("VadManager")),
               m_config(config),
               m_prediction(std::move(prediction))
{
    m_logger.info(QStringLiteral("VAD initialized with provided model"));
}

VadManager::VadManager(SkipModelLoading, const VadConfig &config)
    : m_logger(QStringLiteral("VadManager")),
               m_config(config)
{
    m_logger.info(QStringLiteral("VAD initialized in logic-only mode (no model loaded)"));
}

bool VadManager::isAvailable() const
{
    std::lock_guard lock(m_mutex);
    return bool(m_prediction);
}

QString VadManager::defaultBaseDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Sonavex");
}

VadManager::PredictionFunction VadManager::predictionFor(std::shared_ptr<MLModel> model)
{
    const auto inputs = model->modelDescription().inputDescriptionsByName();
    if (!inputs.contains(QStringLiteral("audio_input")) && inputs.contains(QStringLiteral("input"))) {
        if (inputs.contains(QStringLiteral("state")))
            return WindowedSilero(model, true);
        if (inputs.contains(QStringLiteral("h")) && inputs.contains(QStringLiteral("c")))
            return WindowedSilero(model, false);
    }
    return [model](const MLDictionaryFeatureProvider &in) { return model->prediction(in); };
}

void VadManager::loadUnifiedModel(const std::optional<QString> &baseDirectory)
{
    const QString base = baseDirectory.value_or(defaultBaseDirectory());
    const QString models = base + QStringLiteral("/Models");
    const QSet<QString> required = ModelNames::VAD::requiredModels();
    const auto loaded = DownloadUtils::loadModels(Repo::vad, QStringList(required.begin(), required.end()), models,
                                                  m_config.computeUnits);
    const auto model = loaded.value(ModelNames::VAD::sileroVadFile);
    if (!model) {
        m_logger.error(QStringLiteral("Failed to load VAD model from downloaded models"));
        throw VadError::modelLoadingFailed();
    }
    m_vadModel = model;
    m_prediction = predictionFor(model);
    m_logger.info(QStringLiteral("VAD model loaded successfully"));
}

// ---------------------------------------------------------------------------------------------
// Model runs

std::vector<VadResult> VadManager::process(const std::vector<float> &samples)
{
    return processAudioSamples(samples);
}

std::vector<VadResult> VadManager::process(const AudioPCMBuffer &buffer)
{
    return processAudioSamples(m_audioConverter.resampleBuffer(buffer));
}

std::vector<VadResult> VadManager::processFile(const QString &path)
{
    return processAudioSamples(m_audioConverter.resampleAudioFile(path));
}

std::vector<VadResult> VadManager::processAudioSamples(const std::vector<float> &samples)
{
    std::lock_guard lock(m_mutex);
    return processAudioSamplesLocked(samples);
}

std::vector<VadResult> VadManager::processAudioSamplesLocked(const std::vector<float> &samples)
{
    std::vector<VadResult> results;
    if (samples.empty())
        return results;
    results.reserve((samples.size() + chunkSize - 1) / chunkSize);
    VadState state = VadState::initial();
    for (size_t start = 0; start < samples.size(); start += chunkSize) {
        const size_t end = std::min(samples.size(), start + size_t(chunkSize));
        const std::vector<float> chunk(samples.begin() + long(start), samples.begin() + long(end));
        VadResult result = processChunkLocked(chunk, state);
        state = result.outputState;
        results.push_back(std::move(result));
    }
    return results;
}

VadResult VadManager::processChunk(const std::vector<float> &chunk, const std::optional<VadState> &inputState)
{
    std::lock_guard lock(m_mutex);
    return processChunkLocked(chunk, inputState);
}

VadResult VadManager::processChunkLocked(const std::vector<float> &chunk, const std::optional<VadState> &inputState)
{
    if (!m_prediction)
        throw VadError::notInitialized();
    const auto started = std::chrono::steady_clock::now();
    const VadState state = inputState.value_or(VadState::initial());

    std::vector<float> samples(chunk.begin(), chunk.begin() + long(std::min<size_t>(chunk.size(), chunkSize)));
    if (samples.size() < size_t(chunkSize))
        samples.resize(chunkSize, chunk.empty() ? 0.0f : chunk.back());

    StepOutput step = processUnifiedModel(samples, state);
    VadState next(std::move(step.hidden), std::move(step.cell),
                  std::vector<float>(samples.end() - contextSize, samples.end()));
    VadResult result;
    result.probability = step.probability;
    result.isVoiceActive = step.probability >= m_config.threshold;
    result.processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.outputState = std::move(next);
    return result;
}

VadManager::StepOutput VadManager::processUnifiedModel(const std::vector<float> &chunk, const VadState &state)
{
    try {
        const MLMultiArray audio = m_memoryOptimizer.getPooledBuffer(
            QStringLiteral("vad_audio_input"), {1, modelInputSize}, MLMultiArrayDataType::float32);
        const MLMultiArray hidden = m_memoryOptimizer.getPooledBuffer(
            QStringLiteral("vad_hidden_state"), {1, stateSize}, MLMultiArrayDataType::float32);
        const MLMultiArray cell = m_memoryOptimizer.getPooledBuffer(QStringLiteral("vad_cell_state"), {1, stateSize},
                                                                                   MLMultiArrayDataType::float32);

        std::memset(audio.dataPointer(), 0, size_t(modelInputSize) * sizeof(float));
        m_memoryOptimizer.optimizedCopy(
            std::span<const float>(state.context.data(), std::min<size_t>(state.context.size(), contextSize)), audio,
            0);
        m_memoryOptimizer.optimizedCopy(std::span<const float>(chunk.data(), std::min<size_t>(chunk.size(), chunkSize)),
                                        audio, contextSize);
        std::memset(hidden.dataPointer(), 0, size_t(stateSize) * sizeof(float));
        m_memoryOptimizer.optimizedCopy(
            std::span<const float>(state.hiddenState.data(), std::min<size_t>(state.hiddenState.size(), stateSize)),
            hidden, 0);
        std::memset(cell.dataPointer(), 0, size_t(stateSize) * sizeof(float));
        m_memoryOptimizer.optimizedCopy(
            std::span<const float>(state.cellState.data(), std::min<size_t>(state.cellState.size(), stateSize)), cell,
            0);

        MLDictionaryFeatureProvider input;
        input.insert(QStringLiteral("audio_input"), MLFeatureValue(audio));
        input.insert(QStringLiteral("hidden_state"), MLFeatureValue(hidden));
        input.insert(QStringLiteral("cell_state"), MLFeatureValue(cell));
        const MLDictionaryFeatureProvider output = m_prediction(input);

        const auto probability = featureValue(output, {QStringLiteral("vad_output")});
        if (!probability) {
            m_logger.error(QStringLiteral("No vad output found"));
            throw VadError::modelProcessingFailed(QStringLiteral("No VAD output"));
        }
        const auto newHidden = featureValue(output, {QStringLiteral("new_hidden_state")});
        if (!newHidden) {
            m_logger.error(QStringLiteral("No new hidden state output found"));
            throw VadError::modelProcessingFailed(QStringLiteral("No new hidden state output"));
        }
        const auto newCell = featureValue(output, {QStringLiteral("new_cell_state")});
        if (!newCell) {
            m_logger.error(QStringLiteral("No new cell state output found"));
            throw VadError::modelProcessingFailed(QStringLiteral("No new cell state output"));
        }
        StepOutput out;
        out.probability = readFloats(*probability, 1, "vad_output")[0];
        out.hidden = readFloats(*newHidden, stateSize, "new_hidden_state");
        out.cell = readFloats(*newCell, stateSize, "new_cell_state");
        return out;
    } catch (const std::exception &error) {
        m_logger.error(QStringLiteral("Model processing failed: ") + QString::fromUtf8(error.what()));
        throw VadError::modelProcessingFailed(describe(error));
    }
}

// ---------------------------------------------------------------------------------------------
// Segmentation

std::vector<VadSegment> VadManager::segmentSpeech(const std::vector<float> &samples,
                                                  const VadSegmentationConfig &config)
{
    std::lock_guard lock(m_mutex);
    const std::vector<VadResult> results = processAudioSamplesLocked(samples);
    return segmentSpeech(results, int64_t(samples.size()), config);
}

std::vector<VadSegment> VadManager::segmentSpeech(const std::vector<VadResult> &results, int64_t totalSamples,
                                                  const VadSegmentationConfig &config) const
{
    std::vector<VadSegment> segments;
    if (results.empty() || totalSamples <= 0)
        return segments;
    std::vector<float> probabilities;
    probabilities.reserve(results.size());
    for (const VadResult &r : results)
        probabilities.push_back(r.probability);
    for (const auto &[rangeStart, rangeEnd] :
         detectSpeechSampleRanges(probabilities, totalSamples, m_config.threshold, config)) {
        const int64_t start = std::clamp<int64_t>(rangeStart, 0, totalSamples);
        const int64_t end = std::clamp<int64_t>(rangeEnd, start, totalSamples);
        segments.push_back(VadSegment{double(start) / double(sampleRate), double(end) / double(sampleRate)});
    }
    return segments;
}

std::vector<std::pair<int64_t, int64_t>> VadManager::detectSpeechSampleRanges(const std::vector<float> &probabilities,
                                                                              int64_t audioLengthSamples,
                                                                              float threshold,
                                                                              const VadSegmentationConfig &config)
{
    using Range = std::pair<int64_t, int64_t>;
    if (probabilities.empty())
        return {};

    const int64_t minSpeechSamples = secondsToSamples(config.minSpeechDuration);
    const int64_t minSilenceSamples = secondsToSamples(config.minSilenceDuration);
    const int64_t paddingSamples = secondsToSamples(config.speechPadding);
    const int64_t splitSilenceSamples = secondsToSamples(config.minSilenceAtMaxSpeech);
    const bool hasMaximum = !std::isinf(config.maxSpeechDuration);
    const int64_t maxSpeechSamples =
        hasMaximum ? std::max<int64_t>(0, secondsToSamples(config.maxSpeechDuration) - chunkSize - 2 * paddingSamples)
                   : 0;
    const float negativeThreshold = config.effectiveNegativeThreshold(threshold);

    struct CandidateSilence {
        int64_t start;
        int64_t duration;
        float minProbability;
    };

    bool triggered = false;
    int64_t currentSpeechStart = 0;
    std::optional<int64_t> pendingSilenceStart;
    std::optional<float> pendingSilenceMin;
    std::vector<CandidateSilence> candidates;
    std::vector<Range> speeches;

    auto flushCurrentSpeechEnd = [&](int64_t end) {
        if (currentSpeechStart >= end)
            return;
        if (end - currentSpeechStart < minSpeechSamples)
            return;
        speeches.emplace_back(currentSpeechStart, std::min(end, audioLengthSamples));
    };
    auto clearPending = [&] {
        pendingSilenceStart.reset();
        pendingSilenceMin.reset();
    };

    for (size_t i = 0; i < probabilities.size(); ++i) {
        const float p = probabilities[i];
        const int64_t currentSample = int64_t(i) * chunkSize;

        // Speech.
        if (p >= threshold) {
            if (pendingSilenceStart) {
                const int64_t length = currentSample - *pendingSilenceStart;
                if (length > splitSilenceSamples)
                    candidates.push_back({*pendingSilenceStart, length, pendingSilenceMin.value_or(1.0f)});
            }
            clearPending();
            if (!triggered) {
                triggered = true;
                currentSpeechStart = currentSample;
                continue;
            }
        }

        // Forced split of a segment that grew too long.
        if (triggered && hasMaximum && currentSample - currentSpeechStart > maxSpeechSamples) {
            const CandidateSilence *chosen = nullptr;
            if (!candidates.empty()) {
                auto longestOf = [&](auto predicate) -> const CandidateSilence * {
                    const CandidateSilence *best = nullptr;
                    for (const CandidateSilence &c : candidates) {
                        if (predicate(c) && (!best || c.duration > best->duration))
                            best = &c;
                    }
                    return best;
                };
                chosen = longestOf(
                    [&](const CandidateSilence &c) { return c.minProbability <= config.silenceThresholdForSplit; });
                if (!chosen) {
                    chosen = config.useMaxPossibleSilenceAtMaxSpeech
                                 ? longestOf([](const CandidateSilence &) { return true; })
                                 : &candidates.back();
                }
            }
            flushCurrentSpeechEnd(chosen ? chosen->start : currentSample);
            if (chosen && chosen->start + chosen->duration < currentSample) {
                currentSpeechStart = chosen->start + chosen->duration;
            } else {
                triggered = false;
            }
            candidates.clear();
            clearPending();
            if (!triggered)
                continue;
        }

        // Silence inside speech.
        if (p < negativeThreshold && triggered) {
            if (!pendingSilenceStart)
                pendingSilenceStart = currentSample;
            pendingSilenceMin = pendingSilenceMin ? std::min(p, *pendingSilenceMin) : p;
            if (currentSample - *pendingSilenceStart >= minSilenceSamples) {
                flushCurrentSpeechEnd(*pendingSilenceStart);
                triggered = false;
                clearPending();
                candidates.clear();
            }
        }
    }
    if (triggered)
        flushCurrentSpeechEnd(audioLengthSamples);
    if (speeches.empty())
        return {};

    // Padding, sharing gaps narrower than twice the padding.
    const size_t n = speeches.size();
    for (size_t i = 0; i < n; ++i) {
        if (i == 0)
            speeches[i].first = std::max<int64_t>(0, speeches[i].first - paddingSamples);
        if (i == n - 1) {
            speeches[i].second = std::min(audioLengthSamples, speeches[i].second + paddingSamples);
        } else {
            const int64_t gap = speeches[i + 1].first - speeches[i].second;
            if (gap >= 2 * paddingSamples) {
                speeches[i].second = std::min(audioLengthSamples, speeches[i].second + paddingSamples);
                speeches[i + 1].first = std::max<int64_t>(0, speeches[i + 1].first - paddingSamples);
            } else {
                const int64_t half = gap / 2;
                speeches[i].second = std::min(audioLengthSamples, speeches[i].second + half);
                speeches[i + 1].first = std::max<int64_t>(0, speeches[i + 1].first - half);
            }
        }
    }
    std::vector<Range> out;
    for (auto [start, end] : speeches) {
        start = std::clamp<int64_t>(start, 0, audioLengthSamples);
        end = std::clamp<int64_t>(end, start, audioLengthSamples);
        if (start < end)
            out.emplace_back(start, end);
    }
    return out;
}

std::vector<std::vector<float>> VadManager::segmentSpeechAudio(const std::vector<float> &samples,
                                                               const VadSegmentationConfig &config)
{
    const std::vector<VadSegment> segments = segmentSpeech(samples, config);
    std::vector<std::vector<float>> slices;
    slices.reserve(segments.size());
    const int64_t count = int64_t(samples.size());
    for (const VadSegment &segment : segments) {
        const int64_t first = std::clamp<int64_t>(segment.startSample(sampleRate), 0, count);
        const int64_t last = std::clamp<int64_t>(segment.endSample(sampleRate), first, count);
        slices.emplace_back(samples.begin() + first, samples.begin() + last);
    }
    return slices;
}

// ---------------------------------------------------------------------------------------------
// Streaming

VadStreamResult VadManager::processStreamingChunk(const std::vector<float> &chunk, const VadStreamState &state,
                                                  const VadSegmentationConfig &config, bool returnSeconds,
                                                  int timeResolution)
{
    const VadResult step = processChunk(chunk, state.modelState);
    return streamingStateMachine(step.probability, int64_t(chunk.size()), step.outputState, state, config,
                                 returnSeconds, timeResolution);
}

VadStreamResult VadManager::streamingStateMachine(float probability, int64_t chunkSampleCount,
                                                  const VadState &modelState, const VadStreamState &incoming,
                                                  const VadSegmentationConfig &config, bool returnSeconds,
                                                  int timeResolution) const
{
    VadStreamState state = incoming;
    state.modelState = modelState;
    state.processedSamples += chunkSampleCount;

    const int64_t paddingSamples = secondsToSamples(config.speechPadding);
    const int64_t minSilenceSamples = secondsToSamples(config.minSilenceDuration);
    const float negativeThreshold = config.effectiveNegativeThreshold(m_config.threshold);

    std::optional<VadStreamEvent> event;
    if (probability >= m_config.threshold) {
        state.tempEndSample.reset();
        if (!state.triggered) {
            state.triggered = true;
            event = makeStreamEvent(VadStreamEvent::Kind::speechStart,
                                    std::max<int64_t>(0, state.processedSamples - paddingSamples - chunkSampleCount),
                                    returnSeconds, timeResolution);
        }
    } else if (probability < negativeThreshold && state.triggered) {
        if (!state.tempEndSample)
            state.tempEndSample = state.processedSamples;
        if (state.processedSamples - *state.tempEndSample >= minSilenceSamples) {
            event = makeStreamEvent(VadStreamEvent::Kind::speechEnd,
                                    std::max<int64_t>(0, *state.tempEndSample + paddingSamples - chunkSampleCount),
                                    returnSeconds, timeResolution);
            state.triggered = false;
            state.tempEndSample.reset();
        }
    }
    return VadStreamResult{state, event, probability};
}

VadStreamEvent VadManager::makeStreamEvent(VadStreamEvent::Kind kind, int64_t sampleIndex, bool returnSeconds,
                                           int timeResolution)
{
    VadStreamEvent event;
    event.kind = kind;
    event.sampleIndex = std::max<int64_t>(0, sampleIndex);
    if (returnSeconds) {
        const double time = double(event.sampleIndex) / double(sampleRate);
        const double scale = std::pow(10.0, double(timeResolution));
        event.time = std::round(time * scale) / scale;
    }
    return event;
}

} // namespace sonavex
