#pragma once
// Reading ggml model files: the whisper layout (magic, hyper-parameters, mel filters,
// vocabulary, tensors) and the tensor section shared with the voice-activity model.
// Every size read from the file is checked against what is left of the file, so a truncated
// or hostile file fails with a LoadError and is never read past its end.
#include "WhisperEngine/Tensor.h"

#include <cstdint>
#include <istream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace whisperengine {

class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr uint32_t kGgmlMagic = 0x67676d6c; // "ggml" read as a little-endian 32-bit word

// Bounded little-endian reader over a stream of known length.
class ByteReader {
public:
    ByteReader(std::istream &in, uint64_t size)
        : m_in(in),
          m_remaining(size)
    {}
    int32_t i32(const char *what);
    uint32_t u32(const char *what);
    float f32(const char *what);
    void bytes(void *dst, uint64_t count, const char *what);
    std::string string(uint64_t count, const char *what);
    uint64_t remaining() const { return m_remaining; }

private:
    std::istream &m_in;
    uint64_t m_remaining;
};

// Reads tensors until the end of the file. Names must be unique, 1..255 bytes; up to four
// dimensions (zero for a scalar), each between 1 and 2^31; sizes must fit in what is left.
void readTensors(ByteReader &reader, std::map<std::string, Tensor> &out);

struct WhisperHParams {
    int32_t nVocab = 0;
    int32_t nAudioCtx = 0;
    int32_t nAudioState = 0;
    int32_t nAudioHead = 0;
    int32_t nAudioLayer = 0;
    int32_t nTextCtx = 0;
    int32_t nTextState = 0;
    int32_t nTextHead = 0;
    int32_t nTextLayer = 0;
    int32_t nMels = 0;
    int32_t ftype = 0;
};

struct MelFilters {
    int32_t nMel = 0;
    int32_t nFft = 0;           // frequency bins per filter (n_fft / 2 + 1)
    std::vector<float> weights; // nMel rows of nFft weights
};

struct WhisperFile {
    WhisperHParams hparams;
    MelFilters filters;
    std::vector<std::string> tokens; // the ordinary tokens, as raw bytes
    std::map<std::string, Tensor> tensors;
};

WhisperFile readWhisperFile(const std::string &path);
WhisperFile readWhisperFile(std::istream &in, uint64_t size);

} // namespace whisperengine
