#pragma once
// Fixed values of the Parakeet recogniser's models.

#include <cmath>
#include <cstdint>

namespace sonavex {

namespace ASRConstants {
inline constexpr int melHopSize = 160;
inline constexpr int encoderSubsampling = 8;
inline constexpr int encoderHiddenSize = 1024;
inline constexpr int decoderHiddenSize = 640;
inline constexpr int samplesPerEncoderFrame = melHopSize * encoderSubsampling; // 1280, 80 ms at 16 kHz
inline constexpr double highWERThreshold = 0.15;

// Encoder frames that cover a sample count; a partial frame counts as a whole one.
inline int64_t calculateEncoderFrames(int64_t samples)
{
    return static_cast<int64_t>(std::ceil(static_cast<double>(samples) / 1280.0));
}
} // namespace ASRConstants

} // namespace sonavex
