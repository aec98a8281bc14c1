// The runtime's own workers and its matrix product: BLAS always runs on the calling thread (it is
// opened with one thread and its own workers stopped, see OnDemand/OpenBlas.cpp, and the runtime
// never changes that), and large products are cut into blocks that the workers compute side by
// side.
#include "Sonavex/Runtime/OnnxGemm.h"
#include "Sonavex/Runtime/OnnxKernels.h"
#include "Sonavex/Runtime/OnnxModel.h"
#include "Sonavex/Runtime/OnnxOps.h"

#include <cblas.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace sonavex::onnx {

namespace {

std::atomic<int> g_threads{0};

// The machine's processors, read once: asking the system costs a file read each time, and the
// runtime asks on every parallel loop.
int processors()
{
    static const int count = int(std::max(1u, std::thread::hardware_concurrency()));
    return count;
}

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits until done() without sleeping, for up to 2 ms: on a busy machine the scheduler lets a
// thread that was woken wait for a processor for a millisecond or more, so the workers stay
// awake between a model's operators and between predictions that follow each other, and a
// caller stays awake for the last parts. Past the first 50 µs the waiting thread offers its
// processor to others each time it looks, so that it takes little from them.
template<typename Done>
void waitAwake(Done done)
{
    constexpr auto kAwake = std::chrono::microseconds(2000), kYieldAfter = std::chrono::microseconds(50);
    const auto start = std::chrono::steady_clock::now();
    for (unsigned spins = 0; !done(); ++spins) {
        relax();
        if ((spins & 63) != 63)
            continue;
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited > kAwake)
            return;
        if (waited > kYieldAfter)
            sched_yield();
    }
}

// True on the runtime's workers and on a caller while it takes part in a job, so that work
// started inside a job runs on the thread that started it.
thread_local bool t_inJob = false;

// One call of WorkerPool::run: its parts are taken one at a time by whichever thread comes
// first, and the caller waits for the parts to be done, not for the workers, so a worker that
// the machine deschedules holds up at most the one part it has taken.
struct Job {
    const std::function<void(int64_t)> *body = nullptr;
    int64_t parts = 0;
    std::atomic<int64_t> next{0};
    std::atomic<int64_t> done{0};
    std::atomic<int> tickets{0}; // workers this job still takes
    std::atomic<bool> callerSleeps{false};
    std::mutex errorMutex;
    std::exception_ptr error;

    // Takes and runs parts until none is left.
    void drain()
    {
        for (;;) {
            const int64_t p = next.fetch_add(1, std::memory_order_relaxed);
            if (p >= parts)
                return;
            int64_t finished = 1;
            try {
                (*body)(p);
            } catch (...) {
                {
                    std::lock_guard lock(errorMutex);
                    if (!error)
                        error = std::current_exception();
                }
                // The rest is not worth doing: the parts nobody has taken count as done.
                const int64_t taken = next.exchange(parts, std::memory_order_relaxed);
                if (taken < parts)
                    finished += parts - taken;
            }
            // Sequentially consistent with the caller's going to sleep: either it sees the last part
            // done, or this sees it asleep.
            if (done.fetch_add(finished, std::memory_order_seq_cst) + finished == parts &&
                callerSleeps.load(std::memory_order_seq_cst)) {
                std::lock_guard lock(s_doneMutex);
                s_doneWake.notify_all();
            }
        }
    }
    bool finished() const { return done.load(std::memory_order_seq_cst) >= parts; }

    static inline std::mutex s_doneMutex;
    static inline std::condition_variable s_doneWake;
};

// The workers of parallelFor: started when a job first asks for them (never more than the
// thread setting, and never more than the machine's processors), waiting between jobs. One job
// runs at a time; a caller that finds the workers busy (another prediction) does its work alone,
// so nothing waits on itself.
class WorkerPool {
public:
    // One set of workers for the machine's processors, shared by every model the process
    // runs: pools of their own would ask for more threads than there are processors.
    static WorkerPool &shared()
    {
        static WorkerPool *pool = new WorkerPool(); // lives for the process; its threads never join
        return *pool;
    }

    // Calls body(part) for every part in [0, parts) on up to `threads` threads, the caller's
    // among them, and returns when all are done. The first exception of a part is rethrown.
    void run(int64_t parts, int threads, const std::function<void(int64_t)> &body)
    {
        threads = std::min(threads, processors());
        std::unique_lock busy(m_busy, std::defer_lock);
        if (t_inJob || threads <= 1 || parts <= 1 || !busy.try_lock()) {
            for (int64_t p = 0; p < parts; ++p)
                body(p);
            return;
        }
        const auto job = std::make_shared<Job>();
        job->body = &body;
        job->parts = parts;
        job->tickets.store(int(std::min<int64_t>(threads - 1, parts - 1)), std::memory_order_relaxed);
        {
            std::lock_guard lock(m_mutex);
            while (int(m_workers.size()) < threads - 1) {
                m_workers.emplace_back([this] {
                    t_inJob = true;
                    work();
                });
                pthread_setname_np(m_workers.back().native_handle(), "sonavex-runtime");
            }
            m_job = job;
            m_generation.fetch_add(1, std::memory_order_release);
            if (m_sleepers > 0)
                m_wake.notify_all();
        }
        t_inJob = true;
        job->drain();
        t_inJob = false;
        // Every part has been taken; those that workers still compute are waited for, briefly by
        // looking, then asleep. Workers that have not joined by now find nothing left to do.
        if (!job->finished()) {
            waitAwake([&] { return job->finished(); });
            if (!job->finished()) {
                std::unique_lock lock(Job::s_doneMutex);
                job->callerSleeps.store(true, std::memory_order_seq_cst);
                Job::s_doneWake.wait(lock, [&] { return job->finished(); });
            }
        }
        {
            // The job's body lives on the caller's stack: no worker may start on it any more.
            std::lock_guard lock(m_mutex);
            if (m_job == job)
                m_job.reset();
        }
        if (job->error)
            std::rethrow_exception(job->error);
    }

private:
    void work()
    {
        uint64_t seen = 0;
        for (;;) {
            // A model's operators come one after another: a worker looks out for the next job for
            // a moment before it sleeps, so it need not be woken (and scheduled) again for each.
            if (m_generation.load(std::memory_order_acquire) == seen)
                waitAwake([&] { return m_generation.load(std::memory_order_acquire) != seen; });
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(m_mutex);
                if (m_generation.load(std::memory_order_relaxed) == seen) {
                    ++m_sleepers;
                    m_wake.wait(lock, [&] { return m_generation.load(std::memory_order_relaxed) != seen; });
                    --m_sleepers;
                }
                seen = m_generation.load(std::memory_order_relaxed);
                job = m_job;
            }
            // Workers beyond this job's share, or late for it, sit it out.
            if (!job || job->tickets.fetch_sub(1, std::memory_order_relaxed) <= 0)
                continue;
            job->drain();
        }
    }

    std::mutex m_busy;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_sleepers = 0;
    std::vector<std::thread> m_workers;
    std::shared_ptr<Job> m_job;
    std::atomic<uint64_t> m_generation{0};
};

void blasProduct(bool transA, bool transB, int64_t m, int64_t n, int64_t k, float alpha, const float *a, int64_t lda,
                 const float *b, int64_t ldb, float beta, float *c, int64_t ldc)
{
    cblas_sgemm(CblasRowMajor, transA ? CblasTrans : CblasNoTrans, transB ? CblasTrans : CblasNoTrans, int(m), int(n),
                int(k), alpha, a, int(lda), b, int(ldb), beta, c, int(ldc));
}

// Rows of C [r0, r1) × columns [c0, c1) of alpha · op(A) · op(B) + beta · C computed directly,
// as dot products along the depth or as sums of B's rows: for a product of a few rows, or a
// small one, BLAS's packing of both operands costs more than the product.
void directProduct(bool transA, bool transB, int64_t n, int64_t k, float alpha, const float *a, int64_t lda,
                   const float *b, int64_t ldb, float beta, float *c, int64_t ldc, int64_t r0, int64_t r1, int64_t c0,
                   int64_t c1)
{
    const int64_t m = r1 - r0, columns = c1 - c0;
    (void)n;
    if (!transA && columns < 8 && m > columns) {
        // Few columns: each column of C is A's rows against one column of B.
        std::vector<float> column(static_cast<size_t>(transB ? 0 : k)), sums(static_cast<size_t>(m));
        for (int64_t j = c0; j < c1; ++j) {
            const float *bj = b + j * ldb;
            if (!transB) {
                for (int64_t p = 0; p < k; ++p)
                    column[size_t(p)] = b[p * ldb + j];
                bj = column.data();
            }
            kernels::dotRows(bj, a + r0 * lda, lda, m, k, alpha, 0.0f, sums.data());
            for (int64_t i = 0; i < m; ++i) {
                float &y = c[(r0 + i) * ldc + j];
                y = beta == 0.0f ? sums[size_t(i)] : beta * y + sums[size_t(i)];
            }
        }
        return;
    }
    std::vector<float> row(static_cast<size_t>(transA && transB ? k : 0));
    for (int64_t i = r0; i < r1; ++i) {
        float *y = c + i * ldc + c0;
        if (!transB) {
            kernels::axpyRows(transA ? a + i : a + i * lda, transA ? lda : 1, b + c0, ldb, columns, k, alpha, beta, y);
            continue;
        }
        const float *x = a + i * lda;
        if (transA) {
            for (int64_t p = 0; p < k; ++p)
                row[size_t(p)] = a[p * lda + i];
            x = row.data();
        }
        kernels::dotRows(x, b + c0 * ldb, ldb, columns, k, alpha, beta, y);
    }
}

} // namespace

void setThreadCount(int threads)
{
    g_threads = std::max(0, threads);
}

int threadCount()
{
    return g_threads > 0 ? g_threads.load() : processors();
}

int parallelThreads()
{
    return t_inJob ? 1 : std::min(threadCount(), processors());
}

void parallelFor(int64_t n, int64_t costPerItem, const std::function<void(int64_t, int64_t)> &body)
{
    // Each thread gets enough work to be worth waking: on a busy machine a worker may get a
    // processor late, and the job waits for it.
    const int64_t minWorkPerThread = 1 << 18;
    int64_t threads = std::min<int64_t>(parallelThreads(), n);
    if (costPerItem > 0)
        threads = std::min<int64_t>(threads, std::max<int64_t>(1, n * costPerItem / minWorkPerThread));
    if (threads <= 1) {
        body(0, n);
        return;
    }
    // Several parts per thread even out threads that the machine slows down or takes away for a
    // while: the others take over the parts that such a thread has not started.
    const int64_t parts = std::min<int64_t>(n, threads * 8);
    const int64_t chunk = (n + parts - 1) / parts;
    WorkerPool::shared().run((n + chunk - 1) / chunk, int(threads), [&](int64_t part) {
        const int64_t b = part * chunk, e = std::min(n, b + chunk);
        if (b < e)
            body(b, e);
    });
}

void sgemm(bool transA, bool transB, int64_t m, int64_t n, int64_t k, float alpha, const float *a, int64_t lda,
           const float *b, int64_t ldb, float beta, float *c, int64_t ldc, const ProductEpilogue &epilogue)
{
    if (m == 0 || n == 0)
        return;
    if (k == 0) {
        for (int64_t i = 0; i < m; ++i)
            for (int64_t j = 0; j < n; ++j)
                c[i * ldc + j] = beta == 0 ? 0.0f : beta * c[i * ldc + j];
        if (epilogue)
            epilogue(0, m, 0, n);
        return;
    }
    if (m > INT32_MAX || n > INT32_MAX || k > INT32_MAX || lda > INT32_MAX || ldb > INT32_MAX || ldc > INT32_MAX)
        runtimeFailure("a matrix product is too large");
    // Multiply-adds below which sharing out costs more than it gains.
    constexpr int64_t kSerialWork = int64_t(1) << 20;
    const int64_t threads = parallelThreads();
    // A few rows (a step of a recurrent network or a decoder), or a small product: directly,
    // over blocks of columns when it is large.
    constexpr int64_t kDirectRows = 4, kDirectWork = int64_t(1) << 16;
    if (m <= kDirectRows || m * n * k <= kDirectWork) {
        const int64_t work = m * n * k;
        const int64_t blocks = threads <= 1 || work < kSerialWork ? 1 : std::min<int64_t>((n + 63) / 64, threads * 8);
        if (blocks <= 1) {
            directProduct(transA, transB, n, k, alpha, a, lda, b, ldb, beta, c, ldc, 0, m, 0, n);
            if (epilogue)
                epilogue(0, m, 0, n);
            return;
        }
        const int64_t step = (n + blocks - 1) / blocks;
        WorkerPool::shared().run((n + step - 1) / step, int(threads), [&](int64_t part) {
            const int64_t begin = part * step, count = std::min(n, begin + step) - begin;
            directProduct(transA, transB, n, k, alpha, a, lda, b, ldb, beta, c, ldc, 0, m, begin, begin + count);
            if (epilogue)
                epilogue(0, m, begin, count);
        });
        return;
    }
    // Two operands of the run (attention's scores and their values, a batched product): B is
    // packed for the runtime's own kernels, as constant weights are at load, which costs a copy
    // of B, small next to the product once A has more than a few rows. BLAS keeps the products
    // that add onto C or finish their blocks on the way, and those of a few columns, which would
    // fill only part of the kernels' panels (a convolution's weights against a short signal).
    if (beta == 0.0f && !epilogue && n >= 16 && m >= 8 && gemmKernel() != GemmKernel::blas) {
        const PackedWeights packed(gemmKernel(), b, k, n, transB, {k, n}, ldb);
        packedProduct(m, a, lda, transA, packed, c, ldc, false, GemmEpilogue{nullptr, kernels::Activation::none, alpha});
        return;
    }
    if (threads <= 1 || m * n * k < kSerialWork) {
        blasProduct(transA, transB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
        if (epilogue)
            epilogue(0, m, 0, n);
        return;
    }
    // Every block reads all of the operand that is not cut, so the larger one is cut: rows of C
    // when A is the larger, else columns. Blocks are whole multiples of the BLAS kernels' tiles.
    const bool byRows = m >= n;
    const int64_t extent = byRows ? m : n, tile = byRows ? 16 : 64;
    const int64_t tiles = (extent + tile - 1) / tile;
    const int64_t parts = std::min<int64_t>(tiles, threads * 3);
    if (parts <= 1) {
        blasProduct(transA, transB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
        if (epilogue)
            epilogue(0, m, 0, n);
        return;
    }
    const int64_t step = (tiles + parts - 1) / parts * tile;
    WorkerPool::shared().run((extent + step - 1) / step, int(threads), [&](int64_t part) {
        const int64_t begin = part * step, count = std::min(extent, begin + step) - begin;
        if (byRows) {
            blasProduct(transA, transB, count, n, k, alpha, transA ? a + begin : a + begin * lda, lda, b, ldb, beta,
                        c + begin * ldc, ldc);
            if (epilogue)
                epilogue(begin, count, 0, n);
        } else {
            blasProduct(transA, transB, m, count, k, alpha, a, lda, transB ? b + begin * ldb : b + begin, ldb, beta,
                        c + begin, ldc);
            if (epilogue)
                epilogue(0, m, begin, count);
        }
    });
}

} // namespace sonavex::onnx
