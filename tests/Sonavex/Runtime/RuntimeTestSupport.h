#pragma once
// Helpers of the model runtime tests: generated ONNX fixtures and a tiny WAV reader.

#include "Sonavex/Runtime/MLMultiArray.h"

#include <QString>

#include <optional>
#include <vector>

namespace sonavex::runtimetest {

// The Python interpreter that has onnx and numpy, or nothing.
std::optional<QString> pythonWithOnnx();

// Runs make_models.py into `folder`; returns an empty string on success, else why it failed.
// `skipped` is set when onnx or numpy is missing.
QString generateModels(const QString &folder, bool &skipped);

// Reads an array file written by make_models.py (ONNX element type, rank, dims, data).
MLMultiArray readArrayFile(const QString &path, int *onnxType = nullptr);

// 16-bit PCM or 32-bit float WAV as float samples (first channel); empty on failure.
std::vector<float> readWavMono(const QString &path, int *sampleRate = nullptr);

} // namespace sonavex::runtimetest
