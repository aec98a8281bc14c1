/*
 * Computes float convolutions straight from the input rows for two cases: depthwise ones, and
 * small two-dimensional ones with few input values per output. convolveDirectly checks the node
 * and its tensors, and either returns false with the outputs untouched or runs one of the two
 * kernels and stores the result. Both kernels split the work by output rows or pieces of rows,
 * gather the input values into scratch memory private to the task, and apply bias, weights and
 * activation. AVX2 variants are chosen at run time, with plain loops as the fallback. exactToInt32
 * is a separate parallel conversion that uses the same choice.
 */
#include "Sonavex/Runtime/OnnxConvDirect.h"

#include "Sonavex/Runtime/OnnxGemm.h"
#include "Sonavex/Runtime/OnnxModel.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace sonavex::onnx {

namespace {

// Only functions marked with this are compiled for AVX2 and FMA, so the rest still runs on a
// processor without them. Call a marked function only after haveAvx2() has returned true.
#define SONAVEX_AVX2 __attribute__((target("avx2,fma")))

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return have;
}

// The outputs o of a row whose input position o · s + offset lies in [0, width): [lo, hi).
struct Range {
    int64_t lo = 0, hi = 0;
};
Range insideRow(int64_t width, int64_t s, int64_t offset, int64_t n)
{
    // The division rounds up, to the first output at or past column 0. With width 10, s 2, offset
    // -3 and n 8, lo is 2 (column 1) and hi is 7, because output 6 reads column 9 and output 7
    // would read column 11.
    const int64_t lo = std::min(n, offset >= 0 ? 0 : (-offset + s - 1) / s);
    const int64_t last = width - 1 - offset;
    const int64_t hi = last < 0 ? 0 : std::min(n, last / s + 1);
    return {lo, std::max(lo, hi)};
}

// The first output from which blocks of eight outputs are read with vector loads, and the end of
// the block starts whose loads stay inside the row: 8 values from o + offset at stride 1, 16
// from 2o + offset at stride 2 (one past the last that is used).
Range vectorBlocks(int64_t width, int64_t s, int64_t offset)
{
    const int64_t span = s == 1 ? 8 : 16;
    const int64_t lo = offset >= 0 ? 0 : (-offset + s - 1) / s;
    // With width 40, stride 2 and offset 0, room is 24 and the end is 13: a block at output 12
    // loads columns 24 to 39, while one at 13 would reach column 41.
    const int64_t room = width - span - offset;
    return {lo, room < 0 ? 0 : room / s + 1};
}

// Eight values at stride 2 from p: p[0], p[2], ..., p[14] (reads p[0..15]).
SONAVEX_AVX2 inline __m256 evenLanes(const float *p)
{
    // The shuffle works within 128-bit halves and leaves the order 0, 2, 8, 10, 4, 6, 12, 14; the
    // permutation then swaps the two middle pairs into place.
    const __m256 even = _mm256_shuffle_ps(_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(even), _MM_SHUFFLE(3, 1, 2, 0)));
}

template<int S>
SONAVEX_AVX2 inline __m256 strided(const float *row, int64_t o, int64_t offset)
{
    if constexpr (S == 1)
        return _mm256_loadu_ps(row + o + offset);
    else
        return evenLanes(row + 2 * o + offset);
}

// dst[o] = row[o · s + offset] for o in [0, n), zero where that lies outside [0, width).
void gatherPlain(const float *row, int64_t width, int64_t s, int64_t offset, int64_t n, float *dst)
{
    const Range in = insideRow(width, s, offset, n);
    std::fill(dst, dst + in.lo, 0.0f);
    if (s == 1) {
        std::memcpy(dst + in.lo, row + in.lo + offset, size_t(in.hi - in.lo) * sizeof(float));
    } else {
        for (int64_t o = in.lo; o < in.hi; ++o)
            dst[o] = row[o * s + offset];
    }
    std::fill(dst + in.hi, dst + n, 0.0f);
}

SONAVEX_AVX2 void gatherAvx2(const float *row, int64_t width, int64_t s, int64_t offset, int64_t n, float *dst)
{
    if (s != 2)
        return gatherPlain(row, width, s, offset, n, dst);
    const Range in = insideRow(width, s, offset, n), blocks = vectorBlocks(width, s, offset);
    std::fill(dst, dst + in.lo, 0.0f);
    int64_t o = in.lo;
    // Both bounds are needed. With width 15 and offset 0, outputs 0 to 7 all lie inside the row,
    // but the vector load would also touch column 15, so blocks.hi is 0 and the scalar loop does
    // them.
    for (; o + 8 <= in.hi && o < blocks.hi; o += 8)
        _mm256_storeu_ps(dst + o, evenLanes(row + 2 * o + offset));
    for (; o < in.hi; ++o)
        dst[o] = row[o * s + offset];
    std::fill(dst + in.hi, dst + n, 0.0f);
}

// One tap of a depthwise kernel on one output row: the (padded) input row it reads from, where
// the first output's value lies in it, and its weight.
struct Tap {
    const float *row;
    int64_t offset;
    float weight;
};

// y[o] = bias + Σ taps weight · row[o · s + offset] for o in [0, n).
void depthwiseRowPlain(const Tap *taps, int64_t count, int64_t s, int64_t n, float bias, float *y)
{
    for (int64_t o = 0; o < n; ++o) {
        float acc = bias;
        for (int64_t t = 0; t < count; ++t)
            acc += taps[t].weight * taps[t].row[o * s + taps[t].offset];
        y[o] = acc;
    }
}

// The same in blocks of eight outputs, four blocks at a time so that the taps' sums run side by
// side; the rows hold zeros far enough past their ends for the last block's loads.
template<int S>
SONAVEX_AVX2 void depthwiseRowAvx2(const Tap *taps, int64_t count, int64_t n, float bias, float *y)
{
    int64_t o = 0;
    for (; o + 32 <= n; o += 32) {
        __m256 a0 = _mm256_set1_ps(bias), a1 = a0, a2 = a0, a3 = a0;
        for (int64_t t = 0; t < count; ++t) {
            const __m256 w = _mm256_set1_ps(taps[t].weight);
            const float *row = taps[t].row;
            const int64_t offset = taps[t].offset;
            a0 = _mm256_fmadd_ps(w, strided<S>(row, o, offset), a0);
            a1 = _mm256_fmadd_ps(w, strided<S>(row, o + 8, offset), a1);
            a2 = _mm256_fmadd_ps(w, strided<S>(row, o + 16, offset), a2);
            a3 = _mm256_fmadd_ps(w, strided<S>(row, o + 24, offset), a3);
        }
        _mm256_storeu_ps(y + o, a0);
        _mm256_storeu_ps(y + o + 8, a1);
        _mm256_storeu_ps(y + o + 16, a2);
        _mm256_storeu_ps(y + o + 24, a3);
    }
    // The remaining outputs go eight at a time, with even and odd taps in separate sums so that
    // neighbouring multiply-adds do not wait for each other. An odd last tap joins a0, and with no
    // taps at all the result is the bias.
    for (; o < n; o += 8) {
        __m256 a0 = _mm256_set1_ps(bias), a1 = _mm256_setzero_ps();
        int64_t t = 0;
        for (; t + 2 <= count; t += 2) {
            a0 = _mm256_fmadd_ps(_mm256_set1_ps(taps[t].weight), strided<S>(taps[t].row, o, taps[t].offset), a0);
            a1 = _mm256_fmadd_ps(_mm256_set1_ps(taps[t + 1].weight),
                                 strided<S>(taps[t + 1].row, o, taps[t + 1].offset), a1);
        }
        if (t < count)
            a0 = _mm256_fmadd_ps(_mm256_set1_ps(taps[t].weight), strided<S>(taps[t].row, o, taps[t].offset), a0);
        a0 = _mm256_add_ps(a0, a1);
        if (o + 8 <= n) {
            _mm256_storeu_ps(y + o, a0);
        } else {
            // The block is computed in full but only n - o values are stored, since the memory
            // after y + n belongs to the next output row, which another task may be writing. For n
            // = 37 the last block stores 5.
            alignas(32) float last[8];
            _mm256_store_ps(last, a0);
            std::memcpy(y + o, last, size_t(n - o) * sizeof(float));
        }
    }
}

// C [R rows, 16 columns] = bias + W [R, k] · T [k, 16] (T's rows ldt apart), stored in y's rows
// (ldy apart), the first `columns` of each.
template<int R>
SONAVEX_AVX2 void fewChannelTileAvx2(const float *w, int64_t k, const float *taps, int64_t ldt, const float *bias,
                                     float *y, int64_t ldy, int64_t columns)
{
    // At R = 4 this makes eight running sums, which with two input vectors and one weight fit in
    // the sixteen AVX2 registers.
    __m256 lo[R], hi[R];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
        lo[r] = hi[r] = _mm256_set1_ps(bias ? bias[r] : 0.0f);
    for (int64_t t = 0; t < k; ++t) {
        const __m256 v0 = _mm256_loadu_ps(taps + t * ldt), v1 = _mm256_loadu_ps(taps + t * ldt + 8);
#pragma GCC unroll 4
        for (int r = 0; r < R; ++r) {
            const __m256 c = _mm256_set1_ps(w[r * k + t]);
            lo[r] = _mm256_fmadd_ps(c, v0, lo[r]);
            hi[r] = _mm256_fmadd_ps(c, v1, hi[r]);
        }
    }
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
        if (columns >= 16) {
            _mm256_storeu_ps(y + r * ldy, lo[r]);
            _mm256_storeu_ps(y + r * ldy + 8, hi[r]);
        } else {
            alignas(32) float tile[16];
            _mm256_store_ps(tile, lo[r]);
            _mm256_store_ps(tile + 8, hi[r]);
            std::memcpy(y + r * ldy, tile, size_t(columns) * sizeof(float));
        }
    }
}

SONAVEX_AVX2 void fewChannelBlockAvx2(const float *w, int64_t outputs, int64_t k, const float *taps, int64_t ldt,
                                      const float *bias, float *y, int64_t ldy, int64_t columns)
{
    // Works in strips of 16 columns and tiles of four outputs, with a smaller tile for what is
    // left: 7 outputs take a tile of 4 and one of 3. The loads are 16 wide even in a narrower last
    // strip, so ldt has to cover the columns rounded up to 16.
    for (int64_t j = 0; j < columns; j += 16) {
        const int64_t count = std::min<int64_t>(16, columns - j);
        int64_t r = 0;
        for (; r + 4 <= outputs; r += 4)
            fewChannelTileAvx2<4>(w + r * k, k, taps + j, ldt, bias ? bias + r : nullptr, y + r * ldy + j, ldy, count);
        const int64_t rest = outputs - r;
        const float *wr = w + r * k, *br = bias ? bias + r : nullptr;
        float *yr = y + r * ldy + j;
        if (rest == 3)
            fewChannelTileAvx2<3>(wr, k, taps + j, ldt, br, yr, ldy, count);
        else if (rest == 2)
            fewChannelTileAvx2<2>(wr, k, taps + j, ldt, br, yr, ldy, count);
        else if (rest == 1)
            fewChannelTileAvx2<1>(wr, k, taps + j, ldt, br, yr, ldy, count);
    }
}

void fewChannelBlockPlain(const float *w, int64_t outputs, int64_t k, const float *taps, int64_t ldt,
                          const float *bias, float *y, int64_t ldy, int64_t columns)
{
    // Adds one whole tap row at a time and touches no column past `columns`, so it needs no
    // padding.
    for (int64_t r = 0; r < outputs; ++r) {
        float *dst = y + r * ldy;
        std::fill(dst, dst + columns, bias ? bias[r] : 0.0f);
        for (int64_t t = 0; t < k; ++t) {
            const float c = w[r * k + t];
            const float *src = taps + t * ldt;
            for (int64_t j = 0; j < columns; ++j)
                dst[j] += c * src[j];
        }
    }
}

// Output columns of a row built at once by fewChannelConvolution.
constexpr int64_t kFewChannelColumns = 256;

} // namespace

void depthwiseConvolution(const float *x, const float *w, const float *bias, int64_t planes, int64_t channels,
                          const ConvGeometry &g, kernels::Activation activation, float *y)
{
    const int64_t rows = g.out[0] * g.out[1], width = g.out[2], K = g.kernelSize(), s = g.stride[2];
    const int64_t inSize = g.inSize(), lines = g.kernel[0] * g.kernel[1];
    const bool avx2 = haveAvx2() && s <= 2;
    // Each input row a tap reads is copied into a row of zeros, at padBegin: every output then
    // reads it at o · s + kw · dilation, and the vector loads of the last block of eight stay
    // inside (16 values from the last block's start at stride 2).
    const int64_t reach = (g.kernel[2] - 1) * g.dilation[2];
    // The row has to hold both the whole copied input and the furthest load. For 5 outputs at
    // stride 2 with a kernel of 3, blocksEnd is 8 and the second term is 7 * 2 + 2 + 1 = 17; the
    // 16 added cover the load from offset 2, which ends at index 17.
    const int64_t blocksEnd = (width + 7) / 8 * 8;
    const int64_t padded =
        std::max(g.padBegin[2] + g.in[2], (blocksEnd - 1) * s + reach + 1) + (avx2 && s == 2 ? 16 : 8);
    parallelFor(planes * rows, K * width, [&](int64_t r0, int64_t r1) {
        std::vector<Tap> taps(static_cast<size_t>(K));
        // Zeroed once per task, not per row: each copy overwrites the same columns, from padBegin
        // to padBegin plus the input width, so the zeros on both sides survive from one output row
        // to the next.
        std::vector<float> copies(static_cast<size_t>(lines * padded), 0.0f);
        for (int64_t r = r0; r < r1; ++r) {
            const int64_t q = r / rows, row = r % rows, od = row / g.out[1], oh = row % g.out[1];
            const int64_t channel = q % channels;
            const float *src = x + q * inSize, *wk = w + channel * K;
            int64_t count = 0, line = 0;
            for (int64_t kd = 0; kd < g.kernel[0]; ++kd) {
                // Kernel rows that fall into the padding would add only zeros, so their taps are
                // left out and count can end below K.
                const int64_t id = od * g.stride[0] + kd * g.dilation[0] - g.padBegin[0];
                if (id < 0 || id >= g.in[0])
                    continue;
                for (int64_t kh = 0; kh < g.kernel[1]; ++kh) {
                    const int64_t ih = oh * g.stride[1] + kh * g.dilation[1] - g.padBegin[1];
                    if (ih < 0 || ih >= g.in[1])
                        continue;
                    float *copy = copies.data() + line++ * padded;
                    std::memcpy(copy + g.padBegin[2], src + (id * g.in[1] + ih) * g.in[2],
                                size_t(g.in[2]) * sizeof(float));
                    // The taps of one kernel row share a copy and differ only in offset. With a
                    // padding of 1, output 0 reads copy[0], a zero, through the first tap and
                    // input column 0 through the second.
                    for (int64_t kw = 0; kw < g.kernel[2]; ++kw)
                        taps[size_t(count++)] = {copy, kw * g.dilation[2],
                                                 wk[(kd * g.kernel[1] + kh) * g.kernel[2] + kw]};
                }
            }
            float *dst = y + r * width;
            const float b = bias ? bias[channel] : 0.0f;
            if (!avx2)
                depthwiseRowPlain(taps.data(), count, s, width, b, dst);
            else if (s == 1)
                depthwiseRowAvx2<1>(taps.data(), count, width, b, dst);
            else
                depthwiseRowAvx2<2>(taps.data(), count, width, b, dst);
            kernels::activate(activation, dst, width);
        }
    });
}

// Limits each output to 16 input values: 1 channel with a 3x3 kernel has 9 and fits, 3 channels
// have 27 and do not. Four outputs fill one full tile.
bool fewChannelConvolutionFits(int64_t channels, int64_t outputs, const ConvGeometry &g)
{
    return g.spatial == 2 && channels * g.kernelSize() <= 16 && outputs >= 4 && g.outSize() >= 256;
}

// Treats each piece of an output row as a matrix product: the weights, outputs by k, times a
// matrix with one row of gathered input per channel and kernel position. The gathering loops must
// keep the order channel, kd, kh, kw, because that is how the weights lie in memory.
void fewChannelConvolution(const float *x, int64_t channels, const float *w, int64_t outputs, const float *bias,
                           const ConvGeometry &g, kernels::Activation activation, float *y)
{
    const int64_t rows = g.out[0] * g.out[1], width = g.out[2], K = g.kernelSize(), k = channels * K;
    // Cuts wide rows into nearly equal pieces: width 600 gives 3 chunks of 200 columns with ldt
    // 208. The width must be at least 1, or chunks would be 0 and the next line would divide by
    // it.
    const int64_t chunks = (width + kFewChannelColumns - 1) / kFewChannelColumns;
    const int64_t chunkWidth = (width + chunks - 1) / chunks, ldt = (chunkWidth + 15) / 16 * 16;
    const int64_t inSize = g.inSize(), outSize = g.outSize(), s = g.stride[2];
    const bool avx2 = haveAvx2();
    parallelFor(rows * chunks, outputs * k * chunkWidth, [&](int64_t i0, int64_t i1) {
        std::vector<float> taps(static_cast<size_t>(k * ldt));
        for (int64_t i = i0; i < i1; ++i) {
            const int64_t row = i / chunks, j0 = i % chunks * chunkWidth, columns = std::min(chunkWidth, width - j0);
            const int64_t od = row / g.out[1], oh = row % g.out[1];
            // The taps of the chunk: one row of `columns` input values (zero in the padding) for
            // each input channel and kernel position.
            float *t = taps.data();
            for (int64_t c = 0; c < channels; ++c)
                for (int64_t kd = 0; kd < g.kernel[0]; ++kd) {
                    const int64_t id = od * g.stride[0] + kd * g.dilation[0] - g.padBegin[0];
                    for (int64_t kh = 0; kh < g.kernel[1]; ++kh) {
                        const int64_t ih = oh * g.stride[1] + kh * g.dilation[1] - g.padBegin[1];
                        const bool inside = id >= 0 && id < g.in[0] && ih >= 0 && ih < g.in[1];
                        const float *line = x + c * inSize + (id * g.in[1] + ih) * g.in[2];
                        // t advances in the loop header so that the `continue` for a padding row
                        // still moves on to the next tap row.
                        for (int64_t kw = 0; kw < g.kernel[2]; ++kw, t += ldt) {
                            if (!inside) {
                                std::fill(t, t + ldt, 0.0f);
                                continue;
                            }
                            // Shifts the row so that output 0 of the gather is column j0 of the
                            // full row: with j0 200, stride 1 and padding 1, the first tap starts
                            // at input column 199.
                            const int64_t offset = j0 * s + kw * g.dilation[2] - g.padBegin[2];
                            if (avx2)
                                gatherAvx2(line, g.in[2], s, offset, columns, t);
                            else
                                gatherPlain(line, g.in[2], s, offset, columns, t);
                            std::fill(t + columns, t + ldt, 0.0f);
                        }
                    }
                }
            float *dst = y + row * width + j0;
            if (avx2)
                fewChannelBlockAvx2(w, outputs, k, taps.data(), ldt, bias, dst, outSize, columns);
            else
                fewChannelBlockPlain(w, outputs, k, taps.data(), ldt, bias, dst, outSize, columns);
            // The outputs' pieces lie outSize apart, so each is activated separately.
            if (activation != kernels::Activation::none)
                for (int64_t r = 0; r < outputs; ++r)
                    kernels::activate(activation, dst + r * outSize, columns);
        }
    });
}

namespace {

// The vector conversion rounds to nearest while the scalar cast truncates, so 2.7 would give 3 in
// a block and 2 in the tail. They agree only on whole numbers within the int32 range, which the
// input must therefore hold.
SONAVEX_AVX2 void exactToInt32Avx2(const float *x, int32_t *y, int64_t n)
{
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(y + i), _mm256_cvtps_epi32(_mm256_loadu_ps(x + i)));
    for (; i < n; ++i)
        y[i] = int32_t(x[i]);
}

} // namespace

void exactToInt32(const float *x, int32_t *y, int64_t n)
{
    const bool avx2 = haveAvx2();
    parallelFor(n, 1, [&](int64_t i0, int64_t i1) {
        if (avx2)
            return exactToInt32Avx2(x + i0, y + i0, i1 - i0);
        for (int64_t i = i0; i < i1; ++i)
            y[i] = int32_t(x[i]);
    });
}

bool convolveDirectly(OpContext &ctx)
{
    if (ctx.inputs.size() > 3 && ctx.has(3))
        return false;
    // The weights come either as input 1 or in packed form on the node; the packed form still
    // knows its shape, so the checks below need no unpacking.
    const PackedRows *packed = ctx.node.packedRows.get();
    if (!ctx.has(1) && !packed)
        return false;
    const Tensor &x = ctx.in(0);
    const std::vector<int64_t> &ws = ctx.has(1) ? ctx.in(1).shape : packed->shape();
    if (x.type != DType::Float || (ctx.has(1) && ctx.in(1).type != DType::Float) || x.rank() < 3 ||
        ws.size() != x.rank())
        return false;
    const int64_t group = ctx.node.attrInt("group", 1);
    const int64_t n = x.shape[0], c = x.shape[1], m = ws[0], cg = ws[1];
    const std::vector<int64_t> kernelShape(ws.begin() + 2, ws.end());
    // group < 1 has to be tested first, since the remainders after it would divide by zero. A
    // missing kernel_shape falls back to the weights' own shape and passes.
    if (group < 1 || c % group || m % group || c / group != cg ||
        ctx.node.attrInts("kernel_shape", kernelShape) != kernelShape)
        return false;
    if (ctx.has(2) && (ctx.in(2).type != DType::Float || ctx.in(2).count() != m))
        return false;
    const ConvGeometry g = convGeometry(ctx, x.shape, kernelShape, false);
    // One input and one output channel per group. Together with the check above this makes c, m
    // and group equal, so the output has as many planes as the input.
    const bool depthwise = cg == 1 && m == group;
    if (!depthwise && (group != 1 || !fewChannelConvolutionFits(c, m, g)))
        return false;
    // Unpacked only once every check has passed, and kept in a local because w may point into it
    // until the kernels finish.
    const Tensor unpacked = ctx.has(1) ? Tensor() : packed->unpacked();
    const float *w = (ctx.has(1) ? ctx.in(1) : unpacked).data<float>();
    const float *bias = ctx.has(2) ? ctx.in(2).data<float>() : nullptr;
    std::vector<int64_t> outShape = {n, m};
    // Spatial sizes sit at the end of g.out: two dimensions take entries 1 and 2.
    for (int i = 0; i < g.spatial; ++i)
        outShape.push_back(g.out[3 - g.spatial + i]);
    Tensor out(DType::Float, outShape, Tensor::Uninitialized{});
    const auto activation = kernels::Activation(ctx.node.fusedActivation);
    // An empty result has nothing to compute, however many images or channels of nothing.
    if (depthwise && out.count() > 0) {
        // Batch and channels are folded into n * c planes, and the kernel finds each plane's
        // weights by the remainder.
        depthwiseConvolution(x.data<float>(), w, bias, n * c, c, g, activation, out.data<float>());
    } else if (out.count() > 0) {
        for (int64_t b = 0; b < n; ++b)
            fewChannelConvolution(x.data<float>() + b * c * g.inSize(), c, w, m, bias, g, activation,
                                  out.data<float>() + b * m * g.outSize());
    }
    ctx.out(0) = std::move(out);
    return true;
}

} // namespace sonavex::onnx
