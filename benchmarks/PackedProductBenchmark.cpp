// The model runtime's product against packed constant weights next to the BLAS product it
// replaces, on the shapes of the Parakeet encoder at 10 s of audio (126 frames) and 60 s (751):
// median time of each and the rate in GFLOP/s, on the chosen kernel (SONAVEX_GEMM picks one);
// then the exact integer product against 8-bit weights on the same shapes next to the packed
// single-precision one.
//
// Usage: bash scripts/run-benchmark PackedProductBenchmark [--threads N] [--runs N]
#include "Sonavex/Runtime/OnnxGemm.h"
#include "Sonavex/Runtime/OnnxModel.h"
#include "Sonavex/Runtime/OnnxOps.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace sonavex::onnx;

namespace {

int option(int argc, char **argv, const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

template<typename F>
double medianSeconds(int runs, F &&f)
{
    f();
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int threads = option(argc, argv, "--threads", 4);
    const int runs = std::max(1, option(argc, argv, "--runs", 21));
    setThreadCount(threads);
    const GemmKernel kernel = gemmKernel();
    std::printf("kernel %s, %d threads, median of %d runs\n", gemmKernelName(kernel), threads, runs);
    if (kernel == GemmKernel::blas)
        return 0;
    struct Shape {
        int64_t m, k, n;
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<float> d(-1, 1);
    for (const Shape s : {Shape{126, 1024, 4096}, Shape{126, 4096, 1024}, Shape{126, 1024, 1024},
                          Shape{751, 1024, 4096}, Shape{751, 4096, 1024}, Shape{1, 640, 8198}}) {
        std::vector<float> a(size_t(s.m * s.k)), b(size_t(s.k * s.n)), c(size_t(s.m * s.n));
        for (float &x : a)
            x = d(random);
        for (float &x : b)
            x = d(random);
        const PackedWeights packed(kernel, b.data(), s.k, s.n, false, {s.k, s.n});
        const double ours = medianSeconds(runs, [&] {
            packedProduct(s.m, a.data(), s.k, false, packed, c.data(), s.n, false);
        });
        const double blas = medianSeconds(runs, [&] {
            sgemm(false, false, s.m, s.n, s.k, 1.0f, a.data(), s.k, b.data(), s.n, 0.0f, c.data(), s.n);
        });
        const double flop = 2.0 * double(s.m) * double(s.k) * double(s.n);
        std::printf("%4lld x %4lld x %4lld: packed %8.3f ms (%6.1f GFLOP/s), BLAS %8.3f ms (%6.1f GFLOP/s), %.2fx\n",
                    (long long)s.m, (long long)s.k, (long long)s.n, ours * 1e3, flop / ours * 1e-9, blas * 1e3,
                    flop / blas * 1e-9, blas / ours);
    }
    const GemmKernel integer = integerKernel();
    std::printf("integer kernel %s\n", gemmKernelName(integer));
    std::uniform_int_distribution<int> byte(-127, 127);
    for (const Shape s : {Shape{1, 640, 8198}, Shape{1, 1024, 640}, Shape{188, 96, 384}, Shape{188, 384, 96},
                          Shape{126, 1024, 4096}, Shape{751, 1024, 4096}}) {
        std::vector<int16_t> a(size_t(s.m * s.k));
        std::vector<float> af(size_t(s.m * s.k)), bf(size_t(s.k * s.n)), cf(size_t(s.m * s.n));
        std::vector<int8_t> b(size_t(s.k * s.n));
        std::vector<int32_t> c(size_t(s.m * s.n));
        for (size_t i = 0; i < a.size(); ++i)
            af[i] = a[i] = int16_t(byte(random));
        for (size_t i = 0; i < b.size(); ++i)
            bf[i] = b[i] = int8_t(byte(random));
        const PackedIntegerWeights packed(integer, DType::Int8, b.data(), s.k, s.n, false, nullptr, {s.k, s.n});
        const PackedWeights packedFloat(kernel, bf.data(), s.k, s.n, false, {s.k, s.n});
        const double ours = medianSeconds(runs, [&] {
            integerProduct(s.m, a.data(), s.k, false, packed, c.data(), s.n, false);
        });
        const double single = medianSeconds(runs, [&] {
            packedProduct(s.m, af.data(), s.k, false, packedFloat, cf.data(), s.n, false);
        });
        const double ops = 2.0 * double(s.m) * double(s.k) * double(s.n);
        std::printf("%4lld x %4lld x %4lld: integer %8.3f ms (%6.1f GOP/s), float %8.3f ms, %.2fx\n", (long long)s.m,
                    (long long)s.k, (long long)s.n, ours * 1e3, ops / ours * 1e-9, single * 1e3, single / ours);
    }
    return 0;
}
