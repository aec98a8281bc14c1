#include "Sonavex/ASR/ANEOptimizer.h"

#include "Sonavex/Shared/ANEMemory.h"

namespace sonavex::ANEOptimizer {

MLMultiArray createANEAlignedArray(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType) {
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

void prefetchToNeuralEngine(const MLMultiArray &array) {
    if (array.isNull() || array.count() < 1) return;
    volatile double first = array.value(0);
    volatile double last = array.value(array.count() - 1);
    (void)first;
    (void)last;
}

} // namespace sonavex::ANEOptimizer
