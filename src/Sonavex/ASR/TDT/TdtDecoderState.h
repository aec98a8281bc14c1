#pragma once
// The decoder's recurrent state carried between steps and windows, and the result of one
// decoding pass.
//
// Copying a TdtDecoderState shares its arrays: writing their contents (reset, resetData,
// copyData) shows through every copy, replacing them (update) changes one copy only. The deep
// copy is TdtDecoderState::deepCopy.

#include "Sonavex/Runtime/MLFeatureProvider.h"
#include "Sonavex/Runtime/MLMultiArray.h"

#include <optional>
#include <tuple>
#include <vector>

namespace sonavex {

// Sets every element to `value` (float32: one fill of count() slots from the data pointer).
void resetData(MLMultiArray &array, double value);
// Copies the source's elements into `destination` (float32 both: one block of count() floats).
// The float32 path treats both as dense; callers pass arrays of equal shape.
void copyData(MLMultiArray &destination, const MLMultiArray &source);

struct TdtDecoderState {
    MLMultiArray hiddenState; // [2, 1, 640] float32
    MLMultiArray cellState;   // [2, 1, 640] float32
    std::optional<int> lastToken;
    std::optional<MLMultiArray> predictorOutput;
    std::optional<int> timeJump;

    // Zeroed aligned arrays, nothing carried. Throws ANEOptimizerError when allocation fails.
    static TdtDecoderState create();
    // create(), stopping the process when allocation fails.
    static TdtDecoderState make();
    // Fresh arrays with the other's contents; lastToken and timeJump carried, no predictorOutput.
    static TdtDecoderState deepCopy(const TdtDecoderState &other);

    // Takes over "h_out" and "c_out" from a decoder result when they are arrays.
    void update(const MLFeatureProvider &decoderOutput);
    // Zeroes both arrays in place and drops the carried values.
    void reset();
    // Drops the carried decoder output and time jump after the last window of a stream.
    void finalizeLastChunk();
};

struct TdtHypothesis {
    float score = 0;
    std::vector<int> ySequence;
    std::optional<TdtDecoderState> decState;
    std::vector<int> timestamps;
    std::vector<int> tokenDurations;
    std::vector<float> tokenConfidences;
    std::optional<int> lastToken;

    TdtHypothesis() = default;
    explicit TdtHypothesis(TdtDecoderState state)
        : decState(std::move(state))
    {}

    bool isEmpty() const { return ySequence.empty(); }
    bool hasTokens() const { return !ySequence.empty(); }
    int tokenCount() const { return static_cast<int>(ySequence.size()); }
    std::optional<int> computedLastToken() const
    {
        if (ySequence.empty())
            return std::nullopt;
        return ySequence.back();
    }
    int maxTimestamp() const;
    struct Destructured {
        std::vector<int> tokens;
        std::vector<int> timestamps;
        std::vector<float> confidences;
    };
    Destructured destructured() const { return {ySequence, timestamps, tokenConfidences}; }
};

} // namespace sonavex
