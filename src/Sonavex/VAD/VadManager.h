#pragma once
// The Silero voice-activity manager: one speech probability per 4,096-sample chunk (256 ms at
// 16 kHz) with the model's recurrent state carried from chunk to chunk, the segmentation of
// whole recordings into padded speech slices, and streaming speech start/end events.
//
// Calls on one manager run one at a time (an internal lock), so its pooled input arrays are
// never shared by two predictions; separate managers are independent. Every operation is
// synchronous: run it off the main thread.

#include "Sonavex/Runtime/MLFeatureProvider.h"
#include "Sonavex/Runtime/MLModel.h"
#include "Sonavex/Shared/ANEMemory.h"
#include "Sonavex/Shared/AppLogger.h"
#include "Sonavex/Shared/AudioConverter.h"
#include "Sonavex/VAD/VadTypes.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace sonavex {

class VadManager {
public:
    static constexpr int chunkSize = 4096;
    static constexpr int sampleRate = 16000;

    // One model call: inputs "audio_input" [1, 4160], "hidden_state" [1, 128] and
    // "cell_state" [1, 128] in; outputs holding "vad_output", "new_hidden_state" and
    // "new_cell_state" out.
    using PredictionFunction = std::function<MLDictionaryFeatureProvider(const MLDictionaryFeatureProvider &)>;

    struct SkipModelLoading {
        bool value = true;
    };

    // Loads the model from Application Support/Sonavex/Models (downloading it at first use).
    explicit VadManager(const VadConfig &config = VadConfig::defaultConfig());
    // The same below the given base directory: <modelDirectory>/Models.
    VadManager(const VadConfig &config, const QString &modelDirectory);
    // With a loaded model. Models with the three-input layout above are called directly;
    // Silero's own streaming graphs (inputs "input", "state", "sr", or "input", "h", "c", "sr")
    // are run window by window over each chunk.
    VadManager(const VadConfig &config, std::shared_ptr<MLModel> vadModel);
    // With any prediction function (another backend, or a scripted model in tests).
    VadManager(const VadConfig &config, PredictionFunction prediction);
    // Without a model: every model-dependent call fails with VadError::notInitialized.
    explicit VadManager(SkipModelLoading skip, const VadConfig &config = VadConfig::defaultConfig());

    bool isAvailable() const;
    const VadConfig &config() const { return m_config; }
    VadConfig currentConfig() const { return m_config; }

    std::vector<VadResult> process(const std::vector<float> &samples);
    std::vector<VadResult> process(const AudioPCMBuffer &buffer);
    std::vector<VadResult> processFile(const QString &path);
    // One result per chunk, in signal order, starting from the initial state.
    std::vector<VadResult> processAudioSamples(const std::vector<float> &samples);
    // One model step; a chunk other than 4,096 samples is cut, or extended by repeating its
    // last sample (zeros when empty).
    VadResult processChunk(const std::vector<float> &chunk, const std::optional<VadState> &inputState = std::nullopt);

    // ---- segmentation ----
    std::vector<VadSegment> segmentSpeech(const std::vector<float> &samples,
                                          const VadSegmentationConfig &config = VadSegmentationConfig::defaultConfig());
    std::vector<VadSegment>
    segmentSpeech(const std::vector<VadResult> &results, int64_t totalSamples,
                  const VadSegmentationConfig &config = VadSegmentationConfig::defaultConfig()) const;
    std::vector<std::vector<float>>
    segmentSpeechAudio(const std::vector<float> &samples,
                       const VadSegmentationConfig &config = VadSegmentationConfig::defaultConfig());
    // The detector: speech ranges [start, end) in samples.
    static std::vector<std::pair<int64_t, int64_t>> detectSpeechSampleRanges(const std::vector<float> &probabilities,
                                                                             int64_t audioLengthSamples,
                                                                             float threshold,
                                                                             const VadSegmentationConfig &config);

    // ---- streaming ----
    VadStreamState makeStreamState() const { return VadStreamState::initial(); }
    VadStreamResult processStreamingChunk(const std::vector<float> &chunk, const VadStreamState &state,
                                          const VadSegmentationConfig &config = VadSegmentationConfig::defaultConfig(),
                                          bool returnSeconds = false, int timeResolution = 1);
    VadStreamResult streamingStateMachine(float probability, int64_t chunkSampleCount, const VadState &modelState,
                                          const VadStreamState &state, const VadSegmentationConfig &config,
                                          bool returnSeconds, int timeResolution) const;

    // The default base directory: the user's application data folder + "Sonavex".
    static QString defaultBaseDirectory();
    // A prediction function for a loaded model (see the constructor above).
    static PredictionFunction predictionFor(std::shared_ptr<MLModel> model);
    // The first multi-array output whose name is exactly one of the words, else the first whose
    // lower-cased name contains one of them (in the provider's name order).
    static std::optional<MLMultiArray> featureValue(const MLFeatureProvider &provider,
                                                    const QStringList &matchingSubstrings);

private:
    static constexpr int contextSize = VadState::contextLength;
    static constexpr int stateSize = 128;
    static constexpr int modelInputSize = contextSize + chunkSize;

    void loadUnifiedModel(const std::optional<QString> &baseDirectory);
    std::vector<VadResult> processAudioSamplesLocked(const std::vector<float> &samples);
    VadResult processChunkLocked(const std::vector<float> &chunk, const std::optional<VadState> &inputState);
    struct StepOutput {
        float probability;
        std::vector<float> hidden;
        std::vector<float> cell;
    };
    StepOutput processUnifiedModel(const std::vector<float> &chunk, const VadState &state);
    static VadStreamEvent makeStreamEvent(VadStreamEvent::Kind kind, int64_t sampleIndex, bool returnSeconds,
                                          int timeResolution);

    AppLogger m_logger;
    VadConfig m_config;
    AudioConverter m_audioConverter;
    ANEMemoryOptimizer m_memoryOptimizer;
    std::shared_ptr<MLModel> m_vadModel;
    PredictionFunction m_prediction;
    mutable std::recursive_mutex m_mutex;
};

} // namespace sonavex
