/*
 * Runs computeLogMel on real speech, silence, input shorter than one frame and a long tone, and
 * compares the frames it returns with a NumPy reference, with a constant or with an uninterrupted
 * run. Both sides of the NumPy comparison take their mel filters from the same model file, while
 * the other tests fill in flat filters and so need no test data.
 */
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
    // The default padding adds 480000 samples, 30 s at 16 kHz, and a frame starts every 160
    // samples: 656000 / 160 = 4100.
    EXPECT_EQ(mel.nFrames, (176000 + 480000) / 160);
    // Fatal on a mismatch, because the loop indexes mel.data by the reference's length.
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
    // The last argument is the padding. With 0, the 100 samples do not fill one step of 160, so no
    // frame comes out.
    const LogMel mel = computeLogMel(pool, silence.data(), 100, filters, 0);
    EXPECT_EQ(mel.nMel, 128);
    EXPECT_EQ(mel.nFrames, 0);
    const LogMel padded = computeLogMel(pool, silence.data(), 100, filters);
    EXPECT_EQ(padded.nFrames, (100 + 480000) / 160);
    for (float v : padded.data)
        EXPECT_FLOAT_EQ(v, (-10.0f + 4.0f) / 4.0f); // all power is zero: the floor of log10(1e-10)
}

// A long recording's spectrogram asks whether to stop between chunks of frames and stops at the
// first yes; a no all the way through changes nothing.
TEST(LogMel, AbortEndsTheSpectrogramBetweenChunks)
{
    MelFilters filters;
    filters.nMel = 80;
    filters.nFft = 201;
    filters.weights.assign(80 * 201, 0.001f);
    ThreadPool pool(2);
    std::vector<float> tone(size_t(60 * kSampleRate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * std::sin(float(i) * 0.05f);
    const LogMel whole = computeLogMel(pool, tone.data(), int64_t(tone.size()), filters);

    struct Case {
        const char *name;
        int yesAtQuestion; // 0: never
        bool empty;
    };
    for (const Case c : {Case{"never", 0, false}, Case{"at once", 1, true}, Case{"half-way", 20, true}}) {
        SCOPED_TRACE(c.name);
        int questions = 0;
        // Counts before comparing, so 0 is not matched by any question. The yes is given once:
        // asking again would get a no and push the count past yesAtQuestion.
        const std::function<bool()> abort = [&] { return ++questions == c.yesAtQuestion; };
        const LogMel mel = computeLogMel(pool, tone.data(), int64_t(tone.size()), filters, 30 * kSampleRate, abort);
        if (c.empty) {
            EXPECT_EQ(mel.nFrames, 0);
            EXPECT_TRUE(mel.data.empty());
            EXPECT_EQ(questions, c.yesAtQuestion);
        } else {
            EXPECT_EQ(mel.data, whole.data);
            // Shows that question 20 of the half-way case falls before the end of the work.
            EXPECT_GT(questions, 20);
        }
    }
}
