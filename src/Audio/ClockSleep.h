#pragma once

#include "Platform/Clock.h"

#include <coroutine>
#include <memory>

namespace talvoro {

// co_await sleepFor(clock, 50ms): resumes the coroutine on the clock's thread after the delay,
// so tests run the wait on a manual clock.
inline auto sleepFor(platform::Clock &clock, platform::Clock::Duration delay)
{
    struct Awaiter {
        platform::Clock &clock;
        platform::Clock::Duration delay;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            clock.schedule(delay, [handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}
    };
    return Awaiter{clock, delay};
}

} // namespace talvoro
