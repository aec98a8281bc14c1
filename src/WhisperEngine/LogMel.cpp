#include "WhisperEngine/LogMel.h"

#include "WhisperEngine/Compute.h"

#include <algorithm>
#include <cmath>

namespace whisperengine {

namespace {
// Windowed real DFT as a matrix: row f < 201 holds w[n]·cos(2πfn/N), row 201 + f holds
// w[n]·sin(2πfn/N), so one product gives the real and imaginary parts of every frame.
const std::vector<float> &dftBasis()
{
    static const std::vector<float> basis = [] {
        constexpr int bins = kFftSize / 2 + 1;
        std::vector<float> b(size_t(2 * bins * kFftSize));
        for (int f = 0; f < bins; ++f) {
            for (int n = 0; n < kFftSize; ++n) {
                const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * n / kFftSize); // periodic Hann
                const long phase = (long(f) * n) % kFftSize;
                const double angle = 2.0 * M_PI * double(phase) / kFftSize;
                b[size_t(f * kFftSize + n)] = float(w * std::cos(angle));
                b[size_t((bins + f) * kFftSize + n)] = float(w * std::sin(angle));
            }
        }
        return b;
    }();
    return basis;
}
} // namespace

std::vector<float> LogMel::window(int64_t start, int64_t count) const
{
    std::vector<float> out(size_t(nMel * count), floorValue);
    const int64_t from = std::clamp<int64_t>(start, 0, nFrames);
    const int64_t to = std::clamp<int64_t>(start + count, 0, nFrames);
    for (int m = 0; m < nMel; ++m)
        for (int64_t t = from; t < to; ++t)
            out[size_t(m * count + (t - start))] = data[size_t(m * nFrames + t)];
    return out;
}

LogMel computeLogMel(ThreadPool &pool, const float *samples, int64_t count, const MelFilters &filters,
                     int64_t padSamples, const std::function<bool()> &abort)
{
    constexpr int bins = kFftSize / 2 + 1;
    constexpr int half = kFftSize / 2;
    const int64_t total = count + padSamples;
    LogMel mel;
    mel.nMel = filters.nMel;
    mel.nFrames = total / kHopLength; // centred frames, the last one dropped
    if (mel.nFrames <= 0 || filters.nFft != bins)
        return mel;

    // Sample at padded position i (reflected at the start, zeros after the audio, reflected at
    // the very end as well).
    auto sampleAt = [&](int64_t i) -> float {
        if (i < 0)
            i = -i;
        if (i >= total)
            i = 2 * (total - 1) - i;
        return (i >= 0 && i < count) ? samples[i] : 0.0f;
    };
    // Frames whose window lies wholly in the zero padding have no power; skip their transform.
    const int64_t active = std::min<int64_t>(mel.nFrames, (count + half) / kHopLength + 1);

    // Frames go through in chunks (transform, power, mel filters, log10) so that only the
    // spectrogram itself grows with the length of the audio.
    constexpr int64_t chunk = 256;
    const WeightMatrix basis{TensorType::F32, 2 * bins, kFftSize, reinterpret_cast<const uint8_t *>(dftBasis().data()),
                             kFftSize * sizeof(float)};
    const WeightMatrix fb{TensorType::F32, filters.nMel, bins,
                          reinterpret_cast<const uint8_t *>(filters.weights.data()), bins * sizeof(float)};
    std::vector<float> frames(size_t(chunk * kFftSize));
    std::vector<float> spectrum(size_t(chunk * 2 * bins));
    std::vector<float> power(size_t(chunk * bins));
    std::vector<float> melChunk(size_t(chunk * filters.nMel));
    mel.data.assign(size_t(mel.nMel * mel.nFrames), -10.0f); // log10 of the 1e-10 floor: frames without power
    float maxValue = active < mel.nFrames ? -10.0f : -1e30f;
    for (int64_t f0 = 0; f0 < active; f0 += chunk) {
        if (abort && abort()) {
            mel.nFrames = 0;
            mel.data.clear();
            return mel;
        }
        const int64_t rows = std::min(chunk, active - f0);
        for (int64_t r = 0; r < rows; ++r) {
            const int64_t startSample = (f0 + r) * kHopLength - half;
            float *dst = frames.data() + r * kFftSize;
            if (startSample >= 0 && startSample + kFftSize <= count)
                std::copy(samples + startSample, samples + startSample + kFftSize, dst);
            else
                for (int n = 0; n < kFftSize; ++n)
                    dst[n] = sampleAt(startSample + n);
        }
        matmul(pool, frames.data(), rows, basis, nullptr, spectrum.data());
        for (int64_t r = 0; r < rows; ++r) {
            const float *sp = spectrum.data() + r * 2 * bins;
            float *p = power.data() + r * bins;
            for (int f = 0; f < bins; ++f)
                p[f] = sp[f] * sp[f] + sp[bins + f] * sp[bins + f];
        }
        matmul(pool, power.data(), rows, fb, nullptr, melChunk.data());
        for (int64_t r = 0; r < rows; ++r)
            for (int m = 0; m < mel.nMel; ++m) {
                const float v = std::log10(std::max(melChunk[size_t(r * mel.nMel + m)], 1e-10f));
                mel.data[size_t(m * mel.nFrames + f0 + r)] = v;
                maxValue = std::max(maxValue, v);
            }
    }
    const float floor = maxValue - 8.0f;
    for (float &v : mel.data)
        v = (std::max(v, floor) + 4.0f) / 4.0f;
    mel.floorValue = (floor + 4.0f) / 4.0f;
    return mel;
}

} // namespace whisperengine
