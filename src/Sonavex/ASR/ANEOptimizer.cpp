/*
 * Allocates arrays in the accelerator's padded layout and makes views that share another array's
 * storage, reporting failures as ANEOptimizerError. Sizes and strides come from ANEMemoryUtils, so
 * a view is laid out with the same strides that calculateOptimalStrides reports.
 */
#include "Sonavex/ASR/ANEOptimizer.h"

#include "Sonavex/Shared/ANEMemory.h"

namespace sonavex::ANEOptimizer {

MLMultiArray createANEAlignedArray(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType)
{
    try {
        return ANEMemoryUtils::createAlignedArray(shape, dataType, false);
    } catch (const ANEMemoryUtils::ANEMemoryException &e) {
        if (e.code() == ANEMemoryUtils::ANEMemoryError::allocationFailed)
            throw ANEOptimizerError(-1, QStringLiteral("Failed to allocate ANE-aligned memory"));
        throw ANEOptimizerError(-1, QStringLiteral("ANE memory allocation error: ") + QString::fromUtf8(e.what()));
    } catch (const MLModelError &e) {
        throw ANEOptimizerError(-1, QStringLiteral("ANE memory allocation error: ") + e.message());
    }
}

void prefetchToNeuralEngine(const MLMultiArray &array)
{
    if (array.isNull() || array.count() < 1)
        return;
    // Volatile keeps the compiler from dropping reads whose results are not used.
    volatile double first = array.value(0);
    volatile double last = array.value(array.count() - 1);
    (void)first;
    (void)last;
}

} // namespace sonavex::ANEOptimizer

namespace sonavex::ANEOptimizer {

std::vector<int64_t> calculateOptimalStrides(const std::vector<int64_t> &shape, MLMultiArrayDataType)
{
    return ANEMemoryUtils::calculateOptimalStrides(shape);
}

MLComputeUnits optimalComputeUnits(ModelType)
{
    return MLComputeUnits::cpuAndNeuralEngine;
}

MLMultiArray createZeroCopyView(const MLMultiArray &source, const std::vector<int64_t> &shape, int64_t offset)
{
    int64_t viewCount = 1;
    for (int64_t d : shape)
        viewCount *= d;
    const int64_t sourceCount = source.count();
    const std::vector<int64_t> strides = calculateOptimalStrides(shape);
    // Storage the view can address: with padded rows this is more than its element count.
    int64_t span = 0;
    // Index of the last addressed element plus one. Shape {2, 10} has strides {16, 1}, so the span
    // is 1 + 16 + 9 = 26 for 20 elements. A zero dimension leaves it at 0.
    if (viewCount > 0) {
        span = 1;
        for (size_t i = 0; i < shape.size(); ++i)
            span += (shape[i] - 1) * strides[i];
    }
    // Both sizes are tested: a source of 24 elements could hold the 20 above but not their span of
    // 26.
    if (offset < 0 || offset + viewCount > sourceCount || offset + span > sourceCount || !source.isContiguous())
        throw ANEOptimizerError(-2, QStringLiteral("View exceeds source array bounds"));
    // The offset counts elements, so it is scaled to bytes: 4 elements of a 4-byte type move the
    // pointer by 16.
    auto *base = static_cast<char *>(source.dataPointer()) + offset * elementSize(source.dataType());
    // Keeps the source's storage alive for as long as the view exists.
    auto keepAlive = std::make_shared<MLMultiArray>(source);
    return MLMultiArray(base, shape, source.dataType(), strides, [keepAlive](void *) {});
}

} // namespace sonavex::ANEOptimizer
