#pragma once
// Model input arrays laid out for the accelerator: storage on 64-byte boundaries with the
// innermost dimension padded to a multiple of 16 elements, a keyed pool of reusable arrays,
// views into existing arrays, and a feature provider over a fixed dictionary.

#include "Sonavex/Runtime/MLFeatureProvider.h"
#include "Sonavex/Runtime/MLMultiArray.h"

#include <QMap>
#include <QSet>

#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace sonavex {

namespace ANEMemoryUtils {

inline constexpr int aneAlignment = 64;
inline constexpr int aneTileSize = 16;

enum class ANEMemoryError { allocationFailed, invalidShape, unsupportedDataType };

// Thrown with one of the codes above.
class ANEMemoryException : public std::runtime_error {
public:
    explicit ANEMemoryException(ANEMemoryError code);
    ANEMemoryError code() const { return m_code; }

private:
    ANEMemoryError m_code;
};

int getElementSize(MLMultiArrayDataType dataType);
// Row-major strides whose innermost dimension is padded to a multiple of 16.
std::vector<int64_t> calculateOptimalStrides(const std::vector<int64_t> &shape);
// Padded element count of the storage (first stride × first dimension; 0 for no dimensions).
int64_t paddedElementCount(const std::vector<int64_t> &shape);
// Allocation size: element size × padded count, rounded up to 64 bytes, at least 64.
size_t allocationBytes(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType);
// A new array owning 64-byte aligned storage (freed with the last reference).
MLMultiArray createAlignedArray(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType,
                                bool zeroClear = true);
// A view sharing the source's storage from an element offset; strides default to the padded
// strides of the view's shape. The view keeps its source's storage alive.
MLMultiArray createZeroCopyView(const MLMultiArray &source, int64_t offset, const std::vector<int64_t> &shape,
                                std::optional<std::vector<int64_t>> strides = std::nullopt);
// Reads the first and last byte of the storage.
void prefetchForANE(const MLMultiArray &array);
// Reads the first and last element.
void prefetchToNeuralEngine(const MLMultiArray &array);
bool isANEAligned(const MLMultiArray &array);

} // namespace ANEMemoryUtils

class ANEMemoryOptimizer {
public:
    static constexpr int aneAlignment = ANEMemoryUtils::aneAlignment;
    static constexpr int aneTileSize = ANEMemoryUtils::aneTileSize;

    ANEMemoryOptimizer() = default;

    // Throws DiarizerError::memoryAllocationFailed.
    MLMultiArray createAlignedArray(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType);
    // The pooled array of the key; created zero-cleared, or replaced when shape or data type
    // differ. Callers of one key share the array and its contents.
    MLMultiArray getPooledBuffer(const QString &key, const std::vector<int64_t> &shape, MLMultiArrayDataType dataType);
    // Throws DiarizerError::invalidArrayBounds when the view would reach past its source.
    MLMultiArray createZeroCopyView(const MLMultiArray &source, const std::vector<int64_t> &shape, int64_t offset = 0);
    // Copies min(source count, destination count − offset) floats into the destination's storage
    // from element `offset`, as one contiguous run. Nothing happens for non-float32 arrays.
    void optimizedCopy(std::span<const float> source, const MLMultiArray &destination, int64_t offset = 0);
    void clearBufferPool();
    int pooledBufferCount() const;

private:
    QMap<QString, MLMultiArray> m_bufferPool;
    mutable std::mutex m_bufferLock;
};

// A feature provider over a fixed dictionary of values.
class ZeroCopyDiarizerFeatureProvider : public MLFeatureProvider {
public:
    explicit ZeroCopyDiarizerFeatureProvider(QMap<QString, MLFeatureValue> features);
    QStringList featureNames() const override;
    std::optional<MLFeatureValue> featureValue(const QString &name) const override;

    // The provider's output `outputName` under `inputName`, with the additional features; none
    // when the provider lacks the output.
    static std::optional<ZeroCopyDiarizerFeatureProvider> chain(const MLFeatureProvider &from,
                                                                const QString &outputName, const QString &inputName,
                                                                QMap<QString, MLFeatureValue> additionalFeatures = {});
    // One provider per (waveform, mask) pair, as many as the shorter list holds.
    static std::vector<ZeroCopyDiarizerFeatureProvider> batchProvider(const std::vector<MLMultiArray> &waveforms,
                                                                      const std::vector<MLMultiArray> &masks);

private:
    QMap<QString, MLFeatureValue> m_features;
};

} // namespace sonavex
