#pragma once
// Who spoke when in a whole recording: the recording is cut into fixed chunks (each padded to
// ten seconds), the segmentation model gives each chunk's frame activity of three local
// speakers, one embedding per local speaker is made from the frames in which it alone talks,
// the speaker database maps every active local speaker to a global speaker, and the runs of
// active frames become timed segments carrying the global ids. The database lives as long as
// the manager, so ids persist across chunks and recordings until it is reset.
//
// Everything runs on the caller's thread; calls on one manager must not overlap (the speaker
// database itself is thread-safe).

#include "Sonavex/Diarizer/AudioValidation.h"
#include "Sonavex/Diarizer/DiarizerModels.h"
#include "Sonavex/Diarizer/DiarizerTypes.h"
#include "Sonavex/Diarizer/EmbeddingExtractor.h"
#include "Sonavex/Diarizer/SegmentationProcessor.h"
#include "Sonavex/Diarizer/SpeakerManager.h"
#include "Sonavex/Shared/AppLogger.h"

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace sonavex {

class DiarizerManager {
public:
    struct ChunkTimings {
        double segmentationTime = 0;
        double embeddingTime = 0;
        double clusteringTime = 0;
    };

    explicit DiarizerManager(DiarizerConfig config = DiarizerConfig::defaultConfig());

    const DiarizerConfig &config() const { return m_config; }
    bool isAvailable() const { return m_models.has_value(); }
    std::pair<double, double> initializationTimings() const;
    std::shared_ptr<MLModel> segmentationModel() const;

    void initialize(DiarizerModels models);
    // Drops the models; the extractor and the speaker database stay.
    void cleanup();

    AudioValidationResult validateAudio(std::span<const float> samples) const;
    bool validateEmbedding(const std::vector<float> &embedding) const;
    void initializeKnownSpeakers(const std::vector<Speaker> &speakers);

    // Throws DiarizerError::notInitialized without models, DiarizerError::processingFailed for
    // a configuration or sample rate whose chunks cannot advance, and the first failing chunk's
    // error (what earlier chunks put into the speaker database stays).
    DiarizationResult performCompleteDiarization(std::span<const float> samples, int64_t sampleRate = 16000);

    SpeakerManager &speakerManager() { return m_speakerManager; }
    const SpeakerManager &speakerManager() const { return m_speakerManager; }
    const SegmentationProcessor &segmentationProcessor() const { return m_segmentationProcessor; }
    EmbeddingExtractor *embeddingExtractor() { return m_embeddingExtractor.get(); }
    void setEmbeddingExtractor(std::unique_ptr<EmbeddingExtractor> extractor)
    {
        m_embeddingExtractor = std::move(extractor);
    }

    // The local speakers' activity (active frames) in batch 0.
    static std::vector<float> calculateSpeakerActivities(const FrameScores &binarized);
    // min(1, norm / 10).
    static float calculateEmbeddingQuality(const std::vector<float> &embedding);
    // The runs of each sufficiently active local speaker with an id, sorted by start time.
    std::vector<TimedSpeakerSegment> createTimedSegments(const FrameScores &binarized,
                                                         const SlidingWindow &slidingWindow,
                                                         const std::vector<std::vector<float>> &embeddings,
                                                         const std::vector<QString> &speakerIds,
                                                         const std::vector<float> &speakerActivities) const;

private:
    std::pair<std::vector<TimedSpeakerSegment>, ChunkTimings>
    processChunkWithSpeakerTracking(std::span<const float> chunk, double chunkOffset, const DiarizerModels &models,
                                    int64_t sampleRate);
    std::optional<TimedSpeakerSegment> createSegmentIfValid(size_t speakerIndex, int64_t startFrame, int64_t endFrame,
                                                            const SlidingWindow &slidingWindow,
                                                            const std::vector<std::vector<float>> &embeddings,
                                                            const std::vector<QString> &speakerIds,
                                                            const std::vector<float> &speakerActivities) const;

    const AppLogger m_logger{QStringLiteral("Diarizer")};
    const DiarizerConfig m_config;
    std::optional<DiarizerModels> m_models;
    SegmentationProcessor m_segmentationProcessor;
    std::unique_ptr<EmbeddingExtractor> m_embeddingExtractor;
    AudioValidation m_audioValidation;
    SpeakerManager m_speakerManager;
};

} // namespace sonavex
