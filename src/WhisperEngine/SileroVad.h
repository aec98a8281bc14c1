#pragma once
// Voice-activity detection with the Silero network stored in the ggml layout: speech
// probabilities for every 512-sample chunk of 16 kHz audio, and speech segments made from them
// with thresholds, minimum lengths, merging of close segments and padding.
#include "WhisperEngine/ModelFile.h"

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace whisperengine {

class ThreadPool;

constexpr int kVadSampleRate = 16000;

// Segmentation: speech starts at `threshold` and ends after `minSilenceDurationMs` below
// threshold − 0.15; segments less than 200 ms apart are joined, shorter ones than
// `minSpeechDurationMs` dropped, and each is padded (two close segments share the gap).
struct VadParams {
    float threshold = 0.5f;             // probability at which speech starts
    int minSpeechDurationMs = 250;      // shorter stretches are dropped
    int minSilenceDurationMs = 100;     // shorter pauses do not end a segment
    float maxSpeechDurationS = FLT_MAX; // longer segments are cut (above 100000: no limit)
    int speechPadMs = 30;               // added on both sides of each segment
    // Transcription of the speech alone: seconds of audio after every segment but the last that
    // are kept with it (the segments are joined with 0.1 s of silence between them).
    float samplesOverlap = 0.1f;
};
VadParams defaultVadParams();

struct VadContextParams {
    int nThreads = 4; // threads of the batched transform and convolutions
    bool useGpu = false;
    int gpuDevice = 0;
};
VadContextParams defaultVadContextParams();

struct VadSegment {
    float t0 = 0; // centiseconds
    float t1 = 0;
};

struct SileroHParams {
    std::string modelType;
    int32_t versionMajor = 0, versionMinor = 0, versionPatch = 0;
    int32_t windowSize = 0;
    int32_t contextSize = 0;
    struct Conv {
        int32_t in = 0, out = 0, kernel = 0;
    };
    std::vector<Conv> encoder;
    int32_t lstmInput = 0, lstmHidden = 0, finalConvIn = 0, finalConvOut = 0;
};

class VadContext {
public:
    ~VadContext();
    // Loads a Silero model file; throws LoadError with the reason when it cannot.
    static std::unique_ptr<VadContext> fromFile(const std::string &path, const VadContextParams &params = {});

    // Speech probability of every chunk of windowSize() samples (the last one zero-padded).
    // Returns false on empty input.
    bool detectSpeech(const float *samples, int64_t count);
    const std::vector<float> &probabilities() const { return m_probs; }
    int windowSize() const { return m_hp.windowSize; }
    const SileroHParams &hparams() const { return m_hp; }

    // Speech segments of the last detectSpeech() run.
    std::vector<VadSegment> segmentsFromProbabilities(const VadParams &params) const;

private:
    VadContext() = default;
    void bind();
    void detectBatch(const float *chunksWithContext, int64_t count);

    SileroHParams m_hp;
    std::map<std::string, Tensor> m_tensors;
    std::vector<float> m_basis; // 2·bins × filter length
    int m_filterLength = 0;
    int m_hop = 0;
    struct Conv {
        std::vector<float> weight, bias;
        int in = 0, out = 0, kernel = 0, stride = 1;
    };
    std::vector<Conv> m_convs;
    std::vector<float> m_wIh, m_wHh, m_bIh, m_bHh, m_bSum, m_outWeight;
    std::unique_ptr<ThreadPool> m_pool;
    float m_outBias = 0;
    std::vector<float> m_h, m_c;
    std::vector<float> m_probs;
    int64_t m_sampleCount = 0;
};

// The segmentation rules on their own: chunk probabilities (of `window` samples each) of
// `sampleCount` samples to segments in centiseconds.
std::vector<VadSegment> speechSegments(const std::vector<float> &probs, int window, int64_t sampleCount,
                                       const VadParams &params);

} // namespace whisperengine
