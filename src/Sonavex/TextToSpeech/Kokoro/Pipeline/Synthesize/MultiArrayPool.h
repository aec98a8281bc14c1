#pragma once
// Model input arrays free for reuse, grouped by element type and shape, so per-chunk synthesis
// refills arrays instead of allocating four per chunk. A rent takes the most recently returned
// array of its key (last in, first out) or makes a new one; the pool never drops an array.
// Operations run one at a time; a rented array belongs to its one holder until recycled.

#include "Sonavex/Runtime/MLMultiArray.h"

#include <QHash>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace sonavex {

struct MultiArrayKey {
    int32_t dataTypeRawValue = 0;
    std::vector<int64_t> shape;

    MultiArrayKey(MLMultiArrayDataType type, std::vector<int64_t> shape)
        : dataTypeRawValue(int32_t(type)),
          shape(std::move(shape))
    {}
    bool operator==(const MultiArrayKey &) const = default;
    bool operator<(const MultiArrayKey &other) const
    {
        return dataTypeRawValue != other.dataTypeRawValue ? dataTypeRawValue < other.dataTypeRawValue
                                                          : shape < other.shape;
    }
};

class MultiArrayPool {
public:
    MultiArrayPool() = default;

    // Throws MLModelError when a new array cannot be made.
    MLMultiArray rent(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType, bool zeroFill);
    void recycle(const MLMultiArray &array, bool zeroFill);
    // Makes the key's free list hold at least `count` arrays (never shrinks it). On a failed
    // creation nothing of this call stays in the pool.
    void preallocate(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType, int64_t count, bool zeroFill);

    // Free arrays of a key.
    int64_t freeCount(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType) const;
    // Sets the first element-count elements of the storage to zero.
    static void zero(const MLMultiArray &array);

private:
    mutable std::mutex m_mutex;
    std::map<MultiArrayKey, std::vector<MLMultiArray>> m_storage;
};

} // namespace sonavex
