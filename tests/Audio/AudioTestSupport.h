#pragma once

#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>

#include <functional>
#include <mutex>

namespace talvoro::audiotest {

// Runs posted events until nothing is left (the device manager defers its steps there).
inline void drainEvents()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Waits for a condition while running events, up to timeoutMs.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Collects the log lines of the running test.
class LogCapture {
public:
    LogCapture()
    {
        lines().clear();
        platform::Logger::setSink(&LogCapture::sink);
    }
    ~LogCapture() { platform::Logger::setSink(nullptr); }
    QStringList all() const
    {
        std::lock_guard guard(mutex());
        return lines();
    }
    bool contains(const QString &text) const
    {
        for (const auto &line : all())
            if (line.contains(text))
                return true;
        return false;
    }
    int count(const QString &text) const
    {
        int n = 0;
        for (const auto &line : all())
            n += line.contains(text) ? 1 : 0;
        return n;
    }

private:
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static void sink(platform::LogLevel, const QString &, const QString &, const QString &message)
    {
        std::lock_guard guard(mutex());
        lines().append(message);
    }
};

// Counts the "AudioDeviceChanged" announcements on a centre while it lives.
class ChangeCounter {
public:
    explicit ChangeCounter(platform::NotificationCenter &center)
        : m_center(center)
    {
        m_token = m_center.addObserver(QStringLiteral("AudioDeviceChanged"), nullptr,
                                       [this](const platform::Notification &) { ++count; });
    }
    ~ChangeCounter() { m_center.removeObserver(m_token); }
    int count = 0;

private:
    platform::NotificationCenter &m_center;
    platform::NotificationCenter::Token m_token;
};

} // namespace talvoro::audiotest
