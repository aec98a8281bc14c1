#pragma once

#include <QtGlobal>

#include <optional>

namespace talvoro::platform {

// When a key went down or up, on the clock of whoever saw it happen: the X server's time of
// the event (milliseconds, wrapping at 2^32), or this machine's monotonic clock when a command
// reported the key (`talvoro --hotkey-press` reads it as it starts). Two times on the same
// clock give the hold between the events however late each was handled; times on different
// clocks are never compared.
struct KeyEventTime {
    enum class Clock : quint8 { xServer, monotonic };
    Clock clock = Clock::monotonic;
    qint64 milliseconds = 0;

    friend bool operator==(const KeyEventTime &, const KeyEventTime &) = default;

    // Milliseconds from `earlier` to this time, negative when this one came first; nothing
    // when the two are on different clocks.
    std::optional<qint64> since(const KeyEventTime &earlier) const;

    static KeyEventTime xServer(unsigned long serverTime);
    static KeyEventTime monotonic(qint64 milliseconds) { return {Clock::monotonic, milliseconds}; }
    // The monotonic clock now (the same clock in every process of the machine).
    static KeyEventTime monotonicNow();
};

} // namespace talvoro::platform
