#pragma once
// Reads single encoder frames out of an encoder output laid out [1, hidden, time] or
// [1, time, hidden], with any strides, without making per-frame arrays.

#include "Sonavex/Runtime/MLMultiArray.h"

#include <QString>

#include <vector>

namespace sonavex {

QString shapeList(const std::vector<int64_t> &shape); // "[1, 1024, 10]"

class EncoderFrameView {
public:
    // Throws ASRError::processingFailed naming what is wrong with the array.
    EncoderFrameView(const MLMultiArray &encoderOutput, int64_t validLength);

    // Writes the frame's hiddenSize values to destination, destination + destinationStride, ...
    // Throws ASRError::processingFailed for an index outside 0..count-1.
    void copyFrame(int64_t index, float *destination, int64_t destinationStride) const;

    int64_t hiddenSize = 0;
    int64_t count = 0;
    MLMultiArray array;
    int timeAxis = 2;
    int hiddenAxis = 1;
    int64_t timeStride = 0;
    int64_t hiddenStride = 0;
    // Storage of an array starts at element 0, so frames never need a base shift here.
    int64_t timeBaseOffset = 0;
    const float *basePointer = nullptr;
};

} // namespace sonavex
