#pragma once
// The diarizer's generated models and recordings with scripted speakers.

#include "Sonavex/Runtime/MLModel.h"

#include <QString>

#include <memory>
#include <vector>

namespace sonavex::diarizertest {

// Runs make_diarizer_models.py once per process; the folder, or an empty string with `why`
// set (`skipped` when python3 with onnx and numpy is missing).
QString generatedModelsFolder(QString &why, bool &skipped);
std::shared_ptr<MLModel> loadGenerated(const QString &name);
// The pipeline's pair from <generated>/speaker-diarization-coreml.
struct ModelPair {
    std::shared_ptr<MLModel> segmentation;
    std::shared_ptr<MLModel> embedding;
};
ModelPair pipelineModels();

// A recording of `seconds` whose samples in [start, end) seconds carry the offset: the
// generated models hear local speaker 0 where it is positive and local speaker 1 where it is
// negative.
struct Span {
    double start, end;
    float offset;
};
std::vector<float> offsetRecording(double seconds, const std::vector<Span> &spans, int64_t rate = 16000);

} // namespace sonavex::diarizertest
