/*
 * Validates an encoder output once and then copies single frames out of it by stride. The
 * constructor works out which axis holds the hidden values and which the time, and stores the
 * strides, the usable frame count and the data pointer. copyFrame() relies on these fields and
 * does not look at the shape again.
 */
#include "Sonavex/ASR/TDT/EncoderFrameView.h"

#include "Sonavex/ASR/ASRTypes.h"

#include <QStringList>

#include <cblas.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace sonavex {

QString shapeList(const std::vector<int64_t> &shape)
{
    QStringList parts;
    for (int64_t d : shape)
        parts << QString::number(d);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

EncoderFrameView::EncoderFrameView(const MLMultiArray &encoderOutput, int64_t validLength)
    : array(encoderOutput)
{
    if (encoderOutput.isNull())
        throw ASRError::processingFailed(QStringLiteral("Invalid encoder output shape: []"));
    const auto &shape = encoderOutput.shape();
    if (shape.size() != 3)
        throw ASRError::processingFailed(QStringLiteral("Invalid encoder output shape: ") + shapeList(shape));
    if (shape[0] != 1)
        throw ASRError::processingFailed(QStringLiteral("Unsupported batch dimension: ") + QString::number(shape[0]));
    const int64_t H = ASRConstants::encoderHiddenSize;
    // The hidden axis is recognised by its size alone; when both axes have that size, the layout
    // is taken as [1, hidden, time].
    if (shape[1] == H) {
        hiddenAxis = 1;
        timeAxis = 2;
    } else if (shape[2] == H) {
        hiddenAxis = 2;
        timeAxis = 1;
    } else {
        throw ASRError::processingFailed(QStringLiteral("Encoder hidden size mismatch: ") + shapeList(shape));
    }
    hiddenSize = H;
    hiddenStride = encoderOutput.strides()[size_t(hiddenAxis)];
    timeStride = encoderOutput.strides()[size_t(timeAxis)];
    // Frames past validLength are left out, and a validLength beyond the array is cut: 12 with 10
    // stored frames gives 10. Zero or a negative value ends in the error below.
    count = std::min(validLength, shape[size_t(timeAxis)]);
    if (count < 1)
        throw ASRError::processingFailed(QStringLiteral("Encoder output has no frames"));
    if (encoderOutput.dataType() != MLMultiArrayDataType::float32)
        throw ASRError::processingFailed(QStringLiteral("Unsupported encoder output type: ") +
                                                        dataTypeName(encoderOutput.dataType()));
    basePointer = encoderOutput.data<float>();
    timeBaseOffset = 0;
}

void EncoderFrameView::copyFrame(int64_t index, float *destination, int64_t destinationStride) const
{
    if (index < 0 || index >= count)
        throw ASRError::processingFailed(QStringLiteral("Encoder frame index out of range: ") + QString::number(index));
    // Strides count floats, not bytes. In a packed [1, hidden, 10] array timeStride is 1 and
    // hiddenStride 10, so frame 3 reads elements 3, 13, 23 and so on.
    const float *source = basePointer + index * timeStride + timeBaseOffset;
    if (hiddenStride == 0)
        throw ASRError::processingFailed(QStringLiteral("Invalid hidden stride: 0"));
    // The sizes and strides are cast to int for cblas_scopy below, which would alter larger
    // values.
    if (hiddenSize > INT_MAX)
        throw ASRError::processingFailed(QStringLiteral("Hidden size exceeds supported range"));
    if (hiddenStride > INT_MAX || hiddenStride < INT_MIN)
        throw ASRError::processingFailed(QStringLiteral("Hidden stride exceeds supported range"));
    if (destinationStride != 1 && (destinationStride > INT_MAX || destinationStride < INT_MIN))
        throw ASRError::processingFailed(QStringLiteral("Destination stride out of range"));
    // With both sides contiguous, the frame is a single block of memory.
    if (hiddenStride == 1 && destinationStride == 1) {
        std::memcpy(destination, source, size_t(hiddenSize) * sizeof(float));
        return;
    }
    cblas_scopy(int(hiddenSize), source, int(hiddenStride), destination, int(destinationStride));
}

} // namespace sonavex
