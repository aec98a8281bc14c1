#pragma once
// Tensors as they are stored in ggml model files: element types, block layouts and conversion
// to 32-bit floats.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace whisperengine {

// Element types of the file format, with their numeric codes.
enum class TensorType : int32_t {
    F32 = 0,
    F16 = 1,
    Q5_0 = 6,
    Q5_1 = 7,
    Q8_0 = 8,
};

bool isKnownTensorType(int32_t code);
const char *tensorTypeName(TensorType type);
// Elements per block (1 for the plain float types, 32 for the quantised ones).
int64_t blockElements(TensorType type);
// Bytes per block.
size_t blockBytes(TensorType type);

float halfToFloat(uint16_t h);
uint16_t floatToHalf(float f);
// floatToHalf over `count` values (rounded to nearest even, as floatToHalf).
void floatsToHalf(const float *src, uint16_t *dst, int64_t count);

// Whether the processor converts half floats in hardware (then the f16 paths use it).
bool hasF16c();

// Converts `count` elements (a multiple of the block size) starting at `src` to floats.
void dequantize(TensorType type, const uint8_t *src, float *dst, int64_t count);

// One tensor of a model file. `ne` holds the dimensions fastest-varying first, as in the file:
// a matrix with `ne[1]` rows of `ne[0]` elements.
struct Tensor {
    std::string name;
    TensorType type = TensorType::F32;
    int nDims = 0;
    std::array<int64_t, 4> ne{1, 1, 1, 1};
    std::vector<uint8_t> data;

    int64_t elements() const { return ne[0] * ne[1] * ne[2] * ne[3]; }
    int64_t rowLength() const { return ne[0]; }
    int64_t rows() const { return ne[1] * ne[2] * ne[3]; }
    size_t rowBytes() const { return size_t(ne[0] / blockElements(type)) * blockBytes(type); }
    std::vector<float> toFloat() const;
};

} // namespace whisperengine
