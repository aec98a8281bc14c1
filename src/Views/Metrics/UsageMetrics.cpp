#include "Views/Metrics/UsageMetrics.h"

#include "Platform/WordCount.h"

namespace talvoro::views {

qint64 UsageMetrics::wordCount(const QString &text)
{
    return platform::wordCount(text);
}

UsageMetrics UsageMetrics::compute(const QList<UsageRecord> &records)
{
    qint64 words = 0;
    double seconds = 0;
    for (const UsageRecord &record : records) {
        words += wordCount(record.text);
        seconds += record.duration;
    }
    return fromTotals(records.size(), words, seconds);
}

UsageMetrics UsageMetrics::fromTotals(qint64 sessions, qint64 totalWords, double recordedSeconds)
{
    UsageMetrics metrics;
    metrics.sessions = sessions;
    metrics.totalWords = totalWords;
    metrics.totalRecordedTime = recordedSeconds;
    const double words = double(metrics.totalWords);
    metrics.estimatedTypingTime = words / typingWordsPerMinute * 60;
    if (metrics.totalRecordedTime > 0)
        metrics.averageWordsPerMinute = words / (metrics.totalRecordedTime / 60);
    if (metrics.sessions > 0)
        metrics.averageWordsPerSession = words / double(metrics.sessions);
    return metrics;
}

QList<DailyCount> UsageMetrics::dailyCounts(const QList<UsageRecord> &records, const QDateTime &now,
                                            const QTimeZone &zone, int days)
{
    const QDate today = now.toTimeZone(zone).date();
    QList<DailyCount> result;
    result.reserve(days);
    for (int offset = days - 1; offset >= 0; --offset) {
        // Calendar arithmetic on the day, not steps of 86,400 seconds.
        const QDate day = today.addDays(-offset);
        const QDateTime start = day.startOfDay(zone);
        const QDateTime end = day.addDays(1).startOfDay(zone);
        if (!day.isValid() || !start.isValid() || !end.isValid())
            continue;
        DailyCount entry{start, 0};
        for (const UsageRecord &record : records)
            if (start <= record.timestamp && record.timestamp < end)
                ++entry.count;
        result.append(entry);
    }
    return result;
}

QString UsageMetrics::oneDecimal(double value)
{
    return QString::asprintf("%.1f", value);
}

} // namespace talvoro::views
