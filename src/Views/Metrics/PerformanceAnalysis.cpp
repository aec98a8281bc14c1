#include "Views/Metrics/PerformanceAnalysis.h"

#include <QHash>

#include <algorithm>

namespace talvoro::views {

ModelStat::ModelStat(QString name, qint64 fileCount, double totalProcessingTime, double avgProcessingTime,
                     double avgAudioDuration, double speedFactor)
    : id(QUuid::createUuid()),
      name(std::move(name)),
      fileCount(fileCount),
      totalProcessingTime(totalProcessingTime),
      avgProcessingTime(avgProcessingTime),
      avgAudioDuration(avgAudioDuration),
      speedFactor(speedFactor)
{}

AnalysisResult PerformanceAnalysis::analyze(const QList<AnalysisRecord> &records)
{
    AnalysisResult result;
    result.totalTranscripts = records.size();
    for (const AnalysisRecord &record : records) {
        if (record.transcriptionDuration)
            ++result.totalWithTranscriptionData;
        result.totalAudioDuration += record.duration;
        if (record.enhancedText && record.enhancementDuration)
            ++result.totalEnhancedFiles;
    }
    result.transcriptionModels = processStats(
        records, [](const AnalysisRecord &r) { return r.transcriptionModelName; },
        [](const AnalysisRecord &r) { return r.transcriptionDuration; },
        [](const AnalysisRecord &r) { return r.duration; });
    result.enhancementModels = processStats(
        records, [](const AnalysisRecord &r) { return r.aiEnhancementModelName; },
        [](const AnalysisRecord &r) { return r.enhancementDuration; });
    return result;
}

QList<ModelStat>
PerformanceAnalysis::processStats(const QList<AnalysisRecord> &records,
                                  const std::function<std::optional<QString>(const AnalysisRecord &)> &modelName,
                                  const std::function<std::optional<double>(const AnalysisRecord &)> &processingDuration,
                                  const std::function<double(const AnalysisRecord &)> &audioDuration)
{
    struct Group {
        qint64 count = 0;
        double processing = 0;
        double audio = 0;
        double audioForSpeed = 0;
    };
    QList<QString> order;
    QHash<QString, Group> groups;
    for (const AnalysisRecord &record : records) {
        const auto name = modelName(record);
        const auto processing = processingDuration(record);
        if (!name || !processing)
            continue;
        auto it = groups.find(*name);
        if (it == groups.end()) {
            it = groups.insert(*name, {});
            order.append(*name);
        }
        ++it->count;
        it->processing += *processing;
        it->audio += record.duration;
        if (audioDuration)
            it->audioForSpeed += audioDuration(record);
    }
    QList<ModelStat> stats;
    stats.reserve(order.size());
    for (const QString &name : order) {
        const Group &group = groups[name];
        const double speed = audioDuration && group.processing > 0 ? group.audioForSpeed / group.processing : 0;
        stats.append(ModelStat(name, group.count, group.processing, group.processing / double(group.count),
                               group.audio / double(group.count), speed));
    }
    std::stable_sort(stats.begin(), stats.end(), [](const ModelStat &a, const ModelStat &b) {
        return a.avgProcessingTime < b.avgProcessingTime;
    });
    return stats;
}

} // namespace talvoro::views
