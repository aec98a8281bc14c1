// Resize (nearest and linear, any rank, axis by axis) and the random-number generators
// (RandomNormal, RandomUniform and their -Like forms).
#include "Sonavex/Runtime/OnnxOps.h"

#include <cmath>
#include <random>

namespace sonavex::onnx {

namespace {

// Where output index y of an axis reads, in input coordinates.
double sourceCoordinate(const std::string &mode, int64_t y, double scale, int64_t inLength, int64_t outLength)
{
    if (mode == "half_pixel")
        return (double(y) + 0.5) / scale - 0.5;
    if (mode == "pytorch_half_pixel")
        return outLength > 1 ? (double(y) + 0.5) / scale - 0.5 : 0.0;
    if (mode == "asymmetric")
        return double(y) / scale;
    if (mode == "align_corners")
        return outLength == 1 ? 0.0 : double(y) * double(inLength - 1) / double(outLength - 1);
    if (mode == "tf_half_pixel_for_nn")
        return (double(y) + 0.5) / scale;
    return std::nan("");
}

int64_t nearestIndex(const std::string &mode, double x)
{
    double i;
    if (mode == "floor")
        i = std::floor(x);
    else if (mode == "ceil")
        i = std::ceil(x);
    else if (mode == "round_prefer_ceil")
        i = std::floor(x + 0.5);
    else // round_prefer_floor
        i = x == std::floor(x) + 0.5 ? std::floor(x) : std::round(x);
    return int64_t(i);
}

// One axis resized: outer × inLength × inner into outer × outLength × inner, each output row a
// weighted sum of two input rows (nearest: one row with weight 1). The tables are held to the
// run's budget like the tensors (an axis can be far longer than the rows it is made of).
struct AxisMap {
    int64_t length = 0;
    Workspace<int64_t> first, second;
    Workspace<double> weight; // of `second`
};

template<typename T>
Tensor resampleAxis(const Tensor &x, size_t axis, const AxisMap &map, bool linear, Tensor out)
{
    const int64_t inLength = x.shape[axis];
    const int64_t outLength = map.length;
    int64_t outer = 1, inner = 1;
    for (size_t d = 0; d < axis; ++d)
        outer *= x.shape[d];
    for (size_t d = axis + 1; d < x.shape.size(); ++d)
        inner *= x.shape[d];
    const T *src = x.data<T>();
    T *dst = out.data<T>();
    parallelFor(outer * outLength, inner * 2, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
            const int64_t o = r / outLength, j = r % outLength;
            const T *a = src + (o * inLength + map.first[size_t(j)]) * inner;
            T *y = dst + r * inner;
            if (!linear) {
                std::copy(a, a + inner, y);
                continue;
            }
            if constexpr (std::is_floating_point_v<T>) {
                const T *b = src + (o * inLength + map.second[size_t(j)]) * inner;
                const T w = T(map.weight[size_t(j)]), v = T(1) - w;
                for (int64_t i = 0; i < inner; ++i)
                    y[i] = a[i] * v + b[i] * w;
            }
        }
    });
    return out;
}

void resizeOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const size_t rank = x.rank();
    const std::string mode = ctx.node.attrString("mode", "nearest");
    const std::string transform = ctx.node.attrString("coordinate_transformation_mode", "half_pixel");
    const std::string nearestMode = ctx.node.attrString("nearest_mode", "round_prefer_floor");
    if (mode != "nearest" && mode != "linear")
        ctx.fail("mode " + mode + " is not supported");
    if (ctx.node.attrInt("antialias", 0) != 0)
        ctx.fail("antialiasing is not supported");
    if (ctx.node.hasAttr("axes"))
        ctx.fail("the axes attribute is not supported");
    if (transform == "tf_crop_and_resize")
        ctx.fail("tf_crop_and_resize is not supported");
    if (std::isnan(sourceCoordinate(transform, 0, 1.0, 1, 1)))
        ctx.fail("unknown coordinate transformation " + transform);

    // Opset 10: (X, scales); 11 and later: (X, roi, scales, sizes).
    const size_t scalesInput = ctx.node.opset >= 11 ? 2 : 1;
    std::vector<double> scales(rank, 1.0);
    std::vector<int64_t> sizes(rank);
    if (ctx.node.opset >= 11 && ctx.has(3) && ctx.in(3).count() > 0) {
        const std::vector<int64_t> given = toInt64Vector(ctx.in(3));
        if (given.size() != rank)
            ctx.fail("sizes do not match the input's rank");
        for (size_t d = 0; d < rank; ++d) {
            if (given[d] < 0)
                ctx.fail("a negative size");
            sizes[d] = given[d];
            scales[d] = x.shape[d] > 0 ? double(given[d]) / double(x.shape[d]) : 1.0;
        }
    } else if (ctx.has(scalesInput) && ctx.in(scalesInput).count() > 0) {
        const Tensor &s = ctx.in(scalesInput);
        if (size_t(s.count()) != rank)
            ctx.fail("scales do not match the input's rank");
        for (size_t d = 0; d < rank; ++d) {
            const auto scale = float(elementAsDouble(s, int64_t(d)));
            if (!(scale > 0) || std::isinf(scale))
                ctx.fail("scales must be positive and finite");
            scales[d] = scale;
            // As ONNX Runtime: the single-precision product, truncated.
            const float size = scale * float(x.shape[d]);
            if (!(size < float(kMaxTensorElements)))
                ctx.fail("a scale makes the output larger than any tensor");
            sizes[d] = int64_t(size);
        }
    } else {
        ctx.fail("neither scales nor sizes are given");
    }

    // Every value on the way, and the result, checked before any work: the axes are resized in
    // turn, so the value after axis d has the new lengths up to d and the old ones after it. An
    // empty axis has nothing to resize it from.
    for (size_t d = 0; d < rank; ++d) {
        if (x.shape[d] == 0 && sizes[d] > 0)
            ctx.fail("cannot resize an empty dimension");
    }
    std::vector<int64_t> outShape = x.shape;
    for (size_t d = 0; d < rank; ++d) {
        outShape[d] = sizes[d];
        elementCount(outShape);
    }
    // An empty result (the input was empty, or an axis goes to 0) is there at once: the index
    // tables and rows of the axes before would be work for nothing.
    if (elementCount(outShape) == 0) {
        bool changes = false;
        for (size_t d = 0; d < rank; ++d)
            changes = changes || sizes[d] != x.shape[d] || scales[d] != 1.0;
        if (changes && mode == "linear") // the types it resizes, as below
            dispatchFloat(ctx, x.type, [](auto) { return 0; });
        else if (changes)
            dispatchAny(ctx, x.type, [](auto) { return 0; });
        ctx.out(0) = Tensor(x.type, outShape);
        return;
    }
    Tensor current = x;
    for (size_t d = 0; d < rank; ++d) {
        const int64_t inLength = x.shape[d], outLength = sizes[d];
        if (outLength == inLength && scales[d] == 1.0)
            continue;
        std::vector<int64_t> shape = current.shape;
        shape[d] = outLength;
        Tensor out(x.type, shape, Tensor::Uninitialized{});
        AxisMap map;
        map.length = outLength;
        map.first = Workspace<int64_t>(outLength);
        if (mode != "nearest") {
            map.second = Workspace<int64_t>(outLength);
            map.weight = Workspace<double>(outLength);
        }
        for (int64_t y = 0; y < outLength; ++y) {
            // Coordinates are kept within a step of the axis before they are made indices.
            const double source =
                std::clamp(sourceCoordinate(transform, y, scales[d], inLength, outLength), -1.0, double(inLength));
            if (mode == "nearest") {
                map.first[size_t(y)] = std::clamp<int64_t>(nearestIndex(nearestMode, source), 0, inLength - 1);
            } else {
                const double clamped = std::clamp(source, 0.0, double(inLength - 1));
                const auto lower = int64_t(std::floor(clamped));
                map.first[size_t(y)] = lower;
                map.second[size_t(y)] = std::min(lower + 1, inLength - 1);
                map.weight[size_t(y)] = clamped - double(lower);
            }
        }
        if (mode == "linear") {
            current = dispatchFloat(ctx, x.type, [&](auto tag) {
                return resampleAxis<decltype(tag)>(current, d, map, true, std::move(out));
            });
        } else {
            current = dispatchAny(ctx, x.type, [&](auto tag) {
                return resampleAxis<decltype(tag)>(current, d, map, false, std::move(out));
            });
        }
    }
    // An unchanged input is handed on as it is, as Identity does.
    ctx.out(0) = std::move(current);
}

// ---- random numbers ----

// A seeded node draws the same numbers on every run; an unseeded one a new draw each time.
std::mt19937_64 generatorFor(const OpContext &ctx)
{
    if (ctx.node.hasAttr("seed"))
        return std::mt19937_64(uint64_t(saturatingCast<int64_t>(ctx.node.attrFloat("seed", 0.0f))));
    thread_local std::mt19937_64 unseeded{std::random_device{}()};
    return std::mt19937_64(unseeded());
}

DType randomType(const OpContext &ctx, DType fallback)
{
    if (!ctx.node.hasAttr("dtype"))
        return fallback;
    switch (ctx.node.attrInt("dtype", 1)) {
    case 1:
        return DType::Float;
    case 11:
        return DType::Double;
    default:
        ctx.fail("random numbers are made as float or double only");
    }
}

// The draws go in blocks of a fixed size, each from its own generator seeded from one number of
// the node's generator and the block's index, so that the blocks are shared out over the workers
// and a seeded node still gives the same numbers on every run.
void fillRandom(OpContext &ctx, DType type, std::vector<int64_t> shape, bool normal)
{
    std::mt19937_64 engine = generatorFor(ctx);
    const uint64_t base = engine();
    Tensor out(type, std::move(shape), Tensor::Uninitialized{});
    const double a = normal ? ctx.node.attrFloat("mean", 0.0f) : ctx.node.attrFloat("low", 0.0f);
    const double b = normal ? ctx.node.attrFloat("scale", 1.0f) : ctx.node.attrFloat("high", 1.0f);
    constexpr int64_t kBlock = 16384;
    const int64_t count = out.count(), blocks = (count + kBlock - 1) / kBlock;
    dispatchFloat(ctx, type, [&](auto tag) {
        using T = decltype(tag);
        T *y = out.data<T>();
        parallelFor(blocks, kBlock * 40, [&](int64_t b0, int64_t b1) {
            for (int64_t block = b0; block < b1; ++block) {
                std::seed_seq seed{uint32_t(base), uint32_t(base >> 32), uint32_t(block), uint32_t(block >> 32)};
                std::mt19937_64 local(seed);
                const int64_t i0 = block * kBlock, i1 = std::min(count, i0 + kBlock);
                if (normal) {
                    std::normal_distribution<T> d{T(a), T(b)};
                    for (int64_t i = i0; i < i1; ++i)
                        y[i] = d(local);
                } else {
                    std::uniform_real_distribution<T> d{T(a), T(b)};
                    for (int64_t i = i0; i < i1; ++i)
                        y[i] = d(local);
                }
            }
        });
    });
    ctx.out(0) = std::move(out);
}

void randomNormalLikeOp(OpContext &ctx)
{
    fillRandom(ctx, randomType(ctx, ctx.in(0).type), ctx.in(0).shape, true);
}

void randomUniformLikeOp(OpContext &ctx)
{
    fillRandom(ctx, randomType(ctx, ctx.in(0).type), ctx.in(0).shape, false);
}

void randomNormalOp(OpContext &ctx)
{
    fillRandom(ctx, randomType(ctx, DType::Float), ctx.node.attrInts("shape"), true);
}

void randomUniformOp(OpContext &ctx)
{
    fillRandom(ctx, randomType(ctx, DType::Float), ctx.node.attrInts("shape"), false);
}

} // namespace

bool isRandomOperator(const std::string &opType)
{
    return opType == "RandomNormal" || opType == "RandomUniform" || opType == "RandomNormalLike" ||
           opType == "RandomUniformLike";
}

void registerResampleOps(std::map<std::string, OpFunction> &t)
{
    t["Resize"] = resizeOp;
    t["RandomNormal"] = randomNormalOp;
    t["RandomUniform"] = randomUniformOp;
    t["RandomNormalLike"] = randomNormalLikeOp;
    t["RandomUniformLike"] = randomUniformLikeOp;
}

} // namespace sonavex::onnx
