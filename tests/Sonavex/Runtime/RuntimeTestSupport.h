#pragma once
// Helpers of the model runtime tests: generated ONNX fixtures and a tiny WAV reader.

#include "Support/ArrayFiles.h"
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

using talvoro::testing::readArrayFile;

// 16-bit PCM or 32-bit float WAV as float samples (first channel); empty on failure.
std::vector<float> readWavMono(const QString &path, int *sampleRate = nullptr);

} // namespace sonavex::runtimetest
