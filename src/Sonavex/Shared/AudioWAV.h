#pragma once
// Mono float samples to a complete RIFF/WAVE file: a 44-byte header and 16-bit PCM samples,
// peak-normalised to full scale (±32767).

#include <QByteArray>

#include <vector>

namespace sonavex {

namespace AudioWAV {
QByteArray data(const std::vector<float> &samples, double sampleRate);
} // namespace AudioWAV

} // namespace sonavex
