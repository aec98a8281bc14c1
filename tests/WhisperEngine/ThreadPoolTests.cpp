#include "WhisperEngine/Compute.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace whisperengine;

// Many jobs of every size in a row (workers still spinning from the last one, or already
// asleep): each index is covered exactly once and the caller sees every write when it returns.
TEST(ThreadPool, EveryIndexRunsOnceAcrossBackToBackJobs)
{
    for (int threads : {1, 2, 4, 7}) {
        SCOPED_TRACE(threads);
        ThreadPool pool(threads);
        for (int round = 0; round < 400; ++round) {
            const int64_t n = round % 37;
            std::vector<int> hits(size_t(n), 0);
            pool.parallelFor(n, [&](int64_t b, int64_t e) {
                for (int64_t i = b; i < e; ++i)
                    ++hits[size_t(i)];
            });
            for (int64_t i = 0; i < n; ++i)
                ASSERT_EQ(hits[size_t(i)], 1) << "round " << round << " index " << i;
            if (round % 100 == 99) // let the workers fall asleep now and then
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::atomic<int64_t> sum{0};
        pool.parallelTasks(1000, [&](int64_t i) { sum += i; });
        EXPECT_EQ(sum.load(), 999 * 1000 / 2);
    }
}

// An exception in any part reaches the caller once every part has finished, and the pool
// keeps working.
TEST(ThreadPool, ExceptionInAPartReachesTheCaller)
{
    ThreadPool pool(4);
    for (int64_t failing : {0, 3}) {
        std::atomic<int> ran{0};
        EXPECT_THROW(pool.parallelFor(4,
                                      [&](int64_t b, int64_t) {
                                          ++ran;
                                          if (b == failing)
                                              throw std::runtime_error("part failed");
                                      }),
                     std::runtime_error);
        EXPECT_EQ(ran.load(), 4);
    }
    std::atomic<int64_t> total{0};
    pool.parallelFor(100, [&](int64_t b, int64_t e) { total += e - b; });
    EXPECT_EQ(total.load(), 100);
}

// OpenBLAS starts a worker thread per processor when it loads (they carry the program's name
// and sleep until the program ends); the engine runs BLAS on its own threads, so none of those
// may be there, before or after a product large enough for BLAS to share out. Threads of
// earlier tests can take a moment to leave the task list after they are joined.
TEST(ThreadPool, TheProcessKeepsNoBlasWorkerThreads)
{
    auto threadsNamedLikeTheProgram = [] {
        auto comm = [](const std::filesystem::path &task) {
            std::string name;
            std::getline(std::ifstream(task / "comm"), name);
            return name;
        };
        const std::string self = std::to_string(getpid());
        const std::string program = comm("/proc/self/task/" + self);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<std::string> found;
        do {
            found.clear();
            std::error_code ec;
            for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", ec))
                if (task.path().filename() != self && comm(task.path()) == program)
                    found.push_back(task.path().filename().string());
        } while (!found.empty() && std::chrono::steady_clock::now() < deadline);
        return found;
    };
    EXPECT_EQ(threadsNamedLikeTheProgram(), std::vector<std::string>{});
    ThreadPool pool(3);
    const int64_t n = 384;
    std::vector<float> a(size_t(n * n), 0.5f), c(size_t(n * n));
    sgemm(true, n, n, n, 1.0f, a.data(), n, a.data(), n, 0.0f, c.data(), n);
    pool.parallelFor(n, [&](int64_t r0, int64_t r1) {
        sgemm(true, r1 - r0, n, n, 1.0f, a.data() + r0 * n, n, a.data(), n, 0.0f, c.data() + r0 * n, n);
    });
    EXPECT_FLOAT_EQ(c[0], 0.25f * float(n));
    EXPECT_EQ(threadsNamedLikeTheProgram(), std::vector<std::string>{});
}
