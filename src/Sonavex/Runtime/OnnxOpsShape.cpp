// Shape and data-movement operators.
#include "Sonavex/Runtime/OnnxOps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace sonavex::onnx {

namespace {

// Operators that moved their axes from an attribute to an input read them through here, with
// `inputSinceOpset` as the first opset that uses the input. A missing optional input gives an
// empty list rather than an error, and each caller decides what empty means: squeezeOp then drops
// every dimension of size 1, while unsqueezeOp inserts nothing.
std::vector<int64_t> axesInput(OpContext &ctx, size_t inputIndex, int64_t inputSinceOpset)
{
    if (ctx.node.opset >= inputSinceOpset)
        return ctx.has(inputIndex) ? toInt64Vector(ctx.in(inputIndex)) : std::vector<int64_t>{};
    // Older nodes carry the axes as an attribute, so the input slot is never looked at for them.
    return ctx.node.attrInts("axes");
}

void identityOp(OpContext &ctx)
{
    ctx.out(0) = ctx.in(0);
}

// Nothing is dropped: the data passes through unchanged whatever ratio the node carries, as fits
// inference.
void dropoutOp(OpContext &ctx)
{
    ctx.out(0) = ctx.in(0);
    // The mask is built only if the node has a second output and something wants it. It is all
    // true because every element was kept.
    if (ctx.outputCount() > 1 && ctx.wantsOutput(1)) {
        Tensor mask(DType::Bool, ctx.in(0).shape);
        std::fill(mask.data<bool>(), mask.data<bool>() + mask.count(), true);
        ctx.out(1) = std::move(mask);
    }
}

// Resolves the special entries of the target shape (0 copies the input's dimension, -1 is worked
// out from the rest), then hands the finished shape to `reshaped`. The checks here and in the
// other operators count on `ctx.fail` not returning, since the lines after them use the checked
// values without a further test.
void reshapeOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    std::vector<int64_t> target = ctx.node.opset >= 5 ? toInt64Vector(ctx.in(1)) : ctx.node.attrInts("shape");
    const bool allowZero = ctx.node.attrInt("allowzero", 0) != 0;
    int64_t known = 1;
    int inferred = -1;
    for (size_t i = 0; i < target.size(); ++i) {
        // With `allowzero` set, a 0 falls through to the last branch and stands for a real empty
        // dimension, which makes `known` 0.
        if (target[i] == 0 && !allowZero) {
            if (i >= x.rank())
                ctx.fail("a 0 in the shape has no input dimension");
            target[i] = x.shape[i];
        }
        // This is a separate `if`, not an `else`, so that a dimension just copied from the input
        // is also range-checked and multiplied into `known`.
        if (target[i] == -1) {
            if (inferred >= 0)
                ctx.fail("more than one -1 in the shape");
            inferred = int(i);
        } else if (target[i] < 0) {
            ctx.fail("negative dimension in the shape");
        } else if (target[i] > kMaxTensorElements) {
            ctx.fail("a dimension of the shape is too large");
        } else {
            known *= target[i];
            // Checked after every factor, so that the product is stopped as soon as it passes the
            // limit instead of growing over the remaining dimensions.
            if (known > kMaxTensorElements)
                ctx.fail("the shape holds too many elements");
        }
    }
    if (inferred >= 0) {
        // Testing `known == 0` first keeps the remainder from dividing by zero; with a 0 among the
        // other dimensions no single value for -1 could be derived anyway.
        if (known == 0 || x.count() % known)
            ctx.fail("the shape does not divide the element count");
        // For an input of {2, 3, 4} and a target of {0, -1}, the 0 becomes 2, `known` is 2 and the
        // -1 becomes 24 / 2 = 12.
        target[size_t(inferred)] = x.count() / known;
    }
    // Needed for targets without a -1, where nothing has yet compared the two element counts.
    if (elementCount(target) != x.count())
        ctx.fail("the new shape holds another number of elements");
    ctx.out(0) = x.reshaped(target);
}

// Collapses the dimensions before `axis` into one and the rest into another. {2, 3, 4} with axis 2
// gives {6, 4}; axis 0 gives {1, 24} and axis 3 gives {24, 1}, because an empty product is 1.
void flattenOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const int64_t rank = int64_t(x.rank());
    int64_t axis = ctx.node.attrInt("axis", 1);
    // An axis equal to the rank is valid here, so the range is checked by hand instead of through
    // `normalizeAxis`, which the operators that index a dimension use.
    if (axis < -rank || axis > rank)
        ctx.fail("axis out of range");
    if (axis < 0)
        axis += rank;
    int64_t outer = 1;
    for (int64_t d = 0; d < axis; ++d)
        outer *= x.shape[size_t(d)];
    const int64_t inner = outer ? x.count() / outer : 0;
    int64_t innerShape = 1;
    for (int64_t d = axis; d < rank; ++d)
        innerShape *= x.shape[size_t(d)];
    // If a leading dimension is 0, the inner size can't be found by division and is taken from the
    // product of the trailing dimensions: {0, 3, 4} with axis 1 gives {0, 12}.
    ctx.out(0) = x.reshaped({outer, outer ? inner : innerShape});
}

// Only the shape changes. Removing dimensions of size 1 leaves the element count and the element
// order as they were.
void squeezeOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const int64_t rank = int64_t(x.rank());
    const auto axes = axesInput(ctx, 1, 13);
    std::vector<bool> drop(size_t(rank), false);
    if (axes.empty()) {
        for (int64_t d = 0; d < rank; ++d)
            drop[size_t(d)] = x.shape[size_t(d)] == 1;
    } else {
        // Naming an axis twice is harmless here, since it only sets the same flag again.
        for (int64_t a : axes) {
            const int64_t n = normalizeAxis(ctx, a, rank);
            if (x.shape[size_t(n)] != 1)
                ctx.fail("cannot squeeze a dimension of size " + std::to_string(x.shape[size_t(n)]));
            drop[size_t(n)] = true;
        }
    }
    std::vector<int64_t> shape;
    for (int64_t d = 0; d < rank; ++d)
        if (!drop[size_t(d)])
            shape.push_back(x.shape[size_t(d)]);
    ctx.out(0) = x.reshaped(shape);
}

// The axes refer to positions in the output, not in the input, which is why they are normalized
// against `outRank`.
void unsqueezeOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const auto axes = axesInput(ctx, 1, 13);
    const int64_t outRank = int64_t(x.rank() + axes.size());
    std::vector<bool> inserted(size_t(outRank), false);
    for (int64_t a : axes) {
        const int64_t n = normalizeAxis(ctx, a, outRank);
        // A repeated axis would leave fewer inserted dimensions than `outRank` allows for, and the
        // loop below would then read past the end of `x.shape`.
        if (inserted[size_t(n)])
            ctx.fail("an axis is given twice");
        inserted[size_t(n)] = true;
    }
    std::vector<int64_t> shape;
    size_t src = 0;
    // `src` moves on only for dimensions that come from the input. For {3, 4} with axes {0, 2} the
    // result is {1, 3, 1, 4}.
    for (int64_t d = 0; d < outRank; ++d)
        shape.push_back(inserted[size_t(d)] ? 1 : x.shape[src++]);
    ctx.out(0) = x.reshaped(shape);
}

// Generic strided copy: out[idx] = in[base + sum(idx[d] * srcStrides[d])].
template<typename T>
void stridedCopy(const T *src, T *dst, const std::vector<int64_t> &shape, const std::vector<int64_t> &srcStrides,
                 int64_t base)
{
    // `dst` is written densely in row-major order; only the source side is strided. Strides count
    // elements, not bytes, and may be negative, as sliceOp passes them for a negative step. The
    // caller must make sure that every offset reached from `base` lies inside the source.
    const int64_t n = elementCount(shape);
    if (n == 0)
        return;
    const size_t rank = shape.size();
    // A scalar has no last dimension for the code below to take as its inner run.
    if (rank == 0) {
        dst[0] = src[base];
        return;
    }
    std::vector<int64_t> idx(rank, 0);
    int64_t off = base;
    const int64_t inner = shape[rank - 1], innerStride = srcStrides[rank - 1];
    // Each pass writes one run along the last dimension. `n` isn't 0 here, so `inner` is at least
    // 1 and the loop advances.
    for (int64_t o = 0; o < n; o += inner) {
        if (innerStride == 1)
            std::copy(src + off, src + off + inner, dst + o);
        else
            for (int64_t j = 0; j < inner; ++j)
                dst[o + j] = src[off + j * innerStride];
        // Steps the outer indices like an odometer, keeping `off` in line with them. A dimension
        // that runs over takes back the `shape[d] - 1` strides it had added and carries to the one
        // before it. Transposing {2, 3} gives shape {3, 2} and strides {1, 3}: the runs start at
        // 0, 1 and 2 and read 0,3 then 1,4 then 2,5.
        for (size_t d = rank - 1; d-- > 0;) {
            if (++idx[d] < shape[d]) {
                off += srcStrides[d];
                break;
            }
            off -= srcStrides[d] * (shape[d] - 1);
            idx[d] = 0;
        }
    }
}

// Transposing is a strided read: output dimension `i` walks input dimension `perm[i]`, so it takes
// that dimension's size and stride, and stridedCopy does the rest.
void transposeOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const size_t rank = x.rank();
    std::vector<int64_t> perm = ctx.node.attrInts("perm");
    // Without a `perm` the dimensions are reversed, so rank 3 gets {2, 1, 0}.
    if (perm.empty()) {
        perm.resize(rank);
        for (size_t i = 0; i < rank; ++i)
            perm[i] = int64_t(rank - 1 - i);
    }
    if (perm.size() != rank)
        ctx.fail("perm does not match the rank");
    // Together with the length check this proves `perm` is a true permutation. A repeated axis
    // would otherwise give an output whose element count and offsets no longer match the input.
    std::vector<bool> seen(rank, false);
    for (auto &p : perm) {
        p = normalizeAxis(ctx, p, int64_t(rank));
        if (seen[size_t(p)])
            ctx.fail("perm repeats an axis");
        seen[size_t(p)] = true;
    }
    std::vector<int64_t> dense(rank);
    {
        // Row-major strides of the input, built from the last dimension backwards: {2, 3, 4} gives
        // {12, 4, 1}. Several operators below compute `dense` the same way.
        int64_t running = 1;
        for (size_t i = rank; i-- > 0;) {
            dense[i] = running;
            running *= x.shape[i];
        }
    }
    std::vector<int64_t> shape(rank), strides(rank);
    for (size_t i = 0; i < rank; ++i) {
        shape[i] = x.shape[size_t(perm[i])];
        strides[i] = dense[size_t(perm[i])];
    }
    Tensor out(x.type, shape, Tensor::Uninitialized{});
    dispatchAny(ctx, x.type, [&](auto tag) {
        using T = decltype(tag);
        stridedCopy(x.data<T>(), out.data<T>(), shape, strides, 0);
    });
    ctx.out(0) = std::move(out);
}

// Two passes over the inputs: the first checks them and sums the axis to size the output, the
// second copies bytes. The output is created uninitialized, so the copies together have to cover
// all of it.
void concatOp(OpContext &ctx)
{
    if (ctx.inputCount() == 0)
        ctx.fail("needs inputs");
    const Tensor &first = ctx.in(0);
    const int64_t rank = int64_t(first.rank());
    const int64_t axis = normalizeAxis(ctx, ctx.node.attrInt("axis", 0), rank);
    std::vector<int64_t> shape = first.shape;
    // Starts from 0 because the loop below counts the first input along with the others.
    shape[size_t(axis)] = 0;
    for (size_t i = 0; i < ctx.inputCount(); ++i) {
        const Tensor &t = ctx.in(i);
        if (t.type != first.type || int64_t(t.rank()) != rank)
            ctx.fail("inputs differ in type or rank");
        for (int64_t d = 0; d < rank; ++d)
            if (d != axis && t.shape[size_t(d)] != first.shape[size_t(d)])
                ctx.fail("inputs differ in a dimension other than the axis");
        shape[size_t(axis)] += t.shape[size_t(axis)];
    }
    Tensor out(first.type, shape, Tensor::Uninitialized{});
    int64_t outer = 1;
    for (int64_t d = 0; d < axis; ++d)
        outer *= shape[size_t(d)];
    int64_t inner = 1;
    for (int64_t d = axis + 1; d < rank; ++d)
        inner *= shape[size_t(d)];
    const int size = storageSize(first.type);
    // Bytes in one output row, a row being everything from the axis inwards. Joining {2, 3} and
    // {2, 1} on axis 1 with 4-byte elements gives rows of 16 bytes; the first input fills bytes 0
    // to 11 of each and the second, at `offset` 12, the remaining 4.
    const int64_t outRow = shape[size_t(axis)] * inner * size;
    int64_t offset = 0;
    for (size_t i = 0; i < ctx.inputCount(); ++i) {
        const Tensor &t = ctx.in(i);
        const int64_t row = t.shape[size_t(axis)] * inner * size;
        // An empty input has no rows to copy, however many its other dimensions make.
        for (int64_t o = 0; row > 0 && o < outer; ++o)
            std::memcpy(static_cast<uint8_t *>(out.raw()) + o * outRow + offset,
                        static_cast<const uint8_t *>(t.raw()) + o * row, size_t(row));
        offset += row;
    }
    ctx.out(0) = std::move(out);
}

// Turns each sliced axis into a first index, a step and a count, then expresses them as a base
// offset and strides for stridedCopy. Axes that aren't named keep begin 0, step 1 and their full
// size.
void sliceOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const int64_t rank = int64_t(x.rank());
    std::vector<int64_t> starts, ends, axes, steps;
    if (ctx.node.opset >= 10) {
        starts = toInt64Vector(ctx.in(1));
        ends = toInt64Vector(ctx.in(2));
        if (ctx.has(3))
            axes = toInt64Vector(ctx.in(3));
        if (ctx.has(4))
            steps = toInt64Vector(ctx.in(4));
    } else {
        starts = ctx.node.attrInts("starts");
        ends = ctx.node.attrInts("ends");
        axes = ctx.node.attrInts("axes");
    }
    if (starts.size() != ends.size())
        ctx.fail("starts and ends differ in length");
    // Without axes, the starts and ends apply to the leading dimensions in order.
    if (axes.empty()) {
        axes.resize(starts.size());
        std::iota(axes.begin(), axes.end(), 0);
    }
    if (steps.empty())
        steps.assign(starts.size(), 1);
    if (axes.size() != starts.size() || steps.size() != starts.size())
        ctx.fail("axes or steps differ in length");
    std::vector<int64_t> begin(size_t(rank), 0), step(size_t(rank), 1), shape = x.shape;
    std::vector<bool> seen(size_t(rank), false);
    for (size_t i = 0; i < starts.size(); ++i) {
        const int64_t a = normalizeAxis(ctx, axes[i], rank);
        // Tested on the normalized axis, so a negative and a positive spelling of the same axis
        // are caught as a repeat.
        if (seen[size_t(a)])
            ctx.fail("an axis is given twice");
        seen[size_t(a)] = true;
        const int64_t dim = x.shape[size_t(a)];
        if (steps[i] == 0)
            ctx.fail("a step of 0");
        // Any step longer than the dimension selects one element; clamping keeps the sums in range.
        const int64_t s = std::clamp<int64_t>(steps[i], -(dim + 1), dim + 1);
        int64_t st = starts[i], en = ends[i];
        // Negative bounds count from the end and are shifted once. Whatever still lies outside is
        // clamped below, so huge values that mean "to the end" work.
        if (st < 0)
            st += dim;
        if (en < 0)
            en += dim;
        int64_t count;
        if (dim == 0) {
            count = 0;
        } else if (s > 0) {
            // Both bounds may equal `dim` when going forward, since the end is exclusive and a
            // start there selects nothing.
            st = std::clamp<int64_t>(st, 0, dim);
            en = std::clamp<int64_t>(en, 0, dim);
            // Rounds up without adding the step to the distance. Start 2, end 9 and step 3 give (9
            // - 2 - 1) / 3 + 1 = 3 elements: 2, 5 and 8.
            count = en > st ? (en - st - 1) / s + 1 : 0;
        } else {
            st = std::clamp<int64_t>(st, 0, dim - 1);
            // Going backwards, the exclusive end has to be able to lie before index 0, hence the
            // lower limit of -1. An end given as -1 has already become `dim - 1`, so only a value
            // below `-dim` reaches that limit. With dim 5, start 4, a very low end and step -1 the
            // count is (4 + 1 - 1) / 1 + 1 = 5.
            en = std::clamp<int64_t>(en, -1, dim - 1);
            count = st > en ? (st - en - 1) / (-s) + 1 : 0;
        }
        begin[size_t(a)] = count ? st : 0;
        step[size_t(a)] = s;
        shape[size_t(a)] = count;
    }
    std::vector<int64_t> dense(static_cast<size_t>(rank));
    int64_t running = 1;
    for (int64_t i = rank; i-- > 0;) {
        dense[size_t(i)] = running;
        running *= x.shape[size_t(i)];
    }
    // The offset of the first selected element. With a negative step it lies at the high end of
    // that axis and the negative stride walks down from it.
    int64_t base = 0;
    std::vector<int64_t> strides(static_cast<size_t>(rank));
    for (int64_t d = 0; d < rank; ++d) {
        base += begin[size_t(d)] * dense[size_t(d)];
        strides[size_t(d)] = step[size_t(d)] * dense[size_t(d)];
    }
    Tensor out(x.type, shape, Tensor::Uninitialized{});
    if (out.count()) {
        dispatchAny(ctx, x.type, [&](auto tag) {
            using T = decltype(tag);
            stridedCopy(x.data<T>(), out.data<T>(), shape, strides, base);
        });
    }
    ctx.out(0) = std::move(out);
}

// Replaces the axis by the whole shape of the indices: data {5, 4} with indices {2, 3} on axis 0
// gives {2, 3, 4}. Indices are handled as a flat list of `n`, which works because their dimensions
// sit side by side in the output.
void gatherOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const Tensor &indicesTensor = ctx.in(1);
    const int64_t rank = int64_t(x.rank());
    if (rank == 0)
        ctx.fail("cannot gather from a scalar");
    const int64_t axis = normalizeAxis(ctx, ctx.node.attrInt("axis", 0), rank);
    const std::vector<int64_t> indices = toInt64Vector(indicesTensor);
    const int64_t dim = x.shape[size_t(axis)];
    std::vector<int64_t> shape(x.shape.begin(), x.shape.begin() + axis);
    shape.insert(shape.end(), indicesTensor.shape.begin(), indicesTensor.shape.end());
    shape.insert(shape.end(), x.shape.begin() + axis + 1, x.shape.end());
    int64_t outer = 1, inner = 1;
    for (int64_t d = 0; d < axis; ++d)
        outer *= x.shape[size_t(d)];
    for (int64_t d = axis + 1; d < rank; ++d)
        inner *= x.shape[size_t(d)];
    Tensor out(x.type, shape, Tensor::Uninitialized{});
    const size_t size = size_t(storageSize(x.type));
    const auto *src = static_cast<const uint8_t *>(x.raw());
    auto *dst = static_cast<uint8_t *>(out.raw());
    const int64_t n = int64_t(indices.size());
    for (int64_t k = 0; k < n; ++k) {
        int64_t i = indices[size_t(k)];
        // Checked before any copy for this index. Negative values down to `-dim` count from the
        // end.
        if (i < -dim || i >= dim)
            ctx.fail("index " + std::to_string(i) + " is outside a dimension of " + std::to_string(dim));
        if (i < 0)
            i += dim;
        // An empty result has no rows to copy (the indices are checked all the same).
        for (int64_t o = 0; inner > 0 && o < outer; ++o)
            std::memcpy(dst + ((o * n + k) * inner) * size, src + ((o * dim + i) * inner) * size, size_t(inner) * size);
    }
    ctx.out(0) = std::move(out);
}

// Picks one element per index, unlike gatherOp, which copies whole blocks. The output has the
// shape of the indices, and each output position keeps its own coordinates except on the axis,
// where the index value takes over.
void gatherElementsOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const Tensor &indicesTensor = ctx.in(1);
    const int64_t rank = int64_t(x.rank());
    if (int64_t(indicesTensor.rank()) != rank)
        ctx.fail("indices must have the data's rank");
    const int64_t axis = normalizeAxis(ctx, ctx.node.attrInt("axis", 0), rank);
    const std::vector<int64_t> indices = toInt64Vector(indicesTensor);
    std::vector<int64_t> dense(static_cast<size_t>(rank));
    int64_t running = 1;
    for (int64_t i = rank; i-- > 0;) {
        dense[size_t(i)] = running;
        running *= x.shape[size_t(i)];
    }
    // On the other axes the output coordinate is used directly as a data coordinate, so the
    // indices may be smaller than the data there but not larger. The axis itself may have any
    // length.
    for (int64_t d = 0; d < rank; ++d)
        if (d != axis && indicesTensor.shape[size_t(d)] > x.shape[size_t(d)])
            ctx.fail("indices reach past the data");
    Tensor out(x.type, indicesTensor.shape);
    const size_t size = size_t(storageSize(x.type));
    std::vector<int64_t> idx(size_t(rank), 0);
    const int64_t dim = x.shape[size_t(axis)];
    for (int64_t o = 0; o < out.count(); ++o) {
        int64_t i = indices[size_t(o)];
        if (i < -dim || i >= dim)
            ctx.fail("index out of range");
        if (i < 0)
            i += dim;
        int64_t off = 0;
        for (int64_t d = 0; d < rank; ++d)
            off += (d == axis ? i : idx[size_t(d)]) * dense[size_t(d)];
        std::memcpy(static_cast<uint8_t *>(out.raw()) + size_t(o) * size,
                    static_cast<const uint8_t *>(x.raw()) + size_t(off) * size, size);
        // Advances `idx` to the coordinates of the next element in row-major order, in step with
        // `o`.
        for (int64_t d = rank; d-- > 0;) {
            if (++idx[size_t(d)] < indicesTensor.shape[size_t(d)])
                break;
            idx[size_t(d)] = 0;
        }
    }
    ctx.out(0) = std::move(out);
}

// The reverse of concatOp: each output takes its own range of the axis from every outer row.
void splitOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const int64_t rank = int64_t(x.rank());
    const int64_t axis = normalizeAxis(ctx, ctx.node.attrInt("axis", 0), rank);
    const int64_t dim = x.shape[size_t(axis)];
    std::vector<int64_t> parts = ctx.node.opset >= 13 ? (ctx.has(1) ? toInt64Vector(ctx.in(1)) : std::vector<int64_t>{})
                                                      : ctx.node.attrInts("split");
    const int64_t n = int64_t(ctx.outputCount());
    if (n == 0)
        ctx.fail("has no outputs");
    if (parts.empty()) {
        if (ctx.node.hasAttr("num_outputs") && ctx.node.attrInt("num_outputs", n) != n)
            ctx.fail("num_outputs does not match the outputs");
        // Rounded up, so the last outputs may be smaller or empty. An axis of 7 over 3 outputs
        // gives 3, 3, 1, and an axis of 4 gives 2, 2, 0; the `max` with 0 covers outputs that
        // start beyond the end. Before opset 18 an uneven split is refused instead.
        const int64_t chunk = (dim + n - 1) / n;
        if (ctx.node.opset < 18 && dim % n)
            ctx.fail("the axis does not split evenly");
        for (int64_t i = 0; i < n; ++i)
            parts.push_back(std::max<int64_t>(0, std::min(chunk, dim - i * chunk)));
    }
    if (int64_t(parts.size()) != n)
        ctx.fail("split sizes do not match the outputs");
    int64_t total = 0;
    for (int64_t p : parts) {
        // Bounding each part as well as the sum matters: a negative size could otherwise be
        // balanced by a larger one and still add up to `dim`.
        if (p < 0 || p > dim)
            ctx.fail("a split size is outside the axis");
        total += p;
    }
    if (total != dim)
        ctx.fail("split sizes do not add up to the axis");
    int64_t outer = 1, inner = 1;
    for (int64_t d = 0; d < axis; ++d)
        outer *= x.shape[size_t(d)];
    for (int64_t d = axis + 1; d < rank; ++d)
        inner *= x.shape[size_t(d)];
    const size_t size = size_t(storageSize(x.type));
    int64_t offset = 0;
    for (int64_t i = 0; i < n; ++i) {
        std::vector<int64_t> shape = x.shape;
        shape[size_t(axis)] = parts[size_t(i)];
        Tensor out(x.type, shape, Tensor::Uninitialized{});
        const int64_t row = parts[size_t(i)] * inner;
        // Each output row is `row` elements long, while the matching input rows lie `dim * inner`
        // elements apart; `offset` is the part of the axis used by earlier outputs.
        for (int64_t o = 0; row > 0 && o < outer; ++o)
            std::memcpy(static_cast<uint8_t *>(out.raw()) + size_t(o * row) * size,
                        static_cast<const uint8_t *>(x.raw()) + size_t(o * dim * inner + offset * inner) * size,
                        size_t(row) * size);
        offset += parts[size_t(i)];
        ctx.out(size_t(i)) = std::move(out);
    }
}

// Checks everything first, then takes one of three paths: constant fill by rows, border rows when
// only the last axis grows, and an element-by-element walk for the rest. Negative pads crop, so a
// dimension can also shrink.
void padOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const int64_t rank = int64_t(x.rank());
    std::vector<int64_t> pads;
    double value = 0;
    std::string mode = ctx.node.attrString("mode", "constant");
    if (ctx.node.opset >= 11) {
        pads = toInt64Vector(ctx.in(1));
        if (ctx.has(2) && ctx.in(2).count() > 0)
            value = elementAsDouble(ctx.in(2), 0);
    } else {
        pads = ctx.node.attrInts("pads");
        value = ctx.node.attrFloat("value", 0.0f);
    }
    std::vector<int64_t> axes;
    if (ctx.has(3))
        axes = toInt64Vector(ctx.in(3));
    else {
        axes.resize(size_t(rank));
        std::iota(axes.begin(), axes.end(), 0);
    }
    // All the leading pads come first, then all the trailing ones. Axes {2, 3} with pads {1, 2, 3,
    // 4} put 1 before and 3 after axis 2, and 2 before and 4 after axis 3.
    if (pads.size() != 2 * axes.size())
        ctx.fail("pads do not match the axes");
    std::vector<int64_t> before(size_t(rank), 0), after(size_t(rank), 0);
    for (size_t i = 0; i < axes.size(); ++i) {
        const int64_t a = normalizeAxis(ctx, axes[i], rank);
        before[size_t(a)] = pads[i];
        after[size_t(a)] = pads[i + axes.size()];
        // Beyond a tensor's largest dimension no amount of padding leaves a tensor that can be
        // made (and the sums below stay far inside 64 bits).
        if (std::abs(double(before[size_t(a)])) > double(kMaxTensorElements) ||
            std::abs(double(after[size_t(a)])) > double(kMaxTensorElements))
            ctx.fail("a pad is larger than any tensor");
    }
    std::vector<int64_t> shape(static_cast<size_t>(rank));
    for (int64_t d = 0; d < rank; ++d) {
        shape[size_t(d)] = x.shape[size_t(d)] + before[size_t(d)] + after[size_t(d)];
        if (shape[size_t(d)] < 0)
            ctx.fail("pads remove more than the dimension");
        // This limit also lets the reflecting loops below end. In a dimension of size 1, index 1
        // would flip to -1 and back to 1 forever; the check means that padding needs a size of at
        // least 2.
        if (mode == "reflect" && (before[size_t(d)] > 0 || after[size_t(d)] > 0) &&
            (before[size_t(d)] >= x.shape[size_t(d)] || after[size_t(d)] >= x.shape[size_t(d)]))
            ctx.fail("reflect padding must be smaller than the dimension");
        // Both modes take the border from existing elements, and an empty dimension has none;
        // `wrap` would also take a remainder by 0.
        if ((mode == "edge" || mode == "wrap") && x.shape[size_t(d)] == 0 && shape[size_t(d)] > 0)
            ctx.fail("cannot pad an empty dimension");
    }
    // Once this has passed, the final `else` branches below can take the mode to be reflect.
    if (mode != "constant" && mode != "reflect" && mode != "edge" && mode != "wrap")
        ctx.fail("unknown mode " + mode);
    Tensor out(x.type, shape, Tensor::Uninitialized{});
    std::vector<int64_t> dense(static_cast<size_t>(rank));
    int64_t running = 1;
    for (int64_t i = rank; i-- > 0;) {
        dense[size_t(i)] = running;
        running *= x.shape[size_t(i)];
    }
    // A scalar has no last dimension and goes to the general loop at the end, where it is copied
    // as it is.
    if (mode == "constant" && rank >= 1) {
        // Output rows (the last dimension) are either all fill or one copied run with fill around it.
        const int64_t inner = shape.back(), rows = inner ? out.count() / inner : 0;
        const int64_t lastBefore = before.back(), lastLength = x.shape.back();
        // A negative leading pad skips input elements, a positive one shifts the run to the right;
        // at most one of the two is non-zero. With length 5, 1 cropped in front and 2 added
        // behind, `inner` is 6, the copy starts at 1, `copied` is min(4, 6) = 4 and 2 fill values
        // follow.
        const int64_t copyFrom = std::max<int64_t>(0, -lastBefore);
        const int64_t copyTo = std::max<int64_t>(0, lastBefore);
        const int64_t copied = std::max<int64_t>(0, std::min(lastLength - copyFrom, inner - copyTo));
        dispatchAny(ctx, x.type, [&](auto tag) {
            using T = decltype(tag);
            const T *src = x.data<T>();
            T *dst = out.data<T>();
            const T fillValue = saturatingCast<T>(value);
            // Rows don't depend on each other: the function derives everything from the row number
            // and writes only to its own row, so ranges can run in any order.
            parallelFor(rows, inner * 2, [&](int64_t r0, int64_t r1) {
                for (int64_t r = r0; r < r1; ++r) {
                    T *row = dst + r * inner;
                    int64_t rest = r, offset = 0;
                    bool inside = true;
                    // Splits the row number into output coordinates, last outer dimension first,
                    // and shifts each one to input coordinates. For outer dimensions {2, 3}, row 4
                    // is (1, 1). `offset` may be meaningless once a coordinate falls outside, but
                    // it is then not used.
                    for (int64_t d = rank - 1; d-- > 0;) {
                        const int64_t i = rest % shape[size_t(d)] - before[size_t(d)];
                        rest /= shape[size_t(d)];
                        if (i < 0 || i >= x.shape[size_t(d)])
                            inside = false;
                        offset += i * dense[size_t(d)];
                    }
                    if (!inside || copied == 0) {
                        std::fill(row, row + inner, fillValue);
                        continue;
                    }
                    std::fill(row, row + copyTo, fillValue);
                    std::copy(src + offset + copyFrom, src + offset + copyFrom + copied, row + copyTo);
                    std::fill(row + copyTo + copied, row + inner, fillValue);
                }
            });
        });
        ctx.out(0) = std::move(out);
        return;
    }
    // Requiring a non-empty last dimension also keeps the division by `len` below from dividing by
    // zero.
    bool lastAxisOnly = rank >= 1 && x.shape.back() > 0;
    for (int64_t d = 0; d + 1 < rank; ++d)
        lastAxisOnly = lastAxisOnly && before[size_t(d)] == 0 && after[size_t(d)] == 0;
    // Cropping is excluded because this path copies every input row whole.
    if (lastAxisOnly && before.back() >= 0 && after.back() >= 0) {
        // Only the last axis padded (edge, wrap or reflect): each row is its input row with the
        // few border values around it, the rows shared out.
        const int64_t len = x.shape.back(), inner = shape.back(), rows = x.count() / len;
        const int64_t lead = before.back(), trail = after.back();
        // Maps a position outside the row to the input position it repeats; it is called only for
        // border positions, which is why edge can answer `len - 1` for anything not negative. With
        // `len` 4, wrap sends -1 to 3 and 5 to 1, and reflect sends -2 to 2 and 5 to 2 * 3 - 5 =
        // 1, without repeating the border element.
        auto source = [&](int64_t i) {
            if (mode == "edge")
                return i < 0 ? int64_t(0) : len - 1;
            if (mode == "wrap")
                return ((i % len) + len) % len;
            while (i < 0 || i >= len)
                i = i < 0 ? -i : 2 * (len - 1) - i;
            return i;
        };
        dispatchAny(ctx, x.type, [&](auto tag) {
            using T = decltype(tag);
            const T *src = x.data<T>();
            T *dst = out.data<T>();
            parallelFor(rows, inner * 2, [&](int64_t r0, int64_t r1) {
                for (int64_t r = r0; r < r1; ++r) {
                    const T *in = src + r * len;
                    T *row = dst + r * inner;
                    for (int64_t i = 0; i < lead; ++i)
                        row[i] = in[source(i - lead)];
                    std::copy(in, in + len, row + lead);
                    for (int64_t i = 0; i < trail; ++i)
                        row[lead + len + i] = in[source(len + i)];
                }
            });
        });
        ctx.out(0) = std::move(out);
        return;
    }
    // The general path, for several padded axes or cropping outside constant mode. It rebuilds the
    // source offset from the coordinates for every element.
    dispatchAny(ctx, x.type, [&](auto tag) {
        using T = decltype(tag);
        const T *src = x.data<T>();
        T *dst = out.data<T>();
        const T fillValue = saturatingCast<T>(value);
        std::vector<int64_t> idx(size_t(rank), 0);
        const int64_t n = out.count();
        for (int64_t o = 0; o < n; ++o) {
            int64_t off = 0;
            bool outside = false;
            for (int64_t d = 0; d < rank && !outside; ++d) {
                const int64_t len = x.shape[size_t(d)];
                int64_t i = idx[size_t(d)] - before[size_t(d)];
                if (i < 0 || i >= len) {
                    if (mode == "constant")
                        outside = true;
                    else if (mode == "edge")
                        i = i < 0 ? 0 : len - 1;
                    else if (mode == "wrap")
                        i = ((i % len) + len) % len;
                    else { // reflect
                        while (i < 0 || i >= len)
                            i = i < 0 ? -i : 2 * (len - 1) - i;
                    }
                }
                off += i * dense[size_t(d)];
            }
            // `off` is incomplete if the loop stopped early, so the fill value must be chosen
            // without reading `src[off]`.
            dst[o] = outside ? fillValue : src[off];
            for (int64_t d = rank; d-- > 0;) {
                if (++idx[size_t(d)] < shape[size_t(d)])
                    break;
                idx[size_t(d)] = 0;
            }
        }
    });
    ctx.out(0) = std::move(out);
}

// Returns the dimensions from `start` up to but not including `end` as a 1-D tensor. For rank 4, a
// start of -2 gives the last two. Bounds are clamped, not rejected, and a start at or past the end
// gives an empty tensor.
void shapeOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const int64_t rank = int64_t(x.rank());
    int64_t start = ctx.node.attrInt("start", 0), end = ctx.node.attrInt("end", rank);
    if (start < 0)
        start += rank;
    if (end < 0)
        end += rank;
    start = std::clamp<int64_t>(start, 0, rank);
    end = std::clamp<int64_t>(end, 0, rank);
    std::vector<int64_t> dims;
    for (int64_t d = start; d < end; ++d)
        dims.push_back(x.shape[size_t(d)]);
    ctx.out(0) = Tensor::vectorInt64(dims);
}

void sizeOp(OpContext &ctx)
{
    ctx.out(0) = Tensor::scalarInt64(ctx.in(0).count());
}

void castOp(OpContext &ctx)
{
    const int64_t to = ctx.node.attrInt("to", 0);
    // The type number comes straight from the model, so it is checked before anything is converted
    // to it.
    if (!isStorableType(DType(to)))
        ctx.fail("cannot cast to type " + std::to_string(to));
    ctx.out(0) = castTensor(ctx.in(0), DType(to));
}
// Takes only the type of the second input; its shape and values don't matter.
void castLikeOp(OpContext &ctx)
{
    ctx.out(0) = castTensor(ctx.in(0), ctx.in(1).type);
}

void constantOfShapeOp(OpContext &ctx)
{
    const std::vector<int64_t> shape = toInt64Vector(ctx.in(0));
    const Attribute *value = ctx.node.attribute("value");
    // Without a `value` the result is float and nothing is filled in below, so the zeros have to
    // come from the constructor. That is why the tensor isn't created with the `Uninitialized`
    // tag.
    DType type = DType::Float;
    if (value) {
        if (value->kind != Attribute::TensorKind || value->t.count() != 1)
            ctx.fail("value must be a one-element tensor");
        type = value->t.type;
    }
    for (int64_t d : shape)
        if (d < 0)
            ctx.fail("negative dimension");
    Tensor out(type, shape);
    if (value) {
        dispatchAny(ctx, type, [&](auto tag) {
            using T = decltype(tag);
            std::fill(out.data<T>(), out.data<T>() + out.count(), value->t.data<T>()[0]);
        });
    }
    ctx.out(0) = std::move(out);
}

// The requested shape is first combined with the input's own, and it is the combined shape that
// the input is broadcast to.
void expandOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const auto shape = broadcastShapes(ctx, x.shape, toInt64Vector(ctx.in(1)));
    ctx.out(0) = broadcastTo(ctx, x, shape);
}

void tileOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const auto repeats = toInt64Vector(ctx.in(1));
    if (repeats.size() != x.rank())
        ctx.fail("repeats must match the rank");
    std::vector<int64_t> shape(x.rank());
    for (size_t d = 0; d < x.rank(); ++d) {
        if (repeats[d] < 0 || repeats[d] > kMaxTensorElements)
            ctx.fail("a repeat count is out of range");
        shape[d] = x.shape[d] * repeats[d];
    }
    Tensor out(x.type, shape);
    const int64_t rank = int64_t(x.rank());
    std::vector<int64_t> dense(static_cast<size_t>(rank));
    int64_t running = 1;
    for (int64_t i = rank; i-- > 0;) {
        dense[size_t(i)] = running;
        running *= x.shape[size_t(i)];
    }
    const size_t size = size_t(storageSize(x.type));
    std::vector<int64_t> idx(size_t(rank), 0);
    for (int64_t o = 0; o < out.count(); ++o) {
        int64_t off = 0;
        // The remainder wraps each output coordinate back into the input: a dimension of 3
        // repeated twice reads 0, 1, 2, 0, 1, 2. An input dimension of 0 makes the output empty,
        // so the loop never runs with a zero divisor.
        for (int64_t d = 0; d < rank; ++d)
            off += (idx[size_t(d)] % x.shape[size_t(d)]) * dense[size_t(d)];
        std::memcpy(static_cast<uint8_t *>(out.raw()) + size_t(o) * size,
                    static_cast<const uint8_t *>(x.raw()) + size_t(off) * size, size);
        for (int64_t d = rank; d-- > 0;) {
            if (++idx[size_t(d)] < shape[size_t(d)])
                break;
            idx[size_t(d)] = 0;
        }
    }
    ctx.out(0) = std::move(out);
}

void rangeOp(OpContext &ctx)
{
    const Tensor &start = ctx.in(0), &limit = ctx.in(1), &delta = ctx.in(2);
    if (start.type != limit.type || start.type != delta.type)
        ctx.fail("inputs of different types");
    const double s = singleValue(ctx, start, "start"), l = singleValue(ctx, limit, "limit"),
                 d = singleValue(ctx, delta, "delta");
    if (d == 0)
        ctx.fail("a delta of 0");
    // The length is worked out in floating point for all types: 0 to 10 by 3 gives ceil(3.33) = 4
    // values, 0, 3, 6 and 9.
    const double steps = std::ceil((l - s) / d);
    // Has to come before the conversion to an integer, which isn't defined for NaN, infinity or
    // values that don't fit.
    if (std::isnan(steps) || steps >= double(kMaxTensorElements))
        ctx.fail("the range is too long");
    // A delta pointing away from the limit gives an empty result, not an error.
    const int64_t n = steps > 0 ? int64_t(steps) : 0;
    Tensor out(start.type, {n});
    dispatchNumeric(ctx, start.type, [&](auto tag) {
        using T = decltype(tag);
        const T s0 = start.data<T>()[0], dt = delta.data<T>()[0];
        if constexpr (std::is_integral_v<T>) {
            T v = s0;
            // The loop also steps `v` once beyond the last element, which could pass the end of
            // the type; a plain signed addition would then be undefined.
            for (int64_t i = 0; i < n; ++i, v = wrappingAdd(v, dt))
                out.data<T>()[i] = v;
        } else {
            for (int64_t i = 0; i < n; ++i)
                out.data<T>()[i] = T(s0 + T(i) * dt);
        }
    });
    ctx.out(0) = std::move(out);
}

// Sorts positions along the axis rather than the values, so one ordering yields both outputs. Each
// line along the axis is handled alone, with its elements `inner` apart.
void topKOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const int64_t rank = int64_t(x.rank());
    const int64_t axis = normalizeAxis(ctx, ctx.node.attrInt("axis", -1), rank);
    const int64_t k = ctx.node.opset >= 10 ? singleInteger(ctx, ctx.in(1), "k") : ctx.node.attrInt("k", 1);
    const bool largest = ctx.node.attrInt("largest", 1) != 0;
    const int64_t len = x.shape[size_t(axis)];
    if (k < 0 || k > len)
        ctx.fail("k is outside the axis");
    int64_t outer = 1, inner = 1;
    for (int64_t d = 0; d < axis; ++d)
        outer *= x.shape[size_t(d)];
    for (int64_t d = axis + 1; d < rank; ++d)
        inner *= x.shape[size_t(d)];
    std::vector<int64_t> shape = x.shape;
    shape[size_t(axis)] = k;
    Tensor values(x.type, shape), indices(DType::Int64, shape);
    dispatchNumeric(ctx, x.type, [&](auto tag) {
        using T = decltype(tag);
        if (values.count() == 0) // nothing to sort for an empty result
            return;
        std::vector<int64_t> order(static_cast<size_t>(len));
        for (int64_t o = 0; o < outer; ++o)
            for (int64_t in = 0; in < inner; ++in) {
                const T *base = x.data<T>() + o * len * inner + in;
                std::iota(order.begin(), order.end(), 0);
                // The stable sort keeps equal values in order of position, so ties go to the lower
                // index: the largest 2 of {3, 1, 3} are 3 and 3 with indices 0 and 2.
                std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
                    return largest ? base[a * inner] > base[b * inner] : base[a * inner] < base[b * inner];
                });
                for (int64_t j = 0; j < k; ++j) {
                    values.data<T>()[(o * k + j) * inner + in] = base[order[size_t(j)] * inner];
                    indices.data<int64_t>()[(o * k + j) * inner + in] = order[size_t(j)];
                }
            }
    });
    ctx.out(0) = std::move(values);
    if (ctx.outputCount() > 1)
        ctx.out(1) = std::move(indices);
}

// Collects the flat positions first, because the output's second dimension is the number of hits
// and must be known before the tensor is made.
void nonZeroOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const int64_t rank = int64_t(x.rank());
    std::vector<int64_t> hits;
    dispatchAny(ctx, x.type, [&](auto tag) {
        using T = decltype(tag);
        for (int64_t i = 0; i < x.count(); ++i)
            if (x.data<T>()[i] != T(0))
                hits.push_back(i);
    });
    const int64_t n = int64_t(hits.size());
    // One row per input dimension and one column per hit. A scalar is given a single row, so that
    // its hit still has a coordinate to hold.
    Tensor out(DType::Int64, {std::max<int64_t>(rank, 1), n});
    for (int64_t j = 0; j < n; ++j) {
        int64_t rest = hits[size_t(j)];
        // Recovers the coordinates from the flat position, last dimension first. Position 5 in a
        // {2, 3} input leaves 5 % 3 = 2 for the column and then 1 for the row.
        for (int64_t d = rank; d-- > 0;) {
            out.data<int64_t>()[d * n + j] = rest % x.shape[size_t(d)];
            rest /= x.shape[size_t(d)];
        }
        if (rank == 0)
            out.data<int64_t>()[j] = 0;
    }
    ctx.out(0) = std::move(out);
}

// Keeps one side of a diagonal in every matrix formed by the last two dimensions. Elements that
// aren't kept are never written, so the output has to start out as zeros.
void triluOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    if (x.rank() < 2)
        ctx.fail("needs a rank of at least 2");
    const int64_t k = ctx.has(1) ? singleInteger(ctx, ctx.in(1), "k") : 0;
    const bool upper = ctx.node.attrInt("upper", 1) != 0;
    const int64_t rows = x.shape[x.rank() - 2], cols = x.shape[x.rank() - 1];
    Tensor out(x.type, x.shape);
    const size_t size = size_t(storageSize(x.type));
    for (int64_t i = 0; i < x.count(); ++i) {
        // The remainder by `rows` restarts the row number for each matrix in a batch. An empty
        // matrix makes the count 0, so neither divisor can be zero here.
        const int64_t c = i % cols, r = (i / cols) % rows;
        // `k` shifts the diagonal and both sides include it. With k 1, upper keeps only what lies
        // strictly above the main diagonal.
        const bool keep = upper ? (c - r >= k) : (c - r <= k);
        if (keep)
            std::memcpy(static_cast<uint8_t *>(out.raw()) + size_t(i) * size,
                        static_cast<const uint8_t *>(x.raw()) + size_t(i) * size, size);
    }
    ctx.out(0) = std::move(out);
}

// Inserts a dimension of size `depth` into the shape of the indices. The `values` tensor holds the
// off value first and the on value second, and sets the output type.
void oneHotOp(OpContext &ctx)
{
    const Tensor &indicesT = ctx.in(0);
    const int64_t depth = saturatingCast<int64_t>(singleValue(ctx, ctx.in(1), "depth"));
    const Tensor &values = ctx.in(2);
    if (depth < 0 || depth > kMaxTensorElements || values.count() != 2)
        ctx.fail("bad depth or values");
    const int64_t outRank = int64_t(indicesT.rank()) + 1;
    // The new axis is a position in the output, so it is normalized against the output's rank, and
    // the default of -1 puts it last.
    const int64_t axis = normalizeAxis(ctx, ctx.node.attrInt("axis", -1), outRank);
    std::vector<int64_t> shape = indicesT.shape;
    shape.insert(shape.begin() + axis, depth);
    Tensor out(values.type, shape);
    std::vector<double> idx(size_t(indicesT.count()));
    for (int64_t i = 0; i < indicesT.count(); ++i)
        idx[size_t(i)] = elementAsDouble(indicesT, i);
    int64_t outer = 1, inner = 1;
    for (int64_t d = 0; d < axis; ++d)
        outer *= shape[size_t(d)];
    for (int64_t d = axis + 1; d < outRank; ++d)
        inner *= shape[size_t(d)];
    dispatchNumeric(ctx, values.type, [&](auto tag) {
        using T = decltype(tag);
        const T off = values.data<T>()[0], on = values.data<T>()[1];
        for (int64_t o = 0; o < outer; ++o)
            for (int64_t j = 0; j < depth; ++j)
                for (int64_t in = 0; in < inner; ++in) {
                    // The indices have no `depth` dimension, so their offset is `o * inner + in`,
                    // without `j`. An index still outside 0 to `depth - 1` after the negative
                    // shift matches no `j`, which leaves its whole line at the off value instead
                    // of failing.
                    int64_t v = saturatingCast<int64_t>(idx[size_t(o * inner + in)]);
                    if (v < 0)
                        v += depth;
                    out.data<T>()[(o * depth + j) * inner + in] = v == j ? on : off;
                }
    });
    ctx.out(0) = std::move(out);
}

// Copies the data, then overwrites one slice per index tuple. Tuples are applied in order, so if
// two name the same slice the later one stays.
void scatterNDOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0), &indicesT = ctx.in(1), &updates = ctx.in(2);
    if (ctx.node.attrString("reduction", "none") != "none")
        ctx.fail("only reduction none is supported");
    if (updates.type != x.type)
        ctx.fail("updates of another type");
    const int64_t q = int64_t(indicesT.rank());
    if (q == 0)
        ctx.fail("indices must have a rank of at least 1");
    const int64_t k = indicesT.shape.back();
    if (k > int64_t(x.rank()))
        ctx.fail("index tuples are longer than the data rank");
    const auto indices = toInt64Vector(indicesT);
    // A tuple fixes the first `k` dimensions and the update covers the rest. If `k` equals the
    // rank, the slice is a single element.
    int64_t slice = 1;
    for (size_t d = size_t(k); d < x.rank(); ++d)
        slice *= x.shape[d];
    const int64_t tuples = k ? int64_t(indices.size()) / k : 0;
    // Only the element count of the updates is compared, not their shape; it is what keeps the
    // copies below inside the updates.
    if (updates.count() != tuples * slice)
        ctx.fail("updates do not match the indices");
    Tensor out(x.type, x.shape);
    std::memcpy(out.raw(), x.raw(), x.bytes());
    const size_t size = size_t(storageSize(x.type));
    for (int64_t t = 0; t < tuples; ++t) {
        int64_t off = 0;
        for (int64_t j = 0; j < k; ++j) {
            int64_t i = indices[size_t(t * k + j)];
            const int64_t dim = x.shape[size_t(j)];
            if (i < -dim || i >= dim)
                ctx.fail("index out of range");
            if (i < 0)
                i += dim;
            // Builds the slice number step by step in row-major order. For data {4, 5, 6} and the
            // tuple (1, 2) it becomes 1 * 5 + 2 = 7, and with slices of 6 elements the write
            // starts at element 42.
            off = off * dim + i;
        }
        std::memcpy(static_cast<uint8_t *>(out.raw()) + size_t(off * slice) * size,
                    static_cast<const uint8_t *>(updates.raw()) + size_t(t * slice) * size, size_t(slice) * size);
    }
    ctx.out(0) = std::move(out);
}

} // namespace

// Adds the operators to the table under their ONNX names. An entry already there under the same
// name is replaced, so the order of registration matters if two groups share a name.
void registerShapeOps(std::map<std::string, OpFunction> &t)
{
    t["Identity"] = identityOp;
    t["Dropout"] = dropoutOp;
    t["Reshape"] = reshapeOp;
    t["Flatten"] = flattenOp;
    t["Squeeze"] = squeezeOp;
    t["Unsqueeze"] = unsqueezeOp;
    t["Transpose"] = transposeOp;
    t["Concat"] = concatOp;
    t["Slice"] = sliceOp;
    t["Gather"] = gatherOp;
    t["GatherElements"] = gatherElementsOp;
    t["Split"] = splitOp;
    t["Pad"] = padOp;
    t["Shape"] = shapeOp;
    t["Size"] = sizeOp;
    t["Cast"] = castOp;
    t["CastLike"] = castLikeOp;
    t["ConstantOfShape"] = constantOfShapeOp;
    t["Expand"] = expandOp;
    t["Tile"] = tileOp;
    t["Range"] = rangeOp;
    t["TopK"] = topKOp;
    t["NonZero"] = nonZeroOp;
    t["Trilu"] = triluOp;
    t["OneHot"] = oneHotOp;
    t["ScatterND"] = scatterNDOp;
}

} // namespace sonavex::onnx
