#pragma once
// An unbounded single-consumer queue between threads: the producer never waits, the consumer
// waits for the next value or the end. Either side may end it: the producer finishes it (the
// consumer still receives what was queued), the consumer cancels it (what was queued is
// dropped and later values are refused).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace sonavex {

template<typename T>
class AsyncChannel {
public:
    // False (and the value dropped) once the channel is finished or cancelled.
    bool yield(T value)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_finished || m_cancelled)
                return false;
            m_queue.push_back(std::move(value));
        }
        m_wake.notify_all();
        return true;
    }

    // No more values; the consumer drains what is queued and then sees the end.
    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_wake.notify_all();
    }

    // The consumer stops: queued values are dropped and waiting readers see the end at once.
    void cancel()
    {
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
            m_queue.clear();
        }
        m_wake.notify_all();
    }

    // The next value; none at the end. Blocks until one arrives.
    std::optional<T> next()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_queue.empty() || m_finished || m_cancelled; });
        return takeLocked();
    }

    // The next value, or none at the end or when nothing arrived within the time-out
    // (isEnded() tells the two apart).
    template<typename Rep, typename Period>
    std::optional<T> next(std::chrono::duration<Rep, Period> timeout)
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, timeout, [this] { return !m_queue.empty() || m_finished || m_cancelled; });
        return takeLocked();
    }

    // Finished and drained, or cancelled: next() will never return a value again.
    bool isEnded() const
    {
        std::lock_guard lock(m_mutex);
        return m_cancelled || (m_finished && m_queue.empty());
    }
    // The producer finished it or the consumer cancelled it.
    bool isTerminated() const
    {
        std::lock_guard lock(m_mutex);
        return m_finished || m_cancelled;
    }
    bool isCancelled() const
    {
        std::lock_guard lock(m_mutex);
        return m_cancelled;
    }
    size_t queuedCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }

private:
    std::optional<T> takeLocked()
    {
        if (m_queue.empty())
            return std::nullopt;
        T value = std::move(m_queue.front());
        m_queue.pop_front();
        return value;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<T> m_queue;
    bool m_finished = false;
    bool m_cancelled = false;
};

} // namespace sonavex
