#include "WhisperEngine/Compute.h"
#include "WhisperEngine/Tensor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace whisperengine;

namespace {
// softmax(q·kᵀ/√dh)·v per head in double, rows of `ld` floats; causal as in attention().
std::vector<double> reference(const std::vector<float> &q, int64_t tq, const std::vector<float> &k,
                              const std::vector<float> &v, int64_t tk, int64_t d, int heads, int64_t ld,
                              int64_t causalStart)
{
    const int64_t dh = d / heads;
    std::vector<double> out(size_t(tq * ld), 0.0);
    for (int h = 0; h < heads; ++h)
        for (int64_t i = 0; i < tq; ++i) {
            const int64_t visible = causalStart >= 0 ? std::min(tk, causalStart + i + 1) : tk;
            std::vector<double> s(static_cast<size_t>(visible), 0.0);
            double mx = -1e300;
            for (int64_t j = 0; j < visible; ++j) {
                double dot = 0;
                for (int64_t c = 0; c < dh; ++c)
                    dot += double(q[size_t(i * ld + h * dh + c)]) * k[size_t(j * ld + h * dh + c)];
                s[size_t(j)] = dot / std::sqrt(double(dh));
                mx = std::max(mx, s[size_t(j)]);
            }
            double sum = 0;
            for (double &x : s)
                sum += (x = std::exp(x - mx));
            for (int64_t j = 0; j < visible; ++j)
                for (int64_t c = 0; c < dh; ++c)
                    out[size_t(i * ld + h * dh + c)] += s[size_t(j)] / sum * v[size_t(j * ld + h * dh + c)];
        }
    return out;
}
} // namespace

// Every path through attention (few query rows with head sizes 64, 32 and an odd one; many rows
// through matrix products; causal and not; keys and values in f32 and in f16) against a plain
// double-precision computation over the same keys and values.
TEST(Attention, MatchesPlainComputationOnEveryPath)
{
    struct Case {
        int64_t tq, tk, d;
        int heads;
        int64_t causalStart;
    };
    const Case cases[] = {
        {1, 1500, 512, 8, -1},   // a decoding step's cross-attention (head size 64)
        {4, 1500, 512, 8, -1},   // a prompt's rows
        {1, 41, 384, 6, 40},     // a decoding step's self-attention
        {2, 70, 1280, 20, -1},   // twenty heads: two groups of eight and a part group
        {3, 300, 512, 8, 297},   // a few causal rows over many stretches of keys, each row seeing fewer
        {1, 33, 128, 4, 32},     // one key past a whole stretch
        {3, 40, 64, 2, 37},      // head size 32, causal
        {2, 9, 48, 2, -1},       // head size 24: the general matrix-vector route
        {200, 300, 128, 2, 100}, // many rows, causal, through matrix products
        {130, 130, 256, 4, -1},
    };
    ThreadPool pool(3);
    std::mt19937 rng(7);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "tq " << c.tq << " tk " << c.tk << " d " << c.d << " heads " << c.heads);
        const int64_t ld = c.d + 8; // rows wider than the state, as the callers may pass
        std::vector<float> q(size_t(c.tq * ld)), k(size_t(c.tk * ld)), v(size_t(c.tk * ld));
        for (auto *buf : {&q, &k, &v})
            for (float &x : *buf)
                x = normal(rng);
        std::vector<uint16_t> kHalf(k.size()), vHalf(v.size());
        floatsToHalf(k.data(), kHalf.data(), int64_t(k.size()));
        floatsToHalf(v.data(), vHalf.data(), int64_t(v.size()));
        std::vector<float> kRounded(k.size()), vRounded(v.size());
        for (size_t i = 0; i < k.size(); ++i) {
            kRounded[i] = halfToFloat(kHalf[i]);
            vRounded[i] = halfToFloat(vHalf[i]);
        }
        for (bool half : {false, true}) {
            SCOPED_TRACE(half ? "f16" : "f32");
            std::vector<float> out(size_t(c.tq * ld), 0.0f);
            const KeyValues kv = half ? KeyValues{kHalf.data(), vHalf.data(), true} : KeyValues{k.data(), v.data(), false};
            attention(pool, q.data(), c.tq, kv, c.tk, c.d, c.heads, ld, out.data(), c.causalStart);
            const std::vector<double> want = half
                ? reference(q, c.tq, kRounded, vRounded, c.tk, c.d, c.heads, ld, c.causalStart)
                : reference(q, c.tq, k, v, c.tk, c.d, c.heads, ld, c.causalStart);
            double err = 0;
            for (int64_t i = 0; i < c.tq; ++i)
                for (int64_t j = 0; j < c.d; ++j)
                    err = std::max(err, std::fabs(out[size_t(i * ld + j)] - want[size_t(i * ld + j)]));
            EXPECT_LT(err, 1e-5);
        }
    }
}

// f32 to f16 rounds to nearest even like the scalar conversion, through the vector path and
// its tail, with the edge values (subnormals, overflow to infinity, NaN).
TEST(Attention, HalfConversionRoundsToNearestEven)
{
    std::vector<float> values = {0.0f,    -0.0f,    1.0f,          1.0f + 1.0f / 2048, 1.0f + 3.0f / 2048,
                                 65504.0f, 65520.0f, 1e-7f,         -6.1e-5f,           3.0e-8f,
                                 1e9f,     -1e9f,    std::nanf(""), 0.333333f,          -2.71828f};
    std::mt19937 rng(3);
    std::normal_distribution<float> normal(0.0f, 100.0f);
    for (int i = 0; i < 101; ++i)
        values.push_back(normal(rng));
    std::vector<uint16_t> got(values.size());
    floatsToHalf(values.data(), got.data(), int64_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        if (std::isnan(values[i])) {
            EXPECT_TRUE(std::isnan(halfToFloat(got[i])));
            continue;
        }
        EXPECT_EQ(got[i], floatToHalf(values[i])) << values[i];
    }
}
