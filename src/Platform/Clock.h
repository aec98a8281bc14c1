#pragma once

#include <QDateTime>
#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace talvoro::platform {

// The source of "now" and of delays. Every delay of the application (1.7 s, 0.6 s, 5 s ...)
// goes through a Clock, so tests run them with ManualClock without sleeping.
//
// Callbacks run on the thread that owns the clock (the main thread for the system clock).
class Clock {
public:
    using Callback = std::function<void()>;
    using Duration = std::chrono::milliseconds;

    // A scheduled callback; cancel() stops it if it has not run. Dropping the handle does
    // not cancel.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void cancel() = 0;
        virtual bool isActive() const = 0;
    };
    using TimerHandle = std::shared_ptr<Timer>;

    virtual ~Clock() = default;

    virtual QDateTime now() const = 0; // wall clock
    virtual std::chrono::steady_clock::time_point monotonicNow() const = 0;

    // Runs callback once after delay. A context object, when given, cancels it on destruction.
    virtual TimerHandle schedule(Duration delay, Callback callback, QObject *context = nullptr) = 0;
    // Runs callback every interval until cancelled.
    virtual TimerHandle scheduleRepeating(Duration interval, Callback callback, QObject *context = nullptr) = 0;

    // The system clock of the small helper objects that QML makes itself (copy and save
    // buttons, the prompt grid): QML builds a type with no arguments, so the application cannot
    // hand them its clock. Everything the application builds gets its clock passed in.
    static Clock &shared();

    // For coroutines: co_await clock.sleep(1700ms) resumes after the delay, on the clock's
    // thread (the task sleeps of the application).
    QCoro::Task<void> sleep(Duration delay);
};

// Real time over QTimer and the system clock.
std::shared_ptr<Clock> makeSystemClock();

// A clock that moves only when told: advance() runs every due callback in time order.
class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC));
    ~ManualClock() override;

    QDateTime now() const override;
    std::chrono::steady_clock::time_point monotonicNow() const override;
    TimerHandle schedule(Duration delay, Callback callback, QObject *context = nullptr) override;
    TimerHandle scheduleRepeating(Duration interval, Callback callback, QObject *context = nullptr) override;

    void advance(Duration by);
    void setNow(const QDateTime &wallClock); // moves the wall clock only
    int pendingCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace talvoro::platform
