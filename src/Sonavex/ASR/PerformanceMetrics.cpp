/*
 * Turns measured sessions into records, totals and text. The header's trackSession() takes the
 * start readings and runs the work, then hands over to finishSession(), which takes the end
 * readings, closes the signpost interval, stores the record and logs it. Stored records sit behind
 * one mutex that is held only to append, copy, clear or sum them. transcribeWithMetrics() puts a
 * recogniser run through this path when it is given a monitor.
 */
#include "Sonavex/ASR/PerformanceMetrics.h"

#include "Sonavex/ASR/AsrManager.h"
#include "Sonavex/Shared/SystemInfo.h"

#include <algorithm>
#include <cstdio>

namespace sonavex {

namespace {

// C's printf rounding (Qt's own formatter rounds ties differently).
QString format(const char *pattern, double value)
{
    char text[64];
    // With "%.3f", 0.12345 becomes "0.123". snprintf cuts the text at 63 characters and always
    // ends it with a null, so the buffer cannot overrun.
    std::snprintf(text, sizeof text, pattern, value);
    return QString::fromLatin1(text);
}

// Signposts as debug lines of the "Performance" category.
class LogSignposter : public Signposter {
public:
    // The subsystem is read once, here, so a later change of the default does not reach an
    // existing signposter.
    LogSignposter()
        : m_logger(AppLogger::defaultSubsystem(), QStringLiteral("Performance"))
    {}
    void begin(const QString &name, uint64_t id) override
    {
        m_logger.debug(QStringLiteral("begin %1 #%2").arg(name).arg(id));
    }
    void end(const QString &name, uint64_t id) override
    {
        m_logger.debug(QStringLiteral("end %1 #%2").arg(name).arg(id));
    }

private:
    AppLogger m_logger;
};

} // namespace

// The GPU figure is optional: 42.5 prints as "42.5%", an absent one as "N/A". The doubled percent
// sign in its pattern yields a single one.
QString performanceSummary(const ASRPerformanceMetrics &m)
{
    QStringList lines{
        QStringLiteral("Performance Metrics:"),
            QStringLiteral("- Preprocessor: ") + format("%.3f", m.preprocessorTime) +
                QStringLiteral("s"),
                    QStringLiteral("- Encoder: ") + format("%.3f", m.encoderTime) +
                        QStringLiteral("s"),
                            QStringLiteral("- Decoder: ") + format("%.3f", m.decoderTime) +
                                QStringLiteral("s"),
                                    QStringLiteral("- Total: ") + format("%.3f", m.totalProcessingTime) +
                                        QStringLiteral("s"),
                                            QStringLiteral("- RTFx: ") + format("%.1f", m.rtfx) +
                                                           QStringLiteral("x real-time"),
                                                               QStringLiteral("- Peak Memory: ") + format("%.1f", m.peakMemoryMB) +
                                                                   QStringLiteral(" MB"),
                                                                       QStringLiteral("- GPU Utilization: ") +
                                                                           (m.gpuUtilization
                                                                                ? format("%.1f%%", *m.gpuUtilization)
                                                                                : QStringLiteral("N/A")),
                                                                       };
    return lines.join(QLatin1Char('\n'));
}

QString AggregatedMetrics::summary() const
{
    QStringList lines{
        QStringLiteral("Aggregated Metrics (%1 samples):").arg(sampleCount),
            QStringLiteral("- Average RTFx: ") + format("%.1f", averageRTFx) +
                QStringLiteral("x real-time"),
                               QStringLiteral("- Average Processing Time: ") + format("%.3f", averageProcessingTime) +
                                              QStringLiteral("s"), QStringLiteral("- Max Memory Usage: ") +
                                                                                  format("%.1f", maxMemoryMB) +
                                                                                  QStringLiteral(" MB"),
                                                                   };
    return lines.join(QLatin1Char('\n'));
}

// Each empty argument is replaced by its default, so the other methods call all three without
// checking. Calling an empty std::function would throw.
PerformanceMonitor::PerformanceMonitor(std::shared_ptr<Signposter> signposter, MemoryReader memoryReader, Clock clock)
    : m_signposter(signposter ? std::move(signposter) : std::make_shared<LogSignposter>()),
      m_memoryReader(memoryReader ? std::move(memoryReader) : MemoryReader(&SystemInfo::currentResidentMemoryBytes)),
      m_clock(clock ? std::move(clock) : Clock([] {
          return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      }))
{}

float PerformanceMonitor::currentMemoryUsage() const
{
    const std::optional<uint64_t> bytes = m_memoryReader();
    if (!bytes)
        return 0;
    // 157,286,400 bytes give 150.
    return float(*bytes) / 1024.0f / 1024.0f;
}

// Second half of trackSession(), kept out of the template. It runs only when the block returned
// normally.
ASRPerformanceMetrics PerformanceMonitor::finishSession(const QString &operation, float audioLengthSeconds,
                                                        double start, float startMemory, uint64_t id)
{
    // The clock is read before the memory, so the closing memory reading does not count as
    // processing time.
    const double elapsed = m_clock() - start;
    const float endMemory = currentMemoryUsage();
    ASRPerformanceMetrics metrics;
    metrics.totalProcessingTime = elapsed;
    // Seconds of audio per second of work: 30 s handled in 0.5 s gives 60.
    metrics.rtfx = audioLengthSeconds / float(elapsed);
    // The larger of two readings; a rise and fall in between goes unseen.
    metrics.peakMemoryMB = std::max(startMemory, endMemory);
    m_signposter->end(QStringLiteral("ASR.Operation"), id);
    {
        std::lock_guard lock(m_mutex);
        m_metrics.push_back(metrics);
    }
    m_logger.info(operation + QStringLiteral(" completed: ") + performanceSummary(metrics));
    return metrics;
}

// Averages the sessions' own ratios, so a short session weighs as much as a long one: RTFx 60 and
// 20 average to 40.
std::optional<AggregatedMetrics> PerformanceMonitor::getAggregatedMetrics() const
{
    std::lock_guard lock(m_mutex);
    // This check also guards front() and the divisions below.
    if (m_metrics.empty())
        return std::nullopt;
    float rtfxSum = 0;
    double timeSum = 0;
    float maxMemory = m_metrics.front().peakMemoryMB;
    for (const ASRPerformanceMetrics &m : m_metrics) {
        rtfxSum += m.rtfx;
        timeSum += m.totalProcessingTime;
        maxMemory = std::max(maxMemory, m.peakMemoryMB);
    }
    const size_t n = m_metrics.size();
    // The values are positional and must follow the field order of AggregatedMetrics.
    return AggregatedMetrics{rtfxSum / float(n), timeSum / double(n), maxMemory, int64_t(n)};
}

// Returns a copy, so the caller can walk it while sessions go on completing.
std::vector<ASRPerformanceMetrics> PerformanceMonitor::metrics() const
{
    std::lock_guard lock(m_mutex);
    return m_metrics;
}

// Drops the records only; interval identifiers keep counting up.
void PerformanceMonitor::reset()
{
    std::lock_guard lock(m_mutex);
    m_metrics = {};
}

std::pair<ASRResult, std::optional<ASRPerformanceMetrics>>
transcribeWithMetrics(AsrManager &manager, const std::vector<float> &samples, PerformanceMonitor *monitor)
{
    if (!monitor)
        return {manager.transcribe(samples), std::nullopt};
    // 480,000 samples at a rate of 16,000 make 30 s.
    const float audioLength = float(samples.size()) / float(manager.config().sampleRate);
    auto [result, metrics] = monitor->trackSession(QStringLiteral("Transcription"), audioLength,
                                                                  [&] { return manager.transcribe(samples); });
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return {std::move(result), metrics};
}

} // namespace sonavex
