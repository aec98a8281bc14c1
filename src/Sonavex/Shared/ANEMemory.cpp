#include "Sonavex/Shared/ANEMemory.h"

#include "Sonavex/Diarizer/DiarizerError.h"

#include <cstdlib>
#include <cstring>

namespace sonavex {

namespace ANEMemoryUtils {

ANEMemoryException::ANEMemoryException(ANEMemoryError code)
    : std::runtime_error(code == ANEMemoryError::allocationFailed ? "aligned allocation failed"
                         : code == ANEMemoryError::invalidShape   ? "view reaches past its source"
                                                                  : "unsupported data type"),
      m_code(code)
{}

int getElementSize(MLMultiArrayDataType dataType)
{
    switch (dataType) {
    case MLMultiArrayDataType::float16:
        return 2;
    case MLMultiArrayDataType::float32:
        return 4;
    case MLMultiArrayDataType::float64:
        return 8;
    case MLMultiArrayDataType::int32:
        return 4;
    }
    return 4;
}

std::vector<int64_t> calculateOptimalStrides(const std::vector<int64_t> &shape)
{
    std::vector<int64_t> strides(shape.size());
    int64_t running = 1;
    for (size_t k = shape.size(); k-- > 0;) {
        strides[k] = running;
        int64_t size = shape[k];
        if (k == shape.size() - 1 && size % aneTileSize != 0)
            size = (size + aneTileSize - 1) / aneTileSize * aneTileSize;
        running *= size;
    }
    return strides;
}

int64_t paddedElementCount(const std::vector<int64_t> &shape)
{
    if (shape.empty())
        return 0;
    return calculateOptimalStrides(shape)[0] * shape[0];
}

size_t allocationBytes(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType)
{
    const size_t bytes = size_t(getElementSize(dataType)) * size_t(std::max<int64_t>(0, paddedElementCount(shape)));
    const size_t rounded = (bytes + aneAlignment - 1) / aneAlignment * aneAlignment;
    return std::max<size_t>(aneAlignment, rounded);
}

MLMultiArray createAlignedArray(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType, bool zeroClear)
{
    for (int64_t d : shape) {
        if (d < 0)
            throw ANEMemoryException(ANEMemoryError::allocationFailed);
    }
    const size_t bytes = allocationBytes(shape, dataType);
    void *storage = nullptr;
    if (posix_memalign(&storage, aneAlignment, bytes) != 0 || !storage)
        throw ANEMemoryException(ANEMemoryError::allocationFailed);
    if (zeroClear)
        std::memset(storage, 0, bytes);
    try {
        return MLMultiArray(storage, shape, dataType, calculateOptimalStrides(shape), [](void *p) { std::free(p); });
    } catch (...) {
        std::free(storage);
        throw;
    }
}

namespace {

// Whether a view of `shape` with `strides` at `offset` stays inside `sourceElements`.
bool viewFits(int64_t sourceElements, int64_t offset, const std::vector<int64_t> &shape,
              const std::vector<int64_t> &strides)
{
    int64_t viewElements = 1;
    for (int64_t d : shape)
        viewElements *= d;
    if (offset < 0 || offset + viewElements > sourceElements)
        return false;
    if (viewElements > 0) {
        int64_t last = offset;
        for (size_t k = 0; k < shape.size(); ++k)
            last += (shape[k] - 1) * strides[k];
        if (last >= sourceElements)
            return false;
    }
    return true;
}

MLMultiArray makeView(const MLMultiArray &source, int64_t offset, const std::vector<int64_t> &shape,
                      const std::vector<int64_t> &strides)
{
    auto *start = static_cast<char *>(source.dataPointer()) + offset * getElementSize(source.dataType());
    // The deallocator holds a reference to the source, so the view never outlives its storage.
    return MLMultiArray(start, shape, source.dataType(), strides, [keep = source](void *) {});
}

} // namespace

MLMultiArray createZeroCopyView(const MLMultiArray &source, int64_t offset, const std::vector<int64_t> &shape,
                                std::optional<std::vector<int64_t>> strides)
{
    const std::vector<int64_t> used = strides.value_or(calculateOptimalStrides(shape));
    if (used.size() != shape.size() || !viewFits(source.count(), offset, shape, used))
        throw ANEMemoryException(ANEMemoryError::invalidShape);
    return makeView(source, offset, shape, used);
}

void prefetchForANE(const MLMultiArray &array)
{
    if (array.isNull())
        return;
    const int64_t size = array.count() * getElementSize(array.dataType());
    const auto *bytes = static_cast<const volatile unsigned char *>(array.dataPointer());
    if (size > 0)
        (void)bytes[0];
    if (size > 1)
        (void)bytes[size - 1];
}

void prefetchToNeuralEngine(const MLMultiArray &array)
{
    if (array.isNull() || array.count() <= 0)
        return;
    (void)array.value(0);
    (void)array.value(array.count() - 1);
}

bool isANEAligned(const MLMultiArray &array)
{
    return !array.isNull() && reinterpret_cast<uintptr_t>(array.dataPointer()) % aneAlignment == 0;
}

} // namespace ANEMemoryUtils

// ---- optimiser ----

MLMultiArray ANEMemoryOptimizer::createAlignedArray(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType)
{
    try {
        return ANEMemoryUtils::createAlignedArray(shape, dataType, true);
    } catch (const std::exception &) {
        throw DiarizerError::memoryAllocationFailed();
    }
}

MLMultiArray ANEMemoryOptimizer::getPooledBuffer(const QString &key, const std::vector<int64_t> &shape,
                                                 MLMultiArrayDataType dataType)
{
    std::lock_guard lock(m_bufferLock);
    auto it = m_bufferPool.constFind(key);
    if (it != m_bufferPool.constEnd() && it->shape() == shape && it->dataType() == dataType)
        return *it;
    MLMultiArray array = createAlignedArray(shape, dataType);
    m_bufferPool.insert(key, array);
    return array;
}

MLMultiArray ANEMemoryOptimizer::createZeroCopyView(const MLMultiArray &source, const std::vector<int64_t> &shape,
                                                    int64_t offset)
{
    const std::vector<int64_t> strides = ANEMemoryUtils::calculateOptimalStrides(shape);
    if (!ANEMemoryUtils::viewFits(source.count(), offset, shape, strides))
        throw DiarizerError::invalidArrayBounds();
    return ANEMemoryUtils::makeView(source, offset, shape, strides);
}

void ANEMemoryOptimizer::optimizedCopy(std::span<const float> source, const MLMultiArray &destination, int64_t offset)
{
    if (destination.isNull() || destination.dataType() != MLMultiArrayDataType::float32)
        return;
    if (offset < 0 || offset >= destination.count())
        return;
    const int64_t k = std::min<int64_t>(int64_t(source.size()), destination.count() - offset);
    if (k <= 0)
        return;
    std::memcpy(destination.data<float>() + offset, source.data(), size_t(k) * sizeof(float));
}

void ANEMemoryOptimizer::clearBufferPool()
{
    std::lock_guard lock(m_bufferLock);
    m_bufferPool.clear();
}

int ANEMemoryOptimizer::pooledBufferCount() const
{
    std::lock_guard lock(m_bufferLock);
    return int(m_bufferPool.size());
}

// ---- feature provider ----

ZeroCopyDiarizerFeatureProvider::ZeroCopyDiarizerFeatureProvider(QMap<QString, MLFeatureValue> features)
    : m_features(std::move(features))
{}

QStringList ZeroCopyDiarizerFeatureProvider::featureNames() const
{
    return m_features.keys();
}

std::optional<MLFeatureValue> ZeroCopyDiarizerFeatureProvider::featureValue(const QString &name) const
{
    auto it = m_features.constFind(name);
    if (it == m_features.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<ZeroCopyDiarizerFeatureProvider>
ZeroCopyDiarizerFeatureProvider::chain(const MLFeatureProvider &from, const QString &outputName,
                                       const QString &inputName, QMap<QString, MLFeatureValue> additionalFeatures)
{
    const auto value = from.featureValue(outputName);
    if (!value)
        return std::nullopt;
    additionalFeatures.insert(inputName, *value);
    return ZeroCopyDiarizerFeatureProvider(std::move(additionalFeatures));
}

std::vector<ZeroCopyDiarizerFeatureProvider>
ZeroCopyDiarizerFeatureProvider::batchProvider(const std::vector<MLMultiArray> &waveforms,
                                               const std::vector<MLMultiArray> &masks)
{
    std::vector<ZeroCopyDiarizerFeatureProvider> out;
    const size_t n = std::min(waveforms.size(), masks.size());
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        QMap<QString, MLFeatureValue> features;
        features.insert(QStringLiteral("waveform"), MLFeatureValue(waveforms[i]));
        features.insert(QStringLiteral("mask"), MLFeatureValue(masks[i]));
        out.emplace_back(std::move(features));
    }
    return out;
}

} // namespace sonavex
