#include "WhisperEngine/Compute.h"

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
// through matrix products; causal and not) against a plain double-precision computation.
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
        std::vector<float> out(size_t(c.tq * ld), 0.0f);
        attention(pool, q.data(), c.tq, k.data(), v.data(), c.tk, c.d, c.heads, ld, out.data(), c.causalStart);
        const std::vector<double> want = reference(q, c.tq, k, v, c.tk, c.d, c.heads, ld, c.causalStart);
        double err = 0;
        for (int64_t i = 0; i < c.tq; ++i)
            for (int64_t j = 0; j < c.d; ++j)
                err = std::max(err, std::fabs(out[size_t(i * ld + j)] - want[size_t(i * ld + j)]));
        EXPECT_LT(err, 1e-5);
    }
}
