#pragma once

#include "Platform/Expected.h"
#include "Platform/HttpClient.h"

#include <QString>

#include <optional>
#include <variant>

namespace talvoro {

// What a person is shown for a refused request: the message the server's JSON body carries
// ({"error":{"message":…}}, {"error":"…"}, {"message":…}, {"detail":…}) as one bounded line of
// plain text, else the status text; for 401 and 403 that the key was refused. Never the raw body.
QString describeServerError(qint64 status, const QString &body);

// The one error of the cloud dispatcher and of every cloud client. Its description is what a
// failed cloud transcription shows ("Transcription Failed: " + description in the history).
class CloudTranscriptionError {
public:
    enum class Case {
        apiRequestFailed,
        networkError,
        unsupportedProvider,
        missingAPIKey,
        invalidAPIKey,
        audioFileNotFound,
        noTranscriptionReturned,
        dataEncodingError,
    };

    static CloudTranscriptionError apiRequestFailed(qint64 statusCode, QString message);
    // underlyingDescription: the localized description of the error carried.
    static CloudTranscriptionError networkError(QString underlyingDescription);
    static CloudTranscriptionError unsupportedProvider() { return CloudTranscriptionError(Case::unsupportedProvider); }
    static CloudTranscriptionError missingAPIKey() { return CloudTranscriptionError(Case::missingAPIKey); }
    static CloudTranscriptionError invalidAPIKey() { return CloudTranscriptionError(Case::invalidAPIKey); }
    static CloudTranscriptionError audioFileNotFound() { return CloudTranscriptionError(Case::audioFileNotFound); }
    static CloudTranscriptionError noTranscriptionReturned()
    {
        return CloudTranscriptionError(Case::noTranscriptionReturned);
    }
    static CloudTranscriptionError dataEncodingError() { return CloudTranscriptionError(Case::dataEncodingError); }

    Case errorCase() const { return m_case; }
    qint64 statusCode() const { return m_statusCode; }                    // apiRequestFailed only
    const QString &message() const { return m_message; }                  // apiRequestFailed only
    const QString &underlyingDescription() const { return m_underlying; } // networkError only

    QString errorDescription() const;
    std::optional<QString> failureReason() const { return std::nullopt; }
    std::optional<QString> recoverySuggestion() const { return std::nullopt; }
    std::optional<QString> helpAnchor() const { return std::nullopt; }
    QString localizedDescription() const { return errorDescription(); }

private:
    explicit CloudTranscriptionError(Case c)
        : m_case(c)
    {}

    Case m_case;
    qint64 m_statusCode = 0;
    QString m_message;
    QString m_underlying;
};

// A failure of the transfer itself (no connection, time-out, dropped connection, cancellation),
// passed to the caller as the HTTP client reported it.
struct HttpTransportFailure {
    platform::HttpResponse::TransportError kind = platform::HttpResponse::TransportError::Other;
    QString description;
};

// What a cloud transcription can fail with: one of the cases above, or the HTTP client's own
// transport error, unwrapped.
class CloudTranscriptionFailure {
public:
    CloudTranscriptionFailure(CloudTranscriptionError error)
        : m_value(std::move(error))
    {}
    CloudTranscriptionFailure(HttpTransportFailure failure)
        : m_value(std::move(failure))
    {}

    const CloudTranscriptionError *cloudError() const { return std::get_if<CloudTranscriptionError>(&m_value); }
    const HttpTransportFailure *transportFailure() const { return std::get_if<HttpTransportFailure>(&m_value); }
    bool is(CloudTranscriptionError::Case c) const { return cloudError() && cloudError()->errorCase() == c; }
    QString localizedDescription() const;

private:
    std::variant<CloudTranscriptionError, HttpTransportFailure> m_value;
};

// The transcript, or why there is none.
class CloudTranscriptionResult : public Expected<QString, CloudTranscriptionFailure> {
public:
    using Expected::Expected;
    CloudTranscriptionResult(CloudTranscriptionError error)
        : Expected(CloudTranscriptionFailure(std::move(error)))
    {}
    CloudTranscriptionResult(HttpTransportFailure failure)
        : Expected(CloudTranscriptionFailure(std::move(failure)))
    {}
};

} // namespace talvoro
