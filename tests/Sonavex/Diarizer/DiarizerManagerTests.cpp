/*
 * Tests the manager's lifecycle, chunking, run building and speaker ids against recordings whose
 * segment times are known in advance. The fixture loads the models once per test, and its helpers
 * run a recording through a fresh manager and compare the segments. Recordings hold constant
 * offsets instead of speech: the sign picks the speaker, and the borders are given in frames so
 * that expected times can be exact. Tests that need state to survive between calls build their own
 * manager and must initialize it before processing.
 */
#include "DiarizerTestSupport.h"

#include "Sonavex/Diarizer/DiarizerManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sonavex;
using namespace sonavex::diarizertest;

namespace {

// One frame is 270 samples at 16 kHz: 0.016875 × 16000. Borders placed on multiples of it fall on
// whole samples.
constexpr double step = 0.016875;
// Seconds of frame f of a chunk.
double frameTime(int f)
{
    return f * step;
}

// Times count from the start of the recording, not of the chunk.
struct Expected {
    QString speaker;
    double start, end;
};

class DiarizerManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        bool skipped = false;
        // A skip or fatal failure in SetUp keeps the test body from running, so tests may rely on
        // models being filled.
        if (generatedModelsFolder(why, skipped).isEmpty()) {
            if (skipped)
                GTEST_SKIP() << why.toStdString();
            FAIL() << why.toStdString();
        }
        const ModelPair pair = pipelineModels();
        models.segmentationModel = pair.segmentation;
        models.embeddingModel = pair.embedding;
        // A value binary floating point holds exactly, so tests can look for it with EXPECT_EQ in
        // the manager's and the result's timings.
        models.compilationDuration = 0.25;
    }
    // Each call builds its own manager, so the speaker database starts empty and ids begin at "1"
    // again.
    DiarizationResult run(const std::vector<float> &audio, DiarizerConfig config = {}, int64_t rate = 16000)
    {
        DiarizerManager manager(config);
        manager.initialize(models);
        return manager.performCompleteDiarization(audio, rate);
    }
    // Times exact, or within `tolerance` seconds where the speech does not start on a frame.
    static void expectSegments(const DiarizationResult &result, const std::vector<Expected> &expected,
                               double tolerance = 0)
    {
        // A size mismatch returns from this helper, so the loop never indexes past the shorter
        // list.
        ASSERT_EQ(result.segments.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(result.segments[i].speakerId, expected[i].speaker) << i;
            if (tolerance == 0) {
                // Segments store float seconds; the expected double is narrowed first so that both
                // sides carry the same rounding.
                EXPECT_FLOAT_EQ(result.segments[i].startTimeSeconds, float(expected[i].start)) << i;
                EXPECT_FLOAT_EQ(result.segments[i].endTimeSeconds, float(expected[i].end)) << i;
            } else {
                EXPECT_NEAR(result.segments[i].startTimeSeconds, expected[i].start, tolerance) << i;
                EXPECT_NEAR(result.segments[i].endTimeSeconds, expected[i].end, tolerance) << i;
            }
        }
    }

    DiarizerModels models;
};

} // namespace

TEST_F(DiarizerManagerTest, LifecycleAndInvalidConfigurations)
{
    DiarizerManager manager;
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(manager.initializationTimings(), (std::pair<double, double>{0, 0}));
    EXPECT_THROW(manager.performCompleteDiarization(std::vector<float>(16000)), DiarizerError);
    manager.initialize(models);
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_EQ(manager.initializationTimings().second, 0.25);
    EXPECT_EQ(manager.segmentationModel(), models.segmentationModel);
    // Both thresholds derive from the default clusteringThreshold of 0.7. The products are written
    // in float because the comparison is exact.
    EXPECT_EQ(manager.speakerManager().speakerThreshold(), 0.7f * 1.2f);
    EXPECT_EQ(manager.speakerManager().embeddingThreshold(), 0.7f * 0.8f);
    manager.cleanup();
    try {
        manager.performCompleteDiarization(std::vector<float>(16000));
        FAIL();
    } catch (const DiarizerError &e) {
        EXPECT_EQ(e.code(), DiarizerError::Code::notInitialized);
    }
    // cleanup() makes the manager refuse work, yet the extractor stays reachable.
    EXPECT_NE(manager.embeddingExtractor(), nullptr);

    // Chunks that cannot advance are refused instead of looping.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // 0.4 s rounds to a 0 s chunk. An overlap of 10 leaves a stride of 0 and one of 12 a stride of
    // -2. NaN and infinity give no usable length, and a rate of 0 or below gives no positive
    // sample count.
    struct Row {
        float chunk, overlap;
        int64_t rate;
    } rows[] = {{0.4f, 0, 16000}, {10, 10, 16000}, {10, 12, 16000}, {nan, 0, 16000},
                {10, inf, 16000}, {10, 0, 0},      {10, 0, -8000}};
    for (const Row &row : rows) {
        DiarizerConfig config;
        config.chunkDuration = row.chunk;
        config.chunkOverlap = row.overlap;
        DiarizerManager refused(config);
        // initialize() stands outside the try: the bad values are accepted here and refused only
        // when audio is processed.
        refused.initialize(models);
        try {
            refused.performCompleteDiarization(std::vector<float>(16000, 0.0f), row.rate);
            ADD_FAILURE() << row.chunk << " " << row.overlap << " " << row.rate;
        } catch (const DiarizerError &e) {
            EXPECT_EQ(e.code(), DiarizerError::Code::processingFailed);
        }
    }
}

TEST_F(DiarizerManagerTest, ChunksOffsetsAndPersistentIds)
{
    // 25 s: chunks at 0, 10 and 20 s; the last one (5 s) is padded. Speaker A (positive
    // offset) in chunks 1 and 3, speaker B in chunk 2.
    const auto audio = offsetRecording(25, {{frameTime(100), frameTime(200), 0.25f},
                                            {10 + frameTime(300), 10 + frameTime(400), -0.25f},
                                            {20 + frameTime(100), 20 + frameTime(200), 0.25f}});
    DiarizerConfig debug;
    debug.debugMode = true;
    const DiarizationResult result = run(audio, debug);
    // The third segment gets "1" again because the database lives across chunks: the positive
    // offset is matched with the speaker stored from the first chunk, not given a new id.
    expectSegments(result, {{QStringLiteral("1"), 1.6875, 3.375}, {QStringLiteral("2"), 10 + 5.0625, 10 + 6.75},
                                                                   {QStringLiteral("1"), 21.6875, 23.375}});
    // quality × activity / run length: norm 2.5 gives 0.25, one run per chunk.
    EXPECT_FLOAT_EQ(result.segments[0].qualityScore, 0.25f);
    EXPECT_EQ(result.segments[0].embedding.size(), 256u);
    ASSERT_TRUE(result.speakerDatabase);
    EXPECT_EQ(result.speakerDatabase->size(), 2u);
    ASSERT_TRUE(result.timings);
    EXPECT_EQ(result.timings->modelCompilationSeconds, 0.25);
    // The audio is handed over as samples, and the loading stage reads exactly 0.
    EXPECT_EQ(result.timings->audioLoadingSeconds, 0);
    EXPECT_GT(result.timings->segmentationSeconds, 0);
    EXPECT_GT(result.timings->embeddingExtractionSeconds, 0);
    EXPECT_EQ(PipelineTimings::fromJson(nlohmann::json::parse(result.timings->toJson().dump())), *result.timings);

    // Without debug mode the segments are the same in number, but the database and timings are
    // left unset.
    const DiarizationResult quiet = run(audio);
    EXPECT_EQ(quiet.segments.size(), 3u);
    EXPECT_FALSE(quiet.speakerDatabase);
    EXPECT_FALSE(quiet.timings);

    // Nothing to diarize: no chunk, zero stage times, the database as it is.
    DiarizerManager empty(debug);
    empty.initialize(models);
    // One known speaker is put in beforehand, so the size of 1 below shows that an empty run
    // neither adds nor drops entries.
    empty.initializeKnownSpeakers({Speaker(QStringLiteral("5"), std::nullopt, std::vector<float>(256, 1.0f))});
    const DiarizationResult none = empty.performCompleteDiarization(std::vector<float>{});
    EXPECT_TRUE(none.segments.empty());
    EXPECT_EQ(none.timings->segmentationSeconds, 0);
    EXPECT_EQ(none.speakerDatabase->size(), 1u);
}

TEST_F(DiarizerManagerTest, RunLengthsActivityAndRepeatedRuns)
{
    // 60 frames (1.0125 s) make a segment, 59 (0.995625 s) do not; a run to the end of the chunk
    // ends at offset + 589 frames.
    expectSegments(run(offsetRecording(10, {{frameTime(100), frameTime(160), 0.25f}})),
                   {{QStringLiteral("1"), frameTime(100), frameTime(160)}});
    EXPECT_TRUE(run(offsetRecording(10, {{frameTime(100), frameTime(159), 0.25f}})).segments.empty());
    // The offset lasts until 10 s, but the segment ends at 589 × 0.016875 = 9.939375 s, where the
    // chunk's frames end.
    expectSegments(run(offsetRecording(10, {{frameTime(500), 10, 0.25f}})),
                   {{QStringLiteral("1"), frameTime(500), frameTime(589)}});

    // With short segments allowed: 10 active frames get no id, 11 are offered to the database.
    DiarizerConfig shortRuns;
    // At 0.1 s the length limit no longer decides: 10 frames already last 0.16875 s. What drops
    // them is minActiveFramesCount, 10 by default, which the activity has to exceed.
    shortRuns.minSpeechDuration = 0.1f;
    EXPECT_TRUE(run(offsetRecording(10, {{frameTime(100), frameTime(110), 0.25f}}), shortRuns).segments.empty());
    EXPECT_EQ(run(offsetRecording(10, {{frameTime(100), frameTime(111), 0.25f}}), shortRuns).segments.size(), 1u);

    // Two runs of one speaker: two segments with one embedding, quality from the whole activity.
    const DiarizationResult two =
        run(offsetRecording(10, {{frameTime(100), frameTime(160), 0.25f}, {frameTime(300), frameTime(360), 0.25f}}));
    ASSERT_EQ(two.segments.size(), 2u);
    EXPECT_EQ(two.segments[0].embedding, two.segments[1].embedding);
    // Activity is summed over the chunk, 60 + 60 = 120 frames, but divided by the length of this
    // run alone, so the quality doubles to 0.5.
    EXPECT_FLOAT_EQ(two.segments[1].qualityScore, 0.25f * 120 / 60);
}

TEST_F(DiarizerManagerTest, RunThresholdsFollowTheOtherSpeakers)
{
    // createTimedSegments works on its arguments and the configuration, so no models are loaded.
    const DiarizerManager manager;
    const SlidingWindow grid{0, 0.0619375, step};
    // Speaker 0 at 0.2 for 80 frames: inactive alone, active while speaker 1 is above 0.3.
    FrameScores scores(1, std::vector<std::vector<float>>(100, std::vector<float>{0.2f, 0, 0}));
    for (int f = 0; f < 70; ++f)
        scores[0][size_t(f)][1] = 0.5f;
    const std::vector<std::vector<float>> embeddings(3, std::vector<float>(256, 1.0f));
    // The activities match the score columns: 100 × 0.2 = 20, 70 × 0.5 = 35, and 0 for the third
    // speaker, who has no id.
    const auto segments = manager.createTimedSegments(
        scores, grid, embeddings, {QStringLiteral("a"), QStringLiteral("b"), QString()}, {20, 35, 0});
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].speakerId, QStringLiteral("a"));
    // The end is the start time of frame 70, the first inactive one; the window's duration is not
    // added.
    EXPECT_FLOAT_EQ(segments[0].endTimeSeconds, float(frameTime(70)));
    EXPECT_EQ(segments[1].speakerId, QStringLiteral("b"));
    // A speaker without an id yields nothing, whatever its runs.
    EXPECT_TRUE(
        manager.createTimedSegments(scores, grid, embeddings, {QString(), QString(), QString()}, {20, 35, 0}).empty());
}

TEST_F(DiarizerManagerTest, ChunkingVariants)
{
    // 10 s chunks overlapping by 2 s start every 8 s; speech inside the overlap yields a segment
    // from each chunk (the first chunk's frames do not start on 8 s), ordered by chunk.
    DiarizerConfig overlap;
    overlap.chunkOverlap = 2;
    const DiarizationResult twice = run(offsetRecording(18, {{8 + frameTime(20), 8 + frameTime(100), 0.25f}}), overlap);
    // 8 s is about 474.07 frames, so the first chunk can only place the borders to within one
    // step.
    expectSegments(twice, {{QStringLiteral("1"), 8 + frameTime(20), 8 + frameTime(100)},
                            {QStringLiteral("1"), 8 + frameTime(20), 8 + frameTime(100)}},
                           step);
    // The second chunk starts at 8 s, where the speech borders fall on its frames, so its start
    // time is exact.
    EXPECT_FLOAT_EQ(twice.segments[1].startTimeSeconds, float(8 + frameTime(20)));

    // 10.5 s rounds to 11 s chunks, 10.4 s to 10 s.
    DiarizerConfig eleven;
    eleven.chunkDuration = 10.5f;
    // The exact times show where the second chunk begins: from any start that is not a whole
    // number of frames away from 11 s, they would be off by a part of a frame.
    expectSegments(run(offsetRecording(15, {{11 + frameTime(100), 11 + frameTime(200), 0.25f}}), eleven),
                   {{QStringLiteral("1"), 11 + frameTime(100), 11 + frameTime(200)}});
    DiarizerConfig ten;
    ten.chunkDuration = 10.4f;
    expectSegments(run(offsetRecording(15, {{10 + frameTime(100), 10 + frameTime(200), 0.25f}}), ten),
                   {{QStringLiteral("1"), 10 + frameTime(100), 10 + frameTime(200)}});

    // 5 s chunks are padded to 10 s.
    DiarizerConfig five;
    five.chunkDuration = 5;
    expectSegments(run(offsetRecording(10, {{5 + frameTime(100), 5 + frameTime(200), 0.25f}}), five),
                   {{QStringLiteral("1"), 5 + frameTime(100), 5 + frameTime(200)}});

    // At 8 kHz: chunks of 80,000 samples padded to 80,000, offsets start / 8000.
    std::vector<float> eightK(160000, 0.0f);
    // Sample 27000 of the second chunk is frame 100, at 270 samples per frame. The rate enters
    // only through the chunk offset, 80000 / 8000 = 10 s; times within the chunk use the same
    // frame step as at 16 kHz.
    for (int i = 80000 + 27000; i < 80000 + 54000; ++i)
        eightK[size_t(i)] = 0.25f;
    expectSegments(run(eightK, {}, 8000), {{QStringLiteral("1"), 10 + frameTime(100), 10 + frameTime(200)}});
}

TEST_F(DiarizerManagerTest, AFailingChunkKeepsWhatEarlierChunksAdded)
{
    DiarizerManager manager;
    manager.initialize(models);
    // Replaces the extractor that initialize() set up; segmentation keeps the normal model.
    manager.setEmbeddingExtractor(
        std::make_unique<EmbeddingExtractor>(loadGenerated(QStringLiteral("EmbeddingFailsAboveFive"))));
    auto audio = offsetRecording(20, {{frameTime(100), frameTime(200), 0.25f}, {10 + frameTime(100), 12, 0.25f}});
    // Sample 240000 lies in the second chunk, so the first is processed normally and stores
    // speaker "1" before the embedding model throws. The exception reaches the caller, and the
    // stored speaker is not rolled back.
    audio[size_t(16000 * 15)] = 6.0f;
    EXPECT_THROW(manager.performCompleteDiarization(audio), MLModelError);
    EXPECT_EQ(manager.speakerManager().speakerIds(), std::vector<QString>{QStringLiteral("1")});

    // Without an extractor the manager counts as not initialized, although cleanup() was never
    // called.
    manager.setEmbeddingExtractor(nullptr);
    try {
        manager.performCompleteDiarization(audio);
        FAIL();
    } catch (const DiarizerError &e) {
        EXPECT_EQ(e.code(), DiarizerError::Code::notInitialized);
    }
}
