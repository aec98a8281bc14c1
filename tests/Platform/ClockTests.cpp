/*
 * Checks a hand-driven clock, whose timers and sleeping coroutines run inside advance(), and the
 * system clock, whose timers need a running Qt event loop. The ManualClock tests move time by
 * exact steps and compare the order and the times at which callbacks ran, so they involve no real
 * waiting. The SystemClock test does wait, and so checks counts instead of exact times.
 */
#include <gtest/gtest.h>

#include "Platform/Clock.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

using namespace talvoro::platform;
using namespace std::chrono_literals;

// A timer is due when the clock reaches its time exactly: 49 ms fires nothing, one more fires both
// 50 ms timers. During a callback the clock shows that timer's due time, so the last one records
// 600 although the advance runs on to 10050.
TEST(ManualClock, SingleShotTimersFireInTimeOrderWhenAdvanced)
{
    ManualClock clock;
    const QDateTime start = clock.now();
    QStringList fired;
    clock.schedule(600ms, [&] { fired << QStringLiteral("restore@") + QString::number(start.msecsTo(clock.now())); });
    clock.schedule(50ms, [&] { fired << QStringLiteral("paste@") + QString::number(start.msecsTo(clock.now())); });
    clock.schedule(50ms, [&] { fired << QStringLiteral("second@50"); }); // same time: order of scheduling
    EXPECT_EQ(clock.pendingCount(), 3);

    clock.advance(49ms);
    EXPECT_TRUE(fired.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(fired, (QStringList{QStringLiteral("paste@50"), QStringLiteral("second@50")}));
    clock.advance(10s);
    EXPECT_EQ(fired.size(), 3);
    EXPECT_EQ(fired.last(), QStringLiteral("restore@600"));
    EXPECT_EQ(start.msecsTo(clock.now()), 10050);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(ManualClock, RepeatingTimersCancellationAndContexts)
{
    ManualClock clock;
    int ticks = 0;
    auto meter = clock.scheduleRepeating(33ms, [&] { ++ticks; });
    clock.advance(100ms);
    // Due at 33, 66 and 99 ms; the next tick would be at 132, beyond the 100 ms advanced.
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(meter->isActive());
    meter->cancel();
    EXPECT_FALSE(meter->isActive());
    clock.advance(1s);
    EXPECT_EQ(ticks, 3);

    // A context object cancels its timers when destroyed.
    int contextFired = 0;
    auto context = std::make_unique<QObject>();
    auto handle = clock.schedule(
        5s, [&] { ++contextFired; }, context.get());
    context.reset();
    EXPECT_FALSE(handle->isActive());
    clock.advance(10s);
    EXPECT_EQ(contextFired, 0);

    // Dropping the handle does not cancel.
    int dropped = 0;
    clock.schedule(1s, [&] { ++dropped; });
    clock.advance(1s);
    EXPECT_EQ(dropped, 1);
}

TEST(ManualClock, CallbacksMayScheduleAndCancelDuringAdvance)
{
    ManualClock clock;
    QList<qint64> at;
    const auto t0 = clock.monotonicNow();
    auto stamp = [&] {
        at << std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - t0).count();
    };
    // Declared ahead of the callback that cancels it and filled in afterwards; the capture by
    // reference makes that work, provided the assignment comes before advance().
    Clock::TimerHandle later;
    clock.schedule(100ms, [&] {
        stamp();
        clock.schedule(0ms, stamp);   // runs within the same advance, at 100
        clock.schedule(200ms, stamp); // at 300
        later->cancel();
    });
    later = clock.schedule(250ms, stamp);
    clock.advance(1s);
    // The timer at 250 ms is missing: it was due within this same advance, but the callback at 100
    // cancelled it first.
    EXPECT_EQ(at, (QList<qint64>{100, 100, 300}));

    // A repeating timer that cancels itself from its own callback runs once more never.
    int runs = 0;
    Clock::TimerHandle self;
    self = clock.scheduleRepeating(10ms, [&] {
        if (++runs == 2)
            self->cancel();
    });
    clock.advance(100ms);
    EXPECT_EQ(runs, 2);

    // A callback that advances the clock itself: time never runs backwards.
    ManualClock nested;
    const auto n0 = nested.monotonicNow();
    auto since = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(nested.monotonicNow() - n0).count();
    };
    QList<qint64> nestedAt;
    // The outer advance aims at 20 ms. The callback at 10 moves the clock to 110, firing the 50 ms
    // timer on the way, and on return the outer call must not set the clock back to its own target
    // of 20.
    nested.schedule(10ms, [&] {
        nestedAt << since();
        nested.advance(100ms);
    });
    nested.schedule(50ms, [&] { nestedAt << since(); });
    nested.advance(20ms);
    EXPECT_EQ(nestedAt, (QList<qint64>{10, 50}));
    EXPECT_EQ(since(), 110);

    // setNow moves only the wall clock.
    const auto mono = clock.monotonicNow();
    clock.setNow(QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(clock.now().date().year(), 2030);
    EXPECT_EQ(clock.monotonicNow(), mono);
}

TEST(ManualClock, CoroutineSleepResumesOnAdvance)
{
    ManualClock clock;
    bool done = false;
    // The lambda must outlive its coroutine: the coroutine reaches the captures through it.
    auto body = [&]() -> QCoro::Task<void> {
        co_await clock.sleep(1700ms);
        done = true;
    };
    // The coroutine runs at once up to its co_await, so the sleep counts from here. It resumes
    // inside the advance that completes 1700 ms, without an event loop.
    auto task = body();
    EXPECT_FALSE(done);
    clock.advance(1699ms);
    EXPECT_FALSE(done);
    clock.advance(1ms);
    EXPECT_TRUE(done);
}

TEST(SystemClock, TimersRunOnTheEventLoop)
{
    auto clock = makeSystemClock();
    QEventLoop loop;
    int single = 0;
    int repeats = 0;
    Clock::TimerHandle repeating;
    clock->schedule(10ms, [&] { ++single; });
    repeating = clock->scheduleRepeating(5ms, [&] {
        if (++repeats == 3) {
            repeating->cancel();
            loop.quit();
        }
    });
    auto cancelled = clock->schedule(1ms, [&] { ADD_FAILURE() << "a cancelled timer ran"; });
    cancelled->cancel();
    // A way out if the repeating timer never gets to three; the check of repeats then fails
    // instead of the test hanging. With loop as its context, the pending call is dropped when loop
    // is destroyed.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(repeats, 3);
    // The first run may end before the 10 ms timer has fired, so single is checked after this
    // second one. The extra 30 ms would also expose further ticks of the cancelled 5 ms timer.
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(single, 1);
    EXPECT_EQ(repeats, 3);
    EXPECT_FALSE(repeating->isActive());
    EXPECT_LE(std::abs(clock->now().msecsTo(QDateTime::currentDateTimeUtc())), 1000);
}
