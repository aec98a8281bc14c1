#pragma once
// The ONNX graph interpreter behind MLModel (internal to the runtime).

#include "Sonavex/Runtime/MLFeatureProvider.h"
#include "Sonavex/Runtime/MLModel.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace sonavex::onnx {

struct Graph;

class CompiledModel {
public:
    // Parses and validates a serialized ModelProto. External tensor data is read from files in
    // `dataFolder` (refused when it is empty). Throws MLModelError.
    static std::unique_ptr<CompiledModel> parse(const QByteArray &bytes, const QString &dataFolder, int maxThreads);
    ~CompiledModel();

    const MLModelDescription &description() const { return m_description; }
    MLDictionaryFeatureProvider predict(const MLFeatureProvider &input, const MLPredictionOptions &options) const;

private:
    CompiledModel();
    MLModelDescription m_description;
    std::unique_ptr<Graph> m_graph;
    int m_maxThreads = 0;
    friend struct ModelBuilder;
};

} // namespace sonavex::onnx
