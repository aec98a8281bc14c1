#include "TestSupport.h"

#include "WhisperEngine/Compute.h"
#include "WhisperEngine/LogMel.h"

#include <cmath>

using namespace whisperengine;
using namespace enginetest;

TEST(LogMel, MatchesNumpyReferenceOnSpeech)
{
    REQUIRE_TESTDATA(testdata("jfk.wav"));
    REQUIRE_NUMPY();
    const std::string model = testdata("ggml-tiny-vocab-only.bin");
    TempDir tmp;
    ASSERT_TRUE(
        runPython(script("reference_logmel.py") + " " + model + " " + testdata("jfk.wav") + " " + tmp.file("mel.f32")));
    const std::vector<float> expected = readFloats(tmp.file("mel.f32"));

    const std::vector<float> samples = readWav16(testdata("jfk.wav"));
    ASSERT_EQ(samples.size(), 176000u);
    const WhisperFile file = readWhisperFile(model);
    ThreadPool pool(3);
    const LogMel mel = computeLogMel(pool, samples.data(), int64_t(samples.size()), file.filters);
    EXPECT_EQ(mel.nMel, 80);
    EXPECT_EQ(mel.nFrames, (176000 + 480000) / 160);
    ASSERT_EQ(expected.size(), mel.data.size());
    double maxErr = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        maxErr = std::max(maxErr, double(std::fabs(expected[i] - mel.data[i])));
    EXPECT_LT(maxErr, 2e-3);

    // A window past the end is the floor value.
    const std::vector<float> tail = mel.window(mel.nFrames - 10, 20);
    EXPECT_FLOAT_EQ(tail[15], mel.floorValue);
}

TEST(LogMel, ShortAndSilentInput)
{
    MelFilters filters;
    filters.nMel = 128;
    filters.nFft = 201;
    filters.weights.assign(128 * 201, 0.001f);
    ThreadPool pool(2);
    const std::vector<float> silence(100, 0.0f);
    const LogMel mel = computeLogMel(pool, silence.data(), 100, filters, 0);
    EXPECT_EQ(mel.nMel, 128);
    EXPECT_EQ(mel.nFrames, 0);
    const LogMel padded = computeLogMel(pool, silence.data(), 100, filters);
    EXPECT_EQ(padded.nFrames, (100 + 480000) / 160);
    for (float v : padded.data)
        EXPECT_FLOAT_EQ(v, (-10.0f + 4.0f) / 4.0f); // all power is zero: the floor of log10(1e-10)
}
