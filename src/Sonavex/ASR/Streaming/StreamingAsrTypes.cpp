/*
 * Turns the streaming configuration into sample counts, decides whether it can run, and gives
 * sources and errors their texts. problem() checks the raw values first and converts them only
 * afterwards, so that the sum of the window's parts works on bounded numbers.
 */
#include "Sonavex/ASR/Streaming/StreamingAsrTypes.h"

#include <cmath>

namespace sonavex {

QString audioSourceName(AudioSource source)
{
    return source == AudioSource::system ? QStringLiteral("system") : QStringLiteral("microphone");
}

int64_t StreamingAsrConfig::samples(double seconds)
{
    // Truncates toward zero: 0.0001 s is 1.6 samples and gives 1, while 11 s gives 176,000.
    const double value = std::trunc(seconds * 16000.0);
    // The doubles nearest the 64-bit limits; beyond them (and for NaN) the count has no value.
    if (!(value > -9.2e18 && value < 9.2e18))
        return 0;
    return static_cast<int64_t>(value);
}

std::optional<QString> StreamingAsrConfig::problem(int64_t maxWindowSamples) const
{
    const std::pair<const char *, double> fields[] = {
        {"chunkSeconds", chunkSeconds},
        {"hypothesisChunkSeconds", hypothesisChunkSeconds},
        {"leftContextSeconds", leftContextSeconds},
        {"rightContextSeconds", rightContextSeconds},
        {"minContextForConfirmation", minContextForConfirmation},
        {"confirmationThreshold", confirmationThreshold},
    };
    for (const auto &[name, value] : fields) {
        // This check comes first because NaN compares false in both comparisons below and would
        // pass them.
        if (!std::isfinite(value))
            return QStringLiteral("%1 is not a finite number").arg(QLatin1String(name));
        if (value < 0)
            return QStringLiteral("%1 is negative").arg(QLatin1String(name));
        // Far beyond any window a recogniser takes, and safe from overflow in the sums below.
        if (value > 1e9)
            return QStringLiteral("%1 is too large").arg(QLatin1String(name));
    }
    // Catches a tiny chunk as well as a zero one: 0.00005 s is 0.8 of a sample and truncates to 0.
    if (chunkSamples() <= 0)
        return QStringLiteral("the chunk of %1 s holds no sample").arg(chunkSeconds);
    // For the streaming preset this is 32,000 + 176,000 + 32,000 = 240,000; a window exactly at
    // the limit passes.
    const int64_t window = leftContextSamples() + chunkSamples() + rightContextSamples();
    if (window > maxWindowSamples)
        return QStringLiteral("windows of %1 samples exceed the recogniser's limit of %2 samples") .arg(window).arg(
            maxWindowSamples);
    return std::nullopt;
}

std::vector<QString> StreamingTranscriptionUpdate::tokens() const
{
    std::vector<QString> texts;
    texts.reserve(tokenTimings.size());
    for (const TokenTiming &timing : tokenTimings)
        texts.push_back(timing.token);
    return texts;
}

QString StreamingAsrError::describe(const std::exception &error)
{
    // The two library error classes are tried first for their localized text; other exceptions
    // fall back to what(), read as UTF-8.
    if (const auto *e = dynamic_cast<const SonavexError *>(&error))
        return e->localizedDescription();
    if (const auto *e = dynamic_cast<const ASRError *>(&error))
        return e->localizedDescription();
    return QString::fromUtf8(error.what());
}

} // namespace sonavex
