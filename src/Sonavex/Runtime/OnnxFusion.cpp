// Load-time fusion of common operator sequences into single operators: a product with constant
// weights and the bias and activation after it, convolutions and their activation (with a
// residual added before it), the gated
// linear unit, Swish, transposes read or written by batched products, and instance normalisation
// with the per-channel scale and shift and the Snake or leaky ReLU after it. A fused node keeps
// the nodes it stands for and runs them instead whenever its own fast path does not fit the
// values it gets, so results never depend on the fusion beyond rounding.
#include "Sonavex/Runtime/OnnxFusion.h"

#include "Sonavex/Runtime/OnnxGemm.h"
#include "Sonavex/Runtime/OnnxKernels.h"
#include "Sonavex/Runtime/OnnxOps.h"
#include "Sonavex/Runtime/OnnxWinograd.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace sonavex::onnx {

using kernels::Activation;

namespace {

// ---- Running what a fused node stands for -----------------------------------------------------

void runOriginalNodes(OpContext &ctx)
{
    // Only the loader's fused nodes stand for others; a node of the file that reaches here (a
    // Conv given a fourth input) has none to run.
    if (!ctx.node.fusedFrom)
        ctx.fail("takes " + std::to_string(ctx.inputCount()) + " inputs, more than it has");
    std::unordered_map<int, Tensor> produced;
    // Weights the graph holds only packed are unpacked for the original nodes.
    if (ctx.node.packed && ctx.node.packedFrom >= 0)
        produced[ctx.node.packedFrom] = ctx.node.packed->unpacked();
    if (ctx.node.packedInteger && ctx.node.packedFrom >= 0)
        produced[ctx.node.packedFrom] = ctx.node.packedInteger->unpacked();
    if (ctx.node.packedRows && ctx.node.packedFrom >= 0)
        produced[ctx.node.packedFrom] = ctx.node.packedRows->unpacked();
    auto lookup = [&](int id) -> const Tensor * {
        if (id < 0)
            return nullptr;
        for (size_t i = 0; i < ctx.node.inputs.size(); ++i)
            if (ctx.node.inputs[i] == id)
                return ctx.inputs[i];
        const auto it = produced.find(id);
        return it == produced.end() ? nullptr : &it->second;
    };
    for (const Node &node : *ctx.node.fusedFrom) {
        OpContext inner{node, {}, {}, {}};
        for (int id : node.inputs)
            inner.inputs.push_back(lookup(id));
        inner.outputs.resize(node.outputs.size());
        node.function(inner);
        for (size_t o = 0; o < node.outputs.size(); ++o)
            if (node.outputs[o] >= 0)
                produced[node.outputs[o]] = std::move(inner.outputs[o]);
    }
    for (size_t o = 0; o < ctx.node.outputs.size(); ++o)
        ctx.out(o) = std::move(produced[ctx.node.outputs[o]]);
}

Activation activationOf(const Node &node)
{
    return Activation(node.fusedActivation);
}

// ---- Fused operators ---------------------------------------------------------------------------

// X [..., K] · W [K, N] (+ bias [N]), the activation, times a scale, plus a residual of the
// result's shape; inputs X, W, bias, scale, residual (the last three may be absent; W too when the
// node holds it packed). Blocks are finished while the product's workers still hold them in cache.
void matMulBiasOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const PackedWeights *packed = ctx.node.packed.get();
    const Tensor *w = ctx.has(1) ? &ctx.in(1) : nullptr;
    const Tensor *bias = ctx.has(2) ? &ctx.in(2) : nullptr;
    const Tensor *scale = ctx.has(3) ? &ctx.in(3) : nullptr;
    const Tensor *residual = ctx.has(4) ? &ctx.in(4) : nullptr;
    if (!packed && (!w || w->type != DType::Float || w->rank() != 2))
        return runOriginalNodes(ctx);
    const int64_t k = packed ? packed->depth() : w->shape[0], n = packed ? packed->columns() : w->shape[1];
    if (x.type != DType::Float || x.rank() < 2 || x.shape.back() != k ||
        (bias && (bias->type != DType::Float || bias->count() != n || bias->rank() > x.rank())) ||
        (scale && (scale->type != DType::Float || scale->count() != 1 || scale->rank() > x.rank())))
        return runOriginalNodes(ctx);
    const int64_t rows = x.count() / std::max<int64_t>(k, 1);
    std::vector<int64_t> shape = x.shape;
    shape.back() = n;
    if (residual && (residual->type != DType::Float || residual->shape != shape))
        return runOriginalNodes(ctx);
    Tensor out(DType::Float, shape, Tensor::Uninitialized{});
    if (out.count() == 0) { // no product to take, however many rows of nothing
        ctx.out(0) = std::move(out);
        return;
    }
    float *c = out.data<float>();
    const float *b = bias ? bias->data<float>() : nullptr;
    const float *r = residual ? residual->data<float>() : nullptr;
    const float s = scale ? scale->data<float>()[0] : 1.0f;
    const Activation f = activationOf(ctx.node);
    if (packed) {
        packedProduct(rows, x.data<float>(), k, false, *packed, c, n, false, {b, f, s, r});
    } else {
        sgemm(false, false, rows, n, k, 1.0f, x.data<float>(), k, w->data<float>(), n, 0.0f, c, n,
              [&](int64_t r0, int64_t rowCount, int64_t c0, int64_t columns) {
                  kernels::biasActivationRows(c + r0 * n + c0, rowCount, columns, n, b ? b + c0 : nullptr, f, s,
                                              r ? r + r0 * n + c0 : nullptr);
              });
    }
    ctx.out(0) = std::move(out);
}

// A one-dimensional pointwise convolution (kernel 1, stride 1, no padding, one group) as the
// matrix product it is, reading its input through a transpose [N, T, C] → [N, C, T] and writing
// its output through the transpose back (attributes "transposedInput", "transposedOutput"),
// then adding a residual of the output's shape. Inputs: x, W [M, C, 1], bias, residual.
void pointwiseConvolutionOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    const PackedWeights *packed = ctx.node.packed.get();
    const Tensor *w = ctx.has(1) ? &ctx.in(1) : nullptr;
    const Tensor *bias = ctx.has(2) ? &ctx.in(2) : nullptr;
    const Tensor *residual = ctx.has(3) ? &ctx.in(3) : nullptr;
    const bool tin = ctx.node.attrInt("transposedInput", 0), tout = ctx.node.attrInt("transposedOutput", 0);
    if (!packed && (!w || w->type != DType::Float || w->rank() != 3 || w->shape[2] != 1))
        return runOriginalNodes(ctx);
    const int64_t m = packed ? packed->columns() : w->shape[0], channels = packed ? packed->depth() : w->shape[1];
    if (x.type != DType::Float || x.rank() != 3 || (bias && (bias->type != DType::Float || bias->count() != m)))
        return runOriginalNodes(ctx);
    const int64_t n = x.shape[0], t = tin ? x.shape[1] : x.shape[2], c = tin ? x.shape[2] : x.shape[1];
    if (channels != c)
        return runOriginalNodes(ctx);
    const std::vector<int64_t> shape = tout ? std::vector<int64_t>{n, t, m} : std::vector<int64_t>{n, m, t};
    if (residual && (residual->type != DType::Float || residual->shape != shape || !tout))
        return runOriginalNodes(ctx);
    Tensor out(DType::Float, shape, Tensor::Uninitialized{});
    const float *pw = w ? w->data<float>() : nullptr, *pb = bias ? bias->data<float>() : nullptr;
    const float *pr = residual ? residual->data<float>() : nullptr;
    for (int64_t b = 0; out.count() > 0 && b < n; ++b) { // an empty result: nothing to compute
        const float *xb = x.data<float>() + b * t * c;
        float *yb = out.data<float>() + b * t * m;
        const float *rb = pr ? pr + b * t * m : nullptr;
        if (packed) {
            // [T, M] = X^T [T, C] · W^T [C, M], written as it is or transposed to [M, T].
            packedProduct(t, xb, tin ? c : t, !tin, *packed, yb, tout ? m : t, !tout,
                          {pb, Activation::none, 1.0f, rb});
        } else if (tout) {
            // [T, M] = X^T [T, C] · W^T [C, M]; the bias goes along the columns.
            sgemm(!tin, true, t, m, c, 1.0f, xb, tin ? c : t, pw, c, 0.0f, yb, m,
                  [&](int64_t r0, int64_t rows, int64_t c0, int64_t columns) {
                      kernels::biasActivationRows(yb + r0 * m + c0, rows, columns, m, pb ? pb + c0 : nullptr,
                                                  Activation::none, 1.0f, rb ? rb + r0 * m + c0 : nullptr);
                  });
        } else {
            // [M, T] = W [M, C] · X [C, T]; the bias goes along the rows.
            sgemm(false, tin, m, t, c, 1.0f, pw, c, xb, tin ? c : t, 0.0f, yb, t,
                  [&](int64_t r0, int64_t rows, int64_t c0, int64_t columns) {
                      for (int64_t j = r0; j < r0 + rows; ++j)
                          kernels::biasActivation(yb + j * t + c0, columns, pb ? pb[j] : 0.0f, Activation::none);
                  });
        }
    }
    ctx.out(0) = std::move(out);
}

// Split in two halves along an axis, the first times the sigmoid of the second.
void gatedLinearUnitOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    if (x.type != DType::Float || x.rank() == 0 || ctx.inputCount() > 1)
        return runOriginalNodes(ctx);
    const int64_t rank = int64_t(x.rank());
    int64_t axis = ctx.node.attrInt("axis", 0);
    if (axis < -rank || axis >= rank)
        return runOriginalNodes(ctx);
    axis = axis < 0 ? axis + rank : axis;
    const int64_t dim = x.shape[size_t(axis)];
    if (dim % 2)
        return runOriginalNodes(ctx);
    int64_t outer = 1, inner = 1;
    for (int64_t d = 0; d < axis; ++d)
        outer *= x.shape[size_t(d)];
    for (int64_t d = axis + 1; d < rank; ++d)
        inner *= x.shape[size_t(d)];
    std::vector<int64_t> shape = x.shape;
    shape[size_t(axis)] = dim / 2;
    Tensor out(DType::Float, shape, Tensor::Uninitialized{});
    const int64_t half = dim / 2 * inner;
    const float *px = x.data<float>();
    float *py = out.data<float>();
    parallelFor(outer * half, 16, [&](int64_t s, int64_t e) {
        while (s < e) {
            const int64_t o = s / half, at = s % half, run = std::min(e - s, half - at);
            const float *a = px + o * 2 * half + at;
            kernels::glu(a, a + half, py + o * half + at, run);
            s += run;
        }
    });
    ctx.out(0) = std::move(out);
}

void swishOp(OpContext &ctx)
{
    const Tensor &x = ctx.in(0);
    if (x.type != DType::Float)
        return runOriginalNodes(ctx);
    const float *px = x.data<float>();
    const int64_t n = x.count();
    Tensor out = ctx.outputOver(0, DType::Float, x.shape);
    float *py = out.data<float>();
    parallelFor(n, 16, [&](int64_t s, int64_t e) { kernels::swish(px + s, py + s, e - s); });
    ctx.out(0) = std::move(out);
}

// How a batched product reads one operand, or writes its result, through a transpose: the
// strides of the matrix's rows and columns and of each batch dimension, in elements of the
// untransposed tensor.
struct StridedOperand {
    std::vector<int64_t> shape;   // as the product sees it
    std::vector<int64_t> strides; // per dimension of `shape`
    bool transposed = false;      // the matrix is read column by column (its rows are contiguous)
    int64_t leading = 0;          // BLAS's leading dimension
};

// The view of `sourceShape` (dense) through `perm`; false when BLAS cannot read the matrix of
// its last two dimensions in place (neither of them contiguous).
bool stridedView(const std::vector<int64_t> &sourceShape, const std::vector<int64_t> &perm, StridedOperand &view)
{
    const size_t rank = sourceShape.size();
    if (perm.size() != rank || rank < 2)
        return false;
    std::vector<int64_t> dense(rank, 1);
    for (size_t d = rank - 1; d-- > 0;)
        dense[d] = dense[d + 1] * sourceShape[d + 1];
    std::vector<char> seen(rank, 0);
    view.shape.assign(rank, 0);
    view.strides.assign(rank, 0);
    for (size_t d = 0; d < rank; ++d) {
        const int64_t p = perm[d] < 0 ? perm[d] + int64_t(rank) : perm[d];
        if (p < 0 || p >= int64_t(rank) || seen[size_t(p)])
            return false;
        seen[size_t(p)] = 1;
        view.shape[d] = sourceShape[size_t(p)];
        view.strides[d] = dense[size_t(p)];
    }
    const int64_t rows = view.shape[rank - 2], columns = view.shape[rank - 1];
    const int64_t rowStride = view.strides[rank - 2], columnStride = view.strides[rank - 1];
    if (columnStride == 1 || columns == 1) {
        view.transposed = false;
        view.leading = rows == 1 ? std::max<int64_t>(columns, 1) : rowStride;
        return view.leading >= std::max<int64_t>(columns, 1);
    }
    if (rowStride == 1 || rows == 1) {
        view.transposed = true;
        view.leading = columns == 1 ? std::max<int64_t>(rows, 1) : columnStride;
        return view.leading >= std::max<int64_t>(rows, 1);
    }
    return false;
}

std::vector<int64_t> identityPerm(size_t rank)
{
    std::vector<int64_t> p(rank);
    for (size_t i = 0; i < rank; ++i)
        p[i] = int64_t(i);
    return p;
}

// MatMul of operands read through transposes (attributes "permA", "permB"; empty for none),
// its result written through a transpose ("permC", empty for none), without copies.
void transposedMatMulOp(OpContext &ctx)
{
    const Tensor &a = ctx.in(0), &b = ctx.in(1);
    if (a.type != DType::Float || b.type != DType::Float || a.rank() < 3 || a.rank() != b.rank())
        return runOriginalNodes(ctx);
    const size_t rank = a.rank();
    auto permOf = [&](const char *key) {
        auto p = ctx.node.attrInts(key);
        return p.empty() ? identityPerm(rank) : p;
    };
    StridedOperand va, vb;
    if (!stridedView(a.shape, permOf("permA"), va) || !stridedView(b.shape, permOf("permB"), vb))
        return runOriginalNodes(ctx);
    const int64_t m = va.shape[rank - 2], k = va.shape[rank - 1], n = vb.shape[rank - 1];
    if (vb.shape[rank - 2] != k)
        return runOriginalNodes(ctx);
    // Batch dimensions: equal, or 1 on one side (read again for every batch of the other).
    std::vector<int64_t> batch(rank - 2);
    for (size_t d = 0; d + 2 < rank; ++d) {
        if (va.shape[d] != vb.shape[d] && va.shape[d] != 1 && vb.shape[d] != 1)
            return runOriginalNodes(ctx);
        batch[d] = va.shape[d] == 1 ? vb.shape[d] : va.shape[d]; // 1 against 0 is 0
        if (va.shape[d] == 1)
            va.strides[d] = 0;
        if (vb.shape[d] == 1)
            vb.strides[d] = 0;
    }
    // The product's result [batch..., m, n], then the tensor it is written into.
    std::vector<int64_t> productShape = batch;
    productShape.push_back(m);
    productShape.push_back(n);
    const std::vector<int64_t> permC = permOf("permC");
    if (permC.size() != rank)
        return runOriginalNodes(ctx);
    std::vector<int64_t> outShape(rank);
    std::vector<char> seen(rank, 0);
    for (size_t d = 0; d < rank; ++d) {
        const int64_t p = permC[d] < 0 ? permC[d] + int64_t(rank) : permC[d];
        if (p < 0 || p >= int64_t(rank) || seen[size_t(p)])
            return runOriginalNodes(ctx);
        seen[size_t(p)] = 1;
        outShape[d] = productShape[size_t(p)];
    }
    // Where each dimension of the product's result lands in the output.
    std::vector<int64_t> outDense(rank, 1), productStrides(rank, 0);
    for (size_t d = rank - 1; d-- > 0;)
        outDense[d] = outDense[d + 1] * outShape[d + 1];
    for (size_t d = 0; d < rank; ++d)
        productStrides[size_t(permC[d] < 0 ? permC[d] + int64_t(rank) : permC[d])] = outDense[d];
    if (productStrides[rank - 1] != 1 && n != 1)
        return runOriginalNodes(ctx);
    const int64_t ldc = m == 1 ? std::max<int64_t>(n, 1) : productStrides[rank - 2];
    if (ldc < std::max<int64_t>(n, 1))
        return runOriginalNodes(ctx);

    Tensor out(DType::Float, outShape, Tensor::Uninitialized{});
    if (out.count() == 0) { // no product to take, however many batches of nothing
        ctx.out(0) = std::move(out);
        return;
    }
    const float *pa = a.data<float>(), *pb = b.data<float>();
    float *pc = out.data<float>();
    const int64_t batches = elementCount(batch);
    auto product = [&](int64_t i) {
        int64_t offA = 0, offB = 0, offC = 0, rest = i;
        for (size_t d = batch.size(); d-- > 0;) {
            const int64_t at = rest % batch[d];
            rest /= batch[d];
            offA += at * va.strides[d];
            offB += at * vb.strides[d];
            offC += at * productStrides[d];
        }
        sgemm(va.transposed, vb.transposed, m, n, k, 1.0f, pa + offA, va.leading, pb + offB, vb.leading, 0.0f,
              pc + offC, ldc);
    };
    if (batches >= parallelThreads()) {
        parallelFor(batches, m * n * k, [&](int64_t i0, int64_t i1) {
            for (int64_t i = i0; i < i1; ++i)
                product(i);
        });
    } else {
        for (int64_t i = 0; i < batches; ++i)
            product(i);
    }
    ctx.out(0) = std::move(out);
}

// ---- Relative-position attention scores --------------------------------------------------------
//
// The relative shift of position scores bd [B, H, Q, L] (pad one zero column in front, read the
// result as [B, H, L + 1, Q], drop its first row, read it as [B, H, Q, L], keep the first J
// columns), then optionally added to the content scores, divided by the scale, masked, put
// through a softmax along the last axis and masked again; without copies of the intermediate
// tensors. Inputs, in order (absent ones empty): bd, pads, pad value, first shape, first slice
// (starts, ends, axes, steps), second shape, second slice (starts, ends, axes, steps), then for
// the whole chain the content scores, the scale, mask, fill, second mask and second fill.
enum RelativeScoreInput : size_t {
    rsScores = 0, rsPads, rsPadValue, rsShape1, rsStarts1, rsEnds1, rsAxes1, rsSteps1, rsShape2, rsStarts2, rsEnds2,
    rsAxes2, rsSteps2, rsContent, rsScale, rsMask, rsFill, rsMask2, rsFill2, rsCount
};

// The values of an integer tensor input, or nothing when it is absent.
bool integers(const OpContext &ctx, size_t i, std::vector<int64_t> &out)
{
    if (!ctx.has(i))
        return false;
    const Tensor &t = ctx.in(i);
    if (t.type != DType::Int64 && t.type != DType::Int32)
        return false;
    out = toInt64Vector(t);
    return true;
}

// A Reshape target resolved against the input's shape (0 copies a dimension, -1 is inferred).
bool resolvedShape(const OpContext &ctx, size_t i, const std::vector<int64_t> &input, std::vector<int64_t> &shape)
{
    if (!integers(ctx, i, shape))
        return false;
    int64_t known = 1, inferred = -1;
    for (size_t d = 0; d < shape.size(); ++d) {
        if (shape[d] == 0) {
            if (d >= input.size())
                return false;
            shape[d] = input[d];
        }
        if (shape[d] == -1) {
            if (inferred >= 0)
                return false;
            inferred = int64_t(d);
        } else if (shape[d] < 0 || shape[d] > kMaxTensorElements) {
            return false;
        } else {
            known *= shape[d];
            if (known > kMaxTensorElements)
                return false;
        }
    }
    const int64_t total = elementCount(input);
    if (inferred >= 0) {
        if (known == 0 || total % known)
            return false;
        shape[size_t(inferred)] = total / known;
    }
    return elementCount(shape) == total;
}

// A slice of one axis with step 1: the axis (non-negative), first index and count.
bool oneAxisSlice(const OpContext &ctx, size_t first, const std::vector<int64_t> &shape, int64_t &axis,
                  int64_t &begin, int64_t &count)
{
    std::vector<int64_t> starts, ends, axes = {0}, steps = {1};
    if (!integers(ctx, first, starts) || !integers(ctx, first + 1, ends) || starts.size() != 1 || ends.size() != 1)
        return false;
    if (ctx.has(first + 2) && !integers(ctx, first + 2, axes))
        return false;
    if (ctx.has(first + 3) && !integers(ctx, first + 3, steps))
        return false;
    if (axes.size() != 1 || steps.size() != 1 || steps[0] != 1)
        return false;
    const int64_t rank = int64_t(shape.size());
    axis = axes[0] < 0 ? axes[0] + rank : axes[0];
    if (axis < 0 || axis >= rank)
        return false;
    const int64_t dim = shape[size_t(axis)];
    int64_t st = starts[0] < 0 ? starts[0] + dim : starts[0], en = ends[0] < 0 ? ends[0] + dim : ends[0];
    st = std::clamp<int64_t>(st, 0, dim);
    en = std::clamp<int64_t>(en, 0, dim);
    begin = st;
    count = std::max<int64_t>(0, en - st);
    return true;
}

// A bool mask over the last two axes [Q, J] (any leading dimensions of 1).
const uint8_t *rowMask(const OpContext &ctx, size_t i, int64_t q, int64_t j)
{
    if (!ctx.has(i))
        return nullptr;
    const Tensor &m = ctx.in(i);
    if (m.type != DType::Bool || m.rank() < 2 || m.shape[m.rank() - 2] != q || m.shape.back() != j ||
        m.count() != q * j)
        return nullptr;
    return m.data<uint8_t>();
}

bool scalarFloat(const OpContext &ctx, size_t i, float &value)
{
    if (!ctx.has(i) || ctx.in(i).type != DType::Float || ctx.in(i).count() != 1)
        return false;
    value = ctx.in(i).data<float>()[0];
    return true;
}

void relativeScoresOp(OpContext &ctx)
{
    if (ctx.inputCount() != rsCount && ctx.inputCount() != rsContent)
        return runOriginalNodes(ctx);
    const bool whole = ctx.inputCount() == rsCount;
    const Tensor &bd = ctx.in(rsScores);
    if (bd.type != DType::Float || bd.rank() != 4)
        return runOriginalNodes(ctx);
    const int64_t B = bd.shape[0], H = bd.shape[1], Q = bd.shape[2], L = bd.shape[3];
    std::vector<int64_t> pads, shape1, shape2;
    if (!integers(ctx, rsPads, pads) || pads != std::vector<int64_t>{0, 0, 0, 1, 0, 0, 0, 0})
        return runOriginalNodes(ctx);
    if (ctx.has(rsPadValue)) {
        float v = 1;
        if (!scalarFloat(ctx, rsPadValue, v) || v != 0.0f)
            return runOriginalNodes(ctx);
    }
    if (ctx.node.fusedFrom->front().attrString("mode", "constant") != "constant")
        return runOriginalNodes(ctx);
    const std::vector<int64_t> padded{B, H, Q, L + 1};
    int64_t axis = 0, begin = 0, count = 0;
    if (!resolvedShape(ctx, rsShape1, padded, shape1) || shape1 != std::vector<int64_t>{B, H, L + 1, Q} ||
        !oneAxisSlice(ctx, rsStarts1, shape1, axis, begin, count) || axis != 2 || begin != 1 || count != L)
        return runOriginalNodes(ctx);
    const std::vector<int64_t> cut{B, H, L, Q};
    if (!resolvedShape(ctx, rsShape2, cut, shape2) || shape2 != std::vector<int64_t>{B, H, Q, L} ||
        !oneAxisSlice(ctx, rsStarts2, shape2, axis, begin, count) || axis != 3 || begin != 0)
        return runOriginalNodes(ctx);
    const int64_t J = count;
    const float *content = nullptr;
    const uint8_t *mask = nullptr, *mask2 = nullptr;
    float scale = 1, fill = 0, fill2 = 0;
    if (whole) {
        const Tensor &ac = ctx.in(rsContent);
        const Node &softmax = (*ctx.node.fusedFrom)[ctx.node.fusedFrom->size() - 2];
        const int64_t softmaxAxis = softmax.attrInt("axis", -1);
        mask = rowMask(ctx, rsMask, Q, J);
        mask2 = rowMask(ctx, rsMask2, Q, J);
        if (ac.type != DType::Float || ac.shape != std::vector<int64_t>{B, H, Q, J} || !scalarFloat(ctx, rsScale, scale) ||
            !mask || !mask2 || !scalarFloat(ctx, rsFill, fill) || !scalarFloat(ctx, rsFill2, fill2) ||
            softmax.opset < 13 || (softmaxAxis != -1 && softmaxAxis != 3))
            return runOriginalNodes(ctx);
        content = ac.data<float>();
    }
    Tensor out(DType::Float, {B, H, Q, J}, Tensor::Uninitialized{});
    const float *x = bd.data<float>();
    float *y = out.data<float>();
    // An empty result has no row to fill, however many its other dimensions make.
    parallelFor(J > 0 ? B * H * Q : 0, J * 16, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
            const int64_t i = r % Q;
            const float *plane = x + (r / Q) * Q * L;
            float *dst = y + r * J;
            // Element j is padded element i·L + j + Q of the plane read with rows of L + 1.
            int64_t j = 0;
            while (j < J) {
                const int64_t f = i * L + j + Q, row = f / (L + 1), column = f % (L + 1);
                if (column == 0) {
                    dst[j++] = 0.0f;
                    continue;
                }
                const int64_t run = std::min(J - j, L + 1 - column);
                std::memcpy(dst + j, plane + row * L + column - 1, size_t(run) * sizeof(float));
                j += run;
            }
            if (!whole)
                continue;
            const float *ac = content + r * J;
            const uint8_t *m = mask + i * J, *m2 = mask2 + i * J;
            for (j = 0; j < J; ++j)
                dst[j] = m[j] ? fill : (ac[j] + dst[j]) / scale;
            kernels::softmaxRow(dst, dst, J);
            for (j = 0; j < J; ++j)
                dst[j] = m2[j] ? fill2 : dst[j];
        }
    });
    ctx.out(0) = std::move(out);
}

// ---- Finding the sequences ---------------------------------------------------------------------

// A dynamically quantised product as int8 models hold it: MatMulInteger or ConvInteger (inputs
// 0-3, attributes and packed weights as the original node), its result cast to float, times a
// scale (input 4, a float computed at run time) plus a constant bias (input 5, may be absent:
// along the last dimension of a product, along the channels of a convolution), then the
// activation; all after the integer product in one pass.
void scaledIntegerProductOp(OpContext &ctx)
{
    const Tensor *scale = ctx.has(4) ? &ctx.in(4) : nullptr;
    const Tensor *bias = ctx.has(5) ? &ctx.in(5) : nullptr;
    if (!scale || scale->type != DType::Float || scale->count() != 1 || (bias && bias->type != DType::Float))
        return runOriginalNodes(ctx);
    OpContext product{ctx.node, {}, {}, {}};
    for (size_t i = 0; i < 4; ++i)
        product.inputs.push_back(i < ctx.inputs.size() ? ctx.inputs[i] : nullptr);
    product.outputs.resize(1);
    const bool convolution = ctx.node.opType == "ConvInteger";
    t_floatSumsAccepted = convolution;
    try {
        findOperator(ctx.node.opType)(product);
    } catch (...) {
        t_floatSumsAccepted = false;
        throw;
    }
    t_floatSumsAccepted = false;
    const Tensor &sums = product.outputs[0];
    if (scale->rank() > sums.rank())
        return runOriginalNodes(ctx);
    // Which bias value each element takes: every `inner` elements the next of `count`.
    int64_t inner = 1, count = 1;
    if (bias) {
        const size_t rank = sums.rank(), biasRank = bias->rank();
        const size_t axis = convolution ? 1 : rank - 1;
        if (rank == 0 || biasRank > rank || (convolution && rank < 3))
            return runOriginalNodes(ctx);
        for (size_t d = 0; d < biasRank; ++d) {
            const size_t at = rank - biasRank + d;
            if (bias->shape[d] != (at == axis ? sums.shape[axis] : 1) && bias->shape[d] != 1)
                return runOriginalNodes(ctx);
        }
        count = bias->count();
        if (count != 1 && count != sums.shape[axis])
            return runOriginalNodes(ctx);
        for (size_t d = axis + 1; d < rank; ++d)
            inner *= sums.shape[d];
    }
    const int64_t total = sums.count();
    // Sums given as floats are scaled where they are.
    const bool floatSums = sums.type == DType::Float;
    Tensor out = floatSums ? std::move(product.outputs[0]) : Tensor(DType::Float, sums.shape, Tensor::Uninitialized{});
    const int32_t *src = floatSums ? nullptr : sums.data<int32_t>();
    float *dst = out.data<float>();
    const float s = scale->data<float>()[0];
    const float *b = bias ? bias->data<float>() : nullptr;
    const Activation f = activationOf(ctx.node);
    if (b && !floatSums && inner == 1 && count > 1) {
        // A bias per column of a product: row by row.
        parallelFor(total / count, 4 * count, [&](int64_t r0, int64_t r1) {
            for (int64_t r = r0; r < r1; ++r) {
                kernels::scaleInt32Columns(src + r * count, dst + r * count, count, s, b);
                kernels::activate(f, dst + r * count, count);
            }
        });
        ctx.out(0) = std::move(out);
        return;
    }
    // In runs of `inner` elements that share a bias value.
    if (count == 1)
        inner = total;
    const int64_t runs = inner > 0 ? total / inner : 0;
    parallelFor(runs, 4 * inner, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
            const float bv = b ? b[count == 1 ? 0 : r % count] : 0.0f;
            float *to = dst + r * inner;
            if (floatSums)
                kernels::scaleFloat(to, inner, s, bv);
            else
                kernels::scaleInt32(src + r * inner, to, inner, s, bv);
            kernels::activate(f, to, inner);
        }
    });
    ctx.out(0) = std::move(out);
}

// ---- Instance normalisation with a per-channel affine map and Snake ---------------------------

#define SONAVEX_FUSION_AVX2 __attribute__((target("avx2,fma")))

bool haveAvx2Fma()
{
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return have;
}

// Σ x and Σ (x − mean)² of one row: eight float lanes over blocks of 512, the blocks summed in
// double precision.
SONAVEX_FUSION_AVX2 double rowSumAvx2(const float *x, int64_t n, float shift, bool squares)
{
    double total = 0;
    const __m256 m = _mm256_set1_ps(shift);
    for (int64_t b = 0; b < n; b += 512) {
        const int64_t e = std::min(n, b + 512);
        __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
        int64_t j = b;
        for (; j + 16 <= e; j += 16) {
            __m256 v0 = _mm256_sub_ps(_mm256_loadu_ps(x + j), m), v1 = _mm256_sub_ps(_mm256_loadu_ps(x + j + 8), m);
            if (squares) {
                a0 = _mm256_fmadd_ps(v0, v0, a0);
                a1 = _mm256_fmadd_ps(v1, v1, a1);
            } else {
                a0 = _mm256_add_ps(a0, v0);
                a1 = _mm256_add_ps(a1, v1);
            }
        }
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, _mm256_add_ps(a0, a1));
        double block = 0;
        for (float l : lanes)
            block += double(l);
        for (; j < e; ++j) {
            const double v = double(x[j]) - double(shift);
            block += squares ? v * v : v;
        }
        total += block;
    }
    return total;
}

double rowSum(const float *x, int64_t n, float shift, bool squares)
{
    if (haveAvx2Fma())
        return rowSumAvx2(x, n, shift, squares);
    double total = 0;
    for (int64_t j = 0; j < n; ++j) {
        const double v = double(x[j]) - double(shift);
        total += squares ? v * v : v;
    }
    return total;
}

// y = a·x + b, then Snake y + r·sin(alpha·y)² (snake), or a leaky ReLU of slope `slope`.
SONAVEX_FUSION_AVX2 void affineSnakeAvx2(const float *x, float *y, int64_t n, float a, float b, bool snake,
                                         float alpha, float r, bool leaky, float slope)
{
    alignas(32) float t[256];
    const __m256 va = _mm256_set1_ps(a), vb = _mm256_set1_ps(b), valpha = _mm256_set1_ps(alpha),
                 vr = _mm256_set1_ps(r), vslope = _mm256_set1_ps(slope), zero = _mm256_setzero_ps();
    for (int64_t s = 0; s < n; s += 256) {
        const int64_t len = std::min<int64_t>(256, n - s);
        int64_t j = 0;
        for (; j + 8 <= len; j += 8) {
            __m256 v = _mm256_fmadd_ps(_mm256_loadu_ps(x + s + j), va, vb);
            if (leaky)
                v = _mm256_blendv_ps(v, _mm256_mul_ps(v, vslope), _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
            _mm256_storeu_ps(y + s + j, v);
            if (snake)
                _mm256_store_ps(t + j, _mm256_mul_ps(v, valpha));
        }
        for (; j < len; ++j) {
            float v = x[s + j] * a + b;
            if (leaky && v < 0)
                v *= slope;
            y[s + j] = v;
            t[j] = v * alpha;
        }
        if (!snake)
            continue;
        kernels::sine(t, t, len);
        j = 0;
        for (; j + 8 <= len; j += 8) {
            const __m256 sv = _mm256_load_ps(t + j);
            _mm256_storeu_ps(y + s + j, _mm256_fmadd_ps(_mm256_mul_ps(sv, sv), vr, _mm256_loadu_ps(y + s + j)));
        }
        for (; j < len; ++j)
            y[s + j] += r * t[j] * t[j];
    }
}

void affineSnake(const float *x, float *y, int64_t n, float a, float b, bool snake, float alpha, float r, bool leaky,
                 float slope)
{
    if (haveAvx2Fma())
        return affineSnakeAvx2(x, y, n, a, b, snake, alpha, r, leaky, slope);
    float t[256];
    for (int64_t s = 0; s < n; s += 256) {
        const int64_t len = std::min<int64_t>(256, n - s);
        for (int64_t j = 0; j < len; ++j) {
            float v = x[s + j] * a + b;
            if (leaky && v < 0)
                v *= slope;
            y[s + j] = v;
            t[j] = v * alpha;
        }
        if (!snake)
            continue;
        kernels::sine(t, t, len);
        for (int64_t j = 0; j < len; ++j)
            y[s + j] += r * t[j] * t[j];
    }
}

// The values of an operand broadcast against [N, C, T] that varies at most along N and C (shape
// [C, 1], [1, C, 1], [N, C, 1], a scalar...), as N·C values; false for any other shape.
bool perChannel(const Tensor &t, int64_t n, int64_t c, std::vector<float> &values)
{
    if (t.type != DType::Float || t.rank() > 3)
        return false;
    std::vector<int64_t> s(3 - t.rank(), 1);
    s.insert(s.end(), t.shape.begin(), t.shape.end());
    if (s[2] != 1 || (s[1] != 1 && s[1] != c) || (s[0] != 1 && s[0] != n))
        return false;
    values.resize(size_t(n * c));
    const float *p = t.data<float>();
    for (int64_t b = 0; b < n; ++b)
        for (int64_t ch = 0; ch < c; ++ch)
            values[size_t(b * c + ch)] = p[(s[0] == 1 ? 0 : b) * s[1] + (s[1] == 1 ? 0 : ch)];
    return true;
}

// InstanceNormalization of x [N, C, T], times a per-channel factor and plus a per-channel shift
// (the style's scale and shift of adaptive instance normalisation), then either Snake
// y + sin(alpha·y)² · r (r being 1 / alpha) or a leaky ReLU (the last original node says which;
// neither when it is the Add). Inputs: x, scale, bias, factor, shift, alpha, r. One pass per
// channel for the statistics and one for the result, the channels shared out.
void normalizedSnakeOp(OpContext &ctx)
{
    const Node &last = ctx.node.fusedFrom->back();
    const bool snake = ctx.has(5) && ctx.has(6), leaky = last.opType == "LeakyRelu";
    const float slope = leaky ? last.attrFloat("alpha", 0.01f) : 0.0f;
    if (!ctx.has(0) || !ctx.has(1) || !ctx.has(2) || !ctx.has(3) || !ctx.has(4))
        return runOriginalNodes(ctx);
    const Tensor &x = ctx.in(0);
    // An empty input goes through the original nodes, which make its empty result at once (the
    // per-channel values below are as many as its channels of nothing).
    if (x.type != DType::Float || x.rank() != 3 || x.count() == 0)
        return runOriginalNodes(ctx);
    const int64_t n = x.shape[0], c = x.shape[1], t = x.shape[2];
    std::vector<float> scale, bias, factor, shift, alpha, inverse;
    if (ctx.in(1).type != DType::Float || ctx.in(1).count() != c || ctx.in(2).type != DType::Float ||
        ctx.in(2).count() != c || !perChannel(ctx.in(3), n, c, factor) || !perChannel(ctx.in(4), n, c, shift) ||
        (snake && (!perChannel(ctx.in(5), n, c, alpha) || !perChannel(ctx.in(6), n, c, inverse))))
        return runOriginalNodes(ctx);
    const float *ps = ctx.in(1).data<float>(), *pb = ctx.in(2).data<float>();
    const float eps = ctx.node.attrFloat("epsilon", 1e-5f);
    const float *px = x.data<float>();
    Tensor out = ctx.outputOver(0, DType::Float, x.shape);
    float *py = out.data<float>();
    parallelFor(n * c, 12 * t, [&](int64_t p0, int64_t p1) {
        for (int64_t p = p0; p < p1; ++p) {
            const int64_t ch = p % c;
            const float *src = px + p * t;
            const double mean = t ? rowSum(src, t, 0.0f, false) / double(t) : 0.0;
            const double var = t ? rowSum(src, t, float(mean), true) / double(t) : 0.0;
            const double inv = 1.0 / std::sqrt(var + double(eps));
            // ((x − mean) · inv · scale + bias) · factor + shift as one multiply-add.
            const double a = inv * double(ps[ch]) * double(factor[size_t(p)]);
            const double b = (double(pb[ch]) - mean * inv * double(ps[ch])) * double(factor[size_t(p)]) +
                             double(shift[size_t(p)]);
            affineSnake(src, py + p * t, t, float(a), float(b), snake, snake ? alpha[size_t(p)] : 0.0f,
                        snake ? inverse[size_t(p)] : 0.0f, leaky, slope);
        }
    });
    ctx.out(0) = std::move(out);
}

class Fuser {
public:
    explicit Fuser(Graph &g)
        : m_g(g)
    {
        const size_t values = g.valueNames.size();
        m_readers.assign(values, {});
        m_producer.assign(values, -1);
        m_kept.assign(values, 0);
        for (size_t i = 0; i < g.nodes.size(); ++i) {
            for (int id : g.nodes[i].inputs)
                if (id >= 0)
                    m_readers[size_t(id)].push_back(int(i));
            for (int id : g.nodes[i].implicitInputs)
                m_kept[size_t(id)] = 1;
            for (int id : g.nodes[i].outputs)
                if (id >= 0)
                    m_producer[size_t(id)] = int(i);
        }
        for (int id : g.outputIds)
            m_kept[size_t(id)] = 1;
        for (const auto &[id, t] : g.constants)
            m_constants[id] = &t;
        m_removed.assign(g.nodes.size(), 0);
    }

    void run()
    {
        for (size_t i = 0; i < m_g.nodes.size(); ++i) {
            // A fused node (put where its last node was) is not fused again.
            if (m_removed[i] || m_g.nodes[i].fusedFrom)
                continue;
            const std::string &op = m_g.nodes[i].opType;
            if (op == "MatMul")
                fuseMatMul(int(i));
            else if (op == "Conv" && !fusePointwiseConvolution(int(i)) && !fuseConvolutionResidual(int(i)))
                fuseActivation(int(i));
            else if (op == "Split")
                fuseGatedLinearUnit(int(i));
            else if (op == "Sigmoid")
                fuseSwish(int(i));
            else if (op == "InstanceNormalization")
                fuseNormalizedSnake(int(i));
            else if (op == "Pad")
                fuseRelativeScores(int(i));
            else if (op == "MatMulInteger" || op == "ConvInteger")
                fuseScaledIntegerProduct(int(i));
        }
        std::vector<Node> nodes;
        for (size_t i = 0; i < m_g.nodes.size(); ++i)
            if (!m_removed[i])
                nodes.push_back(std::move(m_g.nodes[i]));
        m_g.nodes = std::move(nodes);
    }

private:
    Node &node(int i) { return m_g.nodes[size_t(i)]; }
    const Node &node(int i) const { return m_g.nodes[size_t(i)]; }
    const Tensor *constant(int id) const
    {
        const auto it = m_constants.find(id);
        return it == m_constants.end() ? nullptr : it->second;
    }
    // The one node that reads a value nothing else needs, else -1.
    int soleReader(int id) const
    {
        if (id < 0 || m_kept[size_t(id)] || m_readers[size_t(id)].size() != 1)
            return -1;
        const int r = m_readers[size_t(id)][0];
        return m_removed[size_t(r)] ? -1 : r;
    }
    bool plainOutput(const Node &n) const { return n.outputs.size() == 1 && n.outputs[0] >= 0; }

    // y = x · sigmoid(x) after `producer`'s output x: the Sigmoid and Mul nodes, or {-1, -1}.
    std::pair<int, int> swishAfter(int x) const
    {
        if (x < 0 || m_kept[size_t(x)] || m_readers[size_t(x)].size() != 2)
            return {-1, -1};
        for (int s : m_readers[size_t(x)]) {
            const Node &sig = m_g.nodes[size_t(s)];
            if (sig.opType != "Sigmoid" || !plainOutput(sig) || sig.inputs.size() != 1)
                continue;
            const int mul = soleReader(sig.outputs[0]);
            if (mul < 0)
                continue;
            const Node &m = m_g.nodes[size_t(mul)];
            if (m.opType != "Mul" || !plainOutput(m) || m.inputs.size() != 2)
                continue;
            if (!((m.inputs[0] == x && m.inputs[1] == sig.outputs[0]) ||
                  (m.inputs[1] == x && m.inputs[0] == sig.outputs[0])))
                continue;
            const int other = m_readers[size_t(x)][0] == s ? m_readers[size_t(x)][1] : m_readers[size_t(x)][0];
            if (other != mul)
                continue;
            return {s, mul};
        }
        return {-1, -1};
    }

    // Replaces the nodes `chain` (in order; the last one's output is the result) by `fused`,
    // placed where the last one was.
    void replace(const std::vector<int> &chain, Node fused)
    {
        auto originals = std::make_shared<std::vector<Node>>();
        for (int i : chain)
            originals->push_back(node(i));
        fused.fusedFrom = std::move(originals);
        fused.outputs = node(chain.back()).outputs;
        fused.opset = node(chain.front()).opset;
        fused.name = node(chain.front()).name;
        for (size_t c = 0; c + 1 < chain.size(); ++c)
            m_removed[size_t(chain[c])] = 1;
        // The fused node reads its inputs in place of the chain's nodes.
        for (int c : chain)
            for (int id : node(c).inputs)
                if (id >= 0) {
                    auto &readers = m_readers[size_t(id)];
                    readers.erase(std::remove(readers.begin(), readers.end(), c), readers.end());
                }
        for (int id : fused.inputs)
            if (id >= 0)
                m_readers[size_t(id)].push_back(chain.back());
        for (int id : fused.outputs)
            if (id >= 0)
                m_producer[size_t(id)] = chain.back();
        node(chain.back()) = std::move(fused);
    }

    // Activation after a node's single output: the nodes and the kind.
    Activation activationAfter(int x, std::vector<int> &nodes) const
    {
        const int r = soleReader(x);
        if (r >= 0 && m_g.nodes[size_t(r)].opType == "Relu" && plainOutput(m_g.nodes[size_t(r)]) &&
            m_g.nodes[size_t(r)].inputs.size() == 1) {
            nodes = {r};
            return Activation::relu;
        }
        const auto [s, mul] = swishAfter(x);
        if (s >= 0) {
            nodes = {s, mul};
            return Activation::swish;
        }
        return Activation::none;
    }

    void fuseMatMul(int i)
    {
        const Node &mm = node(i);
        if (mm.inputs.size() != 2 || !plainOutput(mm))
            return;
        const Tensor *w = constant(mm.inputs[1]);
        if (w && w->type == DType::Float && w->rank() == 2 && !constant(mm.inputs[0])) {
            std::vector<int> chain{i};
            int bias = -1, result = mm.outputs[0];
            const int add = soleReader(result);
            if (add >= 0 && node(add).opType == "Add" && node(add).inputs.size() == 2 && plainOutput(node(add))) {
                const int other = node(add).inputs[0] == result ? node(add).inputs[1] : node(add).inputs[0];
                const Tensor *b = constant(other);
                if (other != result && b && b->type == DType::Float && b->count() == w->shape[1] &&
                    b->count() == (b->rank() ? b->shape.back() : 1)) {
                    bias = other;
                    chain.push_back(add);
                    result = node(add).outputs[0];
                }
            }
            std::vector<int> activation;
            const Activation f = activationAfter(result, activation);
            if (!activation.empty()) {
                chain.insert(chain.end(), activation.begin(), activation.end());
                result = node(activation.back()).outputs[0];
            }
            // Then a scale (a constant scalar) and a residual added (a value of another node).
            auto binaryAfter = [&](const char *op, int &other) {
                const int r = soleReader(result);
                if (r < 0 || node(r).opType != op || node(r).inputs.size() != 2 || !plainOutput(node(r)))
                    return -1;
                other = node(r).inputs[0] == result ? node(r).inputs[1] : node(r).inputs[0];
                return other == result ? -1 : r;
            };
            int scale = -1, residual = -1, other = -1;
            const int mul = binaryAfter("Mul", other);
            if (mul >= 0 && constant(other) && constant(other)->type == DType::Float &&
                constant(other)->count() == 1) {
                scale = other;
                chain.push_back(mul);
                result = node(mul).outputs[0];
            }
            const int add2 = binaryAfter("Add", other);
            if (add2 >= 0 && !constant(other)) {
                residual = other;
                chain.push_back(add2);
                result = node(add2).outputs[0];
            }
            if (chain.size() == 1 && !m_packing)
                return; // a plain product gains nothing from BLAS alone
            Node fused;
            fused.opType = "MatMul";
            fused.function = matMulBiasOp;
            fused.inputs = {mm.inputs[0], mm.inputs[1], bias, scale, residual};
            fused.fusedActivation = int64_t(f);
            replace(chain, std::move(fused));
            return;
        }
        fuseTransposes(i);
    }

    void fuseTransposes(int i)
    {
        const Node &mm = node(i);
        std::vector<int> chain;
        Node fused;
        fused.opType = "MatMul";
        fused.function = transposedMatMulOp;
        const char *keys[2] = {"permA", "permB"};
        for (size_t k = 0; k < 2; ++k) {
            const int id = mm.inputs[k];
            const int t = id >= 0 ? m_producer[size_t(id)] : -1;
            if (t >= 0 && !m_removed[size_t(t)] && node(t).opType == "Transpose" && node(t).inputs.size() == 1 &&
                soleReader(id) == i && node(t).hasAttr("perm")) {
                chain.push_back(t);
                fused.inputs.push_back(node(t).inputs[0]);
                Attribute perm;
                perm.kind = Attribute::Ints;
                perm.ints = node(t).attrInts("perm");
                fused.attributes.emplace(keys[k], std::move(perm));
            } else {
                fused.inputs.push_back(id);
            }
        }
        if (chain.size() == 2 && chain[0] > chain[1])
            std::swap(chain[0], chain[1]);
        chain.push_back(i);
        const int t = soleReader(mm.outputs[0]);
        if (t >= 0 && node(t).opType == "Transpose" && node(t).inputs.size() == 1 && plainOutput(node(t)) &&
            node(t).hasAttr("perm")) {
            Attribute perm;
            perm.kind = Attribute::Ints;
            perm.ints = node(t).attrInts("perm");
            fused.attributes.emplace("permC", std::move(perm));
            chain.push_back(t);
        }
        if (chain.size() == 1)
            return;
        replace(chain, std::move(fused));
    }

    // Pad → Reshape → Slice → Reshape → Slice (the relative shift), then optionally Add → Div →
    // Where → Softmax → Where.
    void fuseRelativeScores(int i)
    {
        const Node &pad = node(i);
        if (pad.opset < 11 || pad.inputs.size() < 2 || pad.inputs.size() > 3 || !plainOutput(pad))
            return;
        auto next = [&](int from, const char *op, size_t minInputs, size_t maxInputs) {
            const int r = soleReader(node(from).outputs[0]);
            if (r < 0 || node(r).opType != op || !plainOutput(node(r)) || node(r).inputs.size() < minInputs ||
                node(r).inputs.size() > maxInputs || node(r).inputs[0] != node(from).outputs[0])
                return -1;
            return r;
        };
        const int reshape1 = next(i, "Reshape", 2, 2);
        const int slice1 = reshape1 < 0 ? -1 : next(reshape1, "Slice", 3, 5);
        const int reshape2 = slice1 < 0 ? -1 : next(slice1, "Reshape", 2, 2);
        const int slice2 = reshape2 < 0 ? -1 : next(reshape2, "Slice", 3, 5);
        if (slice2 < 0 || node(slice1).opset < 10)
            return;
        auto input = [&](int n, size_t k) { return k < node(n).inputs.size() ? node(n).inputs[k] : -1; };
        Node fused;
        fused.opType = "RelativeScores";
        fused.function = relativeScoresOp;
        fused.inputs = {pad.inputs[0],       pad.inputs[1],       input(i, 2),         input(reshape1, 1),
                        input(slice1, 1),    input(slice1, 2),    input(slice1, 3),    input(slice1, 4),
                        input(reshape2, 1),  input(slice2, 1),    input(slice2, 2),    input(slice2, 3),
                        input(slice2, 4)};
        std::vector<int> chain{i, reshape1, slice1, reshape2, slice2};
        // The rest of the chain, when it is all there.
        const int shifted = node(slice2).outputs[0];
        const int add = soleReader(shifted);
        if (add >= 0 && node(add).opType == "Add" && node(add).inputs.size() == 2 && plainOutput(node(add)) &&
            node(add).inputs[1] == shifted && node(add).inputs[0] != shifted) {
            const int div = soleReader(node(add).outputs[0]);
            const int where = div >= 0 && node(div).opType == "Div" && node(div).inputs.size() == 2 &&
                                      node(div).inputs[0] == node(add).outputs[0]
                                  ? soleReader(node(div).outputs[0])
                                  : -1;
            const int softmax = where >= 0 && node(where).opType == "Where" && node(where).inputs.size() == 3 &&
                                        node(where).inputs[2] == node(div).outputs[0]
                                    ? soleReader(node(where).outputs[0])
                                    : -1;
            const int where2 = softmax >= 0 && node(softmax).opType == "Softmax" && node(softmax).inputs.size() == 1
                                   ? soleReader(node(softmax).outputs[0])
                                   : -1;
            if (where2 >= 0 && node(where2).opType == "Where" && node(where2).inputs.size() == 3 &&
                plainOutput(node(where2)) && node(where2).inputs[2] == node(softmax).outputs[0] &&
                plainOutput(node(div)) && plainOutput(node(where)) && plainOutput(node(softmax))) {
                for (int id : {node(add).inputs[0], node(div).inputs[1], node(where).inputs[0], node(where).inputs[1],
                               node(where2).inputs[0], node(where2).inputs[1]})
                    fused.inputs.push_back(id);
                for (int n : {add, div, where, softmax, where2})
                    chain.push_back(n);
            }
        }
        replace(chain, std::move(fused));
    }

    // Transpose → pointwise Conv (1-D) → Transpose → Add: one product.
    bool fusePointwiseConvolution(int i)
    {
        const Node &conv = node(i);
        if (conv.inputs.size() < 2 || conv.inputs.size() > 3 || !plainOutput(conv))
            return false;
        const Tensor *w = constant(conv.inputs[1]);
        if (!w || w->type != DType::Float || w->rank() != 3 || w->shape[2] != 1 || conv.attrInt("group", 1) != 1 ||
            conv.attrString("auto_pad", "NOTSET") != "NOTSET")
            return false;
        for (const char *key : {"strides", "dilations"})
            for (int64_t v : conv.attrInts(key, {1}))
                if (v != 1)
                    return false;
        for (int64_t v : conv.attrInts("pads", {0, 0}))
            if (v != 0)
                return false;
        if (conv.hasAttr("kernel_shape") && conv.attrInts("kernel_shape") != std::vector<int64_t>{1})
            return false;
        const int bias = conv.inputs.size() > 2 ? conv.inputs[2] : -1;
        if (bias >= 0 && !constant(bias))
            return false;
        auto swapsLastTwo = [&](int t) {
            return t >= 0 && !m_removed[size_t(t)] && node(t).opType == "Transpose" && node(t).inputs.size() == 1 &&
                   plainOutput(node(t)) && node(t).attrInts("perm") == std::vector<int64_t>{0, 2, 1};
        };
        std::vector<int> chain;
        Node fused;
        fused.opType = "Conv";
        fused.function = pointwiseConvolutionOp;
        int x = conv.inputs[0];
        const int tin = x >= 0 ? m_producer[size_t(x)] : -1;
        const bool transposedInput = swapsLastTwo(tin) && soleReader(x) == i;
        if (transposedInput) {
            chain.push_back(tin);
            x = node(tin).inputs[0];
        }
        chain.push_back(i);
        int result = conv.outputs[0], residual = -1;
        const int tout = soleReader(result);
        const bool transposedOutput = swapsLastTwo(tout) && node(tout).inputs[0] == result;
        if (transposedOutput) {
            chain.push_back(tout);
            result = node(tout).outputs[0];
            const int add = soleReader(result);
            if (add >= 0 && node(add).opType == "Add" && node(add).inputs.size() == 2 && plainOutput(node(add))) {
                const int other = node(add).inputs[0] == result ? node(add).inputs[1] : node(add).inputs[0];
                if (other != result && !constant(other)) {
                    residual = other;
                    chain.push_back(add);
                }
            }
        }
        if (!transposedInput && !transposedOutput)
            return false;
        fused.inputs = {x, conv.inputs[1], bias, residual};
        for (const auto &[key, on] : {std::pair{"transposedInput", transposedInput}, {"transposedOutput", transposedOutput}}) {
            Attribute a;
            a.kind = Attribute::Int;
            a.i = on ? 1 : 0;
            fused.attributes.emplace(key, std::move(a));
        }
        replace(chain, std::move(fused));
        return true;
    }

    // A convolution whose output only an Add reads, the Add's other input a residual, and whose
    // sum only an activation reads: one node that adds the residual (its fourth input) before the
    // activation, as a residual block ends.
    bool fuseConvolutionResidual(int i)
    {
        const Node &conv = node(i);
        if (!plainOutput(conv) || conv.fusedActivation || conv.inputs.size() < 2 || conv.inputs.size() > 3 ||
            conv.attrInt("group", 1) != 1)
            return false;
        const int result = conv.outputs[0];
        const int add = soleReader(result);
        if (add < 0 || node(add).opType != "Add" || node(add).inputs.size() != 2 || !plainOutput(node(add)))
            return false;
        const int other = node(add).inputs[0] == result ? node(add).inputs[1] : node(add).inputs[0];
        if (other < 0 || other == result || constant(other))
            return false;
        std::vector<int> activation;
        const Activation f = activationAfter(node(add).outputs[0], activation);
        // Without an activation only one-dimensional convolutions take their residual (the
        // blocks of a vocoder's long signals).
        const Tensor *weights = constant(conv.inputs[1]);
        if (f == Activation::none && (!weights || weights->rank() != 3))
            return false;
        Node fused = conv;
        fused.inputs.resize(3, -1);
        fused.inputs.push_back(other);
        fused.fusedActivation = int64_t(f);
        std::vector<int> chain{i, add};
        chain.insert(chain.end(), activation.begin(), activation.end());
        replace(chain, std::move(fused));
        return true;
    }

    void fuseActivation(int i)
    {
        const Node &conv = node(i);
        if (!plainOutput(conv) || conv.fusedActivation)
            return;
        std::vector<int> activation;
        const Activation f = activationAfter(conv.outputs[0], activation);
        if (f == Activation::none)
            return;
        Node fused = conv;
        fused.fusedActivation = int64_t(f);
        std::vector<int> chain{i};
        chain.insert(chain.end(), activation.begin(), activation.end());
        replace(chain, std::move(fused));
    }

    // MatMulInteger or ConvInteger, Cast to float, Mul by a scalar, Add a constant bias (may be
    // absent), an activation (may be absent).
    void fuseScaledIntegerProduct(int i)
    {
        const Node &product = node(i);
        if (!plainOutput(product) || product.inputs.size() < 2)
            return;
        std::vector<int> chain{i};
        const int cast = soleReader(product.outputs[0]);
        if (cast < 0 || node(cast).opType != "Cast" || !plainOutput(node(cast)) ||
            node(cast).attrInt("to", 0) != int64_t(DType::Float))
            return;
        chain.push_back(cast);
        int result = node(cast).outputs[0];
        const int mul = soleReader(result);
        if (mul < 0 || node(mul).opType != "Mul" || node(mul).inputs.size() != 2 || !plainOutput(node(mul)))
            return;
        const int scale = node(mul).inputs[0] == result ? node(mul).inputs[1] : node(mul).inputs[0];
        if (scale == result || scale < 0)
            return;
        chain.push_back(mul);
        result = node(mul).outputs[0];
        int bias = -1;
        const int add = soleReader(result);
        if (add >= 0 && node(add).opType == "Add" && node(add).inputs.size() == 2 && plainOutput(node(add))) {
            const int other = node(add).inputs[0] == result ? node(add).inputs[1] : node(add).inputs[0];
            const Tensor *b = constant(other);
            if (other != result && b && b->type == DType::Float) {
                bias = other;
                chain.push_back(add);
                result = node(add).outputs[0];
            }
        }
        std::vector<int> activation;
        const Activation f = activationAfter(result, activation);
        chain.insert(chain.end(), activation.begin(), activation.end());
        Node fused = product;
        fused.function = scaledIntegerProductOp;
        fused.inputs.resize(4, -1);
        fused.inputs.push_back(scale);
        fused.inputs.push_back(bias);
        fused.fusedActivation = int64_t(f);
        replace(chain, std::move(fused));
    }

    void fuseGatedLinearUnit(int i)
    {
        const Node &split = node(i);
        if (split.inputs.size() != 1 || split.outputs.size() != 2 || split.outputs[0] < 0 || split.outputs[1] < 0 ||
            split.hasAttr("split"))
            return;
        const int s = soleReader(split.outputs[1]);
        if (s < 0 || node(s).opType != "Sigmoid" || !plainOutput(node(s)) || node(s).inputs.size() != 1)
            return;
        const int mul = soleReader(node(s).outputs[0]);
        const int first = soleReader(split.outputs[0]);
        if (mul < 0 || first != mul || node(mul).opType != "Mul" || !plainOutput(node(mul)) ||
            node(mul).inputs.size() != 2 || node(mul).inputs[0] != split.outputs[0] ||
            node(mul).inputs[1] != node(s).outputs[0])
            return;
        Node fused;
        fused.opType = "GatedLinearUnit";
        fused.function = gatedLinearUnitOp;
        fused.inputs = split.inputs;
        if (split.hasAttr("axis"))
            fused.attributes.emplace("axis", split.attributes.at("axis"));
        replace({i, s, mul}, std::move(fused));
    }

    // The operand of a two-input node other than `id`, or -1 (also when both are `id`).
    static int otherInput(const Node &n, int id)
    {
        if (n.inputs.size() != 2 || (n.inputs[0] == id) == (n.inputs[1] == id))
            return -1;
        return n.inputs[0] == id ? n.inputs[1] : n.inputs[0];
    }
    // The sole reader of `id` when it is a plain two-input `op` node reading `id` once, else -1.
    int binaryReader(int id, const char *op, int &other) const
    {
        const int r = soleReader(id);
        if (r < 0 || m_g.nodes[size_t(r)].opType != op || !plainOutput(m_g.nodes[size_t(r)]))
            return -1;
        other = otherInput(m_g.nodes[size_t(r)], id);
        return other < 0 ? -1 : r;
    }

    // InstanceNormalization, Mul and Add by the style's per-channel scale and shift, then Snake
    // (y + r · sin(alpha · y)², the Pow's exponent a constant 2) or a leaky ReLU when one follows.
    void fuseNormalizedSnake(int i)
    {
        const Node &norm = node(i);
        if (!plainOutput(norm) || norm.inputs.size() != 3 || norm.inputs[1] < 0 || norm.inputs[2] < 0)
            return;
        int factor = -1, shift = -1;
        const int mul = binaryReader(norm.outputs[0], "Mul", factor);
        if (mul < 0)
            return;
        const int add = binaryReader(node(mul).outputs[0], "Add", shift);
        if (add < 0)
            return;
        const int y = node(add).outputs[0];
        std::vector<int> chain{i, mul, add};
        Node fused;
        fused.opType = "NormalizedSnake";
        fused.function = normalizedSnakeOp;
        fused.inputs = {norm.inputs[0], norm.inputs[1], norm.inputs[2], factor, shift};
        if (norm.hasAttr("epsilon"))
            fused.attributes.emplace("epsilon", norm.attributes.at("epsilon"));
        std::vector<int> snake = snakeAfter(y);
        if (!snake.empty()) {
            fused.inputs.push_back(otherInput(node(snake[0]), y));
            fused.inputs.push_back(otherInput(node(snake[3]), node(snake[2]).outputs[0]));
            chain.insert(chain.end(), snake.begin(), snake.end());
        } else {
            const int r = soleReader(y);
            if (r >= 0 && node(r).opType == "LeakyRelu" && plainOutput(node(r)) && node(r).inputs.size() == 1)
                chain.push_back(r);
        }
        replace(chain, std::move(fused));
    }
    // Snake after y: Mul(alpha, y), Sin, Pow(·, 2), Mul(r, ·), Add(y, ·), y read by the first and
    // the last only; the five nodes, or none.
    std::vector<int> snakeAfter(int y) const
    {
        if (y < 0 || m_kept[size_t(y)] || m_readers[size_t(y)].size() != 2)
            return {};
        for (int m1 : m_readers[size_t(y)]) {
            const Node &a = m_g.nodes[size_t(m1)];
            if (m_removed[size_t(m1)] || a.opType != "Mul" || !plainOutput(a) || otherInput(a, y) < 0)
                continue;
            const int s = soleReader(a.outputs[0]);
            if (s < 0 || node(s).opType != "Sin" || !plainOutput(node(s)) || node(s).inputs.size() != 1)
                continue;
            const int p = soleReader(node(s).outputs[0]);
            if (p < 0 || node(p).opType != "Pow" || !plainOutput(node(p)) || node(p).inputs.size() != 2 ||
                node(p).inputs[0] != node(s).outputs[0])
                continue;
            const Tensor *e = constant(node(p).inputs[1]);
            if (!e || e->type != DType::Float || e->count() != 1 || e->data<float>()[0] != 2.0f)
                continue;
            int r = -1, last = -1;
            const int m2 = binaryReader(node(p).outputs[0], "Mul", r);
            if (m2 < 0)
                continue;
            const int sum = binaryReader(node(m2).outputs[0], "Add", last);
            if (sum < 0 || last != y)
                continue;
            const int other = m_readers[size_t(y)][0] == m1 ? m_readers[size_t(y)][1] : m_readers[size_t(y)][0];
            if (other != sum)
                continue;
            return {m1, s, p, m2, sum};
        }
        return {};
    }

    void fuseSwish(int i)
    {
        const Node &sig = node(i);
        if (sig.inputs.size() != 1 || !plainOutput(sig))
            return;
        const auto [s, mul] = swishAfter(sig.inputs[0]);
        if (s != i)
            return;
        Node fused;
        fused.opType = "Swish";
        fused.function = swishOp;
        fused.inputs = sig.inputs;
        replace({i, mul}, std::move(fused));
    }

    Graph &m_g;
    const bool m_packing = gemmKernel() != GemmKernel::blas;
    std::vector<std::vector<int>> m_readers;
    std::vector<int> m_producer;
    std::vector<char> m_kept; // graph outputs and values subgraphs read
    std::vector<char> m_removed;
    std::unordered_map<int, const Tensor *> m_constants;
};

// Packs the constant weights of the fused products for the runtime's own kernels. A constant
// that nothing else reads (no other node, subgraph or graph output) leaves the graph, so that the
// weights are held once; each is let go as soon as it is packed, so the packed copies reuse the
// storage of the ones before.
void packWeights(Graph &g)
{
    const GemmKernel kernel = gemmKernel();
    if (kernel == GemmKernel::blas)
        return;
    std::unordered_map<int, size_t> constantAt;
    for (size_t i = 0; i < g.constants.size(); ++i)
        constantAt[g.constants[i].first] = i;
    std::unordered_map<int, int> readers;
    for (const Node &node : g.nodes) {
        for (int id : node.inputs)
            ++readers[id];
        for (int id : node.implicitInputs)
            readers[id] += 2;
    }
    for (int id : g.outputIds)
        readers[id] += 2;
    std::vector<char> dropped(g.constants.size(), 0);
    for (Node &node : g.nodes) {
        const bool product = node.function == matMulBiasOp, convolution = node.function == pointwiseConvolutionOp;
        if ((!product && !convolution) || node.packed || node.inputs.size() < 2)
            continue;
        const int id = node.inputs[1];
        const auto at = constantAt.find(id);
        if (at == constantAt.end() || dropped[at->second])
            continue;
        const Tensor &w = g.constants[at->second].second;
        if (w.type != DType::Float || w.rank() != (product ? 2u : 3u) || (convolution && w.shape[2] != 1))
            continue;
        node.packed = product ? std::make_shared<const PackedWeights>(kernel, w.data<float>(), w.shape[0],
                                                                      w.shape[1], false, w.shape)
                              : std::make_shared<const PackedWeights>(kernel, w.data<float>(), w.shape[1],
                                                                      w.shape[0], true, w.shape);
        if (readers[id] == 1 && std::count(node.inputs.begin(), node.inputs.end(), id) == 1) {
            node.packedFrom = id;
            node.inputs[1] = -1;
            g.constants[at->second].second = Tensor();
            dropped[at->second] = 1;
        }
    }
    // The integer products' 8-bit weights, less their zero point (which must be a constant too).
    const GemmKernel integer = integerKernel();
    const OpFunction matMulInteger = findOperator("MatMulInteger"), convInteger = findOperator("ConvInteger");
    for (Node &node : g.nodes) {
        const bool fused = node.function == scaledIntegerProductOp;
        const bool product = node.function == matMulInteger || (fused && node.opType == "MatMulInteger");
        const bool convolution = node.function == convInteger || (fused && node.opType == "ConvInteger");
        if ((!product && !convolution) || integer == GemmKernel::blas || node.packedInteger || node.inputs.size() < 2)
            continue;
        if (convolution && node.attrInt("group", 1) != 1)
            continue;
        const int id = node.inputs[1];
        const auto at = constantAt.find(id);
        if (at == constantAt.end() || dropped[at->second])
            continue;
        const Tensor *zero = nullptr;
        if (node.inputs.size() > 3 && node.inputs[3] >= 0) {
            const auto z = constantAt.find(node.inputs[3]);
            if (z == constantAt.end() || dropped[z->second])
                continue;
            zero = &g.constants[z->second].second;
        }
        const Tensor &w = g.constants[at->second].second;
        if ((w.type != DType::Int8 && w.type != DType::UInt8) || (product && w.rank() != 2) ||
            (convolution && w.rank() < 3) || (zero && zero->type != w.type))
            continue;
        // A product's B is [K, N]; a convolution's weights [M, C, kernel...] are B's transpose.
        const int64_t k = product ? w.shape[0] : w.count() / std::max<int64_t>(w.shape[0], 1);
        const int64_t n = product ? w.shape[1] : w.shape[0];
        if (zero && zero->count() != 1 && zero->count() != n)
            continue;
        node.packedInteger =
            std::make_shared<const PackedIntegerWeights>(integer, w.type, w.raw(), k, n, convolution, zero, w.shape);
        if (readers[id] == 1 && std::count(node.inputs.begin(), node.inputs.end(), id) == 1) {
            node.packedFrom = id;
            node.inputs[1] = -1;
            g.constants[at->second].second = Tensor();
            dropped[at->second] = 1;
        }
    }
    // Float convolutions of one group (not the pointwise ones fused into products): their weights
    // [M, C, kernel...] as the left operand of the product with the columns.
    const OpFunction conv = findOperator("Conv");
    for (Node &node : g.nodes) {
        if (node.function != conv || node.packedRows || node.inputs.size() < 2 || node.attrInt("group", 1) != 1)
            continue;
        const int id = node.inputs[1];
        const auto at = constantAt.find(id);
        if (at == constantAt.end() || dropped[at->second])
            continue;
        const Tensor &w = g.constants[at->second].second;
        if (w.type != DType::Float || w.rank() < 3 || w.shape[0] < 1)
            continue;
        node.packedRows =
            std::make_shared<const PackedRows>(kernel, w.data<float>(), w.shape[0], w.count() / w.shape[0], w.shape);
        const auto ones = [&](const char *name) {
            const auto v = node.attrInts(name, {1, 1});
            return v.size() == 2 && v[0] == 1 && v[1] == 1;
        };
        // Only with AVX-512, whose transforms are vectorised: with AVX2 they cost what they save.
        if (kernel == GemmKernel::avx512 && w.rank() == 4 && w.shape[2] == 3 && w.shape[3] == 3 &&
            w.shape[1] >= kWinogradChannels && ones("strides") && ones("dilations"))
            node.winograd = std::make_shared<const WinogradWeights>(kernel, w.data<float>(), w.shape[0], w.shape[1]);
        if (readers[id] == 1 && std::count(node.inputs.begin(), node.inputs.end(), id) == 1) {
            node.packedFrom = id;
            node.inputs[1] = -1;
            g.constants[at->second].second = Tensor();
            dropped[at->second] = 1;
        }
    }
    // The input weights W [directions, 4H, input] of LSTMs, for the product of all their input
    // projections at once. The weights stay in the graph.
    const OpFunction lstm = findOperator("LSTM");
    for (Node &node : g.nodes) {
        if (node.function != lstm || node.packed || node.inputs.size() < 2)
            continue;
        const auto at = constantAt.find(node.inputs[1]);
        if (at == constantAt.end() || dropped[at->second])
            continue;
        const Tensor &w = g.constants[at->second].second;
        if (w.type != DType::Float || w.rank() != 3 || w.count() == 0)
            continue;
        node.packed = std::make_shared<const PackedWeights>(kernel, w.data<float>(), w.shape[2],
                                                            w.shape[0] * w.shape[1], true, w.shape);
    }
    // One-dimensional transposed convolutions of one group: their weights as the convolution of
    // their output phases. The weights stay in the graph for any other geometry.
    const OpFunction convTranspose = findOperator("ConvTranspose");
    for (Node &node : g.nodes) {
        if (node.function != convTranspose || node.packedRows || node.inputs.size() < 2 ||
            node.attrInt("group", 1) != 1 || node.attrInts("dilations", {1}) != std::vector<int64_t>{1})
            continue;
        const std::vector<int64_t> strides = node.attrInts("strides", {1});
        const auto at = constantAt.find(node.inputs[1]);
        if (strides.size() != 1 || strides[0] < 1 || at == constantAt.end() || dropped[at->second])
            continue;
        const Tensor &w = g.constants[at->second].second;
        if (w.type != DType::Float || w.rank() != 3 || w.count() == 0)
            continue;
        node.packedRows = convTransposePhases(w, strides[0]);
    }
    std::vector<std::pair<int, Tensor>> kept;
    for (size_t i = 0; i < g.constants.size(); ++i)
        if (!dropped[i])
            kept.push_back(std::move(g.constants[i]));
    g.constants = std::move(kept);
}

} // namespace

void runFusedNodes(OpContext &ctx)
{
    runOriginalNodes(ctx);
}

void fuseOperators(Graph &g)
{
    Fuser(g).run();
    packWeights(g);
    // The branches and bodies of If, Loop and Scan the same way: a graph that does its work in
    // a branch (Silero VAD's, one per sample rate) runs fused and on packed weights too.
    for (Node &node : g.nodes)
        for (auto &[key, attr] : node.attributes)
            if (attr.kind == Attribute::GraphKind && attr.g)
                fuseOperators(*attr.g);
}

void unfuseOperators(Graph &g)
{
    std::vector<Node> nodes;
    for (Node &n : g.nodes) {
        if (n.packed && n.packedFrom >= 0)
            g.constants.emplace_back(n.packedFrom, n.packed->unpacked());
        if (n.packedRows) {
            if (n.packedFrom >= 0) {
                g.constants.emplace_back(n.packedFrom, n.packedRows->unpacked());
                n.inputs[1] = n.packedFrom;
                n.packedFrom = -1;
            }
            n.packedRows.reset();
            n.winograd.reset();
        }
        if (n.packedInteger) {
            if (n.packedFrom >= 0) {
                g.constants.emplace_back(n.packedFrom, n.packedInteger->unpacked());
                n.inputs[1] = n.packedFrom;
                n.packedFrom = -1;
            }
            n.packedInteger.reset();
        }
        if (!n.fusedFrom) {
            nodes.push_back(std::move(n));
            continue;
        }
        for (const Node &original : *n.fusedFrom)
            nodes.push_back(original);
    }
    g.nodes = std::move(nodes);
}

} // namespace sonavex::onnx
