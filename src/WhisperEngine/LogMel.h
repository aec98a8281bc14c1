#pragma once
// Log-mel spectrogram of 16 kHz audio as whisper models take it: 25 ms Hann windows every
// 10 ms (400-point transform, centred frames with reflected edges), power spectrum through the
// model's mel filters, log10, floored 8 below the maximum and scaled to (x + 4) / 4.
#include "WhisperEngine/ModelFile.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace whisperengine {

class ThreadPool;

constexpr int kSampleRate = 16000;
constexpr int kFftSize = 400;
constexpr int kHopLength = 160;

struct LogMel {
    int nMel = 0;
    int64_t nFrames = 0;
    std::vector<float> data; // nMel rows of nFrames values

    // Frames [start, start + count) of every mel row, zero-padded past the end (with the
    // spectrogram's floor value).
    std::vector<float> window(int64_t start, int64_t count) const;
    float floorValue = 0.0f;
};

// The spectrogram of `samples` followed by `padSamples` zeros; whisper appends 30 s. `abort`,
// when given, is asked between chunks of frames; once it answers true the result is empty
// (no frames).
LogMel computeLogMel(ThreadPool &pool, const float *samples, int64_t count, const MelFilters &filters,
                     int64_t padSamples = 30 * kSampleRate, const std::function<bool()> &abort = {});

} // namespace whisperengine
