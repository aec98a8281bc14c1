// Discrete Fourier transforms: DFT along one axis and the short-time transform STFT.
// Lengths that are powers of two use an iterative radix-2 transform; other lengths go through
// Bluestein's chirp transform on a power-of-two length. Work is done in double precision.
#include "Sonavex/Runtime/OnnxOps.h"

#include <cmath>
#include <complex>
#include <mutex>
#include <unordered_map>

namespace sonavex::onnx {

namespace {

using Complex = std::complex<double>;

// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, while 6 & 5 is 4. A
// length of 1 passes too, and its transform leaves the value as it is.
bool isPowerOfTwo(int64_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// A transform plan of one length and direction, shared between calls and threads.
class FourierPlan {
public:
    // Builds every table up front for n >= 1. Nothing changes them afterwards, which is what lets
    // threads call run on one plan at the same time.
    FourierPlan(int64_t n, bool inverse)
        : m_n(n)
    {
        if (isPowerOfTwo(n)) {
            m_m = n;
            makeRadix2(m_m, inverse, m_twiddles, m_reverse);
            return;
        }
        // Bluestein: x_k w_k convolved with conj(w), w_k = exp(-i pi k^2 / n) (forward).
        m_m = 1;
        // The chirp is needed at the 2n - 1 offsets from -(n - 1) to n - 1. A shorter circular
        // convolution would wrap and mix outputs; n = 6 needs 11 points and gets 16.
        while (m_m < 2 * n - 1)
            m_m <<= 1;
        makeRadix2(m_m, false, m_twiddles, m_reverse);
        // The inner pair is forward then inverse whatever the plan's own direction, which only the
        // chirp's sign carries. Both calls write the same m_reverse, since it depends on the
        // length alone.
        makeRadix2(m_m, true, m_inverseTwiddles, m_reverse);
        const double sign = inverse ? 1.0 : -1.0;
        m_chirp.resize(size_t(n));
        for (int64_t k = 0; k < n; ++k) {
            // k^2 mod 2n keeps the angle exact for large k.
            const int64_t k2 = (k * k) % (2 * n);
            const double angle = sign * M_PI * double(k2) / double(n);
            m_chirp[size_t(k)] = Complex(std::cos(angle), std::sin(angle));
        }
        std::vector<Complex> b(size_t(m_m), Complex(0, 0));
        b[0] = std::conj(m_chirp[0]);
        // The chirp is even in k, so offset -k is stored at m_m - k. With n = 6 and m_m = 16, k =
        // 5 fills slots 5 and 11, and slots 6 to 10 stay zero.
        for (int64_t k = 1; k < n; ++k)
            b[size_t(k)] = b[size_t(m_m - k)] = std::conj(m_chirp[size_t(k)]);
        radix2(b.data(), m_twiddles);
        m_chirpSpectrum = std::move(b);
    }

    // Zero for a power of two, because run then works in x alone and never touches scratch.
    int64_t scratchSize() const { return isPowerOfTwo(m_n) ? 0 : m_m; }
    // The length of the power-of-two transform the plan runs on (its tables hold a few values
    // per point).
    int64_t points() const { return m_m; }

    // In place on n values; `scratch` holds scratchSize() values.
    void run(Complex *x, Complex *scratch) const
    {
        // The result is not divided by n, even for an inverse plan; dftOp applies that factor.
        if (isPowerOfTwo(m_n)) {
            radix2(x, m_twiddles);
            return;
        }
        for (int64_t k = 0; k < m_n; ++k)
            scratch[k] = x[k] * m_chirp[size_t(k)];
        // The buffer still holds the previous line's convolution, so the tail must be zeroed again
        // on each run.
        std::fill(scratch + m_n, scratch + m_m, Complex(0, 0));
        radix2(scratch, m_twiddles);
        for (int64_t k = 0; k < m_m; ++k)
            scratch[k] *= m_chirpSpectrum[size_t(k)];
        radix2(scratch, m_inverseTwiddles);
        // Undoes only the gain of m_m from the forward and inverse pair above.
        const double scale = 1.0 / double(m_m);
        for (int64_t k = 0; k < m_n; ++k)
            x[k] = scratch[k] * scale * m_chirp[size_t(k)];
    }

private:
    static void makeRadix2(int64_t m, bool inverse, std::vector<Complex> &twiddles, std::vector<int64_t> &reverse)
    {
        // Half a turn of factors is enough: the other half are their negatives, which the
        // butterfly gets by subtracting.
        twiddles.resize(size_t(m / 2));
        const double sign = inverse ? 1.0 : -1.0;
        for (int64_t k = 0; k < m / 2; ++k) {
            const double angle = sign * 2.0 * M_PI * double(k) / double(m);
            twiddles[size_t(k)] = Complex(std::cos(angle), std::sin(angle));
        }
        reverse.resize(size_t(m));
        int bits = 0;
        // Ends with bits = log2(m). For m = 8 that is 3, so index 3 (011) maps to 6 (110); for m =
        // 1 it is 0 and the table is just {0}.
        while ((int64_t(1) << bits) < m)
            ++bits;
        for (int64_t i = 0; i < m; ++i) {
            int64_t r = 0;
            for (int b = 0; b < bits; ++b)
                if (i & (int64_t(1) << b))
                    r |= int64_t(1) << (bits - 1 - b);
            reverse[size_t(i)] = r;
        }
    }

    // The length comes from m_reverse, so the twiddles passed in must have been made for that same
    // length; their sign sets the direction.
    void radix2(Complex *x, const std::vector<Complex> &twiddles) const
    {
        const int64_t m = int64_t(m_reverse.size());
        for (int64_t i = 0; i < m; ++i) {
            const int64_t r = m_reverse[size_t(i)];
            // Swaps each pair once. Without the test the visit to r would swap the two values
            // back.
            if (r > i)
                std::swap(x[i], x[r]);
        }
        for (int64_t len = 2; len <= m; len <<= 1) {
            // Shorter stages stride through the one twiddle table: with m = 8 and len = 4, step is
            // 2 and factors 0 and 2 are used.
            const int64_t half = len / 2, step = m / len;
            for (int64_t i = 0; i < m; i += len)
                for (int64_t j = 0; j < half; ++j) {
                    const Complex t = x[i + j + half] * twiddles[size_t(j * step)];
                    // The difference is written first because the next line overwrites x[i + j],
                    // which it still needs.
                    x[i + j + half] = x[i + j] - t;
                    x[i + j] += t;
                }
        }
    }

    int64_t m_n;
    int64_t m_m = 0;
    // For a power of two m_twiddles has the plan's direction and the other three stay empty;
    // otherwise it is the forward table.
    std::vector<Complex> m_twiddles, m_inverseTwiddles, m_chirp, m_chirpSpectrum;
    std::vector<int64_t> m_reverse;
};

// The longest transform: far past any frame of audio, and its plan (tables of 2^21 points for a
// length that is not a power of two) and each worker's line of the same order stay a few tens
// of megabytes.
constexpr int64_t kMaxTransformLength = int64_t(1) << 20;
// What the plans kept between calls may span in all, in points.
constexpr int64_t kKeptPlanPoints = int64_t(1) << 22;

// Finds or builds the plan for a length and direction. Building happens under the lock, so callers
// wanting the same new plan build it once, and others wait meanwhile.
std::shared_ptr<const FourierPlan> fourierPlan(const OpContext &ctx, int64_t n, bool inverse)
{
    if (n < 1)
        ctx.fail("the transform length must be positive");
    if (n > kMaxTransformLength)
        ctx.fail("the transform length is too large");
    static std::mutex mutex;
    static std::unordered_map<int64_t, std::shared_ptr<const FourierPlan>> plans;
    // Sum of points() over the plans in the table, guarded by the same mutex.
    static int64_t keptPoints = 0;
    // Direction sits in the lowest bit: length 512 gives 1024 forward and 1025 inverse.
    const int64_t key = n * 2 + (inverse ? 1 : 0);
    std::lock_guard lock(mutex);
    if (const auto it = plans.find(key); it != plans.end())
        return it->second;
    auto plan = std::make_shared<const FourierPlan>(n, inverse);
    // A model needs few lengths; a runaway caller cannot grow the table.
    if (plans.size() >= 64 || keptPoints + plan->points() > kKeptPlanPoints) {
        // Callers still running a dropped plan hold their own shared_ptr, so it lives until they
        // finish. A single plan spans at most 2^21 points, so the new one fits once the table is
        // empty.
        plans.clear();
        keptPoints = 0;
    }
    plans.emplace(key, plan);
    keptPoints += plan->points();
    return plan;
}

int64_t scalarInput(const OpContext &ctx, size_t index, const char *what)
{
    const Tensor &t = ctx.in(index);
    // Guards the read of v[0] against an empty tensor, and accepts one element in whatever shape
    // it comes.
    if (t.count() != 1)
        ctx.fail(std::string(what) + " must be a single number");
    const auto v = toInt64Vector(t);
    return v[0];
}

// Reads element i of a real or complex float tensor whose last dimension is 1 or 2.
template<typename T>
Complex complexAt(const T *data, int64_t components, int64_t i)
{
    // i counts signal elements, not stored numbers: complex element 5 is at positions 10 and 11.
    return components == 2 ? Complex(double(data[2 * i]), double(data[2 * i + 1])) : Complex(double(data[i]), 0.0);
}

// Treats the input as outer × length × inner elements and transforms one line along the axis for
// each pair of outer and inner positions.
void dftOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const int64_t rank = int64_t(x.rank());
    if (rank < 2)
        ctx.fail("the input needs at least two dimensions (the last holds the real and imaginary parts)");
    const int64_t components = x.shape.back();
    if (components != 1 && components != 2)
        ctx.fail("the last dimension must be 1 (real) or 2 (complex)");
    const bool inverse = ctx.node.attrInt("inverse", 0) != 0;
    const bool onesided = ctx.node.attrInt("onesided", 0) != 0;
    if (onesided && components == 2)
        ctx.fail("a one-sided transform needs a real input");
    if (onesided && inverse)
        ctx.fail("an inverse transform cannot be one-sided");
    int64_t axis;
    // From opset 20 the axis is an input, defaulting to the last signal dimension: -2 becomes 1
    // for rank 3. Before that it is an attribute.
    if (ctx.node.opset >= 20)
        axis = ctx.has(2) ? scalarInput(ctx, 2, "axis") : -2;
    else
        axis = ctx.node.attrInt("axis", 1);
    if (axis < 0)
        axis += rank;
    // The last dimension holds the components and cannot be transformed, so -1 is refused as well.
    if (axis < 0 || axis >= rank - 1)
        ctx.fail("the axis must name a signal dimension");
    const int64_t length = x.shape[size_t(axis)];
    const int64_t n = ctx.has(1) ? scalarInput(ctx, 1, "dft_length") : length;
    if (n < 1)
        ctx.fail("dft_length must be positive");
    if (n > kMaxTransformLength)
        ctx.fail("the transform length is too large");
    // A real signal's upper bins are conjugates of the lower ones, so they can be left out: n = 8
    // keeps 5 bins, n = 7 keeps 4.
    const int64_t bins = onesided ? n / 2 + 1 : n;

    std::vector<int64_t> outShape = x.shape;
    outShape[size_t(axis)] = bins;
    outShape.back() = 2;
    const DType type = x.type;
    if (type != DType::Float && type != DType::Double)
        ctx.fail(std::string("needs a floating-point input, got ") + dtypeName(type));
    Tensor out(type, outShape, Tensor::Uninitialized{});

    int64_t outer = 1, inner = 1;
    for (int64_t d = 0; d < axis; ++d)
        outer *= x.shape[size_t(d)];
    for (int64_t d = axis + 1; d < rank - 1; ++d)
        inner *= x.shape[size_t(d)];
    const auto plan = fourierPlan(ctx, n, inverse);
    // With an empty dimension besides the axis this is 0, the loop below has no passes, and the
    // division by inner is never reached.
    const int64_t lines = outer * inner;
    const double scale = inverse ? 1.0 / double(n) : 1.0;
    // The cost estimate keeps small jobs on one thread: at n = 512 a line counts 8192, so
    // parallelFor wants 32 lines per thread. Buffers are made per range because run overwrites
    // them.
    parallelFor(lines, n * 16, [&](int64_t l0, int64_t l1) {
        std::vector<Complex> line(static_cast<size_t>(n)), scratch(static_cast<size_t>(plan->scratchSize()));
        for (int64_t l = l0; l < l1; ++l) {
            const int64_t o = l / inner, i = l % inner;
            // A longer dft_length pads the line with zeros, a shorter one cuts it.
            const int64_t taken = std::min(n, length);
            for (int64_t k = 0; k < taken; ++k) {
                const int64_t element = (o * length + k) * inner + i;
                line[size_t(k)] = type == DType::Float ? complexAt(x.data<float>(), components, element)
                                                       : complexAt(x.data<double>(), components, element);
            }
            // The line still holds the previous transform's output past the values just read.
            std::fill(line.begin() + taken, line.end(), Complex(0, 0));
            plan->run(line.data(), scratch.data());
            for (int64_t k = 0; k < bins; ++k) {
                // The output has bins, not length, entries along the axis, and two numbers per
                // entry.
                const int64_t element = ((o * bins + k) * inner + i) * 2;
                const Complex v = line[size_t(k)] * scale;
                if (type == DType::Float) {
                    out.data<float>()[element] = float(v.real());
                    out.data<float>()[element + 1] = float(v.imag());
                } else {
                    out.data<double>()[element] = v.real();
                    out.data<double>()[element + 1] = v.imag();
                }
            }
        }
    });
    ctx.out(0) = std::move(out);
}

// Lays the frames of the whole batch out as one run of independent lines, each windowed and sent
// through the same forward plan.
void stftOp(OpContext &ctx)
{
    const Tensor &signal = ctx.in(0);
    if (signal.type != DType::Float && signal.type != DType::Double)
        ctx.fail(std::string("needs a floating-point signal, got ") + dtypeName(signal.type));
    int64_t components = 1;
    if (signal.rank() == 3)
        components = signal.shape[2];
    else if (signal.rank() != 2)
        ctx.fail("the signal must be [batch, length, 1 or 2]");
    if (components != 1 && components != 2)
        ctx.fail("the signal's last dimension must be 1 (real) or 2 (complex)");
    // One-sided is the default here, unlike in dftOp, so a complex signal must turn it off
    // explicitly.
    const bool onesided = ctx.node.attrInt("onesided", 1) != 0;
    if (onesided && components == 2)
        ctx.fail("a one-sided transform needs a real signal");
    const int64_t step = scalarInput(ctx, 1, "frame_step");
    if (step < 1)
        ctx.fail("frame_step must be positive");
    const Tensor *window = ctx.has(2) ? &ctx.in(2) : nullptr;
    if (window && (window->rank() != 1 || window->type != signal.type))
        ctx.fail("the window must be a vector of the signal's type");
    int64_t frameLength;
    if (ctx.has(3)) {
        frameLength = scalarInput(ctx, 3, "frame_length");
        if (window && window->shape[0] != frameLength)
            ctx.fail("the window length differs from frame_length");
    } else if (window) {
        frameLength = window->shape[0];
    } else {
        ctx.fail("needs a window or a frame_length");
    }
    if (frameLength < 1)
        ctx.fail("frame_length must be positive");
    const int64_t batch = signal.shape[0], length = signal.shape[1];
    // The frame count relies on this: 399 samples with frames of 400 and a step of 160 would round
    // to one frame and read past the signal.
    if (length < frameLength)
        ctx.fail("the signal is shorter than one frame");
    // Only whole frames count: 1000 samples, frames of 400 and a step of 160 give 4 frames, the
    // last ending at 880, and the remaining 120 samples are not used.
    const int64_t frames = (length - frameLength) / step + 1;
    const int64_t bins = onesided ? frameLength / 2 + 1 : frameLength;
    Tensor out(signal.type, {batch, frames, bins, 2}, Tensor::Uninitialized{});
    const auto plan = fourierPlan(ctx, frameLength, false);
    const bool isFloat = signal.type == DType::Float;
    auto windowAt = [&](int64_t k) {
        if (!window)
            return 1.0;
        return isFloat ? double(window->data<float>()[k]) : window->data<double>()[k];
    };
    parallelFor(batch * frames, frameLength * 16, [&](int64_t f0, int64_t f1) {
        std::vector<Complex> line(static_cast<size_t>(frameLength)), scratch(static_cast<size_t>(plan->scratchSize()));
        for (int64_t f = f0; f < f1; ++f) {
            // With 4 frames per signal of 1000 samples and a step of 160, f = 6 is frame 2 of
            // batch 1 and starts at 1320.
            const int64_t b = f / frames, frame = f % frames;
            const int64_t start = b * length + frame * step;
            for (int64_t k = 0; k < frameLength; ++k) {
                const Complex v = isFloat ? complexAt(signal.data<float>(), components, start + k)
                                          : complexAt(signal.data<double>(), components, start + k);
                // Each position of the line is overwritten here, so nothing of the previous frame
                // has to be cleared.
                line[size_t(k)] = v * windowAt(k);
            }
            plan->run(line.data(), scratch.data());
            for (int64_t k = 0; k < bins; ++k) {
                // f already counts across batches, so it indexes the output's first two dimensions
                // at once.
                const int64_t element = (f * bins + k) * 2;
                if (isFloat) {
                    out.data<float>()[element] = float(line[size_t(k)].real());
                    out.data<float>()[element + 1] = float(line[size_t(k)].imag());
                } else {
                    out.data<double>()[element] = line[size_t(k)].real();
                    out.data<double>()[element + 1] = line[size_t(k)].imag();
                }
            }
        }
    });
    ctx.out(0) = std::move(out);
}

} // namespace

void registerSignalOps(std::map<std::string, OpFunction> &t)
{
    t["DFT"] = dftOp;
    t["STFT"] = stftOp;
}

} // namespace sonavex::onnx
