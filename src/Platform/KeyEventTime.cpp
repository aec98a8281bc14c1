#include "Platform/KeyEventTime.h"

#include <chrono>

namespace talvoro::platform {

std::optional<qint64> KeyEventTime::since(const KeyEventTime &earlier) const
{
    if (clock != earlier.clock)
        return std::nullopt;
    if (clock == Clock::xServer) {
        // The server's 32-bit millisecond counter wraps after 49.7 days; the difference of two
        // times less than half of that apart is right across the wrap.
        const auto difference = quint32(quint64(milliseconds)) - quint32(quint64(earlier.milliseconds));
        return qint64(qint32(difference));
    }
    return milliseconds - earlier.milliseconds;
}

KeyEventTime KeyEventTime::xServer(unsigned long serverTime)
{
    return {Clock::xServer, qint64(quint32(serverTime))};
}

KeyEventTime KeyEventTime::monotonicNow()
{
    // steady_clock is CLOCK_MONOTONIC on Linux: one clock for every process of the machine.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return monotonic(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace talvoro::platform
