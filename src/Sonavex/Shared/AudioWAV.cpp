#include "Sonavex/Shared/AudioWAV.h"

#include <QtEndian>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace sonavex::AudioWAV {

namespace {

void appendU32(QByteArray &out, uint32_t v)
{
    char bytes[4];
    qToLittleEndian(v, bytes);
    out.append(bytes, 4);
}

void appendU16(QByteArray &out, uint16_t v)
{
    char bytes[2];
    qToLittleEndian(v, bytes);
    out.append(bytes, 2);
}

} // namespace

QByteArray data(const std::vector<float> &samples, double sampleRate)
{
    // The header holds the rate and the byte rate (twice it) as 32-bit counts, and the sizes.
    if (!std::isfinite(sampleRate) || sampleRate < 1.0 || sampleRate * 2.0 > double(UINT32_MAX))
        throw std::invalid_argument("AudioWAV: the sample rate " + std::to_string(sampleRate) +
                                    " cannot be written in a WAV header");
    if (samples.size() > (size_t(UINT32_MAX) - 36) / 2)
        throw std::invalid_argument("AudioWAV: too many samples for one WAV file");
    // Peak: a later value replaces the maximum only when strictly greater.
    float peak = 1.0f;
    if (!samples.empty()) {
        peak = std::fabs(samples[0]);
        for (size_t i = 1; i < samples.size(); ++i) {
            const float a = std::fabs(samples[i]);
            if (a > peak)
                peak = a;
        }
    }

    QByteArray sampleBlock;
    sampleBlock.reserve(qsizetype(samples.size() * 2));
    for (float sample : samples) {
        float s = sample;
        if (peak > 0.0f)
            s = s / peak;
        const float m = s < 1.0f ? s : 1.0f; // NaN becomes 1.0
        const float c = m >= -1.0f ? m : -1.0f;
        const auto value = int16_t(std::trunc(c * 32767.0f));
        appendU16(sampleBlock, uint16_t(value));
    }

    const auto dataSize = uint32_t(sampleBlock.size());
    QByteArray header;
    header.reserve(44);
    header.append("RIFF", 4);
    appendU32(header, dataSize + 36);
    header.append("WAVE", 4);
    header.append("fmt ", 4);
    appendU32(header, 16);
    appendU16(header, 1);
    appendU16(header, 1);
    appendU32(header, uint32_t(std::trunc(sampleRate)));
    appendU32(header, uint32_t(std::trunc(sampleRate * 2.0)));
    appendU16(header, 2);
    appendU16(header, 16);
    header.append("data", 4);
    appendU32(header, dataSize);
    return header + sampleBlock;
}

} // namespace sonavex::AudioWAV
