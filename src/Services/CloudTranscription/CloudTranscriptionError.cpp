#include "Services/CloudTranscription/CloudTranscriptionError.h"

#include "Platform/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace talvoro {

namespace {

QString statusText(qint64 status)
{
    switch (status) {
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 402: return QStringLiteral("Payment Required");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 408: return QStringLiteral("Request Timeout");
    case 413: return QStringLiteral("Payload Too Large");
    case 415: return QStringLiteral("Unsupported Media Type");
    case 422: return QStringLiteral("Unprocessable Content");
    case 429: return QStringLiteral("Too Many Requests");
    case 500: return QStringLiteral("Internal Server Error");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    default: return {};
    }
}

// The text of a message value: a string, or the first string of a list of messages or
// {"msg"/"message": …} objects (the shape of validation errors).
QString messageText(const QJsonValue &value, int depth = 0)
{
    if (value.isString())
        return value.toString();
    if (depth > 3)
        return {};
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (const char *name : {"message", "msg", "detail", "error"}) {
            const QString text = messageText(object.value(QLatin1String(name)), depth + 1);
            if (!text.trimmed().isEmpty())
                return text;
        }
    }
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray()) {
            const QString text = messageText(item, depth + 1);
            if (!text.trimmed().isEmpty())
                return text;
        }
    }
    return {};
}

QString serverMessage(const QString &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
    if (!document.isObject() && !document.isArray())
        return {};
    const QString text = messageText(document.isObject() ? QJsonValue(document.object())
                                                         : QJsonValue(document.array()));
    // One line of plain text: control and format characters dropped, keys redacted, then cut.
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (c.isSpace())
            line += QLatin1Char(' ');
        else if (category != QChar::Other_Control && category != QChar::Other_Format)
            line += c;
    }
    constexpr qsizetype limit = 200;
    qsizetype omitted = 0;
    line = platform::loggableText(line.simplified(), limit, &omitted);
    if (omitted > 0)
        line += QStringLiteral("…");
    return line;
}

} // namespace

QString describeServerError(qint64 status, const QString &body)
{
    const QString message = serverMessage(body);
    const QString code = QStringLiteral("HTTP %1").arg(status);
    if (status == 401 || status == 403) {
        return QStringLiteral("The server refused the API key (%1%2). Check the key in Settings.")
            .arg(code, message.isEmpty() ? QString() : QStringLiteral(": ") + message);
    }
    if (!message.isEmpty())
        return code + QStringLiteral(": ") + message;
    const QString text = statusText(status);
    return text.isEmpty() ? code : code + QLatin1Char(' ') + text;
}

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
        return QStringLiteral("The API request failed: ") + describeServerError(m_statusCode, m_message);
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
