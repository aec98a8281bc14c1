#include "Services/CloudTranscription/CloudTranscriptionError.h"

#include "Platform/Log.h"

namespace talvoro {

CloudTranscriptionError CloudTranscriptionError::apiRequestFailed(qint64 statusCode, QString message)
{
    CloudTranscriptionError error(Case::apiRequestFailed);
    error.m_statusCode = statusCode;
    error.m_message = std::move(message);
    return error;
}

CloudTranscriptionError CloudTranscriptionError::networkError(QString underlyingDescription)
{
    CloudTranscriptionError error(Case::networkError);
    error.m_underlying = std::move(underlyingDescription);
    return error;
}

QString CloudTranscriptionError::errorDescription() const
{
    switch (m_case) {
    case Case::apiRequestFailed:
        // The server's own text: shown in a toast and logged, so in its loggable form.
        return QStringLiteral("The API request failed with status code ") + QString::number(m_statusCode) +
                              QStringLiteral(": ") + platform::loggableText(m_message);
    case Case::networkError:
        return QStringLiteral("A network error occurred: ") + m_underlying;
    case Case::unsupportedProvider:
        return QStringLiteral("The model provider is not supported by this service.");
    case Case::missingAPIKey:
        return QStringLiteral("API key for this service is missing. Please configure it in the settings.");
    case Case::invalidAPIKey:
        return QStringLiteral("The provided API key is invalid.");
    case Case::audioFileNotFound:
        return QStringLiteral("The audio file to transcribe could not be found.");
    case Case::noTranscriptionReturned:
        return QStringLiteral("The API returned an empty or invalid response.");
    case Case::dataEncodingError:
        return QStringLiteral("Failed to encode the request body.");
    }
    return {};
}

QString CloudTranscriptionFailure::localizedDescription() const
{
    if (const auto *error = cloudError())
        return error->errorDescription();
    return transportFailure()->description;
}

} // namespace talvoro
