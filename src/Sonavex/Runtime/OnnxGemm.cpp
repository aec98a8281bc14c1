#include "Sonavex/Runtime/OnnxGemm.h"

#include "Sonavex/Runtime/OnnxOps.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sonavex::onnx {

namespace {

#define SONAVEX_AVX2 __attribute__((target("avx2,fma")))
#define SONAVEX_AVX512 __attribute__((target("avx512f,avx2,fma")))

// One tile: C [R, width] = A · B over k (added to C with `accumulate`), A packed as k groups of
// `rows` values (one per row of the tile, the first R of them used), B k rows of a panel. C's rows
// are ldc apart.
using TileFunction = void (*)(int64_t k, const float *a, const float *b, float *c, int64_t ldc, bool accumulate);

template<int R>
SONAVEX_AVX512 void tileAvx512(int64_t k, const float *a, const float *b, float *c, int64_t ldc, bool accumulate)
{
    __m512 lo[R], hi[R];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        lo[r] = accumulate ? _mm512_loadu_ps(c + r * ldc) : _mm512_setzero_ps();
        hi[r] = accumulate ? _mm512_loadu_ps(c + r * ldc + 16) : _mm512_setzero_ps();
    }
    for (int64_t p = 0; p < k; ++p) {
        const __m512 b0 = _mm512_load_ps(b), b1 = _mm512_load_ps(b + 16);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const __m512 x = _mm512_set1_ps(a[r]);
            lo[r] = _mm512_fmadd_ps(x, b0, lo[r]);
            hi[r] = _mm512_fmadd_ps(x, b1, hi[r]);
        }
        a += 8;
        b += 32;
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        _mm512_storeu_ps(c + r * ldc, lo[r]);
        _mm512_storeu_ps(c + r * ldc + 16, hi[r]);
    }
}

template<int R>
SONAVEX_AVX2 void tileAvx2(int64_t k, const float *a, const float *b, float *c, int64_t ldc, bool accumulate)
{
    __m256 lo[R], hi[R];
#pragma GCC unroll 6
    for (int r = 0; r < R; ++r) {
        lo[r] = accumulate ? _mm256_loadu_ps(c + r * ldc) : _mm256_setzero_ps();
        hi[r] = accumulate ? _mm256_loadu_ps(c + r * ldc + 8) : _mm256_setzero_ps();
    }
    for (int64_t p = 0; p < k; ++p) {
        const __m256 b0 = _mm256_load_ps(b), b1 = _mm256_load_ps(b + 8);
#pragma GCC unroll 6
        for (int r = 0; r < R; ++r) {
            const __m256 x = _mm256_broadcast_ss(a + r);
            lo[r] = _mm256_fmadd_ps(x, b0, lo[r]);
            hi[r] = _mm256_fmadd_ps(x, b1, hi[r]);
        }
        a += 6;
        b += 16;
    }
#pragma GCC unroll 6
    for (int r = 0; r < R; ++r) {
        _mm256_storeu_ps(c + r * ldc, lo[r]);
        _mm256_storeu_ps(c + r * ldc + 8, hi[r]);
    }
}

struct KernelShape {
    int64_t rows = 0, width = 0;
    TileFunction tiles[8] = {}; // by row count - 1
};

const KernelShape &shapeOf(GemmKernel kernel)
{
    static const KernelShape avx512{8,
                                    32,
                                    {tileAvx512<1>, tileAvx512<2>, tileAvx512<3>, tileAvx512<4>, tileAvx512<5>,
                                     tileAvx512<6>, tileAvx512<7>, tileAvx512<8>}};
    static const KernelShape avx2{6, 16, {tileAvx2<1>, tileAvx2<2>, tileAvx2<3>, tileAvx2<4>, tileAvx2<5>, tileAvx2<6>}};
    switch (kernel) {
    case GemmKernel::avx512:
        return avx512;
    case GemmKernel::avx2:
        return avx2;
    case GemmKernel::blas:
        break;
    }
    runtimeFailure("no matrix kernel for packed weights");
}

// A in the kernel's order: for each block of `rows` rows, k groups of `rows` values (the last
// block's unused places are never read).
void packActivations(const float *a, int64_t lda, bool transposed, int64_t m, int64_t k, int64_t rows, float *out)
{
    for (int64_t r0 = 0; r0 < m; r0 += rows) {
        const int64_t count = std::min(rows, m - r0);
        float *dst = out + r0 * k;
        if (transposed) {
            for (int64_t p = 0; p < k; ++p)
                std::memcpy(dst + p * rows, a + p * lda + r0, size_t(count) * sizeof(float));
        } else {
            const float *src[8];
            for (int64_t r = 0; r < count; ++r)
                src[r] = a + (r0 + r) * lda;
            for (int64_t p = 0; p < k; ++p, dst += rows)
                for (int64_t r = 0; r < count; ++r)
                    dst[r] = src[r][p];
        }
    }
}

// Depth of the slices a deep product is computed in.
constexpr int64_t kDepthSlice = 1024;

} // namespace

bool gemmKernelSupported(GemmKernel kernel)
{
    switch (kernel) {
    case GemmKernel::avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case GemmKernel::avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case GemmKernel::blas:
        return true;
    }
    return false;
}

GemmKernel gemmKernel()
{
    GemmKernel kernel = GemmKernel::avx512;
    if (const char *wanted = std::getenv("SONAVEX_GEMM")) {
        if (std::strcmp(wanted, "avx2") == 0)
            kernel = GemmKernel::avx2;
        else if (std::strcmp(wanted, "blas") == 0)
            kernel = GemmKernel::blas;
    }
    while (!gemmKernelSupported(kernel))
        kernel = GemmKernel(int(kernel) - 1);
    return kernel;
}

const char *gemmKernelName(GemmKernel kernel)
{
    switch (kernel) {
    case GemmKernel::avx512:
        return "avx512";
    case GemmKernel::avx2:
        return "avx2";
    case GemmKernel::blas:
        break;
    }
    return "blas";
}

PackedWeights::PackedWeights(GemmKernel kernel, const float *b, int64_t k, int64_t n, bool transposed,
                             std::vector<int64_t> shape)
    : m_kernel(kernel),
      m_k(k),
      m_n(n),
      m_width(shapeOf(kernel).width),
      m_transposed(transposed),
      m_shape(std::move(shape))
{
    if (elementCount(m_shape) != k * n)
        runtimeFailure("packed weights of the wrong size");
    m_storage = Tensor(DType::Float, {panels(), k, m_width}, Tensor::Uninitialized{});
    float *out = m_storage.data<float>();
    const int64_t width = m_width;
    parallelFor(panels(), k * width, [&](int64_t p0, int64_t p1) {
        for (int64_t p = p0; p < p1; ++p) {
            const int64_t c0 = p * width, count = std::min(width, n - c0);
            float *dst = out + p * k * width;
            for (int64_t r = 0; r < k; ++r, dst += width) {
                if (transposed) {
                    for (int64_t j = 0; j < count; ++j)
                        dst[j] = b[(c0 + j) * k + r];
                } else {
                    std::memcpy(dst, b + r * n + c0, size_t(count) * sizeof(float));
                }
                std::fill(dst + count, dst + width, 0.0f);
            }
        }
    });
}

Tensor PackedWeights::unpacked() const
{
    Tensor t(DType::Float, m_shape, Tensor::Uninitialized{});
    float *out = t.data<float>();
    for (int64_t p = 0; p < panels(); ++p) {
        const int64_t c0 = p * m_width, count = std::min(m_width, m_n - c0);
        const float *src = panel(p);
        for (int64_t r = 0; r < m_k; ++r, src += m_width)
            for (int64_t j = 0; j < count; ++j)
                out[m_transposed ? (c0 + j) * m_k + r : r * m_n + c0 + j] = src[j];
    }
    return t;
}

void packedProduct(int64_t m, const float *a, int64_t lda, bool transposedA, const PackedWeights &b, float *c,
                   int64_t ldc, bool transposedC, const GemmEpilogue &epilogue)
{
    const int64_t n = b.columns(), k = b.depth();
    if (m <= 0 || n <= 0)
        return;
    const KernelShape &kernel = shapeOf(b.kernel());
    const int64_t mr = kernel.rows, nr = kernel.width;
    const int64_t rowBlocks = (m + mr - 1) / mr, panels = b.panels();
    const std::shared_ptr<uint8_t> packed = allocateStorage(size_t(rowBlocks * mr * std::max<int64_t>(k, 1)) * 4);
    float *ap = reinterpret_cast<float *>(packed.get());
    packActivations(a, lda, transposedA, m, k, mr, ap);
    // A deep product runs in slices of the depth, so that a slice of the activations stays in
    // the worker's cache for all its panels; the tiles' sums wait in a buffer of the worker's.
    const int64_t slices = std::max<int64_t>(1, (k + kDepthSlice / 2) / kDepthSlice);
    const int64_t depth = (k + slices - 1) / slices;

    // Finishes a tile: the epilogue, then the rows and columns of it that are in C.
    auto finish = [&](float *tile, int64_t r0, int64_t rows, int64_t c0, int64_t columns) {
        kernels::biasActivationRows(tile, rows, columns, nr, epilogue.bias ? epilogue.bias + c0 : nullptr,
                                    epilogue.activation, epilogue.scale);
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t j = 0; j < columns; ++j) {
                const int64_t at = transposedC ? (c0 + j) * ldc + r0 + r : (r0 + r) * ldc + c0 + j;
                const float v = tile[r * nr + j];
                c[at] = epilogue.residual ? epilogue.residual[at] + v : v;
            }
    };
    // Panels [p0, p1) for row blocks [b0, b1).
    auto compute = [&](int64_t p0, int64_t p1, int64_t b0, int64_t b1) {
        alignas(64) float single[8 * 32];
        if (slices == 1) {
            for (int64_t p = p0; p < p1; ++p)
                for (int64_t block = b0; block < b1; ++block) {
                    const int64_t r0 = block * mr, rows = std::min(mr, m - r0);
                    const int64_t c0 = p * nr, columns = std::min(nr, n - c0);
                    const TileFunction f = kernel.tiles[rows - 1];
                    if (!transposedC && columns == nr) {
                        float *dst = c + r0 * ldc + c0;
                        f(k, ap + r0 * k, b.panel(p), dst, ldc, false);
                        kernels::biasActivationRows(dst, rows, columns, ldc,
                                                    epilogue.bias ? epilogue.bias + c0 : nullptr,
                                                    epilogue.activation, epilogue.scale,
                                                    epilogue.residual ? epilogue.residual + r0 * ldc + c0 : nullptr);
                    } else {
                        f(k, ap + r0 * k, b.panel(p), single, nr, false);
                        finish(single, r0, rows, c0, columns);
                    }
                }
            return;
        }
        const int64_t tiles = (p1 - p0) * (b1 - b0);
        const std::shared_ptr<uint8_t> sums = allocateStorage(size_t(tiles * mr * nr) * 4);
        float *s = reinterpret_cast<float *>(sums.get());
        for (int64_t d0 = 0; d0 < k; d0 += depth) {
            const int64_t kc = std::min(depth, k - d0);
            for (int64_t p = p0; p < p1; ++p)
                for (int64_t block = b0; block < b1; ++block) {
                    const int64_t r0 = block * mr, rows = std::min(mr, m - r0);
                    float *tile = s + ((p - p0) * (b1 - b0) + block - b0) * mr * nr;
                    kernel.tiles[rows - 1](kc, ap + r0 * k + d0 * mr, b.panel(p) + d0 * nr, tile, nr, d0 > 0);
                    if (d0 + kc == k)
                        finish(tile, r0, rows, p * nr, std::min(nr, n - p * nr));
                }
        }
    };

    // Each worker takes column panels (it streams its own part of the weights once and reads
    // them again from its cache for every block of rows), and blocks of rows as well when there
    // are too few panels to go round.
    const int64_t threads = m * n * k < (int64_t(1) << 20) ? 1 : parallelThreads();
    const int64_t columnGroups = std::min(panels, 2 * threads);
    const int64_t rowGroups = std::min(rowBlocks, (2 * threads + columnGroups - 1) / columnGroups);
    const int64_t tasks = columnGroups * rowGroups;
    auto run = [&](int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t) {
            const int64_t g = t / rowGroups, h = t % rowGroups;
            compute(g * panels / columnGroups, (g + 1) * panels / columnGroups, h * rowBlocks / rowGroups,
                    (h + 1) * rowBlocks / rowGroups);
        }
    };
    if (threads <= 1 || tasks <= 1)
        run(0, tasks);
    else
        parallelFor(tasks, m * n * k / tasks + 1, run);
}

} // namespace sonavex::onnx
