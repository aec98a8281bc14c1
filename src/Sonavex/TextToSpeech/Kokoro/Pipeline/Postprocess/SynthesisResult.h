#pragma once
// The records of one synthesis: token capacities of the variants, a chunk prepared for the
// model (entry and template), the per-chunk result, the size figures and the whole result.

#include "Sonavex/ModelNames.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/KokoroChunker.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sonavex::KokoroSynthesizer {

using Variant = ModelNames::TTS::Variant;

struct TokenCapacities {
    int64_t short_ = 0; // the 5 s variant's
    int64_t long_ = 0;  // the 15 s variant's

    int64_t capacity(Variant variant) const { return variant == Variant::fiveSecond ? short_ : long_; }
};

struct ChunkInfoTemplate {
    int64_t index = 0;
    QString text;
    int64_t wordCount = 0;
    QStringList words;
    QStringList atoms;
    int64_t pauseAfterMs = 0;
    int64_t tokenCount = 0; // the chunk's input ids, at most targetTokens
    Variant variant = Variant::fifteenSecond;
    int64_t targetTokens = 0; // the chosen variant's capacity
};

struct ChunkEntry {
    TextChunk chunk;
    std::vector<int32_t> inputIds; // begins and ends with 0; neither padded nor cut
    ChunkInfoTemplate template_;
};

struct ChunkInfo {
    int64_t index = 0;
    QString text;
    int64_t wordCount = 0;
    QStringList words;
    QStringList atoms;
    int64_t pauseAfterMs = 0;
    int64_t tokenCount = 0;
    std::vector<float> samples; // 24 kHz mono
    Variant variant = Variant::fifteenSecond;
};

struct Diagnostics {
    std::map<Variant, int64_t> variantFootprints; // bytes on disk of each variant used
    int64_t lexiconEntryCount = 0;
    int64_t lexiconEstimatedBytes = 0;
    int64_t audioSampleBytes = 0;
    int64_t outputWavBytes = 0;

    Diagnostics updating(int64_t audioSampleBytes, int64_t outputWavBytes) const
    {
        Diagnostics copy = *this;
        copy.audioSampleBytes = audioSampleBytes;
        copy.outputWavBytes = outputWavBytes;
        return copy;
    }
};

struct SynthesisResult {
    QByteArray audio; // WAV
    std::vector<ChunkInfo> chunks;
    std::optional<Diagnostics> diagnostics;
};

} // namespace sonavex::KokoroSynthesizer
