#pragma once
// A loaded whisper model: hyper-parameters, vocabulary, mel filters and the weights of the
// encoder and decoder transformers, with their forward passes. Weights stay in their stored
// type (f32, f16, q8_0, q5_0, q5_1) and are expanded slab by slab inside the matrix products.
#include "WhisperEngine/Compute.h"
#include "WhisperEngine/ModelFile.h"
#include "WhisperEngine/Vocabulary.h"

#include <memory>
#include <string>
#include <vector>

namespace whisperengine {

struct AttentionWeights {
    WeightMatrix query, key, value, out;
    std::vector<float> queryBias, valueBias, outBias;
};

struct TransformerBlock {
    std::vector<float> attnLnWeight, attnLnBias;
    AttentionWeights attn;
    std::vector<float> crossLnWeight, crossLnBias; // decoder only
    AttentionWeights cross;                        // decoder only
    std::vector<float> mlpLnWeight, mlpLnBias;
    WeightMatrix fc1, fc2;
    std::vector<float> fc1Bias, fc2Bias;
};

// Keys and values the decoder keeps between steps of one window.
struct DecoderCache {
    std::vector<float> selfKey, selfValue; // layers × n_text_ctx × state
    // The cross-attention keys and values, layers × n_audio_ctx × state: in f16 (crossHalf) for
    // models stored in f16 or quantised, which halves what each step reads; in f32 for f32 models.
    bool crossHalf = false;
    std::vector<float> crossKey, crossValue;
    std::vector<uint16_t> crossKeyHalf, crossValueHalf;
    int length = 0; // positions filled in the self-attention cache

    // Layer l's cross-attention keys and values (rows of n_text_state).
    KeyValues cross(size_t l, size_t layerElements) const
    {
        if (crossHalf)
            return {crossKeyHalf.data() + l * layerElements, crossValueHalf.data() + l * layerElements, true};
        return {crossKey.data() + l * layerElements, crossValue.data() + l * layerElements, false};
    }
};

class WhisperModel {
public:
    // Reads and checks a model file; throws LoadError on any fault.
    static std::unique_ptr<WhisperModel> load(const std::string &path);
    static std::unique_ptr<WhisperModel> fromFile(WhisperFile file);

    const WhisperHParams &hparams() const { return m_file.hparams; }
    const MelFilters &filters() const { return m_file.filters; }
    const Vocabulary &vocab() const { return m_vocab; }
    size_t weightBytes() const;
    // Frames of mel input the encoder takes (twice n_audio_ctx: 3000, 30 s).
    int melFrames() const { return 2 * m_file.hparams.nAudioCtx; }

    // mel: n_mels rows of melFrames() values. Returns n_audio_ctx rows of n_audio_state.
    std::vector<float> encode(ThreadPool &pool, const float *mel) const;

    DecoderCache newCache() const;
    // Fills the cross-attention keys and values from an encoder output and empties the cache.
    void setAudio(ThreadPool &pool, const std::vector<float> &encoded, DecoderCache &cache) const;
    // Appends `count` tokens at the cache's next positions and returns the logits (n_vocab each)
    // of the rows listed in `rows` (indices into the new tokens). Throws std::length_error when
    // the text context would overflow.
    std::vector<float> decode(ThreadPool &pool, DecoderCache &cache, const int *tokens, int count,
                              const std::vector<int> &rows) const;

private:
    explicit WhisperModel(WhisperFile file);
    void bind();

    WhisperFile m_file;
    Vocabulary m_vocab;
    WeightMatrix m_conv1, m_conv2;
    std::vector<float> m_conv1Bias, m_conv2Bias;
    const float *m_encoderPos = nullptr; // in the file's tensor, or in m_encoderPosOwned
    std::vector<float> m_encoderPosOwned;
    std::vector<TransformerBlock> m_encoder;
    std::vector<float> m_encoderLnWeight, m_encoderLnBias;
    WeightMatrix m_tokenEmbedding;
    const float *m_decoderPos = nullptr; // in the file's tensor, or in m_decoderPosOwned
    std::vector<float> m_decoderPosOwned;
    std::vector<TransformerBlock> m_decoder;
    std::vector<float> m_decoderLnWeight, m_decoderLnBias;
};

} // namespace whisperengine
