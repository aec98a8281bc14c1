#pragma once
// Checks of diarization input: whether a 16 kHz recording is long enough, not empty and not
// silent, and whether a speaker embedding is usable. Pure functions.

#include "Sonavex/Diarizer/DiarizerTypes.h"

#include <span>
#include <vector>

namespace sonavex {

class AudioValidation {
public:
    // Every issue found, in the order: too short (under 1 s), no data, too quiet (RMS < 0.01).
    AudioValidationResult validateAudio(std::span<const float> samples) const;
    // Non-empty, finite, and a norm above 0.1.
    bool validateEmbedding(const std::vector<float> &embedding) const;

    static float rmsEnergy(std::span<const float> samples);
};

} // namespace sonavex
