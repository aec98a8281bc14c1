#pragma once
// Mono float samples to a complete RIFF/WAVE file: a 44-byte header and 16-bit PCM samples,
// peak-normalised to full scale (±32767).

#include <QByteArray>

#include <vector>

namespace sonavex {

namespace AudioWAV {
// Throws std::invalid_argument for a sample rate that is not a finite number from 1 Hz up to
// what the header's 32-bit byte rate holds, and for more samples than a WAV file holds.
QByteArray data(const std::vector<float> &samples, double sampleRate);
} // namespace AudioWAV

} // namespace sonavex
