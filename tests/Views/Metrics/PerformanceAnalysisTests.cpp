#include "Views/Metrics/PerformanceAnalysis.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace talvoro::views;

namespace {

AnalysisRecord transcribed(const QString &model, double audio, std::optional<double> processing)
{
    AnalysisRecord r;
    r.duration = audio;
    r.transcriptionModelName = model;
    r.transcriptionDuration = processing;
    return r;
}

AnalysisRecord enhanced(const QString &model, std::optional<double> seconds, std::optional<QString> text)
{
    AnalysisRecord r;
    r.duration = 1;
    r.aiEnhancementModelName = model;
    r.enhancementDuration = seconds;
    r.enhancedText = std::move(text);
    return r;
}

const ModelStat *find(const QList<ModelStat> &stats, const QString &name)
{
    for (const ModelStat &stat : stats)
        if (stat.name == name)
            return &stat;
    return nullptr;
}

} // namespace

TEST(PerformanceAnalysis, EmptyListGivesZeroTotalsAndNoGroups)
{
    const AnalysisResult result = PerformanceAnalysis::analyze({});
    EXPECT_EQ(result.totalTranscripts, 0);
    EXPECT_EQ(result.totalWithTranscriptionData, 0);
    EXPECT_EQ(result.totalEnhancedFiles, 0);
    EXPECT_DOUBLE_EQ(result.totalAudioDuration, 0);
    EXPECT_TRUE(result.transcriptionModels.isEmpty());
    EXPECT_TRUE(result.enhancementModels.isEmpty());
}

TEST(PerformanceAnalysis, TotalsCountOnlyRecordsWithTheirData)
{
    AnalysisRecord noData;
    noData.duration = 4;
    AnalysisRecord durationWithoutModel;
    durationWithoutModel.duration = 3;
    durationWithoutModel.transcriptionDuration = 1;
    AnalysisRecord modelWithoutDuration = transcribed(QStringLiteral("Base"), 2, std::nullopt);

    const AnalysisResult result = PerformanceAnalysis::analyze({
        noData,
        durationWithoutModel,
        modelWithoutDuration,
        transcribed(QStringLiteral("Base"), 10, 2),
        enhanced(QStringLiteral("gpt"), std::nullopt, QStringLiteral("text")), // no duration: not enhanced
        enhanced(QStringLiteral("gpt"), 0.5, QString()),                      // empty text counts
        enhanced(QStringLiteral("gpt"), 1.5, std::nullopt),                   // no text: not enhanced
    });
    EXPECT_EQ(result.totalTranscripts, 7);
    EXPECT_EQ(result.totalWithTranscriptionData, 2);
    EXPECT_DOUBLE_EQ(result.totalAudioDuration, 4 + 3 + 2 + 10 + 3);
    EXPECT_EQ(result.totalEnhancedFiles, 1);
    // Only the record with both a name and a duration forms the transcription group.
    ASSERT_EQ(result.transcriptionModels.size(), 1);
    const ModelStat &base = result.transcriptionModels.first();
    EXPECT_EQ(base.fileCount, 1);
    EXPECT_DOUBLE_EQ(base.speedFactor, 5) << "10 s of audio in 2 s";
    EXPECT_DOUBLE_EQ(base.avgAudioDuration, 10);
    // The enhancement group takes records with a duration, with or without text.
    ASSERT_EQ(result.enhancementModels.size(), 1);
    EXPECT_EQ(result.enhancementModels.first().fileCount, 2);
    EXPECT_DOUBLE_EQ(result.enhancementModels.first().avgProcessingTime, 1);
    EXPECT_DOUBLE_EQ(result.enhancementModels.first().speedFactor, 0);
}

TEST(PerformanceAnalysis, GroupsByExactNameAndSortsFastestFirst)
{
    const AnalysisResult result = PerformanceAnalysis::analyze({
        transcribed(QStringLiteral("Large"), 30, 6),
        transcribed(QStringLiteral("Large"), 10, 2),
        transcribed(QStringLiteral("large"), 10, 1),
        transcribed(QString(), 8, 4),
        transcribed(QStringLiteral("Instant"), 5, 0),
        transcribed(QStringLiteral("Instant"), 5, 0),
    });
    const QList<ModelStat> &stats = result.transcriptionModels;
    ASSERT_EQ(stats.size(), 4);
    EXPECT_EQ(stats.first().name, QStringLiteral("Instant")) << "zero processing sorts first";
    EXPECT_DOUBLE_EQ(stats.first().avgProcessingTime, 0);
    EXPECT_DOUBLE_EQ(stats.first().speedFactor, 0);
    for (int i = 1; i < stats.size(); ++i)
        EXPECT_LE(stats[i - 1].avgProcessingTime, stats[i].avgProcessingTime);

    const ModelStat *large = find(stats, QStringLiteral("Large"));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->fileCount, 2);
    EXPECT_DOUBLE_EQ(large->totalProcessingTime, 8);
    EXPECT_DOUBLE_EQ(large->avgProcessingTime, 4);
    EXPECT_DOUBLE_EQ(large->avgAudioDuration, 20);
    EXPECT_DOUBLE_EQ(large->speedFactor, 5);
    ASSERT_NE(find(stats, QStringLiteral("large")), nullptr) << "letter case makes another group";
    const ModelStat *unnamed = find(stats, QString());
    ASSERT_NE(unnamed, nullptr) << "an empty name is a group of its own";
    EXPECT_EQ(unnamed->fileCount, 1);

    QSet<QUuid> ids;
    for (const ModelStat &stat : stats)
        ids.insert(stat.id);
    EXPECT_EQ(ids.size(), stats.size());
    // A new analysis makes new identities.
    EXPECT_NE(PerformanceAnalysis::analyze({transcribed(QStringLiteral("Large"), 1, 1)}).transcriptionModels[0].id,
              large->id);
}
