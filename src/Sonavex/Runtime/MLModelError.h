#pragma once
// Errors of the Sonavex model runtime.

#include <QString>

#include <stdexcept>

namespace sonavex {

// The failure kinds of the model runtime; every runtime operation that can fail throws MLModelError.
enum class MLModelErrorCode {
    generic,          // anything not covered below
    io,               // a model folder or file cannot be found or read
    invalidModel,     // the model file is malformed or breaks a limit (untrusted input)
    unsupported,      // the model uses an operator, type or feature the runtime does not implement
    featureType,      // an input is missing, of the wrong type, data type or shape
    parameters,       // an argument is out of range (array shapes, strides, indices)
    predictionFailed, // the graph failed while it ran (for example a shape mismatch inside it)
};

class MLModelError : public std::runtime_error {
public:
    MLModelError(MLModelErrorCode code, const QString &message)
        : std::runtime_error(message.toStdString()),
          m_code(code),
          m_message(message)
    {}

    MLModelErrorCode code() const noexcept { return m_code; }
    // The English description of the failure.
    QString message() const { return m_message; }
    QString localizedDescription() const { return m_message; }

private:
    MLModelErrorCode m_code;
    QString m_message;
};

} // namespace sonavex
