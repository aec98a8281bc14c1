/*
 * Checks the plain data types around the diarizer: configuration defaults, error texts, stage
 * timings and their JSON form, segments, frame windows and audio validation. No models are needed,
 * since each test builds its values directly and compares them with literals. Many expectations
 * are exact, so a changed default, message, key order or issue order shows up here.
 */
#include "Sonavex/Diarizer/AudioValidation.h"
#include "Sonavex/Diarizer/DiarizerTypes.h"
#include "Sonavex/Diarizer/SlidingWindow.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>
#include <limits>

using namespace sonavex;

TEST(DiarizerRecordsTest, ConfigurationDefaultsAndErrorTexts)
{
    const DiarizerConfig c = DiarizerConfig::defaultConfig();
    // The named default and a value-initialized configuration must stay equal, because callers use
    // either one. The manager tests count on several of these numbers, such as the 1 s minimum and
    // the 10 s chunk.
    EXPECT_EQ(c, DiarizerConfig{});
    EXPECT_EQ(c.clusteringThreshold, 0.7f);
    EXPECT_EQ(c.minSpeechDuration, 1.0f);
    EXPECT_EQ(c.minEmbeddingUpdateDuration, 2.0f);
    EXPECT_EQ(c.minSilenceGap, 0.5f);
    EXPECT_EQ(c.numClusters, -1);
    EXPECT_EQ(c.minActiveFramesCount, 10.0f);
    EXPECT_FALSE(c.debugMode);
    EXPECT_EQ(c.chunkDuration, 10.0f);
    EXPECT_EQ(c.chunkOverlap, 0.0f);

    // Only processingFailed carries a detail. A null QString leaves the prefix with its trailing
    // space.
    const std::pair<DiarizerError, const char *> rows[] = {
        {DiarizerError::processingFailed(QString()), "Processing failed: "},
        {DiarizerError::processingFailed(QStringLiteral("x")), "Processing failed: x"},
         {DiarizerError::notInitialized(), "Diarization system not initialized. Call initialize() first."},
         {DiarizerError::modelDownloadFailed(), "Failed to download required models."},
         {DiarizerError::modelCompilationFailed(), "Failed to compile CoreML models."},
         {DiarizerError::embeddingExtractionFailed(), "Failed to extract speaker embedding from audio."},
         {DiarizerError::invalidAudioData(), "Invalid audio data provided."},
         {DiarizerError::memoryAllocationFailed(), "Failed to allocate ANE-aligned memory."},
         {DiarizerError::invalidArrayBounds(), "Array bounds exceeded for zero-copy view."},
        };
    for (const auto &[error, text] : rows)
        EXPECT_EQ(error.errorDescription(), QString::fromUtf8(text));
}

TEST(DiarizerRecordsTest, PipelineTimingsTotalsPercentagesAndBottleneck)
{
    const PipelineTimings none;
    EXPECT_EQ(none.totalProcessingSeconds, 0);
    EXPECT_TRUE(none.stagePercentages().empty());
    // With all stages at 0 none is larger than the first, so the first stage is reported.
    EXPECT_EQ(none.bottleneckStage(), QStringLiteral("Model Download"));

    // Arguments run in pipeline order: download, compilation, audio loading, segmentation,
    // embedding, clustering, post-processing. On the 2 to 2 tie the earlier stage is kept, since
    // only a larger value replaces the candidate.
    const PipelineTimings even(0, 0, 0, 2, 2, 0, 0);
    EXPECT_EQ(even.bottleneckStage(), QStringLiteral("Segmentation"));
    EXPECT_EQ(even.totalInferenceSeconds, 4);
    EXPECT_EQ(even.totalProcessingSeconds, 4);
    const auto percent = even.stagePercentages();
    ASSERT_EQ(percent.size(), 7u);
    EXPECT_EQ(percent.at(QStringLiteral("Segmentation")), 50);
    EXPECT_EQ(percent.at(QStringLiteral("Embedding Extraction")), 50);
    EXPECT_EQ(percent.at(QStringLiteral("Post Processing")), 0);

    // The total is -3.5, and percentages are given only for a positive total. The largest stage is
    // the first 0, audio loading; the zeros after it tie and do not replace it.
    const PipelineTimings negative(-1, -2, 0, -0.5, 0, 0, 0);
    EXPECT_TRUE(negative.stagePercentages().empty());
    EXPECT_EQ(negative.bottleneckStage(), QStringLiteral("Audio Loading"));
    // A stage that is not a number never replaces the candidate.
    const PipelineTimings nan(1, std::nan(""), 0, 3, 0, 0, 0);
    EXPECT_EQ(nan.bottleneckStage(), QStringLiteral("Segmentation"));
}

TEST(DiarizerRecordsTest, PipelineTimingsJson)
{
    // Seven different values make any swapped pair of members visible. Inference covers
    // segmentation, embedding and clustering, 4 + 5 + 6 = 15, and the overall total is 28.
    const PipelineTimings t(1, 2, 3, 4, 5, 6, 7);
    // Comparing the dumped text also fixes the member order, which follows the pipeline; a plain
    // nlohmann::json would sort the keys by name.
    EXPECT_EQ(t.toJson().dump(),
              R"({"modelDownloadSeconds":1.0,"modelCompilationSeconds":2.0,"audioLoadingSeconds":3.0,)"
              R"("segmentationSeconds":4.0,"embeddingExtractionSeconds":5.0,"speakerClusteringSeconds":6.0,)"
              R"("postProcessingSeconds":7.0,"totalInferenceSeconds":15.0,"totalProcessingSeconds":28.0})");

    // Stored totals are kept even when they disagree with the stages; extra members are ignored.
    nlohmann::json json = nlohmann::json::parse(t.toJson().dump());
    // The stages still add up to 28, so reading back 99.5 proves that decoding does not recompute
    // the total.
    json["totalProcessingSeconds"] = 99.5;
    json["extra"] = "ignored";
    const PipelineTimings decoded = PipelineTimings::fromJson(json);
    EXPECT_EQ(decoded.totalProcessingSeconds, 99.5);
    EXPECT_EQ(decoded.toJson()["totalProcessingSeconds"], 99.5);

    // Numbers must be JSON numbers: "1" is not parsed, true is not read as 1, and null does not
    // become 0.
    for (const nlohmann::json &wrong : {nlohmann::json(nullptr), nlohmann::json("1"), nlohmann::json(true)}) {
        nlohmann::json bad = nlohmann::json::parse(t.toJson().dump());
        bad["postProcessingSeconds"] = wrong;
        EXPECT_THROW(PipelineTimings::fromJson(bad), nlohmann::json::exception) << wrong.dump();
    }
    EXPECT_THROW(PipelineTimings::fromJson(nlohmann::json::array()), nlohmann::json::exception);
    nlohmann::json missing = nlohmann::json::parse(t.toJson().dump());
    missing.erase("postProcessingSeconds");
    // A missing member is an error and does not fall back to 0.
    EXPECT_THROW(PipelineTimings::fromJson(missing), nlohmann::json::out_of_range);
}

TEST(DiarizerRecordsTest, SegmentsAndSlidingWindow)
{
    // Same contents, yet each construction gets its own id; only a copy shares it.
    const TimedSpeakerSegment a(QStringLiteral("1"), {1}, 2, 1.5f, 0.5f);
    const TimedSpeakerSegment b(QStringLiteral("1"), {1}, 2, 1.5f, 0.5f);
    EXPECT_NE(a.id, b.id);
    const TimedSpeakerSegment copy = a;
    EXPECT_EQ(copy.id, a.id);
    // Start is 2 and end 1.5: the duration is the plain difference and is not clamped at zero.
    EXPECT_EQ(a.durationSeconds(), -0.5f);

    // A frame begins at start + frame × step and ends one window duration later: 10 + 100 ×
    // 0.016875 = 11.6875, then + 0.0619375 = 11.7494375. Frame 588 is the last whose window ends
    // within 10 s; frame 589 would reach 10.0013125. Negative frames simply lie before the start.
    struct Row {
        double start;
        int64_t frame;
        double begin, end;
    } rows[] = {
        {12.5, 0, 12.5, 12.5619375},      {10.0, 100, 11.6875, 11.7494375}, {0.0, 588, 9.9225, 9.9844375},
        {0.0, 589, 9.939375, 10.0013125}, {5.0, -1, 4.983125, 5.0450625},
    };
    for (const Row &row : rows) {
        const SlidingWindow window{row.start, 0.0619375, 0.016875};
        EXPECT_DOUBLE_EQ(window.time(row.frame), row.begin) << row.frame;
        EXPECT_DOUBLE_EQ(window.segment(row.frame).end, row.end) << row.frame;
    }
    EXPECT_EQ((Segment{1, 2}), (Segment{1, 2}));
    EXPECT_NE((Segment{1, 2}), (Segment{1, 3}));
    // QSet needs equal segments to hash alike. Different segments may collide, so nothing is
    // asserted about their hashes.
    EXPECT_EQ(qHash(Segment{1, 2}), qHash(Segment{1, 2}));
    EXPECT_EQ((QSet<Segment>{{1, 2}, {1, 2}, {1, 3}}).size(), 2);
}

TEST(DiarizerRecordsTest, AudioValidation)
{
    const AudioValidation v;
    struct Row {
        std::vector<float> samples;
        bool valid;
        float duration;
        std::vector<QString> issues;
    };
    const QString shortIssue = QStringLiteral("Audio too short (minimum 1 second)");
    const QString quietIssue = QStringLiteral("Audio too quiet or silent");
    // Issues are compared as a whole list, so their order counts: too short, no data, too quiet.
    // One sample short of 16000 already fails the 1 s minimum, while exactly 16000 passes. For
    // level, 0.02 is enough and 0.005 is not.
    const Row rows[] = {
        {{}, false, 0, {shortIssue, QStringLiteral("No audio data"), quietIssue}},
         {std::vector<float>(15999, 0.5f), false, 15999.0f / 16000, {shortIssue}},
         {std::vector<float>(16000, 0.5f), true, 1.0f, {}},
         {std::vector<float>(16000, 0.0f), false, 1.0f, {quietIssue}},
         {std::vector<float>(16000, 0.02f), true, 1.0f, {}},
         {std::vector<float>(16000, -0.005f), false, 1.0f, {quietIssue}},
         {std::vector<float>(48000, 0.5f), true, 3.0f, {}},
    };
    for (const Row &row : rows) {
        const AudioValidationResult r = v.validateAudio(row.samples);
        EXPECT_EQ(r.isValid, row.valid) << row.samples.size();
        EXPECT_FLOAT_EQ(r.durationSeconds, row.duration);
        EXPECT_EQ(r.issues, row.issues) << row.samples.size();
    }

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Apart from index 7 these vectors equal the accepted one below, so a single non-finite value
    // is enough for refusal. Infinity would pass any lower limit on magnitude and has to be ruled
    // out separately.
    std::vector<float> withNan(256, 0.01f), withInf(256, 0.01f);
    withNan[7] = nan;
    withInf[7] = inf;
    // The Euclidean norm is 16 × 0.01 = 0.16 here and 16 × 0.005 = 0.08 for the refused vector
    // after it; the single-element vector has a norm of 0.1.
    EXPECT_TRUE(v.validateEmbedding(std::vector<float>(256, 0.01f)));
    EXPECT_FALSE(v.validateEmbedding(std::vector<float>(256, 0.005f)));
    EXPECT_FALSE(v.validateEmbedding({0.1f}));
    EXPECT_FALSE(v.validateEmbedding(withNan));
    EXPECT_FALSE(v.validateEmbedding(withInf));
    EXPECT_FALSE(v.validateEmbedding({}));
}
