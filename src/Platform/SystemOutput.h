#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

namespace talvoro::platform {

class PulseContext;

// The mute switch of the machine's sound output (the sound server's default sink).
// The calls block until the server answered and may be made from any thread; run them off
// the main thread.
class SystemOutput {
public:
    virtual ~SystemOutput() = default;
    // Whether the output is muted now; false when it cannot be told.
    virtual bool isMuted() = 0;
    // Mutes or unmutes; false when the server refused or is unreachable. Unmuting gives
    // back the output that the last mute took, even if the default has changed since.
    virtual bool setMuted(bool muted) = 0;

};

std::shared_ptr<SystemOutput> makePulseSystemOutput(std::shared_ptr<PulseContext> context);

// Test double: a switch in memory, with call counters and injectable failures.
class FakeSystemOutput : public SystemOutput {
public:
    bool isMuted() override
    {
        ++queries;
        if (blockQueries)
            blockQueries->lock(), blockQueries->unlock();
        return muted;
    }
    bool setMuted(bool value) override
    {
        ++(value ? muteCommands : unmuteCommands);
        if (failCommands)
            return false;
        muted = value;
        return true;
    }

    std::atomic<bool> muted = false;
    std::atomic<bool> failCommands = false;
    std::atomic<int> queries = 0;
    std::atomic<int> muteCommands = 0;
    std::atomic<int> unmuteCommands = 0;
    std::mutex *blockQueries = nullptr; // a held mutex makes queries wait for its release
};

} // namespace talvoro::platform
