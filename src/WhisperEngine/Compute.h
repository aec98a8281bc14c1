#pragma once
// The numeric kernels of the engine: a small thread pool, matrix products over weights of any
// stored type (dequantised block by block into per-thread scratch, then BLAS), layer norm,
// GELU, softmax and multi-head attention.
#include "WhisperEngine/Tensor.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

namespace whisperengine {

class ThreadPool {
public:
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    int size() const { return m_size; }
    // Runs fn(begin, end) over [0, n) split into at most size() × partsPerThread contiguous
    // parts, handed out to whichever thread is free (the calling thread takes parts too).
    // Returns when every part is done. Not reentrant: fn must not call back into the same pool.
    void parallelFor(int64_t n, const std::function<void(int64_t, int64_t)> &fn, int partsPerThread = 1);
    // Runs fn(i) for every i in [0, n), handing out indices one at a time.
    void parallelTasks(int64_t n, const std::function<void(int64_t)> &fn);

private:
    struct Job;
    void workerLoop();
    void work(Job &job);

    int m_size;
    std::vector<std::thread> m_workers;
    // The job being run, if any. Workers look for a new one for a short while after each job
    // (decoding runs many small products in a row, and waking a sleeping thread costs more
    // than most of them take), then sleep on the condition variable.
    std::atomic<Job *> m_job{nullptr};
    std::atomic<uint64_t> m_generation{0};
    std::atomic<int> m_inside{0}; // workers that may be holding m_job
    std::atomic<int> m_sleepers{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

// A weight matrix of `rows` rows of `cols` elements in its stored type (rows are outputs).
struct WeightMatrix {
    TensorType type = TensorType::F32;
    int64_t rows = 0;
    int64_t cols = 0;
    const uint8_t *data = nullptr;
    size_t rowBytes = 0;
    static WeightMatrix of(const Tensor &t, int64_t rows, int64_t cols);
};

// Row-major single-precision product C[m×n] = A[m×k] · B[n×k]ᵀ (or B[k×n] when !transB),
// with leading dimensions; C is overwritten (beta 0) or accumulated (beta 1).
void sgemm(bool transB, int64_t m, int64_t n, int64_t k, float alpha, const float *a, int64_t lda, const float *b,
           int64_t ldb, float beta, float *c, int64_t ldc);

// y[m×rows] = x[m×cols] · wᵀ (+ bias).
void matmul(ThreadPool &pool, const float *x, int64_t m, const WeightMatrix &w, const float *bias, float *y);
// Several products of the same input (all weights with the same number of columns) in one
// pass over the threads, e.g. the query, key and value projections.
struct MatmulOutput {
    const WeightMatrix *w;
    const float *bias;
    float *y;
};
void matmul(ThreadPool &pool, const float *x, int64_t m, std::initializer_list<MatmulOutput> outputs);

void layerNorm(const float *x, int64_t m, int64_t n, const float *gamma, const float *beta, float *y,
               float eps = 1e-5f);
// The same, rows shared out over the pool when there are many.
void layerNorm(ThreadPool &pool, const float *x, int64_t m, int64_t n, const float *gamma, const float *beta, float *y,
               float eps = 1e-5f);
void gelu(float *x, int64_t n);
void gelu(ThreadPool &pool, float *x, int64_t n);
void softmax(float *x, int64_t n);
// Largest of x[0 … n) (NaN entries ignored; −∞ for none).
float maxValue(const float *x, int64_t n);
// Σ e^(x[i] − shift) for shift ≥ every x[i], added up in double; −∞ entries add nothing.
double sumExp(const float *x, int64_t n, float shift);
void addInPlace(float *y, const float *x, int64_t n);

// Keys and values of an attention, rows of `ld` elements in f32 or (half) f16.
struct KeyValues {
    const void *k = nullptr;
    const void *v = nullptr;
    bool half = false;
};

// Multi-head attention: out[tq×d] = softmax(Q·Kᵀ/√dh)·V per head, with q, k, v and out rows
// of `ld` elements (`d` used). With causalStart ≥ 0, query row i sees keys 0 … causalStart + i.
void attention(ThreadPool &pool, const float *q, int64_t tq, KeyValues kv, int64_t tk, int64_t d, int heads,
               int64_t ld, float *out, int64_t causalStart);
inline void attention(ThreadPool &pool, const float *q, int64_t tq, const float *k, const float *v, int64_t tk,
                      int64_t d, int heads, int64_t ld, float *out, int64_t causalStart)
{
    attention(pool, q, tq, KeyValues{k, v, false}, tk, d, heads, ld, out, causalStart);
}

} // namespace whisperengine
