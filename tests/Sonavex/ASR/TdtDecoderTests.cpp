#include "AsrTestSupport.h"

#include "Sonavex/ASR/TDT/TdtDecoderV2.h"
#include "Sonavex/ASR/TDT/TdtDecoderV3.h"

#include <gtest/gtest.h>

using namespace sonavex;
using namespace sonavex::asrtest;

namespace {
constexpr float B = 8192;                   // blank
const Frame blank1{B, 0.5f, 1, B, 0.5f, 1}; // blank, one frame on
const Frame blank0{B, 0.5f, 0, B, 0.5f, 0}; // blank of duration 0
// Emits `token` once, then a blank once the label is that token.
Frame once(float token, float prob, float dur)
{
    return {token, prob, dur, B, 0.5f, 1};
}
// Emits a and b in turn without moving on.
Frame alternate(float a, float b)
{
    return {a, 0.9f, 0, b, 0.8f, 0};
}

class TdtDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        bool skipped = false;
        if (scriptedModelsFolder(why, skipped).isEmpty()) {
            if (skipped)
                GTEST_SKIP() << why.toStdString();
            FAIL() << why.toStdString();
        }
        decoder = loadScripted(QStringLiteral("Decoder"));
        joint = loadScripted(QStringLiteral("JointDecision"));
    }
    // Decoder runs since the state was last zeroed (the scripted decoder adds 1 per run).
    static int decoderRuns(const TdtDecoderState &s) { return int(s.hiddenState.value(0)); }
    // Sum of the tokens fed to the decoder.
    static int tokensFed(const TdtDecoderState &s) { return int(s.cellState.value(0)); }

    std::shared_ptr<MLModel> decoder, joint;
};

struct Case {
    const char *name;
    std::vector<Frame> frames;
    int actualFrames = -1; // -1: all
    int contextAdjustment = 0;
    bool last = false;
    int offset = 0;
    TdtConfig config{};
    std::vector<int> tokens;
    std::vector<int> timestamps;
    std::optional<int> timeJump;
    int runs; // decoder runs, including the priming run
};
} // namespace

TEST_F(TdtDecoderTest, WindowDecisionsTable)
{
    TdtConfig limit3;
    limit3.maxTokensPerChunk = 3;
    TdtConfig limit0;
    limit0.maxTokensPerChunk = 0;
    TdtConfig noFlushBlanks;
    noFlushBlanks.consecutiveBlankLimit = 0;
    const std::vector<int> ten0(10, 0);
    const std::vector<Case> cases{
        {"blank of duration 0 advances one frame; timestamps are absolute",
         {blank0, once(7, 0.8f, 2), blank1, blank1, blank1, blank1},
         -1,
         0,
         false,
         140,
         {},
         {7},
         {141},
         0,
         2},
        {"duration 0 emissions stay at the frame until the symbol limit forces it on",
         {alternate(5, 6), blank1, blank1, blank1},
         -1,
         0,
         false,
         0,
         {},
         {5, 6, 5, 6, 5, 6, 5, 6, 5, 6},
         ten0,
         0,
         11},
        {"emitting at the last frame stops at the token limit, time jump -1",
         {blank1, blank1, alternate(5, 6)},
         -1,
         0,
         false,
         0,
         limit3,
         {5, 6, 5},
         {2, 2, 2},
         -1,
         4},
        {"a token limit of 0 emits nothing",
         {blank1, once(5, 0.9f, 1), blank1, blank1},
         -1,
         0,
         false,
         0,
         limit0,
         {},
         {},
         2 - 4,
         1},
        {"a token whose duration reaches the end is dropped",
         {blank1, blank1, once(5, 0.9f, 1)},
         -1,
         0,
         false,
         0,
         {},
         {},
         {},
         0,
         1},
        {"frames past the real audio are not decoded",
         {blank1, blank1, once(5, 0.9f, 1), blank1},
         2,
         0,
         false,
         0,
         {},
         {},
         {},
         0,
         1},
        {"a duration past the end leaves a positive time jump",
         {blank1, once(5, 0.9f, 4), blank1, blank1},
         -1,
         0,
         false,
         0,
         {},
         {},
         {},
         1,
         1},
        {"context adjustment moves the start frame",
         {once(9, 0.9f, 1), blank1, once(5, 0.9f, 1), blank1},
         -1,
         2,
         false,
         0,
         {},
         {5},
         {2},
         0,
         2},
        {"last window flushes: cycles the three frames, stops after five blanks",
         {blank1, blank1, blank1, once(9, 0.7f, 1)},
         -1,
         0,
         true,
         10,
         {},
         {9},
         {13},
         std::nullopt,
         2},
        {"flush is bounded by the symbol limit and reads padding frames",
         {blank1, blank1, blank1, blank1, alternate(5, 6)},
         4,
         0,
         true,
         0,
         {},
         {5, 6, 5, 6},
         {3, 3, 3, 3},
         std::nullopt,
         5},
        {"no flush steps with a blank limit of 0",
         {blank1, blank1, blank1, once(9, 0.7f, 1)},
         -1,
         0,
         true,
         0,
         noFlushBlanks,
         {},
         {},
         std::nullopt,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASRConfig config;
        config.tdtConfig = c.config;
        TdtDecoderState state = TdtDecoderState::make();
        const int T = int(c.frames.size());
        const TdtHypothesis h =
            TdtDecoderV3(config).decodeWithTimings(encoderOutput(c.frames), T, c.actualFrames < 0 ? T : c.actualFrames,
                                                   *decoder, *joint, state, c.contextAdjustment, c.last, c.offset);
        EXPECT_EQ(h.ySequence, c.tokens);
        EXPECT_EQ(h.timestamps, c.timestamps);
        EXPECT_EQ(state.timeJump, c.timeJump);
        EXPECT_EQ(decoderRuns(state), c.runs);
        EXPECT_TRUE(h.tokenDurations.empty());
        EXPECT_EQ(h.tokenConfidences.size(), h.ySequence.size());
        float sum = 0;
        for (float p : h.tokenConfidences)
            sum += p;
        EXPECT_FLOAT_EQ(h.score, sum);
        if (!c.tokens.empty()) {
            EXPECT_EQ(state.lastToken, c.tokens.back());
            EXPECT_EQ(h.lastToken, c.tokens.back());
        }
        if (c.last)
            EXPECT_FALSE(state.predictorOutput);
    }
}

TEST_F(TdtDecoderTest, ConfidencesAreClamped)
{
    TdtDecoderState state = TdtDecoderState::make();
    const auto h = TdtDecoderV3().decodeWithTimings(
        encoderOutput({once(3, 1.7f, 1), once(4, -0.5f, 1), once(5, 0.25f, 1), blank1}), 4, 4, *decoder, *joint, state);
    EXPECT_EQ(h.ySequence, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(h.tokenConfidences, (std::vector<float>{1.0f, 0.0f, 0.25f}));
    EXPECT_FLOAT_EQ(h.score, 1.25f);
}

TEST_F(TdtDecoderTest, NothingToDecodeLeavesTheStateAlone)
{
    for (int length : {0, 1}) {
        TdtDecoderState state = TdtDecoderState::make();
        const auto h = TdtDecoderV3().decodeWithTimings(encoderOutput({once(5, 0.9f, 1), blank1}), length, 2, *decoder,
                                                        *joint, state);
        EXPECT_TRUE(h.isEmpty());
        EXPECT_EQ(h.score, 0);
        EXPECT_FALSE(h.lastToken);
        EXPECT_EQ(decoderRuns(state), 0);
        EXPECT_FALSE(state.predictorOutput || state.timeJump);
    }
    // A carried jump of 0 starts at frame 20, past the end of a 20-frame window.
    TdtDecoderState state = TdtDecoderState::make();
    state.timeJump = 0;
    state.lastToken = 3;
    const auto h = TdtDecoderV3().decodeWithTimings(encoderOutput(std::vector<Frame>(20, once(5, 0.9f, 1))), 20, 20,
                                                    *decoder, *joint, state);
    EXPECT_TRUE(h.isEmpty());
    EXPECT_EQ(state.timeJump, 0);
    EXPECT_EQ(decoderRuns(state), 0);
}

TEST_F(TdtDecoderTest, StateCarriesIntoTheNextWindow)
{
    for (int lastToken : {7, 7883}) {
        SCOPED_TRACE(lastToken);
        TdtDecoderState state = TdtDecoderState::make();
        TdtDecoderV3 dec;
        dec.decodeWithTimings(encoderOutput({blank1, once(float(lastToken), 0.9f, 1), blank1}), 3, 3, *decoder, *joint,
                              state);
        EXPECT_EQ(state.lastToken, lastToken);
        EXPECT_EQ(state.timeJump, 0);
        EXPECT_EQ(bool(state.predictorOutput), lastToken == 7);
        const int runsBefore = decoderRuns(state);
        const int fedBefore = tokensFed(state);
        EXPECT_EQ(runsBefore, 2);

        // Next window: starts at frame 20 (its left context), emits one token there.
        std::vector<Frame> frames(25, blank1);
        frames[20] = once(11, 0.6f, 1);
        const auto h = dec.decodeWithTimings(encoderOutput(frames), 25, 25, *decoder, *joint, state, 0, false, 100);
        EXPECT_EQ(h.ySequence, (std::vector<int>{11}));
        EXPECT_EQ(h.timestamps, (std::vector<int>{120}));
        if (lastToken == 7) {
            // The cached output is used: only the emission runs the decoder.
            EXPECT_EQ(decoderRuns(state), runsBefore + 1);
            EXPECT_EQ(tokensFed(state), fedBefore + 11);
        } else {
            // No cached output: the first decision first runs the decoder with the carried token.
            EXPECT_EQ(decoderRuns(state), runsBefore + 2);
            EXPECT_EQ(tokensFed(state), fedBefore + 7883 + 11);
        }
        EXPECT_EQ(state.lastToken, 11);
    }
}

TEST_F(TdtDecoderTest, WindowWithoutEmissionsKeepsTheLastToken)
{
    TdtDecoderState state = TdtDecoderState::make();
    TdtDecoderV3 dec;
    dec.decodeWithTimings(encoderOutput({once(4, 0.9f, 1), blank1, blank1}), 3, 3, *decoder, *joint, state);
    dec.decodeWithTimings(encoderOutput(std::vector<Frame>(24, blank1)), 24, 24, *decoder, *joint, state);
    EXPECT_EQ(state.lastToken, 4);
    EXPECT_TRUE(state.predictorOutput);
}

TEST_F(TdtDecoderTest, FailuresReachTheCaller)
{
    const auto failure = [&](const std::function<void()> &f) -> QString {
        try {
            f();
        } catch (const ASRError &e) {
            return e.localizedDescription();
        } catch (const MLModelError &e) {
            return QStringLiteral("runtime: ") + e.message();
        }
        return QStringLiteral("<no failure>");
    };
    const auto frames = encoderOutput({once(5, 0.9f, 1), blank1, blank1});
    EXPECT_EQ(failure([&] {
                  TdtDecoderState s = TdtDecoderState::make();
                  TdtDecoderV3().decodeWithTimings(frames, 3, 3, *decoder, *joint, s, -1);
              }),
              "ASR processing failed: Encoder frame index out of range: -1");
    EXPECT_EQ(failure([&] {
                  ASRConfig c;
                  c.tdtConfig.durationBins.clear();
                  TdtDecoderState s = TdtDecoderState::make();
                  TdtDecoderV3(c).decodeWithTimings(frames, 3, 3, *decoder, *joint, s);
              }),
              "ASR processing failed: Duration bin index out of range: 1");
    EXPECT_EQ(failure([&] {
                  TdtDecoderState s = TdtDecoderState::make();
                  TdtDecoderV3().decodeWithTimings(frames, 3, 3, *decoder, *loadScripted("JointTwo"), s);
              }),
              // The runtime refuses an output larger than its one-element backing.
              "runtime: The output backing of token_id holds 1 elements, the output has 2.");
    EXPECT_EQ(failure([&] {
                  TdtDecoderState s = TdtDecoderState::make();
                  TdtDecoderV3().decodeWithTimings(frames, 3, 3, *decoder, *loadScripted("JointNoDuration"), s);
              }),
              "ASR processing failed: Joint decision output missing duration");
    // The row layout of the decoder projection decodes alike.
    TdtDecoderState s = TdtDecoderState::make();
    EXPECT_EQ(TdtDecoderV3().decodeWithTimings(frames, 3, 3, *loadScripted("DecoderRow"), *joint, s).ySequence,
              (std::vector<int>{5}));
}

TEST_F(TdtDecoderTest, V2DecodesWithBlank1024)
{
    const Frame b2{1024, 0.5f, 1, 1024, 0.5f, 1};
    const auto frames = encoderOutput({b2, {5, 0.9f, 1, 1024, 0.5f, 1}, b2, {8192, 0.7f, 1, 1024, 0.5f, 1}, b2}, true);
    TdtDecoderState s1 = TdtDecoderState::make(), s2 = TdtDecoderState::make();
    const TdtDecoderV2 v2;
    const auto tokens = v2.decode(frames, 5, *decoder, *joint, s1);
    EXPECT_EQ(tokens, (std::vector<int>{5, 8192}));
    EXPECT_EQ(v2.decodeWithTimings(frames, 5, 5, *decoder, *joint, s2).ySequence, tokens);
}
