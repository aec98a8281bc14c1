// The runtime's product against packed constant weights, on every kernel this processor has,
// against a plain double-precision product: shapes that do not fill the kernels' tiles, weights
// and activations read through transposes, results written transposed, and each step of the
// epilogue.
#include "Sonavex/Runtime/OnnxGemm.h"
#include "Sonavex/Runtime/OnnxModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace sonavex::onnx;

namespace {

struct Case {
    int64_t m, k, n;
    bool transposedA = false, transposedB = false, transposedC = false;
    bool bias = false;
    kernels::Activation activation = kernels::Activation::none;
    float scale = 1.0f;
    bool residual = false;
};

std::string describe(const Case &c, GemmKernel kernel)
{
    return std::string(gemmKernelName(kernel)) + " m=" + std::to_string(c.m) + " k=" + std::to_string(c.k) +
           " n=" + std::to_string(c.n) + (c.transposedA ? " A^T" : "") + (c.transposedB ? " B^T" : "") +
           (c.transposedC ? " C^T" : "") + (c.bias ? " bias" : "") + " activation " +
           std::to_string(int(c.activation)) + " scale " + std::to_string(c.scale) + (c.residual ? " residual" : "");
}

std::vector<float> randomValues(size_t n, std::mt19937 &random)
{
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float &x : v)
        x = d(random);
    return v;
}

double activate(kernels::Activation f, double x)
{
    switch (f) {
    case kernels::Activation::relu:
        return x > 0 ? x : 0;
    case kernels::Activation::swish:
        return x / (1 + std::exp(-x));
    case kernels::Activation::none:
        break;
    }
    return x;
}

// Runs one case on one kernel and compares every element of C (and that nothing else was written).
void check(const Case &c, GemmKernel kernel)
{
    SCOPED_TRACE(describe(c, kernel));
    std::mt19937 random(uint32_t(c.m * 131 + c.k * 17 + c.n));
    // A [m, k], read from a buffer with a leading dimension larger than needed.
    const int64_t lda = (c.transposedA ? c.m : c.k) + 3;
    const std::vector<float> a = randomValues(size_t((c.transposedA ? c.k : c.m) * lda), random);
    auto A = [&](int64_t i, int64_t p) { return c.transposedA ? a[size_t(p * lda + i)] : a[size_t(i * lda + p)]; };
    const std::vector<float> b = randomValues(size_t(c.k * c.n), random);
    auto B = [&](int64_t p, int64_t j) { return c.transposedB ? b[size_t(j * c.k + p)] : b[size_t(p * c.n + j)]; };
    const std::vector<float> bias = randomValues(size_t(c.n), random);
    const int64_t ldc = (c.transposedC ? c.m : c.n) + 5;
    const size_t cSize = size_t((c.transposedC ? c.n : c.m) * ldc);
    const std::vector<float> residual = randomValues(cSize, random);
    auto at = [&](int64_t i, int64_t j) { return size_t(c.transposedC ? j * ldc + i : i * ldc + j); };

    const std::vector<int64_t> shape = c.transposedB ? std::vector<int64_t>{c.n, c.k, 1} : std::vector<int64_t>{c.k, c.n};
    const PackedWeights packed(kernel, b.data(), c.k, c.n, c.transposedB, shape);
    ASSERT_EQ(packed.kernel(), kernel);
    const Tensor back = packed.unpacked();
    ASSERT_EQ(back.shape, shape);
    ASSERT_EQ(std::vector<float>(back.data<float>(), back.data<float>() + b.size()), b);

    const float untouched = 12345.0f;
    std::vector<float> out(cSize, untouched);
    GemmEpilogue epilogue;
    epilogue.bias = c.bias ? bias.data() : nullptr;
    epilogue.activation = c.activation;
    epilogue.scale = c.scale;
    epilogue.residual = c.residual ? residual.data() : nullptr;
    packedProduct(c.m, a.data(), lda, c.transposedA, packed, out.data(), ldc, c.transposedC, epilogue);

    std::vector<char> written(cSize, 0);
    int reported = 0;
    for (int64_t i = 0; i < c.m; ++i)
        for (int64_t j = 0; j < c.n; ++j) {
            double sum = 0, magnitude = 0;
            for (int64_t p = 0; p < c.k; ++p) {
                sum += double(A(i, p)) * B(p, j);
                magnitude += std::abs(double(A(i, p)) * B(p, j));
            }
            if (c.bias)
                sum += bias[size_t(j)];
            double expected = activate(c.activation, sum) * c.scale;
            if (c.residual)
                expected += residual[at(i, j)];
            written[at(i, j)] = 1;
            const double tolerance = 1e-5 * (magnitude + 1);
            if (std::abs(out[at(i, j)] - expected) > tolerance && reported++ < 5)
                ADD_FAILURE() << "C[" << i << "," << j << "] = " << out[at(i, j)] << ", expected " << expected;
        }
    for (size_t i = 0; i < cSize; ++i)
        if (!written[i] && out[i] != untouched && reported++ < 5)
            ADD_FAILURE() << "element " << i << " outside C was written";
}

std::vector<GemmKernel> kernelsHere()
{
    std::vector<GemmKernel> kernels;
    for (GemmKernel k : {GemmKernel::avx2, GemmKernel::avx512})
        if (gemmKernelSupported(k))
            kernels.push_back(k);
    return kernels;
}

TEST(PackedProduct, MatchesAPlainProductOverShapesLayoutsAndEpilogues)
{
    using kernels::Activation;
    const std::vector<Case> cases = {
        // Rows of one token, a few, a tile and a half, and many; depths and widths off the tiles.
        {1, 1, 1},
        {1, 1024, 100},
        {7, 33, 45},
        {125, 1024, 96},
        {300, 70, 257},
        {9, 0, 40},
        // Deep enough to run in slices of the depth (sums kept between slices).
        {20, 2100, 70},
        {126, 2600, 40, true, false, true, true, kernels::Activation::swish, 0.5f, true},
        // Weights read through a transpose (pointwise convolutions), activations too, results
        // written transposed.
        {13, 37, 50, false, true},
        {125, 64, 33, true, true, true},
        {30, 19, 70, true, false, false},
        {17, 40, 31, false, false, true},
        // The epilogue: bias, each activation, a scale and a residual, alone and together.
        {20, 50, 70, false, false, false, true},
        {20, 50, 70, false, false, false, true, Activation::relu},
        {20, 50, 70, false, false, false, true, Activation::swish},
        {20, 50, 70, false, false, false, false, Activation::none, 0.5f},
        {20, 50, 70, false, false, false, false, Activation::none, 1.0f, true},
        {125, 48, 64, false, false, false, true, Activation::swish, 0.5f, true},
        {11, 48, 67, true, true, true, true, Activation::relu, 2.0f, true},
    };
    const auto kernels = kernelsHere();
    if (kernels.empty())
        GTEST_SKIP() << "this processor has neither AVX2 with FMA nor AVX-512";
    for (GemmKernel kernel : kernels)
        for (const Case &c : cases)
            check(c, kernel);
}

// Large enough to be shared out over the workers, with more panels than go round evenly and
// few enough that blocks of rows are shared out as well.
TEST(PackedProduct, SharedOutOverWorkersGivesTheSameResult)
{
    const auto kernels = kernelsHere();
    if (kernels.empty())
        GTEST_SKIP() << "this processor has neither AVX2 with FMA nor AVX-512";
    setThreadCount(4);
    for (GemmKernel kernel : kernels) {
        check({126, 512, 1000, false, false, false, true, kernels::Activation::swish}, kernel);
        check({300, 700, 40, true, true, true, true}, kernel);
    }
    setThreadCount(0);
}

TEST(PackedProduct, TheEnvironmentChoosesTheKernel)
{
    struct Choice {
        const char *setting;
        GemmKernel wanted;
    };
    for (const Choice &c : {Choice{"blas", GemmKernel::blas}, Choice{"avx2", GemmKernel::avx2},
                            Choice{"avx512", GemmKernel::avx512}, Choice{nullptr, GemmKernel::avx512}}) {
        if (c.setting)
            setenv("SONAVEX_GEMM", c.setting, 1);
        else
            unsetenv("SONAVEX_GEMM");
        GemmKernel expected = c.wanted;
        while (!gemmKernelSupported(expected))
            expected = GemmKernel(int(expected) - 1);
        EXPECT_EQ(gemmKernel(), expected) << (c.setting ? c.setting : "(unset)");
    }
    unsetenv("SONAVEX_GEMM");
}

} // namespace
