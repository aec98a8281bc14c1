#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/TextUnicode.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Synthesize/KokoroSynthesizer.h"

#include <algorithm>
#include <cmath>

namespace sonavex::KokoroSynthesizer {

float clampedSpeed(float factor)
{
    if (std::isnan(factor))
        return 0.1f;
    return std::clamp(factor, 0.1f, 10.0f);
}

std::vector<float> adjustSamples(const std::vector<float> &samples, float factor)
{
    const double f = clampedSpeed(factor);
    if (std::fabs(f - 1.0) < 0.01 || samples.empty())
        return samples;
    std::vector<float> out;
    const size_t n = samples.size();
    if (f < 1.0) {
        // Slower: output sample k repeats the input sample at position k·f, n / f samples in
        // all. A whole reciprocal (0.5, 0.25, 0.1) repeats every sample as often; others
        // repeat them unevenly (0.4: three, two, three, ...), so every factor below 1 slows
        // the audio by itself, not by the nearest whole reciprocal.
        const auto count = size_t(std::ceil(double(n) / f));
        out.reserve(count);
        for (size_t k = 0; k < count; ++k)
            out.push_back(samples[std::min(size_t(double(k) * f), n - 1)]);
        return out;
    }
    // Faster: read at positions k·f. A whole factor lands on samples exactly (every f-th);
    // other factors interpolate linearly between the two neighbours.
    const auto count = size_t(std::floor(double(n - 1) / f)) + 1;
    out.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        const double position = double(k) * f;
        const auto i = size_t(position);
        const double fraction = position - double(i);
        if (fraction == 0.0 || i + 1 >= n)
            out.push_back(samples[std::min(i, n - 1)]);
        else
            out.push_back(float(samples[i] + (samples[i + 1] - samples[i]) * fraction));
    }
    return out;
}

QString removeDelimiterCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QStringView c : TextUnicode::characters(text)) {
        if (c.size() == 1 && TtsConstants::delimiterCharacters().contains(c[0]))
            continue;
        out += c;
    }
    return out;
}

QString collapseWhitespace(const QString &text)
{
    static const TextUnicode::Regex whitespace(TtsConstants::whitespacePattern);
    return TextUnicode::trimmed(whitespace.replaceAll(text, QStringLiteral(" ")));
}

} // namespace sonavex::KokoroSynthesizer
