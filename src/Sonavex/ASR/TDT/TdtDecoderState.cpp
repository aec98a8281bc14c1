/*
 * Creates, copies, updates and clears the state that decoding carries along: the hidden and cell
 * arrays, the last token, the time jump and the predictor output. create() starts the arrays from
 * zeros, update() takes over those the decoder returns, and reset() clears everything again.
 */
#include "Sonavex/ASR/TDT/TdtDecoderState.h"

#include "Sonavex/ASR/ANEOptimizer.h"
#include "Sonavex/Shared/ASRConstants.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sonavex {

void resetData(MLMultiArray &array, double value)
{
    if (array.isNull())
        return;
    if (array.dataType() == MLMultiArrayDataType::float32) {
        std::fill_n(array.data<float>(), array.count(), static_cast<float>(value));
        return;
    }
    for (int64_t i = 0; i < array.count(); ++i)
        array.setValue(i, value);
}

// The destination sets the number of elements copied, so the source must hold at least as many. A
// null array on either side makes this a no-op.
void copyData(MLMultiArray &destination, const MLMultiArray &source)
{
    if (destination.isNull() || source.isNull())
        return;
    if (destination.dataType() == MLMultiArrayDataType::float32 && source.dataType() == MLMultiArrayDataType::float32) {
        // memcpy must not be given overlapping memory, so two arrays that start at the same
        // address are skipped.
        if (destination.dataPointer() != source.dataPointer())
            std::memcpy(destination.dataPointer(), source.dataPointer(), size_t(destination.count()) * 4);
        return;
    }
    for (int64_t i = 0; i < destination.count(); ++i)
        destination.setValue(i, source.value(i));
}

static const std::vector<int64_t> &stateShape()
{
    static const std::vector<int64_t> shape{2, 1, ASRConstants::decoderHiddenSize};
    return shape;
}

TdtDecoderState TdtDecoderState::create()
{
    TdtDecoderState s;
    s.hiddenState = ANEOptimizer::createANEAlignedArray(stateShape(), MLMultiArrayDataType::float32);
    s.cellState = ANEOptimizer::createANEAlignedArray(stateShape(), MLMultiArrayDataType::float32);
    resetData(s.hiddenState, 0);
    resetData(s.cellState, 0);
    return s;
}

// Works like create(), but an allocation failure ends the process instead of reaching the caller.
TdtDecoderState TdtDecoderState::make()
{
    try {
        return create();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Failed to allocate decoder state: %s\n", e.what());
        std::abort();
    }
}

// The values go into newly made float32 arrays, whatever the element type of the other state's
// arrays. predictorOutput is not carried over.
TdtDecoderState TdtDecoderState::deepCopy(const TdtDecoderState &other)
{
    TdtDecoderState s;
    s.hiddenState = MLMultiArray(other.hiddenState.shape(), MLMultiArrayDataType::float32);
    s.cellState = MLMultiArray(other.cellState.shape(), MLMultiArrayDataType::float32);
    s.lastToken = other.lastToken;
    s.timeJump = other.timeJump;
    copyData(s.hiddenState, other.hiddenState);
    copyData(s.cellState, other.cellState);
    return s;
}

void TdtDecoderState::update(const MLFeatureProvider &decoderOutput)
{
    // An output that is missing or not an array leaves the previous one in place.
    if (auto h = decoderOutput.featureValue(QStringLiteral("h_out")); h && h->isMultiArray())
        hiddenState = h->multiArrayValue();
    if (auto c = decoderOutput.featureValue(QStringLiteral("c_out")); c && c->isMultiArray())
        cellState = c->multiArrayValue();
}

void TdtDecoderState::reset()
{
    resetData(hiddenState, 0);
    resetData(cellState, 0);
    lastToken.reset();
    predictorOutput.reset();
    timeJump.reset();
}

// Unlike reset(), this keeps hiddenState, cellState and lastToken.
void TdtDecoderState::finalizeLastChunk()
{
    predictorOutput.reset();
    timeJump.reset();
}

int TdtHypothesis::maxTimestamp() const
{
    // An empty list gives the same 0 as a largest timestamp of 0.
    if (timestamps.empty())
        return 0;
    return *std::max_element(timestamps.begin(), timestamps.end());
}

} // namespace sonavex
