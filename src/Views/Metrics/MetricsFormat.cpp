#include "Views/Metrics/MetricsFormat.h"

#include <QStringList>

#include <cmath>
#include <optional>
#include <limits>

namespace talvoro::views {

namespace {

// Whole seconds split into units; nothing for values no clock can hold.
std::optional<qint64> wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15)
        return std::nullopt;
    return qint64(std::llround(seconds));
}

QString joinUnits(qint64 total, bool withHours)
{
    const bool negative = total < 0;
    qint64 rest = negative ? -total : total;
    QStringList parts;
    if (withHours) {
        if (const qint64 hours = rest / 3600) {
            parts.append(QString::number(hours) + QLatin1Char('h'));
            rest %= 3600;
        }
    }
    if (const qint64 minutes = rest / 60)
        parts.append(QString::number(minutes) + QLatin1Char('m'));
    if (const qint64 seconds = rest % 60; seconds || parts.isEmpty())
        parts.append(QString::number(seconds) + QLatin1Char('s'));
    return (negative ? QStringLiteral("-") : QString()) + parts.join(QLatin1Char(' '));
}

QString trimmedFraction(double value, int decimals)
{
    QString text = QString::asprintf("%.*f", decimals, value);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

} // namespace

QString MetricsFormat::hoursMinutesSeconds(double seconds)
{
    const auto whole = wholeSeconds(seconds);
    return whole ? joinUnits(*whole, true) : QString();
}

QString MetricsFormat::minutesSeconds(double seconds)
{
    const auto whole = wholeSeconds(seconds);
    return whole ? joinUnits(*whole, false) : QStringLiteral("0s");
}

QString MetricsFormat::memorySize(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (std::llabs(bytes) < 1024)
        return QString::number(bytes) + (std::llabs(bytes) == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    while (std::fabs(value) >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    return trimmedFraction(value, decimals) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString MetricsFormat::factor(double value)
{
    return QString::asprintf("%.1fx", value);
}

QString MetricsFormat::processingSeconds(double seconds)
{
    return QString::asprintf("%.2f s", seconds);
}

QString MetricsFormat::gigabytes(double value)
{
    return QString::asprintf("%.1f GB", value);
}

double EfficiencyFigures::multiplier() const
{
    if (!(totalRecordedTime > 0))
        return 0;
    // std::round rounds halves away from zero.
    return std::round(estimatedTypingTime / totalRecordedTime * 10) / 10;
}

QString EfficiencyFigures::multiplierText() const
{
    return MetricsFormat::factor(multiplier());
}

} // namespace talvoro::views
