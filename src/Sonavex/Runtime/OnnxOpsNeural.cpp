// Matrix products, convolutions, recurrent layers, normalisations and pooling.
#include "Sonavex/Runtime/OnnxConvDirect.h"
#include "Sonavex/Runtime/OnnxFusion.h"
#include "Sonavex/Runtime/OnnxGemm.h"
#include "Sonavex/Runtime/OnnxKernels.h"
#include "Sonavex/Runtime/OnnxOps.h"
#include "Sonavex/Runtime/OnnxWinograd.h"

#include <cblas.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

namespace sonavex::onnx {

namespace {

// ---- MatMul / Gemm ----------------------------------------------------------------------------

void matMulOp(OpContext &ctx)
{
    const Tensor &a0 = ctx.in(0), &b0 = ctx.in(1);
    if (a0.type != b0.type)
        ctx.fail("inputs of different types");
    if (a0.rank() == 0 || b0.rank() == 0)
        ctx.fail("inputs must not be scalars");
    // Inputs of another type are multiplied as floats too, so one sgemm path serves them all, and
    // the result is cast back to the input type on the way out.
    const Tensor a = a0.type == DType::Float ? a0 : castTensor(a0, DType::Float);
    const Tensor b = b0.type == DType::Float ? b0 : castTensor(b0, DType::Float);
    std::vector<int64_t> sa = a.shape, sb = b.shape;
    const bool aVector = sa.size() == 1, bVector = sb.size() == 1;
    // A vector A becomes a one-row matrix and a vector B a one-column matrix, and the added
    // dimension is left out of outShape again. For A [4] and B [2, 4, 5], sa is [1, 4], so m = 1
    // and k = 4, the batch is [2] and the result has shape [2, 5].
    if (aVector)
        sa.insert(sa.begin(), 1);
    if (bVector)
        sb.push_back(1);
    const int64_t m = sa[sa.size() - 2], k = sa.back(), k2 = sb[sb.size() - 2], n = sb.back();
    if (k != k2)
        ctx.fail("inner dimensions differ (" + std::to_string(k) + " and " + std::to_string(k2) + ")");
    const std::vector<int64_t> batchA(sa.begin(), sa.end() - 2), batchB(sb.begin(), sb.end() - 2);
    const std::vector<int64_t> batch = broadcastShapes(ctx, batchA, batchB);
    std::vector<int64_t> outShape = batch;
    if (!aVector)
        outShape.push_back(m);
    if (!bVector)
        outShape.push_back(n);
    Tensor out(DType::Float, outShape);
    const int64_t batches = elementCount(batch);
    // These strides count whole matrices, not floats: product() multiplies the summed offsets by m
    // * k for A and by k * n for B.
    const auto stA = broadcastStrides(ctx, batchA, batch), stB = broadcastStrides(ctx, batchB, batch);
    // An empty result takes no product, however many batches of nothing it has.
    if (out.count() == 0) {
        ctx.out(0) = a0.type == DType::Float ? std::move(out) : castTensor(out, a0.type);
        return;
    }
    // When B is shared by every batch of A and A is dense, fold the batches into the rows.
    if (batches > 1 && elementCount(batchB) == 1 && elementCount(batchA) == batches) {
        // The rows of consecutive batches of A lie one after the other, so the stack reads as a
        // single tall matrix. A [8, 3, 4] times B [4, 5] becomes one product of 24 rows by 4
        // columns with B instead of eight products of 3 rows. This needs A to hold every batch
        // itself, hence the count test on batchA.
        sgemm(false, false, batches * m, n, k, 1.0f, a.data<float>(), k, b.data<float>(), n, 0.0f, out.data<float>(),
              n);
    } else {
        auto product = [&](int64_t i) {
            int64_t offA = 0, offB = 0, rest = i;
            // Splits the flat batch number into its coordinates, last dimension first. With batch
            // [2, 3], i = 4 gives 4 % 3 = 1 in the last dimension and then 1 % 2 = 1 in the first,
            // so it is entry (1, 1). The output takes i directly because its batches are dense.
            for (size_t d = batch.size(); d-- > 0;) {
                const int64_t at = rest % batch[d];
                rest /= batch[d];
                offA += at * stA[d];
                offB += at * stB[d];
            }
            sgemm(false, false, m, n, k, 1.0f, a.data<float>() + offA * m * k, k, b.data<float>() + offB * k * n, n,
                  0.0f, out.data<float>() + i * m * n, n);
        };
        // With a product for every thread the batches are shared out whole; fewer are each
        // shared out by sgemm.
        if (batches >= parallelThreads()) {
            parallelFor(batches, m * n * k, [&](int64_t i0, int64_t i1) {
                for (int64_t i = i0; i < i1; ++i)
                    product(i);
            });
        } else {
            for (int64_t i = 0; i < batches; ++i)
                product(i);
        }
    }
    ctx.out(0) = a0.type == DType::Float ? std::move(out) : castTensor(out, a0.type);
}

// Computes alpha · op(A) · op(B) + beta · C. C is first broadcast into the output tensor, and
// sgemm then scales what it finds there by beta while it adds the product, so no separate addition
// is needed.
void gemmOp(OpContext &ctx)
{
    const Tensor &a = ctx.in(0), &b = ctx.in(1);
    if (a.type != DType::Float || b.type != DType::Float)
        ctx.fail("needs float inputs");
    if (a.rank() != 2 || b.rank() != 2)
        ctx.fail("needs matrices");
    const bool ta = ctx.node.attrInt("transA", 0), tb = ctx.node.attrInt("transB", 0);
    const float alpha = ctx.node.attrFloat("alpha", 1.0f), beta = ctx.node.attrFloat("beta", 1.0f);
    // m, k and n are the sizes after transposition, while the leading dimensions handed to sgemm
    // stay the stored row lengths. A stored as [4, 3] with transA set gives m = 3 and k = 4, and
    // its leading dimension is still 3.
    const int64_t m = ta ? a.shape[1] : a.shape[0], k = ta ? a.shape[0] : a.shape[1];
    const int64_t kb = tb ? b.shape[1] : b.shape[0], n = tb ? b.shape[0] : b.shape[1];
    if (k != kb)
        ctx.fail("inner dimensions differ");
    Tensor out(DType::Float, {m, n});
    // Stays 0 unless C has really been copied into the output, so that without C the product
    // replaces the contents of the output. A beta of 0 also skips the reading and broadcasting of
    // C.
    float useBeta = 0.0f;
    if (ctx.has(2) && beta != 0.0f) {
        const Tensor &c = ctx.in(2);
        if (c.type != DType::Float)
            ctx.fail("C must be float");
        const Tensor bc = broadcastTo(ctx, c, {m, n});
        std::memcpy(out.raw(), bc.raw(), out.bytes());
        useBeta = beta;
    }
    sgemm(ta, tb, m, n, k, alpha, a.data<float>(), a.shape[1], b.data<float>(), b.shape[1], useBeta, out.data<float>(),
          n);
    ctx.out(0) = std::move(out);
}

// ---- Convolutions -----------------------------------------------------------------------------

} // namespace

// Reads the common attributes; spatial dimensions are right-aligned into 3 slots.
ConvGeometry convGeometry(const OpContext &ctx, const std::vector<int64_t> &xShape,
                          const std::vector<int64_t> &kernelShape, bool transposed)
{
    ConvGeometry g;
    // The first two dimensions are batch and channels; the rest are spatial.
    const int s = int(xShape.size()) - 2;
    if (s < 1 || s > 3)
        ctx.fail("supports 1 to 3 spatial dimensions");
    if (int(kernelShape.size()) != s)
        ctx.fail("kernel rank does not match the input");
    g.spatial = s;
    const auto strides = ctx.node.attrInts("strides", std::vector<int64_t>(size_t(s), 1));
    const auto dilations = ctx.node.attrInts("dilations", std::vector<int64_t>(size_t(s), 1));
    auto pads = ctx.node.attrInts("pads", std::vector<int64_t>(size_t(2 * s), 0));
    if (int(strides.size()) != s || int(dilations.size()) != s || int(pads.size()) != 2 * s)
        ctx.fail("attribute lengths do not match");
    const std::string autoPad = ctx.node.attrString("auto_pad", "NOTSET");
    const auto outputPadding = ctx.node.attrInts("output_padding", std::vector<int64_t>(size_t(s), 0));
    const auto outputShape = ctx.node.attrInts("output_shape");
    if (transposed && int(outputPadding.size()) != s)
        ctx.fail("output_padding does not match the rank");
    // Every length below is at most a tensor's largest dimension, so the sums and products of
    // the geometry stay far inside 64 bits.
    const auto inRange = [](const std::vector<int64_t> &values) {
        return std::all_of(values.begin(), values.end(),
                           [](int64_t v) { return v >= -kMaxTensorElements && v <= kMaxTensorElements; });
    };
    if (!inRange(strides) || !inRange(dilations) || !inRange(pads) || !inRange(kernelShape) ||
        !inRange(outputPadding) || !inRange(outputShape))
        ctx.fail("an attribute is larger than any tensor");
    for (int i = 0; i < s; ++i) {
        // The last spatial dimension lands in slot 2 whatever the rank: a 1-D signal uses slot 2
        // only and an image uses slots 1 and 2. Slots in front keep the defaults of ConvGeometry,
        // so the loops over three dimensions serve lower ranks as well.
        const int slot = 3 - s + i;
        g.in[slot] = xShape[size_t(2 + i)];
        g.kernel[slot] = kernelShape[size_t(i)];
        g.stride[slot] = strides[size_t(i)];
        g.dilation[slot] = dilations[size_t(i)];
        if (g.stride[slot] < 1 || g.dilation[slot] < 1 || g.kernel[slot] < 1)
            ctx.fail("strides, dilations and kernel sizes must be positive");
        if (pads[size_t(i)] < 0 || pads[size_t(i + s)] < 0)
            ctx.fail("negative padding");
        // The input length one window covers, gaps included: 3 taps with dilation 2 cover (3 - 1)
        // * 2 + 1 = 5 positions.
        const int64_t effective = (g.kernel[slot] - 1) * g.dilation[slot] + 1;
        if (!transposed) {
            if (autoPad == "SAME_UPPER" || autoPad == "SAME_LOWER") {
                // SAME fixes the output length at ceil(in / stride) and derives the padding from
                // it. For in = 8, stride 2 and kernel 3, outLen is 4 and total is 3 * 2 + 3 - 8 =
                // 1. SAME_UPPER puts the odd element at the end (0 and 1), SAME_LOWER at the
                // beginning (1 and 0). The max with 0 covers strides longer than the kernel, which
                // would give a negative total.
                const int64_t outLen = (g.in[slot] + g.stride[slot] - 1) / g.stride[slot];
                const int64_t total = std::max<int64_t>(0, (outLen - 1) * g.stride[slot] + effective - g.in[slot]);
                pads[size_t(i)] = autoPad == "SAME_UPPER" ? total / 2 : total - total / 2;
                pads[size_t(i + s)] = total - pads[size_t(i)];
            } else if (autoPad == "VALID") {
                pads[size_t(i)] = pads[size_t(i + s)] = 0;
            } else if (autoPad != "NOTSET") {
                ctx.fail("unknown auto_pad " + autoPad);
            }
            g.padBegin[slot] = pads[size_t(i)];
            g.padEnd[slot] = pads[size_t(i + s)];
            // How far the window can move from its first position. With in = 7, padding 1 and 1,
            // kernel 3 and stride 2 it is 6, which gives 6 / 2 + 1 = 4 outputs. A negative span
            // has to be refused before the division: -1 / 2 truncates to 0 and would report one
            // output for a window that does not fit.
            const int64_t span = g.in[slot] + g.padBegin[slot] + g.padEnd[slot] - effective;
            if (span < 0)
                ctx.fail("the kernel is larger than the padded input");
            g.out[slot] = span / g.stride[slot] + 1;
        } else {
            int64_t outLen;
            if (!outputShape.empty()) {
                if (int(outputShape.size()) != s)
                    ctx.fail("output_shape does not match the rank");
                outLen = outputShape[size_t(i)];
                // An explicit output_shape decides the length, and the padding follows from it,
                // replacing the pads attribute. For in = 4, stride 2, kernel 4 and a wanted length
                // of 8, total is 2 * 3 + 0 + 4 - 8 = 2, so one element is cropped at each end. An
                // odd total gives its extra element to the end for SAME_UPPER and to the beginning
                // otherwise.
                const int64_t total = g.stride[slot] * (g.in[slot] - 1) + outputPadding[size_t(i)] + effective - outLen;
                if (autoPad == "SAME_UPPER") {
                    pads[size_t(i)] = total / 2;
                    pads[size_t(i + s)] = total - total / 2;
                } else {
                    pads[size_t(i)] = total - total / 2;
                    pads[size_t(i + s)] = total / 2;
                }
            } else {
                if (autoPad == "SAME_UPPER" || autoPad == "SAME_LOWER") {
                    // SAME for a transposed convolution aims at in * stride outputs. With in = 4,
                    // stride 2 and kernel 3 the uncropped length is 9, so total is 1, and the
                    // formula below arrives at 8 again once that padding is taken off.
                    outLen = g.in[slot] * g.stride[slot];
                    const int64_t total =
                        g.stride[slot] * (g.in[slot] - 1) + outputPadding[size_t(i)] + effective - outLen;
                    pads[size_t(i)] = autoPad == "SAME_UPPER" ? total / 2 : total - total / 2;
                    pads[size_t(i + s)] = total - pads[size_t(i)];
                } else if (autoPad == "VALID") {
                    pads[size_t(i)] = pads[size_t(i + s)] = 0;
                }
                outLen = g.stride[slot] * (g.in[slot] - 1) + outputPadding[size_t(i)] + effective - pads[size_t(i)] -
                         pads[size_t(i + s)];
            }
            // A wanted length beyond what the kernel can reach shows up here as a negative pad: a
            // total of -1 splits into 0 and -1. A length of 0 passes, and convTransposeOp returns
            // an empty tensor for it.
            if (outLen < 0 || pads[size_t(i)] < 0 || pads[size_t(i + s)] < 0)
                ctx.fail("bad output size");
            g.padBegin[slot] = pads[size_t(i)];
            g.padEnd[slot] = pads[size_t(i + s)];
            g.out[slot] = outLen;
        }
    }
    return g;
}

// Column matrix [C*K, columns] of one image with C channels, for the output rows
// [rowBegin, rowEnd) of the flattened (depth, height) output grid; each row has out[2] columns.
void im2col(const float *x, int64_t channels, const ConvGeometry &g, float *col, int64_t rowBegin, int64_t rowEnd)
{
    const int64_t columns = (rowEnd - rowBegin) * g.out[2];
    const int64_t taps = g.kernel[0] * g.kernel[1] * g.kernel[2];
    // Each row of the column matrix (an input channel and a tap) is filled on its own.
    parallelFor(channels * taps, columns, [&](int64_t first, int64_t last) {
        for (int64_t k = first; k < last; ++k) {
            // Unpacks the row number into input channel and tap, the width running fastest. With a
            // 1 x 3 x 3 kernel there are 9 taps, so k = 14 is channel 1, kd = 0, kh = 5 / 3 = 1
            // and kw = 14 % 3 = 2. The weights are laid out in the same order, which is what lets
            // them multiply this matrix directly.
            const int64_t c = k / taps, kd = k % taps / (g.kernel[1] * g.kernel[2]),
                          kh = k % (g.kernel[1] * g.kernel[2]) / g.kernel[2], kw = k % g.kernel[2];
            float *row = col + k * columns;
            const float *plane = x + c * g.inSize();
            for (int64_t r = rowBegin; r < rowEnd; ++r) {
                const int64_t od = r / g.out[1], oh = r % g.out[1];
                const int64_t id = od * g.stride[0] - g.padBegin[0] + kd * g.dilation[0];
                const int64_t ih = oh * g.stride[1] - g.padBegin[1] + kh * g.dilation[1];
                float *dst = row + (r - rowBegin) * g.out[2];
                // A tap that falls into the depth or height padding is zero across the complete
                // output row, so the row needs no look at the input.
                if (id < 0 || id >= g.in[0] || ih < 0 || ih >= g.in[1]) {
                    std::fill(dst, dst + g.out[2], 0.0f);
                    continue;
                }
                const float *src = plane + (id * g.in[1] + ih) * g.in[2];
                int64_t iw = -g.padBegin[2] + kw * g.dilation[2];
                // With stride 1 and both ends of the run inside the input, the values of this tap
                // for neighbouring outputs are neighbours in the input and one copy does. For 8
                // outputs and an input width of 10, the taps starting at iw = 0, 1 and 2 qualify;
                // iw = 3 would run to position 10.
                if (g.stride[2] == 1 && iw >= 0 && iw + g.out[2] <= g.in[2]) {
                    std::memcpy(dst, src + iw, size_t(g.out[2]) * 4);
                    continue;
                }
                // Border rows and larger strides test each position, since iw may begin below 0 or
                // run past the end of the row; reading there would take values of a neighbouring
                // row.
                for (int64_t ow = 0; ow < g.out[2]; ++ow, iw += g.stride[2])
                    dst[ow] = (iw >= 0 && iw < g.in[2]) ? src[iw] : 0.0f;
            }
        }
    });
}

void im2col(const float *x, int64_t channels, const ConvGeometry &g, float *col)
{
    im2col(x, channels, g, col, 0, g.out[0] * g.out[1]);
}

namespace {

// out[q] = src[2q] for q < n (a row of a stride-2 convolution's columns), eight at a time with
// AVX2: the even ones of 16 values, never reading past src[2(n - 1)].
__attribute__((target("avx2"))) void copyEvenAvx2(const float *src, float *out, int64_t n)
{
    int64_t q = 0;
    // The comparison is strict because a vector step loads src[2q] to src[2q + 15]. For n = 8 the
    // last value needed is src[14], and a full step would also touch src[15]. With q + 8 < n the
    // index 2q + 15 stays below 2(n - 1), and the scalar loop finishes the remainder.
    for (; q + 8 < n; q += 8) {
        const __m256 a = _mm256_loadu_ps(src + 2 * q), b = _mm256_loadu_ps(src + 2 * q + 8);
        const __m256 even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)); // a0 a2 b0 b2 | a4 a6 b4 b6
        // The shuffle works within each 128-bit half, so the pairs come out as a, b, a, b.
        // Permuting the 64-bit pairs with 0xd8 takes them in the order 0, 2, 1, 3, which puts both
        // pairs of a before those of b and restores the source order.
        _mm256_storeu_ps(out + q, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(even), 0xd8)));
    }
    for (; q < n; ++q)
        out[q] = src[2 * q];
}

void copyEven(const float *src, float *out, int64_t n)
{
    // The processor is asked once, when the static is first initialised. The AVX2 version is
    // compiled for that instruction set whatever the build flags, so it may run only behind this
    // test.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return copyEvenAvx2(src, out, n);
    for (int64_t q = 0; q < n; ++q)
        out[q] = src[2 * q];
}

// Columns of the column matrix built at once: bounds its memory for large images.
constexpr int64_t kColumnBudget = int64_t(1) << 22; // floats (16 MiB)

// The columns [column0, column0 + columns) of one image's column matrix [C*K, out positions]
// as a panel: C*K rows of `width` values, zero past `columns` (see im2col).
void convolutionPanel(const float *x, int64_t channels, const ConvGeometry &g, int64_t column0, int64_t columns,
                      int64_t width, float *panel)
{
    // Columns are numbered row after row over the output grid, so a block may begin in the middle
    // of a row. With 10 outputs in a row, column 23 is row 2, position 3.
    const int64_t ow0 = column0 % g.out[2], row0 = column0 / g.out[2];
    float *dst = panel;
    for (int64_t c = 0; c < channels; ++c) {
        const float *plane = x + c * g.inSize();
        for (int64_t kd = 0; kd < g.kernel[0]; ++kd)
            for (int64_t kh = 0; kh < g.kernel[1]; ++kh)
                for (int64_t kw = 0; kw < g.kernel[2]; ++kw, dst += width) {
                    int64_t j = 0, r = row0, ow = ow0;
                    while (j < columns) {
                        // A run ends at the end of the output row or of the block, whichever comes
                        // first, since the next output row reads from another place in the input.
                        // For 16 columns starting at position 3 of 10, the runs are 7 and 9 long.
                        const int64_t run = std::min(columns - j, g.out[2] - ow);
                        const int64_t od = r / g.out[1], oh = r % g.out[1];
                        const int64_t id = od * g.stride[0] - g.padBegin[0] + kd * g.dilation[0];
                        const int64_t ih = oh * g.stride[1] - g.padBegin[1] + kh * g.dilation[1];
                        float *out = dst + j;
                        if (id < 0 || id >= g.in[0] || ih < 0 || ih >= g.in[1]) {
                            std::fill(out, out + run, 0.0f);
                        } else {
                            const float *src = plane + (id * g.in[1] + ih) * g.in[2];
                            const int64_t s = g.stride[2], offset = kw * g.dilation[2] - g.padBegin[2];
                            int64_t iw = ow * s + offset;
                            if (s == 1 && iw >= 0 && iw + run <= g.in[2]) {
                                std::memcpy(out, src + iw, size_t(run) * sizeof(float));
                            } else if (s == 2 && iw >= 0 && iw + 2 * (run - 1) < g.in[2]) {
                                // Here just the last value read, iw + 2 * (run - 1), is known to
                                // be inside the input, which is why copyEven must not read past
                                // it.
                                copyEven(src + iw, out, run);
                            } else {
                                for (int64_t q = 0; q < run; ++q, iw += s)
                                    out[q] = (iw >= 0 && iw < g.in[2]) ? src[iw] : 0.0f;
                            }
                        }
                        j += run;
                        ow = 0;
                        ++r;
                    }
                    // The product works on panels of a fixed width, so the lanes past the last
                    // column are cleared instead of keeping values from an earlier panel.
                    std::fill(dst + columns, dst + width, 0.0f);
                }
    }
}

// Tries the routes from the most to the least specialised: straight from the input, then the
// packed weights (Winograd or blocks of panels), then sgemm on an explicit column matrix. A route
// that does not fit leaves the inputs untouched and falls through to the next, so the checks of
// the general route are the ones that report malformed inputs.
void convOp(OpContext &ctx)
{
    // Depthwise convolutions and those of a few input channels, straight from the input.
    if (convolveDirectly(ctx))
        return;
    // A residual added before the activation (a fourth input, set by the loader's fusion) and
    // weights held packed only: the fast path below, or the original nodes.
    const bool residual = ctx.inputs.size() > 3 && ctx.has(3);
    const PackedRows *packed = ctx.node.packedRows.get();
    if (packed && !ctx.has(1)) {
        const Tensor &x = ctx.in(0);
        const std::vector<int64_t> &ws = packed->shape();
        const float *bias = ctx.has(2) ? ctx.in(2).data<float>() : nullptr;
        // The ranks are compared first, because the indices into both shapes rely on it. Grouped
        // convolutions and a bias of the wrong type or length are left to the code further down.
        if (x.type == DType::Float && x.rank() == ws.size() && x.shape[1] == ws[1] &&
            ctx.node.attrInt("group", 1) == 1 &&
            (!ctx.has(2) || (ctx.in(2).type == DType::Float && ctx.in(2).count() == ws[0]))) {
            const ConvGeometry g = convGeometry(ctx, x.shape, std::vector<int64_t>(ws.begin() + 2, ws.end()), false);
            std::vector<int64_t> outShape = {x.shape[0], ws[0]};
            for (int i = 0; i < g.spatial; ++i)
                outShape.push_back(g.out[3 - g.spatial + i]);
            // The product is added element by element in the residual's own layout, so its shape
            // must equal the output's exactly. A residual that would need broadcasting goes to
            // runFusedNodes instead.
            const bool fits = !residual || (ctx.in(3).type == DType::Float && ctx.in(3).shape == outShape);
            if (fits && elementCount(outShape) == 0) {
                ctx.out(0) = Tensor(DType::Float, outShape); // nothing to compute
                return;
            }
            if (fits) {
                const int64_t m = ws[0], c = ws[1], outSize = g.outSize(), inSize = g.inSize();
                // The product is added onto the residual: in its own storage when this is its
                // last reader, else onto a copy.
                Tensor out;
                if (residual) {
                    // The address is taken before outputOver, and comparing it with the output's
                    // tells whether the storage was taken over. The copy runs just when it was
                    // not; keep this order, as the input may have given up its storage afterwards.
                    const float *res = ctx.in(3).data<float>();
                    out = ctx.outputOver(3, DType::Float, outShape);
                    float *o = out.data<float>();
                    if (o != res)
                        parallelFor(out.count(), 1, [&](int64_t i0, int64_t i1) {
                            std::memcpy(o + i0, res + i0, size_t(i1 - i0) * sizeof(float));
                        });
                } else {
                    out = Tensor(DType::Float, outShape, Tensor::Uninitialized{});
                }
                if (ctx.node.winograd && winogradApplies(g) && ctx.node.winograd->channels() == c) {
                    winogradConvolution(*ctx.node.winograd, x.data<float>(), x.shape[0], g, bias,
                                        kernels::Activation(ctx.node.fusedActivation), residual, out.data<float>());
                    ctx.out(0) = std::move(out);
                    return;
                }
                // With stride 1 over one or two dimensions, the columns of a block of positions in
                // one output row whose taps all fall inside the input lie side by side in the input:
                // read there, not copied (the blocks at the borders go through panels).
                const bool direct =
                    g.kernel[0] == 1 && g.in[0] == 1 && g.out[0] == 1 && g.stride[1] == 1 && g.stride[2] == 1;
                // The distance from a block's first input value to each tap, in the row order of
                // the panels: channel, then height, then width. For a 10 x 10 input without
                // dilation, channel 1, kh = 1, kw = 2 lies at 100 + 10 + 2 = 112. The distances
                // depend on neither the image nor the position, so they are built once.
                std::vector<int64_t> offsets;
                if (direct) {
                    offsets.reserve(size_t(c * g.kernel[1] * g.kernel[2]));
                    for (int64_t ci = 0; ci < c; ++ci)
                        for (int64_t kh = 0; kh < g.kernel[1]; ++kh)
                            for (int64_t kw = 0; kw < g.kernel[2]; ++kw)
                                offsets.push_back(ci * inSize + kh * g.dilation[1] * g.in[2] + kw * g.dilation[2]);
                }
                // The distance from the first tap to the last along each dimension: 3 taps with
                // dilation 2 reach 4 further.
                const int64_t reachH = (g.kernel[1] - 1) * g.dilation[1], reachW = (g.kernel[2] - 1) * g.dilation[2];
                for (int64_t b = 0; b < x.shape[0]; ++b) {
                    const float *xb = x.data<float>() + b * c * inSize;
                    DirectColumns columns;
                    if (direct) {
                        columns.offsets = offsets.data();
                        // Gives the address of the first tap of a block, or null when the block
                        // crosses the end of an output row or one of its taps leaves the input.
                        // For width 10, kernel 3 and padding 1, in a row clear of the top and
                        // bottom borders, a block at column 0 starts at iw = -1 and gets null. One
                        // at column 1 of width 8 ends at 0 + 7 + 2 = 9 and is read in place; width
                        // 9 would end at 10.
                        columns.base = [&, xb](int64_t column0, int64_t width) -> const float * {
                            const int64_t oh = column0 / g.out[2], ow = column0 % g.out[2];
                            const int64_t ih = oh - g.padBegin[1], iw = ow - g.padBegin[2];
                            if (ow + width > g.out[2] || ih < 0 || ih + reachH >= g.in[1] || iw < 0 ||
                                iw + width - 1 + reachW >= g.in[2])
                                return nullptr;
                            return xb + ih * g.in[2] + iw;
                        };
                    }
                    rowBlockProduct(
                        *packed, outSize,
                        [&](int64_t column0, int64_t count, int64_t width, float *panel) {
                            convolutionPanel(xb, c, g, column0, count, width, panel);
                        },
                        out.data<float>() + b * m * outSize, outSize, bias,
                        kernels::Activation(ctx.node.fusedActivation), nullptr, direct ? &columns : nullptr, residual);
                }
                ctx.out(0) = std::move(out);
                return;
            }
        }
    }
    // The code below has no step that adds a residual, so a fused node must leave here whenever
    // the packed route was not taken.
    if (residual)
        return runFusedNodes(ctx);
    Tensor unpacked;
    if (!ctx.has(1)) {
        if (!packed)
            ctx.fail("the weights are missing");
        // The plain weights are rebuilt into a local that lives until the end of the function,
        // because w refers to it through all the products below.
        unpacked = packed->unpacked();
    }
    const Tensor &x = ctx.in(0), &w = ctx.has(1) ? ctx.in(1) : unpacked;
    if (x.type != DType::Float || w.type != DType::Float)
        ctx.fail("needs float inputs");
    if (x.rank() < 3 || w.rank() != x.rank())
        ctx.fail("input and weight ranks do not fit");
    const int64_t group = ctx.node.attrInt("group", 1);
    const int64_t n = x.shape[0], c = x.shape[1], m = w.shape[0], cg = w.shape[1];
    // The weights hold the input channels of one group only. With 8 input channels, 16 output
    // channels and 4 groups, cg must be 2 and each group yields mg = 4 output channels.
    if (group < 1 || c % group || m % group || c / group != cg)
        ctx.fail("channels do not match the groups");
    std::vector<int64_t> kernelShape =
        ctx.node.attrInts("kernel_shape", std::vector<int64_t>(w.shape.begin() + 2, w.shape.end()));
    // The attribute is a cross-check: the weights' own shape decides the kernel, and a node that
    // disagrees with it is refused.
    if (kernelShape != std::vector<int64_t>(w.shape.begin() + 2, w.shape.end()))
        ctx.fail("kernel_shape does not match the weights");
    const ConvGeometry g = convGeometry(ctx, x.shape, kernelShape, false);
    const float *bias = nullptr;
    if (ctx.has(2)) {
        if (ctx.in(2).type != DType::Float || ctx.in(2).count() != m)
            ctx.fail("bias does not match the output channels");
        bias = ctx.in(2).data<float>();
    }
    std::vector<int64_t> outShape = {n, m};
    for (int i = 0; i < g.spatial; ++i)
        outShape.push_back(g.out[3 - g.spatial + i]);
    Tensor out(DType::Float, outShape, Tensor::Uninitialized{});
    if (out.count() == 0) { // nothing to compute, however many images or groups of nothing
        ctx.out(0) = std::move(out);
        return;
    }
    // K is the inner dimension of the product, one row of the column matrix for each input channel
    // of the group and tap. The weights of a group read as an [mg, K] matrix without being moved.
    const int64_t mg = m / group, K = cg * g.kernelSize(), outSize = g.outSize(), inSize = g.inSize();
    // For a 1 x 1 kernel without stride or padding the column matrix would be a copy of the input,
    // so sgemm reads the group's channels directly.
    const bool pointwise = g.kernelSize() == 1 && g.stride[0] == 1 && g.stride[1] == 1 && g.stride[2] == 1 &&
                           g.padBegin[0] == 0 && g.padBegin[1] == 0 && g.padBegin[2] == 0 && g.padEnd[0] == 0 &&
                           g.padEnd[1] == 0 && g.padEnd[2] == 0;
    const auto activation = kernels::Activation(ctx.node.fusedActivation);
    const int64_t rows = g.out[0] * g.out[1];
    // As many output rows as the budget holds, but at least one, even if that row alone exceeds
    // it. With K = 576 and 1000 outputs in a row, 4194304 / 576000 gives 7 rows. The upper bound
    // is kept at 1 or more because std::clamp needs its limits in order.
    const int64_t rowsPerBlock =
        std::clamp<int64_t>(kColumnBudget / std::max<int64_t>(1, K * g.out[2]), 1, std::max<int64_t>(rows, 1));
    Workspace<float> col;
    // The buffer is left empty for a single row over the budget, since the workers there build
    // panels of their own. Otherwise it holds one block, or the complete image if that is smaller,
    // and is reused for the next groups and images.
    if (!pointwise)
        col = Workspace<float>(rows == 1 && K * g.out[2] > kColumnBudget ? 0 : K * std::min(rows, rowsPerBlock) * g.out[2],
                               Workspace<float>::Zeroed{});
    for (int64_t b = 0; b < n; ++b) {
        for (int64_t gi = 0; gi < group; ++gi) {
            const float *xg = x.data<float>() + (b * c + gi * cg) * inSize;
            float *dst = out.data<float>() + (b * m + gi * mg) * outSize;
            // Bias and activation of each block of output channels × positions as it is done.
            auto finish = [&](int64_t firstColumn) -> ProductEpilogue {
                // An empty epilogue tells sgemm that there is nothing to do after the product,
                // which spares a pass over the output when there is neither a bias nor an
                // activation.
                if (!bias && activation == kernels::Activation::none)
                    return {};
                return [&, firstColumn](int64_t j0, int64_t channels, int64_t c0, int64_t columns) {
                    // The epilogue is given channel and column numbers relative to its own
                    // product. firstColumn moves them to the block's place in the output plane,
                    // and gi * mg + j finds the bias, which is numbered over all groups.
                    for (int64_t j = j0; j < j0 + channels; ++j)
                        kernels::biasActivation(dst + j * outSize + firstColumn + c0, columns,
                                                bias ? bias[gi * mg + j] : 0.0f, activation);
                };
            };
            if (pointwise) {
                sgemm(false, false, mg, outSize, K, 1.0f, w.data<float>() + gi * mg * K, K, xg, outSize, 0.0f, dst,
                      outSize, finish(0));
            } else if (rows == 1 && K * g.out[2] > kColumnBudget) {
                // One long row (a 1-D signal): blocks of output positions shared out over the
                // workers, each building its own columns and multiplying them (one pass, no
                // column matrix of the whole signal).
                const int64_t width = 512, parts = (g.out[2] + width - 1) / width;
                const float *weights = w.data<float>() + gi * mg * K;
                parallelFor(parts, mg * width * K, [&](int64_t part0, int64_t part1) {
                    // Each worker thread keeps its panel between calls, so the resize allocates
                    // only when a larger one is needed. Sharing one panel would let the parts
                    // overwrite each other's columns.
                    thread_local std::vector<float> panel;
                    panel.resize(size_t(K * width));
                    for (int64_t part = part0; part < part1; ++part) {
                        // The last part takes what is left: 1300 outputs make 3 parts, of 512, 512
                        // and 276 columns.
                        const int64_t p0 = part * width, columns = std::min(width, g.out[2] - p0);
                        for (int64_t kr = 0; kr < K; ++kr) {
                            const int64_t ch = kr / g.kernel[2], kw = kr % g.kernel[2];
                            const float *src = xg + ch * inSize;
                            float *row = panel.data() + kr * columns;
                            int64_t iw = p0 * g.stride[2] - g.padBegin[2] + kw * g.dilation[2];
                            if (g.stride[2] == 1 && iw >= 0 && iw + columns <= g.in[2]) {
                                std::memcpy(row, src + iw, size_t(columns) * 4);
                                continue;
                            }
                            for (int64_t j = 0; j < columns; ++j, iw += g.stride[2])
                                row[j] = (iw >= 0 && iw < g.in[2]) ? src[iw] : 0.0f;
                        }
                        // Inside a worker the product runs on this thread alone.
                        sgemm(false, false, mg, columns, K, 1.0f, weights, K, panel.data(), columns, 0.0f, dst + p0,
                              outSize, finish(p0));
                    }
                });
            } else {
                // Each block reuses the same column buffer, so its product must be finished before
                // the next im2col. The leading dimension of the output remains outSize, which sets
                // the blocks side by side within each output channel's plane.
                for (int64_t r0 = 0; r0 < rows; r0 += rowsPerBlock) {
                    const int64_t r1 = std::min(rows, r0 + rowsPerBlock), columns = (r1 - r0) * g.out[2];
                    im2col(xg, cg, g, col.data(), r0, r1);
                    sgemm(false, false, mg, columns, K, 1.0f, w.data<float>() + gi * mg * K, K, col.data(), columns,
                          0.0f, dst + r0 * g.out[2], outSize, finish(r0 * g.out[2]));
                }
            }
        }
    }
    ctx.out(0) = std::move(out);
}

} // namespace

// The weights [C, M, K] of a one-dimensional ConvTranspose of one group and stride s as the
// convolution of its s output phases: row r · M + j, column c · T + u holds the tap
// r + s · (T − 1 − u) of output channel j and input channel c (zero past K), T = ceil(K / s).
std::shared_ptr<const PackedRows> convTransposePhases(const Tensor &w, int64_t s)
{
    const int64_t c = w.shape[0], mg = w.shape[1], K = w.shape[2], T = (K + s - 1) / s, depth = c * T;
    std::vector<float> phased(size_t(s * mg * depth), 0.0f);
    const float *pw = w.data<float>();
    // Tap k belongs to phase k % s, and its place k / s within the phase is reversed, since a
    // convolution runs forwards over the input. For K = 5 and s = 2, T is 3: tap 3 goes to phase
    // 1, column 1, and tap 4 to phase 0, column 0. Column 0 of phase 1 would be tap 5, which does
    // not exist, and keeps its zero.
    for (int64_t ci = 0; ci < c; ++ci)
        for (int64_t j = 0; j < mg; ++j)
            for (int64_t k = 0; k < K; ++k)
                phased[size_t(((k % s) * mg + j) * depth + ci * T + (T - 1 - k / s))] = pw[(ci * mg + j) * K + k];
    // The shape is recorded as that of a convolution with s · M output channels, C input channels
    // and T taps. convTransposeOp compares it before it uses packed phases.
    return std::make_shared<const PackedRows>(gemmKernel(), phased.data(), s * mg, depth,
                                              std::vector<int64_t>{s * mg, c, T});
}

namespace {

// Runs a one-dimensional, ungrouped and undilated case as s interleaved convolutions on the packed
// kernels. The other cases multiply by the transposed weights and add each tap's contribution into
// the output. Both routes take the geometry from convGeometry and return early for an empty
// output.
void convTransposeOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0), &w = ctx.in(1);
    if (x.type != DType::Float || w.type != DType::Float)
        ctx.fail("needs float inputs");
    if (x.rank() < 3 || w.rank() != x.rank())
        ctx.fail("input and weight ranks do not fit");
    const int64_t group = ctx.node.attrInt("group", 1);
    const int64_t n = x.shape[0], c = x.shape[1], mg = w.shape[1];
    // The weights of a transposed convolution start with the input channels, [C, M / group, ...],
    // so their first dimension is compared with c and the output channels follow as mg * group.
    if (group < 1 || c % group || w.shape[0] != c)
        ctx.fail("channels do not match the groups");
    const int64_t m = mg * group, cg = c / group;
    std::vector<int64_t> kernelShape =
        ctx.node.attrInts("kernel_shape", std::vector<int64_t>(w.shape.begin() + 2, w.shape.end()));
    if (kernelShape != std::vector<int64_t>(w.shape.begin() + 2, w.shape.end()))
        ctx.fail("kernel_shape does not match the weights");
    const ConvGeometry g = convGeometry(ctx, x.shape, kernelShape, true);
    const float *bias = nullptr;
    if (ctx.has(2)) {
        if (ctx.in(2).type != DType::Float || ctx.in(2).count() != m)
            ctx.fail("bias does not match the output channels");
        bias = ctx.in(2).data<float>();
    }
    std::vector<int64_t> outShape = {n, m};
    for (int i = 0; i < g.spatial; ++i)
        outShape.push_back(g.out[3 - g.spatial + i]);
    const int64_t K = g.kernelSize(), inSize = g.inSize(), outSize = g.outSize();
    if (elementCount(outShape) == 0) { // nothing to compute, however many images or groups of nothing
        ctx.out(0) = Tensor(DType::Float, outShape);
        return;
    }
    if (group == 1 && g.spatial == 1 && g.dilation[2] == 1 && inSize > 0 && outSize > 0 &&
        gemmKernel() != GemmKernel::blas) {
        // One dimension, stride s: the outputs at ow with (ow + pad) mod s = r are a plain
        // convolution of the input with the taps r, r + s, r + 2s... (reversed). All s phases
        // are one convolution with s · M output rows and T = ceil(K / s) taps, run on the packed
        // kernels (its columns read in place away from the borders), and its rows are then
        // interleaved into the output.
        const int64_t s = g.stride[2], pad = g.padBegin[2], inW = g.in[2], outW = g.out[2];
        const int64_t T = (K + s - 1) / s, rowsOut = s * mg, depth = c * T;
        // Division rounding towards minus infinity, which C++ does not do for negative values: -3
        // over 2 gives -((3 + 1) / 2) = -2, where -3 / 2 would be -1. The bounds computed with it
        // can involve negative numerators.
        const auto floorDiv = [](int64_t a, int64_t q) { return a >= 0 ? a / q : -((-a + q - 1) / q); };
        // Output ow takes its value from column q = floor((ow + pad) / s), so the columns needed
        // run from that of ow = 0 to that of the last output. With s = 2, pad = 1 and outW = 8, q
        // runs from 0 to 4 and columns is 5.
        const int64_t q0 = floorDiv(pad, s), columns = floorDiv(outW - 1 + pad, s) + 1 - q0;
        std::vector<float> rowBias(size_t(rowsOut), 0.0f);
        // Row r * mg + j of the product is phase r of output channel j, so each channel's bias is
        // repeated for each phase. Adding it in the product spares a pass over the output.
        for (int64_t r = 0; r < s; ++r)
            for (int64_t j = 0; j < mg; ++j)
                rowBias[size_t(r * mg + j)] = bias ? bias[j] : 0.0f;
        // The phases' weights as the loader packed them, else packed now.
        std::shared_ptr<const PackedRows> packedNow;
        const PackedRows *phases = ctx.node.packedRows.get();
        // Phases packed earlier are used only if their shape agrees with this node's stride,
        // channels and taps; otherwise they are built here and kept alive by packedNow until the
        // function returns.
        if (!phases || phases->shape() != std::vector<int64_t>{rowsOut, c, T}) {
            packedNow = convTransposePhases(w, s);
            phases = packedNow.get();
        }
        const PackedRows &packedPhases = *phases;
        // The taps are already reversed in the packed weights, so the addresses simply ascend: tap
        // u of channel ci lies u values after the block's start in that channel.
        std::vector<int64_t> offsets(static_cast<size_t>(depth));
        for (int64_t ci = 0; ci < c; ++ci)
            for (int64_t u = 0; u < T; ++u)
                offsets[size_t(ci * T + u)] = ci * inSize + u;
        Tensor out(DType::Float, outShape, Tensor::Uninitialized{});
        const Workspace<float> y(checkedProduct(rowsOut, columns), Workspace<float>::Zeroed{});
        for (int64_t b = 0; b < n; ++b) {
            const float *xb = x.data<float>() + b * c * inSize;
            // Column q0 + jj of the phases' product reads the inputs q0 + jj − (T − 1) + u.
            const int64_t first = q0 - (T - 1);
            DirectColumns direct;
            direct.offsets = offsets.data();
            // Null sends the block to the panel callback, which puts zeros where taps leave the
            // input. With T = 2, q0 = 0 and inW = 4, first is -1: the block at column 0 would read
            // position -1 and is built as a panel, while the block at column 1 of width 3 ends at
            // 0 + 2 + 1 = 3 and is read in place.
            direct.base = [&](int64_t column0, int64_t width) -> const float * {
                const int64_t iw = first + column0;
                return iw >= 0 && iw + width - 1 + (T - 1) < inW ? xb + iw : nullptr;
            };
            rowBlockProduct(
                packedPhases, columns,
                [&](int64_t column0, int64_t count, int64_t width, float *panel) {
                    for (int64_t ci = 0; ci < c; ++ci)
                        for (int64_t u = 0; u < T; ++u) {
                            float *dst = panel + (ci * T + u) * width;
                            const float *src = xb + ci * inSize;
                            const int64_t iw0 = first + column0 + u;
                            for (int64_t jj = 0; jj < count; ++jj) {
                                const int64_t iw = iw0 + jj;
                                dst[jj] = iw >= 0 && iw < inW ? src[iw] : 0.0f;
                            }
                            std::fill(dst + count, dst + width, 0.0f);
                        }
                },
                y.data(), columns, rowBias.data(), kernels::Activation::none, nullptr, &direct);
            float *ob = out.data<float>() + b * m * outSize;
            // Workers take whole output channels, so no two write the same row. Within a channel
            // the phases fill separate positions that together cover the row, which is why the
            // output may start uninitialised.
            parallelFor(mg, 2 * outW, [&](int64_t j0, int64_t j1) {
                for (int64_t j = j0; j < j1; ++j) {
                    float *orow = ob + j * outW;
                    for (int64_t r = 0; r < s; ++r) {
                        // ow = q · s + r − pad for the columns q − q0 that land inside the output.
                        const float *src = y.data() + (r * mg + j) * columns - q0;
                        // The first column whose output position is not negative: ceil((pad - r) /
                        // s), written as a negated floor. For s = 2, pad = 1 and outW = 8, phase 0
                        // runs over q = 1 to 4 and writes outputs 1, 3, 5 and 7; phase 1 runs over
                        // q = 0 to 3 and writes 0, 2, 4 and 6.
                        const int64_t qa = std::max(q0, -floorDiv(-(pad - r), s));
                        const int64_t qb = std::min(q0 + columns, floorDiv(outW - 1 + pad - r, s) + 1);
                        // src was moved back by q0 columns so that it can be indexed by q itself;
                        // the bounds keep q at or above q0.
                        for (int64_t q = qa; q < qb; ++q)
                            orow[q * s + r - pad] = src[q];
                    }
                }
            });
        }
        ctx.out(0) = std::move(out);
        return;
    }
    // The taps are added into this tensor with +=, so it has to start at zero and is created
    // without the Uninitialized tag.
    Tensor out(DType::Float, outShape);
    const Workspace<float> col(checkedProduct(mg * K, inSize), Workspace<float>::Zeroed{});
    for (int64_t b = 0; b < n; ++b)
        for (int64_t gi = 0; gi < group; ++gi) {
            // col [mg*K, inSize] = W_g^T [mg*K, cg] * X_g [cg, inSize]
            sgemm(true, false, mg * K, inSize, cg, 1.0f, w.data<float>() + gi * cg * mg * K, mg * K,
                  x.data<float>() + (b * c + gi * cg) * inSize, inSize, 0.0f, col.data(), inSize);
            float *dst = out.data<float>() + (b * m + gi * mg) * outSize;
            // The mirror image of im2col: each row of col holds one output channel and tap for all
            // input positions, and its values are added where that tap lands. With stride 2 and
            // padding 1, input 3 and tap 2 meet at output 6 - 1 + 2 = 7. Several taps can reach
            // the same output, so the values accumulate.
            for (int64_t j = 0; j < mg; ++j)
                for (int64_t kd = 0; kd < g.kernel[0]; ++kd)
                    for (int64_t kh = 0; kh < g.kernel[1]; ++kh)
                        for (int64_t kw = 0; kw < g.kernel[2]; ++kw) {
                            const float *row =
                                col.data() + (((j * g.kernel[0] + kd) * g.kernel[1] + kh) * g.kernel[2] + kw) * inSize;
                            float *plane = dst + j * outSize;
                            for (int64_t id = 0; id < g.in[0]; ++id) {
                                const int64_t od = id * g.stride[0] - g.padBegin[0] + kd * g.dilation[0];
                                // Contributions that land in the cropped padding, or past the end,
                                // are dropped.
                                if (od < 0 || od >= g.out[0])
                                    continue;
                                for (int64_t ih = 0; ih < g.in[1]; ++ih) {
                                    const int64_t oh = ih * g.stride[1] - g.padBegin[1] + kh * g.dilation[1];
                                    if (oh < 0 || oh >= g.out[1])
                                        continue;
                                    const float *src = row + (id * g.in[1] + ih) * g.in[2];
                                    float *orow = plane + (od * g.out[1] + oh) * g.out[2];
                                    for (int64_t iw = 0; iw < g.in[2]; ++iw) {
                                        const int64_t ow = iw * g.stride[2] - g.padBegin[2] + kw * g.dilation[2];
                                        if (ow >= 0 && ow < g.out[2])
                                            orow[ow] += src[iw];
                                    }
                                }
                            }
                        }
            // The bias goes in once, after all taps have been summed; inside the tap loops it
            // would be added again for each contribution.
            if (bias)
                for (int64_t j = 0; j < mg; ++j)
                    for (int64_t o = 0; o < outSize; ++o)
                        dst[j * outSize + o] += bias[gi * mg + j];
        }
    ctx.out(0) = std::move(out);
}

// ---- Pooling ----------------------------------------------------------------------------------

template<bool isMax>
void poolOp(OpContext &ctx)
{
    // Pooling shares the geometry of convolutions but treats each channel as a plane of its own.
    // Padding takes no part in the maximum, and enters an average through the divisor only.
    const Tensor &x = ctx.in(0);
    if (x.type != DType::Float)
        ctx.fail("needs a float input");
    if (x.rank() < 3)
        ctx.fail("needs spatial dimensions");
    const auto kernelShape = ctx.node.attrInts("kernel_shape");
    ConvGeometry g = convGeometry(ctx, x.shape, kernelShape, false);
    if (ctx.node.attrInt("ceil_mode", 0)) {
        for (int i = 0; i < 3; ++i) {
            const int64_t effective = (g.kernel[i] - 1) * g.dilation[i] + 1;
            const int64_t span = g.in[i] + g.padBegin[i] + g.padEnd[i] - effective;
            // Rounds the number of moves up, which lets the last window hang over the end. For in
            // = 6, kernel 3 and stride 2, span is 3 and the length becomes 3 instead of 2.
            int64_t outLen = (span + g.stride[i] - 1) / g.stride[i] + 1;
            // Rounding up may add a window that begins past the input and its leading padding. For
            // in = 3, kernel 1 and stride 3 the length would be 2, but the second window starts at
            // 3, so it is dropped again.
            if ((outLen - 1) * g.stride[i] >= g.in[i] + g.padBegin[i])
                --outLen; // a window must start inside
            g.out[i] = outLen;
        }
    }
    const bool includePad = ctx.node.attrInt("count_include_pad", 0) != 0;
    const int64_t n = x.shape[0], c = x.shape[1];
    std::vector<int64_t> outShape = {n, c};
    for (int i = 0; i < g.spatial; ++i)
        outShape.push_back(g.out[3 - g.spatial + i]);
    Tensor out(DType::Float, outShape);
    if (out.count() == 0) { // no window to take, however many channels of nothing
        ctx.out(0) = std::move(out);
        return;
    }
    const int64_t inSize = g.inSize(), outSize = g.outSize();
    // One spatial dimension without padding or dilation, whose windows all lie inside: each
    // channel on its own, the channels shared out over the workers.
    if (g.spatial == 1 && g.padBegin[2] == 0 && g.padEnd[2] == 0 && g.dilation[2] == 1 &&
        (g.out[2] - 1) * g.stride[2] + g.kernel[2] <= g.in[2]) {
        const int64_t k = g.kernel[2], stride = g.stride[2], len = g.out[2];
        parallelFor(n * c, inSize, [&](int64_t begin, int64_t end) {
            for (int64_t p = begin; p < end; ++p) {
                const float *src = x.data<float>() + p * inSize;
                float *dst = out.data<float>() + p * outSize;
                for (int64_t o = 0; o < len; ++o) {
                    const float *w = src + o * stride;
                    // The maximum starts from minus infinity so that a window of negative values
                    // still returns its largest one; starting from 0 would hide them.
                    float acc = isMax ? -std::numeric_limits<float>::infinity() : 0.0f;
                    for (int64_t j = 0; j < k; ++j)
                        acc = isMax ? std::max(acc, w[j]) : acc + w[j];
                    // The windows here lie entirely within the input, so the divisor is the kernel
                    // length whether or not padding is to be counted.
                    dst[o] = isMax ? acc : acc / float(k);
                }
            }
        });
        ctx.out(0) = std::move(out);
        return;
    }
    // The taps of a window along one dimension that fall inside the input, [first, last), and how
    // many fall before its end padding; the window visits only those, so a kernel far larger
    // than its input (which the padding allows) costs no more than the input.
    struct Taps {
        int64_t first, last, beforeEnd;
    };
    // Works out one window's limits along dimension i once, instead of testing each tap. With
    // padding 1, kernel 3 and input 5, window 0 starts at -1 and gets first = 1, last = 3 and
    // beforeEnd = 3: two taps hold values and three are within the padded length.
    const auto tapsOf = [&](int i, int64_t o) {
        const int64_t start = o * g.stride[i] - g.padBegin[i], d = g.dilation[i];
        // The number of taps that lie before limit, at most the kernel: ceil((limit - start) / d).
        // For start 4, limit 7 and dilation 2 it is 2, the taps at 4 and 6.
        const auto below = [&](int64_t limit) {
            return limit - start <= 0 ? int64_t(0) : std::min(g.kernel[i], (limit - start + d - 1) / d);
        };
        const int64_t last = below(g.in[i]);
        // Capping first at last keeps an empty window empty: a window that ends before the input
        // begins counts 0 taps instead of a negative number.
        return Taps{std::min(start >= 0 ? int64_t(0) : (-start + d - 1) / d, last), last, below(g.in[i] + g.padEnd[i])};
    };
    for (int64_t p = 0; p < n * c; ++p) {
        const float *src = x.data<float>() + p * inSize;
        float *dst = out.data<float>() + p * outSize;
        for (int64_t od = 0; od < g.out[0]; ++od) {
            const Taps td = tapsOf(0, od);
            for (int64_t oh = 0; oh < g.out[1]; ++oh) {
                const Taps th = tapsOf(1, oh);
                for (int64_t ow = 0; ow < g.out[2]; ++ow) {
                    const Taps tw = tapsOf(2, ow);
                    float acc = isMax ? -std::numeric_limits<float>::infinity() : 0.0f;
                    for (int64_t kd = td.first; kd < td.last; ++kd)
                        for (int64_t kh = th.first; kh < th.last; ++kh)
                            for (int64_t kw = tw.first; kw < tw.last; ++kw) {
                                const int64_t id = od * g.stride[0] - g.padBegin[0] + kd * g.dilation[0];
                                const int64_t ih = oh * g.stride[1] - g.padBegin[1] + kh * g.dilation[1];
                                const int64_t iw = ow * g.stride[2] - g.padBegin[2] + kw * g.dilation[2];
                                const float v = src[(id * g.in[1] + ih) * g.in[2] + iw];
                                acc = isMax ? std::max(acc, v) : acc + v;
                            }
                    if (!isMax) {
                        // Taps that hold input values, the divisor when padding is not counted.
                        // The product over the three dimensions works because the set of taps
                        // visited is a box.
                        const int64_t counted = (td.last - td.first) * (th.last - th.first) * (tw.last - tw.first);
                        // Taps up to the end of the trailing padding, leading padding included.
                        // Taps that ceil_mode pushes beyond it are not counted here, so the
                        // divisor can be smaller than the kernel.
                        const int64_t padded = td.beforeEnd * th.beforeEnd * tw.beforeEnd;
                        // At least 1, so that a window without a countable tap gives 0 instead of
                        // a division by zero.
                        acc /= float(std::max<int64_t>(1, includePad ? padded : counted));
                    }
                    dst[(od * g.out[1] + oh) * g.out[2] + ow] = acc;
                }
            }
        }
    }
    ctx.out(0) = std::move(out);
}

// Reduces everything after the channel dimension to one value while keeping the rank, so [2, 8, 5,
// 5] becomes [2, 8, 1, 1]. Sums run in double precision, since many floats may be added up. A
// channel without elements averages to 0, and its maximum is minus infinity.
template<bool isMax>
void globalPoolOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    if (x.type != DType::Float || x.rank() < 2)
        ctx.fail("needs a float input with channels");
    const int64_t nc = x.shape[0] * x.shape[1];
    // The guard avoids dividing by zero for a tensor without images or channels; the loop below
    // then has nothing to do.
    const int64_t size = nc ? x.count() / nc : 0;
    std::vector<int64_t> shape = {x.shape[0], x.shape[1]};
    for (size_t d = 2; d < x.rank(); ++d)
        shape.push_back(1);
    Tensor out(DType::Float, shape);
    for (int64_t p = 0; p < nc; ++p) {
        const float *src = x.data<float>() + p * size;
        double acc = isMax ? -std::numeric_limits<double>::infinity() : 0.0;
        for (int64_t i = 0; i < size; ++i)
            acc = isMax ? std::max(acc, double(src[i])) : acc + src[i];
        out.data<float>()[p] = float(isMax ? acc : acc / double(std::max<int64_t>(size, 1)));
    }
    ctx.out(0) = std::move(out);
}

// ---- Normalisations ---------------------------------------------------------------------------

void batchNormOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0), &scale = ctx.in(1), &bias = ctx.in(2), &mean = ctx.in(3), &var = ctx.in(4);
    if (x.type != DType::Float)
        ctx.fail("needs a float input");
    if (ctx.node.attrInt("training_mode", 0))
        ctx.fail("training mode is not supported");
    if (x.rank() < 2)
        ctx.fail("needs channels");
    const float eps = ctx.node.attrFloat("epsilon", 1e-5f);
    // Elements of one channel in one image, 1 for an input of rank 2. The max avoids a division by
    // zero when there are no images or channels.
    const int64_t n = x.shape[0], c = x.shape[1], inner = x.count() / std::max<int64_t>(1, n * c);
    for (const Tensor *t : {&scale, &bias, &mean, &var})
        if (t->count() != c || t->type != DType::Float)
            ctx.fail("parameters do not match the channels");
    Tensor out(DType::Float, x.shape);
    for (int64_t ch = 0; inner > 0 && ch < c; ++ch) {
        // Normalising, scaling and shifting are folded into one factor and one offset for each
        // channel. With scale 2, variance 4, mean 3, bias 1 and a negligible epsilon, a = 1 and b
        // = 1 - 3 = -2, so 5 becomes 3, the same as (5 - 3) / 2 * 2 + 1.
        const float a = scale.data<float>()[ch] / std::sqrt(var.data<float>()[ch] + eps);
        const float b = bias.data<float>()[ch] - mean.data<float>()[ch] * a;
        for (int64_t i = 0; i < n; ++i) {
            const float *src = x.data<float>() + (i * c + ch) * inner;
            float *dst = out.data<float>() + (i * c + ch) * inner;
            for (int64_t j = 0; j < inner; ++j)
                dst[j] = src[j] * a + b;
        }
    }
    ctx.out(0) = std::move(out);
}

// Normalises over the dimensions from axis to the last, treating the tensor as outer rows of len
// values. For shape [2, 3, 4] and axis -1 there are 6 rows of 4, and the optional statistics have
// shape [2, 3, 1].
void layerNormOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0), &scale = ctx.in(1);
    if (x.type != DType::Float || scale.type != DType::Float)
        ctx.fail("needs float inputs");
    const int64_t rank = int64_t(x.rank());
    const int64_t axis = normalizeAxis(ctx, ctx.node.attrInt("axis", -1), rank);
    const float eps = ctx.node.attrFloat("epsilon", 1e-5f);
    int64_t outer = 1;
    for (int64_t d = 0; d < axis; ++d)
        outer *= x.shape[size_t(d)];
    const int64_t len = outer ? x.count() / outer : 0;
    const std::vector<int64_t> normShape(x.shape.begin() + axis, x.shape.end());
    // Scale and bias are spread to the complete normalised shape beforehand, so the row kernel can
    // index them by position without knowing about broadcasting.
    const Tensor s = broadcastTo(ctx, scale, normShape);
    Tensor b;
    if (ctx.has(2))
        b = broadcastTo(ctx, ctx.in(2), normShape);
    Tensor out(DType::Float, x.shape, Tensor::Uninitialized{});
    std::vector<int64_t> statShape = x.shape;
    for (int64_t d = axis; d < rank; ++d)
        statShape[size_t(d)] = 1;
    Tensor meanOut(DType::Float, statShape), invStdOut(DType::Float, statShape);
    // Without a third input b stays undefined and the kernel gets a null bias.
    const float *scales = s.data<float>(), *biases = b.defined() ? b.data<float>() : nullptr;
    // Three passes over each row (sums, squares, the result), in double precision.
    parallelFor(outer, len * 16, [&](int64_t o0, int64_t o1) {
        for (int64_t o = o0; o < o1; ++o)
            kernels::layerNormRow(x.data<float>() + o * len, out.data<float>() + o * len, len, scales, biases, eps,
                                  meanOut.data<float>()[o], invStdOut.data<float>()[o]);
    });
    ctx.out(0) = std::move(out);
    // The row kernel writes the mean and the inverse deviation in any case; they are handed over
    // only when the node has outputs for them.
    if (ctx.outputCount() > 1)
        ctx.out(1) = std::move(meanOut);
    if (ctx.outputCount() > 2)
        ctx.out(2) = std::move(invStdOut);
}

// Each channel of each image is normalised by its own mean and variance, then scaled and shifted
// by the channel's parameters. Unlike batchNormOp it takes its statistics from the input itself.
void instanceNormOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0), &scale = ctx.in(1), &bias = ctx.in(2);
    if (x.type != DType::Float || x.rank() < 3)
        ctx.fail("needs a float input with spatial dimensions");
    const float eps = ctx.node.attrFloat("epsilon", 1e-5f);
    const int64_t n = x.shape[0], c = x.shape[1], inner = x.count() / std::max<int64_t>(1, n * c);
    if (scale.count() != c || bias.count() != c || scale.type != DType::Float || bias.type != DType::Float)
        ctx.fail("parameters do not match the channels");
    Tensor out(DType::Float, x.shape, Tensor::Uninitialized{});
    // The channels shared out over the workers (an empty input has none to normalise).
    parallelFor(inner > 0 ? n * c : 0, 4 * inner, [&](int64_t p0, int64_t p1) {
        for (int64_t p = p0; p < p1; ++p) {
            // p counts the channels of all images in a row, so the remainder selects the
            // parameters, which the images share. With 3 channels, p = 7 is channel 1 of image 2.
            const int64_t ch = p % c;
            const float *src = x.data<float>() + p * inner;
            float *dst = out.data<float>() + p * inner;
            double sum = 0, sq = 0;
            for (int64_t j = 0; j < inner; ++j)
                sum += src[j];
            const double mean = inner ? sum / double(inner) : 0.0;
            // The second pass sums squared distances from the finished mean. In double precision
            // this keeps more digits than subtracting two large sums when the values lie far from
            // zero.
            for (int64_t j = 0; j < inner; ++j)
                sq += (src[j] - mean) * (src[j] - mean);
            // The variance divides by the element count, not by one less. Epsilon sits inside the
            // root, so a constant channel has a finite factor, and its output is just the bias.
            const float inv = float(1.0 / std::sqrt((inner ? sq / double(inner) : 0.0) + double(eps)));
            for (int64_t j = 0; j < inner; ++j)
                dst[j] = float(src[j] - mean) * inv * scale.data<float>()[ch] + bias.data<float>()[ch];
        }
    });
    ctx.out(0) = std::move(out);
}

// ---- Recurrent layers -------------------------------------------------------------------------

using Activation = float (*)(float, float, float);
// Chooses the form in which the argument of exp is not positive. For x = -100 the first form would
// need exp(100), which overflows a float, while exp(x) / (1 + exp(x)) keeps the tiny result.
float actSigmoid(float x, float, float)
{
    return x >= 0 ? 1.0f / (1.0f + std::exp(-x)) : std::exp(x) / (1.0f + std::exp(x));
}
float actTanh(float x, float, float)
{
    return std::tanh(x);
}
float actRelu(float x, float, float)
{
    return x > 0 ? x : 0.0f;
}
float actHardSigmoid(float x, float a, float b)
{
    return std::max(0.0f, std::min(1.0f, a * x + b));
}
float actLeakyRelu(float x, float a, float)
{
    return x < 0 ? a * x : x;
}
float actAffine(float x, float a, float b)
{
    return a * x + b;
}
float actScaledTanh(float x, float a, float b)
{
    return a * std::tanh(b * x);
}

// An activation with its parameters. The functions share one signature, so callers pass alpha and
// beta without knowing whether they are used.
struct ActivationSpec {
    Activation f;
    float alpha, beta;
};

// Returns one entry for each activation of a direction, with the second direction's after the
// first's: lstmCellSpec reads from d * 3 and gruOp from d * 2. Without an activations attribute
// each direction gets the defaults.
std::vector<ActivationSpec> recurrentActivations(const OpContext &ctx, std::vector<std::string> defaults,
                                                 int directions)
{
    const Attribute *names = ctx.node.attribute("activations");
    std::vector<std::string> list;
    if (names)
        list = names->strings;
    const size_t perDirection = defaults.size();
    if (list.empty())
        for (int d = 0; d < directions; ++d)
            list.insert(list.end(), defaults.begin(), defaults.end());
    if (list.size() == perDirection && directions == 2)
        list.insert(list.end(), defaults.begin(), defaults.end());
    if (list.size() != perDirection * size_t(directions))
        ctx.fail("wrong number of activations");
    const auto alphas = ctx.node.attrFloats("activation_alpha"), betas = ctx.node.attrFloats("activation_beta");
    std::vector<ActivationSpec> out;
    size_t ai = 0, bi = 0;
    for (const auto &name : list) {
        ActivationSpec spec{nullptr, 0, 0};
        std::string lower = name;
        // Names are matched without regard to case.
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        if (lower == "sigmoid")
            spec.f = actSigmoid;
        else if (lower == "tanh")
            spec.f = actTanh;
        else if (lower == "relu")
            spec.f = actRelu;
        else if (lower == "hardsigmoid") {
            spec = {actHardSigmoid, 0.2f, 0.5f};
        } else if (lower == "leakyrelu") {
            spec = {actLeakyRelu, 0.01f, 0};
        } else if (lower == "affine") {
            spec = {actAffine, 1.0f, 0.0f};
        } else if (lower == "scaledtanh") {
            spec = {actScaledTanh, 1.0f, 1.0f};
        } else
            ctx.fail("unsupported activation " + name);
        // The parameter lists hold values only for the activations that take them, so they are
        // consumed in order and not by position. For HardSigmoid, Tanh, LeakyRelu with alphas 0.3
        // and 0.1, the first goes to HardSigmoid and the second to LeakyRelu. When a list runs
        // out, the defaults above remain.
        if (spec.f == actHardSigmoid || spec.f == actLeakyRelu || spec.f == actAffine || spec.f == actScaledTanh) {
            if (ai < alphas.size())
                spec.alpha = alphas[ai++];
            // LeakyRelu has no beta and must not use one up, or the activations after it would get
            // the wrong value.
            if (spec.f != actLeakyRelu && bi < betas.size())
                spec.beta = betas[bi++];
        }
        out.push_back(spec);
    }
    return out;
}

// Common shapes of LSTM and GRU.
struct RecurrentShapes {
    // Sizes with the layout already resolved: seq is the number of steps and batch the number of
    // sequences wherever they stood in X. directions is 1 or 2.
    int64_t seq, batch, input, hidden, directions;
    // Affects only how inputs are read and outputs are written; the loops in between work in
    // sequence-first order.
    bool batchFirst;
};

// Checks, before any is made, that the layer's working values fit: the input in sequence order,
// the input projections of every gate and the outputs of every step.
void requireRecurrentRoom(const RecurrentShapes &s, int gates)
{
    const int64_t steps = checkedProduct(s.seq, s.batch);
    requireRoom(checkedProduct(steps, s.input), sizeof(float));
    // Usually the largest of the three: 100 steps of 8 sequences with 2 directions, 4 gates and
    // 256 hidden units take 800 * 2048 = 1638400 floats.
    requireRoom(checkedProduct(steps, checkedProduct(s.directions * gates, s.hidden)), sizeof(float));
    requireRoom(checkedProduct(steps, checkedProduct(s.directions, s.hidden)), sizeof(float));
}

// Derives the sizes of an LSTM (4 gates) or GRU (3 gates) and checks the weights against them, so
// the loops that follow can index W and R without further tests.
RecurrentShapes recurrentShapes(const OpContext &ctx, int gates)
{
    const Tensor &x = ctx.in(0), &w = ctx.in(1), &r = ctx.in(2);
    if (x.type != DType::Float || w.type != DType::Float || r.type != DType::Float)
        ctx.fail("needs float inputs");
    if (x.rank() != 3 || w.rank() != 3 || r.rank() != 3)
        ctx.fail("inputs must have rank 3");
    RecurrentShapes s;
    s.batchFirst = ctx.node.attrInt("layout", 0) == 1;
    s.seq = s.batchFirst ? x.shape[1] : x.shape[0];
    s.batch = s.batchFirst ? x.shape[0] : x.shape[1];
    s.input = x.shape[2];
    const std::string direction = ctx.node.attrString("direction", "forward");
    if (direction != "forward" && direction != "reverse" && direction != "bidirectional")
        ctx.fail("unknown direction " + direction);
    s.directions = direction == "bidirectional" ? 2 : 1;
    // The division may truncate, and the comparison with gates * hidden below catches it: 10 rows
    // for 4 gates give 2, and 10 differs from 8.
    s.hidden = w.shape[1] / gates;
    if (ctx.node.hasAttr("hidden_size") && ctx.node.attrInt("hidden_size", s.hidden) != s.hidden)
        ctx.fail("hidden_size does not match W");
    if (w.shape[0] != s.directions || w.shape[1] != gates * s.hidden || w.shape[2] != s.input)
        ctx.fail("W has the wrong shape");
    if (r.shape[0] != s.directions || r.shape[1] != gates * s.hidden || r.shape[2] != s.hidden)
        ctx.fail("R has the wrong shape");
    requireRecurrentRoom(s, gates);
    return s;
}

// Reads an optional [dirs, batch, hidden] state (or [batch, dirs, hidden] in batch-first layout).
std::vector<float> initialState(const OpContext &ctx, size_t index, const RecurrentShapes &s)
{
    // The result is ordered [dirs, batch, hidden] in either layout, and is all zeros when the node
    // gives no state.
    std::vector<float> state(size_t(s.directions * s.batch * s.hidden), 0.0f);
    if (!ctx.has(index))
        return state;
    const Tensor &t = ctx.in(index);
    if (t.type != DType::Float || t.count() != int64_t(state.size()))
        ctx.fail("an initial state has the wrong shape");
    for (int64_t d = 0; d < s.directions; ++d)
        for (int64_t b = 0; b < s.batch; ++b)
            for (int64_t h = 0; h < s.hidden; ++h) {
                // In batch-first order the directions of one sequence lie together. With 2
                // directions and 3 sequences, direction 1 of sequence 0 is read from row 1 and
                // stored in row 3.
                const int64_t src =
                    s.batchFirst ? (b * s.directions + d) * s.hidden + h : (d * s.batch + b) * s.hidden + h;
                state[size_t((d * s.batch + b) * s.hidden + h)] = t.data<float>()[src];
            }
    return state;
}

// Without the input each sequence runs over the full length. A length of 0 is allowed: that
// sequence keeps its initial state and its outputs stay zero.
std::vector<int64_t> sequenceLengths(const OpContext &ctx, size_t index, const RecurrentShapes &s)
{
    std::vector<int64_t> lens(size_t(s.batch), s.seq);
    if (ctx.has(index)) {
        lens = toInt64Vector(ctx.in(index));
        if (int64_t(lens.size()) != s.batch)
            ctx.fail("sequence_lens does not match the batch");
        for (int64_t l : lens)
            if (l < 0 || l > s.seq)
                ctx.fail("a sequence length is outside the sequence");
    }
    return lens;
}

// Gathers X as [seq, batch, input] rows.
std::vector<float> sequenceMajorInput(const Tensor &x, const RecurrentShapes &s)
{
    std::vector<float> out(size_t(s.seq * s.batch * s.input));
    for (int64_t t = 0; t < s.seq; ++t)
        for (int64_t b = 0; b < s.batch; ++b) {
            // Row t * batch + b of the result is sequence b at step t. The input projections
            // inherit this row order, and the step loops look them up by it.
            const int64_t src = s.batchFirst ? (b * s.seq + t) * s.input : (t * s.batch + b) * s.input;
            std::memcpy(out.data() + (t * s.batch + b) * s.input, x.data<float>() + src, size_t(s.input) * 4);
        }
    return out;
}

// Turns the internal order into the layout of the node and fills only the outputs that are wanted.
// A GRU has no cell state and passes null for it.
void writeRecurrentOutputs(OpContext &ctx, const RecurrentShapes &s, const std::vector<float> &y,
                           const std::vector<float> &lastH, const std::vector<float> *lastC)
{
    // y is [seq, dirs, batch, hidden].
    if (ctx.outputCount() > 0 && ctx.wantsOutput(0)) {
        Tensor out(DType::Float, s.batchFirst ? std::vector<int64_t>{s.batch, s.seq, s.directions, s.hidden}
                                              : std::vector<int64_t>{s.seq, s.directions, s.batch, s.hidden});
        if (!s.batchFirst) {
            std::memcpy(out.raw(), y.data(), y.size() * 4);
        } else if (!y.empty()) {
            for (int64_t t = 0; t < s.seq; ++t)
                for (int64_t d = 0; d < s.directions; ++d)
                    for (int64_t b = 0; b < s.batch; ++b)
                        std::memcpy(out.data<float>() + ((b * s.seq + t) * s.directions + d) * s.hidden,
                                    y.data() + ((t * s.directions + d) * s.batch + b) * s.hidden, size_t(s.hidden) * 4);
        }
        ctx.out(0) = std::move(out);
    }
    // Writes a final state in the node's layout. The step loops update the states in place and
    // skip finished sequences, so each row holds the state after that sequence's own last step.
    auto state = [&](const std::vector<float> &v) {
        Tensor out(DType::Float, s.batchFirst ? std::vector<int64_t>{s.batch, s.directions, s.hidden}
                                              : std::vector<int64_t>{s.directions, s.batch, s.hidden});
        for (int64_t d = 0; !v.empty() && d < s.directions; ++d)
            for (int64_t b = 0; b < s.batch; ++b) {
                const int64_t dst = s.batchFirst ? (b * s.directions + d) * s.hidden : (d * s.batch + b) * s.hidden;
                std::memcpy(out.data<float>() + dst, v.data() + (d * s.batch + b) * s.hidden, size_t(s.hidden) * 4);
            }
        return out;
    };
    if (ctx.outputCount() > 1 && ctx.wantsOutput(1))
        ctx.out(1) = state(lastH);
    if (lastC && ctx.outputCount() > 2 && ctx.wantsOutput(2))
        ctx.out(2) = state(*lastC);
}

// The gates of one LSTM step with the default activations (sigmoid, tanh, tanh), no clip and no
// peepholes, on the vectorised sigmoid: tanh(x) is 2 · sigmoid(2x) − 1. `g` (4H, gate order
// i, o, f, c) and `scratch` (H) are overwritten.
void lstmDefaultCell(float *g, const float *bias, float *c, float *h, float *y, float *scratch, int64_t H)
{
    for (int64_t j = 0; j < 3 * H; ++j)
        g[j] += bias[j];
    // The candidate's argument is doubled here so that one sigmoid call over all 4H values serves
    // the gates and the tanh alike. A candidate of 0 becomes sigmoid(0) = 0.5 and then 2 * 0.5 - 1
    // = 0, which is tanh(0).
    for (int64_t j = 3 * H; j < 4 * H; ++j)
        g[j] = 2.0f * (g[j] + bias[j]);
    kernels::sigmoid(g, g, 4 * H);
    const float *i = g, *o = g + H, *f = g + 2 * H, *cand = g + 3 * H;
    for (int64_t j = 0; j < H; ++j) {
        // The old cell value is read and replaced in the same line; the output below must use the
        // new one, so the scratch values are taken after it.
        c[j] = f[j] * c[j] + i[j] * (2.0f * cand[j] - 1.0f);
        scratch[j] = 2.0f * c[j];
    }
    kernels::sigmoid(scratch, scratch, H);
    for (int64_t j = 0; j < H; ++j) {
        h[j] = o[j] * (2.0f * scratch[j] - 1.0f);
        y[j] = h[j];
    }
}

// What one direction's LSTM cell computes besides the gate products.
struct LstmCellSpec {
    // f serves the three gates, g the candidate and h the output.
    ActivationSpec f, g, h;
    const float *peep; // i, o, f peepholes of H each, or null
    // Zero or less means no clipping.
    float clip;
    // coupled derives the forget gate from the input gate. defaultCell is worked out by
    // lstmCellSpec and lets lstmCell take the vectorised route.
    bool coupled, defaultCell;
};

// The gate biases of direction d: Wb + Rb per gate (input 3), zeros without it.
std::vector<float> lstmGateBias(const OpContext &ctx, int64_t d, int64_t G)
{
    std::vector<float> bias(size_t(G), 0.0f);
    if (ctx.has(3)) {
        const float *bt = ctx.in(3).data<float>();
        // Each direction stores its G input biases followed by its G recurrent ones. An LSTM uses
        // just their sum, so they are merged once. For H = 2, G is 8, so direction 1 starts at 16
        // and its recurrent half at 24.
        for (int64_t j = 0; j < G; ++j)
            bias[size_t(j)] = bt[d * 2 * G + j] + bt[d * 2 * G + G + j];
    }
    return bias;
}

LstmCellSpec lstmCellSpec(const std::vector<ActivationSpec> &acts, int64_t d, const float *peep, float clip,
                          bool coupled)
{
    LstmCellSpec c{acts[size_t(d * 3)], acts[size_t(d * 3 + 1)], acts[size_t(d * 3 + 2)], peep, clip, coupled, false};
    // The vectorised cell knows nothing of peepholes, clipping or coupling, so a single departure
    // from the defaults selects the general loop.
    c.defaultCell = c.f.f == actSigmoid && c.g.f == actTanh && c.h.f == actTanh && !peep && clip <= 0 && !coupled;
    return c;
}

// One LSTM step of one batch entry from its gate products `gb` (4H, gate order i, o, f, c, without
// bias; overwritten): updates the cell `cb` and hidden `hb` states and writes the output `yOut`.
void lstmCell(const LstmCellSpec &s, float *gb, const float *bias, float *cb, float *hb, float *yOut, float *scratch,
              int64_t H)
{
    if (s.defaultCell) {
        lstmDefaultCell(gb, bias, cb, hb, yOut, scratch, H);
        return;
    }
    const ActivationSpec &f = s.f, &g = s.g, &hAct = s.h;
    const float *peep = s.peep;
    const float clip = s.clip;
    const bool coupled = s.coupled;
    for (int64_t j = 0; j < H; ++j) {
        float gi = gb[j] + bias[size_t(j)];
        float go = gb[H + j] + bias[size_t(H + j)];
        float gf = gb[2 * H + j] + bias[size_t(2 * H + j)];
        float gc = gb[3 * H + j] + bias[size_t(3 * H + j)];
        // The input and forget gates look at the cell state of the previous step, so this comes
        // before cb[j] is replaced. The output gate's peephole needs the new state and waits until
        // that is known.
        if (peep) {
            gi += peep[j] * cb[j];
            gf += peep[2 * H + j] * cb[j];
        }
        if (clip > 0) {
            gi = std::clamp(gi, -clip, clip);
            gf = std::clamp(gf, -clip, clip);
            gc = std::clamp(gc, -clip, clip);
        }
        const float i = f.f(gi, f.alpha, f.beta);
        // With coupling the cell forgets exactly the share that it takes in: an input gate of 0.3
        // keeps 0.7 of the old state. The forget products are then left unused.
        const float fo = coupled ? 1.0f - i : f.f(gf, f.alpha, f.beta);
        const float cand = g.f(gc, g.alpha, g.beta);
        const float cNew = fo * cb[j] + i * cand;
        if (peep)
            go += peep[H + j] * cNew;
        // The output gate is clipped here and not with the others, because its peephole term has
        // only just been added.
        if (clip > 0)
            go = std::clamp(go, -clip, clip);
        const float o = f.f(go, f.alpha, f.beta);
        cb[j] = cNew;
        hb[j] = o * hAct.f(cNew, hAct.alpha, hAct.beta);
        yOut[j] = hb[j];
    }
}

// The input products of all steps are computed in one large multiplication, as they do not depend
// on the state. Only the recurrent products are left to the step loop, where each needs the hidden
// state of the step before.
void lstmOp(OpContext &ctx)
{
    const RecurrentShapes s = recurrentShapes(ctx, 4);
    const Tensor &w = ctx.in(1), &r = ctx.in(2);
    const int64_t H = s.hidden, B = s.batch, G = 4 * H;
    const float clip = ctx.node.attrFloat("clip", 0.0f);
    const bool coupled = ctx.node.attrInt("input_forget", 0) != 0;
    const auto acts = recurrentActivations(ctx, {"Sigmoid", "Tanh", "Tanh"}, int(s.directions));
    const std::string direction = ctx.node.attrString("direction", "forward");
    const std::vector<int64_t> lens = sequenceLengths(ctx, 4, s);
    // Both states are updated in place by the step loops and then written as the final states.
    std::vector<float> h = initialState(ctx, 5, s), cState = initialState(ctx, 6, s);
    // The zeros matter: steps past a sequence's length are skipped and write nothing.
    std::vector<float> y(size_t(s.seq * s.directions * B * H), 0.0f);
    // The sizes of the biases and peepholes are checked before the directions start, since the
    // lambda below reads them without looking again.
    if (ctx.has(3)) {
        const Tensor &bt = ctx.in(3);
        if (bt.type != DType::Float || bt.count() != s.directions * 2 * G)
            ctx.fail("B has the wrong shape");
    }
    if (ctx.has(7)) {
        const Tensor &p = ctx.in(7);
        if (p.type != DType::Float || p.count() != s.directions * 3 * H)
            ctx.fail("P has the wrong shape");
    }
    // Without a batch entry or a hidden unit every output is empty, however long the sequence.
    if (B == 0 || H == 0)
        return writeRecurrentOutputs(ctx, s, y, h, &cState);
    const std::vector<float> xs = sequenceMajorInput(ctx.in(0), s);
    // All input projections of both directions at once: [seq*batch, input] x W^T [input, dirs*4H]
    // (W's directions lie one after the other, so W reads as one [dirs*4H, input] matrix).
    const int64_t allGates = s.directions * G;
    std::vector<float> gatesX(size_t(s.seq * B * allGates));
    const PackedWeights *packedW = ctx.node.packed.get();
    // Weights packed in advance are used if their dimensions match this node; either branch fills
    // gatesX with the same layout, the gates of direction d starting at column d * G.
    if (packedW && packedW->depth() == s.input && packedW->columns() == allGates && s.seq * B > 0)
        packedProduct(s.seq * B, xs.data(), s.input, false, *packedW, gatesX.data(), allGates, false);
    else
        sgemm(false, true, s.seq * B, allGates, s.input, 1.0f, xs.data(), s.input, w.data<float>(), s.input, 0.0f,
              gatesX.data(), allGates);
    // The directions run side by side: each reads its own columns of gatesX and writes its own
    // state and output rows.
    const auto runDirection = [&](int64_t d) {
        const bool reverse = direction == "reverse" || d == 1;
        const std::vector<float> bias = lstmGateBias(ctx, d, G);
        const float *peep = ctx.has(7) ? ctx.in(7).data<float>() + d * 3 * H : nullptr;
        const float *rd = r.data<float>() + d * G * H;
        float *hd = h.data() + d * B * H;
        float *cd = cState.data() + d * B * H;
        const LstmCellSpec cell = lstmCellSpec(acts, d, peep, clip, coupled);
        std::vector<float> gates(static_cast<size_t>(G)), scratch(static_cast<size_t>(H));
        for (int64_t step = 0; step < s.seq; ++step) {
            // Running backwards, a short sequence starts at its own last step: with 5 steps and a
            // length of 3, t = 4 and 3 are skipped and 2, 1 and 0 are run. The outputs are still
            // stored at t.
            const int64_t t = reverse ? s.seq - 1 - step : step;
            for (int64_t b = 0; b < B; ++b) {
                // A batch entry past its length keeps its state and yields zeros.
                if (t >= lens[size_t(b)])
                    continue;
                float *hb = hd + b * H;
                float *cb = cd + b * H;
                float *yOut = y.data() + ((t * s.directions + d) * B + b) * H;
                // gates = gatesX[t] + h · R^T (+ bias below)
                std::memcpy(gates.data(), gatesX.data() + (t * B + b) * allGates + d * G, size_t(G) * 4);
                // One step reads all of R: its rows are shared out over the workers (one direction
                // alone; two run side by side, each on its own thread).
                parallelFor(G, H, [&](int64_t j0, int64_t j1) {
                    kernels::dotRows(hb, rd + j0 * H, H, j1 - j0, H, 1.0f, 1.0f, gates.data() + j0);
                });
                // Comes after the recurrent product is complete, because the cell overwrites the
                // hidden state which that product reads.
                lstmCell(cell, gates.data(), bias.data(), cb, hb, yOut, scratch.data(), H);
            }
        }
    };
    parallelFor(s.directions, s.seq * B * G * H, [&](int64_t begin, int64_t end) {
        for (int64_t d = begin; d < end; ++d)
            runDirection(d);
    });
    writeRecurrentOutputs(ctx, s, y, h, &cState);
}

// An activation matrix quantised to uint8 the way the dynamically quantised LSTM does it: the range
// of all its values widened to hold zero, 255 steps, the zero point rounded half to even. `q` gets
// the quantised values less the zero point. A value that is not finite has no quantisation.
float quantizeActivations(const OpContext &ctx, const float *x, int64_t n, int16_t *q, std::vector<uint8_t> &scratch)
{
    float lo = 0.0f, hi = 0.0f;
    const bool noNan = kernels::minMax(x, n, lo, hi);
    // Example for values from -1 to 2: the scale is 3 / 255 and the zero point 1 / (3 / 255) = 85.
    // The value 2 becomes 255 in uint8, and 170 once the zero point is taken off; 170 times the
    // scale is 2 again.
    float scale = (hi - lo) / 255.0f;
    // A range of a few denormals has no step of its own: its values all quantise to the zero point.
    if (hi == lo || scale == 0.0f)
        scale = 1.0f;
    if (!noNan || !std::isfinite(scale))
        ctx.fail("X or a hidden state holds a value that is not finite");
    const float zero = std::nearbyint(std::clamp(0.0f - lo / scale, 0.0f, 255.0f));
    scratch.resize(size_t(n));
    kernels::quantizeUInt8(x, scratch.data(), n, scale, zero);
    const int16_t z = int16_t(zero);
    // Taking off the zero point here leaves values from -255 to 255, so the integer products need
    // no correction terms afterwards, and a result returns to float by multiplying with scales
    // alone.
    for (int64_t i = 0; i < n; ++i)
        q[i] = int16_t(int16_t(scratch[size_t(i)]) - z);
    return scale;
}

// The int8 or uint8 weights of a dynamically quantised LSTM ([dirs, depth, 4H], the gate columns
// last) as rows per gate column less their zero point, with a scale per column.
struct QuantizedGateWeights {
    // An 8-bit weight less an 8-bit zero point can reach -255 or 255, which needs more than 8
    // bits.
    std::vector<int16_t> rows; // [dirs, 4H, depth]
    std::vector<float> scale;  // [dirs, 4H]
};

// Checks the weights and reorders them from gate columns to gate rows, so that each gate's weights
// lie in one run for the integer dot products. Scales are expanded to one for each column,
// whatever granularity the node gives.
QuantizedGateWeights quantizedGateWeights(const OpContext &ctx, size_t index, int64_t dirs, int64_t depth, int64_t G)
{
    // W (1) has its scale and zero point at 8 and 9, R (2) at 10 and 11.
    const size_t scaleIndex = index == 1 ? 8 : 10;
    const Tensor &w = ctx.in(index), &scale = ctx.in(scaleIndex), &zero = ctx.in(scaleIndex + 1);
    if (w.type != DType::Int8 && w.type != DType::UInt8)
        ctx.fail("needs int8 or uint8 weights");
    if (w.rank() != 3 || w.shape[0] != dirs || w.shape[1] != depth || w.shape[2] != G)
        ctx.fail(index == 1 ? "W has the wrong shape" : "R has the wrong shape");
    if (scale.type != DType::Float || zero.type != w.type)
        ctx.fail("a weight scale or zero point has the wrong type");
    // One value for all, one per direction, or one per direction and gate column.
    const auto perColumn = [&](const Tensor &t) {
        // Each branch wraps its lambda in the same std::function type, since the return types of
        // one lambda have to agree. The function maps a direction and a gate column to an index
        // into the tensor.
        if (t.count() == 1)
            return std::function<int64_t(int64_t, int64_t)>([](int64_t, int64_t) { return int64_t(0); });
        if (t.count() == dirs)
            return std::function<int64_t(int64_t, int64_t)>([](int64_t d, int64_t) { return d; });
        if (t.count() == dirs * G)
            return std::function<int64_t(int64_t, int64_t)>([G](int64_t d, int64_t j) { return d * G + j; });
        ctx.fail("a weight scale or zero point has the wrong shape");
    };
    const auto scaleAt = perColumn(scale), zeroAt = perColumn(zero);
    QuantizedGateWeights q;
    q.rows.resize(size_t(dirs * G * depth));
    q.scale.resize(size_t(dirs * G));
    const bool isSigned = w.type == DType::Int8;
    // The same reader serves weights and zero points, because their types were checked to be
    // equal. Widening to int16 comes first, so the subtraction cannot wrap around in 8 bits.
    const auto value = [&](const Tensor &t, int64_t i) {
        return isSigned ? int16_t(t.data<int8_t>()[i]) : int16_t(t.data<uint8_t>()[i]);
    };
    for (int64_t d = 0; d < dirs; ++d)
        for (int64_t j = 0; j < G; ++j) {
            q.scale[size_t(d * G + j)] = scale.data<float>()[scaleAt(d, j)];
            const int16_t z = value(zero, zeroAt(d, j));
            int16_t *row = q.rows.data() + (d * G + j) * depth;
            // Gathers column j, whose values lie G apart in the stored [depth, G] matrix. With G =
            // 8, weight k = 3 of column 2 is read from offset 26.
            for (int64_t k = 0; k < depth; ++k)
                row[k] = int16_t(value(w, (d * depth + k) * G + j) - z);
        }
    return q;
}

// com.microsoft DynamicQuantizeLSTM: an LSTM on 8-bit weights stored transposed ([dirs, input, 4H]
// and [dirs, hidden, 4H]). As in ONNX Runtime, the inputs of both products are quantised to uint8
// at run time (all of X at once, h at each step), the products are exact integer
// sums, and they return to float by the input's scale times the weight column's. ONNX Runtime
// quantises h over the batch rows one of its threads takes (all rows of a batch of one, or of up
// to four with more than 256 hidden units, else ceil(batch / threads) rows); here each batch
// entry's h is quantised on its own, which is the same for a batch of one and for a batch spread
// one row a thread, and keeps an entry's result independent of the others in its batch.
void dynamicQuantizeLstmOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    if (x.type != DType::Float || x.rank() != 3)
        ctx.fail("X must be a float tensor of rank 3");
    if (ctx.node.attrInt("layout", 0) != 0)
        ctx.fail("only the sequence-first layout is supported");
    // Inputs 3 to 7 are optional: biases, sequence lengths, the two initial states and the
    // peepholes. The others carry the weights and their quantisation.
    for (size_t i = 1; i <= 11; ++i)
        if (i != 3 && i != 4 && i != 5 && i != 6 && i != 7 && !ctx.has(i))
            ctx.fail("W, R and their scales and zero points are required");
    RecurrentShapes s;
    // The sizes are filled in here and not by recurrentShapes, which expects float weights with
    // the gates in the middle dimension.
    s.batchFirst = false;
    s.seq = x.shape[0];
    s.batch = x.shape[1];
    s.input = x.shape[2];
    const std::string direction = ctx.node.attrString("direction", "forward");
    if (direction != "forward" && direction != "reverse" && direction != "bidirectional")
        ctx.fail("unknown direction " + direction);
    s.directions = direction == "bidirectional" ? 2 : 1;
    const Tensor &w = ctx.in(1), &r = ctx.in(2);
    if (r.rank() != 3 || w.rank() != 3)
        ctx.fail("W and R must have rank 3");
    // R is stored as [dirs, hidden, 4H], so its middle dimension gives the hidden size.
    // quantizedGateWeights then checks both weight tensors against it.
    s.hidden = r.shape[1];
    if (ctx.node.hasAttr("hidden_size") && ctx.node.attrInt("hidden_size", s.hidden) != s.hidden)
        ctx.fail("hidden_size does not match R");
    requireRecurrentRoom(s, 4);
    const int64_t H = s.hidden, B = s.batch, G = 4 * H, dirs = s.directions;
    const QuantizedGateWeights wq = quantizedGateWeights(ctx, 1, dirs, s.input, G);
    const QuantizedGateWeights rq = quantizedGateWeights(ctx, 2, dirs, H, G);
    const float clip = ctx.node.attrFloat("clip", 0.0f);
    const bool coupled = ctx.node.attrInt("input_forget", 0) != 0;
    const auto acts = recurrentActivations(ctx, {"Sigmoid", "Tanh", "Tanh"}, int(dirs));
    const std::vector<int64_t> lens = sequenceLengths(ctx, 4, s);
    std::vector<float> h = initialState(ctx, 5, s), cState = initialState(ctx, 6, s);
    std::vector<float> y(size_t(s.seq * dirs * B * H), 0.0f);
    if (ctx.has(3)) {
        const Tensor &bt = ctx.in(3);
        if (bt.type != DType::Float || bt.count() != dirs * 2 * G)
            ctx.fail("B has the wrong shape");
    }
    if (ctx.has(7)) {
        const Tensor &p = ctx.in(7);
        if (p.type != DType::Float || p.count() != dirs * 3 * H)
            ctx.fail("P has the wrong shape");
    }
    // Without a batch entry or a hidden unit every output is empty, however long the sequence.
    if (B == 0 || H == 0)
        return writeRecurrentOutputs(ctx, s, y, h, &cState);
    // The input projections: X's rows up to the longest sequence, quantised together.
    const int64_t longest = lens.empty() ? 0 : *std::max_element(lens.begin(), lens.end());
    const int64_t rows = longest * B;
    std::vector<int16_t> xq(size_t(rows * s.input));
    std::vector<uint8_t> scratch8;
    // Steps past the longest sequence take no part, so their values do not widen the range or trip
    // the check for finite values. With no rows left there is nothing to quantise, and the scale
    // is a placeholder that is not used.
    const float xScale =
        rows > 0 ? quantizeActivations(ctx, x.data<float>(), rows * s.input, xq.data(), scratch8) : 1.0f;
    std::vector<float> gatesX(size_t(rows * dirs * G));
    parallelFor(rows * dirs, G * s.input, [&](int64_t begin, int64_t end) {
        std::vector<int32_t> sums(static_cast<size_t>(G));
        for (int64_t rd = begin; rd < end; ++rd) {
            // A work item is one input row for one direction: with two directions, item 7 is row
            // 3, direction 1.
            const int64_t row = rd / dirs, d = rd % dirs;
            kernels::dotRowsInt16(xq.data() + row * s.input, wq.rows.data() + d * G * s.input, s.input, G, s.input,
                                  sums.data());
            float *out = gatesX.data() + (row * dirs + d) * G;
            // Returns the integer sum to float: a sum of 1000 with an input scale of 0.01 and a
            // column scale of 0.02 gives 0.2.
            for (int64_t j = 0; j < G; ++j)
                out[j] = float(sums[size_t(j)]) * (xScale * wq.scale[size_t(d * G + j)]);
        }
    });
    const auto runDirection = [&](int64_t d) {
        const bool reverse = direction == "reverse" || d == 1;
        const std::vector<float> bias = lstmGateBias(ctx, d, G);
        const float *peep = ctx.has(7) ? ctx.in(7).data<float>() + d * 3 * H : nullptr;
        const LstmCellSpec cell = lstmCellSpec(acts, d, peep, clip, coupled);
        const int16_t *rRows = rq.rows.data() + d * G * H;
        const float *rScale = rq.scale.data() + d * G;
        float *hd = h.data() + d * B * H;
        float *cd = cState.data() + d * B * H;
        std::vector<float> gates(static_cast<size_t>(G)), scratch(static_cast<size_t>(H)),
            colScale(static_cast<size_t>(G));
        std::vector<int16_t> hq(size_t(B * H));
        std::vector<int32_t> sums(static_cast<size_t>(G));
        std::vector<uint8_t> hq8;
        for (int64_t step = 0; step < s.seq; ++step) {
            const int64_t t = reverse ? s.seq - 1 - step : step;
            // gatesX has rows only up to the longest sequence, so later steps must not be looked
            // up; no sequence is active there anyway.
            if (t >= longest)
                continue;
            for (int64_t b = 0; b < B; ++b) {
                // A batch entry past its length keeps its state and yields zeros.
                if (t >= lens[size_t(b)])
                    continue;
                const int16_t *a = hq.data() + b * H;
                // The hidden state changes with each step, so its range and scale are found anew.
                // This has to precede the products below, which read the quantised row through a.
                const float hScale = quantizeActivations(ctx, hd + b * H, H, hq.data() + b * H, hq8);
                for (int64_t j = 0; j < G; ++j)
                    colScale[size_t(j)] = hScale * rScale[j];
                const float *gx = gatesX.data() + (t * B + b) * dirs * G + d * G;
                // Each worker handles its own range of gate columns, writing only those entries of
                // sums and gates. The bias is left out here because lstmCell adds it.
                parallelFor(G, H, [&](int64_t j0, int64_t j1) {
                    kernels::dotRowsInt16(a, rRows + j0 * H, H, j1 - j0, H, sums.data() + j0);
                    for (int64_t j = j0; j < j1; ++j)
                        gates[size_t(j)] = gx[j] + float(sums[size_t(j)]) * colScale[size_t(j)];
                });
                lstmCell(cell, gates.data(), bias.data(), cd + b * H, hd + b * H,
                         y.data() + ((t * dirs + d) * B + b) * H, scratch.data(), H);
            }
        }
    };
    parallelFor(dirs, s.seq * B * G * H, [&](int64_t begin, int64_t end) {
        for (int64_t d = begin; d < end; ++d)
            runDirection(d);
    });
    writeRecurrentOutputs(ctx, s, y, h, &cState);
}

// One update gate z and one reset gate r steer each hidden unit, followed by a candidate; W, R and
// B hold them in that order. Directions run one after the other and share the work buffers, each
// overwriting what the last one left.
void gruOp(OpContext &ctx)
{
    const RecurrentShapes s = recurrentShapes(ctx, 3);
    const Tensor &w = ctx.in(1), &r = ctx.in(2);
    const int64_t H = s.hidden, B = s.batch, G = 3 * H;
    const float clip = ctx.node.attrFloat("clip", 0.0f);
    const bool linearBeforeReset = ctx.node.attrInt("linear_before_reset", 0) != 0;
    const auto acts = recurrentActivations(ctx, {"Sigmoid", "Tanh"}, int(s.directions));
    const std::string direction = ctx.node.attrString("direction", "forward");
    const std::vector<int64_t> lens = sequenceLengths(ctx, 4, s);
    std::vector<float> h = initialState(ctx, 5, s);
    std::vector<float> y(size_t(s.seq * s.directions * B * H), 0.0f);
    if (ctx.has(3) && (ctx.in(3).type != DType::Float || ctx.in(3).count() != s.directions * 2 * G))
        ctx.fail("B has the wrong shape");
    // Without a batch entry or a hidden unit every output is empty, however long the sequence.
    if (B == 0 || H == 0)
        return writeRecurrentOutputs(ctx, s, y, h, nullptr);
    const std::vector<float> xs = sequenceMajorInput(ctx.in(0), s);
    std::vector<float> gatesX(size_t(s.seq * B * G)), gatesH(size_t(B * G));
    for (int64_t d = 0; d < s.directions; ++d) {
        const bool reverse = direction == "reverse" || d == 1;
        // The input and recurrent biases stay apart, unlike in the LSTM: with linear_before_reset
        // the reset gate scales the recurrent bias of the candidate but not the input bias.
        std::vector<float> wb(size_t(G), 0.0f), rb(size_t(G), 0.0f);
        if (ctx.has(3)) {
            const Tensor &bt = ctx.in(3);
            for (int64_t j = 0; j < G; ++j) {
                wb[size_t(j)] = bt.data<float>()[d * 2 * G + j];
                rb[size_t(j)] = bt.data<float>()[d * 2 * G + G + j];
            }
        }
        sgemm(false, true, s.seq * B, G, s.input, 1.0f, xs.data(), s.input, w.data<float>() + d * G * s.input, s.input,
              0.0f, gatesX.data(), G);
        const float *rd = r.data<float>() + d * G * H;
        float *hd = h.data() + d * B * H;
        const ActivationSpec f = acts[size_t(d * 2)], g = acts[size_t(d * 2 + 1)];
        std::vector<float> rh(size_t(B * H));
        for (int64_t step = 0; step < s.seq; ++step) {
            const int64_t t = reverse ? s.seq - 1 - step : step;
            // z and r from h * R^T (all three gate rows; the h gate is redone for the reset form).
            sgemm(false, true, B, G, H, 1.0f, hd, H, rd, H, 0.0f, gatesH.data(), G);
            std::vector<float> zs(size_t(B * H)), rs(size_t(B * H));
            for (int64_t b = 0; b < B; ++b)
                for (int64_t j = 0; j < H; ++j) {
                    float gz =
                        gatesX[size_t((t * B + b) * G + j)] + gatesH[size_t(b * G + j)] + wb[size_t(j)] + rb[size_t(j)];
                    float gr = gatesX[size_t((t * B + b) * G + H + j)] + gatesH[size_t(b * G + H + j)] +
                               wb[size_t(H + j)] + rb[size_t(H + j)];
                    if (clip > 0) {
                        gz = std::clamp(gz, -clip, clip);
                        gr = std::clamp(gr, -clip, clip);
                    }
                    zs[size_t(b * H + j)] = f.f(gz, f.alpha, f.beta);
                    rs[size_t(b * H + j)] = f.f(gr, f.alpha, f.beta);
                    // The reset gate is applied to the previous hidden state here, before the loop
                    // further down replaces it.
                    rh[size_t(b * H + j)] = rs[size_t(b * H + j)] * hd[b * H + j];
                }
            std::vector<float> hGate(size_t(B * H));
            // The candidate's recurrent weights are the third block of R, after the two blocks of
            // H * H for the gates: for H = 4 they start at 32.
            if (!linearBeforeReset) // (r ⊙ h) * Rh^T
                sgemm(false, true, B, H, H, 1.0f, rh.data(), H, rd + 2 * H * H, H, 0.0f, hGate.data(), H);
            for (int64_t b = 0; b < B; ++b) {
                // The gates were computed for the complete batch, finished sequences included;
                // skipping here leaves their state unchanged and their outputs zero.
                if (t >= lens[size_t(b)])
                    continue;
                for (int64_t j = 0; j < H; ++j) {
                    // With linear_before_reset the gate scales the finished recurrent term, so the
                    // product from gatesH can be reused: r = 0.5, product 2 and bias 1 give 1.5.
                    // Otherwise it has already acted on the hidden state, and the bias is added
                    // unscaled.
                    const float hr = linearBeforeReset ? rs[size_t(b * H + j)] *
                                                             (gatesH[size_t(b * G + 2 * H + j)] + rb[size_t(2 * H + j)])
                                                       : hGate[size_t(b * H + j)] + rb[size_t(2 * H + j)];
                    float gh = gatesX[size_t((t * B + b) * G + 2 * H + j)] + wb[size_t(2 * H + j)] + hr;
                    if (clip > 0)
                        gh = std::clamp(gh, -clip, clip);
                    const float cand = g.f(gh, g.alpha, g.beta);
                    const float z = zs[size_t(b * H + j)];
                    // z is the share of the old state that is kept: z = 0.25, a candidate of 1 and
                    // an old value of 0.2 give 0.75 + 0.05 = 0.8. Overwriting in place works
                    // because the products that read the old state were finished for the whole
                    // batch.
                    hd[b * H + j] = (1 - z) * cand + z * hd[b * H + j];
                    y[size_t(((t * s.directions + d) * B + b) * H + j)] = hd[b * H + j];
                }
            }
        }
    }
    writeRecurrentOutputs(ctx, s, y, h, nullptr);
}

} // namespace

// Adds the operators to the table under their ONNX names, replacing an entry that is already
// there. The quantised LSTM does not belong to the standard operator set, so its key carries its
// domain as a prefix.
void registerNeuralOps(std::map<std::string, OpFunction> &t)
{
    t["MatMul"] = matMulOp;
    t["Gemm"] = gemmOp;
    t["Conv"] = convOp;
    t["ConvTranspose"] = convTransposeOp;
    t["MaxPool"] = poolOp<true>;
    t["AveragePool"] = poolOp<false>;
    t["GlobalMaxPool"] = globalPoolOp<true>;
    t["GlobalAveragePool"] = globalPoolOp<false>;
    t["BatchNormalization"] = batchNormOp;
    t["LayerNormalization"] = layerNormOp;
    t["InstanceNormalization"] = instanceNormOp;
    t["LSTM"] = lstmOp;
    t["com.microsoft.DynamicQuantizeLSTM"] = dynamicQuantizeLstmOp;
    t["GRU"] = gruOp;
}

} // namespace sonavex::onnx
