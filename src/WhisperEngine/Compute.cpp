#include "WhisperEngine/Compute.h"

#include "WhisperEngine/CpuFeatures.h"

#include <pthread.h>
#include <sched.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

extern "C" {
void cblas_sgemm(int order, int transA, int transB, int m, int n, int k, float alpha, const float *a, int lda,
                 const float *b, int ldb, float beta, float *c, int ldc);
void cblas_sgemv(int order, int trans, int m, int n, float alpha, const float *a, int lda, const float *x, int incx,
                 float beta, float *y, int incy);
}

// Before a loop whose reads and writes do not overlap: GCC vectorises it without run-time checks
// (clang, which knows no such pragma, vectorises it with them).
#if defined(__clang__)
#define ASSUME_NO_ALIASING_IN_LOOP
#else
#define ASSUME_NO_ALIASING_IN_LOOP _Pragma("GCC ivdep")
#endif

namespace whisperengine {

namespace {
constexpr int kRowMajor = 101;
constexpr int kNoTrans = 111;
constexpr int kTrans = 112;
// Multiply-adds below which a product runs on the calling thread alone.
constexpr int64_t kSerialWork = int64_t(1) << 19;
// Query rows up to which attention runs as matrix-vector products.
constexpr int64_t kVectorRows = 4;

// BLAS runs on the calling thread: OpenBLAS is opened on first use with its own workers stopped
// (OnDemand/OpenBlas.cpp), and the engine shares its work out over its own pool.

__attribute__((target("avx2,fma,f16c"))) inline float horizontalSum(__m256 v)
{
    __m128 lo = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    lo = _mm_hadd_ps(lo, lo);
    lo = _mm_hadd_ps(lo, lo);
    return _mm_cvtss_f32(lo);
}

constexpr size_t kPrefetchBytes = 4096;

__attribute__((target("avx2,fma,f16c"))) inline __m256 loadHalf8(const uint8_t *p)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// One weight row against M (2 … 4) input rows, the sums kept in registers.
template<int M>
__attribute__((target("avx2,fma,f16c"))) inline void gemvHalfRow(const float *x, int64_t k, const uint8_t *row,
                                                                 int64_t r, float *y, int64_t ldy)
{
    __m256 acc[M];
    for (int i = 0; i < M; ++i)
        acc[i] = _mm256_setzero_ps();
    int64_t j = 0;
    for (; j + 8 <= k; j += 8) {
        if ((j & 31) == 0)
            _mm_prefetch(reinterpret_cast<const char *>(row + 2 * j + kPrefetchBytes), _MM_HINT_T0);
        const __m256 wv = loadHalf8(row + 2 * j);
        for (int i = 0; i < M; ++i)
            acc[i] = _mm256_fmadd_ps(wv, _mm256_loadu_ps(x + i * k + j), acc[i]);
    }
    for (int i = 0; i < M; ++i) {
        float sum = horizontalSum(acc[i]);
        for (int64_t t = j; t < k; ++t) {
            uint16_t h;
            std::memcpy(&h, row + 2 * t, 2);
            sum += halfToFloat(h) * x[i * k + t];
        }
        y[i * ldy + r] = sum;
    }
}

// Few input rows against f16 weights: convert eight weights at a time in registers and
// multiply-add them with every input row, so the weights are read once and never written out.
// One input row (the usual decoding step) runs four independent sums to keep the units busy.
__attribute__((target("avx2,fma,f16c"))) void gemvHalf(const float *x, int64_t m, int64_t k, const uint8_t *w,
                                                       size_t rowBytes, int64_t r0, int64_t r1, float *y, int64_t ldy)
{
    for (int64_t r = r0; r < r1; ++r) {
        const uint8_t *row = w + size_t(r) * rowBytes;
        if (m == 1) {
            __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(),
                   a3 = _mm256_setzero_ps();
            int64_t j = 0;
            for (; j + 32 <= k; j += 32) {
                // The rows follow each other in memory: fetch a few pages ahead, which the
                // hardware prefetcher does not do across page boundaries.
                _mm_prefetch(reinterpret_cast<const char *>(row + 2 * j + kPrefetchBytes), _MM_HINT_T0);
                a0 = _mm256_fmadd_ps(loadHalf8(row + 2 * j), _mm256_loadu_ps(x + j), a0);
                a1 = _mm256_fmadd_ps(loadHalf8(row + 2 * j + 16), _mm256_loadu_ps(x + j + 8), a1);
                a2 = _mm256_fmadd_ps(loadHalf8(row + 2 * j + 32), _mm256_loadu_ps(x + j + 16), a2);
                a3 = _mm256_fmadd_ps(loadHalf8(row + 2 * j + 48), _mm256_loadu_ps(x + j + 24), a3);
            }
            for (; j + 8 <= k; j += 8)
                a0 = _mm256_fmadd_ps(loadHalf8(row + 2 * j), _mm256_loadu_ps(x + j), a0);
            float sum = horizontalSum(_mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)));
            for (; j < k; ++j) {
                uint16_t h;
                std::memcpy(&h, row + 2 * j, 2);
                sum += halfToFloat(h) * x[j];
            }
            y[r] = sum;
            continue;
        }
        switch (m) {
        case 2:
            gemvHalfRow<2>(x, k, row, r, y, ldy);
            break;
        case 3:
            gemvHalfRow<3>(x, k, row, r, y, ldy);
            break;
        default:
            gemvHalfRow<4>(x, k, row, r, y, ldy);
            break;
        }
    }
}

// e^x for eight lanes: 2^(x·log2 e) split into an integer power (exponent bits) and a
// fraction whose power comes from a degree-6 series (relative error about 1e-7).
__attribute__((target("avx2,fma"))) inline __m256 exp8(__m256 x)
{
    x = _mm256_max_ps(x, _mm256_set1_ps(-87.0f));
    x = _mm256_min_ps(x, _mm256_set1_ps(88.0f));
    const __m256 t = _mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f));
    const __m256 n = _mm256_round_ps(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 y = _mm256_mul_ps(_mm256_sub_ps(t, n), _mm256_set1_ps(0.69314718055994531f));
    __m256 p = _mm256_set1_ps(1.0f / 720.0f);
    p = _mm256_fmadd_ps(p, y, _mm256_set1_ps(1.0f / 120.0f));
    p = _mm256_fmadd_ps(p, y, _mm256_set1_ps(1.0f / 24.0f));
    p = _mm256_fmadd_ps(p, y, _mm256_set1_ps(1.0f / 6.0f));
    p = _mm256_fmadd_ps(p, y, _mm256_set1_ps(0.5f));
    p = _mm256_fmadd_ps(p, y, _mm256_set1_ps(1.0f));
    p = _mm256_fmadd_ps(p, y, _mm256_set1_ps(1.0f));
    const __m256i bits = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(bits));
}

// erf for eight lanes (Abramowitz and Stegun 7.1.26, absolute error below 2e-7), odd in x.
__attribute__((target("avx2,fma"))) inline __m256 erf8(__m256 x)
{
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    const __m256 sign = _mm256_and_ps(x, signMask);
    const __m256 a = _mm256_andnot_ps(signMask, x);
    const __m256 t =
        _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_fmadd_ps(a, _mm256_set1_ps(0.3275911f), _mm256_set1_ps(1.0f)));
    __m256 p = _mm256_set1_ps(1.061405429f);
    p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-1.453152027f));
    p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(1.421413741f));
    p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-0.284496736f));
    p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(0.254829592f));
    p = _mm256_mul_ps(p, t);
    const __m256 e = exp8(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_mul_ps(a, a)));
    const __m256 y = _mm256_fnmadd_ps(p, e, _mm256_set1_ps(1.0f));
    return _mm256_or_ps(y, sign);
}

__attribute__((target("avx2,fma"))) void geluAvx2(float *x, int64_t n)
{
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 invSqrt2 = _mm256_set1_ps(0.70710678118654752f);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256 e = erf8(_mm256_mul_ps(v, invSqrt2));
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_mul_ps(half, v), _mm256_add_ps(_mm256_set1_ps(1.0f), e)));
    }
    for (; i < n; ++i)
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.70710678118654752f));
}

__attribute__((target("avx2,fma"))) inline double sum8(__m256 v)
{
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, v);
    double sum = 0;
    for (float l : lanes)
        sum += l;
    return sum;
}

// One row: mean and variance from eight-lane partial sums (added up in double), then the
// scaled and shifted output with fused multiply-adds.
__attribute__((target("avx2,fma"))) void layerNormRowAvx2(const float *in, int64_t n, const float *gamma,
                                                          const float *beta, float *out, float eps)
{
    __m256 acc = _mm256_setzero_ps();
    int64_t j = 0;
    for (; j + 8 <= n; j += 8)
        acc = _mm256_add_ps(acc, _mm256_loadu_ps(in + j));
    double mean = sum8(acc);
    for (; j < n; ++j)
        mean += in[j];
    mean /= double(n);
    const float mu = float(mean);
    const __m256 vmu = _mm256_set1_ps(mu);
    acc = _mm256_setzero_ps();
    for (j = 0; j + 8 <= n; j += 8) {
        const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(in + j), vmu);
        acc = _mm256_fmadd_ps(d, d, acc);
    }
    double var = sum8(acc);
    for (; j < n; ++j)
        var += double(in[j] - mu) * double(in[j] - mu);
    var /= double(n);
    const float inv = float(1.0 / std::sqrt(var + eps));
    const __m256 vinv = _mm256_set1_ps(inv);
    for (j = 0; j + 8 <= n; j += 8) {
        const __m256 d = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(in + j), vmu), vinv);
        _mm256_storeu_ps(out + j, _mm256_fmadd_ps(d, _mm256_loadu_ps(gamma + j), _mm256_loadu_ps(beta + j)));
    }
    for (; j < n; ++j)
        out[j] = (in[j] - mu) * inv * gamma[j] + beta[j];
}

__attribute__((target("avx2,fma"))) float maxAvx2(const float *x, int64_t n)
{
    __m256 acc = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        acc = _mm256_max_ps(_mm256_loadu_ps(x + i), acc); // a NaN lane keeps the running maximum
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, acc);
    float mx = lanes[0];
    for (float l : lanes)
        mx = std::max(mx, l);
    for (; i < n; ++i)
        mx = std::max(mx, x[i]);
    return mx;
}

bool haveAvx2Fma()
{
    static const bool ok = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && cpuHasF16c();
    }();
    return ok;
}

std::vector<float> &scratch(size_t n)
{
    thread_local std::vector<float> buffer;
    if (buffer.size() < n)
        buffer.resize(n);
    return buffer;
}
} // namespace

struct ThreadPool::Job {
    const std::function<void(int64_t, int64_t)> *fn;
    int64_t n;
    int parts;
    uint64_t generation;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error; // the first part's exception, handed to the caller
};

namespace {
// How long an idle worker keeps looking for the next job before it sleeps.
constexpr auto kSpinTime = std::chrono::microseconds(2000);
// How long a waiting thread spins before it offers its core to other threads.
constexpr auto kYieldAfter = std::chrono::microseconds(50);
constexpr unsigned kYieldSpins = 4096;
} // namespace

ThreadPool::ThreadPool(int threads)
    : m_size(std::max(1, threads))
{
    for (int i = 1; i < m_size; ++i)
        m_workers.emplace_back([this] {
            pthread_setname_np(pthread_self(), "whisperengine");
            workerLoop();
        });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_workers)
        t.join();
}

void ThreadPool::work(Job &job)
{
    for (int part = job.next.fetch_add(1); part < job.parts; part = job.next.fetch_add(1)) {
        const int64_t begin = job.n * part / job.parts;
        const int64_t end = job.n * (part + 1) / job.parts;
        if (begin < end) {
            try {
                (*job.fn)(begin, end);
            } catch (...) {
                if (!job.failed.exchange(true))
                    job.error = std::current_exception();
            }
        }
        job.done.fetch_add(1, std::memory_order_release);
    }
}

void ThreadPool::workerLoop()
{
    uint64_t seen = 0;
    auto idleSince = std::chrono::steady_clock::now();
    for (unsigned spins = 0;; ++spins) {
        if (m_stop.load(std::memory_order_relaxed))
            return;
        const uint64_t generation = m_generation.load();
        if (generation != seen) {
            // The job is published before its generation, so it is this one, a later one or
            // (already finished) none.
            m_inside.fetch_add(1);
            Job *job = m_job.load();
            if (job && job->generation == generation)
                work(*job);
            m_inside.fetch_sub(1);
            seen = generation;
            idleSince = std::chrono::steady_clock::now();
            spins = 0;
            continue;
        }
        _mm_pause();
        if ((spins & 63) != 63)
            continue;
        const auto idle = std::chrono::steady_clock::now() - idleSince;
        if (idle < kSpinTime) {
            // On a busy machine another thread of this pool may be waiting for a core to finish
            // its part: past the first moments, let it have this one.
            if (idle > kYieldAfter)
                sched_yield();
            continue;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_sleepers.fetch_add(1);
        m_wake.wait(lock, [&] { return m_stop.load() || m_generation.load() != seen; });
        m_sleepers.fetch_sub(1);
    }
}

void ThreadPool::parallelFor(int64_t n, const std::function<void(int64_t, int64_t)> &fn, int partsPerThread)
{
    if (n <= 0)
        return;
    const int parts = int(std::min<int64_t>(int64_t(m_size) * std::max(1, partsPerThread), n));
    if (parts == 1 || m_size == 1) {
        fn(0, n);
        return;
    }
    Job job;
    job.fn = &fn;
    job.n = n;
    job.parts = parts;
    job.generation = m_generation.load() + 1;
    m_job.store(&job);
    m_generation.store(job.generation);
    if (m_sleepers.load() > 0) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
        }
        m_wake.notify_all();
    }
    work(job);
    // The parts still running are what this thread waits for: when that takes long, their
    // threads may be waiting for a core.
    for (unsigned spins = 0; job.done.load(std::memory_order_acquire) < parts; ++spins) {
        _mm_pause();
        if (spins >= kYieldSpins)
            sched_yield();
    }
    // No worker may still look at the job once it goes out of scope.
    m_job.store(nullptr);
    while (m_inside.load() > 0)
        _mm_pause();
    if (job.error)
        std::rethrow_exception(job.error);
}

void ThreadPool::parallelTasks(int64_t n, const std::function<void(int64_t)> &fn)
{
    std::atomic<int64_t> next{0};
    parallelFor(std::min<int64_t>(n, m_size), [&](int64_t, int64_t) {
        for (int64_t i = next++; i < n; i = next++)
            fn(i);
    });
}

WeightMatrix WeightMatrix::of(const Tensor &t, int64_t rows, int64_t cols)
{
    WeightMatrix w;
    w.type = t.type;
    w.rows = rows;
    w.cols = cols;
    w.data = t.data.data();
    w.rowBytes = size_t(cols / blockElements(t.type)) * blockBytes(t.type);
    return w;
}

void sgemm(bool transB, int64_t m, int64_t n, int64_t k, float alpha, const float *a, int64_t lda, const float *b,
           int64_t ldb, float beta, float *c, int64_t ldc)
{
    if (m <= 0 || n <= 0)
        return;
    cblas_sgemm(kRowMajor, kNoTrans, transB ? kTrans : kNoTrans, int(m), int(n), int(k), alpha, a, int(lda), b,
                int(ldb), beta, c, int(ldc));
}

namespace {
// Output columns [r0, r1) of y[m×rows] = x · wᵀ (+ bias).
void matmulColumns(const float *x, int64_t m, const WeightMatrix &w, const float *bias, float *y, int64_t r0,
                   int64_t r1)
{
    const int64_t n = w.rows;
    const int64_t k = w.cols;
    if (w.type == TensorType::F32) {
        sgemm(true, m, r1 - r0, k, 1.0f, x, k, reinterpret_cast<const float *>(w.data + size_t(r0) * w.rowBytes), k,
              0.0f, y + r0, n);
    } else if (w.type == TensorType::F16 && m <= 4 && haveAvx2Fma()) {
        gemvHalf(x, m, k, w.data, w.rowBytes, r0, r1, y, n);
    } else {
        // Dequantise a slab of rows into scratch, then multiply. Few input rows (decoding) use
        // small slabs that stay in cache; many (encoding) convert the whole part once.
        const int64_t slab = m > 16 ? (r1 - r0) : std::max<int64_t>(8, (64 * 1024) / std::max<int64_t>(k, 1));
        std::vector<float> &buf = scratch(size_t(std::min(slab, r1 - r0) * k));
        for (int64_t s = r0; s < r1; s += slab) {
            const int64_t rows = std::min(slab, r1 - s);
            dequantize(w.type, w.data + size_t(s) * w.rowBytes, buf.data(), rows * k);
            sgemm(true, m, rows, k, 1.0f, x, k, buf.data(), k, 0.0f, y + s, n);
        }
    }
    if (bias) {
        for (int64_t i = 0; i < m; ++i) {
            float *row = y + i * n;
            ASSUME_NO_ALIASING_IN_LOOP
            for (int64_t j = r0; j < r1; ++j)
                row[j] += bias[j];
        }
    }
}
} // namespace

void matmul(ThreadPool &pool, const float *x, int64_t m, std::initializer_list<MatmulOutput> outputs)
{
    if (m <= 0)
        return;
    int64_t rows = 0;
    int64_t work = 0;
    for (const MatmulOutput &o : outputs) {
        rows += o.w->rows;
        work += m * o.w->rows * o.w->cols;
    }
    // Products that finish before other threads could join in run here. Few input rows are
    // bound by reading the weights, which the threads share out well even for small matrices.
    const bool serial = work < (m <= 4 ? kSerialWork / 8 : kSerialWork);
    // Rows [r0, r1) of the outputs laid end to end.
    const auto part = [&](int64_t r0, int64_t r1) {
        int64_t offset = 0;
        for (const MatmulOutput &o : outputs) {
            const int64_t from = std::max(r0, offset);
            const int64_t to = std::min(r1, offset + o.w->rows);
            if (from < to)
                matmulColumns(x, m, *o.w, o.bias, o.y, from - offset, to - offset);
            offset += o.w->rows;
        }
    };
    if (serial) {
        part(0, rows);
        return;
    }
    if (m <= rows || m < 64) {
        // Products of few rows only stream the weights: smaller parts even out threads that
        // start late or run slower.
        pool.parallelFor(rows, part, m <= 4 ? 4 : 1);
        return;
    }
    // More input rows than outputs (the encoder's projections): share out the input rows.
    // Each thread then copies only its own rows and the (smaller) weights into the matrix
    // product's working layout, instead of every thread copying all the input rows. Stored
    // types other than f32 are expanded once, over the threads, into a buffer they share.
    thread_local std::vector<float> expanded;
    std::vector<const float *> weights;
    size_t need = 0;
    for (const MatmulOutput &o : outputs)
        if (o.w->type != TensorType::F32)
            need += size_t(o.w->rows * o.w->cols);
    if (expanded.size() < need)
        expanded.resize(need);
    size_t at = 0;
    for (const MatmulOutput &o : outputs) {
        if (o.w->type == TensorType::F32) {
            weights.push_back(reinterpret_cast<const float *>(o.w->data));
        } else {
            weights.push_back(expanded.data() + at);
            at += size_t(o.w->rows * o.w->cols);
        }
    }
    pool.parallelFor(rows, [&](int64_t r0, int64_t r1) {
        int64_t offset = 0;
        size_t index = 0;
        for (const MatmulOutput &o : outputs) {
            const int64_t from = std::max(r0, offset) - offset;
            const int64_t to = std::min(r1, offset + o.w->rows) - offset;
            if (from < to && o.w->type != TensorType::F32)
                dequantize(o.w->type, o.w->data + size_t(from) * o.w->rowBytes,
                           const_cast<float *>(weights[index]) + from * o.w->cols, (to - from) * o.w->cols);
            offset += o.w->rows;
            ++index;
        }
    });
    pool.parallelFor(m, [&](int64_t i0, int64_t i1) {
        size_t index = 0;
        for (const MatmulOutput &o : outputs) {
            const int64_t n = o.w->rows;
            const int64_t k = o.w->cols;
            sgemm(true, i1 - i0, n, k, 1.0f, x + i0 * k, k, weights[index++], k, 0.0f, o.y + i0 * n, n);
            if (o.bias)
                for (int64_t i = i0; i < i1; ++i) {
                    float *row = o.y + i * n;
                    ASSUME_NO_ALIASING_IN_LOOP
                    for (int64_t j = 0; j < n; ++j)
                        row[j] += o.bias[j];
                }
        }
    });
}

void matmul(ThreadPool &pool, const float *x, int64_t m, const WeightMatrix &w, const float *bias, float *y)
{
    matmul(pool, x, m, {MatmulOutput{&w, bias, y}});
}

void layerNorm(const float *x, int64_t m, int64_t n, const float *gamma, const float *beta, float *y, float eps)
{
    const bool vector = haveAvx2Fma();
    for (int64_t i = 0; i < m; ++i) {
        const float *in = x + i * n;
        float *out = y + i * n;
        if (vector) {
            layerNormRowAvx2(in, n, gamma, beta, out, eps);
            continue;
        }
        double mean = 0;
        for (int64_t j = 0; j < n; ++j)
            mean += in[j];
        mean /= double(n);
        double var = 0;
        for (int64_t j = 0; j < n; ++j) {
            const double dlt = in[j] - mean;
            var += dlt * dlt;
        }
        var /= double(n);
        const float inv = float(1.0 / std::sqrt(var + eps));
        const float mu = float(mean);
        for (int64_t j = 0; j < n; ++j)
            out[j] = (in[j] - mu) * inv * gamma[j] + beta[j];
    }
}

void layerNorm(ThreadPool &pool, const float *x, int64_t m, int64_t n, const float *gamma, const float *beta, float *y,
               float eps)
{
    if (m * n < kSerialWork / 8) {
        layerNorm(x, m, n, gamma, beta, y, eps);
        return;
    }
    pool.parallelFor(m,
                     [&](int64_t r0, int64_t r1) { layerNorm(x + r0 * n, r1 - r0, n, gamma, beta, y + r0 * n, eps); });
}

void gelu(ThreadPool &pool, float *x, int64_t n)
{
    pool.parallelFor((n + 4095) / 4096, [&](int64_t b0, int64_t b1) {
        const int64_t from = b0 * 4096;
        gelu(x + from, std::min(n, b1 * 4096) - from);
    });
}

void gelu(float *x, int64_t n)
{
    if (haveAvx2Fma()) {
        geluAvx2(x, n);
        return;
    }
    for (int64_t i = 0; i < n; ++i)
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.70710678118654752f));
}

namespace {
__attribute__((target("avx2,fma"))) void softmaxAvx2(float *x, int64_t n, float mx)
{
    const __m256 vmx = _mm256_set1_ps(mx);
    __m256 acc = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(x + i), vmx));
        _mm256_storeu_ps(x + i, e);
        acc = _mm256_add_ps(acc, e);
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, acc);
    double sum = 0;
    for (float l : lanes)
        sum += l;
    for (; i < n; ++i) {
        x[i] = std::exp(x[i] - mx);
        sum += x[i];
    }
    const __m256 inv = _mm256_set1_ps(float(1.0 / sum));
    for (i = 0; i + 8 <= n; i += 8)
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), inv));
    for (; i < n; ++i)
        x[i] *= float(1.0 / sum);
}
} // namespace

float maxValue(const float *x, int64_t n)
{
    if (haveAvx2Fma())
        return maxAvx2(x, n);
    float mx = -std::numeric_limits<float>::infinity();
    for (int64_t i = 0; i < n; ++i)
        mx = std::max(mx, x[i]);
    return mx;
}

namespace {
__attribute__((target("avx2,fma"))) double sumExpAvx2(const float *x, int64_t n, float shift)
{
    const __m256 vshift = _mm256_set1_ps(shift);
    const __m256 negInf = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    // Eight-lane blocks of 256 floats are summed in float, the blocks in double.
    double sum = 0;
    int64_t i = 0;
    while (i + 8 <= n) {
        __m256 acc = _mm256_setzero_ps();
        const int64_t end = std::min(n - n % 8, i + 256);
        for (; i < end; i += 8) {
            const __m256 v = _mm256_loadu_ps(x + i);
            const __m256 e = exp8(_mm256_sub_ps(v, vshift));
            acc = _mm256_add_ps(acc, _mm256_andnot_ps(_mm256_cmp_ps(v, negInf, _CMP_EQ_OQ), e));
        }
        sum += sum8(acc);
    }
    for (; i < n; ++i)
        if (x[i] != -std::numeric_limits<float>::infinity())
            sum += std::exp(double(x[i] - shift));
    return sum;
}
} // namespace

double sumExp(const float *x, int64_t n, float shift)
{
    if (haveAvx2Fma())
        return sumExpAvx2(x, n, shift);
    double sum = 0;
    for (int64_t i = 0; i < n; ++i)
        if (x[i] != -std::numeric_limits<float>::infinity())
            sum += std::exp(double(x[i] - shift));
    return sum;
}

void softmax(float *x, int64_t n)
{
    const float mx = maxValue(x, n);
    if (!std::isfinite(mx)) { // every entry masked: spread evenly rather than produce NaN
        for (int64_t i = 0; i < n; ++i)
            x[i] = 1.0f / float(n);
        return;
    }
    if (haveAvx2Fma()) {
        softmaxAvx2(x, n, mx);
        return;
    }
    double sum = 0;
    for (int64_t i = 0; i < n; ++i) {
        x[i] = std::exp(x[i] - mx);
        sum += x[i];
    }
    const float inv = float(1.0 / sum);
    for (int64_t i = 0; i < n; ++i)
        x[i] *= inv;
}

void addInPlace(float *y, const float *x, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        y[i] += x[i];
}

namespace {
template<bool Half>
__attribute__((target("avx2,fma,f16c"))) inline __m256 load8(const void *p, int64_t at)
{
    if constexpr (Half)
        return loadHalf8(static_cast<const uint8_t *>(p) + 2 * at);
    else
        return _mm256_loadu_ps(static_cast<const float *>(p) + at);
}

// A query head of 8·L values against one key row's head.
template<int L, bool Half>
__attribute__((target("avx2,fma,f16c"))) inline __m256 dotHead(const __m256 *qv, const char *kr)
{
    __m256 acc = _mm256_mul_ps(qv[0], load8<Half>(kr, 0));
    #pragma GCC unroll 8
    for (int c = 1; c < L; ++c)
        acc = _mm256_fmadd_ps(qv[c], load8<Half>(kr, 8 * c), acc);
    return acc;
}

// The sums of eight vectors, in their order: lane i of the result is the sum of a[i]'s lanes.
__attribute__((target("avx2,fma"))) inline __m256 sumEach(const __m256 *a)
{
    const __m256 u0 = _mm256_hadd_ps(_mm256_hadd_ps(a[0], a[1]), _mm256_hadd_ps(a[2], a[3]));
    const __m256 u1 = _mm256_hadd_ps(_mm256_hadd_ps(a[4], a[5]), _mm256_hadd_ps(a[6], a[7]));
    return _mm256_add_ps(_mm256_permute2f128_ps(u0, u1, 0x20), _mm256_permute2f128_ps(u0, u1, 0x31));
}

// Heads are taken eight at a time; the scores of a key row are one vector per eight heads.
// A stretch keeps the query and the softmax sums of up to kStretchHeads heads on its stack.
constexpr int kStretchHeads = 32;
inline int64_t headSlots(int heads)
{
    return (int64_t(heads) + 7) / 8 * 8;
}

// One query row against key and value rows [j0, j1) of stride ld elements (f32, or f16 with
// Half), every head at once. Each row is read from start to end, all its heads together, and
// the rows one after another, so that every thread streams its own stretch of keys the way the
// processor's prefetcher follows best. Per head h, partial[h × (DH + 2) …] receives the
// unnormalised weighted sum of the values Σ e^(s_j − m)·v_j, then m (the largest score of the
// stretch) and Σ e^(s_j − m); the stretches are joined afterwards. scores holds
// headSlots(heads) × (j1 − j0) floats, a key row's heads side by side.
template<int DH, bool Half>
__attribute__((target("avx2,fma,f16c"))) void attendStretch(const float *q, const void *k, const void *v, int64_t j0,
                                                            int64_t j1, int64_t ld, int heads, float scale,
                                                            float *scores, float *partial)
{
    constexpr int L = DH / 8;
    constexpr int64_t size = Half ? 2 : 4;
    const int64_t slots = headSlots(heads), groups = slots / 8;
    const int64_t count = j1 - j0;
    const int64_t rowBytes = ld * size;
    const char *kb = static_cast<const char *>(k) + j0 * rowBytes;
    const char *vb = static_cast<const char *>(v) + j0 * rowBytes;
    // The query in registers' shape, zero for the heads past the last.
    alignas(32) __m256 qv[kStretchHeads * L];
    for (int64_t h = 0; h < slots; ++h)
        for (int c = 0; c < L; ++c)
            qv[h * L + c] = h < heads ? _mm256_loadu_ps(q + h * DH + 8 * c) : _mm256_setzero_ps();
    const __m256 vscale = _mm256_set1_ps(scale);
    // f16 rows (the cross-attention's, read from memory every step) are asked for this far
    // ahead: the processor's prefetcher alone leaves the conversions waiting for memory. The
    // f32 rows of the self-attention's cache were written moments ago and are in the cache.
    constexpr bool fetch = Half;
    constexpr int64_t ahead = 8;
    const int64_t lines = (int64_t(heads) * DH * size + 63) / 64; // a row's cache lines
    for (int64_t j = 0; j < count; ++j) {
        const char *row = kb + j * rowBytes;
        if (fetch && j + ahead < count)
            for (int64_t c = 0; c < lines; ++c)
                _mm_prefetch(row + ahead * rowBytes + 64 * c, _MM_HINT_T0);
        for (int64_t g = 0; g < groups; ++g) {
            __m256 a[8];
            #pragma GCC unroll 8
            for (int hh = 0; hh < 8; ++hh) {
                const int64_t h = g * 8 + hh;
                a[hh] = h < heads ? dotHead<L, Half>(qv + h * L, row + h * DH * size) : _mm256_setzero_ps();
            }
            _mm256_storeu_ps(scores + j * slots + g * 8, _mm256_mul_ps(sumEach(a), vscale));
        }
    }
    // Softmax per head, eight heads side by side.
    alignas(32) float mx[kStretchHeads], sum[kStretchHeads];
    for (int64_t g = 0; g < groups; ++g) {
        __m256 m = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
        for (int64_t j = 0; j < count; ++j)
            m = _mm256_max_ps(_mm256_loadu_ps(scores + j * slots + g * 8), m);
        __m256 acc = _mm256_setzero_ps();
        for (int64_t j = 0; j < count; ++j) {
            float *sj = scores + j * slots + g * 8;
            const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(sj), m));
            _mm256_storeu_ps(sj, e);
            acc = _mm256_add_ps(acc, e);
        }
        _mm256_store_ps(mx + g * 8, m);
        _mm256_store_ps(sum + g * 8, acc);
    }
    for (int h = 0; h < heads; ++h) {
        float *ph = partial + h * (DH + 2);
        #pragma GCC unroll 8
        for (int c = 0; c < DH; ++c)
            ph[c] = 0.0f;
        ph[DH] = mx[h];
        ph[DH + 1] = sum[h];
    }
    // The values: two rows at a time into every head's sums.
    int64_t j = 0;
    for (; j + 2 <= count; j += 2) {
        const char *r0 = vb + j * rowBytes, *r1 = r0 + rowBytes;
        const float *s0 = scores + j * slots, *s1 = s0 + slots;
        if (fetch && j + ahead + 1 < count)
            for (int64_t c = 0; c < lines; ++c) {
                _mm_prefetch(r0 + ahead * rowBytes + 64 * c, _MM_HINT_T0);
                _mm_prefetch(r1 + ahead * rowBytes + 64 * c, _MM_HINT_T0);
            }
        for (int h = 0; h < heads; ++h) {
            const __m256 p0 = _mm256_broadcast_ss(s0 + h), p1 = _mm256_broadcast_ss(s1 + h);
            float *oh = partial + h * (DH + 2);
            const char *v0 = r0 + h * DH * size, *v1 = r1 + h * DH * size;
            #pragma GCC unroll 8
            for (int c = 0; c < L; ++c) {
                __m256 o = _mm256_loadu_ps(oh + 8 * c);
                o = _mm256_fmadd_ps(p0, load8<Half>(v0, 8 * c), o);
                o = _mm256_fmadd_ps(p1, load8<Half>(v1, 8 * c), o);
                _mm256_storeu_ps(oh + 8 * c, o);
            }
        }
    }
    for (; j < count; ++j) {
        const char *r0 = vb + j * rowBytes;
        for (int h = 0; h < heads; ++h) {
            const __m256 p0 = _mm256_broadcast_ss(scores + j * slots + h);
            float *oh = partial + h * (DH + 2);
            #pragma GCC unroll 8
            for (int c = 0; c < L; ++c)
                _mm256_storeu_ps(oh + 8 * c,
                                 _mm256_fmadd_ps(p0, load8<Half>(r0 + h * DH * size, 8 * c), _mm256_loadu_ps(oh + 8 * c)));
        }
    }
}

template<int DH>
void attendStretchOf(bool half, const float *q, const void *k, const void *v, int64_t j0, int64_t j1, int64_t ld,
                     int heads, float scale, float *scores, float *partial)
{
    if (half)
        attendStretch<DH, true>(q, k, v, j0, j1, ld, heads, scale, scores, partial);
    else
        attendStretch<DH, false>(q, k, v, j0, j1, ld, heads, scale, scores, partial);
}

// Few query rows with head size 64 or 32: every row's keys split into stretches that the threads
// take in turn (attendStretch), then the stretches' sums joined per head.
void attendFewRows(ThreadPool &pool, const float *q, int64_t tq, KeyValues kv, int64_t tk, int64_t dh, int heads,
                   int64_t ld, float *out, int64_t causalStart)
{
    const float scale = 1.0f / std::sqrt(float(dh));
    const int64_t size = kv.half ? 2 : 4;
    const int64_t rowBytes = heads * dh * size * 2; // a key row and a value row
    // Stretches of at least 32 keys (below that the joining costs more than it saves), enough of
    // them for every thread to take several.
    const int64_t stretchRows = std::max<int64_t>(32, (tk + 4 * pool.size() - 1) / (4 * pool.size()));
    const int64_t stretches = (tk + stretchRows - 1) / stretchRows;
    const int64_t slot = heads * (dh + 2);
    thread_local std::vector<float> partials;
    if (partials.size() < size_t(tq * stretches * slot))
        partials.resize(size_t(tq * stretches * slot));
    float *const part = partials.data();
    const auto run = [&](int64_t task) {
        const int64_t i = task / stretches;
        const int64_t c = task % stretches;
        const int64_t visible = causalStart >= 0 ? std::min(tk, causalStart + i + 1) : tk;
        const int64_t j0 = c * stretchRows;
        const int64_t j1 = std::min(visible, j0 + stretchRows);
        float *pc = part + task * slot;
        if (j0 >= j1) { // past the last key this row sees
            for (int h = 0; h < heads; ++h)
                pc[h * (dh + 2) + dh + 1] = 0.0f;
            return;
        }
        std::vector<float> &s = scratch(size_t(headSlots(heads) * (j1 - j0)));
        const float *qi = q + i * ld;
        if (dh == 64)
            attendStretchOf<64>(kv.half, qi, kv.k, kv.v, j0, j1, ld, heads, scale, s.data(), pc);
        else
            attendStretchOf<32>(kv.half, qi, kv.k, kv.v, j0, j1, ld, heads, scale, s.data(), pc);
    };
    const int64_t tasks = tq * stretches;
    if (tasks == 1 || tq * tk * rowBytes < (int64_t(64) << 10)) {
        for (int64_t task = 0; task < tasks; ++task)
            run(task);
    } else {
        pool.parallelTasks(tasks, run);
    }
    for (int64_t i = 0; i < tq; ++i)
        for (int h = 0; h < heads; ++h) {
            float mx = -std::numeric_limits<float>::infinity();
            for (int64_t c = 0; c < stretches; ++c) {
                const float *ph = part + (i * stretches + c) * slot + h * (dh + 2);
                if (ph[dh + 1] > 0.0f)
                    mx = std::max(mx, ph[dh]);
            }
            float *oi = out + i * ld + h * dh;
            for (int64_t e = 0; e < dh; ++e)
                oi[e] = 0.0f;
            double total = 0;
            for (int64_t c = 0; c < stretches; ++c) {
                const float *ph = part + (i * stretches + c) * slot + h * (dh + 2);
                if (!(ph[dh + 1] > 0.0f))
                    continue;
                const float w = std::exp(ph[dh] - mx);
                total += double(w) * ph[dh + 1];
                for (int64_t e = 0; e < dh; ++e)
                    oi[e] += w * ph[e];
            }
            const float inv = float(1.0 / total);
            for (int64_t e = 0; e < dh; ++e)
                oi[e] *= inv;
        }
}

// Rows [0, rows) of one head's keys or values (dh elements at `offset` in rows of ld) as f32:
// the stored rows themselves (with stride ld) when they are f32, else a copy in buf (stride dh).
const float *headRows(const void *base, bool half, int64_t rows, int64_t ld, int64_t offset, int64_t dh,
                      std::vector<float> &buf, int64_t &stride)
{
    if (!half) {
        stride = ld;
        return static_cast<const float *>(base) + offset;
    }
    if (buf.size() < size_t(rows * dh))
        buf.resize(size_t(rows * dh));
    const uint8_t *src = static_cast<const uint8_t *>(base) + 2 * offset;
    for (int64_t j = 0; j < rows; ++j)
        dequantize(TensorType::F16, src + 2 * j * ld, buf.data() + j * dh, dh);
    stride = dh;
    return buf.data();
}
} // namespace

void attention(ThreadPool &pool, const float *q, int64_t tq, KeyValues kv, int64_t tk, int64_t d, int heads,
               int64_t ld, float *out, int64_t causalStart)
{
    const int64_t dh = d / heads;
    if (tq <= kVectorRows && (dh == 64 || dh == 32) && heads <= kStretchHeads && haveAvx2Fma()) {
        attendFewRows(pool, q, tq, kv, tk, dh, heads, ld, out, causalStart);
        return;
    }
    const float scale = 1.0f / std::sqrt(float(dh));
    // Many query rows go through matrix products, which take f32: f16 keys and values are
    // expanded once for every block and head.
    std::vector<float> expandedKeys, expandedValues;
    int64_t kld = ld; // stride of the key and value rows
    if (kv.half && tq > kVectorRows) {
        expandedKeys.resize(size_t(tk * d));
        expandedValues.resize(size_t(tk * d));
        pool.parallelFor(tk, [&](int64_t r0, int64_t r1) {
            for (int64_t r = r0; r < r1; ++r) {
                dequantize(TensorType::F16, static_cast<const uint8_t *>(kv.k) + 2 * r * ld,
                           expandedKeys.data() + r * d, d);
                dequantize(TensorType::F16, static_cast<const uint8_t *>(kv.v) + 2 * r * ld,
                           expandedValues.data() + r * d, d);
            }
        });
        kv = KeyValues{expandedKeys.data(), expandedValues.data(), false};
        kld = d;
    }
    // Query rows per task: enough for efficient products, few enough that the score block stays
    // small and the tasks spread over the threads.
    const int64_t kBlock = tq >= 1024 ? 128 : 64;
    const int64_t blocks = (tq + kBlock - 1) / kBlock;
    const std::function<void(int64_t)> run = [&](int64_t task) {
        const int64_t h = task % heads;
        const int64_t q0 = (task / heads) * kBlock;
        const int64_t rows = std::min(kBlock, tq - q0);
        // Keys beyond the last visible one of the block are never needed.
        const int64_t keys = causalStart >= 0 ? std::min(tk, causalStart + q0 + rows) : tk;
        std::vector<float> &s = scratch(size_t(rows * keys));
        thread_local std::vector<float> keyRows, valueRows;
        if (rows <= kVectorRows) {
            // A few query rows (decoding): matrix-vector products read the keys and values once
            // each, where a matrix product would first copy them into its own layout.
            for (int64_t i = 0; i < rows; ++i) {
                const int64_t visible = causalStart >= 0 ? std::min(keys, causalStart + q0 + i + 1) : keys;
                float *row = s.data() + i * keys;
                const float *qi = q + (q0 + i) * ld + h * dh;
                float *oi = out + (q0 + i) * ld + h * dh;
                int64_t krs = 0, vrs = 0;
                const float *kr = headRows(kv.k, kv.half, visible, kld, h * dh, dh, keyRows, krs);
                const float *vr = headRows(kv.v, kv.half, visible, kld, h * dh, dh, valueRows, vrs);
                cblas_sgemv(kRowMajor, kNoTrans, int(visible), int(dh), scale, kr, int(krs), qi, 1, 0.0f, row, 1);
                softmax(row, visible);
                cblas_sgemv(kRowMajor, kTrans, int(visible), int(dh), 1.0f, vr, int(vrs), row, 1, 0.0f, oi, 1);
            }
            return;
        }
        // f32 here (f16 was expanded above).
        const float *kr = static_cast<const float *>(kv.k) + h * dh;
        const float *vr = static_cast<const float *>(kv.v) + h * dh;
        sgemm(true, rows, keys, dh, scale, q + q0 * ld + h * dh, ld, kr, kld, 0.0f, s.data(), keys);
        for (int64_t i = 0; i < rows; ++i) {
            float *row = s.data() + i * keys;
            if (causalStart >= 0) {
                const int64_t visible = std::min(keys, causalStart + q0 + i + 1);
                for (int64_t j = visible; j < keys; ++j)
                    row[j] = -std::numeric_limits<float>::infinity();
            }
            softmax(row, keys);
        }
        sgemm(false, rows, dh, keys, 1.0f, s.data(), keys, vr, kld, 0.0f, out + q0 * ld + h * dh, ld);
    };
    if (tq * tk * d < kSerialWork) {
        for (int64_t task = 0; task < blocks * heads; ++task)
            run(task);
    } else {
        pool.parallelTasks(blocks * heads, run);
    }
}

} // namespace whisperengine
