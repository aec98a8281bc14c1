#pragma once
// Arrays laid out for the accelerator, as the recogniser uses them.

#include "Sonavex/Runtime/MLFeatureProvider.h"
#include "Sonavex/Runtime/MLModel.h"
#include "Sonavex/Runtime/MLMultiArray.h"

#include <QString>

#include <stdexcept>
#include <vector>

namespace sonavex {

// A failure of the array helpers: domain "ANEOptimizer", codes -1 (allocation), -2 (view out of
// bounds), -3 (wrong element type).
class ANEOptimizerError : public std::runtime_error {
public:
    ANEOptimizerError(int code, const QString &description)
        : std::runtime_error(description.toStdString()),
          m_code(code),
          m_description(description)
    {}
    static QString domain() { return QStringLiteral("ANEOptimizer"); }
    int code() const { return m_code; }
    QString localizedDescription() const { return m_description; }

private:
    int m_code;
    QString m_description;
};

namespace ANEOptimizer {
// Aligned storage (64-byte start, innermost dimension padded to 16); contents not cleared.
MLMultiArray createANEAlignedArray(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType);
// Touches the first and last element before a prediction; an empty array is left alone.
void prefetchToNeuralEngine(const MLMultiArray &array);

// The parts of the recogniser with their own compute-unit choice.
enum class ModelType { encoder, decoder, joint };
inline constexpr int aneAlignment = 64;
inline constexpr int aneTileSize = 16;

// Row-major strides with the innermost rows padded to 16 elements (the type does not matter).
std::vector<int64_t> calculateOptimalStrides(const std::vector<int64_t> &shape,
                                             MLMultiArrayDataType dataType = MLMultiArrayDataType::float32);
// CPU and Neural Engine for every part.
MLComputeUnits optimalComputeUnits(ModelType type);
// A view over the source's storage starting `offset` elements in, with the aligned strides of
// `shape`; it does not own the storage. Throws ANEOptimizerError -2 when the view's element
// count does not fit in what remains of the source, or when its strides would address past
// the source's storage.
MLMultiArray createZeroCopyView(const MLMultiArray &source, const std::vector<int64_t> &shape, int64_t offset = 0);
} // namespace ANEOptimizer

// A model input over a fixed dictionary of values, held by reference.
class ZeroCopyFeatureProvider : public MLFeatureProvider {
public:
    explicit ZeroCopyFeatureProvider(QMap<QString, MLFeatureValue> features)
        : features(std::move(features))
    {}
    QStringList featureNames() const override { return features.keys(); }
    std::optional<MLFeatureValue> featureValue(const QString &name) const override
    {
        const auto it = features.constFind(name);
        if (it == features.constEnd())
            return std::nullopt;
        return it.value();
    }
    // The named feature of `provider` under a new name, or nothing when it lacks it.
    static std::optional<ZeroCopyFeatureProvider> chain(const MLFeatureProvider &provider, const QString &outputName,
                                                        const QString &newName)
    {
        const auto value = provider.featureValue(outputName);
        if (!value)
            return std::nullopt;
        return ZeroCopyFeatureProvider({{newName, *value}});
    }

    const QMap<QString, MLFeatureValue> features;
};

} // namespace sonavex
