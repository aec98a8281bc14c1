#pragma once

#include <QList>
#include <QString>

#include <vector>

namespace talvoro {

// The points of a recording's waveform drawing: `sampleCount` magnitudes between 0 and 1,
// taken at frames 0, step, 2 × step, … (step = max(1, frames / sampleCount)) and scaled so that
// the loudest is 1. A file shorter than `sampleCount` frames fills one point per frame and
// leaves the rest at 0; a silent file gives zeros. Blocking: run off the main thread.
class WaveformGenerator {
public:
    static constexpr int defaultSampleCount = 200;

    // Reads one frame of the first channel per point from a 16-bit PCM WAV file; empty when the
    // file cannot be read as one.
    static QList<float> generateWaveformSamples(const QString &path, int sampleCount = defaultSampleCount);
    static QList<float> fromSamples(const std::vector<float> &samples, int sampleCount = defaultSampleCount);
};

} // namespace talvoro
