#include "Views/Metrics/MetricsFormat.h"
#include "Views/Metrics/TrendChartModel.h"
#include "Views/Metrics/UsageMetrics.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace talvoro::views;

namespace {

UsageRecord record(const QString &text, double duration = 0, QDateTime at = {})
{
    return {text, duration, at};
}

} // namespace

TEST(UsageMetrics, WordsAreSplitAtAnyWhiteSpace)
{
    struct Case {
        const char *text;
        qint64 words;
    } cases[] = {
        {"", 0},
        {"   ", 0},
        {"  hello    world  ", 2},
        {"two\nlines", 2},
        {"tab\tseparated words", 3},
        {"Grüße aus Köln", 3},
        {"\u00a0no-break\u00a0spaces", 2},
        {"first paragraph ends.\n\nSecond one", 5},
        {"em\u2003space\u3000ideographic", 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UsageMetrics::wordCount(QString::fromUtf8(c.text)), c.words) << c.text;
}

TEST(UsageMetrics, TotalsAndAverages)
{
    const QString ten = QStringLiteral("a b c d e f g h i j");
    const QString five = QStringLiteral("a b c d e");
    struct Case {
        const char *name;
        QList<UsageRecord> records;
        qint64 words, sessions;
        double recorded, typing;
        QString wpm, wps;
    } cases[] = {
        {"empty", {}, 0, 0, 0, 0, "0.0", "0.0"},
        {"10, 0 and 5 words", {record(ten, 10), record({}, 5), record(five, 5)}, 15, 3, 20, 15.0 / 35 * 60, "45.0",
         "5.0"},
        {"150 words in 120 s", {record(QStringLiteral("w ").repeated(150), 120)}, 150, 1, 120, 150.0 / 35 * 60,
         "75.0", "150.0"},
        {"no recorded time", {record(ten, 0), record(ten, 0)}, 20, 2, 0, 20.0 / 35 * 60, "0.0", "10.0"},
        {"70 words type in 120 s", {record(QStringLiteral("w ").repeated(70), 30)}, 70, 1, 30, 120, "140.0", "70.0"},
    };
    for (const Case &c : cases) {
        const UsageMetrics m = UsageMetrics::compute(c.records);
        EXPECT_EQ(m.totalWords, c.words) << c.name;
        EXPECT_EQ(m.sessions, c.sessions) << c.name;
        EXPECT_DOUBLE_EQ(m.totalRecordedTime, c.recorded) << c.name;
        EXPECT_DOUBLE_EQ(m.estimatedTypingTime, c.typing) << c.name;
        EXPECT_EQ(UsageMetrics::oneDecimal(m.averageWordsPerMinute), c.wpm) << c.name;
        EXPECT_EQ(UsageMetrics::oneDecimal(m.averageWordsPerSession), c.wps) << c.name;
    }
    // Large counts are written without grouping.
    EXPECT_EQ(QString::number(UsageMetrics::compute({record(QStringLiteral("w ").repeated(1000000))}).totalWords),
              QStringLiteral("1000000"));
}

TEST(UsageMetrics, ThirtyDaysOfSessionsInLocalDays)
{
    const QTimeZone zone("Europe/Berlin");
    ASSERT_TRUE(zone.isValid());
    const QDateTime now(QDate(2025, 3, 10), QTime(9, 30), zone);
    const QDateTime todayStart(QDate(2025, 3, 10), QTime(0, 0), zone);
    const QList<UsageRecord> records = {
        record({}, 0, todayStart.addSecs(-1)),           // 23:59:59 yesterday
        record({}, 0, todayStart),                       // 00:00:00 today
        record({}, 0, todayStart.addSecs(3600)),         // today
        record({}, 0, QDateTime(QDate(2025, 2, 9), QTime(12, 0), zone)), // 29 days ago
        record({}, 0, QDateTime(QDate(2025, 2, 8), QTime(23, 0), zone)), // too old
        record({}, 0, QDateTime(QDate(2025, 3, 11), QTime(0, 0), zone)), // after today
    };
    const QList<DailyCount> days = UsageMetrics::dailyCounts(records, now, zone);
    ASSERT_EQ(days.size(), 30);
    EXPECT_EQ(days.first().date, QDateTime(QDate(2025, 2, 9), QTime(0, 0), zone));
    EXPECT_EQ(days.last().date, todayStart);
    EXPECT_EQ(days.first().count, 1);
    EXPECT_EQ(days[28].count, 1);
    EXPECT_EQ(days.last().count, 2);
    qint64 total = 0;
    for (int i = 1; i < days.size(); ++i) {
        EXPECT_LT(days[i - 1].date, days[i].date);
        total += days[i].count;
    }
    EXPECT_EQ(total + days.first().count, 4) << "old and future records are on no point";
    // A single record still gives 30 points, the others at 0.
    EXPECT_EQ(UsageMetrics::dailyCounts({record({}, 0, now)}, now, zone).size(), 30);
}

TEST(UsageMetrics, DaylightSavingDaysRunFromMidnightToMidnight)
{
    const QTimeZone zone("Europe/Berlin");
    // 30 March 2025 has 23 hours, 26 October 2025 has 25.
    struct Case {
        QDate day;
        qint64 hours;
    } cases[] = {{QDate(2025, 3, 30), 23}, {QDate(2025, 10, 26), 25}};
    for (const Case &c : cases) {
        const QDateTime now(c.day.addDays(1), QTime(12, 0), zone);
        const QDateTime start(c.day, QTime(0, 0), zone);
        const QDateTime lastSecond = start.addSecs(c.hours * 3600 - 1);
        const QList<DailyCount> days =
            UsageMetrics::dailyCounts({record({}, 0, start), record({}, 0, lastSecond)}, now, zone);
        ASSERT_EQ(days.size(), 30);
        const DailyCount &entry = days[28];
        EXPECT_EQ(entry.date, start);
        EXPECT_EQ(entry.date.secsTo(days[29].date), c.hours * 3600) << c.day.toString().toStdString();
        EXPECT_EQ(entry.count, 2) << c.day.toString().toStdString();
        EXPECT_EQ(days[29].count, 0);
    }
}

TEST(MetricsFormat, Durations)
{
    struct Case {
        double seconds;
        const char *hms;
        const char *ms;
    } cases[] = {
        {0, "0s", "0s"},           {45, "45s", "45s"},      {60, "1m", "1m"},
        {75, "1m 15s", "1m 15s"},  {3600, "1h", "60m"},     {3725, "1h 2m 5s", "62m 5s"},
        {59.6, "1m", "1m"},        {-125, "-2m 5s", "-2m 5s"}, {90061, "25h 1m 1s", "1501m 1s"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MetricsFormat::hoursMinutesSeconds(c.seconds), QString::fromUtf8(c.hms)) << c.seconds;
        EXPECT_EQ(MetricsFormat::minutesSeconds(c.seconds), QString::fromUtf8(c.ms)) << c.seconds;
    }
    EXPECT_EQ(MetricsFormat::hoursMinutesSeconds(std::nan("")), QString());
    EXPECT_EQ(MetricsFormat::minutesSeconds(std::numeric_limits<double>::infinity()), QStringLiteral("0s"));
}

TEST(MetricsFormat, MemorySizesAndFixedDecimals)
{
    struct Case {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {512, "512 bytes"},
        {1536, "2 KB"},
        {512LL << 20, "512 MB"},
        {(3LL << 20) / 2, "1.5 MB"},
        {16LL << 30, "16 GB"},
        {qint64(15.63 * (1LL << 30)), "15.63 GB"},
        {qint64(7.5 * (1LL << 30)), "7.5 GB"},
        {2LL << 40, "2 TB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MetricsFormat::memorySize(c.bytes), QString::fromUtf8(c.text)) << c.bytes;

    EXPECT_EQ(MetricsFormat::factor(12.34), QStringLiteral("12.3x"));
    EXPECT_EQ(MetricsFormat::factor(9.96), QStringLiteral("10.0x"));
    EXPECT_EQ(MetricsFormat::factor(0.46), QStringLiteral("0.5x"));
    EXPECT_EQ(MetricsFormat::processingSeconds(1.237), QStringLiteral("1.24 s"));
    EXPECT_EQ(MetricsFormat::processingSeconds(0.004), QStringLiteral("0.00 s"));
    EXPECT_EQ(MetricsFormat::gigabytes(1.0), QStringLiteral("1.0 GB"));
    EXPECT_EQ(MetricsFormat::gigabytes(3.9), QStringLiteral("3.9 GB"));
}

TEST(EfficiencyFigures, MultiplierAndTimeSaved)
{
    struct Case {
        double typing, speaking;
        const char *multiplier;
        double saved;
    } cases[] = {
        {60, 0, "0.0x", 60},    // nothing recorded
        {1, 4, "0.3x", -3},     // 2.5 rounds away from zero
        {100, 30, "3.3x", 70},
        {120, 10, "12.0x", 110},
        {10, 50, "0.2x", -40},  // speaking took longer: negative, not clamped
    };
    for (const Case &c : cases) {
        const EfficiencyFigures figures{c.speaking, c.typing};
        EXPECT_EQ(figures.multiplierText(), QString::fromUtf8(c.multiplier)) << c.typing << "/" << c.speaking;
        EXPECT_DOUBLE_EQ(figures.timeSaved(), c.saved);
    }
}

TEST(TrendChart, CatmullRomPiecesPassThroughEveryPointAndStayAboveZero)
{
    const QList<QPointF> points = {{0, 100}, {10, 100}, {20, 0}, {30, 100}, {40, 50}};
    const QList<CubicSegment> segments = catmullRomToBezier(points, 100, 0);
    ASSERT_EQ(segments.size(), 4);
    for (int i = 0; i < segments.size(); ++i)
        EXPECT_EQ(segments[i].end, points[i + 1]);
    // The tangent at an inner point is the chord of its neighbours: (P2 − P0) / 6 each side.
    EXPECT_EQ(segments[2].control1, QPointF(20, 0) + (QPointF(30, 100) - QPointF(10, 100)) / 6.0);
    EXPECT_EQ(segments[1].control2, QPointF(20, 0) - (QPointF(30, 100) - QPointF(10, 100)) / 6.0);
    // Next to a run of zeros (y = 100 is the zero line) no control point goes below it.
    for (const CubicSegment &s : segments) {
        EXPECT_LE(s.control1.y(), 100);
        EXPECT_LE(s.control2.y(), 100);
        EXPECT_GE(s.control1.y(), 0);
    }
    EXPECT_TRUE(catmullRomToBezier({{1, 1}}, 0, 10).isEmpty());
}

TEST(TrendChart, LaysOutThirtyDaysWithAxisMarks)
{
    const QTimeZone zone("Europe/Berlin");
    const QDateTime now(QDate(2025, 3, 10), QTime(9, 30), zone);
    QList<UsageRecord> records;
    for (int i = 0; i < 7; ++i)
        records.append(record({}, 0, now));
    TrendChartModel chart;
    chart.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    chart.setCounts(UsageMetrics::dailyCounts(records, now, zone));
    chart.setPlotWidth(290);
    chart.setPlotHeight(200);

    const QList<TrendPoint> points = chart.points();
    ASSERT_EQ(points.size(), 30);
    EXPECT_DOUBLE_EQ(points.first().x, 0);
    EXPECT_DOUBLE_EQ(points.last().x, 290);
    EXPECT_DOUBLE_EQ(points.first().y, 200);
    // 7 on an axis of 0, 2, 4, 6, 8.
    EXPECT_DOUBLE_EQ(points.last().y, 200 - 200 * 7.0 / 8);
    EXPECT_EQ(points.last().count, 7);
    QStringList yLabels;
    for (const TrendTick &tick : chart.yTicks())
        yLabels.append(tick.label);
    EXPECT_EQ(yLabels, (QStringList{"0", "2", "4", "6", "8"}));
    QStringList xLabels;
    for (const TrendTick &tick : chart.xTicks())
        xLabels.append(tick.label);
    EXPECT_EQ(xLabels, (QStringList{"Feb 9", "Feb 16", "Feb 23", "Mar 2", "Mar 9"}));
    EXPECT_EQ(TrendChartModel::dateLabel(QDate(2025, 2, 9), QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("9 Feb."));
    EXPECT_TRUE(chart.linePath().startsWith(QStringLiteral("M 0.00 200.00 C ")));
    EXPECT_EQ(chart.linePath().count(QLatin1Char('C')), 29);
    EXPECT_TRUE(chart.areaPath().endsWith(QStringLiteral("L 290.00 200.00 L 0.00 200.00 Z")));

    struct AxisCase {
        qint64 largest, top, step;
    } axes[] = {{0, 1, 1}, {1, 1, 1}, {3, 3, 1}, {7, 8, 2}, {10, 10, 5}, {23, 30, 10}, {130, 150, 50}};
    for (const AxisCase &c : axes) {
        const auto axis = TrendChartModel::countAxis(c.largest);
        EXPECT_EQ(axis.top, c.top) << c.largest;
        EXPECT_EQ(axis.step, c.step) << c.largest;
    }
}
