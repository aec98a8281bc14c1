#pragma once

#include "Platform/Clock.h"

#include <QCoroTask>

#include <atomic>
#include <functional>
#include <memory>

namespace talvoro::platform {

// Tells work that its owner no longer wants it. Copies share one flag. cancel() is called on
// the owner's thread; isCancelled() may be read from any thread (engines poll it while they
// run). A default-made token is never cancelled unless cancel() is called on it.
class CancellationToken {
public:
    CancellationToken();

    bool isCancelled() const;
    // Sets the flag and runs every registered callback once, on this thread.
    void cancel();

    // Runs callback when the token is cancelled (at once when it already is). The callback
    // stays registered while the returned handle lives.
    using Subscription = std::shared_ptr<void>;
    [[nodiscard]] Subscription onCancel(std::function<void()> callback) const;

    // A poll for engines that take a "stop now?" function.
    std::function<bool()> asAbortCallback() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// co_await cancellableSleep(clock, delay, token): true after the delay; false as soon as the
// token is cancelled (on a later turn of the event loop), without waiting for the delay.
QCoro::Task<bool> cancellableSleep(Clock &clock, Clock::Duration delay, CancellationToken token);

// Owns the coroutines an object starts. launch() runs a task to its end without anyone
// awaiting it and counts it while it runs. When the scope goes (with its owner), its token is
// cancelled: a coroutine holding a guard() sees it false after every resumption and ends
// without touching the owner, and work that took token() stops early.
class TaskScope {
public:
    TaskScope();
    ~TaskScope();
    TaskScope(const TaskScope &) = delete;
    TaskScope &operator=(const TaskScope &) = delete;

    void launch(QCoro::Task<> task);
    int runningCount() const;

    // Whether the scope's owner still exists; true until the scope is destroyed.
    class Guard {
    public:
        explicit operator bool() const { return !m_token.isCancelled(); }

    private:
        friend class TaskScope;
        explicit Guard(CancellationToken token)
            : m_token(std::move(token))
        {}
        CancellationToken m_token;
    };
    Guard guard() const { return Guard(m_lifetime); }
    // Cancelled when the scope goes.
    CancellationToken token() const { return m_lifetime; }

private:
    CancellationToken m_lifetime;
    std::shared_ptr<std::atomic<int>> m_running = std::make_shared<std::atomic<int>>(0);
};

} // namespace talvoro::platform
