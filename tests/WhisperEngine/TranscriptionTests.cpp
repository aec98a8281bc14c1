/*
 * Runs whole transcriptions on small random-weight models and checks status codes, segment times,
 * window positions, retries and language, as the words themselves mean nothing. The logit rules
 * are tested on their own, without a model. Where a test needs an exact outcome, ScriptedDecoding
 * hooks into the logits callback and dictates the tokens of each decoding pass, so that window and
 * segment times can be worked out by hand. Segment and window times are in hundredths of a second
 * (cs), so 11 s of audio ends at 1100.
 */
#include "TestSupport.h"

#include "WhisperEngine/Whisper.h"

#include <cmath>
#include <limits>

using namespace whisperengine;
using namespace enginetest;

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();

// Call it after REQUIRE_TINY_MODELS: when the models cannot be made, tinyModels returns an empty
// string and the path built here points nowhere. The kind picks the weight format of the file.
std::unique_ptr<Context> tinyContext(const char *kind = "q8_0")
{
    return Context::fromFile(tinyModels() + "/model-" + kind + ".bin");
}

// Holds for any output of the random model: a segment does not end before it starts or after
// endCs, starts do not go backwards, and its tokens are plain text, with ids below the end-of-text
// token. Its text must be what those tokens decode to.
void expectWellFormed(const Context &ctx, int64_t endCs)
{
    int64_t last = 0;
    for (int i = 0; i < ctx.segmentCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(ctx.segmentT0(i), ctx.segmentT1(i));
        EXPECT_GE(ctx.segmentT0(i), last);
        EXPECT_LE(ctx.segmentT1(i), endCs);
        // Keeps the start and not the end, so this check orders the segments by start and does not
        // rule out an overlap.
        last = ctx.segmentT0(i);
        std::vector<int> ids;
        for (const TokenData &t : ctx.segments()[size_t(i)].tokens) {
            EXPECT_LT(t.id, ctx.model().vocab().special().eot);
            EXPECT_GT(t.p, 0.0f);
            ids.push_back(t.id);
        }
        EXPECT_EQ(ctx.segmentText(i), ctx.model().vocab().decode(ids));
    }
}
} // namespace

TEST(LogitRules, TimestampAndSuppressionRules)
{
    REQUIRE_TESTDATA(testdata("ggml-tiny-vocab-only.bin"));
    const WhisperFile file = readWhisperFile(testdata("ggml-tiny-vocab-only.bin"));
    const Vocabulary vocab(file.tokens, file.hparams.nVocab);
    const SpecialTokens &s = vocab.special();
    const int text = 440;
    const int ts = s.timestampBegin;
    struct Case {
        const char *what;
        std::vector<int> sampled;
        bool noTimestamps;
        std::vector<int> allowed;   // must stay finite
        std::vector<int> forbidden; // must become -inf
    };
    // Timestamp ts + n stands for n * 0.02 s. The first one may be at most 1.00 s, so ts + 50
    // passes and ts + 51 does not. After {ts + 10, text} a closing time of ts + 10 is allowed but
    // ts + 9 would go back. A closing ts + 30 must be followed by a timestamp no earlier than
    // itself, and once that pair is complete, text has to come next.
    const std::vector<Case> cases = {
        {"first token is an early timestamp", {}, false, {ts, ts + 50}, {text, s.eot, ts + 51, s.sot, s.noTimestamps}},
        {"text after an opening timestamp", {ts + 10}, false, {text, s.eot}, {ts + 10, ts + 20}},
        {"after text: a closing timestamp may equal the opening one",
         {ts + 10, text},
         false,
         {text, ts + 10, ts + 11, s.eot},
         {ts + 9, ts + 3}},
        {"closing timestamp: next is a timestamp",
         {ts + 10, text, ts + 30},
         false,
         {ts + 30, ts + 40},
         {text, ts + 29}},
        {"a new segment after a pair", {ts + 10, text, ts + 30, ts + 30}, false, {text}, {ts + 30, ts + 40}},
        {"no timestamps at all", {}, true, {text}, {ts, ts + 1500, s.eot, vocab.find(" ")}},
        {"later steps may end", {text}, true, {s.eot, vocab.find(" ")}, {s.languageBegin, s.transcribe}},
    };
    FullParams params = defaultFullParams(SamplingStrategy::Greedy);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        params.noTimestamps = c.noTimestamps;
        // Flat logits but text strongly ahead, so the timestamp-mass rule stays out of the way.
        std::vector<float> logits(size_t(vocab.size()), 0.0f);
        // The 1501 timestamps at logit 0 together weigh ln(1501), about 7.3, which stays below 12.
        logits[size_t(text)] = 12.0f;
        applyLogitRules(vocab, params, c.sampled, logits);
        for (int id : c.allowed)
            EXPECT_NE(logits[size_t(id)], -kInf) << vocab.tokenText(id);
        for (int id : c.forbidden)
            EXPECT_EQ(logits[size_t(id)], -kInf) << vocab.tokenText(id);
    }
    // When the timestamps together are likelier than the best text token, text is suppressed.
    params.noTimestamps = false;
    std::vector<float> logits(size_t(vocab.size()), -5.0f);
    logits[size_t(text)] = 3.0f;
    for (int id = ts + 20; id < ts + 60; ++id)
        logits[size_t(id)] = 1.0f; // each below the text token, together above it
    // The 40 timestamps at 1.0 together weigh 1 + ln(40), about 4.7, which beats the 3.0 of the
    // text token. Their times are later than the opening ts + 10, so the ordering rule leaves them
    // in.
    applyLogitRules(vocab, params, {ts + 10, text}, logits);
    EXPECT_EQ(logits[size_t(text)], -kInf);
    // The rules remove tokens by setting them to -inf and leave the logits of the others as they
    // were.
    EXPECT_EQ(logits[size_t(ts + 30)], 1.0f);
}

TEST(Transcription, TranscribesSpeechWithTheRandomModel)
{
    REQUIRE_TINY_MODELS();
    REQUIRE_TESTDATA(testdata("jfk.wav"));
    const std::vector<float> samples = readWav16(testdata("jfk.wav"));
    auto ctx = tinyContext();
    FullParams params = defaultFullParams(SamplingStrategy::Greedy);
    params.nThreads = 2;
    params.language = std::nullopt; // detect
    std::vector<std::string> printed;
    params.printRealtime = true;
    params.printCallback = [&](const std::string &line) { printed.push_back(line); };
    ASSERT_EQ(ctx->full(params, samples.data(), int64_t(samples.size())), kOk) << ctx->lastError();
    expectWellFormed(*ctx, 1100);
    // The callback gets one line per segment.
    EXPECT_EQ(size_t(ctx->segmentCount()), printed.size());
    // The random model may produce no segment at all, so the line format is checked only if
    // something was printed.
    if (!printed.empty())
        EXPECT_EQ(printed[0].rfind("[00:00:", 0), 0u) << printed[0];
    const Timings t = ctx->timings();
    // 11 s fit into a single 30 s window.
    EXPECT_EQ(t.windows, 1);
    EXPECT_GT(t.encodeMs, 0.0);
    EXPECT_GT(t.loadMs, 0.0);

    // Detected language: the likeliest language token after <|startoftranscript|>, the same
    // row the NumPy reference computed for the model's fixed mel input is checked in Forward.
    EXPECT_FALSE(ctx->language().empty());
    EXPECT_GE(ctx->model().vocab().languageToken(ctx->language()), 0);

    // Deterministic at temperature 0 without fallback; the segments are rebuilt every run.
    FullParams plain = params;
    // An increment of 0 leaves temperature 0 as the single attempt, so no random sampling comes in
    // and two runs can be compared.
    plain.temperatureInc = 0;
    plain.printCallback = nullptr;
    ASSERT_EQ(ctx->full(plain, samples.data(), int64_t(samples.size())), kOk);
    std::string first;
    for (int i = 0; i < ctx->segmentCount(); ++i)
        first += ctx->segmentText(i);
    // Clears the counters of the runs so far, so the window and fallback counts read at the end
    // belong to the next run alone.
    ctx->resetTimings();
    EXPECT_EQ(ctx->timings().windows, 0);
    ASSERT_EQ(ctx->full(plain, samples.data(), int64_t(samples.size())), kOk);
    std::string second;
    for (int i = 0; i < ctx->segmentCount(); ++i)
        second += ctx->segmentText(i);
    EXPECT_EQ(first, second);
    EXPECT_EQ(ctx->timings().fallbacks, 0);
    EXPECT_EQ(ctx->timings().windows, 1);
}

TEST(Transcription, FallbackLanguagePromptAndLongAudio)
{
    REQUIRE_TINY_MODELS();
    auto ctx = tinyContext("q5_0");
    std::vector<float> samples(size_t(16000 * 33));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * std::sin(float(i) * 0.05f) * std::sin(float(i) * 0.0003f);
    FullParams params = defaultFullParams(SamplingStrategy::Greedy);
    params.nThreads = 3;
    params.language = "de";
    params.initialPrompt = std::string(2000, 'a') + " words words words";
    // An average log probability is at most 0 and cannot reach 0.5.
    params.logprobThreshold = 0.5f; // nothing can pass: every temperature is tried
    ASSERT_EQ(ctx->full(params, samples.data(), int64_t(samples.size())), kOk) << ctx->lastError();
    EXPECT_EQ(ctx->language(), "de");
    const Timings t = ctx->timings();
    EXPECT_GE(t.windows, 2);               // 33 s need at least two 30 s windows
    // Six temperatures are one first attempt and five retries for each window.
    EXPECT_EQ(t.fallbacks, t.windows * 5); // 0.0, 0.2, … 1.0
    expectWellFormed(*ctx, 3300);

    // Without timestamps each window is one segment spanning it.
    params.logprobThreshold = -1e9f;
    params.noSpeechThreshold = 1.0f;
    params.noTimestamps = true;
    params.initialPrompt = std::string();
    ASSERT_EQ(ctx->full(params, samples.data(), int64_t(samples.size())), kOk);
    // The 33 s split into 0 to 30 s and a rest that ends with the audio at 3300, not at the end of
    // a full window.
    ASSERT_EQ(ctx->segmentCount(), 2);
    EXPECT_EQ(ctx->segmentT0(0), 0);
    EXPECT_EQ(ctx->segmentT1(0), 3000);
    EXPECT_EQ(ctx->segmentT0(1), 3000);
    EXPECT_EQ(ctx->segmentT1(1), 3300);

    // An offset and a duration limit the span.
    params.offsetMs = 30000;
    params.durationMs = 2000;
    ASSERT_EQ(ctx->full(params, samples.data(), int64_t(samples.size())), kOk);
    ASSERT_EQ(ctx->segmentCount(), 1);
    EXPECT_EQ(ctx->segmentT0(0), 3000);
    EXPECT_EQ(ctx->segmentT1(0), 3200);
}

TEST(Transcription, InputsAndFailures)
{
    REQUIRE_TINY_MODELS();
    auto ctx = tinyContext("f16");
    FullParams params = defaultFullParams(SamplingStrategy::Greedy);
    params.nThreads = 2;
    const std::vector<float> samples(16000, 0.0f);

    // No samples is a valid, empty job, whereas a null pointer with a positive count or a negative
    // count is refused.
    EXPECT_EQ(ctx->full(params, samples.data(), 0), kOk); // nothing to do
    EXPECT_EQ(ctx->segmentCount(), 0);
    EXPECT_EQ(ctx->full(params, nullptr, 10), kInvalidInput);
    EXPECT_EQ(ctx->full(params, samples.data(), -1), kInvalidInput);

    params.language = "xx";
    EXPECT_EQ(ctx->full(params, samples.data(), 16000), kInvalidInput);
    EXPECT_NE(ctx->lastError().find("unknown language"), std::string::npos);
    // Goes back to an accepted value, or the following runs would stop at the language check and
    // not reach the abort and the voice-activity model.
    params.language = "auto";

    int polls = 0;
    // Says no three times and yes from the fourth question on, so the run has already started when
    // it is stopped.
    params.abortCallback = [&] { return ++polls > 3; };
    EXPECT_EQ(ctx->full(params, samples.data(), 16000), kAborted);
    // An aborted run leaves no partial segments behind.
    EXPECT_EQ(ctx->segmentCount(), 0);
    params.abortCallback = nullptr;

    params.vad = true;
    params.vadModelPath = "/nonexistent/vad.bin";
    EXPECT_EQ(ctx->full(params, samples.data(), 16000), kVadFailed);
    EXPECT_NE(ctx->lastError().find("voice-activity model"), std::string::npos);

    // Loading reports failure by throwing, unlike full, which returns a status and sets lastError.
    EXPECT_THROW(Context::fromFile("/nonexistent/model.bin"), LoadError);
    EXPECT_THROW(Context::fromFile(testdata("ggml-tiny-vocab-only.bin")), LoadError); // no weights
}

TEST(Transcription, VoiceActivityKeepsOnlySpeech)
{
    REQUIRE_TINY_MODELS();
    const std::string vadModel = testdata("silero-v6.2.0-ggml.bin");
    REQUIRE_TESTDATA(vadModel);
    REQUIRE_TESTDATA(testdata("jfk.wav"));
    auto ctx = tinyContext();
    FullParams params = defaultFullParams(SamplingStrategy::Greedy);
    params.nThreads = 2;
    params.vad = true;
    params.vadModelPath = vadModel;
    // Without timestamps a window gives one segment spanning it, and the two thresholds below keep
    // that window from being retried or dropped, so exactly one segment can be expected for the
    // speech.
    params.noTimestamps = true;
    params.logprobThreshold = -1e9f;
    params.noSpeechThreshold = 1.0f;

    // Pure silence: no speech, no segments, no model run.
    const std::vector<float> silence(16000 * 5, 0.0f);
    ASSERT_EQ(ctx->full(params, silence.data(), int64_t(silence.size())), kOk);
    EXPECT_EQ(ctx->segmentCount(), 0);
    EXPECT_EQ(ctx->timings().windows, 0);

    // Five seconds of silence, then the speech: the segment times point into the original audio.
    std::vector<float> samples = silence;
    const std::vector<float> speech = readWav16(testdata("jfk.wav"));
    samples.insert(samples.end(), speech.begin(), speech.end());
    ASSERT_EQ(ctx->full(params, samples.data(), int64_t(samples.size())), kOk) << ctx->lastError();
    ASSERT_EQ(ctx->segmentCount(), 1);
    // The speech lies between 500 and 1600 cs of the joined audio. Times counted from the start of
    // the extracted speech would begin near 0.
    EXPECT_GE(ctx->segmentT0(0), 500);
    EXPECT_LT(ctx->segmentT0(0), 550);
    EXPECT_GT(ctx->segmentT1(0), 1500);
    EXPECT_LE(ctx->segmentT1(0), 1600);
    EXPECT_GT(ctx->timings().vadMs, 0.0);
}

namespace {
// Steers the random model through scripted windows: at every step the next token of the
// current window's script gets a logit far above the rest, the end of text once the script is
// used up. The sampling rules are applied afterwards, so a token they forbid is not taken. Each
// decoding pass (a new window or a retry) takes the next script.
struct ScriptedDecoding {
    std::vector<std::vector<int>> scripts;
    // Number of passes begun so far. The running pass uses scripts[passes - 1].
    size_t passes = 0;

    // The callback keeps a pointer to this object, so the object must stay in place and alive for
    // as long as params is used.
    void install(FullParams &params, int eot)
    {
        params.logitsFilterCallback = [this, eot](const std::vector<int> &tokens, std::vector<float> &logits) {
            // No sampled tokens yet means the first step of a pass, be it a new window or a retry
            // at a higher temperature.
            if (tokens.empty())
                ++passes;
            const std::vector<int> *script = passes <= scripts.size() ? &scripts[passes - 1] : nullptr;
            // The number of tokens sampled so far is the position in the script. {T(0), A}
            // therefore takes three steps: the two tokens and the end of text. A pass beyond the
            // last script ends at once.
            const int want = script && tokens.size() < script->size() ? (*script)[tokens.size()] : eot;
            logits[size_t(want)] += 1000.0f;
        };
    }
};

// Gives the scripted runs a signal that is not silent. Its length decides where the windows and
// the audio end.
std::vector<float> tone(double seconds)
{
    std::vector<float> samples(size_t(seconds * 16000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * std::sin(float(i) * 0.03f);
    return samples;
}
} // namespace

TEST(Transcription, WindowsEndAndMoveOnAtTheirTimestamps)
{
    REQUIRE_TINY_MODELS();
    auto ctx = tinyContext();
    const SpecialTokens &s = ctx->model().vocab().special();
    // Turns a time in cs within the window into its timestamp token, one per 2 cs: T(500) is
    // timestampBegin + 250. An odd time is rounded down.
    auto T = [&](int cs) { return s.timestampBegin + cs / 2; };
    const int A = 440, B = 1000, C = 2000, D = 3000;
    // Times are in cs. steps counts the sampled tokens, including the end of text where the window
    // gets that far.
    struct Window {
        int64_t seek, advance;
        int steps;
    };
    struct Seg {
        int64_t t0, t1;
        int text;
    };
    struct Case {
        const char *what;
        double seconds;
        std::vector<std::vector<int>> scripts;
        std::vector<Window> windows;
        std::vector<Seg> segments;
    };
    // Script times count from the start of their window, while the expected segments count from
    // the start of the audio. In the third case the second window starts at 100, so its T(0) and
    // T(500) become 100 and 600, and the third starts at 600, where T(600) means 1200 and is cut
    // to the audio's end at 1100. A window stops as soon as a timestamp reaches that end, here
    // after 3 steps with no end of text. In the 33 s case C follows the last timestamp T(2740), so
    // it is dropped there and the next window begins at 2740.
    const std::vector<Case> cases = {
        {"a timestamp past the audio ends the window",
         11,
         {{T(0), A, T(1150), B, T(1200), C}},
         {{0, 1150, 3}},
         {{0, 1100, A}}},
        {"so does one at its end; a pair ends one segment, the next starts at its first time",
         11,
         {{T(0), A, T(500), T(520), B, T(1100), C}},
         {{0, 1100, 6}},
         {{0, 500, A}, {500, 1100, B}}},
        {"a segment may close at its opening time; each window starts at the last timestamp",
         11,
         {{T(100), A, T(100)}, {T(0), B, T(500)}, {T(0), C, T(600)}},
         {{0, 100, 4}, {100, 500, 4}, {600, 600, 3}},
         {{100, 100, A}, {100, 600, B}, {600, 1100, C}}},
        {"33 s in three windows; text after the last timestamp is decoded again",
         33,
         {{T(0), A, T(500), T(500), B, T(2740), T(2740), C}, {T(0), C, T(300)}, {T(20), D, T(260), A}},
         {{0, 2740, 9}, {2740, 300, 4}, {3040, 260, 3}},
         {{0, 500, A}, {500, 2740, B}, {2740, 3040, C}, {3060, 3300, D}}},
        {"a second or less left is not decoded", 11, {{T(0), A, T(1000)}}, {{0, 1000, 4}}, {{0, 1000, A}}},
        {"without a timestamp a window moves on by 30 s",
         33,
         {{T(0), A}, {T(0), B}},
         {{0, 3000, 3}, {3000, 3000, 3}},
         {{0, 3000, A}, {3000, 3300, B}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FullParams params = defaultFullParams(SamplingStrategy::Greedy);
        params.nThreads = 2;
        // With no retries, each window takes exactly one script and the two stay in step.
        params.temperatureInc = 0;
        ScriptedDecoding script{c.scripts};
        script.install(params, s.eot);
        const std::vector<float> samples = tone(c.seconds);
        ASSERT_EQ(ctx->full(params, samples.data(), int64_t(samples.size())), kOk) << ctx->lastError();
        // Fatal, since the loop indexes both lists by the expected count.
        ASSERT_EQ(ctx->windows().size(), c.windows.size());
        for (size_t i = 0; i < c.windows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(ctx->windows()[i].seek, c.windows[i].seek);
            EXPECT_EQ(ctx->windows()[i].advance, c.windows[i].advance);
            EXPECT_EQ(ctx->windows()[i].steps, c.windows[i].steps);
        }
        ASSERT_EQ(size_t(ctx->segmentCount()), c.segments.size());
        for (size_t i = 0; i < c.segments.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(ctx->segmentT0(int(i)), c.segments[i].t0);
            EXPECT_EQ(ctx->segmentT1(int(i)), c.segments[i].t1);
            EXPECT_EQ(ctx->segmentText(int(i)), ctx->model().vocab().decode({c.segments[i].text}));
        }
    }

    // A window that ends before the audio does without a timestamp is retried hotter.
    FullParams params = defaultFullParams(SamplingStrategy::Greedy);
    params.nThreads = 2;
    ScriptedDecoding script{{}};
    for (int pass = 0; pass < 6; ++pass)
        script.scripts.push_back({T(0), A});
    script.scripts.push_back({T(0), B});
    script.install(params, s.eot);
    const std::vector<float> samples = tone(33);
    // The context has already run the cases above, and their windows must not be counted here.
    ctx->resetTimings();
    ASSERT_EQ(ctx->full(params, samples.data(), int64_t(samples.size())), kOk) << ctx->lastError();
    EXPECT_EQ(ctx->timings().windows, 2);
    EXPECT_EQ(ctx->timings().fallbacks, 5);
}

TEST(Transcription, AWindowSamplesAtMost220Tokens)
{
    // Unsteered, the random model repeats one text token: every window runs to the limit, half
    // the 448-token text context less 4.
    REQUIRE_TINY_MODELS();
    REQUIRE_TESTDATA(testdata("jfk.wav"));
    const std::vector<float> samples = readWav16(testdata("jfk.wav"));
    auto ctx = tinyContext();
    // The limit follows from this value: 448 / 2 - 4 = 220.
    ASSERT_EQ(ctx->model().hparams().nTextCtx, 448);
    // A maxTokens of 0 sets no limit of its own. 300 is still capped at 220, while 48 lies below
    // the cap and takes effect.
    struct Case {
        bool noTimestamps;
        int maxTokens;
        int steps;
        size_t kept;
    };
    // With timestamps the window never sampled a usable one: it is kept whole and the next
    // window would start 30 s on.
    for (const Case &c : {Case{false, 0, 220, 220}, Case{true, 0, 220, 220}, Case{true, 300, 220, 220},
                          Case{true, 48, 48, 48}}) {
        SCOPED_TRACE(testing::Message() << c.noTimestamps << " " << c.maxTokens);
        FullParams params = defaultFullParams(SamplingStrategy::Greedy);
        params.nThreads = 2;
        // One attempt per window, so steps describes the single pass that was made.
        params.temperatureInc = 0;
        params.noTimestamps = c.noTimestamps;
        params.maxTokensPerWindow = c.maxTokens;
        ASSERT_EQ(ctx->full(params, samples.data(), int64_t(samples.size())), kOk) << ctx->lastError();
        ASSERT_EQ(ctx->windows().size(), 1u);
        EXPECT_EQ(ctx->windows()[0].steps, c.steps);
        EXPECT_EQ(ctx->windows()[0].tokens.size(), c.kept);
        // With no timestamp to go by, the window moves on by the full 30 s although the audio has
        // just 11 s.
        EXPECT_EQ(ctx->windows()[0].advance, 3000);
    }
}

TEST(Transcription, VoiceActivityTimesPointIntoTheOriginalAudio)
{
    // The speech alone is transcribed: each segment with the 0.1 s after it (all but the last),
    // 0.1 s of silence between them. A time in a piece maps into its segment, a time in a silence
    // into the pause it stands for.
    REQUIRE_TINY_MODELS();
    const std::string vadModel = testdata("silero-v6.2.0-ggml.bin");
    REQUIRE_TESTDATA(vadModel);
    REQUIRE_TESTDATA(testdata("jfk.wav"));
    std::vector<float> samples(16000 * 2, 0.0f);
    const std::vector<float> speech = readWav16(testdata("jfk.wav"));
    samples.insert(samples.end(), speech.begin(), speech.end());
    FullParams params = defaultFullParams(SamplingStrategy::Greedy);
    // Runs the detector directly, with the same parameters as the transcription further down, to
    // learn which segments that run will cut out. The expected times are derived from them.
    auto vad = VadContext::fromFile(vadModel);
    ASSERT_TRUE(vad->detectSpeech(samples.data(), int64_t(samples.size())));
    const std::vector<VadSegment> segs = vad->segmentsFromProbabilities(params.vadParams);
    // A pause to map into exists only between two segments.
    ASSERT_GE(segs.size(), 2u);
    // Segment times are in cs, 160 samples each. The first piece runs from its start to 1600
    // samples, or 0.1 s, past its end.
    const int64_t firstPiece = std::llround(segs[0].t1 * 160) + 1600 - std::llround(segs[0].t0 * 160);
    const int64_t secondStart = firstPiece + 1600; // samples into the speech alone
    // Rounds a sample position to the nearest even cs, the spacing of timestamp tokens. Sample
    // 48200 lies at 301.25 cs: (48200 + 160) / 320 = 151, times 2 gives 302.
    auto even = [](int64_t sample) { return int((sample + 160) / 320 * 2); };
    // The silence between the pieces is 1600 samples long, so 800 before the second piece is its
    // middle.
    const int inPause = even(secondStart - 800), atSecond = even(secondStart);

    auto ctx = tinyContext();
    const SpecialTokens &s = ctx->model().vocab().special();
    auto T = [&](int cs) { return s.timestampBegin + cs / 2; };
    params.nThreads = 2;
    params.temperatureInc = 0;
    params.vad = true;
    params.vadModelPath = vadModel;
    // Three segments: the first ends inside the inserted silence, the second runs from there to
    // the start of the second piece, and the third closes at 30 s, past the end of the audio, and
    // so is cut to the end of the speech.
    ScriptedDecoding script{{{T(0), 440, T(inPause), T(inPause), 1000, T(atSecond), T(atSecond), 2000, T(3000)}}};
    script.install(params, s.eot);
    ASSERT_EQ(ctx->full(params, samples.data(), int64_t(samples.size())), kOk) << ctx->lastError();
    ASSERT_EQ(ctx->segmentCount(), 3);
    EXPECT_NEAR(double(ctx->segmentT0(0)), segs[0].t0, 2.0);
    // The 10 cs of silence stand for the whole pause.
    const double intoPause = double(inPause * 160 - (secondStart - 1600)) / 1600.0;
    EXPECT_NEAR(double(ctx->segmentT1(0)), segs[0].t1 + intoPause * (segs[1].t0 - segs[0].t1), 2.0);
    EXPECT_NEAR(double(ctx->segmentT1(1)), segs[1].t0, 2.0);
    // The end comes from the last detected segment, as the speech may be split into more than two.
    // The 2 cs of tolerance in these checks leave room for the rounding to timestamp steps.
    EXPECT_NEAR(double(ctx->segmentT1(2)), segs.back().t1, 2.0);
}
