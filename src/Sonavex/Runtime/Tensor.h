#pragma once
// The interpreter's tensors: an element type, a shape and shared, immutable-once-produced storage.
// Half-precision values are held as float (exactly representable); the graph's declared float16
// outputs are converted back at the model boundary.

#include "Sonavex/Runtime/MLModelError.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace sonavex::onnx {

// ONNX TensorProto.DataType numbers.
enum class DType : int32_t {
    Undefined = 0,
    Float = 1,
    UInt8 = 2,
    Int8 = 3,
    UInt16 = 4,
    Int16 = 5,
    Int32 = 6,
    Int64 = 7,
    String = 8,
    Bool = 9,
    Float16 = 10,
    Double = 11,
    UInt32 = 12,
    UInt64 = 13,
};

// Bytes per element of the types the interpreter stores (Float16 is stored as Float).
inline int storageSize(DType t)
{
    switch (t) {
    case DType::Float:
    case DType::Int32:
    case DType::UInt32:
    case DType::Float16:
        return 4;
    case DType::UInt8:
    case DType::Int8:
    case DType::Bool:
        return 1;
    case DType::UInt16:
    case DType::Int16:
        return 2;
    case DType::Int64:
    case DType::Double:
    case DType::UInt64:
        return 8;
    default:
        return 0;
    }
}

inline bool isStorableType(DType t)
{
    return storageSize(t) != 0;
}
// The type a tensor is held in (Float16 → Float).
inline DType storageType(DType t)
{
    return t == DType::Float16 ? DType::Float : t;
}
const char *dtypeName(DType t);

[[noreturn]] inline void runtimeFailure(const std::string &message)
{
    throw MLModelError(MLModelErrorCode::predictionFailed, QString::fromStdString(message));
}

// No tensor of the library's models comes near this; larger requests are corrupt or hostile.
constexpr int64_t kMaxTensorElements = int64_t(1) << 30;

// a * b of sizes or counts, failing with the runtime's error where the product would leave 64
// bits (so that no later check sees a wrapped value).
inline int64_t checkedProduct(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        runtimeFailure("a size is beyond 64 bits");
    return r;
}

// The element count of a shape. Its other dimensions are held to the same bound when one of them
// is 0: an empty tensor's lengths then multiply to no more than a full one's, so that a loop over
// the rows of an empty tensor ends and no product of its lengths leaves 64 bits.
inline int64_t elementCount(const std::vector<int64_t> &shape)
{
    int64_t extent = 1;
    bool empty = false;
    for (int64_t d : shape) {
        if (d < 0)
            runtimeFailure("negative tensor dimension");
        if (d == 0) {
            empty = true;
            continue;
        }
        if (extent > kMaxTensorElements / d)
            runtimeFailure("tensor too large");
        extent *= d;
    }
    return empty ? 0 : extent;
}

// A cap on the bytes of the tensors the calling thread makes while a model loads (constant
// folding runs operators on the graph's constants, and a tiny file can ask them for gigabytes).
// Every allocation while a cap is installed counts against it; one that would pass it fails
// before any memory is taken, and the cap remembers that it was reached.
struct AllocationCap {
    int64_t limit = 0;
    int64_t used = 0;
    bool exceeded = false;
};
inline thread_local AllocationCap *t_allocationCap = nullptr;

// Installs a cap for the calling thread for its lifetime.
class AllocationCapScope {
public:
    explicit AllocationCapScope(AllocationCap &cap)
        : m_previous(t_allocationCap)
    {
        t_allocationCap = &cap;
    }
    ~AllocationCapScope() { t_allocationCap = m_previous; }
    AllocationCapScope(const AllocationCapScope &) = delete;
    AllocationCapScope &operator=(const AllocationCapScope &) = delete;

private:
    AllocationCap *m_previous;
};

// What the tensors of one prediction may hold at once. Each allocation while a budget is
// installed adds to what is held until its storage is released (on any thread); one that would
// pass the limit fails before any memory is taken. Values whose size comes from the data
// (Tile's repeats, Expand's or ConstantOfShape's shape, Range, Resize, Pad) are held to it like
// every other tensor.
struct RunBudget {
    int64_t limit = 0;
    std::shared_ptr<std::atomic<int64_t>> held = std::make_shared<std::atomic<int64_t>>(0);
    // The turns the prediction's loops have taken, nested ones included (loops run on the
    // predicting thread).
    int64_t loopTurns = 0;
};
inline thread_local RunBudget *t_runBudget = nullptr;

// Installs a budget for the calling thread for its lifetime.
class RunBudgetScope {
public:
    explicit RunBudgetScope(RunBudget &budget)
        : m_previous(t_runBudget)
    {
        t_runBudget = &budget;
    }
    ~RunBudgetScope() { t_runBudget = m_previous; }
    RunBudgetScope(const RunBudgetScope &) = delete;
    RunBudgetScope &operator=(const RunBudgetScope &) = delete;

private:
    RunBudget *m_previous;
};

// Storage of at least `bytes` bytes, 64-byte aligned. Large blocks come from a pool of blocks
// that earlier tensors gave back, so a graph run does not ask the system for fresh pages (and
// fault them in) for every intermediate value.
// With `charge`, the bytes are given back to that count when the storage is released.
std::shared_ptr<uint8_t> allocateStorage(size_t bytes, std::shared_ptr<std::atomic<int64_t>> charge = nullptr);

// Storage of `bytes` bytes (rounded up to 64) counted like a tensor's: against the calling
// thread's folding cap while a model loads, and against its run budget while a prediction runs.
inline std::shared_ptr<uint8_t> allocateCounted(size_t bytes);

// An operator's working storage of `count` values of T (column matrices, index tables, gate
// products), uninitialised and counted like a tensor, so that scratch space sized by the graph is
// refused before it is taken as outputs are.
template<typename T>
struct Workspace {
    std::shared_ptr<uint8_t> storage;

    struct Zeroed {};

    Workspace() = default;
    explicit Workspace(int64_t count)
    {
        if (count < 0 || count > kMaxTensorElements)
            runtimeFailure("working storage too large");
        storage = allocateCounted(size_t(count) * sizeof(T));
    }
    Workspace(int64_t count, Zeroed)
        : Workspace(count)
    {
        std::memset(storage.get(), 0, size_t(count) * sizeof(T));
    }
    T *data() const { return reinterpret_cast<T *>(storage.get()); }
    T &operator[](size_t i) const { return data()[i]; }
};

struct Tensor {
    DType type = DType::Undefined;
    std::vector<int64_t> shape;
    std::shared_ptr<uint8_t> storage; // aligned, at least count*size bytes

    struct Uninitialized {};

    Tensor() = default;
    // Zero-filled storage.
    Tensor(DType t, std::vector<int64_t> s)
        : type(storageType(t)),
          shape(std::move(s))
    {
        allocate(true);
    }
    // Storage the caller overwrites completely.
    Tensor(DType t, std::vector<int64_t> s, Uninitialized)
        : type(storageType(t)),
          shape(std::move(s))
    {
        allocate(false);
    }

    bool defined() const { return type != DType::Undefined; }
    // The shape was checked when the storage was allocated, so a plain product suffices here.
    int64_t count() const
    {
        int64_t n = 1;
        for (int64_t d : shape)
            n *= d;
        return n;
    }
    size_t rank() const { return shape.size(); }
    size_t bytes() const { return size_t(count()) * size_t(storageSize(type)); }
    template<typename T>
    T *data()
    {
        return reinterpret_cast<T *>(storage.get());
    }
    template<typename T>
    const T *data() const
    {
        return reinterpret_cast<const T *>(storage.get());
    }
    void *raw() const { return storage.get(); }

    void allocate(bool zero)
    {
        const size_t n = std::max<size_t>(64, (size_t(elementCount(shape)) * size_t(storageSize(type)) + 63) / 64 * 64);
        storage = allocateCountedBlock(n);
        if (zero)
            std::memset(storage.get(), 0, n);
    }
    // A block of n bytes (a multiple of 64), counted against the thread's cap or budget.
    static std::shared_ptr<uint8_t> allocateCountedBlock(size_t n)
    {
        if (AllocationCap *cap = t_allocationCap) {
            if (int64_t(n) > cap->limit - cap->used) {
                cap->exceeded = true;
                throw MLModelError(MLModelErrorCode::invalidModel,
                                   QStringLiteral("The model's constants need more than %1 MiB at load, more than a "
                                                  "file of its size can hold; it is damaged or hostile.")
                                       .arg(cap->limit >> 20));
            }
            cap->used += int64_t(n);
        }
        if (RunBudget *budget = t_runBudget)
            return allocateCharged(n, *budget);
        return allocateStorage(n);
    }
    static std::shared_ptr<uint8_t> allocateCharged(size_t n, RunBudget &budget)
    {
        const std::shared_ptr<std::atomic<int64_t>> &held = budget.held;
        if (held->fetch_add(int64_t(n)) + int64_t(n) > budget.limit) {
            held->fetch_sub(int64_t(n));
            throw MLModelError(MLModelErrorCode::predictionFailed,
                               QStringLiteral("Running the model would hold more than %1 MiB at once, far more "
                                              "than the model and its inputs explain; it is damaged or hostile.")
                                   .arg(budget.limit >> 20));
        }
        try {
            return allocateStorage(n, held);
        } catch (const MLModelError &) {
            // No block was taken. (When the shared pointer's own bookkeeping cannot be
            // allocated, the storage's deleter has given the charge back already.)
            held->fetch_sub(int64_t(n));
            throw;
        }
    }
    // Same storage, another shape of the same element count.
    Tensor reshaped(std::vector<int64_t> s) const
    {
        Tensor t = *this;
        t.shape = std::move(s);
        if (elementCount(t.shape) != count())
            runtimeFailure("reshape changes the element count");
        return t;
    }
    static Tensor scalarFloat(float v)
    {
        Tensor t(DType::Float, {});
        *t.data<float>() = v;
        return t;
    }
    static Tensor scalarInt64(int64_t v)
    {
        Tensor t(DType::Int64, {});
        *t.data<int64_t>() = v;
        return t;
    }
    static Tensor vectorInt64(const std::vector<int64_t> &v)
    {
        Tensor t(DType::Int64, {int64_t(v.size())});
        if (!v.empty())
            std::memcpy(t.raw(), v.data(), v.size() * 8);
        return t;
    }
};

inline std::shared_ptr<uint8_t> allocateCounted(size_t bytes)
{
    return Tensor::allocateCountedBlock(std::max<size_t>(64, (bytes + 63) / 64 * 64));
}

// Fails as an allocation of `count` values of `elementSize` bytes counted like a tensor's would,
// without taking anything: for working storage an operator keeps in containers of its own.
inline void requireRoom(int64_t count, size_t elementSize)
{
    if (count < 0 || count > kMaxTensorElements)
        runtimeFailure("working storage too large");
    const int64_t bytes = count * int64_t(elementSize);
    if (const RunBudget *budget = t_runBudget; budget && bytes > budget->limit - budget->held->load())
        throw MLModelError(MLModelErrorCode::predictionFailed,
                           QStringLiteral("Running the model would hold more than %1 MiB at once, far more "
                                          "than the model and its inputs explain; it is damaged or hostile.")
                               .arg(budget->limit >> 20));
    if (const AllocationCap *cap = t_allocationCap; cap && bytes > cap->limit - cap->used)
        runtimeFailure("working storage too large");
}

// Reads any integer tensor as int64 values (for shapes, axes, indices).
std::vector<int64_t> toInt64Vector(const Tensor &t);
// Reads a numeric tensor element as double (the caller has checked the index).
double elementAsDouble(const Tensor &t, int64_t i);
// A double as an integer of type T: NaN as 0, values beyond T's range as its nearest bound (as
// Cast does), never the undefined conversion.
template<typename T>
T saturatingCast(double v)
{
    if constexpr (std::is_floating_point_v<T>) {
        return T(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        return v != 0;
    } else {
        if (std::isnan(v))
            return T(0);
        if (v >= double(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        if (v <= double(std::numeric_limits<T>::lowest()))
            return std::numeric_limits<T>::lowest();
        return T(v);
    }
}
// Converts between element types (Cast semantics: float→int truncates, →bool is x != 0).
Tensor castTensor(const Tensor &t, DType to);

} // namespace sonavex::onnx
