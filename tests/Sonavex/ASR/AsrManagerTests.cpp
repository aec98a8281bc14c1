#include "AsrTestSupport.h"

#include "Sonavex/ASR/AsrManager.h"
#include "Sonavex/ASR/ChunkProcessor.h"

#include <gtest/gtest.h>

using namespace sonavex;
using namespace sonavex::asrtest;

namespace {
constexpr float B = 8192;
Frame once(float token, float prob, float dur = 1) { return {token, prob, dur, B, 0.5f, 1}; }

class AsrManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        bool skipped = false;
        if (scriptedModelsFolder(why, skipped).isEmpty()) {
            if (skipped) GTEST_SKIP() << why.toStdString();
            FAIL() << why.toStdString();
        }
        models = AsrModels::load(modelSetFolder(QStringLiteral("parakeet-tdt-0.6b-v3-coreml")), std::nullopt);
    }
    // The scripted decoder counts its runs in h and sums the tokens fed in c.
    static bool isPrimed(const TdtDecoderState &s) {
        return s.hiddenState.value(0) == 1 && s.cellState.value(0) == 0 && !s.lastToken && !s.timeJump;
    }
    static bool isFresh(const TdtDecoderState &s) { return s.hiddenState.value(0) == 0 && !s.lastToken; }

    AsrModels models;
};
} // namespace

TEST_F(AsrManagerTest, LifecycleAndInputChecks) {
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

TEST_F(AsrManagerTest, SingleWindowTextConfidenceAndTimings) {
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
}
