#include "AsrTestSupport.h"

#include "Sonavex/ASR/AsrManager.h"
#include "Sonavex/ASR/ChunkProcessor.h"

#include <gtest/gtest.h>

using namespace sonavex;
using namespace sonavex::asrtest;

// Result assembly and overlap removal need no models.

TEST(AsrOverlap, RemoveDuplicateTokenSequenceTable)
{
    AsrManager manager;
    std::vector<int> thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen.push_back(100 + i);
    std::vector<int> previous13{1, 2};
    previous13.insert(previous13.end(), thirteen.begin(), thirteen.end());
    std::vector<int> current13 = thirteen;
    current13.push_back(500);
    // 20 previous tokens whose first five repeat at the front of the current ones: out of reach.
    std::vector<int> longPrevious{1, 2, 3, 4, 5};
    for (int i = 0; i < 15; ++i)
        longPrevious.push_back(200 + i);

    struct Case {
        const char *name;
        std::vector<int> previous, current;
        int maxOverlap;
        std::vector<int> deduped;
        int removed;
    };
    const std::vector<Case> cases{
        {"exact overlap", {4, 5, 6, 7}, {6, 7, 8}, 12, {8}, 2},
        {"shifted overlap removes the token in front", {1, 2, 3, 4}, {9, 3, 4, 5}, 12, {5}, 3},
        {"one repeated token is not enough", {5, 6}, {6}, 12, {6}, 0},
        {"seam token", {5, 7883}, {7883, 10, 11}, 12, {10, 11}, 1},
        {"empty previous", {}, {1, 2}, 12, {1, 2}, 0},
        {"max overlap 12 leaves the 13th", previous13, current13, 12, {112, 500}, 12},
        {"max overlap 30 removes all 13", previous13, current13, 30, {500}, 13},
        {"only the last 15 previous tokens count", longPrevious, {1, 2, 3, 4, 5, 9}, 30, {1, 2, 3, 4, 5, 9}, 0},
    };
    for (const Case &c : cases) {
        const auto r = manager.removeDuplicateTokenSequence(c.previous, c.current, c.maxOverlap);
        EXPECT_EQ(r.deduped, c.deduped) << c.name;
        EXPECT_EQ(r.removedCount, c.removed) << c.name;
    }
}

TEST(AsrAssembly, TokenTimings)
{
    AsrManager manager;
    manager.setVocabularyForTesting({{1, QStringLiteral("\u2581a")}, {2, QStringLiteral("b")}});
    // [a, b] at frames [12, 10]: b sorts first.
    auto t = manager.createTokenTimings({1, 2}, {12, 10}, {0.9f, 0.8f}, {});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].tokenId, 2);
    EXPECT_DOUBLE_EQ(t[0].startTime, 10 * 0.08);
    EXPECT_DOUBLE_EQ(t[0].endTime, std::max(12 * 0.08, 10 * 0.08 + 0.08));
    EXPECT_EQ(t[1].token, QStringLiteral(" a"));
    EXPECT_DOUBLE_EQ(t[1].startTime, 12 * 0.08);
    EXPECT_DOUBLE_EQ(t[1].endTime, 12 * 0.08 + 0.08);
    EXPECT_FLOAT_EQ(t[1].confidence, 0.9f);

    // Durations in the order of the ids: a lasts 3 frames, b (0) ends where a starts.
    t = manager.createTokenTimings({1, 2}, {12, 10}, {0.9f, 0.8f}, {3, 0});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_DOUBLE_EQ(t[0].endTime, 12 * 0.08);
    EXPECT_DOUBLE_EQ(t[1].endTime, 12 * 0.08 + 3 * 0.08);

    EXPECT_TRUE(manager.createTokenTimings({1, 2, 3}, {1, 2}, {0.5f, 0.5f, 0.5f}, {}).empty());
    t = manager.createTokenTimings({77}, {0}, {0.5f}, {});
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].token, QStringLiteral("token_77"));
}

TEST(AsrAssembly, ConfidenceAndText)
{
    AsrManager manager;
    EXPECT_FLOAT_EQ(manager.calculateConfidence(1, 2, true, {0.9f, 1.0f}), 0.1f);
    EXPECT_FLOAT_EQ(manager.calculateConfidence(1, 2, false, {0.05f, 0.05f}), 0.1f);
    EXPECT_FLOAT_EQ(manager.calculateConfidence(1, 2, false, {0.9f, 1.0f}), 0.95f);
    EXPECT_FLOAT_EQ(manager.calculateConfidence(1, 2, false, {}), 0.5f);

    manager.setVocabularyForTesting(
        {{1, QStringLiteral("\u2581Hel")},
          {2, QStringLiteral("lo")},
           {3, QStringLiteral("\u2581world")}, {4, QStringLiteral("\n")}, {5, QStringLiteral("\u2581\u2581x")}});
    auto [empty, none] = manager.convertTokensWithExistingTimings({}, {});
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(none.empty());

    const std::vector<TokenTiming> given{{"", 0, 0.0, 0.1, 0.9f}, {"", 0, 0.1, 0.2, 0.8f}, {"", 0, 0.2, 0.3, 0.7f}};
    auto [text, timings] = manager.convertTokensWithExistingTimings({1, 2, 3}, given);
    EXPECT_EQ(text, QStringLiteral("Hello world"));
    ASSERT_EQ(timings.size(), 3u);
    EXPECT_EQ(timings[0].token, QStringLiteral(" Hel"));
    EXPECT_EQ(timings[2].token, QStringLiteral(" world"));
    EXPECT_DOUBLE_EQ(timings[2].startTime, 0.2);
    // A missing id still takes its timing position; ids beyond the timings get none.
    std::tie(text, timings) = manager.convertTokensWithExistingTimings({99, 2, 3, 1}, given);
    EXPECT_EQ(text, QStringLiteral("lo world Hel"));
    ASSERT_EQ(timings.size(), 2u);
    EXPECT_DOUBLE_EQ(timings[0].startTime, 0.1);
    EXPECT_EQ(AsrManager::normalizedTimingToken(QStringLiteral("\u2581\u2581x")), QStringLiteral("  x"));
    EXPECT_EQ(AsrManager::normalizedTimingToken(QStringLiteral("abc")), QStringLiteral("abc"));

    // Line breaks are not trimmed from the text, but a text of only white space counts as empty.
    const ASRResult r = manager.processTranscriptionResult({4}, {0}, {0.9f}, {}, 0, std::vector<float>(8000), 0.1);
    EXPECT_EQ(r.text, QStringLiteral("\n"));
    EXPECT_FLOAT_EQ(r.confidence, 0.1f);
    EXPECT_DOUBLE_EQ(r.duration, 0.5);

    // Given timings replace the decoder's lists.
    const ASRResult withGiven =
        manager.processTranscriptionResult({1, 2}, {5, 6}, {0.9f, 0.8f}, {}, 0, std::vector<float>(16000), 0.1, given);
    ASSERT_TRUE(withGiven.tokenTimings);
    ASSERT_EQ(withGiven.tokenTimings->size(), 2u);
    EXPECT_DOUBLE_EQ(withGiven.tokenTimings->at(0).startTime, 0.0);

    EXPECT_EQ(AsrManager::padAudioIfNeeded(std::vector<float>(250000, 1.0f), 240000).size(), 250000u);
    const auto padded = AsrManager::padAudioIfNeeded(std::vector<float>(3, 1.0f), 5);
    EXPECT_EQ(padded, (std::vector<float>{1, 1, 1, 0, 0}));
}

TEST(AsrAssembly, MissingOutputsFailWithTheirMessage)
{
    MLDictionaryFeatureProvider provider;
    provider.insert(QStringLiteral("a"), MLFeatureValue(MLMultiArray({1}, MLMultiArrayDataType::float32)));
    provider.insert(QStringLiteral("n"), MLFeatureValue::fromInt64(3));
    try {
        AsrManager::extractFeatureValues(provider, {{QStringLiteral("a"), QStringLiteral("a")},
                                                     {QStringLiteral("n"), QStringLiteral("number output")}});
        FAIL() << "a non-array output was accepted";
    } catch (const ASRError &e) {
        EXPECT_EQ(e.errorCase(), ASRError::Case::processingFailed);
        EXPECT_EQ(e.localizedDescription(), QStringLiteral("ASR processing failed: Invalid number output"));
    }
}

TEST(AsrChunking, WindowLayout)
{
    struct Case {
        const char *name;
        int64_t samples, centerStart;
        int segment, lastFrame;
        bool last;
        int64_t start, end;
        int adjustment, offset;
    };
    const std::vector<Case> cases{
        {"60 s, first", 960000, 0, 0, 0, false, 0, 204800, 0, 0},
        {"60 s, second", 960000, 179200, 1, 100, false, 153600, 384000, 0, 120},
        {"60 s, fifth", 960000, 716800, 4, 500, false, 691200, 921600, 0, 540},
        {"60 s, last after frame 700", 960000, 896000, 5, 700, true, 720000, 960000, 123, 562},
        {"60 s, last after frame 570", 960000, 896000, 5, 570, true, 720000, 960000, 0, 562},
        {"60 s, last after frame 562", 960000, 896000, 5, 562, true, 720000, 960000, 5, 562},
        {"60 s, last after frame 10", 960000, 896000, 5, 10, true, 720000, 960000, 5, 562},
        {"60 s, last with nothing kept", 960000, 896000, 5, 0, true, 720000, 960000, 0, 562},
        {"240001, first", 240001, 0, 0, 0, false, 0, 204800, 0, 0},
        {"240001, last widened", 240001, 179200, 1, 50, true, 1, 240001, 35, 0},
        {"two full centres", 358400, 179200, 1, 150, true, 153600, 358400, 0, 120},
    };
    for (const Case &c : cases) {
        const ChunkProcessor processor(std::vector<float>(size_t(c.samples)));
        const auto plan = processor.planWindow(c.centerStart, c.segment, c.lastFrame, c.last);
        EXPECT_EQ(plan.start, c.start) << c.name;
        EXPECT_EQ(plan.end, c.end) << c.name;
        EXPECT_EQ(plan.contextFrameAdjustment, c.adjustment) << c.name;
        EXPECT_EQ(plan.globalFrameOffset, c.offset) << c.name;
    }
}

TEST(AsrChunking, NoSamplesGiveAnEmptyResult)
{
    AsrManager manager;
    TdtDecoderState state = TdtDecoderState::make();
    const ASRResult r = ChunkProcessor({}).process(manager, state, 0);
    EXPECT_TRUE(r.text.isEmpty());
    EXPECT_FLOAT_EQ(r.confidence, 0.1f);
    EXPECT_DOUBLE_EQ(r.duration, 0.0);
}
