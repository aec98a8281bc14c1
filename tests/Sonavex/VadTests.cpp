#include "SonavexTestSupport.h"

#include "Sonavex/VAD/VadManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sonavex;
using namespace sonavex::test;

namespace {

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

// A voice-activity model that answers from a script: call k gets probability script[k] (the
// last value once the script runs out) and a hidden state one higher than it was given.
struct ScriptedModel {
    std::vector<float> script;
    QString probabilityName = QStringLiteral("vad_output");
    QString hiddenName = QStringLiteral("new_hidden_state");
    QString cellName = QStringLiteral("new_cell_state");
    int64_t stateLength = 128;
    struct Call {
        std::vector<float> audio;
        std::vector<float> hidden;
        std::vector<float> cell;
    };
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();

    VadManager::PredictionFunction function() const
    {
        return [self = *this](const MLDictionaryFeatureProvider &in) {
            Call call{in.multiArray(QStringLiteral("audio_input")).toFloatVector(),
                                    in.multiArray(QStringLiteral("hidden_state")).toFloatVector(),
                                                  in.multiArray(QStringLiteral("cell_state")).toFloatVector()};
            const size_t k = self.calls->size();
            self.calls->push_back(call);
            const float p = self.script.empty() ? 0.0f : self.script[std::min(k, self.script.size() - 1)];
            MLDictionaryFeatureProvider out;
            MLMultiArray prob({1, 1}, MLMultiArrayDataType::float32);
            prob.setValue(0, p);
            MLMultiArray hidden({1, self.stateLength}, MLMultiArrayDataType::float32);
            MLMultiArray cell({1, self.stateLength}, MLMultiArrayDataType::float32);
            for (int64_t i = 0; i < self.stateLength && i < int64_t(call.hidden.size()); ++i) {
                hidden.setValue(i, call.hidden[size_t(i)] + 1.0);
                cell.setValue(i, call.cell[size_t(i)] - 1.0);
            }
            if (!self.probabilityName.isEmpty())
                out.insert(self.probabilityName, MLFeatureValue(prob));
            out.insert(self.hiddenName, MLFeatureValue(hidden));
            out.insert(self.cellName, MLFeatureValue(cell));
            return out;
        };
    }
};

// Chunk probabilities from runs of (count, probability).
std::vector<float> runs(std::initializer_list<std::pair<int, float>> parts)
{
    std::vector<float> out;
    for (const auto &[count, p] : parts)
        out.insert(out.end(), size_t(count), p);
    return out;
}

Ranges toRanges(const std::vector<VadSegment> &segments)
{
    Ranges out;
    for (const VadSegment &s : segments)
        out.emplace_back(std::llround(s.startTime * 16000.0), std::llround(s.endTime * 16000.0));
    return out;
}

Ranges segmentWith(const std::vector<float> &script, int64_t samples, const VadSegmentationConfig &config,
                   float threshold = 0.7f)
{
    ScriptedModel model;
    model.script = script;
    VadManager manager(VadConfig{threshold}, model.function());
    return toRanges(manager.segmentSpeech(std::vector<float>(size_t(samples), 0.0f), config));
}

} // namespace

TEST(VadTypes, DefaultsAndDerivedValues)
{
    const VadConfig &config = VadConfig::defaultConfig();
    EXPECT_FLOAT_EQ(config.threshold, 0.85f);
    EXPECT_FALSE(config.debugMode);
    EXPECT_EQ(config.computeUnits, MLComputeUnits::cpuAndNeuralEngine);

    const VadSegmentationConfig &d = VadSegmentationConfig::defaultConfig();
    EXPECT_EQ(d.minSpeechDuration, 0.15);
    EXPECT_EQ(d.minSilenceDuration, 0.75);
    EXPECT_EQ(d.maxSpeechDuration, 14.0);
    EXPECT_EQ(d.speechPadding, 0.1);
    EXPECT_FLOAT_EQ(d.silenceThresholdForSplit, 0.3f);
    EXPECT_FALSE(d.negativeThreshold.has_value());
    EXPECT_FLOAT_EQ(d.negativeThresholdOffset, 0.15f);
    EXPECT_EQ(d.minSilenceAtMaxSpeech, 0.098);
    EXPECT_TRUE(d.useMaxPossibleSilenceAtMaxSpeech);

    EXPECT_NEAR(d.effectiveNegativeThreshold(0.85f), 0.70f, 1e-6);
    EXPECT_NEAR(d.effectiveNegativeThreshold(0.7f), 0.55f, 1e-6);
    EXPECT_FLOAT_EQ(d.effectiveNegativeThreshold(0.1f), 0.01f);
    VadSegmentationConfig explicitNegative(0.15, 0.75, 14.0, 0.1, 0.3f, 0.2f);
    EXPECT_FLOAT_EQ(explicitNegative.effectiveNegativeThreshold(0.99f), 0.2f);

    // No limit at all is allowed; a padding above the minimum speech only stops development builds.
    VadSegmentationConfig unlimited(0.15, 0.75, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isinf(unlimited.maxSpeechDuration));
#ifdef NDEBUG
    VadSegmentationConfig widePadding(0.15, 0.75, 14.0, 0.2);
    EXPECT_EQ(widePadding.speechPadding, 0.2);
#endif

    const VadState initial = VadState::initial();
    EXPECT_EQ(initial.hiddenState, std::vector<float>(128, 0.0f));
    EXPECT_EQ(initial.cellState, std::vector<float>(128, 0.0f));
    EXPECT_EQ(initial.context, std::vector<float>(64, 0.0f));
    const VadStreamState stream = VadStreamState::initial();
    EXPECT_FALSE(stream.triggered);
    EXPECT_FALSE(stream.tempEndSample);
    EXPECT_EQ(stream.processedSamples, 0);

    const VadSegment segment{0.5, 1.25};
    EXPECT_EQ(segment.duration(), 0.75);
    EXPECT_EQ(segment.startSample(16000), 8000);
    EXPECT_EQ(segment.endSample(16000), 20000);
    EXPECT_EQ(segment.sampleCount(16000), 12000);
    const VadSegment early{1001.0 / 16000.0, 1.0};
    EXPECT_EQ(early.startSample(16000), 1000);

    EXPECT_EQ(VadError::modelProcessingFailed(QStringLiteral("x")).errorDescription(),
                                              QStringLiteral("Model processing failed: x"));
    EXPECT_EQ(VadError::modelProcessingFailed(QString()).errorDescription(),
              QStringLiteral("Model processing failed: "));
    EXPECT_EQ(VadError::notInitialized().errorDescription(), QStringLiteral("VAD system not initialized"));
    EXPECT_EQ(VadError::modelLoadingFailed().errorDescription(), QStringLiteral("Failed to load VAD model"));
    EXPECT_TRUE((VadStreamEvent{VadStreamEvent::Kind::speechEnd, 5, std::nullopt}).isEnd());
    EXPECT_FALSE((VadStreamEvent{VadStreamEvent::Kind::speechEnd, 5, std::nullopt}).isStart());
}

TEST(VadTypesDeathTest, InvalidSegmentationSettingsStop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(VadSegmentationConfig(0.15, 0.75, 0.0), "maxSpeechDuration must be positive");
    EXPECT_DEATH(VadSegmentationConfig(-1.0), "minSpeechDuration must be non-negative");
    EXPECT_DEATH(VadSegmentationConfig(0.15, 0.75, 14.0, 0.1, 1.5f), "silenceThresholdForSplit must be in");
    EXPECT_DEATH(VadSegmentationConfig(0.15, 0.75, 14.0, 0.1, 0.3f, 1.2f), "negativeThreshold must be in");
}

TEST(VadRunner, ChunksContextAndState)
{
    ScriptedModel model;
    model.script = {0.2f, 0.9f};
    VadManager manager(VadConfig{0.9f}, model.function());
    EXPECT_TRUE(manager.isAvailable());

    std::vector<float> samples(4097);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i) / 8192.0f;
    const auto results = manager.processAudioSamples(samples);
    ASSERT_EQ(results.size(), 2u);
    ASSERT_EQ(model.calls->size(), 2u);
    const auto &first = (*model.calls)[0];
    const auto &second = (*model.calls)[1];
    ASSERT_EQ(first.audio.size(), 4160u);
    // No state given: zero context and zero recurrent state in front of the first chunk.
    EXPECT_EQ(std::vector<float>(first.audio.begin(), first.audio.begin() + 64), std::vector<float>(64, 0.0f));
    EXPECT_EQ(first.audio[64], samples[0]);
    EXPECT_EQ(first.audio[4159], samples[4095]);
    EXPECT_EQ(first.hidden, std::vector<float>(128, 0.0f));
    // The second chunk is one sample repeated, behind the last 64 samples of the first.
    EXPECT_EQ(std::vector<float>(second.audio.begin(), second.audio.begin() + 64),
              std::vector<float>(samples.begin() + 4032, samples.begin() + 4096));
    EXPECT_EQ(std::vector<float>(second.audio.begin() + 64, second.audio.end()),
              std::vector<float>(4096, samples[4096]));
    EXPECT_EQ(second.hidden, std::vector<float>(128, 1.0f));
    EXPECT_EQ(second.cell, std::vector<float>(128, -1.0f));
    EXPECT_FALSE(results[0].isVoiceActive);
    EXPECT_TRUE(results[1].isVoiceActive); // equal to the threshold
    EXPECT_EQ(results[1].outputState.context, std::vector<float>(64, samples[4096]));

    // Every whole-signal run starts afresh.
    model.calls->clear();
    manager.processAudioSamples(samples);
    EXPECT_EQ((*model.calls)[0].hidden, std::vector<float>(128, 0.0f));

    // Single chunks: short ones repeat their last sample, long ones are cut.
    model.calls->clear();
    const std::vector<float> shortChunk(100, 0.25f);
    manager.processChunk(shortChunk);
    EXPECT_EQ(std::vector<float>((*model.calls)[0].audio.begin() + 64, (*model.calls)[0].audio.end()),
              std::vector<float>(4096, 0.25f));
    manager.processChunk({});
    EXPECT_EQ((*model.calls)[1].audio, std::vector<float>(4160, 0.0f));
    std::vector<float> longChunk(5000);
    for (size_t i = 0; i < longChunk.size(); ++i)
        longChunk[i] = float(i);
    const VadResult cut = manager.processChunk(longChunk);
    EXPECT_EQ((*model.calls)[2].audio.back(), 4095.0f);
    EXPECT_EQ(cut.outputState.context, std::vector<float>(longChunk.begin() + 4032, longChunk.begin() + 4096));
}

TEST(VadRunner, OutputsAreFoundByContainedNameAndFailuresAreReported)
{
    ScriptedModel model;
    model.script = {0.6f};
    model.probabilityName = QStringLiteral("VAD_OUTPUT_0");
    model.hiddenName = QStringLiteral("out_new_hidden_state");
    model.cellName = QStringLiteral("New_Cell_State");
    VadManager found(VadConfig{}, model.function());
    EXPECT_FLOAT_EQ(found.processChunk(std::vector<float>(4096, 0.0f)).probability, 0.6f);

    ScriptedModel missing;
    missing.probabilityName.clear();
    VadManager noOutput(VadConfig{}, missing.function());
    try {
        noOutput.processChunk(std::vector<float>(4096, 0.0f));
        ADD_FAILURE() << "no error";
    } catch (const VadError &e) {
        EXPECT_EQ(e.code(), VadError::Code::modelProcessingFailed);
        EXPECT_EQ(e.errorDescription(),
                  QStringLiteral("Model processing failed: Model processing failed: No VAD output"));
    }

    ScriptedModel shortState;
    shortState.stateLength = 10;
    VadManager tooShort(VadConfig{}, shortState.function());
    EXPECT_THROW(tooShort.processChunk(std::vector<float>(4096, 0.0f)), VadError);

    VadManager logicOnly(VadManager::SkipModelLoading{false});
    EXPECT_FALSE(logicOnly.isAvailable());
    EXPECT_TRUE(logicOnly.processAudioSamples({}).empty());
    EXPECT_TRUE(logicOnly.segmentSpeechAudio({}).empty());
    try {
        logicOnly.processChunk(std::vector<float>(10, 0.0f));
        ADD_FAILURE() << "no error";
    } catch (const VadError &e) {
        EXPECT_EQ(e.code(), VadError::Code::notInitialized);
    }
    EXPECT_THROW(logicOnly.segmentSpeech(std::vector<float>(5000, 0.0f)), VadError);
}

TEST(VadSegmentation, DetectorCases)
{
    const VadSegmentationConfig defaults;
    const float s = 0.9f, q = 0.1f;
    struct Case {
        const char *name;
        std::vector<float> script;
        int64_t samples;
        Ranges expected;
    };
    const std::vector<Case> cases = {
        {"all silent", runs({{10, q}}), 40960, {}},
        {"one short speech chunk", {s}, 1000, {}},
        {"one speech chunk of 3000 samples", {s}, 3000, {{0, 3000}}},
        {"long silence closes the segment", runs({{10, s}, {5, q}, {10, s}}), 102400, {{0, 42560}, {59840, 102400}}},
        {"short silence stays inside", runs({{10, s}, {2, q}, {10, s}}), 90112, {{0, 90112}}},
        {"a dip between the thresholds neither ends nor starts silence",
         runs({{10, s}, {5, 0.6f}, {10, s}}),
         102400,
         {{0, 102400}}},
        {"60 s of speech is split without candidates",
         runs({{235, s}}),
         960000,
         {{0, 218688}, {219584, 439872}, {440768, 661056}, {661952, 882240}, {883136, 960000}}},
        {"tied candidates: the earlier wins",
         runs({{20, s}, {2, q}, {20, s}, {1, 0.5f}, {1, q}, {30, s}}),
         303104,
         {{0, 83520}, {88512, 303104}}},
        {"a qualifying silence beats a longer one",
         runs({{20, s}, {3, 0.4f}, {20, s}, {1, q}, {30, s}}),
         303104,
         {{0, 177728}, {178624, 303104}}},
        {"speech after a long silence", runs({{63, q}, {20, s}}), 339968, {{256448, 339968}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VadManager::detectSpeechSampleRanges(c.script, c.samples, 0.7f, defaults), c.expected);
        EXPECT_EQ(segmentWith(c.script, c.samples, defaults), c.expected);
    }
}

TEST(VadSegmentation, SplitSettings)
{
    const float s = 0.9f;
    // Every candidate above the split threshold: the longest, or with the option off the last.
    const auto script = runs({{20, s}, {3, 0.5f}, {10, s}, {1, 0.5f}, {30, s}});
    EXPECT_EQ(VadManager::detectSpeechSampleRanges(script, 262144, 0.7f, VadSegmentationConfig()),
              (Ranges{{0, 83520}, {92608, 262144}}));
    VadSegmentationConfig lastCandidate;
    lastCandidate.useMaxPossibleSilenceAtMaxSpeech = false;
    EXPECT_EQ(VadManager::detectSpeechSampleRanges(script, 262144, 0.7f, lastCandidate),
              (Ranges{{0, 136768}, {137664, 262144}}));

    // No maximum: never split.
    const VadSegmentationConfig unlimited(0.15, 0.75, std::numeric_limits<double>::infinity());
    EXPECT_EQ(VadManager::detectSpeechSampleRanges(runs({{235, s}}), 960000, 0.7f, unlimited), (Ranges{{0, 960000}}));

    // Gaps narrower than twice the padding are shared between the neighbours.
    VadSegmentationConfig widePadding;
    widePadding.minSpeechDuration = 0.2;
    widePadding.speechPadding = 0.2;
    EXPECT_EQ(VadManager::detectSpeechSampleRanges(runs({{118, s}}), 480000, 0.7f, widePadding),
              (Ranges{{0, 219136}, {219136, 440320}, {440320, 480000}}));

    EXPECT_TRUE(VadManager::detectSpeechSampleRanges({}, 1000, 0.7f, VadSegmentationConfig()).empty());
    VadManager logicOnly(VadManager::SkipModelLoading{});
    EXPECT_TRUE(logicOnly.segmentSpeech(std::vector<VadResult>(3), 0).empty());
}

TEST(VadSegmentation, RangesStayWithinTheirBounds)
{
    // A pseudo-random mix of speech, dips and silence over about two minutes.
    std::vector<float> script;
    uint32_t x = 12345;
    float current = 0.9f;
    for (int i = 0; i < 500; ++i) {
        x = x * 1103515245u + 12345u;
        if ((x >> 16) % 7 == 0)
            current = std::array<float, 4>{0.9f, 0.1f, 0.6f, 0.25f}[(x >> 8) % 4];
        script.push_back(current);
    }
    const int64_t length = int64_t(script.size()) * 4096 - 1000;
    const Ranges ranges = VadManager::detectSpeechSampleRanges(script, length, 0.7f, VadSegmentationConfig());
    ASSERT_FALSE(ranges.empty());
    int64_t previousEnd = 0;
    for (const auto &[start, end] : ranges) {
        EXPECT_LE(end - start, 220288);
        EXPECT_GE(end - start, 2400);
        EXPECT_GE(start, previousEnd);
        EXPECT_LE(end, length);
        previousEnd = end;
    }
}

TEST(VadSegmentation, SlicesFollowTheSegmentTimes)
{
    ScriptedModel model;
    model.script = runs({{63, 0.1f}, {20, 0.9f}});
    VadManager manager(VadConfig{0.7f}, model.function());
    std::vector<float> samples(339968);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i);
    const auto slices = manager.segmentSpeechAudio(samples);
    ASSERT_EQ(slices.size(), 1u);
    // 256448 / 16000 s multiplies back to 256447.99…, so the slice starts one sample early.
    EXPECT_EQ(slices[0].front(), 256447.0f);
    EXPECT_EQ(slices[0].size(), size_t(339968 - 256447));
    EXPECT_TRUE(manager.segmentSpeechAudio({}).empty());
}

TEST(VadStreaming, StartAndEndEvents)
{
    const VadSegmentationConfig config;
    VadManager manager(VadManager::SkipModelLoading{}); // threshold 0.85, negative 0.70
    const VadState modelState = VadState::initial();
    auto feed = [&](const std::vector<float> &probabilities, int64_t chunk = 4096) {
        std::vector<VadStreamResult> results;
        VadStreamState state = manager.makeStreamState();
        for (float p : probabilities) {
            results.push_back(manager.streamingStateMachine(p, chunk, modelState, state, config, false, 1));
            state = results.back().state;
        }
        return results;
    };

    auto first = feed({0.9f});
    ASSERT_TRUE(first[0].event && first[0].event->isStart());
    EXPECT_EQ(first[0].event->sampleIndex, 0);
    EXPECT_EQ(first[0].state.processedSamples, 4096);
    EXPECT_TRUE(first[0].state.triggered);

    auto third = feed({0.1f, 0.1f, 0.9f});
    EXPECT_FALSE(third[0].event || third[1].event);
    EXPECT_EQ(third[2].event->sampleIndex, 6592);

    auto ending = feed(runs({{10, 0.9f}, {4, 0.1f}}));
    EXPECT_EQ(ending[10].state.tempEndSample, 45056);
    for (int i = 1; i < 13; ++i)
        EXPECT_FALSE(ending[size_t(i)].event) << i;
    ASSERT_TRUE(ending[13].event && ending[13].event->isEnd());
    EXPECT_EQ(ending[13].event->sampleIndex, 42560);
    EXPECT_FALSE(ending[13].state.triggered);
    EXPECT_FALSE(ending[13].state.tempEndSample);

    auto resumed = feed(runs({{10, 0.9f}, {3, 0.1f}, {1, 0.9f}}));
    EXPECT_FALSE(resumed[13].event);
    EXPECT_FALSE(resumed[13].state.tempEndSample);
    EXPECT_TRUE(resumed[13].state.triggered);

    // Between the thresholds: no pending end starts, and a pending one cannot complete.
    auto between = feed(runs({{2, 0.9f}, {3, 0.75f}}));
    EXPECT_FALSE(between.back().state.tempEndSample);
    auto pending = feed(runs({{2, 0.9f}, {1, 0.1f}, {5, 0.75f}, {1, 0.1f}}));
    for (size_t i = 1; i + 1 < pending.size(); ++i)
        EXPECT_FALSE(pending[i].event) << i;
    ASSERT_TRUE(pending.back().event && pending.back().event->isEnd());
    EXPECT_EQ(pending.back().event->sampleIndex, 12288 + 1600 - 4096);

    // Uneven chunks and times in seconds.
    VadStreamState state = manager.makeStreamState();
    state = manager.streamingStateMachine(0.1f, 5600, modelState, state, config, false, 1).state;
    for (const auto &[seconds, resolution, expected] : std::vector<std::tuple<bool, int, std::optional<double>>>{
             {true, 1, 0.3}, {true, 2, 0.25}, {false, 1, std::nullopt}}) {
        const auto r = manager.streamingStateMachine(0.9f, 4096, modelState, state, config, seconds, resolution);
        ASSERT_TRUE(r.event);
        EXPECT_EQ(r.event->sampleIndex, 4000);
        EXPECT_EQ(r.event->time, expected);
    }
    const auto atThird = feed({0.1f, 0.1f});
    const auto withSeconds =
        manager.streamingStateMachine(0.9f, 4096, modelState, atThird.back().state, config, true, 1);
    EXPECT_EQ(withSeconds.event->time, 0.4);
    const auto twoPlaces = manager.streamingStateMachine(0.9f, 4096, modelState, atThird.back().state, config, true, 2);
    EXPECT_EQ(twoPlaces.event->time, 0.41);
}

TEST(VadStreaming, ChunksGoThroughTheModel)
{
    ScriptedModel model;
    model.script = {0.1f, 0.9f};
    VadManager manager(VadConfig{}, model.function());
    VadStreamState state = manager.makeStreamState();
    auto r1 = manager.processStreamingChunk(std::vector<float>(1000, 0.5f), state);
    EXPECT_EQ(r1.state.processedSamples, 1000);
    EXPECT_EQ(r1.state.modelState.hiddenState, std::vector<float>(128, 1.0f));
    EXPECT_EQ((*model.calls)[0].audio.size(), 4160u);
    auto r2 = manager.processStreamingChunk(std::vector<float>(4096, 0.5f), r1.state);
    ASSERT_TRUE(r2.event && r2.event->isStart());
    EXPECT_EQ(r2.event->sampleIndex, 0);
    EXPECT_EQ((*model.calls)[1].hidden, std::vector<float>(128, 1.0f));

    VadManager logicOnly(VadManager::SkipModelLoading{});
    EXPECT_THROW(logicOnly.processStreamingChunk(std::vector<float>(4096, 0.0f), state), VadError);
}
