#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace talvoro::views {

// What the analysis reads of one history record. An absent field is missing data, never 0.
struct AnalysisRecord {
    double duration = 0; // seconds of recorded audio
    std::optional<QString> transcriptionModelName;
    std::optional<double> transcriptionDuration;
    std::optional<QString> aiEnhancementModelName;
    std::optional<double> enhancementDuration;
    std::optional<QString> enhancedText;
};

// The speed of one model over the records it served. Times in seconds.
struct ModelStat {
    QUuid id;
    QString name;
    qint64 fileCount = 0;
    double totalProcessingTime = 0;
    double avgProcessingTime = 0;
    double avgAudioDuration = 0;
    // Seconds of audio per second of processing (transcription models only; else 0).
    double speedFactor = 0;

    ModelStat(QString name, qint64 fileCount, double totalProcessingTime, double avgProcessingTime,
              double avgAudioDuration, double speedFactor);
};

struct AnalysisResult {
    qint64 totalTranscripts = 0;
    qint64 totalWithTranscriptionData = 0; // records with a transcription duration
    double totalAudioDuration = 0;
    qint64 totalEnhancedFiles = 0; // records with an enhanced text and an enhancement duration
    QList<ModelStat> transcriptionModels;
    QList<ModelStat> enhancementModels;
};

// The performance analysis of a set of history records, computed once.
struct PerformanceAnalysis {
    static AnalysisResult analyze(const QList<AnalysisRecord> &records);

    // One entry per model name (exact, case-sensitive) over the records that carry both a
    // model name and a processing duration, fastest average first. Without an audio accessor
    // every speed factor is 0.
    static QList<ModelStat>
    processStats(const QList<AnalysisRecord> &records,
                 const std::function<std::optional<QString>(const AnalysisRecord &)> &modelName,
                 const std::function<std::optional<double>(const AnalysisRecord &)> &processingDuration,
                 const std::function<double(const AnalysisRecord &)> &audioDuration = {});
};

} // namespace talvoro::views
