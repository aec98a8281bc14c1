#include "Sonavex/Runtime/Tensor.h"

#include "Sonavex/Runtime/Float16.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace sonavex::onnx {

const char *dtypeName(DType t)
{
    switch (t) {
    case DType::Float:
        return "float";
    case DType::UInt8:
        return "uint8";
    case DType::Int8:
        return "int8";
    case DType::UInt16:
        return "uint16";
    case DType::Int16:
        return "int16";
    case DType::Int32:
        return "int32";
    case DType::Int64:
        return "int64";
    case DType::String:
        return "string";
    case DType::Bool:
        return "bool";
    case DType::Float16:
        return "float16";
    case DType::Double:
        return "double";
    case DType::UInt32:
        return "uint32";
    case DType::UInt64:
        return "uint64";
    default:
        return "undefined";
    }
}

namespace {

template<typename F>
decltype(auto) withType(DType t, F &&f)
{
    switch (t) {
    case DType::Float:
        return f(float{});
    case DType::Double:
        return f(double{});
    case DType::Int64:
        return f(int64_t{});
    case DType::Int32:
        return f(int32_t{});
    case DType::UInt8:
        return f(uint8_t{});
    case DType::Bool:
        return f(bool{});
    case DType::Int8:
        return f(int8_t{});
    case DType::Int16:
        return f(int16_t{});
    case DType::UInt16:
        return f(uint16_t{});
    case DType::UInt32:
        return f(uint32_t{});
    case DType::UInt64:
        return f(uint64_t{});
    default:
        runtimeFailure(std::string("unsupported element type ") + dtypeName(t));
    }
}

template<typename To, typename From>
To convertValue(From v)
{
    if constexpr (std::is_same_v<To, bool>) {
        return v != From(0);
    } else if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To>) {
        if (std::isnan(v))
            return To(0);
        // Saturate instead of undefined behaviour for out-of-range values.
        if (v >= From(std::numeric_limits<To>::max()))
            return std::numeric_limits<To>::max();
        if (v <= From(std::numeric_limits<To>::lowest()))
            return std::numeric_limits<To>::lowest();
        return To(v);
    } else {
        return To(v);
    }
}

} // namespace

std::vector<int64_t> toInt64Vector(const Tensor &t)
{
    const int64_t n = t.count();
    std::vector<int64_t> out(static_cast<size_t>(n));
    withType(t.type, [&](auto tag) {
        using T = decltype(tag);
        if constexpr (std::is_integral_v<T>) {
            const T *p = t.data<T>();
            for (int64_t i = 0; i < n; ++i)
                out[size_t(i)] = int64_t(p[i]);
        } else {
            runtimeFailure("expected an integer tensor");
        }
    });
    return out;
}

double elementAsDouble(const Tensor &t, int64_t i)
{
    return withType(t.type, [&](auto tag) -> double {
        using T = decltype(tag);
        return double(t.data<T>()[i]);
    });
}

Tensor castTensor(const Tensor &t, DType to)
{
    const bool toHalf = to == DType::Float16;
    const DType target = storageType(to);
    if (!isStorableType(target))
        runtimeFailure(std::string("cannot cast to ") + dtypeName(to));
    if (target == t.type && !toHalf)
        return t;
    Tensor out(target, t.shape, Tensor::Uninitialized{});
    const int64_t n = t.count();
    withType(t.type, [&](auto fromTag) {
        using From = decltype(fromTag);
        withType(target, [&](auto toTag) {
            using To = decltype(toTag);
            const From *src = t.data<From>();
            To *dst = out.data<To>();
            for (int64_t i = 0; i < n; ++i)
                dst[i] = convertValue<To>(src[i]);
        });
    });
    if (toHalf) {
        float *p = out.data<float>();
        for (int64_t i = 0; i < n; ++i)
            p[i] = halfToFloat(floatToHalf(p[i]));
    }
    return out;
}

} // namespace sonavex::onnx
