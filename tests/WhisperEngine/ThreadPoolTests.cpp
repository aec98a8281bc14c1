#include "WhisperEngine/Compute.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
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
