// Silero voice-activity model files (the ggml layout), loaded and then run over a second of
// sound, since the model's parameters size the buffers of the detection.
#include "FuzzSupport.h"

#include "WhisperEngine/ModelFile.h"
#include "WhisperEngine/SileroVad.h"

#include <cmath>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::vector<float> second = [] {
        std::vector<float> samples(16000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * std::sin(float(i) * 0.07f) * (i % 4000 < 2000 ? 1.0f : 0.0f);
        return samples;
    }();
    const std::string path = fuzz::inputFile(data, size, ".bin");
    std::unique_ptr<whisperengine::VadContext> vad;
    try {
        whisperengine::VadContextParams params;
        params.nThreads = 1;
        vad = whisperengine::VadContext::fromFile(path, params);
    } catch (const whisperengine::LoadError &) {
        return 0;
    }
    if (vad->detectSpeech(second.data(), int64_t(second.size())))
        vad->segmentsFromProbabilities(whisperengine::VadParams{});
    return 0;
}
