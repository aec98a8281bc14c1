#include "Sonavex/Runtime/OnnxModel.h"

namespace sonavex::onnx {

struct Graph {};

CompiledModel::CompiledModel() = default;
CompiledModel::~CompiledModel() = default;

std::unique_ptr<CompiledModel> CompiledModel::parse(const QByteArray &, const QString &, int) {
    throw MLModelError(MLModelErrorCode::unsupported, QStringLiteral("The ONNX interpreter is not available yet."));
}

MLDictionaryFeatureProvider CompiledModel::predict(const MLFeatureProvider &, const MLPredictionOptions &) const {
    throw MLModelError(MLModelErrorCode::unsupported, QStringLiteral("The ONNX interpreter is not available yet."));
}

} // namespace sonavex::onnx
