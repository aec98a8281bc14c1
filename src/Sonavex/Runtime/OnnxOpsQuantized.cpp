// Linear quantisation: QuantizeLinear, DequantizeLinear, DynamicQuantizeLinear, and the
// integer products MatMulInteger and ConvInteger.
//
// The integer products are exact. With a kernel for them (OnnxGemm.h) they run on 16-bit
// multiply-adds over zero-point-adjusted values, against weights packed at load when they are
// constant; without one, and for convolutions of several groups, on the single-precision matrix
// product in slices of the inner dimension short enough that every partial sum is an integer
// below 2^24 (so each floating-point addition is exact), the slices added up in 32-bit integers.
#include "Sonavex/Runtime/OnnxConvDirect.h"
#include "Sonavex/Runtime/OnnxGemm.h"
#include "Sonavex/Runtime/OnnxKernels.h"
#include "Sonavex/Runtime/OnnxOps.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace sonavex::onnx {

namespace {

// Five tensor operators reach the runtime through the table that registerQuantizedOps fills, and
// each validates its inputs before it computes. The two linear conversions walk the elements and
// take the scale and zero point that quantAxis assigns to each; the dynamic one first derives both
// from the data. The integer products subtract the zero points, choose a road from the kernel at
// hand, the shapes and the largest possible magnitudes, and write 32-bit sums. Order matters
// there: the magnitudes are known only after centred has run, and empty results leave early,
// before any working storage is taken.
bool isQuantizedType(DType t)
{
    return t == DType::UInt8 || t == DType::Int8 || t == DType::UInt16 || t == DType::Int16;
}

// Saturation bounds of a quantised type.
void quantizedRange(DType t, double &lo, double &hi)
{
    switch (t) {
    case DType::UInt8:
        lo = 0, hi = 255;
        break;
    case DType::Int8:
        lo = -128, hi = 127;
        break;
    case DType::UInt16:
        lo = 0, hi = 65535;
        break;
    case DType::Int16:
        lo = -32768, hi = 32767;
        break;
    default:
        // Both bounds at 0 would clamp every value to 0, so the caller has to reject other types
        // with isQuantizedType first, as quantizeLinearOp does.
        lo = hi = 0;
    }
}

// Per-tensor or per-axis parameters of a (de)quantisation: which parameter element applies to
// element i of a tensor of the given shape.
struct QuantAxis {
    // A value of 1 means one scale for the whole tensor; the element loops test for it and then
    // use index 0 without any division.
    int64_t parameters = 1;
    int64_t inner = 1; // elements per step along the axis
};

// The parameter of element i is (i / inner) % parameters. For shape [2, 3, 4], axis 1 and three
// scales, inner is 4, so element 17 gives 17 / 4 = 4 and 4 % 3 = 1, the second scale. A
// single-element scale of rank 0 or 1 returns before the axis attribute is read, so that attribute
// is not checked in that case.
QuantAxis quantAxis(const OpContext &ctx, const Tensor &x, const Tensor &scale)
{
    QuantAxis q;
    if (scale.count() == 1 && scale.rank() <= 1)
        return q;
    if (scale.rank() != 1)
        ctx.fail("the scale must be a scalar or a vector (block quantisation is not supported)");
    const int64_t axis = normalizeAxis(ctx, ctx.node.attrInt("axis", 1), int64_t(x.rank()));
    if (x.shape[size_t(axis)] != scale.count())
        ctx.fail("the scale has " + std::to_string(scale.count()) + " values for an axis of " +
                 std::to_string(x.shape[size_t(axis)]));
    q.parameters = scale.count();
    for (size_t d = size_t(axis) + 1; d < x.rank(); ++d)
        q.inner *= x.shape[d];
    return q;
}

// Reading through double serves both scale types. A float survives the trip unchanged, so
// narrowing the result back to float gives the stored scale exactly.
double scaleAt(const Tensor &scale, int64_t i)
{
    return elementAsDouble(scale, i);
}

// Each element becomes round(x / scale) + zero point, held to the output type's range. With the
// default rounding mode ties go to the even integer: x = 2.5, scale 1 and zero point 10 give 2 +
// 10 = 12. For UInt8, x = -300 with zero point 128 gives -172, which saturates to 0.
void quantizeLinearOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0), &scale = ctx.in(1);
    if (x.type != DType::Float && x.type != DType::Double && x.type != DType::Int32)
        ctx.fail(std::string("cannot quantise ") + dtypeName(x.type));
    if (scale.type != DType::Float && scale.type != DType::Double)
        ctx.fail("the scale must be floating-point");
    DType outType = DType::UInt8;
    const Tensor *zero = ctx.has(2) ? &ctx.in(2) : nullptr;
    if (zero) {
        outType = zero->type;
        if (zero->count() != scale.count())
            ctx.fail("the zero point and the scale differ in size");
    } else if (ctx.node.opset >= 21 && ctx.node.attrInt("output_dtype", 0) != 0) {
        // The attribute counts only when there is no zero point, whose type otherwise decides; 0
        // means unset and leaves UInt8. The number is cast unchecked here, so the type test that
        // follows is what turns away anything but the four quantised types.
        outType = DType(int32_t(ctx.node.attrInt("output_dtype", 0)));
    }
    if (!isQuantizedType(outType))
        ctx.fail(std::string("cannot quantise to ") + dtypeName(outType));
    double lo, hi;
    quantizedRange(outType, lo, hi);
    const QuantAxis axis = quantAxis(ctx, x, scale);
    const int64_t n = x.count();
    Tensor out(outType, x.shape, Tensor::Uninitialized{});
    dispatchNumeric(ctx, outType, [&](auto tag) {
        using Q = decltype(tag);
        Q *dst = out.data<Q>();
        for (int64_t i = 0; i < n; ++i) {
            // A zero-length dimension after the axis makes inner 0, but the element count is then
            // 0 too, so this division is never reached.
            const int64_t p = axis.parameters == 1 ? 0 : (i / axis.inner) % axis.parameters;
            const double z = zero ? elementAsDouble(*zero, p) : 0.0;
            double v;
            if (x.type == DType::Float) // the quotient is taken in the input's precision
                v = double(std::nearbyint(x.data<float>()[i] / float(scaleAt(scale, p))));
            else
                v = std::nearbyint(elementAsDouble(x, i) / scaleAt(scale, p));
            // The zero point is added in double and the clamp comes before the narrowing, so a
            // large quotient ends on a bound and does not wrap; an infinite one does the same.
            dst[i] = saturatingCast<Q>(std::clamp(v + z, lo, hi));
        }
        return 0;
    });
    ctx.out(0) = std::move(out);
}

// Computes (x - zero point) * scale, and the result takes the type of the scale. A UInt8 value of
// 130 with zero point 128 and scale 0.5 gives 1.0. Int32 is accepted here as well, although
// quantizeLinearOp cannot produce it.
void dequantizeLinearOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0), &scale = ctx.in(1);
    if (!isQuantizedType(x.type) && x.type != DType::Int32)
        ctx.fail(std::string("cannot dequantise ") + dtypeName(x.type));
    if (scale.type != DType::Float && scale.type != DType::Double)
        ctx.fail("the scale must be floating-point");
    const Tensor *zero = ctx.has(2) ? &ctx.in(2) : nullptr;
    if (zero && zero->count() != scale.count())
        ctx.fail("the zero point and the scale differ in size");
    const QuantAxis axis = quantAxis(ctx, x, scale);
    const int64_t n = x.count();
    Tensor out(scale.type, x.shape, Tensor::Uninitialized{});
    for (int64_t i = 0; i < n; ++i) {
        const int64_t p = axis.parameters == 1 ? 0 : (i / axis.inner) % axis.parameters;
        const double z = zero ? elementAsDouble(*zero, p) : 0.0;
        // The difference is taken in double, where two 32-bit integers subtract exactly, and is
        // rounded to float once before the multiplication.
        if (scale.type == DType::Float)
            out.data<float>()[i] = float(elementAsDouble(x, i) - z) * scale.data<float>()[p];
        else
            out.data<double>()[i] = (elementAsDouble(x, i) - z) * scale.data<double>()[p];
    }
    ctx.out(0) = std::move(out);
}

// The range starts at [0, 0] and only widens, so it always contains 0 and the zero point falls
// inside 0 to 255. Data from -1 to 4 gives scale 5 / 255 and zero point 51; data from 2 to 10 is
// treated as 0 to 10, with zero point 0.
void dynamicQuantizeLinearOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    if (x.type != DType::Float)
        ctx.fail("needs a float input");
    const int64_t n = x.count();
    const float *src = x.data<float>();
    float lo = 0.0f, hi = 0.0f;
    bool nan = false;
    {
        std::mutex mutex;
        parallelFor(n, 1, [&](int64_t b, int64_t e) {
            float l = 0.0f, h = 0.0f;
            const bool hasNan = !kernels::minMax(src + b, e - b, l, h);
            // Minimum, maximum and the NaN flag combine to the same result in any order, so how
            // the work is split and which chunk finishes first do not affect the scale. The lock
            // is held only for this merge, not for the scan.
            std::lock_guard lock(mutex);
            lo = std::min(lo, l);
            hi = std::max(hi, h);
            nan = nan || hasNan;
        });
    }
    if (nan || !std::isfinite(lo) || !std::isfinite(hi))
        ctx.fail("the input holds a value that is not finite");
    const float scale = (hi - lo) / 255.0f;
    Tensor q(DType::UInt8, x.shape, Tensor::Uninitialized{});
    uint8_t zero = 0;
    // This case must come before the zero point is computed, since dividing by a zero scale would
    // give 0 / 0.
    if (scale == 0.0f) {
        // An all-zero input: every value quantises to 0.
        std::fill(q.data<uint8_t>(), q.data<uint8_t>() + n, uint8_t(0));
    } else {
        zero = uint8_t(std::clamp(std::nearbyint((0.0f - lo) / scale), 0.0f, 255.0f));
        uint8_t *dst = q.data<uint8_t>();
        const float z = float(zero);
        parallelFor(n, 4, [&](int64_t b, int64_t e) { kernels::quantizeUInt8(src + b, dst + b, e - b, scale, z); });
    }
    ctx.out(0) = std::move(q);
    if (ctx.wantsOutput(1))
        ctx.out(1) = Tensor::scalarFloat(scale);
    if (ctx.wantsOutput(2)) {
        Tensor z(DType::UInt8, {});
        *z.data<uint8_t>() = zero;
        ctx.out(2) = std::move(z);
    }
}

// Scratch storage from the runtime's pool of large blocks: fresh memory of a few megabytes costs
// a page fault per page each time, more than the loops over it. Counted like a tensor's (on the
// predicting thread; the workers' few rows are not).
template<typename T>
struct Buffer {
    // Copies of a Buffer share this block, and a const Buffer still hands out writable elements.
    // No constructor of T runs on it, so T has to be a plain arithmetic type, and a reader must
    // write the elements first.
    std::shared_ptr<uint8_t> storage;
    T *data() const { return reinterpret_cast<T *>(storage.get()); }
    T &operator[](size_t i) const { return data()[i]; }
};
template<typename T>
Buffer<T> buffer(int64_t n)
{
    // The count is checked before it is multiplied into bytes. A count of 0 still asks for one
    // element.
    if (n < 0 || n > kMaxTensorElements)
        runtimeFailure("working storage too large");
    return {allocateCounted(size_t(std::max<int64_t>(n, 1)) * sizeof(T))};
}

// Fails unless the tensor is of 8-bit integers and its zero point, when there is one, of its type.
void checkEightBit(const OpContext &ctx, const Tensor &t, const Tensor *zero)
{
    if (t.type != DType::UInt8 && t.type != DType::Int8)
        ctx.fail(std::string("needs 8-bit integer inputs, got ") + dtypeName(t.type));
    if (zero && zero->type != t.type)
        ctx.fail("a zero point differs in type from its input");
}

// Values of an 8-bit tensor less their zero point, as floats; the zero point is a scalar, or one
// value per row (`perRow` rows of `rowLength`) or per column.
enum class ZeroLayout { scalar, perRow, perColumn };

// maxMagnitude is a bound from the type's range and the zero points, not the largest value in the
// data, so it costs no scan and holds for any content. UInt8 with zero point 128 gives max(128,
// 127) = 128, and with zero point 0 it gives 255. Callers use it to decide how many products can
// be summed exactly in float.
Buffer<float> centred(const OpContext &ctx, const Tensor &t, const Tensor *zero, ZeroLayout layout,
                      int64_t rowLength, int &maxMagnitude)
{
    if (t.type != DType::UInt8 && t.type != DType::Int8)
        ctx.fail(std::string("needs 8-bit integer inputs, got ") + dtypeName(t.type));
    if (zero && zero->type != t.type)
        ctx.fail("a zero point differs in type from its input");
    const int64_t n = t.count();
    const Buffer<float> out = buffer<float>(n);
    int lo = t.type == DType::UInt8 ? 0 : -128, hi = t.type == DType::UInt8 ? 255 : 127;
    maxMagnitude = 0;
    auto zeroAt = [&](int64_t i) -> int {
        if (!zero)
            return 0;
        if (zero->count() == 1)
            return int(elementAsDouble(*zero, 0));
        // The row index wraps at the number of zero points, so every matrix of a batch reuses the
        // same per-row values. With rows of 4 and three zero points, element 17 lies in row 4 and
        // takes 4 % 3 = 1. The per-column form needs one zero point for each of the rowLength
        // columns.
        const int64_t p = layout == ZeroLayout::perRow ? (i / rowLength) % zero->count() : i % rowLength;
        return int(elementAsDouble(*zero, p));
    };
    if (!zero || zero->count() == 1) {
        const int z = zeroAt(0);
        maxMagnitude = std::max(std::abs(lo - z), std::abs(hi - z));
        const uint8_t *p = static_cast<const uint8_t *>(t.raw());
        parallelFor(n, 1, [&](int64_t i0, int64_t i1) {
            kernels::centredBytes(p + i0, t.type == DType::Int8, z, out.data() + i0, i1 - i0);
        });
        return out;
    }
    for (int64_t i = 0; i < n; ++i) {
        const int z = zeroAt(i);
        maxMagnitude = std::max({maxMagnitude, std::abs(lo - z), std::abs(hi - z)});
        out[size_t(i)] = float(int(elementAsDouble(t, i)) - z);
    }
    return out;
}

// The longest slice of the inner dimension whose partial sums stay exact in float.
int64_t exactSlice(int maxA, int maxB)
{
    // Neither factor exceeds 255, because a zero point lies within its own type's range. The worst
    // product is 65025 and 2^24 / 65025 gives slices of 258; with 128 on both sides it is 1024.
    // The lower limit of 1 avoids a division by zero when a magnitude is 0.
    const int64_t product = std::max<int64_t>(1, int64_t(maxA) * int64_t(maxB));
    return std::max<int64_t>(1, (int64_t(1) << 24) / product);
}

// C[m, n] (int32) = A[m, k] * B[k, n] over exact integer values held as floats.
void exactProduct(const float *a, int64_t lda, const float *b, int64_t ldb, int32_t *c, int64_t ldc, int64_t m,
                  int64_t n, int64_t k, int64_t slice, std::vector<float> &scratch)
{
    // The slices are added into C, so it has to start at zero. That also leaves the right answer,
    // all zeros, when the inner dimension is empty.
    for (int64_t i = 0; i < m; ++i)
        std::fill(c + i * ldc, c + i * ldc + n, 0);
    if (k == 0)
        return;
    scratch.resize(size_t(m * n));
    // Each pass takes kc columns of A and the matching kc rows of B. An inner dimension of 600
    // with a slice of 258 runs as 258, 258 and 84. The zero beta makes sgemm overwrite scratch, so
    // nothing left from an earlier slice or call gets in.
    for (int64_t k0 = 0; k0 < k; k0 += slice) {
        const int64_t kc = std::min(slice, k - k0);
        sgemm(false, false, m, n, kc, 1.0f, a + k0, lda, b + k0 * ldb, ldb, 0.0f, scratch.data(), n);
        for (int64_t i = 0; i < m; ++i) {
            const float *src = scratch.data() + i * n;
            int32_t *dst = c + i * ldc;
            for (int64_t j = 0; j < n; ++j)
                dst[j] += int32_t(src[j]);
        }
    }
}

// A's values less its zero point (a scalar, or one per row of `rowLength`) as 16-bit integers.
Buffer<int16_t> centredRows(const OpContext &ctx, const Tensor &t, const Tensor *zero, int64_t rowLength)
{
    if (t.type != DType::UInt8 && t.type != DType::Int8)
        ctx.fail(std::string("needs 8-bit integer inputs, got ") + dtypeName(t.type));
    if (zero && zero->type != t.type)
        ctx.fail("a zero point differs in type from its input");
    // A row length of 0 means there are no elements, so the divisor of 1 yields zero rows and the
    // loop is skipped.
    const int64_t n = t.count(), rows = n / std::max<int64_t>(rowLength, 1);
    const Buffer<int16_t> out = buffer<int16_t>(n);
    const int64_t zeros = zero ? zero->count() : 0;
    std::vector<int16_t> z(size_t(std::max<int64_t>(zeros, 1)), 0);
    for (int64_t i = 0; i < zeros; ++i)
        z[size_t(i)] = int16_t(elementAsDouble(*zero, i));
    for (int64_t r = 0; r < rows; ++r) {
        // The wrap repeats per-row zero points for every matrix of a batch, which lets
        // matMulIntegerOp run a batched A as one tall matrix. A missing zero point reads the
        // single 0 in z. Differences lie in -255 to 255 and fit 16 bits.
        const int16_t zr = z[size_t(zeros > 1 ? r % zeros : 0)];
        int16_t *dst = out.data() + r * rowLength;
        if (t.type == DType::UInt8) {
            const uint8_t *src = t.data<uint8_t>() + r * rowLength;
            for (int64_t i = 0; i < rowLength; ++i)
                dst[i] = int16_t(src[i] - zr);
        } else {
            const int8_t *src = t.data<int8_t>() + r * rowLength;
            for (int64_t i = 0; i < rowLength; ++i)
                dst[i] = int16_t(src[i] - zr);
        }
    }
    return out;
}

// Inputs are brought to matrix form, their batch dimensions broadcast, and each result matrix is
// then computed by integerProduct when an integer kernel exists, or by exactProduct over floats.
// Both roads go through eachMatrix, so batching works the same way in either.
void matMulIntegerOp(OpContext &ctx)
{
    const Tensor &a0 = ctx.in(0);
    const PackedIntegerWeights *packed = ctx.node.packedInteger.get();
    // B is null when the node holds packed weights and no longer has the input, so its shape comes
    // from the packed form and each use of b0 has to allow for that.
    const Tensor *b0 = packed && !ctx.has(1) ? nullptr : &ctx.in(1);
    const std::vector<int64_t> &shapeB = b0 ? b0->shape : packed->shape();
    if (a0.rank() == 0 || shapeB.empty())
        ctx.fail("inputs must not be scalars");
    std::vector<int64_t> sa = a0.shape, sb = shapeB;
    const bool aVector = sa.size() == 1, bVector = sb.size() == 1;
    // A vector A becomes a 1 × k row and a vector B a k × 1 column. The added dimension is left
    // out of the output shape, so [3] times [3, 4] gives [4].
    if (aVector)
        sa.insert(sa.begin(), 1);
    if (bVector)
        sb.push_back(1);
    const int64_t m = sa[sa.size() - 2], k = sa.back(), k2 = sb[sb.size() - 2], n = sb.back();
    if (k != k2)
        ctx.fail("inner dimensions differ (" + std::to_string(k) + " and " + std::to_string(k2) + ")");
    const Tensor *za = ctx.has(2) ? &ctx.in(2) : nullptr;
    const Tensor *zb = ctx.has(3) ? &ctx.in(3) : nullptr;
    if (za && za->count() != 1 && za->count() != m)
        ctx.fail("a_zero_point must be a scalar or hold one value per row");
    if (zb && zb->count() != 1 && zb->count() != n)
        ctx.fail("b_zero_point must be a scalar or hold one value per column");

    const std::vector<int64_t> batchA(sa.begin(), sa.end() - 2), batchB(sb.begin(), sb.end() - 2);
    const std::vector<int64_t> batch = broadcastShapes(ctx, batchA, batchB);
    std::vector<int64_t> outShape = batch;
    if (!aVector)
        outShape.push_back(m);
    if (!bVector)
        outShape.push_back(n);
    Tensor out(DType::Int32, outShape, Tensor::Uninitialized{});
    if (out.count() == 0) { // no product to take, however many batches of nothing
        // The working roads check types while they subtract the zero points. This exit skips them,
        // so the checks are made here and a wrong type fails even when the result is empty.
        checkEightBit(ctx, a0, za);
        if (b0)
            checkEightBit(ctx, *b0, zb);
        ctx.out(0) = std::move(out);
        return;
    }
    const int64_t batches = elementCount(batch);
    const auto stA = broadcastStrides(ctx, batchA, batch), stB = broadcastStrides(ctx, batchB, batch);
    // Calls product(offset of A's matrix, offset of B's, index of the result) for every matrix of
    // the result; a B without batches against a batched A is one product over all of A's rows.
    auto eachMatrix = [&](auto &&product, bool joinRows) {
        // Joining needs A to supply exactly one matrix per result, in order; a broadcast A would
        // have to repeat rows. A of [8, 16, 64] against B of [64, 32] becomes one product of 128
        // rows, written straight through the contiguous output.
        if (joinRows && batches > 1 && elementCount(batchB) == 1 && elementCount(batchA) == batches) {
            product(0, 0, 0, batches * m);
            return;
        }
        std::vector<int64_t> idx(batch.size(), 0);
        for (int64_t i = 0; i < batches; ++i) {
            int64_t offA = 0, offB = 0;
            for (size_t d = 0; d < batch.size(); ++d) {
                offA += idx[d] * stA[d];
                offB += idx[d] * stB[d];
            }
            product(offA, offB, i, m);
            // Advances the batch index like an odometer, last dimension fastest, which matches the
            // order in which result matrices lie in memory.
            for (size_t d = batch.size(); d-- > 0;) {
                if (++idx[d] < batch[d])
                    break;
                idx[d] = 0;
            }
        }
    };

    const GemmKernel kernel = packed ? packed->kernel() : integerKernel();
    if (kernel != GemmKernel::blas) {
        if (b0 && b0->type != DType::UInt8 && b0->type != DType::Int8)
            ctx.fail(std::string("needs 8-bit integer inputs, got ") + dtypeName(b0->type));
        const Buffer<int16_t> a = centredRows(ctx, a0, za, k);
        // Weights that were not packed at load are packed here, each matrix of B once.
        std::vector<std::shared_ptr<const PackedIntegerWeights>> bs;
        if (!packed) {
            // This counts B's own matrices and not the result's, so a broadcast B is packed once
            // and found again through offB. The byte offset i * k * n works because each element
            // is one byte.
            const int64_t matrices = elementCount(batchB);
            for (int64_t i = 0; i < matrices; ++i)
                bs.push_back(std::make_shared<const PackedIntegerWeights>(
                    kernel, b0->type, static_cast<const uint8_t *>(b0->raw()) + i * k * n, k, n, false, zb,
                    std::vector<int64_t>{k, n}));
        }
        eachMatrix(
            [&](int64_t offA, int64_t offB, int64_t i, int64_t rows) {
                integerProduct(rows, a.data() + offA * m * k, k, false, packed ? *packed : *bs[size_t(offB)],
                               out.data<int32_t>() + i * m * n, n, false);
            },
            true);
        ctx.out(0) = std::move(out);
        return;
    }

    int maxA = 0, maxB = 0;
    const Buffer<float> a = centred(ctx, a0, za, ZeroLayout::perRow, k, maxA);
    const Buffer<float> b = centred(ctx, *b0, zb, ZeroLayout::perColumn, n, maxB);
    const int64_t slice = exactSlice(maxA, maxB);
    std::vector<float> scratch;
    eachMatrix(
        [&](int64_t offA, int64_t offB, int64_t i, int64_t rows) {
            exactProduct(a.data() + offA * m * k, k, b.data() + offB * k * n, n, out.data<int32_t>() + i * m * n, n,
                         rows, n, k, slice, scratch);
        },
        true);
    ctx.out(0) = std::move(out);
}

// Weights are treated as M rows of K taps. The roads are tried in order: a short kernel over a
// large image, the packed integer kernel for one group, depthwise in float, depthwise in integers,
// and finally sliced float products group by group. Each road returns once it has set the output.
void convIntegerOp(OpContext &ctx)
{
    const Tensor &x0 = ctx.in(0);
    const PackedIntegerWeights *packed = ctx.node.packedInteger.get();
    const Tensor *w0 = packed && !ctx.has(1) ? nullptr : &ctx.in(1);
    const std::vector<int64_t> &shapeW = w0 ? w0->shape : packed->shape();
    if (x0.rank() < 3 || shapeW.size() != x0.rank())
        ctx.fail("input and weight ranks do not fit");
    const int64_t group = ctx.node.attrInt("group", 1);
    const int64_t batch = x0.shape[0], c = x0.shape[1], m = shapeW[0], cg = shapeW[1];
    if (group < 1 || c % group || m % group || c / group != cg)
        ctx.fail("channels do not match the groups");
    const std::vector<int64_t> kernelShape =
        ctx.node.attrInts("kernel_shape", std::vector<int64_t>(shapeW.begin() + 2, shapeW.end()));
    if (kernelShape != std::vector<int64_t>(shapeW.begin() + 2, shapeW.end()))
        ctx.fail("kernel_shape does not match the weights");
    const Tensor *zx = ctx.has(2) ? &ctx.in(2) : nullptr;
    const Tensor *zw = ctx.has(3) ? &ctx.in(3) : nullptr;
    if (zx && zx->count() != 1)
        ctx.fail("x_zero_point must be a scalar");
    if (zw && zw->count() != 1 && zw->count() != m)
        ctx.fail("w_zero_point must be a scalar or hold one value per output channel");
    const ConvGeometry g = convGeometry(ctx, x0.shape, kernelShape, false);
    // K is the number of taps behind one output value: 3 channels per group with a 3 × 3 kernel
    // give 27. mg is the number of output channels in each group.
    const int64_t K = cg * g.kernelSize(), inSize = g.inSize(), outSize = g.outSize(), mg = m / group;
    int maxX = 0, maxW = 0;
    // Padding reads the input's zero point, which is 0 once the zero point is taken off.
    if (x0.type != DType::UInt8 && x0.type != DType::Int8)
        ctx.fail(std::string("needs 8-bit integer inputs, got ") + dtypeName(x0.type));
    if (zx && zx->type != x0.type)
        ctx.fail("a zero point differs in type from its input");
    // maxX stays 0 until this has run, so every exactness test that uses maxX must come after the
    // call.
    auto centredX = [&] { return centred(ctx, x0, zx, ZeroLayout::scalar, 1, maxX); };
    std::vector<int64_t> outShape = {batch, m};
    for (int i = 0; i < g.spatial; ++i)
        outShape.push_back(g.out[3 - g.spatial + i]);
    Tensor out(DType::Int32, outShape, Tensor::Uninitialized{});
    if (out.count() == 0) { // nothing to compute, however many images or groups of nothing
        if (w0)
            checkEightBit(ctx, *w0, zw);
        ctx.out(0) = std::move(out);
        return;
    }
    int32_t *y = out.data<int32_t>();

    const GemmKernel kernel = packed ? packed->kernel() : integerKernel();
    // With at most 32 taps the largest sum is 32 * 255 * 255 = 2080800, well under 2^24. Raising
    // the tap limit past 258 would make the magnitude tests below decide between the roads. The
    // image must give at least 16 output positions per output channel, for example 512 for 32
    // channels.
    if (group == 1 && K <= 32 && (w0 || packed) && outSize >= 16 * m) {
        // A short kernel over a large image (the first layer of a network): each output channel
        // is its few taps over the image's columns, summed in single precision, exact since no
        // sum reaches 2^24.
        const Tensor weights = w0 ? Tensor() : packed->unpacked();
        const Buffer<float> wc = centred(ctx, w0 ? *w0 : weights, zw, ZeroLayout::perRow, K, maxW);
        const Buffer<float> x = centredX();
        if (K * int64_t(maxX) * int64_t(maxW) < (int64_t(1) << 24) && fewChannelConvolutionFits(c, m, g)) {
            Tensor sums(DType::Float, outShape, Tensor::Uninitialized{});
            for (int64_t b = 0; b < batch; ++b)
                fewChannelConvolution(x.data() + b * c * inSize, c, wc.data(), m, nullptr, g, kernels::Activation::none,
                                      sums.data<float>() + b * m * outSize);
            // When float sums are accepted the output tensor is of type Float and the conversion
            // is skipped; whoever sets the flag must be ready for that type.
            if (!t_floatSumsAccepted)
                exactToInt32(sums.data<float>(), y, batch * m * outSize);
            ctx.out(0) = t_floatSumsAccepted ? std::move(sums) : std::move(out);
            return;
        }
        if (K * int64_t(maxX) * int64_t(maxW) < (int64_t(1) << 24)) {
            const Buffer<float> col = buffer<float>(K * outSize);
            for (int64_t b = 0; b < batch; ++b) {
                im2col(x.data() + b * c * inSize, c, g, col.data());
                // Workers split the output channels. They share the column matrix for reading,
                // while each has its own row of sums and writes a separate part of the output.
                parallelFor(m, 2 * K * outSize, [&](int64_t m0, int64_t m1) {
                    const Buffer<float> sums = buffer<float>(outSize);
                    for (int64_t oc = m0; oc < m1; ++oc) {
                        kernels::axpyRows(wc.data() + oc * K, 1, col.data(), outSize, outSize, K, 1.0f, 0.0f,
                                          sums.data());
                        int32_t *dst = y + (b * m + oc) * outSize;
                        for (int64_t o = 0; o < outSize; ++o)
                            dst[o] = int32_t(sums[size_t(o)]);
                    }
                });
            }
            ctx.out(0) = std::move(out);
            return;
        }
    }
    if (group == 1 && kernel != GemmKernel::blas) {
        // [outSize, M] = columns^T [outSize, K] · W^T [K, M], written transposed as [M, outSize].
        std::shared_ptr<const PackedIntegerWeights> own;
        if (!packed) {
            if (w0->type != DType::UInt8 && w0->type != DType::Int8)
                ctx.fail(std::string("needs 8-bit integer inputs, got ") + dtypeName(w0->type));
            // own keeps the freshly packed weights alive, since packed is only a raw pointer to
            // them for the rest of this branch.
            own = std::make_shared<const PackedIntegerWeights>(kernel, w0->type, w0->raw(), K, m, true, zw, w0->shape);
            packed = own.get();
        }
        const Buffer<float> x = centredX();
        const Buffer<float> col = buffer<float>(K * outSize);
        for (int64_t b = 0; b < batch; ++b) {
            im2col(x.data() + b * c * inSize, c, g, col.data());
            integerProduct(outSize, col.data(), outSize, true, *packed, y + b * m * outSize, outSize, true);
        }
        ctx.out(0) = std::move(out);
        return;
    }

    const Buffer<float> w = centred(ctx, *w0, zw, ZeroLayout::perRow, K, maxW);
    const Buffer<float> xf = mg == 1 && cg == 1 ? centredX() : Buffer<float>{};
    // One channel in and one out per group lets every channel of every image be handled alike,
    // batch * group in all. Nine taps reach at most 585225, but 259 taps at full magnitude give
    // 16841475, above 2^24, and go to the integer loop below.
    if (mg == 1 && cg == 1 && K * int64_t(maxX) * int64_t(maxW) < (int64_t(1) << 24)) {
        // Depthwise with sums that stay exact in single precision: on the float road's kernels.
        Tensor sums(DType::Float, outShape, Tensor::Uninitialized{});
        depthwiseConvolution(xf.data(), w.data(), nullptr, batch * group, group, g, kernels::Activation::none,
                             sums.data<float>());
        if (!t_floatSumsAccepted)
            exactToInt32(sums.data<float>(), y, batch * m * outSize);
        ctx.out(0) = t_floatSumsAccepted ? std::move(sums) : std::move(out);
        return;
    }
    if (mg == 1 && cg == 1) {
        // Depthwise: each channel's output is its kernel's few taps over the channel, summed in
        // 32-bit integers straight from the input (padding, the zero point, adds nothing).
        const int zero = zx ? int(elementAsDouble(*zx, 0)) : 0;
        const bool unsignedX = x0.type == DType::UInt8;
        parallelFor(batch * group, 2 * K * outSize, [&](int64_t q0, int64_t q1) {
            const Buffer<int32_t> sums = buffer<int32_t>(g.out[2]);
            for (int64_t q = q0; q < q1; ++q) {
                // Channels are numbered across the whole batch, while the kernels repeat for each
                // image.
                const int64_t gi = q % group;
                const uint8_t *src = x0.data<uint8_t>() + q * inSize;
                int32_t *dst = y + q * outSize;
                for (int64_t od = 0; od < g.out[0]; ++od)
                    for (int64_t oh = 0; oh < g.out[1]; ++oh) {
                        int32_t *acc = sums.data();
                        std::fill(acc, acc + g.out[2], 0);
                        for (int64_t kd = 0; kd < g.kernel[0]; ++kd) {
                            const int64_t id = od * g.stride[0] + kd * g.dilation[0] - g.padBegin[0];
                            if (id < 0 || id >= g.in[0])
                                continue;
                            for (int64_t kh = 0; kh < g.kernel[1]; ++kh) {
                                const int64_t ih = oh * g.stride[1] + kh * g.dilation[1] - g.padBegin[1];
                                if (ih < 0 || ih >= g.in[1])
                                    continue;
                                const uint8_t *row = src + (id * g.in[1] + ih) * g.in[2];
                                for (int64_t kw = 0; kw < g.kernel[2]; ++kw) {
                                    // The weight is a whole number held as a float, so the cast
                                    // back to an integer loses nothing.
                                    const int32_t wv =
                                        int32_t(w[size_t(gi * K + (kd * g.kernel[1] + kh) * g.kernel[2] + kw)]);
                                    const int64_t offset = kw * g.dilation[2] - g.padBegin[2], s2 = g.stride[2];
                                    // Outputs whose input column lies inside the row.
                                    const int64_t o0 = offset >= 0 ? 0 : (-offset + s2 - 1) / s2;
                                    // Output o reads column o * s2 + offset. With padding 1,
                                    // stride 2, the first tap and 8 input columns, offset is -1,
                                    // o0 is 1 and o1 is at most (7 + 1) / 2 + 1 = 5, whose last
                                    // output reads column 7. The negative case is tested apart
                                    // because integer division rounds toward zero and would let
                                    // one output through.
                                    const int64_t o1 =
                                        g.in[2] - 1 - offset < 0 ? 0
                                                                 : std::min(g.out[2], (g.in[2] - 1 - offset) / s2 + 1);
                                    if (unsignedX) {
                                        for (int64_t o = o0; o < o1; ++o)
                                            acc[o] += wv * (int32_t(row[o * s2 + offset]) - zero);
                                    } else {
                                        const int8_t *signedRow = reinterpret_cast<const int8_t *>(row);
                                        for (int64_t o = o0; o < o1; ++o)
                                            acc[o] += wv * (int32_t(signedRow[o * s2 + offset]) - zero);
                                    }
                                }
                            }
                        }
                        std::copy(acc, acc + g.out[2], dst + (od * g.out[1] + oh) * g.out[2]);
                    }
            }
        });
        ctx.out(0) = std::move(out);
        return;
    }
    const Buffer<float> x = centredX();
    const int64_t slice = exactSlice(maxX, maxW);
    const Buffer<float> col = buffer<float>(K * outSize);
    std::vector<float> scratch;
    for (int64_t b = 0; b < batch; ++b)
        for (int64_t gi = 0; gi < group; ++gi) {
            // Each group reads its own cg input channels and overwrites col, so the product for
            // that group must finish before the next one is unfolded.
            im2col(x.data() + (b * c + gi * cg) * inSize, cg, g, col.data());
            exactProduct(w.data() + gi * mg * K, K, col.data(), outSize, y + (b * m + gi * mg) * outSize, outSize, mg,
                         outSize, K, slice, scratch);
        }
    ctx.out(0) = std::move(out);
}

} // namespace

// Each thread has its own flag, off at first. The convolution reads it outside its parallel loops,
// so only the value on the thread that runs the operator counts.
thread_local bool t_floatSumsAccepted = false;

// Assignment replaces any entry already stored under the same operator name.
void registerQuantizedOps(std::map<std::string, OpFunction> &t)
{
    t["QuantizeLinear"] = quantizeLinearOp;
    t["DequantizeLinear"] = dequantizeLinearOp;
    t["DynamicQuantizeLinear"] = dynamicQuantizeLinearOp;
    t["MatMulInteger"] = matMulIntegerOp;
    t["ConvInteger"] = convIntegerOp;
}

} // namespace sonavex::onnx
