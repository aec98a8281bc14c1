/*
 * Pins down the value types and static helpers beneath the recogniser without loading a model. It
 * covers configuration defaults, error texts, decoder state, hypotheses, and the checks that guard
 * raw array access in the encoder view and the decoder projection. Failures are compared by their
 * full message, so changing a wording or the order of two checks breaks a test. Arrays are filled
 * with values that encode their own position, which exposes a wrong axis or stride.
 */
#include "Sonavex/ASR/ASRTypes.h"
#include "Sonavex/ASR/TDT/EncoderFrameView.h"
#include "Sonavex/ASR/TDT/TdtDecoderState.h"
#include "Sonavex/ASR/TDT/TdtDecoderV2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

using namespace sonavex;

namespace {
// Catches ASRError and nothing else; another exception type escapes and fails the test. The marker
// text returned when nothing is thrown matches no expected message, so a missing failure shows up
// as a plain mismatch.
QString failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ASRError &e) {
        return e.localizedDescription();
    }
    return QStringLiteral("<no failure>");
}
} // namespace

TEST(AsrValues, DefaultsOfConfigurations)
{
    const TdtConfig t;
    // Comparing against a default-constructed object keeps defaultConfig() and the member
    // initialisers from drifting apart.
    EXPECT_EQ(t, TdtConfig::defaultConfig());
    EXPECT_TRUE(t.includeTokenDuration);
    EXPECT_EQ(t.maxSymbolsPerStep, 10);
    EXPECT_EQ(t.durationBins, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(t.blankId, 8192);
    EXPECT_EQ(t.boundarySearchFrames, 20);
    EXPECT_EQ(t.maxTokensPerChunk, 150);
    EXPECT_EQ(t.consecutiveBlankLimit, 5);
    EXPECT_EQ(ASRConfig{}, ASRConfig::defaultConfig());
    EXPECT_EQ(ASRConfig{}.sampleRate, 16000);
    EXPECT_EQ(ASRConstants::samplesPerEncoderFrame, 1280);
}

TEST(AsrValues, EncoderFramesCoverTheSamples)
{
    // Partial frames round up: 16000 / 1280 = 12.5 gives 13, and 240000 / 1280 = 187.5 gives 188.
    // Negative counts round towards positive infinity as well, so -1 gives 0 while -1280 is
    // exactly -1. The result isn't clamped at zero.
    const std::vector<std::pair<int64_t, int64_t>> cases{{0, 0},      {1, 1},        {1280, 1}, {1281, 2},
                                                         {16000, 13}, {240000, 188}, {-1, 0},   {-1280, -1}};
    for (auto [samples, frames] : cases)
        EXPECT_EQ(ASRConstants::calculateEncoderFrames(samples), frames) << samples;
}

TEST(AsrValues, RealTimeFactorAndErrorTexts)
{
    ASRResult r;
    r.duration = 2;
    r.processingTime = 0;
    // Division by a zero processing time isn't guarded: 2 / 0 gives positive infinity, and 0 / 0
    // below gives NaN. Code that displays or compares the factor has to expect both.
    EXPECT_TRUE(std::isinf(r.rtfx()) && r.rtfx() > 0);
    r.duration = 0;
    EXPECT_TRUE(std::isnan(r.rtfx()));
    r.duration = 3;
    r.processingTime = 1.5;
    EXPECT_FLOAT_EQ(r.rtfx(), 2.0f);

    EXPECT_EQ(ASRError::processingFailed(QStringLiteral("x y")).localizedDescription(), "ASR processing failed: x y");
    // An empty detail keeps the prefix with its trailing space.
    EXPECT_EQ(ASRError::processingFailed({}).localizedDescription(), "ASR processing failed: ");
    EXPECT_EQ(ASRError::notInitialized().localizedDescription(),
              "AsrManager not initialized. Call initialize() first.");
    EXPECT_EQ(ASRError::invalidAudioData().localizedDescription(),
              "Invalid audio data provided. Must be at least 1 second of 16kHz audio.");
    EXPECT_EQ(ASRError::modelLoadFailed().localizedDescription(), "Failed to load Parakeet CoreML models.");
    EXPECT_STREQ(ASRError::modelCompilationFailed().what(), "CoreML model compilation failed after recovery attempts.");

    EXPECT_NE(AudioSource::microphone, AudioSource::system);
    // The set needs a standard hash for the enum besides qHash. The repeated microphone entry
    // collapses, leaving two.
    std::unordered_set<AudioSource> sources{AudioSource::microphone, AudioSource::system, AudioSource::microphone};
    EXPECT_EQ(sources.size(), 2u);
    EXPECT_EQ(qHash(AudioSource::system), qHash(AudioSource::system));
}

TEST(AsrValues, DecoderStateSharingAndDeepCopy)
{
    TdtDecoderState s = TdtDecoderState::make();
    // 2 x 1 x 640 makes 1280 elements, so the index 1279 used further down is the last one.
    ASSERT_EQ(s.hiddenState.shape(), (std::vector<int64_t>{2, 1, 640}));
    for (float v : s.hiddenState.toFloatVector())
        ASSERT_EQ(v, 0.0f);
    EXPECT_FALSE(s.lastToken || s.predictorOutput || s.timeJump);

    resetData(s.hiddenState, 3);
    s.lastToken = 42;
    s.timeJump = 2;
    s.predictorOutput = MLMultiArray({1, 640, 1}, MLMultiArrayDataType::float32);
    // A plain copy shares the underlying arrays; deepCopy gets its own.
    TdtDecoderState shared = s;
    TdtDecoderState deep = TdtDecoderState::deepCopy(s);
    // The cached predictor output isn't carried over by a deep copy, while the last token and the
    // time jump are.
    EXPECT_FALSE(deep.predictorOutput);
    EXPECT_EQ(deep.lastToken, 42);
    EXPECT_EQ(deep.timeJump, 2);
    // Zeroes the arrays in place. The plain copy therefore sees 0 at the last element, while the
    // deep copy keeps its 3. A state that must survive a reset has to be deep-copied first.
    s.reset();
    EXPECT_EQ(shared.hiddenState.value(1279), 0.0);
    EXPECT_EQ(deep.hiddenState.value(1279), 3.0);
    EXPECT_FALSE(s.lastToken || s.predictorOutput || s.timeJump);

    // update takes over what is there and keeps the rest.
    TdtDecoderState u = TdtDecoderState::make();
    // A second handle on the same array, kept to prove by identity that the update leaves it in
    // place.
    const MLMultiArray oldCell = u.cellState;
    MLMultiArray newHidden({2, 1, 640}, MLMultiArrayDataType::float32);
    // Only the hidden output is supplied. The state adopts that very array instead of copying its
    // values, and the absent cell output leaves the old one standing.
    u.update(MLDictionaryFeatureProvider::fromArrays({{QStringLiteral("h_out"), newHidden}}));
    EXPECT_TRUE(u.hiddenState.isSameArray(newHidden));
    EXPECT_TRUE(u.cellState.isSameArray(oldCell));

    u.lastToken = 5;
    u.timeJump = 1;
    u.predictorOutput = newHidden;
    // Ends a chunk by dropping the time jump and the cached predictor output. The last token
    // stays, so decoding can continue from it.
    u.finalizeLastChunk();
    EXPECT_EQ(u.lastToken, 5);
    EXPECT_FALSE(u.timeJump || u.predictorOutput);

    MLMultiArray ints({3}, MLMultiArrayDataType::int32);
    resetData(ints, 7);
    EXPECT_EQ(ints.value(2), 7.0);
    MLMultiArray floats({1, 3}, MLMultiArrayDataType::float32);
    // Copies by element, converting int32 to float32, and accepts different shapes here: {3} into
    // {1, 3}, with three elements each.
    copyData(floats, ints);
    EXPECT_EQ(floats.toFloatVector(), (std::vector<float>{7, 7, 7}));
}

TEST(AsrValues, Hypothesis)
{
    TdtHypothesis h;
    EXPECT_TRUE(h.isEmpty());
    EXPECT_FALSE(h.hasTokens());
    EXPECT_EQ(h.tokenCount(), 0);
    EXPECT_FALSE(h.computedLastToken());
    // Without timestamps the maximum is 0, which can't be told apart from a token at frame 0.
    // Check for emptiness first.
    EXPECT_EQ(h.maxTimestamp(), 0);
    h.ySequence = {4, 9};
    h.timestamps = {12, 7};
    // The largest value, not the last: the timestamps end in 7 but the answer is 12. The last
    // token below does go by position.
    EXPECT_EQ(h.maxTimestamp(), 12);
    EXPECT_EQ(h.computedLastToken(), 9);

    TdtDecoderV3 withDurations;
    TdtHypothesis u;
    // The 2 is the token's duration, and it is recorded because the default configuration includes
    // durations.
    withDurations.updateHypothesis(u, 5, 0.5f, 2, 3, TdtDecoderState::make());
    EXPECT_EQ(u.tokenDurations, (std::vector<int>{2}));
    EXPECT_EQ(u.lastToken, 5);
    EXPECT_FLOAT_EQ(u.score, 0.5f);
    ASRConfig noDurations;
    // With durations switched off the list stays empty, so it can't be indexed in step with the
    // tokens.
    noDurations.tdtConfig.includeTokenDuration = false;
    TdtHypothesis v;
    TdtDecoderV3(noDurations).updateHypothesis(v, 5, 0.5f, 2, 3, TdtDecoderState::make());
    EXPECT_TRUE(v.tokenDurations.empty());
}

TEST(AsrValues, ProbabilityClampAndDurationBins)
{
    EXPECT_EQ(TdtDecoderV3::clampProbability(-0.5f), 0.0f);
    EXPECT_EQ(TdtDecoderV3::clampProbability(1.7f), 1.0f);
    EXPECT_EQ(TdtDecoderV3::clampProbability(0.25f), 0.25f);
    // Non-finite values become 0 before any clamping. Positive infinity therefore gives 0 and not
    // 1, so a broken score can't pass as full confidence.
    EXPECT_EQ(TdtDecoderV3::clampProbability(NAN), 0.0f);
    EXPECT_EQ(TdtDecoderV3::clampProbability(INFINITY), 0.0f);
    EXPECT_EQ(TdtDecoderV3::clampProbability(-INFINITY), 0.0f);
    const auto bins = TdtConfig{}.durationBins;
    EXPECT_EQ(TdtDecoderV3::mapDurationBin(3, bins), 3);
    // The default list has five bins, so 5 is the first index past its end. Both ends throw
    // instead of clamping.
    EXPECT_EQ(failureOf([&] { TdtDecoderV3::mapDurationBin(5, bins); }),
              "ASR processing failed: Duration bin index out of range: 5");
    EXPECT_EQ(failureOf([&] { TdtDecoderV3::mapDurationBin(-1, bins); }),
              "ASR processing failed: Duration bin index out of range: -1");
}

TEST(AsrValues, V2ConfigurationUsesBlank1024)
{
    // The constructor runs the given configuration through the same adaptation, so a caller can
    // hand over the default with its blank of 8192.
    const TdtDecoderV2 fromDefault(ASRConfig::defaultConfig());
    ASRConfig expected = ASRConfig::defaultConfig();
    expected.tdtConfig.blankId = 1024;
    EXPECT_EQ(fromDefault.config(), expected);
    ASRConfig custom;
    custom.sampleRate = 8000;
    custom.tdtConfig.blankId = 5;
    custom.tdtConfig.maxSymbolsPerStep = 3;
    // Replaces the blank id, whatever it was, and leaves the caller's other settings alone.
    const ASRConfig adapted = TdtDecoderV2::adaptConfigForV2(custom);
    EXPECT_EQ(adapted.tdtConfig.blankId, 1024);
    EXPECT_EQ(adapted.tdtConfig.maxSymbolsPerStep, 3);
    EXPECT_EQ(adapted.sampleRate, 8000);
    custom.tdtConfig.blankId = 1024;
    EXPECT_EQ(TdtDecoderV2::adaptConfigForV2(custom), custom);
}

TEST(AsrValues, EncoderFrameViewLayoutsAndFailures)
{
    const auto f32 = MLMultiArrayDataType::float32;
    {
        // The frame count is the smaller of the requested length and what the array holds: 150 of
        // 188 here, 188 for a request of 500 below. Time is the innermost axis, so neighbouring
        // hidden values lie 188 elements apart.
        const EncoderFrameView v(MLMultiArray({1, 1024, 188}, f32), 150);
        EXPECT_EQ(v.hiddenAxis, 1);
        EXPECT_EQ(v.timeAxis, 2);
        EXPECT_EQ(v.count, 150);
        EXPECT_EQ(v.hiddenStride, 188);
    }
    {
        // With the hidden axis innermost, a frame is contiguous and its stride is 1.
        const EncoderFrameView v(MLMultiArray({1, 188, 1024}, f32), 500);
        EXPECT_EQ(v.hiddenAxis, 2);
        EXPECT_EQ(v.count, 188);
        EXPECT_EQ(v.hiddenStride, 1);
    }
    // When both axes measure 1024 the shape can't settle the layout, and axis 1 is taken as the
    // hidden one.
    EXPECT_EQ(EncoderFrameView(MLMultiArray({1, 1024, 1024}, f32), 5).hiddenAxis, 1);

    // Each array is built inside its lambda, so the constructor under test runs within failureOf,
    // where its exception is caught.
    const std::vector<std::pair<std::function<void()>, QString>> failures{
        {[&] {
             EncoderFrameView(MLMultiArray({1, 1024, 10}, f32), 0);
         },
         "Encoder output has no frames"},
        {[&] {
             EncoderFrameView(MLMultiArray({1, 1024, 0}, f32), 5);
         },
         "Encoder output has no frames"},
        {[&] {
             EncoderFrameView(MLMultiArray({2, 1024, 10}, f32), 5);
         },
         "Unsupported batch dimension: 2"},
        {[&] {
             EncoderFrameView(MLMultiArray({1, 1000, 10}, f32), 5);
         },
         "Encoder hidden size mismatch: [1, 1000, 10]"},
        {[&] {
             EncoderFrameView(MLMultiArray({1024, 10}, f32), 5);
         },
         "Invalid encoder output shape: [1024, 10]"},
        {[&] {
             EncoderFrameView(MLMultiArray({1, 1024, 4}, MLMultiArrayDataType::float16), 5);
         },
         "Unsupported encoder output type: float16"},
        {[&] {
             // Breaks two rules at once, no frames and an unsupported type. The expected text
             // shows that the frame count is checked before the type.
             EncoderFrameView(MLMultiArray({1, 1024, 0}, MLMultiArrayDataType::float16), 5);
         },
         "Encoder output has no frames"},
    };
    for (const auto &[f, message] : failures)
        EXPECT_EQ(failureOf(f), "ASR processing failed: " + message);

    // Frames read alike from both layouts and into a strided destination.
    MLMultiArray hidMajor({1, 1024, 3}, f32), timeMajor({1, 3, 1024}, f32);
    for (int k = 0; k < 1024; ++k)
        for (int t = 0; t < 3; ++t) {
            // The value names its position: frame 2, hidden index 5 holds 20005. The largest,
            // 21023, is exact in a float, so the comparisons below need no tolerance.
            hidMajor.setValue({0, k, t}, t * 10000 + k);
            timeMajor.setValue({0, t, k}, t * 10000 + k);
        }
    // `b` is twice as long and prefilled with -1. A copy with stride 2 must write the even slots
    // and leave the -1 in every odd one.
    std::vector<float> a(1024), b(2048, -1);
    EncoderFrameView(hidMajor, 3).copyFrame(2, a.data(), 1);
    EncoderFrameView(timeMajor, 3).copyFrame(2, b.data(), 2);
    for (int k = 0; k < 1024; ++k) {
        ASSERT_EQ(a[size_t(k)], 20000 + k);
        ASSERT_EQ(b[size_t(2 * k)], 20000 + k);
        ASSERT_EQ(b[size_t(2 * k + 1)], -1);
    }
    // The limit is the view's count, not the array's size: frame 2 exists in the array, but this
    // view was opened with two frames.
    const EncoderFrameView v(hidMajor, 2);
    EXPECT_EQ(failureOf([&] { v.copyFrame(2, a.data(), 1); }),
              "ASR processing failed: Encoder frame index out of range: 2");
    EXPECT_EQ(failureOf([&] { v.copyFrame(-1, a.data(), 1); }),
              "ASR processing failed: Encoder frame index out of range: -1");
}

TEST(AsrValues, DecoderProjectionChecks)
{
    const auto f32 = MLMultiArrayDataType::float32;
    MLMultiArray step({1, 640, 1}, f32);
    MLMultiArray row({1, 1, 640}, f32), column({1, 640, 1}, f32);
    // The two sources differ by 1000 at every index, so the second copy into `step` can't pass on
    // values left by the first.
    for (int i = 0; i < 640; ++i) {
        row.setValue(i, i);
        column.setValue(i, 1000 + i);
    }
    TdtDecoderV3::populatePreparedDecoderProjection(row, step);
    EXPECT_EQ(step.value(639), 639.0);
    TdtDecoderV3::populatePreparedDecoderProjection(column, step);
    EXPECT_EQ(step.value(639), 1639.0);
    // A destination whose middle stride is not 1 takes the strided copy.
    MLMultiArray padded({1, 640, 1}, f32, {1280, 2, 1});
    TdtDecoderV3::populatePreparedDecoderProjection(row, padded);
    // Index 100 counts logical elements. With a middle stride of 2 that element sits at raw
    // position 200, so position 201 is a gap that must stay untouched.
    EXPECT_EQ(padded.value(100), 100.0);
    EXPECT_EQ(padded.data<float>()[201], 0.0f);
    // Strides that read past the projection's elements.
    MLMultiArray strided({1, 1, 640}, f32, {1280, 1280, 2});
    const auto prefix = QStringLiteral("ASR processing failed: ");
    // The array shapes each break one rule, while the last entry has a valid shape and fails on
    // its strides: index 639 times stride 2 reaches offset 1278, beyond the 640 elements.
    const std::vector<std::pair<std::function<void()>, QString>> failures{
        {[&] {
             TdtDecoderV3::populatePreparedDecoderProjection(MLMultiArray({1, 640, 640}, f32), step);
         },
         "Decoder projection time axis must be 1: [1, 640, 640]"},
        {[&] {
             TdtDecoderV3::populatePreparedDecoderProjection(MLMultiArray({1, 2, 640}, f32), step);
         },
         "Decoder projection time axis must be 1: [1, 2, 640]"},
        {[&] {
             TdtDecoderV3::populatePreparedDecoderProjection(MLMultiArray({2, 1, 640}, f32), step);
         },
         "Unsupported decoder batch dimension: 2"},
        {[&] {
             TdtDecoderV3::populatePreparedDecoderProjection(MLMultiArray({1, 1, 640}, MLMultiArrayDataType::float16),
                                                             step);
         },
         "Unsupported decoder projection type: float16"},
        {[&] {
             TdtDecoderV3::populatePreparedDecoderProjection(MLMultiArray({1, 640}, f32), step);
         },
         "Invalid decoder projection rank: [1, 640]"},
        {[&] {
             TdtDecoderV3::populatePreparedDecoderProjection(MLMultiArray({1, 1, 64}, f32), step);
         },
         "Decoder projection hidden size mismatch: [1, 1, 64]"},
        {[&] {
             // The destination is checked as well as the source. It must be laid out as 1x640x1,
             // even though this one has the right number of elements.
             MLMultiArray wrong({1, 1, 640}, f32);
             TdtDecoderV3::populatePreparedDecoderProjection(row, wrong);
         },
         "Prepared decoder step shape mismatch: 1x1x640"},
        {[&] { TdtDecoderV3::populatePreparedDecoderProjection(strided, step); },
         "Decoder projection stride exceeds buffer bounds"},
    };
    for (const auto &[f, message] : failures)
        EXPECT_EQ(failureOf(f), prefix + message);
    EXPECT_EQ(MLMultiArray({2, 1, 640}, f32).shapeString(), "2x1x640");
    // Allocates its own destination, so the caller needs no prepared step array; the values arrive
    // just as in the populate variant.
    EXPECT_EQ(TdtDecoderV3::prepareDecoderProjection(row).value(7), 7.0);
}
