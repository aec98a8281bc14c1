// Element-wise operators: arithmetic and comparisons with broadcasting, activations, reductions.
#include "Sonavex/Runtime/OnnxKernels.h"
#include "Sonavex/Runtime/OnnxOps.h"

#include "Sonavex/Runtime/Float16.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace sonavex::onnx {

int64_t normalizeAxis(const OpContext &ctx, int64_t axis, int64_t rank)
{
    if (axis < -rank || axis >= rank)
        ctx.fail("axis " + std::to_string(axis) + " is outside a tensor of rank " + std::to_string(rank));
    return axis < 0 ? axis + rank : axis;
}

namespace {
// The axis of an operator that also takes a scalar, as its only axis 0 (or -1).
int64_t axisOrScalar(const OpContext &ctx, int64_t axis, int64_t rank)
{
    if (rank == 0 && (axis == 0 || axis == -1))
        return 0;
    return normalizeAxis(ctx, axis, rank);
}
} // namespace

double singleValue(const OpContext &ctx, const Tensor &t, const char *what)
{
    if (t.count() != 1)
        ctx.fail(std::string(what) + " must hold one value, not " + std::to_string(t.count()));
    return elementAsDouble(t, 0);
}

int64_t singleInteger(const OpContext &ctx, const Tensor &t, const char *what)
{
    if (t.count() != 1)
        ctx.fail(std::string(what) + " must hold one value, not " + std::to_string(t.count()));
    return toInt64Vector(t)[0];
}

std::vector<int64_t> broadcastShapes(const OpContext &ctx, const std::vector<int64_t> &a, const std::vector<int64_t> &b)
{
    const size_t rank = std::max(a.size(), b.size());
    std::vector<int64_t> out(rank);
    for (size_t i = 0; i < rank; ++i) {
        const int64_t da = i < rank - a.size() ? 1 : a[i - (rank - a.size())];
        const int64_t db = i < rank - b.size() ? 1 : b[i - (rank - b.size())];
        if (da != db && da != 1 && db != 1)
            ctx.fail("shapes do not broadcast (" + std::to_string(da) + " against " + std::to_string(db) + ")");
        out[i] = da == 1 ? db : da;
    }
    return out;
}

namespace {

// broadcastStrides of shapes known to broadcast.
std::vector<int64_t> stridesUnder(const std::vector<int64_t> &shape, const std::vector<int64_t> &outShape)
{
    std::vector<int64_t> strides(outShape.size(), 0);
    int64_t running = 1;
    for (size_t i = shape.size(); i-- > 0;) {
        const size_t o = i + (outShape.size() - shape.size());
        strides[o] = shape[i] == 1 ? 0 : running;
        running *= shape[i];
    }
    return strides;
}

} // namespace

std::vector<int64_t> broadcastStrides(const OpContext &ctx, const std::vector<int64_t> &shape,
                                      const std::vector<int64_t> &outShape)
{
    bool fits = shape.size() <= outShape.size();
    for (size_t i = 0; fits && i < shape.size(); ++i) {
        const int64_t d = shape[i], o = outShape[i + (outShape.size() - shape.size())];
        fits = d == o || d == 1;
    }
    if (!fits) {
        std::string from, to;
        for (int64_t d : shape)
            from += (from.empty() ? "" : "x") + std::to_string(d);
        for (int64_t d : outShape)
            to += (to.empty() ? "" : "x") + std::to_string(d);
        ctx.fail("a value of shape [" + from + "] does not broadcast to [" + to + "]");
    }
    return stridesUnder(shape, outShape);
}

namespace {

// Walks every element of outShape, calling f(outIndex, offsetA, offsetB) in row-major order.
template<typename F>
void forEachBroadcast2(const std::vector<int64_t> &outShape, const std::vector<int64_t> &sa,
                       const std::vector<int64_t> &sb, F &&f)
{
    const size_t rank = outShape.size();
    const int64_t total = elementCount(outShape);
    if (total == 0)
        return;
    if (rank == 0) {
        f(0, 0, 0);
        return;
    }
    const int64_t inner = outShape[rank - 1];
    const int64_t ia = sa[rank - 1], ib = sb[rank - 1];
    std::vector<int64_t> counter(rank, 0);
    int64_t offA = 0, offB = 0;
    for (int64_t o = 0; o < total; o += inner) {
        for (int64_t j = 0; j < inner; ++j)
            f(o + j, offA + j * ia, offB + j * ib);
        // Advance the outer dimensions.
        for (size_t d = rank - 1; d-- > 0;) {
            if (++counter[d] < outShape[d]) {
                offA += sa[d];
                offB += sb[d];
                break;
            }
            offA -= sa[d] * (outShape[d] - 1);
            offB -= sb[d] * (outShape[d] - 1);
            counter[d] = 0;
        }
    }
}

// Output rows (runs of the last dimension) of a broadcast over N inputs: where each input's
// elements of a row start and how far apart they are.
template<size_t N>
struct RowBroadcast {
    std::vector<int64_t> shape;
    std::array<std::vector<int64_t>, N> strides;
    int64_t inner = 1, rows = 0;

    RowBroadcast(std::vector<int64_t> outShape, const std::array<const std::vector<int64_t> *, N> &inputs)
        : shape(std::move(outShape))
    {
        for (size_t k = 0; k < N; ++k)
            strides[k] = stridesUnder(*inputs[k], shape);
        inner = shape.empty() ? 1 : shape.back();
        const int64_t total = elementCount(shape);
        rows = inner == 0 ? 0 : total / inner;
    }
    int64_t innerStride(size_t k) const { return shape.empty() ? 0 : strides[k].back(); }
    std::array<int64_t, N> offsets(int64_t row) const
    {
        std::array<int64_t, N> o{};
        for (size_t d = shape.size() - (shape.empty() ? 0 : 1); d-- > 0;) {
            const int64_t i = row % shape[d];
            row /= shape[d];
            for (size_t k = 0; k < N; ++k)
                o[k] += i * strides[k][d];
        }
        return o;
    }
};

// Element-wise loops are shared out over the threads in blocks of at least this many elements.
constexpr int64_t kElementCost = 4;

template<typename T, typename R, typename Op>
void binaryKernel(OpContext &ctx, const Tensor &a, const Tensor &b, Tensor &out, Op op)
{
    const std::vector<int64_t> shape = broadcastShapes(ctx, a.shape, b.shape);
    // Read before an operand's storage may pass to the result (which empties that operand).
    const std::vector<int64_t> shapeA = a.shape, shapeB = b.shape;
    const int64_t na = a.count(), nb = b.count();
    const T *pa = a.data<T>();
    const T *pb = b.data<T>();
    const int64_t n = elementCount(shape);
    const DType outType = std::is_same_v<R, bool> ? DType::Bool : out.type;
    Tensor result;
    // An operand that is not read again may take the result (same type, same size): each
    // element is read before the same element is written.
    if (na == n && ctx.inputCount() > 0 && ctx.inputs[0] == &a)
        result = ctx.outputOver(0, outType, shape);
    if (!result.storage && nb == n && ctx.inputCount() > 1 && ctx.inputs[1] == &b)
        result = ctx.outputOver(1, outType, shape);
    if (!result.storage)
        result = Tensor(outType, shape, Tensor::Uninitialized{});
    R *po = result.data<R>();
    if (na == n && nb == n) {
        parallelFor(n, kElementCost, [&](int64_t s, int64_t e) {
            for (int64_t i = s; i < e; ++i)
                po[i] = op(pa[i], pb[i]);
        });
    } else if (nb == 1 && na == n) {
        const T vb = pb[0];
        parallelFor(n, kElementCost, [&](int64_t s, int64_t e) {
            for (int64_t i = s; i < e; ++i)
                po[i] = op(pa[i], vb);
        });
    } else if (na == 1 && nb == n) {
        const T va = pa[0];
        parallelFor(n, kElementCost, [&](int64_t s, int64_t e) {
            for (int64_t i = s; i < e; ++i)
                po[i] = op(va, pb[i]);
        });
    } else {
        const RowBroadcast<2> rows(shape, {&shapeA, &shapeB});
        const int64_t inner = rows.inner, ia = rows.innerStride(0), ib = rows.innerStride(1);
        parallelFor(rows.rows, inner * kElementCost, [&](int64_t r0, int64_t r1) {
            for (int64_t r = r0; r < r1; ++r) {
                const auto o = rows.offsets(r);
                R *dst = po + r * inner;
                const T *sa = pa + o[0], *sb = pb + o[1];
                if (ia == 1 && ib == 1) {
                    for (int64_t j = 0; j < inner; ++j)
                        dst[j] = op(sa[j], sb[j]);
                } else if (ia == 1 && ib == 0) {
                    const T vb = sb[0];
                    for (int64_t j = 0; j < inner; ++j)
                        dst[j] = op(sa[j], vb);
                } else if (ia == 0 && ib == 1) {
                    const T va = sa[0];
                    for (int64_t j = 0; j < inner; ++j)
                        dst[j] = op(va, sb[j]);
                } else {
                    for (int64_t j = 0; j < inner; ++j)
                        dst[j] = op(sa[j * ia], sb[j * ib]);
                }
            }
        });
    }
    out = std::move(result);
}

enum class Arith { add, sub, mul, div, pow, max, min, mod, fmod, prelu };

// One element of an arithmetic operator; the operator is a template argument so that the loops
// over a tensor vectorise.
template<Arith kind, typename T>
T arith(const OpContext &ctx, T x, T y)
{
    if constexpr (kind == Arith::add) {
        return wrappingAdd(x, y);
    } else if constexpr (kind == Arith::sub) {
        return wrappingSub(x, y);
    } else if constexpr (kind == Arith::mul) {
        return wrappingMul(x, y);
    } else if constexpr (kind == Arith::div) {
        if constexpr (std::is_integral_v<T>) {
            if (y == 0)
                ctx.fail("integer division by zero");
            if constexpr (std::is_signed_v<T>) {
                if (y == T(-1)) // the lowest value over -1 wraps, as its negation does
                    return wrappingSub(T(0), x);
            }
        }
        return T(x / y);
    } else if constexpr (kind == Arith::pow) {
        return saturatingCast<T>(std::pow(double(x), double(y)));
    } else if constexpr (kind == Arith::max || kind == Arith::min) {
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(x) || std::isnan(y))
                return std::numeric_limits<T>::quiet_NaN();
        }
        return kind == Arith::max ? std::max(x, y) : std::min(x, y);
    } else if constexpr (kind == Arith::mod) {
        if constexpr (std::is_integral_v<T>) {
            if (y == 0)
                ctx.fail("integer modulo by zero");
            if constexpr (std::is_signed_v<T>) {
                if (y == T(-1))
                    return T(0);
            }
            T r = T(x % y);
            if constexpr (std::is_signed_v<T>) {
                if (r != 0 && ((r < 0) != (y < 0)))
                    r = T(r + y);
            }
            return r;
        } else {
            T r = std::fmod(x, y);
            if (r != 0 && ((r < 0) != (y < 0)))
                r += y;
            return r;
        }
    } else if constexpr (kind == Arith::fmod) {
        if constexpr (std::is_integral_v<T>) {
            if (y == 0)
                ctx.fail("integer modulo by zero");
            if constexpr (std::is_signed_v<T>) {
                if (y == T(-1))
                    return T(0);
            }
            return T(x % y);
        } else {
            return std::fmod(x, y);
        }
    } else {
        static_assert(kind == Arith::prelu);
        return x < 0 ? wrappingMul(x, y) : x;
    }
}

template<Arith kind>
void arithOp(OpContext &ctx)
{
    if constexpr (kind == Arith::mod) {
        if (ctx.node.attrInt("fmod", 0))
            return arithOp<Arith::fmod>(ctx);
    }
    const Tensor &a = ctx.in(0);
    const Tensor &b = ctx.in(1);
    if (kind == Arith::pow && a.type != b.type) {
        // Pow allows another exponent type: compute in the base's type.
        const Tensor e = castTensor(b, a.type);
        ctx.out(0).type = a.type;
        dispatchNumeric(ctx, a.type, [&](auto tag) {
            using T = decltype(tag);
            binaryKernel<T, T>(ctx, a, e, ctx.out(0), [&](T x, T y) { return arith<kind, T>(ctx, x, y); });
        });
        return;
    }
    if (a.type != b.type)
        ctx.fail(std::string("inputs of types ") + dtypeName(a.type) + " and " + dtypeName(b.type));
    ctx.out(0).type = a.type;
    if (a.type == DType::Float && kind == Arith::pow) {
        binaryKernel<float, float>(ctx, a, b, ctx.out(0), [](float x, float y) {
            return y == 2.0f ? x * x : y == 3.0f ? x * x * x : y == 0.5f ? std::sqrt(x) : std::pow(x, y);
        });
        return;
    }
    dispatchNumeric(ctx, a.type, [&](auto tag) {
        using T = decltype(tag);
        binaryKernel<T, T>(ctx, a, b, ctx.out(0), [&](T x, T y) { return arith<kind, T>(ctx, x, y); });
    });
}

// Sum, Mean, Max, Min over any number of inputs.
template<Arith kind>
void variadicOp(OpContext &ctx, bool mean)
{
    if (ctx.inputCount() == 0)
        ctx.fail("needs at least one input");
    Tensor acc = ctx.in(0);
    for (size_t i = 1; i < ctx.inputCount(); ++i) {
        const Tensor &b = ctx.in(i);
        if (b.type != acc.type)
            ctx.fail("inputs of different types");
        Tensor next;
        next.type = acc.type;
        dispatchNumeric(ctx, acc.type, [&](auto tag) {
            using T = decltype(tag);
            binaryKernel<T, T>(ctx, acc, b, next, [&](T x, T y) { return arith<kind, T>(ctx, x, y); });
        });
        acc = std::move(next);
    }
    if (mean) {
        Tensor out(acc.type, acc.shape);
        const double n = double(ctx.inputCount());
        dispatchNumeric(ctx, acc.type, [&](auto tag) {
            using T = decltype(tag);
            for (int64_t i = 0; i < acc.count(); ++i)
                out.data<T>()[i] = saturatingCast<T>(double(acc.data<T>()[i]) / n);
        });
        acc = std::move(out);
    }
    ctx.out(0) = std::move(acc);
}

enum class Compare { eq, lt, le, gt, ge };

template<Compare kind>
void compareOp(OpContext &ctx)
{
    const Tensor &a = ctx.in(0);
    const Tensor &b = ctx.in(1);
    if (a.type != b.type)
        ctx.fail(std::string("inputs of types ") + dtypeName(a.type) + " and " + dtypeName(b.type));
    ctx.out(0).type = DType::Bool;
    dispatchAny(ctx, a.type, [&](auto tag) {
        using T = decltype(tag);
        binaryKernel<T, bool>(ctx, a, b, ctx.out(0), [](T x, T y) {
            switch (kind) {
            case Compare::eq:
                return x == y;
            case Compare::lt:
                return x < y;
            case Compare::le:
                return x <= y;
            case Compare::gt:
                return x > y;
            case Compare::ge:
                return x >= y;
            }
            return false;
        });
    });
}

enum class Logic { andOp, orOp, xorOp };
template<Logic kind>
void logicOp(OpContext &ctx)
{
    const Tensor &a = ctx.in(0);
    const Tensor &b = ctx.in(1);
    if (a.type != DType::Bool || b.type != DType::Bool)
        ctx.fail("needs bool inputs");
    ctx.out(0).type = DType::Bool;
    binaryKernel<bool, bool>(ctx, a, b, ctx.out(0), [](bool x, bool y) {
        return kind == Logic::andOp ? (x && y) : kind == Logic::orOp ? (x || y) : (x != y);
    });
}

void notOp(OpContext &ctx)
{
    const Tensor &a = ctx.in(0);
    if (a.type != DType::Bool)
        ctx.fail("needs a bool input");
    Tensor out(DType::Bool, a.shape);
    for (int64_t i = 0; i < a.count(); ++i)
        out.data<bool>()[i] = !a.data<bool>()[i];
    ctx.out(0) = std::move(out);
}

// Float activations and maths: y = f(x), written over x when nothing reads x afterwards.
template<typename F>
void unaryFloat(OpContext &ctx, F f)
{
    const Tensor &x = ctx.in(0);
    const DType type = x.type;
    dispatchFloat(ctx, type, [&](auto tag) {
        using T = decltype(tag);
        const T *px = x.data<T>();
        const int64_t n = x.count();
        Tensor out = ctx.outputOver(0, type, x.shape);
        T *po = out.data<T>();
        parallelFor(n, kElementCost * 4, [&](int64_t s, int64_t e) {
            for (int64_t i = s; i < e; ++i)
                po[i] = T(f(px[i]));
        });
        ctx.out(0) = std::move(out);
    });
}

#define FLOAT_UNARY(NAME, EXPR)                                                                                        \
    void NAME(OpContext &ctx)                                                                                          \
    {                                                                                                                  \
        unaryFloat(ctx, [&](auto x) {                                                                                  \
            using T = decltype(x);                                                                                     \
            (void)sizeof(T);                                                                                           \
            return EXPR;                                                                                               \
        });                                                                                                            \
    }

// Float sigmoids go through the vectorised exponential.
FLOAT_UNARY(doubleSigmoidOp, x >= 0 ? T(1) / (T(1) + std::exp(-x)) : std::exp(x) / (T(1) + std::exp(x)))
void sigmoidOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    if (x.type != DType::Float)
        return doubleSigmoidOp(ctx);
    const float *px = x.data<float>();
    const int64_t n = x.count();
    Tensor out = ctx.outputOver(0, DType::Float, x.shape);
    float *po = out.data<float>();
    parallelFor(n, kElementCost * 4, [&](int64_t s, int64_t e) { kernels::sigmoid(px + s, po + s, e - s); });
    ctx.out(0) = std::move(out);
}
FLOAT_UNARY(doubleTanhOp, std::tanh(x))
// Float tanh through the vectorised sigmoid, tanh x = 2 · sigmoid(2x) − 1, and near zero (where
// that difference loses digits) through its series.
void tanhOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    if (x.type != DType::Float)
        return doubleTanhOp(ctx);
    const float *px = x.data<float>();
    const int64_t n = x.count();
    Tensor out = ctx.outputOver(0, DType::Float, x.shape);
    float *po = out.data<float>();
    parallelFor(n, kElementCost * 4, [&](int64_t s, int64_t e) {
        float t[256];
        for (int64_t b = s; b < e; b += 256) {
            const int64_t len = std::min<int64_t>(256, e - b);
            for (int64_t j = 0; j < len; ++j)
                t[j] = 2.0f * px[b + j];
            kernels::sigmoid(t, t, len);
            for (int64_t j = 0; j < len; ++j) {
                const float v = px[b + j], v2 = v * v;
                po[b + j] = std::abs(v) < 0.125f
                                ? v * (1.0f + v2 * (-1.0f / 3.0f + v2 * (2.0f / 15.0f + v2 * (-17.0f / 315.0f))))
                                : 2.0f * t[j] - 1.0f;
            }
        }
    });
    ctx.out(0) = std::move(out);
}
FLOAT_UNARY(expOp, std::exp(x))
FLOAT_UNARY(logOp, std::log(x))
FLOAT_UNARY(sqrtOp, std::sqrt(x))
FLOAT_UNARY(reciprocalOp, T(1) / x)
FLOAT_UNARY(floorOp, std::floor(x))
FLOAT_UNARY(ceilOp, std::ceil(x))
FLOAT_UNARY(roundOp, std::nearbyint(x))
FLOAT_UNARY(doubleSinOp, std::sin(x))

void sinOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    if (x.type != DType::Float)
        return doubleSinOp(ctx);
    const float *px = x.data<float>();
    const int64_t n = x.count();
    Tensor out = ctx.outputOver(0, DType::Float, x.shape);
    float *po = out.data<float>();
    parallelFor(n, kElementCost * 4, [&](int64_t s, int64_t e) { kernels::sine(px + s, po + s, e - s); });
    ctx.out(0) = std::move(out);
}
FLOAT_UNARY(cosOp, std::cos(x))
FLOAT_UNARY(tanOp, std::tan(x))
FLOAT_UNARY(atanOp, std::atan(x))
FLOAT_UNARY(erfOp, std::erf(x))
FLOAT_UNARY(softplusOp, x > T(20) ? x : std::log1p(std::exp(x)))
FLOAT_UNARY(softsignOp, x / (T(1) + std::abs(x)))
FLOAT_UNARY(mishOp, x *std::tanh(x > T(20) ? x : std::log1p(std::exp(x))))
FLOAT_UNARY(hardSwishOp, x *std::max(T(0), std::min(T(1), x / T(6) + T(0.5))))

void reluOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const int64_t n = x.count();
    const DType type = x.type;
    dispatchNumeric(ctx, type, [&](auto tag) {
        using T = decltype(tag);
        const T *px = x.data<T>();
        Tensor out = ctx.outputOver(0, type, x.shape);
        T *po = out.data<T>();
        parallelFor(n, kElementCost, [&](int64_t s, int64_t e) {
            for (int64_t i = s; i < e; ++i)
                po[i] = std::max(T(0), px[i]);
        });
        ctx.out(0) = std::move(out);
    });
}

void leakyReluOp(OpContext &ctx)
{
    const double alpha = ctx.node.attrFloat("alpha", 0.01f);
    unaryFloat(ctx, [&](auto x) {
        using T = decltype(x);
        return x < 0 ? T(alpha * x) : x;
    });
}
void eluOp(OpContext &ctx)
{
    const double alpha = ctx.node.attrFloat("alpha", 1.0f);
    unaryFloat(ctx, [&](auto x) {
        using T = decltype(x);
        return x < 0 ? T(alpha * (std::exp(x) - 1)) : x;
    });
}
void seluOp(OpContext &ctx)
{
    const double alpha = ctx.node.attrFloat("alpha", 1.67326319217681884765625f);
    const double gamma = ctx.node.attrFloat("gamma", 1.05070102214813232421875f);
    unaryFloat(ctx, [&](auto x) {
        using T = decltype(x);
        return x <= 0 ? T(gamma * (alpha * std::exp(x) - alpha)) : T(gamma * x);
    });
}
void hardSigmoidOp(OpContext &ctx)
{
    const double alpha = ctx.node.attrFloat("alpha", 0.2f);
    const double beta = ctx.node.attrFloat("beta", 0.5f);
    unaryFloat(ctx, [&](auto x) {
        using T = decltype(x);
        return T(std::max(0.0, std::min(1.0, alpha * x + beta)));
    });
}
void geluOp(OpContext &ctx)
{
    const std::string approximate = ctx.node.attrString("approximate", "none");
    if (approximate == "tanh")
        unaryFloat(ctx, [](auto x) {
            using T = decltype(x);
            return T(0.5) * x * (T(1) + std::tanh(T(0.7978845608028654) * (x + T(0.044715) * x * x * x)));
        });
    else if (approximate == "none")
        unaryFloat(ctx, [](auto x) {
            using T = decltype(x);
            return T(0.5) * x * (T(1) + std::erf(x * T(0.7071067811865476)));
        });
    else
        ctx.fail("unknown approximation " + approximate);
}
void thresholdedReluOp(OpContext &ctx)
{
    const double alpha = ctx.node.attrFloat("alpha", 1.0f);
    unaryFloat(ctx, [&](auto x) {
        using T = decltype(x);
        return x > alpha ? x : T(0);
    });
}

void isNanOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    Tensor out(DType::Bool, x.shape);
    dispatchFloat(ctx, x.type, [&](auto tag) {
        using T = decltype(tag);
        for (int64_t i = 0; i < x.count(); ++i)
            out.data<bool>()[i] = std::isnan(x.data<T>()[i]);
    });
    ctx.out(0) = std::move(out);
}
void isInfOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const bool pos = ctx.node.attrInt("detect_positive", 1), neg = ctx.node.attrInt("detect_negative", 1);
    Tensor out(DType::Bool, x.shape);
    dispatchFloat(ctx, x.type, [&](auto tag) {
        using T = decltype(tag);
        for (int64_t i = 0; i < x.count(); ++i) {
            const T v = x.data<T>()[i];
            out.data<bool>()[i] = std::isinf(v) && ((v > 0 && pos) || (v < 0 && neg));
        }
    });
    ctx.out(0) = std::move(out);
}

// Sign-aware numeric unaries for every numeric type.
template<int kind>
void numericUnary(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    if constexpr (kind != 2) {
        if (x.type == DType::Float) { // shared out over the workers, into a freed input when there is one
            unaryFloat(ctx, [](auto v) { return kind == 0 ? -v : v < 0 ? -v : v; });
            return;
        }
    }
    Tensor out(x.type, x.shape);
    dispatchNumeric(ctx, x.type, [&](auto tag) {
        using T = decltype(tag);
        for (int64_t i = 0; i < x.count(); ++i) {
            const T v = x.data<T>()[i];
            T r;
            if constexpr (kind == 0)
                r = wrappingSub(T(0), v); // Neg
            else if constexpr (kind == 1)
                r = v < 0 ? wrappingSub(T(0), v) : v; // Abs
            else
                r = T(v > 0 ? 1 : v < 0 ? -1 : 0); // Sign
            out.data<T>()[i] = r;
        }
    });
    ctx.out(0) = std::move(out);
}

void clipOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    double lo = -std::numeric_limits<double>::infinity(), hi = std::numeric_limits<double>::infinity();
    if (ctx.node.opset < 11) {
        lo = ctx.node.attrFloat("min", -std::numeric_limits<float>::max());
        hi = ctx.node.attrFloat("max", std::numeric_limits<float>::max());
    } else {
        if (ctx.has(1))
            lo = elementAsDouble(ctx.in(1), 0);
        if (ctx.has(2))
            hi = elementAsDouble(ctx.in(2), 0);
    }
    Tensor out(x.type, x.shape);
    dispatchNumeric(ctx, x.type, [&](auto tag) {
        using T = decltype(tag);
        for (int64_t i = 0; i < x.count(); ++i) {
            const double v = double(x.data<T>()[i]);
            out.data<T>()[i] = std::isnan(v) ? x.data<T>()[i] : saturatingCast<T>(std::min(hi, std::max(lo, v)));
        }
    });
    ctx.out(0) = std::move(out);
}

void whereOp(OpContext &ctx)
{
    const Tensor &c = ctx.in(0), &a = ctx.in(1), &b = ctx.in(2);
    if (c.type != DType::Bool)
        ctx.fail("the condition must be bool");
    if (a.type != b.type)
        ctx.fail("the two branches have different types");
    const auto shape = broadcastShapes(ctx, broadcastShapes(ctx, c.shape, a.shape), b.shape);
    const RowBroadcast<3> rows(shape, {&c.shape, &a.shape, &b.shape});
    const int64_t inner = rows.inner, ic = rows.innerStride(0), ia = rows.innerStride(1), ib = rows.innerStride(2);
    // A branch of the result's shape that is not read again may take the result: each element
    // is read before the same element is written.
    const DType type = a.type;
    const bool *pc = c.data<bool>();
    const void *pa = a.raw(), *pb = b.raw();
    const int64_t n = elementCount(shape);
    Tensor out;
    if (b.count() == n && b.shape == shape)
        out = ctx.outputOver(2, type, shape);
    if (!out.storage && a.count() == n && a.shape == shape)
        out = ctx.outputOver(1, type, shape);
    if (!out.storage)
        out = Tensor(type, shape, Tensor::Uninitialized{});
    dispatchAny(ctx, type, [&](auto tag) {
        using T = decltype(tag);
        const T *ta = static_cast<const T *>(pa), *tb = static_cast<const T *>(pb);
        T *po = out.data<T>();
        parallelFor(rows.rows, inner * kElementCost, [&](int64_t r0, int64_t r1) {
            for (int64_t r = r0; r < r1; ++r) {
                const auto o = rows.offsets(r);
                T *dst = po + r * inner;
                const bool *sc = pc + o[0];
                const T *sa = ta + o[1], *sb = tb + o[2];
                // A mask over a tensor with a constant on one side, and both branches whole,
                // in loops that vectorise; anything else element by element.
                if (ic == 1 && ia == 0 && ib == 1) {
                    const T va = sa[0];
                    for (int64_t j = 0; j < inner; ++j)
                        dst[j] = sc[j] ? va : sb[j];
                } else if (ic == 1 && ia == 1 && ib == 0) {
                    const T vb = sb[0];
                    for (int64_t j = 0; j < inner; ++j)
                        dst[j] = sc[j] ? sa[j] : vb;
                } else if (ic == 1 && ia == 1 && ib == 1) {
                    for (int64_t j = 0; j < inner; ++j)
                        dst[j] = sc[j] ? sa[j] : sb[j];
                } else {
                    for (int64_t j = 0; j < inner; ++j)
                        dst[j] = sc[j * ic] ? sa[j * ia] : sb[j * ib];
                }
            }
        });
    });
    ctx.out(0) = std::move(out);
}

// ---- Softmax ----------------------------------------------------------------------------------

void softmaxImpl(OpContext &ctx, bool logarithm)
{
    const Tensor &x = ctx.in(0);
    const int64_t rank = int64_t(x.rank());
    const bool legacy = ctx.node.opset < 13;
    const int64_t axis = axisOrScalar(ctx, ctx.node.attrInt("axis", legacy ? 1 : -1), rank);
    // Legacy form: flatten to [outer, rest] at the axis; current form: along one axis.
    int64_t outer = 1, len = 1, inner = 1;
    for (int64_t d = 0; d < rank; ++d) {
        if (d < axis)
            outer *= x.shape[size_t(d)];
        else if (d == axis || legacy)
            len *= x.shape[size_t(d)];
        else
            inner *= x.shape[size_t(d)];
    }
    Tensor out(x.type, x.shape, Tensor::Uninitialized{});
    dispatchFloat(ctx, x.type, [&](auto tag) {
        using T = decltype(tag);
        const T *px = x.data<T>();
        T *po = out.data<T>();
        if (out.count() == 0) // no row to normalise, however many an empty axis leaves
            return;
        parallelFor(outer * inner, len * 8, [&](int64_t l0, int64_t l1) {
            if constexpr (std::is_same_v<T, float>) {
                if (inner == 1 && !logarithm) {
                    for (int64_t l = l0; l < l1; ++l)
                        kernels::softmaxRow(px + l * len, po + l * len, len);
                    return;
                }
            }
            for (int64_t l = l0; l < l1; ++l) {
                const int64_t o = l / inner, in = l % inner;
                const T *row = px + o * len * inner + in;
                T *dst = po + o * len * inner + in;
                T maxv = -std::numeric_limits<T>::infinity();
                for (int64_t j = 0; j < len; ++j)
                    maxv = std::max(maxv, row[j * inner]);
                T sum = 0;
                for (int64_t j = 0; j < len; ++j) {
                    const T e = std::is_same_v<T, float> ? T(expApproximation(float(row[j * inner] - maxv)))
                                                         : std::exp(row[j * inner] - maxv);
                    dst[j * inner] = e;
                    sum += e;
                }
                if (logarithm) {
                    const T ls = std::log(sum);
                    for (int64_t j = 0; j < len; ++j)
                        dst[j * inner] = row[j * inner] - maxv - ls;
                } else {
                    const T scale = T(1) / sum;
                    for (int64_t j = 0; j < len; ++j)
                        dst[j * inner] *= scale;
                }
            }
        });
    });
    ctx.out(0) = std::move(out);
}
void softmaxOp(OpContext &ctx)
{
    softmaxImpl(ctx, false);
}
void logSoftmaxOp(OpContext &ctx)
{
    softmaxImpl(ctx, true);
}

// ---- Reductions -------------------------------------------------------------------------------

enum class Reduce { sum, mean, max, min, prod, l1, l2, sumSquare, logSumExp, logSum };

template<Reduce kind>
void reduceOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const int64_t rank = int64_t(x.rank());
    const bool axesAsInput = ctx.node.opset >= 18 || (kind == Reduce::sum && ctx.node.opset >= 13);
    std::vector<int64_t> axes;
    if (axesAsInput) {
        if (ctx.has(1))
            axes = toInt64Vector(ctx.in(1));
    } else {
        axes = ctx.node.attrInts("axes");
    }
    const bool keepDims = ctx.node.attrInt("keepdims", 1) != 0;
    if (axes.empty()) {
        if (ctx.node.attrInt("noop_with_empty_axes", 0)) {
            ctx.out(0) = x;
            return;
        }
        axes.resize(size_t(rank));
        std::iota(axes.begin(), axes.end(), 0);
    }
    std::vector<bool> reduced(size_t(rank), false);
    for (int64_t a : axes) {
        const int64_t n = normalizeAxis(ctx, a, rank);
        if (reduced[size_t(n)])
            ctx.fail("an axis is given twice");
        reduced[size_t(n)] = true;
    }
    std::vector<int64_t> outShape, keptShape;
    for (int64_t d = 0; d < rank; ++d) {
        if (reduced[size_t(d)]) {
            if (keepDims)
                outShape.push_back(1);
            keptShape.push_back(1);
        } else {
            outShape.push_back(x.shape[size_t(d)]);
            keptShape.push_back(x.shape[size_t(d)]);
        }
    }
    const auto outStrides = stridesUnder(keptShape, x.shape);
    Tensor out(x.type, outShape);
    const int64_t outCount = out.count();
    int64_t groupSize = 1;
    for (int64_t d = 0; d < rank; ++d)
        if (reduced[size_t(d)])
            groupSize *= x.shape[size_t(d)];
    if (groupSize == 0 && (kind == Reduce::max || kind == Reduce::min))
        ctx.fail("reduces an empty axis");
    // Sums and means of float rows (the reduced axes are the last ones): each row on its own,
    // over the workers, added up in the same order as below.
    int64_t firstReduced = rank;
    while (firstReduced > 0 && reduced[size_t(firstReduced - 1)])
        --firstReduced;
    if constexpr (kind == Reduce::sum || kind == Reduce::mean) {
        if (x.type == DType::Float && groupSize > 0 &&
            std::count(reduced.begin(), reduced.end(), true) == rank - firstReduced) {
            const float *px = x.data<float>();
            float *po = out.data<float>();
            parallelFor(outCount, groupSize, [&](int64_t r0, int64_t r1) {
                for (int64_t r = r0; r < r1; ++r) {
                    const float *row = px + r * groupSize;
                    double a = 0;
                    for (int64_t i = 0; i < groupSize; ++i)
                        a += double(row[i]);
                    po[r] = float(kind == Reduce::mean ? a / double(groupSize) : a);
                }
            });
            ctx.out(0) = std::move(out);
            return;
        }
    }
    dispatchNumeric(ctx, x.type, [&](auto tag) {
        using T = decltype(tag);
        using Acc = std::conditional_t<std::is_floating_point_v<T>, double, T>;
        std::vector<Acc> acc(static_cast<size_t>(outCount));
        const Acc init = kind == Reduce::max    ? std::numeric_limits<Acc>::lowest()
                         : kind == Reduce::min  ? std::numeric_limits<Acc>::max()
                         : kind == Reduce::prod ? Acc(1)
                                                : Acc(0);
        std::fill(acc.begin(), acc.end(), init);
        std::vector<Acc> maxima;
        if constexpr (kind == Reduce::logSumExp) {
            maxima.assign(size_t(outCount), std::numeric_limits<Acc>::lowest());
        }
        const T *px = x.data<T>();
        const int64_t n = x.count();
        auto walk = [&](auto &&f) {
            std::vector<int64_t> idx(size_t(rank), 0);
            int64_t o = 0;
            for (int64_t i = 0; i < n; ++i) {
                f(o, Acc(px[i]));
                for (int64_t d = rank; d-- > 0;) {
                    if (++idx[size_t(d)] < x.shape[size_t(d)]) {
                        o += outStrides[size_t(d)];
                        break;
                    }
                    o -= outStrides[size_t(d)] * (x.shape[size_t(d)] - 1);
                    idx[size_t(d)] = 0;
                }
            }
        };
        if constexpr (kind == Reduce::logSumExp) {
            walk([&](int64_t o, Acc v) { maxima[size_t(o)] = std::max(maxima[size_t(o)], v); });
        }
        walk([&](int64_t o, Acc v) {
            Acc &a = acc[size_t(o)];
            if constexpr (kind == Reduce::sum || kind == Reduce::mean || kind == Reduce::logSum)
                a = wrappingAdd(a, v);
            else if constexpr (kind == Reduce::max)
                a = std::max(a, v);
            else if constexpr (kind == Reduce::min)
                a = std::min(a, v);
            else if constexpr (kind == Reduce::prod)
                a = wrappingMul(a, v);
            else if constexpr (kind == Reduce::l1)
                a = wrappingAdd(a, v < 0 ? wrappingSub(Acc(0), v) : v);
            else if constexpr (kind == Reduce::l2 || kind == Reduce::sumSquare)
                a = wrappingAdd(a, wrappingMul(v, v));
            else if constexpr (kind == Reduce::logSumExp)
                a = wrappingAdd(a, saturatingCast<Acc>(std::exp(double(v) - double(maxima[size_t(o)]))));
        });
        T *po = out.data<T>();
        for (int64_t o = 0; o < outCount; ++o) {
            Acc a = acc[size_t(o)];
            if constexpr (kind == Reduce::mean)
                a = groupSize ? saturatingCast<Acc>(double(a) / double(groupSize)) : Acc(0);
            else if constexpr (kind == Reduce::l2)
                a = saturatingCast<Acc>(std::sqrt(double(a)));
            else if constexpr (kind == Reduce::logSum)
                a = saturatingCast<Acc>(std::log(double(a)));
            else if constexpr (kind == Reduce::logSumExp)
                a = saturatingCast<Acc>(std::log(double(a)) + double(maxima[size_t(o)]));
            po[o] = T(a);
        }
    });
    ctx.out(0) = std::move(out);
}

template<bool isMax>
void argOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const int64_t rank = int64_t(x.rank());
    const int64_t axis = axisOrScalar(ctx, ctx.node.attrInt("axis", 0), rank);
    const bool keepDims = ctx.node.attrInt("keepdims", 1) != 0;
    const bool last = ctx.node.attrInt("select_last_index", 0) != 0;
    int64_t outer = 1, len = rank ? x.shape[size_t(axis)] : 1, inner = 1;
    for (int64_t d = 0; d < rank; ++d) {
        if (d < axis)
            outer *= x.shape[size_t(d)];
        else if (d > axis)
            inner *= x.shape[size_t(d)];
    }
    if (len == 0)
        ctx.fail("reduces an empty axis");
    std::vector<int64_t> shape = x.shape;
    if (rank) {
        if (keepDims)
            shape[size_t(axis)] = 1;
        else
            shape.erase(shape.begin() + axis);
    }
    Tensor out(DType::Int64, shape);
    dispatchNumeric(ctx, x.type, [&](auto tag) {
        using T = decltype(tag);
        const T *px = x.data<T>();
        for (int64_t o = 0; o < outer; ++o)
            for (int64_t in = 0; in < inner; ++in) {
                int64_t best = 0;
                T bestValue = px[o * len * inner + in];
                for (int64_t j = 1; j < len; ++j) {
                    const T v = px[(o * len + j) * inner + in];
                    const bool better =
                        isMax ? (last ? v >= bestValue : v > bestValue) : (last ? v <= bestValue : v < bestValue);
                    if (better) {
                        best = j;
                        bestValue = v;
                    }
                }
                out.data<int64_t>()[o * inner + in] = best;
            }
    });
    ctx.out(0) = std::move(out);
}

void cumSumOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const int64_t rank = int64_t(x.rank());
    const int64_t axis = normalizeAxis(ctx, singleInteger(ctx, ctx.in(1), "axis"), rank);
    const bool exclusive = ctx.node.attrInt("exclusive", 0), reverse = ctx.node.attrInt("reverse", 0);
    int64_t outer = 1, len = x.shape[size_t(axis)], inner = 1;
    for (int64_t d = 0; d < rank; ++d) {
        if (d < axis)
            outer *= x.shape[size_t(d)];
        else if (d > axis)
            inner *= x.shape[size_t(d)];
    }
    Tensor out(x.type, x.shape);
    dispatchNumeric(ctx, x.type, [&](auto tag) {
        using T = decltype(tag);
        if (out.count() == 0) // no sum to run, however many an empty axis leaves
            return;
        for (int64_t o = 0; o < outer; ++o)
            for (int64_t in = 0; in < inner; ++in) {
                T sum = 0;
                for (int64_t s = 0; s < len; ++s) {
                    const int64_t j = reverse ? len - 1 - s : s;
                    const int64_t at = (o * len + j) * inner + in;
                    if (exclusive) {
                        out.data<T>()[at] = sum;
                        sum = wrappingAdd(sum, x.data<T>()[at]);
                    } else {
                        sum = wrappingAdd(sum, x.data<T>()[at]);
                        out.data<T>()[at] = sum;
                    }
                }
            }
    });
    ctx.out(0) = std::move(out);
}

} // namespace

Tensor broadcastTo(const OpContext &ctx, const Tensor &src, const std::vector<int64_t> &outShape)
{
    if (src.shape == outShape)
        return src;
    const auto strides = broadcastStrides(ctx, src.shape, outShape);
    Tensor out(src.type, outShape);
    const std::vector<int64_t> zero(outShape.size(), 0);
    dispatchAny(ctx, src.type, [&](auto tag) {
        using T = decltype(tag);
        const T *ps = src.data<T>();
        T *po = out.data<T>();
        forEachBroadcast2(outShape, strides, zero, [&](int64_t o, int64_t is, int64_t) { po[o] = ps[is]; });
    });
    return out;
}

void registerElementwise(std::map<std::string, OpFunction> &t)
{
    t["Add"] = arithOp<Arith::add>;
    t["Sub"] = arithOp<Arith::sub>;
    t["Mul"] = arithOp<Arith::mul>;
    t["Div"] = arithOp<Arith::div>;
    t["Pow"] = arithOp<Arith::pow>;
    t["Mod"] = arithOp<Arith::mod>;
    t["PRelu"] = arithOp<Arith::prelu>;
    t["Max"] = [](OpContext &c) { variadicOp<Arith::max>(c, false); };
    t["Min"] = [](OpContext &c) { variadicOp<Arith::min>(c, false); };
    t["Sum"] = [](OpContext &c) { variadicOp<Arith::add>(c, false); };
    t["Mean"] = [](OpContext &c) { variadicOp<Arith::add>(c, true); };
    t["Equal"] = compareOp<Compare::eq>;
    t["Less"] = compareOp<Compare::lt>;
    t["LessOrEqual"] = compareOp<Compare::le>;
    t["Greater"] = compareOp<Compare::gt>;
    t["GreaterOrEqual"] = compareOp<Compare::ge>;
    t["And"] = logicOp<Logic::andOp>;
    t["Or"] = logicOp<Logic::orOp>;
    t["Xor"] = logicOp<Logic::xorOp>;
    t["Not"] = notOp;
    t["Relu"] = reluOp;
    t["LeakyRelu"] = leakyReluOp;
    t["Elu"] = eluOp;
    t["Selu"] = seluOp;
    t["ThresholdedRelu"] = thresholdedReluOp;
    t["Sigmoid"] = sigmoidOp;
    t["HardSigmoid"] = hardSigmoidOp;
    t["HardSwish"] = hardSwishOp;
    t["Tanh"] = tanhOp;
    t["Exp"] = expOp;
    t["Log"] = logOp;
    t["Sqrt"] = sqrtOp;
    t["Reciprocal"] = reciprocalOp;
    t["Floor"] = floorOp;
    t["Ceil"] = ceilOp;
    t["Round"] = roundOp;
    t["Sin"] = sinOp;
    t["Cos"] = cosOp;
    t["Tan"] = tanOp;
    t["Atan"] = atanOp;
    t["Erf"] = erfOp;
    t["Softplus"] = softplusOp;
    t["Softsign"] = softsignOp;
    t["Mish"] = mishOp;
    t["Gelu"] = geluOp;
    t["IsNaN"] = isNanOp;
    t["IsInf"] = isInfOp;
    t["Neg"] = numericUnary<0>;
    t["Abs"] = numericUnary<1>;
    t["Sign"] = numericUnary<2>;
    t["Clip"] = clipOp;
    t["Where"] = whereOp;
    t["Softmax"] = softmaxOp;
    t["LogSoftmax"] = logSoftmaxOp;
    t["ReduceSum"] = reduceOp<Reduce::sum>;
    t["ReduceMean"] = reduceOp<Reduce::mean>;
    t["ReduceMax"] = reduceOp<Reduce::max>;
    t["ReduceMin"] = reduceOp<Reduce::min>;
    t["ReduceProd"] = reduceOp<Reduce::prod>;
    t["ReduceL1"] = reduceOp<Reduce::l1>;
    t["ReduceL2"] = reduceOp<Reduce::l2>;
    t["ReduceSumSquare"] = reduceOp<Reduce::sumSquare>;
    t["ReduceLogSumExp"] = reduceOp<Reduce::logSumExp>;
    t["ReduceLogSum"] = reduceOp<Reduce::logSum>;
    t["ArgMax"] = argOp<true>;
    t["ArgMin"] = argOp<false>;
    t["CumSum"] = cumSumOp;
}

} // namespace sonavex::onnx
