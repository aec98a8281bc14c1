#pragma once

#include "Platform/Log.h"

#include <QList>
#include <QString>

#include <mutex>

namespace talvoro::testing {

// Collects every log line written while it lives (it replaces the logger's sink).
// Use it to check that a failure is logged once, clearly, and that no secret is ever logged.
class LogCapture {
public:
    struct Line {
        platform::LogLevel level;
        QString subsystem;
        QString category;
        QString message;
    };

    LogCapture()
    {
        platform::Logger::setSinkFunction([this](platform::LogLevel level, const QString &subsystem,
                                                 const QString &category, const QString &message) {
            std::lock_guard lock(m_mutex);
            m_lines.append({level, subsystem, category, message});
        });
    }
    ~LogCapture() { platform::Logger::setSinkFunction({}); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Line> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Every message, one per line.
    QString text() const
    {
        std::lock_guard lock(m_mutex);
        QString all;
        for (const auto &line : m_lines)
            all += line.category + QStringLiteral(": ") + line.message + QLatin1Char('\n');
        return all;
    }
    bool contains(const QString &fragment) const { return text().contains(fragment); }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    QList<Line> m_lines;
};

} // namespace talvoro::testing
