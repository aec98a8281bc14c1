#pragma once
// Arrays laid out for the accelerator, as the recogniser uses them.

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
        : std::runtime_error(description.toStdString()), m_code(code), m_description(description) {}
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
} // namespace ANEOptimizer

} // namespace sonavex
