// Whisper model files (the ggml layout): header, filters, vocabulary and tensors, as a
// downloaded or imported file reaches the engine.
#include "FuzzSupport.h"

#include "WhisperEngine/ModelFile.h"
#include "WhisperEngine/Whisper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fuzz::inputFile(data, size, ".bin");
    try {
        auto context = whisperengine::Context::fromFile(path);
    } catch (const whisperengine::LoadError &) {
    }
    return 0;
}
