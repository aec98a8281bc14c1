#pragma once
// Measuring recognition work: wall time, the process's resident memory before and after, and
// the real-time factor of each measured session, with averages over all sessions.
//
// Every measured piece is also marked as a named interval through a Signposter (the default
// writes debug lines; tests record them). The monitor is thread-safe, and the measured work
// runs outside its lock, so other sessions and queries proceed meanwhile; records are kept in
// the order in which sessions complete.

#include "Sonavex/ASR/ASRTypes.h"
#include "Sonavex/Shared/AppLogger.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace sonavex {

class AsrManager;

// The eight-line text of a record ("Performance Metrics:", stage times, total, RTFx, memory,
// GPU figure or "N/A").
QString performanceSummary(const ASRPerformanceMetrics &metrics);

struct AggregatedMetrics {
    float averageRTFx = 0;
    double averageProcessingTime = 0;
    float maxMemoryMB = 0;
    int64_t sampleCount = 0;

    QString summary() const;
    friend bool operator==(const AggregatedMetrics &, const AggregatedMetrics &) = default;
};

// Begins and ends named intervals under fresh identifiers.
class Signposter {
public:
    virtual ~Signposter() = default;
    virtual void begin(const QString &name, uint64_t id) = 0;
    virtual void end(const QString &name, uint64_t id) = 0;
};

class PerformanceMonitor {
public:
    // Resident memory in bytes, or none when it cannot be read.
    using MemoryReader = std::function<std::optional<uint64_t>()>;
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;

    // Defaults: debug-log signposts under the subsystem AppLogger::defaultSubsystem() has now,
    // the process's resident memory from procfs, and the steady clock.
    explicit PerformanceMonitor(std::shared_ptr<Signposter> signposter = {}, MemoryReader memoryReader = {},
                                Clock clock = {});

    // Runs the block and records one session; the block's error passes through unchanged, with
    // nothing recorded and the interval left open.
    template<typename Block>
    auto trackSession(const QString &operation, float audioLengthSeconds, Block &&block)
    {
        using Result = std::invoke_result_t<Block>;
        const uint64_t id = nextId();
        m_signposter->begin(QStringLiteral("ASR.Operation"), id);
        const double start = m_clock();
        const float startMemory = currentMemoryUsage();
        Result result = std::forward<Block>(block)();
        const ASRPerformanceMetrics metrics = finishSession(operation, audioLengthSeconds, start, startMemory, id);
        return std::pair<Result, ASRPerformanceMetrics>(std::move(result), metrics);
    }

    // Runs the block and returns its value with its wall time in seconds; records nothing.
    template<typename Block>
    auto trackComponent(const QString &name, Block &&block)
    {
        (void)name;
        using Result = std::invoke_result_t<Block>;
        const uint64_t id = nextId();
        m_signposter->begin(QStringLiteral("ASR.Component"), id);
        const double start = m_clock();
        Result result = std::forward<Block>(block)();
        const double elapsed = m_clock() - start;
        m_signposter->end(QStringLiteral("ASR.Component"), id);
        return std::pair<Result, double>(std::move(result), elapsed);
    }

    // None before the first session.
    std::optional<AggregatedMetrics> getAggregatedMetrics() const;
    std::vector<ASRPerformanceMetrics> metrics() const;
    void reset();

    // Megabytes (1,048,576 bytes) resident now; 0 when the reading fails.
    float currentMemoryUsage() const;

private:
    uint64_t nextId() { return m_nextId.fetch_add(1) + 1; }
    ASRPerformanceMetrics finishSession(const QString &operation, float audioLengthSeconds, double start,
                                        float startMemory, uint64_t id);

    const AppLogger m_logger{QStringLiteral("Performance")};
    std::shared_ptr<Signposter> m_signposter;
    MemoryReader m_memoryReader;
    Clock m_clock;
    std::atomic<uint64_t> m_nextId{0};
    mutable std::mutex m_mutex;
    std::vector<ASRPerformanceMetrics> m_metrics;
};

// Transcribes the samples (default source) and, with a monitor, measures the whole run as the
// session "Transcription" over samples / sample rate seconds of audio. Throws the recogniser's
// error.
std::pair<ASRResult, std::optional<ASRPerformanceMetrics>>
transcribeWithMetrics(AsrManager &manager, const std::vector<float> &samples, PerformanceMonitor *monitor);

} // namespace sonavex
