#pragma once

#include <QString>

namespace talvoro::views {

// The texts the dashboard and the analysis sheet write for durations, sizes and ratios. The
// unit abbreviations are English; numbers use a point whatever the locale.
struct MetricsFormat {
    // Seconds as hours, minutes and seconds in the abbreviated style, units that are zero
    // dropped: 3725 → "1h 2m 5s", 3600 → "1h", 45 → "45s", 0 → "0s". Fractions of a second are
    // rounded to the nearest second; a negative value is signed once: -125 → "-2m 5s".
    static QString hoursMinutesSeconds(double seconds);
    // The same without hours, which are counted in minutes: 3725 → "62m 5s"; "0s" for what
    // cannot be written (not a number, beyond any clock).
    static QString minutesSeconds(double seconds);
    // A memory size with 1024-byte units, as a memory counter writes it: "16 GB", "15.63 GB",
    // "512 MB", "1 byte", "Zero KB" (whole numbers below a megabyte, one decimal below a
    // gigabyte, two above, trailing zeros dropped).
    static QString memorySize(qint64 bytes);
    // "%.1fx" / "%.2f s" / "%.1f GB": a point as the decimal separator in every locale.
    static QString factor(double value);
    static QString processingSeconds(double seconds);
    static QString gigabytes(double value);
};

// The time efficiency panel's figures over the total recorded and the estimated typing time.
struct EfficiencyFigures {
    double totalRecordedTime = 0;
    double estimatedTypingTime = 0;

    // Typing time less speaking time; negative when speaking took longer.
    double timeSaved() const { return estimatedTypingTime - totalRecordedTime; }
    // typing ÷ speaking to one decimal, halves away from zero; 0 without speaking time.
    double multiplier() const;
    // "3.3x"
    QString multiplierText() const;
};

} // namespace talvoro::views
