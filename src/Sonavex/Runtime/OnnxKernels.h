#pragma once
// Vectorised loops of the operators (internal to the runtime). Each chooses AVX2 with FMA when
// the processor has it and gives the same results, up to rounding, on the plain path.

#include <cstdint>

namespace sonavex::onnx::kernels {

enum class Activation : int64_t { none = 0, relu = 1, swish = 2 };

// y = x · sigmoid(x), y = sigmoid(x), y = a · sigmoid(b); y may be x (or a).
void swish(const float *x, float *y, int64_t n);
void sigmoid(const float *x, float *y, int64_t n);
void glu(const float *a, const float *b, float *y, int64_t n);
void relu(const float *x, float *y, int64_t n);
void activate(Activation f, float *y, int64_t n);

// For each of `rows` rows of `columns` elements `stride` apart: y = f(y + bias[column]) with
// `bias` (may be null) indexed by the row's columns.
void biasActivationRows(float *y, int64_t rows, int64_t columns, int64_t stride, const float *bias, Activation f);

// y = f(y + bias) over n elements.
void biasActivation(float *y, int64_t n, float bias, Activation f);

// Softmax of one contiguous row.
void softmaxRow(const float *x, float *y, int64_t n);

} // namespace sonavex::onnx::kernels
