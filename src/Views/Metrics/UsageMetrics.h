#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace talvoro::views {

// What the usage figures read of one history record: its transcript, its recorded seconds and
// the moment it was made. Every record counts as one session, whatever its status.
struct UsageRecord {
    QString text;
    double duration = 0;
    QDateTime timestamp;
};

// The sessions of one calendar day: the day's start (local midnight) and its record count.
struct DailyCount {
    QDateTime date;
    qint64 count = 0;
    friend bool operator==(const DailyCount &, const DailyCount &) = default;
};

// The usage figures of a list of history records, every one derived afresh from the list.
struct UsageMetrics {
    // The typing speed the estimate assumes.
    static constexpr double typingWordsPerMinute = 35;
    static constexpr int trendDays = 30;

    qint64 totalWords = 0;
    qint64 sessions = 0;
    double totalRecordedTime = 0;   // seconds
    double estimatedTypingTime = 0; // seconds to type the same words
    double averageWordsPerMinute = 0;
    double averageWordsPerSession = 0;

    static UsageMetrics compute(const QList<UsageRecord> &records);
    // The figures of totals the store computed.
    static UsageMetrics fromTotals(qint64 sessions, qint64 words, double recordedSeconds);

    // Words of a transcript: the pieces between white space of any kind, empty pieces dropped.
    static qint64 wordCount(const QString &text);

    // The sessions of each of the `days` calendar days up to and including today in `zone`,
    // oldest first, days without records at 0. A day runs from its local midnight to the next
    // one, so a day with a daylight-saving change is 23 or 25 hours long.
    static QList<DailyCount> dailyCounts(const QList<UsageRecord> &records, const QDateTime &now,
                                         const QTimeZone &zone = QTimeZone::systemTimeZone(),
                                         int days = trendDays);

    // "%.1f" in every locale: one decimal, a point.
    static QString oneDecimal(double value);
};

} // namespace talvoro::views
