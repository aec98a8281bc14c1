#pragma once
// A one-line description of the host for the model-load log, the process's memory use, and
// the once-per-process host report.

#include "Sonavex/Shared/AppLogger.h"

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>

namespace sonavex {

namespace SystemInfo {
// "Linux <kernel> (<distribution>), arch=<arch>, chip=<cpu>, cores=<usable>/<all>,
// mem=<physical memory>, rosetta=false"
QString summary();
// Writes "Host environment: " + summary() once per process, through the first caller's logger.
void logOnce(const AppLogger &logger);
std::optional<uint64_t> currentResidentMemoryBytes();
std::optional<uint64_t> peakResidentMemoryBytes();

// The parts of the summary, for tests and other reports.
QString chipName();
int activeProcessorCount();
int processorCount();
uint64_t physicalMemoryBytes();
// True when the process runs under binary translation (never, on Linux hosts we know).
bool isRunningTranslated();
} // namespace SystemInfo

class SystemInfoReporter {
public:
    // One per process: the host is described once in the process's log.
    static SystemInfoReporter &shared();
    void logIfNeeded(const AppLogger &logger);
    bool didLog() const;

private:
    SystemInfoReporter() = default;
    mutable std::mutex m_mutex;
    bool m_didLog = false;
};

} // namespace sonavex
