#include "AsrTestSupport.h"

#include "Sonavex/ASR/AsrManager.h"
#include "Sonavex/ASR/ChunkProcessor.h"

#include <gtest/gtest.h>

using namespace sonavex;
using namespace sonavex::asrtest;

namespace {
constexpr float B = 8192;
Frame once(float token, float prob, float dur = 1)
{
    return {token, prob, dur, B, 0.5f, 1};
}

class AsrManagerTest : public ::testing::Test {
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
        models = AsrModels::load(modelSetFolder(QStringLiteral("parakeet-tdt-0.6b-v3-coreml")), std::nullopt);
    }
    // The scripted decoder counts its runs in h and sums the tokens fed in c.
    static bool isPrimed(const TdtDecoderState &s)
    {
        return s.hiddenState.value(0) == 1 && s.cellState.value(0) == 0 && !s.lastToken && !s.timeJump;
    }
    static bool isFresh(const TdtDecoderState &s) { return s.hiddenState.value(0) == 0 && !s.lastToken; }

    AsrModels models;
};
} // namespace

TEST_F(AsrManagerTest, LifecycleAndInputChecks)
{
    AsrManager manager;
    EXPECT_FALSE(manager.isAvailable());
    try {
        manager.transcribe(std::vector<float>(100, 0.0f));
        FAIL() << "transcribed without models";
    } catch (const ASRError &e) {
        EXPECT_EQ(e.errorCase(), ASRError::Case::notInitialized);
    }
    manager.initialize(models);
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_EQ(manager.vocabulary().value(3), QStringLiteral("\u2581world"));
    try {
        manager.transcribe(std::vector<float>(15999, 0.0f));
        FAIL() << "transcribed 15999 samples";
    } catch (const ASRError &e) {
        EXPECT_EQ(e.errorCase(), ASRError::Case::invalidAudioData);
    }
    // A refused call re-primes nothing.
    EXPECT_TRUE(isFresh(manager.microphoneDecoderState()));
    EXPECT_TRUE(isFresh(manager.systemDecoderState()));

    const ASRResult silence = manager.transcribe(std::vector<float>(16000, 0.0f), AudioSource::system);
    EXPECT_EQ(silence.text, QString());
    EXPECT_DOUBLE_EQ(silence.duration, 1.0);
    EXPECT_FLOAT_EQ(silence.confidence, 0.1f);
    // Success re-primes both sources, not only the one used.
    EXPECT_TRUE(isPrimed(manager.microphoneDecoderState()));
    EXPECT_TRUE(isPrimed(manager.systemDecoderState()));

    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_TRUE(isFresh(manager.microphoneDecoderState()));
    try {
        manager.resetDecoderState(AudioSource::microphone);
        FAIL() << "primed without a decoder";
    } catch (const ASRError &e) {
        EXPECT_EQ(e.errorCase(), ASRError::Case::notInitialized);
    }
    manager.initialize(models);
    EXPECT_TRUE(manager.isAvailable());
}

TEST_F(AsrManagerTest, SingleWindowTextConfidenceAndTimings)
{
    AsrManager manager;
    manager.initialize(models);
    // "▁hel" at frame 2 (duration 2 frames), "lo" at 4, "▁world" at 7; 3 s of audio.
    const auto audio = scriptedAudio(48000, {{2, once(1, 0.9f, 2)}, {4, once(2, 0.8f)}, {7, once(3, 0.7f)}});
    const ASRResult r = manager.transcribe(audio);
    EXPECT_EQ(r.text, QStringLiteral("hello world"));
    EXPECT_DOUBLE_EQ(r.duration, 3.0);
    EXPECT_FLOAT_EQ(r.confidence, (0.9f + 0.8f + 0.7f) / 3.0f);
    ASSERT_TRUE(r.tokenTimings);
    ASSERT_EQ(r.tokenTimings->size(), 3u);
    const auto &t = *r.tokenTimings;
    EXPECT_EQ(t[0].token, QStringLiteral(" hel"));
    EXPECT_EQ(t[1].token, QStringLiteral("lo"));
    EXPECT_EQ(t[2].tokenId, 3);
    EXPECT_DOUBLE_EQ(t[0].startTime, 2 * 0.08);
    EXPECT_DOUBLE_EQ(t[0].endTime, 2 * 0.08 + 2 * 0.08);
    EXPECT_DOUBLE_EQ(t[1].startTime, 4 * 0.08);
    // The decoder counts the blank frames after a token into its duration.
    EXPECT_DOUBLE_EQ(t[1].endTime, 4 * 0.08 + 3 * 0.08);
    EXPECT_DOUBLE_EQ(t[2].startTime, 7 * 0.08);
    EXPECT_FLOAT_EQ(t[2].confidence, 0.7f);

    // The re-primed states carry the next transcription the same way.
    EXPECT_EQ(manager.transcribe(audio).text, QStringLiteral("hello world"));
}

TEST_F(AsrManagerTest, LongAudioRunsOverlappingWindowsWithOneState)
{
    AsrManager manager;
    manager.initialize(models);
    // 30 s: windows 0-204,800 (frames 0-159), 153,600-384,000 (frames 120-299) and the last one
    // widened back to 240,000-480,000 (offset 187, half a frame off the frame grid). The second
    // window continues 20 frames in (frame 140) and sees a, b and c again: they are dropped.
    const auto audio = scriptedAudio(
        480000,
        {{150, once(5, 0.9f)}, {152, once(6, 0.8f)}, {154, once(7, 0.7f)}, {200, once(8, 0.6f)}, {330, once(9, 0.5f)}});
    const ASRResult r = manager.transcribe(audio);
    EXPECT_EQ(r.text, QStringLiteral("a b c d e"));
    EXPECT_DOUBLE_EQ(r.duration, 30.0);
    EXPECT_FLOAT_EQ(r.confidence, (0.9f + 0.8f + 0.7f + 0.6f + 0.5f) / 5.0f);
    ASSERT_TRUE(r.tokenTimings);
    std::vector<double> starts, ends;
    for (const auto &t : *r.tokenTimings) {
        starts.push_back(t.startTime);
        ends.push_back(t.endTime);
    }
    const std::vector<double> expectedStarts{150 * 0.08, 152 * 0.08, 154 * 0.08, 200 * 0.08, 330 * 0.08};
    ASSERT_EQ(starts.size(), expectedStarts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        EXPECT_NEAR(starts[i], expectedStarts[i], 1e-9) << i;
        // Without durations a token ends where the next one starts.
        EXPECT_NEAR(ends[i], i + 1 < starts.size() ? expectedStarts[i + 1] : expectedStarts[i] + 0.08, 1e-9) << i;
    }
    EXPECT_TRUE(isPrimed(manager.microphoneDecoderState()));
}

TEST_F(AsrManagerTest, StreamingChunksContinueTheSourceState)
{
    AsrManager manager;
    manager.initialize(models);
    const auto first = manager.transcribeStreamingChunk(scriptedAudio(32000, {{2, once(5, 0.9f)}, {4, once(6, 0.8f)}}),
                                                        AudioSource::system);
    EXPECT_EQ(first.tokens, (std::vector<int>{5, 6}));
    EXPECT_EQ(first.timestamps, (std::vector<int>{2, 4}));
    // The state moved on for the system source only.
    EXPECT_EQ(manager.systemDecoderState().lastToken, 6);
    EXPECT_FALSE(manager.microphoneDecoderState().lastToken);

    // The next chunk repeats the two tokens: they go, with their timestamps and confidences.
    const auto second = manager.transcribeStreamingChunk(
        scriptedAudio(48000, {{22, once(5, 0.9f)}, {24, once(6, 0.8f)}, {26, once(7, 0.7f)}}), AudioSource::system,
        first.tokens);
    EXPECT_EQ(second.tokens, (std::vector<int>{7}));
    EXPECT_EQ(second.timestamps, (std::vector<int>{26}));
    ASSERT_EQ(second.confidences.size(), 1u);
    EXPECT_FLOAT_EQ(second.confidences[0], 0.7f);
}

TEST_F(AsrManagerTest, V2SetDecodesWithItsBlank)
{
    AsrManager manager;
    manager.initialize(AsrModels::load(modelSetFolder(QStringLiteral("parakeet-tdt-0.6b-v2-coreml")), std::nullopt,
                                                      AsrModelVersion::v2));
    const Frame hello{1, 0.9f, 1, 1024, 0.5f, 1};
    const ASRResult r = manager.transcribe(scriptedAudio(20000, {{3, hello}}, 1024));
    EXPECT_EQ(r.text, QStringLiteral("hel"));
}

namespace {
// The set's decoder, failing once armed every run the manager primes with (token 0; the
// transcription itself feeds the blank and the scripted tokens).
class FailingPrimingDecoder : public MLCustomModel {
public:
    explicit FailingPrimingDecoder(std::shared_ptr<MLModel> decoder) : m_decoder(std::move(decoder)) {}
    MLDictionaryFeatureProvider prediction(const MLFeatureProvider &input,
                                           const MLPredictionOptions &options) const override
    {
        const auto target = input.featureValue(QStringLiteral("targets"));
        if (armed && target && target->multiArrayValue().value(0) == 0)
            throw std::runtime_error("decoder unavailable");
        return m_decoder->prediction(input, options);
    }
    mutable bool armed = false;

private:
    std::shared_ptr<MLModel> m_decoder;
};
} // namespace

TEST_F(AsrManagerTest, AFailedPrimingAfterATranscriptionKeepsTheTranscript)
{
    auto failing = std::make_shared<FailingPrimingDecoder>(models.decoder);
    AsrModels set = models;
    set.decoder = MLModel::fromCustomModel(failing, models.decoder->modelDescription());
    AsrManager manager;
    manager.initialize(set);
    const auto audio = scriptedAudio(48000, {{2, once(1, 0.9f, 2)}, {4, once(2, 0.8f)}, {7, once(3, 0.7f)}});
    manager.resetDecoderState();

    failing->armed = true;
    EXPECT_EQ(manager.transcribe(audio).text, QStringLiteral("hello world"));
    // The next call primes first, and fails while the decoder still cannot.
    EXPECT_THROW(manager.transcribe(audio), std::runtime_error);

    failing->armed = false;
    EXPECT_EQ(manager.transcribe(audio).text, QStringLiteral("hello world"));
    EXPECT_TRUE(isPrimed(manager.microphoneDecoderState()));
    EXPECT_TRUE(isPrimed(manager.systemDecoderState()));
}
