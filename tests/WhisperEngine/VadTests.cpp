#include "TestSupport.h"

#include "WhisperEngine/SileroVad.h"

#include <cmath>
#include <fstream>
#include <random>

using namespace whisperengine;
using namespace enginetest;

TEST(Vad, ProbabilitiesMatchNumpyAndSegmentsCoverTheSpeech)
{
    const std::string model = testdata("silero-v6.2.0-ggml.bin");
    REQUIRE_TESTDATA(model);
    REQUIRE_TESTDATA(testdata("jfk.wav"));
    auto vad = VadContext::fromFile(model);
    EXPECT_EQ(vad->hparams().modelType, "silero-16k");
    EXPECT_EQ(vad->hparams().versionMajor, 6);
    EXPECT_EQ(vad->windowSize(), 512);

    const std::vector<float> samples = readWav16(testdata("jfk.wav"));
    ASSERT_TRUE(vad->detectSpeech(samples.data(), int64_t(samples.size())));
    const std::vector<float> &probs = vad->probabilities();
    EXPECT_EQ(probs.size(), (samples.size() + 511) / 512);

    if (haveNumpy()) {
        TempDir tmp;
        ASSERT_TRUE(runPython(script("reference_vad.py") + " " + model + " " + testdata("jfk.wav") + " " +
                              tmp.file("probs.f32")));
        const std::vector<float> want = readFloats(tmp.file("probs.f32"));
        ASSERT_EQ(want.size(), probs.size());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(probs[i], want[i], 1e-4) << "chunk " << i;
    } else {
        std::fprintf(stderr, "python3 with numpy missing: the NumPy comparison is skipped\n");
    }

    // The speech: "And so my fellow Americans" starts at about 0.3 s, the last word ends near 10.6 s,
    // with clear pauses in between.
    const std::vector<VadSegment> segs = vad->segmentsFromProbabilities(defaultVadParams());
    // Four stretches of speech.
    ASSERT_EQ(segs.size(), 4u);
    EXPECT_LT(segs.front().t0, 40.0f);
    EXPECT_GT(segs.back().t1, 1000.0f);
    float speech = 0;
    for (size_t i = 0; i < segs.size(); ++i) {
        EXPECT_LT(segs[i].t0, segs[i].t1);
        if (i)
            EXPECT_LE(segs[i - 1].t1, segs[i].t0);
        speech += segs[i].t1 - segs[i].t0;
    }
    EXPECT_GT(speech, 600.0f);
    EXPECT_LT(speech, 1050.0f);

    // With a long minimum silence, the pauses no longer split the speech.
    VadParams joined = defaultVadParams();
    joined.minSilenceDurationMs = 2000;
    EXPECT_LT(vad->segmentsFromProbabilities(joined).size(), segs.size());

    // Silence has no speech; empty input is refused.
    const std::vector<float> silence(16000, 0.0f);
    ASSERT_TRUE(vad->detectSpeech(silence.data(), int64_t(silence.size())));
    for (float p : vad->probabilities())
        EXPECT_LT(p, 0.5f);
    EXPECT_TRUE(vad->segmentsFromProbabilities(defaultVadParams()).empty());
    EXPECT_FALSE(vad->detectSpeech(silence.data(), 0));
}

TEST(Vad, SegmentationRules)
{
    // 512-sample chunks of 32 ms: hand-made probability tracks.
    VadParams p = defaultVadParams();
    p.speechPadMs = 0;
    p.minSpeechDurationMs = 100;
    p.minSilenceDurationMs = 100;
    auto track = [](std::initializer_list<std::pair<int, float>> runs) {
        std::vector<float> probs;
        for (const auto &[count, value] : runs)
            probs.insert(probs.end(), size_t(count), value);
        return probs;
    };
    struct Case {
        const char *what;
        std::vector<float> probs;
        VadParams params;
        std::vector<std::pair<float, float>> want;
    };
    VadParams padded = p;
    padded.speechPadMs = 64;
    VadParams capped = p;
    capped.maxSpeechDurationS = 0.5f;
    capped.minSilenceDurationMs = 1000;
    VadParams widePad = p;
    widePad.speechPadMs = 150;
    const std::vector<Case> cases = {
        {"one stretch", track({{10, 0.1f}, {20, 0.9f}, {10, 0.1f}}), p, {{10 * 3.2f, 30 * 3.2f}}},
        {"too short", track({{10, 0.1f}, {2, 0.9f}, {10, 0.1f}}), p, {}},
        {"short pause bridged",
         track({{5, 0.1f}, {10, 0.9f}, {2, 0.1f}, {10, 0.9f}, {10, 0.1f}}),
         p,
         {{5 * 3.2f, 27 * 3.2f}}},
        {"hysteresis keeps speech between thresholds",
         track({{5, 0.1f}, {10, 0.9f}, {10, 0.4f}, {10, 0.1f}}),
         p,
         {{5 * 3.2f, 25 * 3.2f}}},
        {"speech to the end", track({{5, 0.1f}, {10, 0.9f}}), p, {{5 * 3.2f, 15 * 3.2f}}},
        {"padding, clamped at the start",
         track({{1, 0.1f}, {10, 0.9f}, {10, 0.1f}}),
         padded,
         {{0.0f, 11 * 3.2f + 6.4f}}},
        {"segments under 200 ms apart are merged",
         track({{5, 0.1f}, {10, 0.9f}, {5, 0.1f}, {10, 0.9f}, {10, 0.1f}}),
         p,
         {{5 * 3.2f, 30 * 3.2f}}},
        {"segments 224 ms apart stay apart",
         track({{5, 0.1f}, {10, 0.9f}, {7, 0.1f}, {10, 0.9f}, {10, 0.1f}}),
         p,
         {{5 * 3.2f, 15 * 3.2f}, {22 * 3.2f, 32 * 3.2f}}},
        {"padding wider than half the gap shares it",
         track({{5, 0.1f}, {10, 0.9f}, {7, 0.1f}, {10, 0.9f}, {10, 0.1f}}),
         widePad,
         {{1.0f, 15 * 3.2f + 11.2f}, {15 * 3.2f + 11.2f, 32 * 3.2f + 15.0f}}},
        // 0.5 s less a chunk: cut at the pause of over 98 ms when there is one (the segments
        // stay apart, 256 ms), else where the limit is reached (the pieces are merged again).
        {"long speech cut",
         track({{10, 0.9f}, {8, 0.1f}, {20, 0.9f}, {40, 0.1f}}),
         capped,
         {{0, 10 * 3.2f}, {18 * 3.2f, 38 * 3.2f}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<VadSegment> got = speechSegments(c.probs, 512, int64_t(c.probs.size()) * 512, c.params);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].t0, c.want[i].first, 0.01f);
            EXPECT_NEAR(got[i].t1, c.want[i].second, 0.01f);
        }
    }
}

TEST(Vad, RejectsBrokenModelFiles)
{
    const std::string model = testdata("silero-v6.2.0-ggml.bin");
    REQUIRE_TESTDATA(model);
    std::ifstream in(model, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TempDir tmp;
    auto attempt = [&](const std::string &content) -> std::string {
        std::ofstream(tmp.file("m.bin"), std::ios::binary) << content;
        try {
            VadContext::fromFile(tmp.file("m.bin"));
        } catch (const LoadError &e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(attempt(bytes), "");
    for (size_t cut : {size_t(0), size_t(3), size_t(10), size_t(40), size_t(120), size_t(5000), bytes.size() - 1})
        EXPECT_NE(attempt(bytes.substr(0, cut)), "") << "cut at " << cut;
    std::string wrongWindow = bytes;
    wrongWindow[30] = 1; // window size 512 → 513
    EXPECT_NE(attempt(wrongWindow).find("window"), std::string::npos);
    EXPECT_NE(attempt("not a model").find("bad magic"), std::string::npos);
    EXPECT_THROW(VadContext::fromFile(tmp.file("absent.bin")), LoadError);
}

namespace {
// A small Silero network in the ggml layout (random weights) whose transform basis has the
// given filter length: four convolutions of 8 channels, a recurrent layer of 8.
std::string sileroFile(int32_t filterLength)
{
    std::string b;
    auto i32 = [&](int32_t v) { b.append(reinterpret_cast<const char *>(&v), 4); };
    std::mt19937 rng(3);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    auto tensor = [&](const std::string &name, std::vector<int32_t> dims) {
        i32(int32_t(dims.size()));
        i32(int32_t(name.size()));
        i32(0); // f32
        int64_t count = 1;
        for (int32_t d : dims) {
            i32(d);
            count *= d;
        }
        b += name;
        for (int64_t i = 0; i < count; ++i) {
            const float v = normal(rng);
            b.append(reinterpret_cast<const char *>(&v), 4);
        }
    };
    const int32_t bins = filterLength / 2 + 1, c = 8, hidden = 8;
    i32(int32_t(kGgmlMagic));
    i32(10);
    b += "silero-16k";
    for (int32_t v : {6, 2, 0, 512, 64, 4, bins, c, 3, c, c, 3, c, c, 3, c, c, 3, c, hidden, hidden, 1})
        i32(v);
    tensor("_model.stft.forward_basis_buffer", {filterLength, 1, 2 * bins});
    for (int i = 0; i < 4; ++i) {
        const std::string prefix = "_model.encoder." + std::to_string(i) + ".reparam_conv.";
        tensor(prefix + "weight", {3, i == 0 ? bins : c, c});
        tensor(prefix + "bias", {c});
    }
    tensor("_model.decoder.rnn.weight_ih", {c, 4 * hidden});
    tensor("_model.decoder.rnn.weight_hh", {hidden, 4 * hidden});
    tensor("_model.decoder.rnn.bias_ih", {4 * hidden});
    tensor("_model.decoder.rnn.bias_hh", {4 * hidden});
    tensor("_model.decoder.decoder.2.weight", {1, hidden, 1});
    tensor("_model.decoder.decoder.2.bias", {1});
    return b;
}
} // namespace

TEST(Vad, TransformFilterMustFitTheChunk)
{
    // Each 512-sample chunk goes in with the 64 samples before it and a right padding of a
    // quarter filter: filters up to 768 samples fit, longer ones would be read past the chunk.
    TempDir tmp;
    std::vector<float> noise(16000);
    std::mt19937 rng(9);
    std::normal_distribution<float> normal(0.0f, 0.3f);
    for (float &v : noise)
        v = normal(rng);
    for (int32_t filterLength : {256, 768, 770, 2304}) {
        SCOPED_TRACE(filterLength);
        std::ofstream(tmp.file("m.bin"), std::ios::binary) << sileroFile(filterLength);
        if (filterLength > 768) {
            try {
                VadContext::fromFile(tmp.file("m.bin"));
                ADD_FAILURE() << "loaded";
            } catch (const LoadError &e) {
                EXPECT_NE(std::string(e.what()).find("filter length " + std::to_string(filterLength)),
                          std::string::npos)
                    << e.what();
            }
            continue;
        }
        auto vad = VadContext::fromFile(tmp.file("m.bin"));
        ASSERT_TRUE(vad->detectSpeech(noise.data(), int64_t(noise.size())));
        ASSERT_EQ(vad->probabilities().size(), 32u);
        for (float p : vad->probabilities()) {
            EXPECT_GT(p, 0.0f);
            EXPECT_LT(p, 1.0f);
        }
    }
}
