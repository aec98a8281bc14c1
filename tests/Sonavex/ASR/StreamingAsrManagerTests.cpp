/*
 * Tests streaming recognition from its configuration arithmetic up to sessions that hold one
 * manager per audio source. Most manager tests follow one path: take an update channel, start the
 * manager, push scripted audio in buffers, call finish() for the final text, then read the queued
 * updates. Generated models emit known tokens at known frames, so texts, confidences and times can
 * be predicted. The sample ranges of the recognised windows are observed through log lines, which
 * ties these tests to the wording of the messages. The session tests count loader calls to show
 * that streams share one set of models.
 */
#include "AsrTestSupport.h"

#include "Sonavex/ASR/Streaming/StreamingAsrManager.h"
#include "Sonavex/ASR/Streaming/StreamingAsrSession.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <thread>

using namespace sonavex;
using namespace sonavex::asrtest;
using namespace std::chrono_literals;

namespace {

constexpr float B = 8192;
// Fixes all values except the token and its probability, the two that the scripts below vary.
Frame once(float token, float prob)
{
    return {token, prob, 1, B, 0.5f, 1};
}

// Log lines of one category, and waiting for one to appear.
class StreamingLog {
public:
    StreamingLog()
    {
        // The observer captures this, so the destructor has to clear it before the members are
        // destroyed. Log lines can arrive from a manager's own thread while the test reads, hence
        // the lock.
        AppLogger::setObserver([this](const AppLogger::Record &r) {
            std::lock_guard lock(m_mutex);
            // Category and message are joined as "category: message"; the prefixes passed to
            // lines() and waitFor() rely on this form.
            m_lines << r.category + QStringLiteral(": ") + r.message;
            m_changed.notify_all();
        });
    }
    ~StreamingLog() { AppLogger::setObserver({}); }
    // Returns the matching lines in logging order with the prefix cut off, so a caller sees just
    // the part that varies.
    QStringList lines(const QString &prefix) const
    {
        std::lock_guard lock(m_mutex);
        QStringList out;
        for (const QString &line : m_lines)
            if (line.startsWith(prefix))
                out << line.mid(prefix.size());
        return out;
    }
    // Needs the complete line, not a prefix. The predicate looks through the lines already stored,
    // so a message logged before the call is found at once; after 60 seconds without it the result
    // is false.
    bool waitFor(const QString &line)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 60s, [&] { return m_lines.contains(line); });
    }
    // Leaves just the ranges, such as "[0, 208000)": start included, end excluded, counted in
    // samples from the start of the utterance.
    QStringList windows() const { return lines(QStringLiteral("StreamingASR: Recognizing window ")); }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_lines;
};

// Builds a mono buffer holding its own copy of the samples, so the source vector may go away after
// the call.
AudioPCMBuffer pcm(const float *samples, size_t n, double rate = 16000)
{
    AudioPCMBuffer buffer(AudioFormat::standard(rate, 1), uint32_t(n));
    buffer.setFrameLength(uint32_t(n));
    std::copy(samples, samples + n, buffer.floatChannelData(0));
    return buffer;
}

// Hands the audio over in one-second buffers.
void streamAll(StreamingAsrManager &manager, const std::vector<float> &audio, size_t piece = 16000)
{
    // The last buffer takes what is left: 600,000 samples in pieces of 16,000 make 37 full buffers
    // and one of 8,000. Empty audio sends nothing.
    for (size_t at = 0; at < audio.size(); at += piece)
        manager.streamAudio(pcm(audio.data() + at, std::min(piece, audio.size() - at)));
}

// Waits up to 60 seconds for each update and stops early when the channel yields none. The result
// may therefore be shorter than asked for, and callers check its size before indexing.
std::vector<StreamingTranscriptionUpdate> drain(StreamingUpdateChannel &channel, size_t count)
{
    std::vector<StreamingTranscriptionUpdate> updates;
    while (updates.size() < count) {
        auto update = channel.next(60s);
        if (!update)
            break;
        updates.push_back(std::move(*update));
    }
    return updates;
}

// Loads the generated models once per test and offers them in two ways: directly, for
// start(models), or through a loader whose calls are counted.
class StreamingAsrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        bool skipped = false;
        if (scriptedModelsFolder(why, skipped).isEmpty()) {
            // Both macros return from SetUp(), and the test body does not run after either, so no
            // test sees unloaded models.
            if (skipped)
                GTEST_SKIP() << why.toStdString();
            FAIL() << why.toStdString();
        }
        models = AsrModels::load(modelSetFolder(QStringLiteral("parakeet-tdt-0.6b-v3-coreml")), std::nullopt);
    }
    // A loader that hands out the generated set and counts its calls.
    StreamingAsrManager::ModelLoader countingLoader()
    {
        // The lambda captures the fixture, so a manager or session holding it must not outlive the
        // test.
        return [this] {
            ++loads;
            return models;
        };
    }

    AsrModels models;
    // Atomic because sessions may call the loader from several threads, as the overlapping
    // creations below do.
    std::atomic<int> loads{0};
};

// 600,000 samples: "hel lo" in the first window's centre, "world" (low confidence) in the
// second's, "the" in the third's and "a" in the tail.
std::vector<float> fourWindowAudio()
{
    // Frames are 1,280 samples long, so frame 200 lies at sample 256,000 and frame 450 at 576,000.
    // With 11 s chunks the centres are [0, 176000), [176000, 352000), [352000, 528000) and the
    // rest, which puts tokens 1 and 2 in the first, 3 in the second, 4 in the third and 5 in the
    // tail.
    return scriptedAudio(
        600000,
        {{10, once(1, 0.9f)}, {20, once(2, 0.9f)}, {200, once(3, 0.5f)}, {300, once(4, 0.95f)}, {450, once(5, 0.9f)}});
}

} // namespace

TEST(StreamingAsrConfigTest, PresetsAndSampleCounts)
{
    // The values stand in the order chunk, hypothesis chunk, left context, right context, minimum
    // context for confirmation, threshold. In the custom forms the hypothesis chunk is half the
    // chunk but at most one second: 0.3 gives 0.15, while 4.0 gives 1.0 and not 2.0.
    struct Row {
        StreamingAsrConfig config;
        StreamingAsrConfig expected;
    } rows[] = {
        {StreamingAsrConfig::defaultConfig(), {15, 2, 10, 2, 10, 0.85}},
        {StreamingAsrConfig::streaming(), {11, 1, 2, 2, 10, 0.8}},
        {StreamingAsrConfig{}, {10, 1, 2, 2, 10, 0.85}},
        {StreamingAsrConfig::custom(1.0, 0.9), {1.0, 0.5, 10, 2, 10, 0.9}},
        {StreamingAsrConfig::custom(4.0, 0.8), {4.0, 1.0, 10, 2, 10, 0.8}},
        {StreamingAsrConfig::withChunkDuration(0.3), {0.3, 0.15, 10, 2, 10, 0.85}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.config, row.expected) << row.config.chunkSeconds;

    const auto d = StreamingAsrConfig::defaultConfig();
    EXPECT_EQ(d.chunkSamples(), 240000);
    EXPECT_EQ(d.leftContextSamples(), 160000);
    EXPECT_EQ(d.rightContextSamples(), 32000);
    EXPECT_EQ(d.hypothesisChunkSamples(), 32000);
    EXPECT_EQ(d.minContextForConfirmationSamples(), 160000);
    const auto s = StreamingAsrConfig::streaming();
    EXPECT_EQ(s.chunkSamples(), 176000);
    EXPECT_EQ(s.chunkSizeInSamples(), 176000);
    EXPECT_EQ(s.hypothesisChunkSamples(), 16000);
    EXPECT_EQ(StreamingAsrConfig::withChunkDuration(0.3).hypothesisChunkSamples(), 2400);
    // Seconds become samples by truncation, not rounding: 0.00001 s is 0.16 of a sample and gives
    // 0, and 1.99999 s is 31,999.84 and gives 31,999.
    EXPECT_EQ(StreamingAsrConfig::samples(0.00001), 0);
    EXPECT_EQ(StreamingAsrConfig::samples(1.99999), 31999);
    // Converting NaN to an integer is undefined in C++, so it has to be caught before the cast.
    EXPECT_EQ(StreamingAsrConfig::samples(std::nan("")), 0);
    EXPECT_EQ(StreamingAsrConfig::bufferCapacity, 240000);
    EXPECT_EQ(s.asrConfig(), ASRConfig::defaultConfig());
}

TEST(StreamingAsrConfigTest, UpdatesAndErrorTexts)
{
    // Token ids are set but timings are not. tokens() reads its texts from the timings, so it is
    // still empty here.
    StreamingTranscriptionUpdate update{QStringLiteral("x"), true, 0.9f, {}, {1, 2}, {}};
    EXPECT_TRUE(update.tokens().empty());
    // The leading space marks the start of a word and has to survive in tokens().
    update.tokenTimings = {TokenTiming{QStringLiteral(" a"), 1, 0, 0.08, 0.9f}, TokenTiming{QStringLiteral("b"), 2}};
    EXPECT_EQ(update.tokens(), (std::vector<QString>{QStringLiteral(" a"), QStringLiteral("b")}));

    const std::pair<StreamingAsrError, const char *> rows[] = {
        {StreamingAsrError::streamAlreadyExists(AudioSource::microphone),
         "A stream already exists for source: microphone"},
        {StreamingAsrError::streamAlreadyExists(AudioSource::system), "A stream already exists for source: system"},
        {StreamingAsrError::audioBufferProcessingFailed(QStringLiteral("X")), "Audio buffer processing failed: X"},
         {StreamingAsrError::audioConversionFailed(QStringLiteral("X")), "Audio conversion failed: X"},
          {StreamingAsrError::modelProcessingFailed(QStringLiteral("X")), "Model processing failed: X"},
           {StreamingAsrError::invalidConfiguration(QStringLiteral("X")), "Invalid configuration: X"},
            {StreamingAsrError::modelsNotLoaded(), "ASR models have not been loaded"},
            {StreamingAsrError::bufferOverflow(), "Audio buffer overflow occurred"},
          };
    for (const auto &[error, text] : rows)
        EXPECT_EQ(error.errorDescription(), QString::fromUtf8(text));
    // An ordinary ASRError keeps its own description, without one of the streaming prefixes above.
    EXPECT_EQ(StreamingAsrError::describe(ASRError::processingFailed(QStringLiteral("boom"))),
                                          ASRError::processingFailed(QStringLiteral("boom")).localizedDescription());
}

TEST(StreamingAsrConfigTest, FrameOffsetsAreTruncated)
{
    // The offset is the window's start divided by 1,280 samples per frame, rounded down: 144,000 /
    // 1,280 = 112.5 gives 112, so the timestamps {0, 3} become {112, 115}.
    const std::pair<int64_t, int> rows[] = {{0, 0}, {1279, 0}, {80000, 62}, {144000, 112}, {320000, 250}};
    for (const auto &[start, offset] : rows)
        EXPECT_EQ(StreamingAsrManager::applyGlobalFrameOffset({0, 3}, start), (std::vector<int>{offset, 3 + offset}))
            << start;
    EXPECT_TRUE(StreamingAsrManager::applyGlobalFrameOffset({}, 320000).empty());
}

TEST_F(StreamingAsrTest, ConfigurationsThatCannotRunAreRefusedBeforeLoading)
{
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    // Besides the two windows that are too long, the rows cover a chunk of zero, one that
    // truncates to zero samples (0.00001 s), negative values and values that are not finite. The
    // 2.0001 s of right context make 32,001 samples, hence 240,001 in total.
    const StreamingAsrConfig rows[] = {
        StreamingAsrConfig::defaultConfig(), // 432,000-sample windows
        {11, 1, 2, 2.0001, 10, 0.8},         // one sample more than the recogniser takes
        {0, 1, 2, 2, 10, 0.8},
        {0.00001, 1, 2, 2, 10, 0.8},
        {-1, 1, 2, 2, 10, 0.8},
        {nan, 1, 2, 2, 10, 0.8},
        {11, 1, 2, 2, 10, inf},
        {11, 1, -2, 2, 10, 0.8},
        {11, 1, 2, 2, nan, 0.8},
    };
    for (const StreamingAsrConfig &config : rows) {
        StreamingAsrManager manager(config, countingLoader());
        // Both overloads of start() are tried on the same manager. The second must again report
        // the configuration, which also shows that the first refusal did not leave the manager
        // marked as started.
        for (int form = 0; form < 2; ++form) {
            try {
                if (form == 0)
                    manager.start(AudioSource::microphone);
                else
                    manager.start(models, AudioSource::microphone);
                ADD_FAILURE() << "started with chunk " << config.chunkSeconds;
            } catch (const StreamingAsrError &e) {
                EXPECT_EQ(e.code(), StreamingAsrError::Code::invalidConfiguration);
                EXPECT_TRUE(e.errorDescription().startsWith(QStringLiteral("Invalid configuration: ")));
            }
        }
    }
    // The check comes before the loader is called, so a bad configuration does not cost a model
    // load.
    EXPECT_EQ(loads, 0);
    // 2 + 11 + 2 seconds is exactly the recogniser's window.
    StreamingAsrManager fits(StreamingAsrConfig::streaming(), countingLoader());
    fits.start(AudioSource::system);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(fits.source(), AudioSource::system);
    // A manager starts once; a second start is an error even when models are supplied.
    EXPECT_THROW(fits.start(models), StreamingAsrError);
}

TEST_F(StreamingAsrTest, WindowsConfirmationAndFinalText)
{
    StreamingLog log;
    StreamingAsrManager manager(StreamingAsrConfig::streaming(), countingLoader());
    // Taken before any audio is sent, so that the first window's update has a reader.
    auto updates = manager.transcriptionUpdates();
    manager.start(models);
    streamAll(manager, fourWindowAudio());
    // Flushes the tail and returns after the last window is done, so the log, the updates and the
    // state can be checked without further waiting.
    const QString text = manager.finish();

    // 13 s first, then every 11 s with 2 s on each side; the tail without right context.
    EXPECT_EQ(
        log.windows(),
        (QStringList{QStringLiteral("[0, 208000)"), QStringLiteral("[144000, 384000)"),
                                                                   QStringLiteral("[320000, 560000)"),
                                                                                  QStringLiteral("[496000, 600000)")}));
    const auto received = drain(*updates, 4);
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].text, QStringLiteral("hello"));
    EXPECT_EQ(received[0].tokenIds, (std::vector<int64_t>{1, 2}));
    // The first confident window promotes nothing but reports itself confirmed.
    EXPECT_TRUE(received[0].isConfirmed);
    EXPECT_EQ(received[1].text, QStringLiteral("world"));
    EXPECT_FALSE(received[1].isConfirmed);
    EXPECT_NEAR(received[1].confidence, 0.5f, 1e-4);
    // Token times count from the start of the stream (frame 200 of 80 ms).
    ASSERT_EQ(received[1].tokenTimings.size(), 1u);
    // 200 frames of 0.08 s are 16.0 s. The window itself begins at sample 144,000, so a time
    // counted from there would come out about 9 s too small.
    EXPECT_NEAR(received[1].tokenTimings[0].startTime, 16.0, 1e-9);
    EXPECT_EQ(received[1].tokens(), (std::vector<QString>{QStringLiteral(" world")}));
    EXPECT_TRUE(received[2].isConfirmed);
    EXPECT_EQ(received[3].text, QStringLiteral("a"));

    // "hello" was replaced by a window that failed the rule, so it never became confirmed;
    // confirmation lags one window and joins with one space.
    EXPECT_EQ(manager.confirmedTranscript(), QStringLiteral("world the"));
    // Traced by window: "hello" is volatile after the first; "world" replaces it without promoting
    // it, its confidence being too low; "the" passes and promotes "world"; "a" passes, promotes
    // "the" and stays volatile itself.
    EXPECT_EQ(manager.volatileTranscript(), QStringLiteral("a"));
    // The final text is every token decoded at once.
    EXPECT_EQ(text, QStringLiteral("hello world the a"));
    const auto state = manager.windowState();
    // The tail's centre runs to the end of the audio, so the next centre would begin at the total
    // sample count.
    EXPECT_EQ(state.nextWindowCenterStart, 600000);
    EXPECT_EQ(state.segmentIndex, 4);
    EXPECT_EQ(state.lastProcessedFrame, 450);
    EXPECT_EQ(state.accumulatedTokens, (std::vector<int64_t>{1, 2, 3, 4, 5}));
    // The update stream stays open after finish().
    EXPECT_FALSE(updates->isTerminated());
    // start(models) uses the set it is given and leaves the loader alone.
    EXPECT_EQ(loads, 0);
}

TEST_F(StreamingAsrTest, ConfirmationRuleIncludesBothEqualities)
{
    // Learn the first window's confidence, then put the threshold and the context exactly on it.
    float confidence = 0;
    {
        StreamingAsrManager manager(StreamingAsrConfig::streaming());
        auto updates = manager.transcriptionUpdates();
        manager.start(models);
        // 208,000 samples are 13 s, the 11 s chunk plus 2 s of right context, so the first window
        // is complete and has exactly 13 s of context.
        streamAll(manager, scriptedAudio(208000, {{10, once(1, 0.9f)}}));
        manager.finish();
        const auto first = drain(*updates, 1);
        ASSERT_EQ(first.size(), 1u);
        confidence = first[0].confidence;
    }
    // The first row meets both limits exactly and must pass. The second raises the threshold by
    // the smallest step a double allows, which would vanish if it were narrowed to float before
    // the comparison. The third asks for one sample more than the 13 s available.
    struct Row {
        double threshold, minContext;
        bool confirmed;
    } rows[] = {
        {double(confidence), 13.0, true},
        {std::nextafter(double(confidence), 1.0), 13.0, false},
        {double(confidence), 13.0 + 1.0 / 16000, false},
    };
    for (const Row &row : rows) {
        StreamingAsrConfig config = StreamingAsrConfig::streaming();
        config.confirmationThreshold = row.threshold;
        config.minContextForConfirmation = row.minContext;
        StreamingAsrManager manager(config);
        auto updates = manager.transcriptionUpdates();
        manager.start(models);
        streamAll(manager, scriptedAudio(208000, {{10, once(1, 0.9f)}}));
        manager.finish();
        const auto got = drain(*updates, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].isConfirmed, row.confirmed) << row.threshold << " " << row.minContext;
    }
}

TEST_F(StreamingAsrTest, ShortAudioAndNoAudio)
{
    {
        StreamingAsrManager unstarted;
        // Without a start there is nothing to wait for, so finish() must return an empty text
        // instead of blocking.
        EXPECT_EQ(unstarted.finish(), QString());
    }
    StreamingLog log;
    {
        StreamingAsrManager manager;
        auto updates = manager.transcriptionUpdates();
        manager.start(models);
        EXPECT_EQ(manager.finish(), QString());
        // A stream without audio cuts no window, and so no empty update is queued either.
        EXPECT_EQ(updates->queuedCount(), 0u);
    }
    // Less than the first window: nothing until finish(), whose flush takes it all at once.
    StreamingAsrManager manager;
    auto updates = manager.transcriptionUpdates();
    manager.start(models);
    // Pieces of 7,000 samples make 14 full buffers and one of 2,000. The single window logged
    // below shows that window limits do not follow buffer limits.
    streamAll(manager, scriptedAudio(100000, {{10, once(1, 0.9f)}, {20, once(2, 0.9f)}}), 7000);
    EXPECT_EQ(manager.finish(), QStringLiteral("hello"));
    EXPECT_EQ(log.windows(), QStringList{QStringLiteral("[0, 100000)")});
    EXPECT_EQ(drain(*updates, 1).size(), 1u);
    // The input is finished: later audio is dropped.
    streamAll(manager, scriptedAudio(16000, {}));
    // Still at the 100,000 samples of the flush; the 16,000 that came later did not move it.
    EXPECT_EQ(manager.windowState().nextWindowCenterStart, 100000);
}

TEST_F(StreamingAsrTest, FailingBufferAndFailingWindows)
{
    StreamingLog log;
    {
        // A buffer that cannot be converted is lost alone; the stream stays continuous.
        StreamingAsrManager manager;
        manager.start(models);
        const std::vector<float> audio = scriptedAudio(100000, {{10, once(1, 0.9f)}});
        manager.streamAudio(pcm(audio.data(), 50000));
        // A sample rate of zero makes the conversion fail, while the buffer itself holds ten
        // frames.
        AudioPCMBuffer broken(AudioFormat::standard(0, 1), 10);
        broken.setFrameLength(10);
        manager.streamAudio(broken);
        manager.streamAudio(pcm(audio.data() + 50000, 50000));
        EXPECT_EQ(manager.finish(), QStringLiteral("hel"));
        // The window spans exactly the two good halves. Had the ten broken frames been counted, it
        // would end at 100,010 and the later audio would be shifted.
        EXPECT_EQ(log.windows(), QStringList{QStringLiteral("[0, 100000)")});
        EXPECT_EQ(log.lines(QStringLiteral("StreamingASR: Recovering from audio buffer error")).size(), 1);
    }
    // A recogniser whose joint model lacks the duration output fails every window: no update,
    // no tokens, the window still advances, and the decoder is reset once per window.
    AsrModels broken = models;
    // The joint model is replaced in the copy, so the fixture keeps its working set.
    broken.joint = loadScripted(QStringLiteral("JointNoDuration"));
    StreamingAsrManager manager(StreamingAsrConfig::streaming());
    auto updates = manager.transcriptionUpdates();
    manager.start(broken);
    streamAll(manager, fourWindowAudio());
    // Window errors are logged, not thrown, so finish() returns normally with an empty text.
    EXPECT_EQ(manager.finish(), QString());
    EXPECT_EQ(updates->queuedCount(), 0u);
    EXPECT_EQ(manager.windowState().nextWindowCenterStart, 600000);
    // The log covers both managers, but the first one recognised its window, so these four errors
    // belong to the four windows of the second.
    EXPECT_EQ(log.lines(QStringLiteral("StreamingASR: Model processing error: Model processing failed: ")).size(), 4);
    EXPECT_EQ(log.lines(QStringLiteral("StreamingASR: Successfully reset decoder state during error recovery")).size(),
                        4);
}

TEST_F(StreamingAsrTest, ResetDuringAWindowStartsACleanUtterance)
{
    StreamingLog log;
    StreamingAsrManager manager(StreamingAsrConfig::streaming());
    auto updates = manager.transcriptionUpdates();
    manager.start(models);
    // Just enough for the first window, so it is cut without a call to finish(), which would close
    // the input before the reset.
    streamAll(manager, scriptedAudio(208000, {{10, once(1, 0.9f)}, {20, once(2, 0.9f)}}));
    // The first window is cut (its recognition under way or done): reset now.
    ASSERT_TRUE(log.waitFor(QStringLiteral("StreamingASR: Recognizing window [0, 208000)")));
    // May arrive while the window is still being recognised. Its tokens 1 and 2 must then be
    // discarded, or "hello" would turn up in the checks below or in the next utterance's text.
    manager.reset();
    EXPECT_EQ(manager.confirmedTranscript(), QString());
    EXPECT_EQ(manager.volatileTranscript(), QString());
    EXPECT_TRUE(manager.windowState().accumulatedTokens.empty());

    streamAll(manager, scriptedAudio(50000, {{10, once(3, 0.9f)}}));
    // Token 3 alone, without its leading space and with nothing in front of it from the first
    // utterance.
    EXPECT_EQ(manager.finish(), QStringLiteral("world"));
    // The new utterance is windowed from sample 0 again.
    EXPECT_EQ(log.windows().last(), QStringLiteral("[0, 50000)"));
    EXPECT_EQ(manager.windowState().accumulatedTokens, (std::vector<int64_t>{3}));
}

TEST_F(StreamingAsrTest, UpdateStreamsAndCancel)
{
    StreamingAsrManager manager(StreamingAsrConfig::streaming());
    auto first = manager.transcriptionUpdates();
    auto second = manager.transcriptionUpdates();
    // The earlier reader is not fed; the later one keeps its updates when the earlier one ends.
    first->cancel();
    manager.start(models);
    streamAll(manager, fourWindowAudio());
    // Waiting for two updates makes sure that "hello" and "world" are recognised before the
    // cancel; the check on the text at the end depends on it.
    ASSERT_EQ(drain(*second, 2).size(), 2u);
    EXPECT_EQ(first->queuedCount(), 0u);

    // cancel() ends the reader's iteration at once, and finish() still returns the text so far.
    manager.cancel();
    // Updates queued before the cancel may still come out, so the loop reads until there are none.
    // A timeout would also leave the loop, which is why isEnded() is checked afterwards.
    while (second->next(60s)) {}
    EXPECT_TRUE(second->isEnded());
    const QString text = manager.finish();
    // Checks the beginning alone, because the third window may or may not have been finished when
    // cancel() took effect.
    EXPECT_TRUE(text.startsWith(QStringLiteral("hello world"))) << text.toStdString();
}

TEST_F(StreamingAsrTest, SessionSharesOneModelLoad)
{
    StreamingAsrSession session(countingLoader());
    EXPECT_EQ(session.getStream(AudioSource::microphone), nullptr);
    session.removeStream(AudioSource::system); // nothing to remove

    const auto mic = session.createStream(AudioSource::microphone);
    // For a source that already has a stream, the existing manager is returned and the new
    // configuration is ignored; the next line shows that the first one is still in force.
    EXPECT_EQ(session.createStream(AudioSource::microphone, StreamingAsrConfig::custom(5, 0.5)), mic);
    EXPECT_EQ(mic->config(), StreamingAsrConfig::streaming());
    const auto system = session.createStream(AudioSource::system);
    EXPECT_NE(system, mic);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(session.activeStreams().size(), 2u);
    // Models are already held from the first creation, so this does not load them again.
    session.initialize();
    EXPECT_EQ(loads, 1);

    // A removed manager keeps running for its holder; the next creation starts a fresh one.
    session.removeStream(AudioSource::microphone);
    EXPECT_EQ(session.getStream(AudioSource::microphone), nullptr);
    const auto fresh = session.createStream(AudioSource::microphone);
    EXPECT_NE(fresh, mic);
    streamAll(*mic, scriptedAudio(50000, {{10, once(1, 0.9f)}}));
    // The local pointer keeps the removed manager alive, and its input is still open although the
    // session no longer lists it.
    EXPECT_EQ(mic->finish(), QStringLiteral("hel"));

    // A refused start leaves the map as it was.
    session.removeStream(AudioSource::system);
    // The default configuration needs windows of 27 s and is refused at start, so the manager must
    // not be stored before it has started.
    EXPECT_THROW(session.createStream(AudioSource::system, StreamingAsrConfig::defaultConfig()), StreamingAsrError);
    EXPECT_EQ(session.getStream(AudioSource::system), nullptr);
    EXPECT_EQ(session.activeStreams().size(), 1u);
}

TEST_F(StreamingAsrTest, SessionCleanupAndOverlappingCreations)
{
    StreamingAsrSession session(countingLoader());
    session.cleanup(); // empty: nothing to cancel
    EXPECT_TRUE(session.activeStreams().empty());

    // Two creations for one source at once give one manager and one load.
    std::shared_ptr<StreamingAsrManager> a, b;
    // Each thread writes its own pointer, and both are joined before the comparison. Either may
    // arrive first; the other must then receive the same manager instead of loading and starting
    // its own.
    std::thread first([&] { a = session.createStream(AudioSource::microphone); });
    std::thread second([&] { b = session.createStream(AudioSource::microphone); });
    first.join();
    second.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(loads, 1);

    // Taken before the cleanup, since it serves to show that the cleanup ends the streams and does
    // not merely forget them.
    auto updates = a->transcriptionUpdates();
    session.cleanup();
    EXPECT_TRUE(session.activeStreams().empty());
    EXPECT_FALSE(session.hasModels());
    EXPECT_TRUE(updates->isTerminated());
    session.createStream(AudioSource::microphone);
    // The cleanup also dropped the models, so the next creation has to load them again.
    EXPECT_EQ(loads, 2);

    // A failing load reaches the caller and stores nothing.
    StreamingAsrSession failing([]() -> AsrModels { throw AsrModelsError::downloadFailed(QStringLiteral("offline")); });
    // The loader's own exception type comes through unchanged, not wrapped in a streaming error.
    EXPECT_THROW(failing.createStream(AudioSource::system), AsrModelsError);
    EXPECT_FALSE(failing.hasModels());
    EXPECT_TRUE(failing.activeStreams().empty());
}
