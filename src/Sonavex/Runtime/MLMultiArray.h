#pragma once
// MLMultiArray: the n-dimensional number array that models take and give.
//
// An MLMultiArray is a reference to storage: copying an MLMultiArray gives a second reference to
// the same elements (like an object pointer); `copy()` makes an independent, densely packed copy.
// A default-constructed MLMultiArray is null (`isNull()`); every other operation on a null array
// is refused. The storage is either allocated by the array (zero-filled, 64-byte aligned) or given
// by the caller together with an optional deallocator that runs when the last reference goes.
//
// Shapes and strides are counted in elements. A linear index (as in `operator[]`/`value`) is the
// row-major position in the *shape*; it is mapped through the strides to the element in storage,
// so padded or permuted layouts read the same way as dense ones.

#include "Sonavex/Runtime/MLModelError.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sonavex {

enum class MLMultiArrayDataType : int32_t {
    float16 = 0x10010,
    float32 = 0x10020,
    float64 = 0x10040,
    double_ = float64, // alias of float64
    int32 = 0x20020,
};

// Bytes per element of a data type (float16 2, float32 4, float64 8, int32 4).
int elementSize(MLMultiArrayDataType type);
// "float16", "float32", "float64", "int32".
QString dataTypeName(MLMultiArrayDataType type);

class MLMultiArray {
public:
    using Deallocator = std::function<void(void *)>;

    MLMultiArray() = default;
    // A new zero-filled dense (row-major) array. Throws MLModelError(parameters) for a negative
    // dimension or a size that does not fit in memory limits.
    MLMultiArray(std::vector<int64_t> shape, MLMultiArrayDataType dataType);
    // A new zero-filled array with the given strides (in elements); the storage spans every
    // element the strides can address. Throws MLModelError(parameters) for mismatched lengths,
    // negative strides or dimensions.
    MLMultiArray(std::vector<int64_t> shape, MLMultiArrayDataType dataType, std::vector<int64_t> strides);
    // An array over the caller's storage, with no copy. `deallocator` (may be empty) is called
    // with `data` when the last reference to the array goes away. Throws MLModelError(parameters)
    // for a null pointer with a non-empty shape, mismatched lengths, negative strides or dimensions.
    MLMultiArray(void *data, std::vector<int64_t> shape, MLMultiArrayDataType dataType, std::vector<int64_t> strides,
                 Deallocator deallocator = {});

    bool isNull() const { return !m_storage; }
    const std::vector<int64_t> &shape() const { return m_shape; }
    const std::vector<int64_t> &strides() const { return m_strides; }
    MLMultiArrayDataType dataType() const { return m_dataType; }
    // Number of elements: the product of the shape (1 for an empty shape).
    int64_t count() const { return m_count; }
    // Address of element 0.
    void *dataPointer() const;
    template<typename T>
    T *data() const
    {
        return static_cast<T *>(dataPointer());
    }
    // True when the strides are the dense row-major strides of the shape.
    bool isContiguous() const;
    // True when both refer to the same storage at the same place with the same layout.
    bool isSameArray(const MLMultiArray &other) const
    {
        return m_storage == other.m_storage && m_shape == other.m_shape && m_strides == other.m_strides;
    }
    // "1x640x1"
    QString shapeString() const;

    // Element access by linear (row-major) index; float16 is converted, int32 is converted with
    // truncation toward zero on writes. Throws MLModelError(parameters) for an index outside
    // 0..count()-1.
    double value(int64_t linearIndex) const;
    void setValue(int64_t linearIndex, double value);
    double operator[](int64_t linearIndex) const { return value(linearIndex); }
    // Element access by one index per dimension.
    double value(const std::vector<int64_t> &indices) const;
    void setValue(const std::vector<int64_t> &indices, double value);
    // Storage offset (in elements) of a linear index; no bounds check beyond the assertion.
    int64_t storageOffset(int64_t linearIndex) const;

    // All elements in row-major order as float32 / the array filled from them (sizes must match
    // count(), else MLModelError(parameters)).
    std::vector<float> toFloatVector() const;
    void assign(const float *values, int64_t n);
    // Sets every element to `value`.
    void fill(double value);
    // An independent dense copy, optionally converted to another data type.
    MLMultiArray copy() const;
    MLMultiArray copy(MLMultiArrayDataType type) const;
    // Copies every element of `source` (same count; data types may differ) into this array,
    // honouring both arrays' strides. Throws MLModelError(parameters) when the counts differ.
    void copyFrom(const MLMultiArray &source);

    // Dense row-major strides of a shape.
    static std::vector<int64_t> denseStrides(const std::vector<int64_t> &shape);

private:
    struct Storage;
    void requireValid() const;
    std::shared_ptr<Storage> m_storage;
    std::vector<int64_t> m_shape;
    std::vector<int64_t> m_strides;
    MLMultiArrayDataType m_dataType = MLMultiArrayDataType::float32;
    int64_t m_count = 0;
};

} // namespace sonavex
