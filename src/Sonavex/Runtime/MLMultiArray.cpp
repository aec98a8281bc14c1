/*
 * Builds, reads, writes and copies strided number arrays whose elements live in a
 * reference-counted storage block. The constructors check the layout before they count its
 * elements and measure its span, so later code can rely on shape and strides of equal length
 * without negative entries. Linear and per-dimension indices both become a storage offset, where
 * readElement and writeElement convert between the stored type and double. Bulk operations move
 * whole blocks when the layouts are dense and the types match, and otherwise go element by
 * element.
 */
#include "Sonavex/Runtime/MLMultiArray.h"

#include "Sonavex/Runtime/Float16.h"

#include <QStringList>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace sonavex {

namespace {

constexpr int64_t kMaxBytes = int64_t(1) << 40; // 1 TiB: anything larger is a corrupt request

[[noreturn]] void fail(const QString &message)
{
    throw MLModelError(MLModelErrorCode::parameters, message);
}

// Has to run before spanOf, which indexes both vectors by the shape's length and whose size test
// assumes that no term is negative.
void checkShape(const std::vector<int64_t> &shape, const std::vector<int64_t> &strides)
{
    if (shape.size() != strides.size())
        fail(QStringLiteral("The strides must have one entry per dimension."));
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] < 0)
            fail(QStringLiteral("Array dimensions must not be negative."));
        if (strides[i] < 0)
            fail(QStringLiteral("Array strides must not be negative."));
    }
}

// Number of elements the layout can address (0 when any dimension is 0).
int64_t spanOf(const std::vector<int64_t> &shape, const std::vector<int64_t> &strides, int bytesPerElement)
{
    int64_t last = 0;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 0)
            return 0;
        // The product is tested in floating point because the int64 product could overflow before
        // any comparison. For shape 2x3 with strides 4 and 1, last grows to 4 and then 6, so the
        // span is 7 elements although the array counts 6.
        const long double add = (long double)(shape[i] - 1) * (long double)strides[i];
        if (add + last > (long double)(kMaxBytes / bytesPerElement))
            fail(QStringLiteral("The array is too large."));
        last += (shape[i] - 1) * strides[i];
    }
    return last + 1;
}

// An empty shape leaves n at 1, a single scalar. Comparing n with the limit divided by d keeps the
// multiplication from overflowing; a 0 skips that division and makes the count 0. Strides play no
// part, so an array with stride 0 can count more elements than it stores.
int64_t countOf(const std::vector<int64_t> &shape)
{
    int64_t n = 1;
    for (int64_t d : shape) {
        if (d < 0)
            fail(QStringLiteral("Array dimensions must not be negative."));
        if (d != 0 && n > kMaxBytes / d)
            fail(QStringLiteral("The array is too large."));
        n *= d;
    }
    return n;
}

} // namespace

// Shared by all arrays that refer to the same elements. An owned block came from aligned_alloc and
// goes back through free; a caller's pointer goes to the deallocator if there is one, even when
// that pointer is null.
struct MLMultiArray::Storage {
    void *data = nullptr;
    Deallocator deallocator;
    bool owned = false;
    ~Storage()
    {
        if (owned)
            std::free(data);
        else if (deallocator)
            deallocator(data);
    }
};

int elementSize(MLMultiArrayDataType type)
{
    switch (type) {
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

QString dataTypeName(MLMultiArrayDataType type)
{
    switch (type) {
    case MLMultiArrayDataType::float16:
        return QStringLiteral("float16");
    case MLMultiArrayDataType::float32:
        return QStringLiteral("float32");
    case MLMultiArrayDataType::float64:
        return QStringLiteral("float64");
    case MLMultiArrayDataType::int32:
        return QStringLiteral("int32");
    }
    return QStringLiteral("unknown");
}

std::vector<int64_t> MLMultiArray::denseStrides(const std::vector<int64_t> &shape)
{
    std::vector<int64_t> strides(shape.size());
    int64_t running = 1;
    // Runs from the last dimension, which varies fastest, to the first: 2x3x4 gives 12, 4, 1. A
    // dimension of 0 counts as 1, so 2x0x4 gives 4, 4, 1.
    for (size_t i = shape.size(); i-- > 0;) {
        strides[i] = running;
        // Past the largest array there is, the product stays there: such a shape is refused
        // by the element count, and the strides never overflow on the way.
        const int64_t d = std::max<int64_t>(shape[i], 1);
        running = running > kMaxBytes / d ? kMaxBytes : running * d;
    }
    return strides;
}

// The shape is passed by copy, not moved, because argument evaluation order is unspecified and
// denseStrides still has to read it.
MLMultiArray::MLMultiArray(std::vector<int64_t> shape, MLMultiArrayDataType dataType)
    : MLMultiArray(shape, dataType, denseStrides(shape))
{}

MLMultiArray::MLMultiArray(std::vector<int64_t> shape, MLMultiArrayDataType dataType, std::vector<int64_t> strides)
    : m_shape(std::move(shape)),
      m_strides(std::move(strides)),
      m_dataType(dataType)
{
    checkShape(m_shape, m_strides);
    m_count = countOf(m_shape);
    const int size = elementSize(dataType);
    const int64_t span = spanOf(m_shape, m_strides, size);
    // aligned_alloc wants a multiple of the alignment, so 100 float32 values take 448 bytes
    // instead of 400. The minimum of 64 gives even an empty array a real block.
    int64_t bytes = std::max<int64_t>(span * size, 64);
    bytes = (bytes + 63) / 64 * 64;
    void *p = std::aligned_alloc(64, size_t(bytes));
    if (!p)
        fail(QStringLiteral("Not enough memory for the array."));
    std::memset(p, 0, size_t(bytes));
    m_storage = std::make_shared<Storage>();
    m_storage->data = p;
    m_storage->owned = true;
}

MLMultiArray::MLMultiArray(void *data, std::vector<int64_t> shape, MLMultiArrayDataType dataType,
                           std::vector<int64_t> strides, Deallocator deallocator)
    : m_shape(std::move(shape)),
      m_strides(std::move(strides)),
      m_dataType(dataType)
{
    auto storage = std::make_shared<Storage>();
    storage->data = data;
    storage->deallocator = std::move(deallocator); // runs even if the checks below fail
    m_storage = storage;
    // When a check throws, the handler drops the member's reference and unwinding drops the local
    // one. The deallocator has therefore run before the caller catches the error, and the caller
    // must not release data again.
    try {
        checkShape(m_shape, m_strides);
        m_count = countOf(m_shape);
        const int64_t span = spanOf(m_shape, m_strides, elementSize(dataType));
        if (!data && span > 0)
            fail(QStringLiteral("The array storage must not be null."));
    } catch (...) {
        m_storage.reset();
        throw;
    }
}

void MLMultiArray::requireValid() const
{
    // Null means without storage, not without elements: an array with a 0 dimension passes.
    if (!m_storage)
        fail(QStringLiteral("The array is null."));
}

void *MLMultiArray::dataPointer() const
{
    return m_storage ? m_storage->data : nullptr;
}

bool MLMultiArray::isContiguous() const
{
    if (isNull())
        return false;
    const auto dense = denseStrides(m_shape);
    // The stride of a dimension of size 0 or 1 never moves an offset, so it is ignored: shape 1x4
    // with strides 99 and 1 is contiguous.
    for (size_t i = 0; i < m_shape.size(); ++i)
        if (m_shape[i] > 1 && m_strides[i] != dense[i])
            return false;
    return true;
}

QString MLMultiArray::shapeString() const
{
    QStringList parts;
    for (int64_t d : m_shape)
        parts << QString::number(d);
    return parts.join(QLatin1Char('x'));
}

// Splits the index from the last dimension to the first, the remainder being the position in each.
// With shape 2x3 and strides 4 and 1, index 5 gives 2 and then 1, hence offset 2 + 4 = 6. Callers
// check the range first, since index 6 would silently wrap to offset 0.
int64_t MLMultiArray::storageOffset(int64_t linearIndex) const
{
    int64_t offset = 0;
    for (size_t i = m_shape.size(); i-- > 0;) {
        const int64_t d = m_shape[i];
        if (d == 0)
            return 0;
        offset += (linearIndex % d) * m_strides[i];
        linearIndex /= d;
    }
    return offset;
}

namespace {

double readElement(const void *base, MLMultiArrayDataType type, int64_t offset)
{
    switch (type) {
    case MLMultiArrayDataType::float16:
        return halfToFloat(static_cast<const uint16_t *>(base)[offset]);
    case MLMultiArrayDataType::float32:
        return static_cast<const float *>(base)[offset];
    case MLMultiArrayDataType::float64:
        return static_cast<const double *>(base)[offset];
    case MLMultiArrayDataType::int32:
        return static_cast<const int32_t *>(base)[offset];
    }
    return 0;
}

// Casting NaN or an out-of-range double to an integer is undefined in C++, so NaN becomes 0 and
// large values stop at the limits before the cast. The rest truncate: -2.7 becomes -2.
int32_t toInt32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

void writeElement(void *base, MLMultiArrayDataType type, int64_t offset, double v)
{
    switch (type) {
    case MLMultiArrayDataType::float16:
        static_cast<uint16_t *>(base)[offset] = floatToHalf(float(v));
        break;
    case MLMultiArrayDataType::float32:
        static_cast<float *>(base)[offset] = float(v);
        break;
    case MLMultiArrayDataType::float64:
        static_cast<double *>(base)[offset] = v;
        break;
    case MLMultiArrayDataType::int32:
        static_cast<int32_t *>(base)[offset] = toInt32(v);
        break;
    }
}

} // namespace

double MLMultiArray::value(int64_t linearIndex) const
{
    requireValid();
    if (linearIndex < 0 || linearIndex >= m_count)
        fail(QStringLiteral("Index %1 is outside an array of %2 elements.").arg(linearIndex).arg(m_count));
    return readElement(m_storage->data, m_dataType, storageOffset(linearIndex));
}

void MLMultiArray::setValue(int64_t linearIndex, double v)
{
    requireValid();
    if (linearIndex < 0 || linearIndex >= m_count)
        fail(QStringLiteral("Index %1 is outside an array of %2 elements.").arg(linearIndex).arg(m_count));
    writeElement(m_storage->data, m_dataType, storageOffset(linearIndex), v);
}

namespace {
int64_t offsetOfIndices(const std::vector<int64_t> &shape, const std::vector<int64_t> &strides,
                        const std::vector<int64_t> &indices)
{
    if (indices.size() != shape.size())
        fail(QStringLiteral("One index per dimension is needed."));
    int64_t offset = 0;
    for (size_t i = 0; i < shape.size(); ++i) {
        // Each index is checked on its own because a bad one can still give an offset inside the
        // storage: in a dense 2x3 array, (0, 4) would reach the element at (1, 1).
        if (indices[i] < 0 || indices[i] >= shape[i])
            fail(QStringLiteral("An index is outside the array."));
        offset += indices[i] * strides[i];
    }
    return offset;
}
} // namespace

double MLMultiArray::value(const std::vector<int64_t> &indices) const
{
    requireValid();
    return readElement(m_storage->data, m_dataType, offsetOfIndices(m_shape, m_strides, indices));
}

void MLMultiArray::setValue(const std::vector<int64_t> &indices, double v)
{
    requireValid();
    writeElement(m_storage->data, m_dataType, offsetOfIndices(m_shape, m_strides, indices), v);
}

std::vector<float> MLMultiArray::toFloatVector() const
{
    requireValid();
    std::vector<float> out(static_cast<size_t>(m_count));
    if (m_dataType == MLMultiArrayDataType::float32 && isContiguous()) {
        // An empty vector may hand out a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (m_count)
            std::memcpy(out.data(), m_storage->data, size_t(m_count) * 4);
        return out;
    }
    for (int64_t i = 0; i < m_count; ++i)
        out[size_t(i)] = float(readElement(m_storage->data, m_dataType, storageOffset(i)));
    return out;
}

void MLMultiArray::assign(const float *values, int64_t n)
{
    requireValid();
    if (n != m_count)
        fail(QStringLiteral("Expected %1 values, got %2.").arg(m_count).arg(n));
    if (m_dataType == MLMultiArrayDataType::float32 && isContiguous()) {
        if (n)
            std::memcpy(m_storage->data, values, size_t(n) * 4);
        return;
    }
    for (int64_t i = 0; i < n; ++i)
        writeElement(m_storage->data, m_dataType, storageOffset(i), values[i]);
}

void MLMultiArray::fill(double v)
{
    requireValid();
    for (int64_t i = 0; i < m_count; ++i)
        writeElement(m_storage->data, m_dataType, storageOffset(i), v);
}

MLMultiArray MLMultiArray::copy() const
{
    return copy(m_dataType);
}

MLMultiArray MLMultiArray::copy(MLMultiArrayDataType type) const
{
    requireValid();
    // The new array is dense whatever this one's strides are: a 2x3 array with strides 0 and 1
    // stores 3 values, its copy 6.
    MLMultiArray out(m_shape, type);
    out.copyFrom(*this);
    return out;
}

void MLMultiArray::copyFrom(const MLMultiArray &source)
{
    requireValid();
    source.requireValid();
    // Only the counts have to agree, not the shapes: a 2x3 array can be filled from a 3x2 one,
    // matched by row-major position.
    if (source.count() != m_count)
        fail(QStringLiteral("Cannot copy %1 elements into an array of %2.").arg(source.count()).arg(m_count));
    if (source.dataType() == m_dataType && isContiguous() && source.isContiguous()) {
        // memmove, because the two arrays may refer to overlapping storage.
        if (m_count)
            std::memmove(m_storage->data, source.dataPointer(), size_t(m_count) * size_t(elementSize(m_dataType)));
        return;
    }
    for (int64_t i = 0; i < m_count; ++i) {
        const double v = readElement(source.dataPointer(), source.dataType(), source.storageOffset(i));
        // Half to half copies the 16 bits as they are, so no conversion can alter them.
        if (m_dataType == MLMultiArrayDataType::float16 && source.dataType() == MLMultiArrayDataType::float16)
            static_cast<uint16_t *>(m_storage->data)[storageOffset(i)] =
                static_cast<const uint16_t *>(source.dataPointer())[source.storageOffset(i)];
        else
            writeElement(m_storage->data, m_dataType, storageOffset(i), v);
    }
}

} // namespace sonavex
