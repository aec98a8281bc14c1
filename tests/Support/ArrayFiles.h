#pragma once
// Array files of the model generators: int32 ONNX element type, int32 rank, int64 dimensions,
// then the little-endian data.

#include "Sonavex/Runtime/MLMultiArray.h"

#include <QString>

namespace talvoro::testing {

// float32, float16 and float64 keep their type; integer and bool data become int32. A missing
// or unreadable file gives a null array.
sonavex::MLMultiArray readArrayFile(const QString &path, int *onnxType = nullptr);

} // namespace talvoro::testing
