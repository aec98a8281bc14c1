/*
 * Exercises the performance monitor through three injected parts: a signposter that records its
 * calls, a memory reader and a clock. Sessions run a block, return its value together with the
 * metrics, and add those metrics to a list from which the aggregate is computed; components are
 * timed but add nothing to that list. The first test checks the text form of hand-built metrics,
 * and the next two drive the monitor with scripted readings. The last runs a real manager on
 * generated models, with and without a monitor.
 */
#include "AsrTestSupport.h"

#include "Sonavex/ASR/AsrManager.h"
#include "Sonavex/ASR/PerformanceMetrics.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <mutex>
#include <stdexcept>

using namespace sonavex;

namespace {

// Turns begin and end calls into strings kept in call order, so a test can compare a whole
// sequence at once. The mutex guards the list against calls from other threads, and events()
// returns a copy taken under it.
class RecordingSignposter : public Signposter {
public:
    void begin(const QString &name, uint64_t id) override { add(QStringLiteral("begin %1 %2").arg(name).arg(id)); }
    void end(const QString &name, uint64_t id) override { add(QStringLiteral("end %1 %2").arg(name).arg(id)); }
    QStringList events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    void add(const QString &event)
    {
        std::lock_guard lock(m_mutex);
        m_events << event;
    }
    // Mutable so that the const events() can lock it.
    mutable std::mutex m_mutex;
    QStringList m_events;
};

// Leaves the component times and the GPU value at their defaults, which is why the summary below
// prints 0.000s for them and N/A.
ASRPerformanceMetrics record(double time, float rtfx, float memory)
{
    ASRPerformanceMetrics m;
    m.totalProcessingTime = time;
    m.rtfx = rtfx;
    m.peakMemoryMB = memory;
    return m;
}

} // namespace

TEST(PerformanceMonitorTest, Summaries)
{
    // 150.25 is exact in binary, so one decimal is a tie, and the expected text takes 150.2 rather
    // than 150.3.
    ASRPerformanceMetrics m = record(1.5, 12.34f, 150.25f);
    EXPECT_EQ(performanceSummary(m).toStdString(),
              QStringLiteral("Performance Metrics:\n- Preprocessor: 0.000s\n- Encoder: 0.000s\n"
                                                    "- Decoder: 0.000s\n- Total: 1.500s\n- RTFx: 12.3x real-time\n"
                                                    "- Peak Memory: 150.2 MB\n- GPU Utilization: N/A")
                                 .toStdString());
    m.gpuUtilization = 45.0f;
    EXPECT_TRUE(performanceSummary(m).endsWith(QStringLiteral("- GPU Utilization: 45.0%")));
    EXPECT_EQ((AggregatedMetrics{15.0f, 2.0, 150.0f, 2}).summary(),
              QStringLiteral("Aggregated Metrics (2 samples):\n- Average RTFx: 15.0x real-time\n"
                             "- Average Processing Time: 2.000s\n- Max Memory Usage: 150.0 MB"));
}

TEST(PerformanceMonitorTest, SessionsComponentsAndAggregation)
{
    auto signposts = std::make_shared<RecordingSignposter>();
    // Each successful session takes two readings: 100 and 150 MB for the first, 120 and 90 for the
    // second. The index wraps at four, so the failing session's readings stay within the vector.
    std::vector<uint64_t> memory{100ull << 20, 150ull << 20, 120ull << 20, 90ull << 20};
    size_t reading = 0;
    PerformanceMonitor monitor(signposts, [&]() -> std::optional<uint64_t> { return memory[reading++ % 4]; });
    EXPECT_EQ(monitor.getAggregatedMetrics(), std::nullopt);

    const auto [value, first] = monitor.trackSession(QStringLiteral("Op"), 10.0f, [] { return 42; });
    EXPECT_EQ(value, 42);
    EXPECT_EQ(first.peakMemoryMB, 150.0f); // the larger of the two readings
    // No clock is injected here, so the elapsed time is real and just the sign of the factor can
    // be checked.
    EXPECT_GT(first.rtfx, 0.0f);
    EXPECT_EQ(first.preprocessorTime, 0);
    EXPECT_FALSE(first.gpuUtilization);
    monitor.trackSession(QStringLiteral("Op"), 1.0f, [] { return 0; });

    // A failing block passes its error through and records nothing.
    EXPECT_THROW(monitor.trackSession(QStringLiteral("Op"), 1.0f, []() -> int { throw std::runtime_error("x"); }),
                                      std::runtime_error);
    const auto [text, seconds] = monitor.trackComponent(QStringLiteral("Encoder"), [] { return QStringLiteral("t"); });
    EXPECT_EQ(text, QStringLiteral("t"));
    EXPECT_GE(seconds, 0.0);
    // Two sessions succeeded. Neither the one that threw nor the component call added an entry.
    ASSERT_EQ(monitor.metrics().size(), 2u);
    EXPECT_EQ(monitor.getAggregatedMetrics()->sampleCount, 2);
    EXPECT_EQ(monitor.getAggregatedMetrics()->maxMemoryMB, 150.0f);
    // The failed session's interval stays open; each interval has an identifier of its own.
    EXPECT_EQ(
        signposts->events(),
        (QStringList{QStringLiteral("begin ASR.Operation 1"),
            QStringLiteral("end ASR.Operation 1"),
                QStringLiteral("begin ASR.Operation 2"),
                               QStringLiteral("end ASR.Operation 2"),
                                              QStringLiteral("begin ASR.Operation 3"),
                                                             QStringLiteral("begin ASR.Component 4"),
                                                                            QStringLiteral("end ASR.Component 4")}));
    monitor.reset();
    EXPECT_EQ(monitor.getAggregatedMetrics(), std::nullopt);

    // A memory reading that fails counts as 0 MB; the real one reads procfs.
    PerformanceMonitor failing(signposts, [] { return std::nullopt; });
    EXPECT_EQ(failing.currentMemoryUsage(), 0.0f);
    EXPECT_GT(PerformanceMonitor().currentMemoryUsage(), 1.0f);
}

TEST(PerformanceMonitorTest, AggregatesSessionsOnAManualClock)
{
    // Sessions of 1 s over 10 s of audio and 3 s over 60 s, peaks of 100 and 150 MB.
    std::vector<double> times{0, 1, 10, 13};
    // Two readings per session again, giving peaks of 100 and 150 MB. Neither index wraps here, so
    // a monitor that read the clock or the memory more than twice per session would run past the
    // vectors.
    std::vector<uint64_t> memory{100ull << 20, 100ull << 20, 150ull << 20, 140ull << 20};
    size_t t = 0, m = 0;
    PerformanceMonitor monitor(
        std::make_shared<RecordingSignposter>(), [&]() -> std::optional<uint64_t> { return memory[m++]; },
        [&] { return times[t++]; });
    EXPECT_EQ(monitor.trackSession(QStringLiteral("a"), 10.0f, [] { return 0; }).second.rtfx, 10.0f);
    EXPECT_EQ(monitor.trackSession(QStringLiteral("b"), 60.0f, [] { return 0; }).second.rtfx, 20.0f);
    // The averages are (10 + 20) / 2 = 15 for the factor and (1 + 3) / 2 = 2 s for the time, while
    // memory takes the maximum of the two peaks.
    EXPECT_EQ(monitor.getAggregatedMetrics(), (AggregatedMetrics{15.0f, 2.0, 150.0f, 2}));

    // No elapsed time gives an infinite factor, not a failure.
    PerformanceMonitor frozen(std::make_shared<RecordingSignposter>(), {}, [] { return 5.0; });
    EXPECT_TRUE(std::isinf(frozen.trackSession(QStringLiteral("c"), 1.0f, [] { return 0; }).second.rtfx));
}

TEST(PerformanceMonitorTest, TranscriptionWithMetrics)
{
    QString why;
    bool skipped = false;
    // An empty folder has two meanings: the helper asked for a skip, or the models should be there
    // and are not, which is a failure.
    if (asrtest::scriptedModelsFolder(why, skipped).isEmpty()) {
        if (skipped)
            GTEST_SKIP() << why.toStdString();
        FAIL() << why.toStdString();
    }
    AsrManager manager;
    manager.initialize(
        AsrModels::load(asrtest::modelSetFolder(QStringLiteral("parakeet-tdt-0.6b-v3-coreml")), std::nullopt));
    const std::vector<float> samples(160000, 0.0f);
    // Without a monitor the transcription still runs, but neither the pair nor the result carries
    // metrics.
    const auto [plain, none] = transcribeWithMetrics(manager, samples, nullptr);
    EXPECT_FALSE(none);
    EXPECT_FALSE(plain.performanceMetrics);

    PerformanceMonitor monitor(std::make_shared<RecordingSignposter>());
    const auto [result, metrics] = transcribeWithMetrics(manager, samples, &monitor);
    ASSERT_TRUE(metrics);
    EXPECT_EQ(monitor.metrics().size(), 1u);
    // 160,000 samples at 16 kHz are 10 s of audio.
    EXPECT_NEAR(metrics->rtfx * float(metrics->totalProcessingTime), 10.0f, 1e-3f);
    // The session measures the transcription as a whole, so the encoder time keeps its default of
    // zero.
    EXPECT_TRUE(performanceSummary(*metrics).contains(QStringLiteral("- Encoder: 0.000s")));
    // Ten samples are refused with an ASRError, which passes through the monitor and leaves the
    // count at one.
    EXPECT_THROW(transcribeWithMetrics(manager, std::vector<float>(10), &monitor), ASRError);
    EXPECT_EQ(monitor.metrics().size(), 1u);
}
