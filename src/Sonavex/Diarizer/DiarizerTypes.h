#pragma once
// The records of a diarization run: its configuration, stage timings (with their JSON form),
// results and timed speaker segments, the model locations and the verdict of the audio check.

#include "Sonavex/Diarizer/DiarizerError.h"

#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sonavex {

// The shortest decimal text that reads back as the same 32-bit value, always with a fraction
// ("4.0", "0.84", "inf").
QString shortestFloatText(float value);
// The canonical 36-character upper-case form.
QString uuidText(const QUuid &uuid);

struct DiarizerConfig {
    float clusteringThreshold = 0.7f;
    float minSpeechDuration = 1.0f;
    float minEmbeddingUpdateDuration = 2.0f;
    float minSilenceGap = 0.5f; // carried, never read
    int64_t numClusters = -1;   // carried, never read
    float minActiveFramesCount = 10.0f;
    bool debugMode = false;
    float chunkDuration = 10.0f;
    float chunkOverlap = 0.0f;

    static const DiarizerConfig &defaultConfig()
    {
        static const DiarizerConfig value{};
        return value;
    }
    friend bool operator==(const DiarizerConfig &, const DiarizerConfig &) = default;
};

struct PipelineTimings {
    double modelDownloadSeconds = 0;
    double modelCompilationSeconds = 0;
    double audioLoadingSeconds = 0;
    double segmentationSeconds = 0;
    double embeddingExtractionSeconds = 0;
    double speakerClusteringSeconds = 0;
    double postProcessingSeconds = 0;
    double totalInferenceSeconds = 0;
    double totalProcessingSeconds = 0;

    PipelineTimings() = default;
    // The totals are summed from the stages, left to right.
    PipelineTimings(double modelDownload, double modelCompilation, double audioLoading, double segmentation,
                    double embeddingExtraction, double speakerClustering, double postProcessing);

    // Stage name → percent of the total; empty unless the total is positive.
    std::map<QString, double> stagePercentages() const;
    // The first stage with the largest time ("Model Download" when all are equal).
    QString bottleneckStage() const;

    // The nine members in their fixed order.
    nlohmann::ordered_json toJson() const;
    // Every member required and a number; the totals are taken as stored. Throws
    // nlohmann::json errors naming the first offending key.
    static PipelineTimings fromJson(const nlohmann::json &json);

    friend bool operator==(const PipelineTimings &, const PipelineTimings &) = default;
};

struct TimedSpeakerSegment {
    QUuid id = QUuid::createUuid();
    QString speakerId;
    std::vector<float> embedding;
    float startTimeSeconds = 0;
    float endTimeSeconds = 0;
    float qualityScore = 0;

    TimedSpeakerSegment() = default;
    TimedSpeakerSegment(QString speakerId, std::vector<float> embedding, float startTimeSeconds, float endTimeSeconds,
                        float qualityScore)
        : speakerId(std::move(speakerId)),
          embedding(std::move(embedding)),
          startTimeSeconds(startTimeSeconds),
          endTimeSeconds(endTimeSeconds),
          qualityScore(qualityScore)
    {}
    float durationSeconds() const { return endTimeSeconds - startTimeSeconds; }
};

struct DiarizationResult {
    std::vector<TimedSpeakerSegment> segments;
    // Debug mode only: every known speaker's current embedding.
    std::optional<std::map<QString, std::vector<float>>> speakerDatabase;
    std::optional<PipelineTimings> timings;
};

struct ModelPaths {
    QString segmentationPath;
    QString embeddingPath;
};

struct AudioValidationResult {
    bool isValid = false;
    float durationSeconds = 0;
    std::vector<QString> issues;
};

} // namespace sonavex
