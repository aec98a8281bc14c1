#pragma once
// MLModel: a loaded model folder and its predictions, run on the CPU.
//
// Model folder layout ("<Name>.mlmodelc" is a directory):
//
//   <Name>.mlmodelc/
//     coremldata.bin     marker file; a folder without it is treated as damaged (content unused)
//     model.onnx         the ONNX graph (ModelProto, opset 7..21 of the default domain)
//     <weights files>    optional external tensor data referenced by model.onnx; every location
//                        must be a relative path that stays inside the folder
//
// The graph's inputs (except those that have initializers) and outputs become the model's
// features, with their ONNX names, element types (float → float32, float16, double → float64,
// int32; int64/bool graph tensors are exchanged as int32 arrays) and shapes (-1 for a symbolic
// dimension). Everything runs on the CPU: the configuration's compute units are accepted and
// logged, never needed.
//
// Models are immutable after loading and predictions may run from several threads at once.

#include "Sonavex/Runtime/MLFeatureProvider.h"
#include "Sonavex/Runtime/MLModelError.h"
#include "Sonavex/Runtime/MLMultiArray.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <memory>
#include <vector>

namespace sonavex {

enum class MLComputeUnits : int { cpuOnly = 0, cpuAndGPU = 1, all = 2, cpuAndNeuralEngine = 3 };
QString computeUnitsName(MLComputeUnits units);

struct MLModelConfiguration {
    MLComputeUnits computeUnits = MLComputeUnits::all;
    bool allowLowPrecisionAccumulationOnGPU = false;
};

struct MLPredictionOptions {
    // Arrays that receive the named outputs: the output values are written into them (converted
    // to their data type, honouring their strides) and the result refers to these arrays.
    // Their shapes must match the outputs' element counts.
    QMap<QString, MLMultiArray> outputBackings;
};

struct MLMultiArrayConstraint {
    std::vector<int64_t> shape; // -1 for a dimension the model leaves open
    MLMultiArrayDataType dataType = MLMultiArrayDataType::float32;
};

struct MLFeatureDescription {
    QString name;
    MLFeatureType type = MLFeatureType::multiArray;
    MLMultiArrayConstraint multiArrayConstraint;
    bool isOptional = false;
};

struct MLModelDescription {
    // In the graph's order.
    std::vector<MLFeatureDescription> inputs;
    std::vector<MLFeatureDescription> outputs;
    QMap<QString, QString> metadata; // the ONNX metadata_props, producer name and version

    QMap<QString, MLFeatureDescription> inputDescriptionsByName() const;
    QMap<QString, MLFeatureDescription> outputDescriptionsByName() const;
};

// A model of the program's own behind the MLModel interface (in place of a graph): it adapts
// other models' inputs and outputs, or computes what no graph holds. It must be safe to call
// from several threads at once, as graph models are.
class MLCustomModel {
public:
    virtual ~MLCustomModel() = default;
    // Same contract as MLModel::prediction (output backings included).
    virtual MLDictionaryFeatureProvider prediction(const MLFeatureProvider &input,
                                                   const MLPredictionOptions &options) const = 0;
};

struct MLModelSplit;

class MLModel : public std::enable_shared_from_this<MLModel> {
public:
    ~MLModel();
    MLModel(const MLModel &) = delete;
    MLModel &operator=(const MLModel &) = delete;

    // Loads a model folder (see the layout above). Throws MLModelError: io when the folder,
    // marker or graph is missing or unreadable, invalidModel when the graph is malformed or
    // breaks a limit, unsupported when it needs something the runtime does not implement.
    static std::shared_ptr<MLModel> load(const QString &modelFolder, const MLModelConfiguration &configuration = {});
    // Loads an ONNX graph held in memory; external data files are looked up in `dataFolder`
    // (none allowed when empty).
    static std::shared_ptr<MLModel> loadFromBytes(const QByteArray &onnx, const QString &dataFolder = {},
                                                  const MLModelConfiguration &configuration = {});
    // Loads one ONNX file; its external data files are looked up beside it (and must stay in
    // that folder). Throws as load().
    static std::shared_ptr<MLModel> loadFile(const QString &onnxFile, const MLModelConfiguration &configuration = {});
    // A model whose predictions the custom model makes, described by `description`.
    static std::shared_ptr<MLModel> fromCustomModel(std::shared_ptr<const MLCustomModel> model,
                                                    MLModelDescription description,
                                                    const MLModelConfiguration &configuration = {});

    // Cuts a graph model in two at some of its inputs (see MLModelSplit). Throws MLModelError:
    // parameters when a name is not an input of the graph or the model is a custom one,
    // unsupported when the part before the cut hands on anything but one value.
    MLModelSplit split(const QStringList &laterInputs) const;

    const MLModelDescription &modelDescription() const;
    const MLModelConfiguration &configuration() const;
    QString folderPath() const;

    // Runs the graph once on the calling thread. Every input of the description must be given
    // as a multi-array of a fitting element count and shape; a float16, float32 or float64 array
    // may feed any float input and int32 any integer input. Throws MLModelError (featureType for
    // bad inputs, predictionFailed when the graph fails, parameters for bad output backings).
    MLDictionaryFeatureProvider prediction(const MLFeatureProvider &input,
                                           const MLPredictionOptions &options = {}) const;
    // The same on a worker thread of the global thread pool; the coroutine resumes on the thread
    // that awaited it and rethrows the prediction's error. The input is copied (its arrays are
    // shared) so it may be a temporary, and the model is kept alive until the prediction ends.
    QCoro::Task<MLDictionaryFeatureProvider> predictionAsync(const MLFeatureProvider &input,
                                                             MLPredictionOptions options = {}) const;
    // Alias of the coroutine form under the library's wrapper name.
    QCoro::Task<MLDictionaryFeatureProvider> compatPrediction(const MLFeatureProvider &input,
                                                              MLPredictionOptions options = {}) const
    {
        return predictionAsync(input, std::move(options));
    }

    // Threads the runtime may use for one large matrix product, process-wide (0: one per core).
    static void setMaxThreadCount(int threads);
    static int maxThreadCount();

    struct Impl;

private:
    explicit MLModel(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// A graph cut at some of its inputs, so that the work that does not depend on them runs once for
// many values of them. `front` takes the other inputs and computes the outputs that do not
// depend on the cut inputs and the one value `link` the rest needs from them (an output named
// after that value); `back` takes the cut inputs and `link` (an input of the same name) and
// computes the remaining outputs. Running front and then back gives the whole graph's outputs.
struct MLModelSplit {
    std::shared_ptr<MLModel> front;
    std::shared_ptr<MLModel> back;
    QString link;
};

} // namespace sonavex
