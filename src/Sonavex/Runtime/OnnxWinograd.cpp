#include "Sonavex/Runtime/OnnxWinograd.h"

#include "Sonavex/Runtime/OnnxOps.h"

#include <immintrin.h>

// GCC 12 reads the undefined-value placeholder inside its own AVX-512 max intrinsic as a use of
// an uninitialised value; the products here initialise every lane they use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <cstring>

namespace sonavex::onnx {

namespace {

#define SONAVEX_AVX512 __attribute__((target("avx512f,avx2,fma")))

// A block of the input: 4 rows of the input span of a panel of blocks (2 per block and 2 more),
// zero outside the input, with room for the vector loads past its end.
constexpr int64_t kStageRow = 2 * 32 + 2 + 14;

// The input transform Bᵀ d B of one 4×4 block d (rows i, columns j): v[4a + b].
inline void transformInput(const float d[4][4], float v[16])
{
    float e[4][4];
    for (int i = 0; i < 4; ++i) {
        e[i][0] = d[i][0] - d[i][2];
        e[i][1] = d[i][1] + d[i][2];
        e[i][2] = d[i][2] - d[i][1];
        e[i][3] = d[i][1] - d[i][3];
    }
    for (int j = 0; j < 4; ++j) {
        v[j] = e[0][j] - e[2][j];
        v[4 + j] = e[1][j] + e[2][j];
        v[8 + j] = e[2][j] - e[1][j];
        v[12 + j] = e[1][j] - e[3][j];
    }
}

// Stages the 4 input rows of channel plane `plane` that the blocks of one panel read: rows
// row0.., columns col0.. (`span` of them).
void stageRows(const float *plane, const ConvGeometry &g, int64_t row0, int64_t col0, int64_t span, float *stage)
{
    for (int i = 0; i < 4; ++i) {
        float *dst = stage + i * kStageRow;
        const int64_t r = row0 + i;
        if (r < 0 || r >= g.in[1]) {
            std::fill(dst, dst + span, 0.0f);
            continue;
        }
        const float *src = plane + r * g.in[2];
        const int64_t lo = std::clamp<int64_t>(-col0, 0, span), hi = std::clamp<int64_t>(g.in[2] - col0, lo, span);
        std::fill(dst, dst + lo, 0.0f);
        std::memcpy(dst + lo, src + col0 + lo, size_t(hi - lo) * sizeof(float));
        std::fill(dst + hi, dst + span, 0.0f);
    }
}

// The 16 transformed values of `width` blocks (one panel) for one channel, each place's row of
// `width` values `placeStride` apart in v.
void inputPanel(const float *stage, int64_t width, float *v, int64_t placeStride)
{
    for (int64_t t = 0; t < width; ++t) {
        float d[4][4], u[16];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                d[i][j] = stage[i * kStageRow + 2 * t + j];
        transformInput(d, u);
        for (int p = 0; p < 16; ++p)
            v[p * placeStride + t] = u[p];
    }
}

// The same for a panel of 32 blocks, its 4 input rows at `rows` (`rowStride` apart).
SONAVEX_AVX512 void inputPanelAvx512(const float *rows, int64_t rowStride, float *v, int64_t placeStride)
{
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    for (int64_t h = 0; h < 32; h += 16) {
        __m512 e[4][4];
        for (int i = 0; i < 4; ++i) {
            const float *s = rows + i * rowStride + 2 * h;
            const __m512 a0 = _mm512_loadu_ps(s), a1 = _mm512_loadu_ps(s + 16);
            const __m512 b0 = _mm512_loadu_ps(s + 2), b1 = _mm512_loadu_ps(s + 18);
            const __m512 d0 = _mm512_permutex2var_ps(a0, even, a1), d1 = _mm512_permutex2var_ps(a0, odd, a1);
            const __m512 d2 = _mm512_permutex2var_ps(b0, even, b1), d3 = _mm512_permutex2var_ps(b0, odd, b1);
            e[i][0] = _mm512_sub_ps(d0, d2);
            e[i][1] = _mm512_add_ps(d1, d2);
            e[i][2] = _mm512_sub_ps(d2, d1);
            e[i][3] = _mm512_sub_ps(d1, d3);
        }
        for (int j = 0; j < 4; ++j) {
            _mm512_store_ps(v + j * placeStride + h, _mm512_sub_ps(e[0][j], e[2][j]));
            _mm512_store_ps(v + (4 + j) * placeStride + h, _mm512_add_ps(e[1][j], e[2][j]));
            _mm512_store_ps(v + (8 + j) * placeStride + h, _mm512_sub_ps(e[2][j], e[1][j]));
            _mm512_store_ps(v + (12 + j) * placeStride + h, _mm512_sub_ps(e[1][j], e[3][j]));
        }
    }
}

// Where the results of one block of output channels go: the 2×2 outputs of `blocks` blocks from
// output row `row0` and column `col0`, of `rows` channels from `y` (planes `plane` apart).
struct OutputPanel {
    float *y;
    int64_t plane, rows, row0, col0, blocks;
    const float *bias; // by channel of the block, or null
    kernels::Activation activation;
    bool add;
};

// The output transform Aᵀ m A of the products m (place p of channel r at m[(p · mr + r) · width
// + block], mr the channels of a place) into the output, then bias, what the output held (with `add`) and the activation.
void outputPanel(const float *m, int64_t mr, int64_t width, const ConvGeometry &g, const OutputPanel &o)
{
    for (int64_t r = 0; r < o.rows; ++r) {
        const float bias = o.bias ? o.bias[r] : 0.0f;
        float *plane = o.y + r * o.plane;
        for (int64_t t = 0; t < o.blocks; ++t) {
            float s[16];
            for (int p = 0; p < 16; ++p)
                s[p] = m[(p * mr + r) * width + t];
            float u[2][4];
            for (int j = 0; j < 4; ++j) {
                u[0][j] = s[j] + s[4 + j] + s[8 + j];
                u[1][j] = s[4 + j] - s[8 + j] - s[12 + j];
            }
            for (int a = 0; a < 2; ++a) {
                const int64_t row = o.row0 + a;
                if (row >= g.out[1])
                    break;
                float *dst = plane + row * g.out[2] + o.col0 + 2 * t;
                const float out[2] = {u[a][0] + u[a][1] + u[a][2] + bias, u[a][1] - u[a][2] - u[a][3] + bias};
                for (int b = 0; b < 2 && o.col0 + 2 * t + b < g.out[2]; ++b)
                    dst[b] = o.add ? dst[b] + out[b] : out[b];
            }
        }
        if (o.activation != kernels::Activation::none)
            for (int a = 0; a < 2 && o.row0 + a < g.out[1]; ++a)
                kernels::activate(o.activation, plane + (o.row0 + a) * g.out[2] + o.col0,
                                  std::min(2 * o.blocks, g.out[2] - o.col0));
    }
}

SONAVEX_AVX512 void outputPanelAvx512(const float *m, int64_t mr, const ConvGeometry &g, const OutputPanel &o)
{
    const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    const bool relu = o.activation == kernels::Activation::relu;
    const int64_t valid = std::min(2 * o.blocks, g.out[2] - o.col0);
    for (int64_t r = 0; r < o.rows; ++r) {
        const __m512 bias = _mm512_set1_ps(o.bias ? o.bias[r] : 0.0f);
        float *plane = o.y + r * o.plane;
        for (int64_t h = 0; h < 32 && 2 * h < valid; h += 16) {
            __m512 u[2][4];
            for (int j = 0; j < 4; ++j) {
                const __m512 s0 = _mm512_load_ps(m + (j * mr + r) * 32 + h);
                const __m512 s1 = _mm512_load_ps(m + ((4 + j) * mr + r) * 32 + h);
                const __m512 s2 = _mm512_load_ps(m + ((8 + j) * mr + r) * 32 + h);
                const __m512 s3 = _mm512_load_ps(m + ((12 + j) * mr + r) * 32 + h);
                u[0][j] = _mm512_add_ps(_mm512_add_ps(s0, s1), s2);
                u[1][j] = _mm512_sub_ps(_mm512_sub_ps(s1, s2), s3);
            }
            const int64_t count = std::min<int64_t>(32, valid - 2 * h);
            const __mmask16 m0 = count >= 16 ? __mmask16(0xffff) : __mmask16((1u << count) - 1);
            const __mmask16 m1 = count >= 32 ? __mmask16(0xffff) : __mmask16(count > 16 ? (1u << (count - 16)) - 1 : 0);
            for (int a = 0; a < 2; ++a) {
                const int64_t row = o.row0 + a;
                if (row >= g.out[1])
                    break;
                const __m512 y0 = _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(u[a][0], u[a][1]), u[a][2]), bias);
                const __m512 y1 = _mm512_add_ps(_mm512_sub_ps(_mm512_sub_ps(u[a][1], u[a][2]), u[a][3]), bias);
                __m512 lo = _mm512_permutex2var_ps(y0, low, y1), hi = _mm512_permutex2var_ps(y0, high, y1);
                float *dst = plane + row * g.out[2] + o.col0 + 2 * h;
                if (o.add) {
                    lo = _mm512_add_ps(lo, _mm512_maskz_loadu_ps(m0, dst));
                    hi = _mm512_add_ps(hi, _mm512_maskz_loadu_ps(m1, dst + 16));
                }
                if (relu) {
                    lo = _mm512_max_ps(lo, _mm512_setzero_ps());
                    hi = _mm512_max_ps(hi, _mm512_setzero_ps());
                }
                _mm512_mask_storeu_ps(dst, m0, lo);
                _mm512_mask_storeu_ps(dst + 16, m1, hi);
            }
        }
        if (o.activation != kernels::Activation::none && !relu)
            for (int a = 0; a < 2 && o.row0 + a < g.out[1]; ++a)
                kernels::activate(o.activation, plane + (o.row0 + a) * g.out[2] + o.col0, valid);
    }
}

} // namespace

WinogradWeights::WinogradWeights(GemmKernel kernel, const float *w, int64_t m, int64_t c)
    : m_m(m),
      m_c(c)
{
    // U = G g Gᵀ with G = [1 0 0; ½ ½ ½; ½ -½ ½; 0 0 1], for each output and input channel.
    std::vector<float> places(size_t(16 * m * c));
    for (int64_t o = 0; o < m; ++o)
        for (int64_t ci = 0; ci < c; ++ci) {
            const float *k = w + (o * c + ci) * 9;
            float t[4][3];
            for (int j = 0; j < 3; ++j) {
                t[0][j] = k[j];
                t[1][j] = 0.5f * (k[j] + k[3 + j] + k[6 + j]);
                t[2][j] = 0.5f * (k[j] - k[3 + j] + k[6 + j]);
                t[3][j] = k[6 + j];
            }
            for (int i = 0; i < 4; ++i) {
                const float u[4] = {t[i][0], 0.5f * (t[i][0] + t[i][1] + t[i][2]), 0.5f * (t[i][0] - t[i][1] + t[i][2]),
                                    t[i][2]};
                for (int j = 0; j < 4; ++j)
                    places[size_t(((4 * i + j) * m + o) * c + ci)] = u[j];
            }
        }
    for (int p = 0; p < 16; ++p)
        m_places.push_back(std::make_unique<PackedRows>(kernel, places.data() + p * m * c, m, c,
                                                        std::vector<int64_t>{m, c}));
}

bool winogradApplies(const ConvGeometry &g)
{
    return g.spatial == 2 && g.kernel[1] == 3 && g.kernel[2] == 3 && g.stride[1] == 1 && g.stride[2] == 1 &&
           g.dilation[1] == 1 && g.dilation[2] == 1;
}

void winogradConvolution(const WinogradWeights &w, const float *x, int64_t batch, const ConvGeometry &g,
                         const float *bias, kernels::Activation activation, bool addToY, float *y)
{
    const int64_t m = w.outputs(), c = w.channels();
    const PackedRows &first = w.place(0);
    const int64_t mr = first.blockRows(), width = first.panelWidth(), blocks = first.blocks();
    const bool avx512 = first.kernel() == GemmKernel::avx512 && width == 32;
    const int64_t tileRows = (g.out[1] + 1) / 2, tileColumns = (g.out[2] + 1) / 2;
    const int64_t panelsPerRow = (tileColumns + width - 1) / width;
    const int64_t panels = batch * tileRows * panelsPerRow;
    if (panels <= 0 || m <= 0)
        return;
    // The output channels are split in groups when there are few panels, so that every worker
    // has some (each group transforms the panel's input again, a small part of its work).
    int64_t groups = 1;
    const int64_t wanted = 4 * int64_t(parallelThreads());
    while (panels * groups < wanted && groups * 2 <= blocks)
        groups *= 2;
    const int64_t blocksPerGroup = (blocks + groups - 1) / groups, rows = blocksPerGroup * mr;
    const int64_t inSize = g.inSize(), outSize = g.outSize();
    const int64_t span = 2 * width + 2;
    auto prefetchPanel = [&](int64_t panel) {
        const int64_t n = panel / (tileRows * panelsPerRow), rest = panel % (tileRows * panelsPerRow);
        const int64_t tileRow = rest / panelsPerRow, tile0 = rest % panelsPerRow * width;
        const int64_t row0 = 2 * tileRow - g.padBegin[1], col0 = std::max<int64_t>(0, 2 * tile0 - g.padBegin[2]);
        const int64_t inEnd = std::min(g.in[2], col0 + span);
        const float *xn = x + n * c * inSize;
        for (int64_t ci = 0; ci < c; ++ci)
            for (int64_t r = std::max<int64_t>(0, row0); r < std::min(g.in[1], row0 + 4); ++r)
                for (int64_t j = col0; j < inEnd; j += 16)
                    _mm_prefetch(reinterpret_cast<const char *>(xn + ci * inSize + r * g.in[2] + j), _MM_HINT_T1);
        const int64_t outEnd = std::min(g.out[2], 2 * (tile0 + width));
        float *yn = y + n * m * outSize;
        for (int64_t o = 0; o < m; ++o)
            for (int64_t r = 2 * tileRow; r < std::min(g.out[1], 2 * tileRow + 2); ++r)
                for (int64_t j = 2 * tile0; j < outEnd; j += 16)
                    _mm_prefetch(reinterpret_cast<const char *>(yn + o * outSize + r * g.out[2] + j), _MM_HINT_T1);
    };
    auto run = [&](int64_t t0, int64_t t1) {
        const std::shared_ptr<uint8_t> storage =
            allocateStorage(size_t(16 * c * width + 16 * rows * width + 4 * kStageRow) * sizeof(float));
        float *v = reinterpret_cast<float *>(storage.get());
        float *products = v + 16 * c * width;
        float *stage = products + 16 * rows * width;
        int64_t staged = -1;
        for (int64_t task = t0; task < t1; ++task) {
            const int64_t panel = task / groups, group = task % groups;
            const int64_t n = panel / (tileRows * panelsPerRow), rest = panel % (tileRows * panelsPerRow);
            const int64_t tileRow = rest / panelsPerRow, tile0 = rest % panelsPerRow * width;
            const int64_t count = std::min(width, tileColumns - tile0);
            const int64_t row0 = 2 * tileRow - g.padBegin[1], col0 = 2 * tile0 - g.padBegin[2];
            // The panel's input, transformed once for all its groups in this worker.
            if (staged != panel) {
                const float *xn = x + n * c * inSize;
                // Away from the borders the blocks are read where they lie in the input.
                const bool inside =
                    avx512 && row0 >= 0 && row0 + 4 <= g.in[1] && col0 >= 0 && col0 + span <= g.in[2];
                for (int64_t ci = 0; ci < c; ++ci) {
                    if (inside) {
                        inputPanelAvx512(xn + ci * inSize + row0 * g.in[2] + col0, g.in[2], v + ci * width, c * width);
                        continue;
                    }
                    stageRows(xn + ci * inSize, g, row0, col0, span, stage);
                    if (avx512)
                        inputPanelAvx512(stage, kStageRow, v + ci * width, c * width);
                    else
                        inputPanel(stage, width, v + ci * width, c * width);
                }
                staged = panel;
                // The next panel's input and output rows come from more places than the processor's
                // prefetcher follows: they are asked for while this one is multiplied.
                if (panel + 1 < panels)
                    prefetchPanel(panel + 1);
            }
            // Place by place, so that its transformed input stays in cache for all the blocks of
            // output channels.
            const int64_t b0 = group * blocksPerGroup, b1 = std::min(blocks, b0 + blocksPerGroup);
            for (int p = 0; p < 16; ++p)
                for (int64_t b = b0; b < b1; ++b)
                    packedRowsTile(w.place(p), b, c, 0, v + p * c * width,
                                   products + (p * rows + (b - b0) * mr) * width, width);
            for (int64_t b = b0; b < b1; ++b) {
                const int64_t o0 = b * mr;
                OutputPanel out{y + (n * m + o0) * outSize,
                                outSize,
                                std::min(mr, m - o0),
                                2 * tileRow,
                                2 * tile0,
                                count,
                                bias ? bias + o0 : nullptr,
                                activation,
                                addToY};
                const float *at = products + (b - b0) * mr * width;
                if (avx512)
                    outputPanelAvx512(at, rows, g, out);
                else
                    outputPanel(at, rows, width, g, out);
            }
        }
    };
    const int64_t tasks = panels * groups;
    parallelFor(tasks, 16 * c * width * mr * blocksPerGroup, run);
}

} // namespace sonavex::onnx
