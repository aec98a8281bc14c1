#include "Services/OllamaService.h"
#include "Models/SettingsSchema.h"

#include "Platform/Log.h"
#include "Platform/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>

using namespace std::chrono_literals;

namespace talvoro {

namespace {

constexpr auto requestTimeout = 60s;

const platform::Logger &logger()
{
    static const platform::Logger instance(QStringLiteral("OllamaService"));
    return instance;
}

// The text of a transcript or prompt is logged only when debugging is asked for.
bool logsTexts()
{
    return platform::Logger::minimumLevel() == platform::LogLevel::Debug;
}

std::optional<QUrl> parseURL(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

// A required member of the given JSON type; the name of the problem otherwise.
std::optional<QString> missing(const QJsonObject &object, const char *key, QJsonValue::Type type)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return QStringLiteral("the member \"%1\" is missing").arg(QLatin1String(key));
    if (value.type() != type)
        return QStringLiteral("the member \"%1\" has the wrong type").arg(QLatin1String(key));
    return std::nullopt;
}

struct Member {
    const char *key;
    QJsonValue::Type type;
};
constexpr Member modelMembers[] = {{"name", QJsonValue::String},
                                   {"modified_at", QJsonValue::String},
                                   {"size", QJsonValue::Double},
                                   {"digest", QJsonValue::String},
                                   {"details", QJsonValue::Object}};
constexpr Member detailMembers[] = {{"format", QJsonValue::String},
                                    {"family", QJsonValue::String},
                                    {"parameter_size", QJsonValue::String},
                                    {"quantization_level", QJsonValue::String}};

Expected<OllamaService::OllamaModel, OllamaError> decodeModel(const QJsonValue &value)
{
    if (!value.isObject())
        return OllamaError::decoding(QStringLiteral("a model is not an object"));
    const QJsonObject object = value.toObject();
    for (const auto &member : modelMembers) {
        if (auto problem = missing(object, member.key, member.type))
            return OllamaError::decoding(*problem);
    }
    const double size = object.value(QLatin1String("size")).toDouble();
    // Within qint64's range before the cast: converting a larger double is undefined.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!(size >= -limit && size < limit) || size != double(qint64(size)))
        return OllamaError::decoding(QStringLiteral("the member \"size\" is not an integer"));
    const QJsonObject details = object.value(QLatin1String("details")).toObject();
    for (const auto &member : detailMembers) {
        if (auto problem = missing(details, member.key, member.type))
            return OllamaError::decoding(*problem);
    }
    OllamaService::OllamaModel model;
    model.name = object.value(QLatin1String("name")).toString();
    model.modified_at = object.value(QLatin1String("modified_at")).toString();
    model.size = qint64(size);
    model.digest = object.value(QLatin1String("digest")).toString();
    model.details.format = details.value(QLatin1String("format")).toString();
    model.details.family = details.value(QLatin1String("family")).toString();
    model.details.parameter_size = details.value(QLatin1String("parameter_size")).toString();
    model.details.quantization_level = details.value(QLatin1String("quantization_level")).toString();
    const QJsonValue families = details.value(QLatin1String("families"));
    if (!families.isUndefined() && !families.isNull()) {
        if (!families.isArray())
            return OllamaError::decoding(QStringLiteral("the member \"families\" has the wrong type"));
        QStringList names;
        for (const QJsonValue &family : families.toArray()) {
            if (!family.isString())
                return OllamaError::decoding(QStringLiteral("the member \"families\" has the wrong type"));
            names.append(family.toString());
        }
        model.details.families = names;
    }
    return model;
}

Expected<QJsonObject, OllamaError> parseObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return OllamaError::decoding(QStringLiteral("the reply is not JSON (%1)").arg(error.errorString()));
    if (!document.isObject())
        return OllamaError::decoding(QStringLiteral("the reply is not a JSON object"));
    return document.object();
}

} // namespace

QString errorDescription(LocalAIError error)
{
    switch (error) {
    case LocalAIError::invalidURL:
        return QStringLiteral("Invalid Ollama server URL");
    case LocalAIError::serviceUnavailable:
        return QStringLiteral("Ollama service is not available");
    case LocalAIError::invalidResponse:
        return QStringLiteral("Invalid response from Ollama server");
    case LocalAIError::modelNotFound:
        return QStringLiteral("Selected model not found");
    case LocalAIError::serverError:
        return QStringLiteral("Ollama server error");
    case LocalAIError::invalidRequest:
        return QStringLiteral("System prompt is required");
    }
    return {};
}

OllamaError OllamaError::local(LocalAIError error)
{
    OllamaError e;
    e.kind = Kind::local;
    e.localError = error;
    e.description = errorDescription(error);
    return e;
}

OllamaError OllamaError::transport(const platform::HttpResponse &response)
{
    OllamaError e;
    e.kind = Kind::transport;
    e.transportError = response.transportError;
    e.description = response.errorText.isEmpty() ? response.errorDescription() : response.errorText;
    return e;
}

OllamaError OllamaError::decoding(const QString &reason)
{
    OllamaError e;
    e.kind = Kind::decoding;
    e.description = QStringLiteral("The data couldn't be read: %1.").arg(reason);
    return e;
}

QString OllamaService::defaultBaseURL()
{
    return settings::ollamaBaseURL.defaultValue;
}

QString OllamaService::defaultModel()
{
    return settings::ollamaSelectedModel.defaultValue;
}

OllamaService::OllamaService(platform::Settings &settings, platform::HttpClient &http, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_http(http),
      m_baseURL(settings::ollamaBaseURL.get(settings)),
      m_selectedModel(settings::ollamaSelectedModel.get(settings))
{}

void OllamaService::setBaseURL(const QString &url)
{
    m_baseURL = url;
    emit baseURLChanged();
    settings::ollamaBaseURL.set(m_settings, url);
}

void OllamaService::setSelectedModel(const QString &model)
{
    m_selectedModel = model;
    emit selectedModelChanged();
    settings::ollamaSelectedModel.set(m_settings, model);
}

QStringList OllamaService::availableModelNames() const
{
    QStringList names;
    for (const auto &model : m_availableModels)
        names.append(model.name);
    return names;
}

void OllamaService::setConnected(bool connected)
{
    m_isConnected = connected;
    emit isConnectedChanged();
}

void OllamaService::setLoadingModels(bool loading)
{
    m_isLoadingModels = loading;
    emit isLoadingModelsChanged();
}

std::optional<QUrl> OllamaService::endpoint(const QString &path) const
{
    // The address is joined as text, as the user typed it: a trailing slash gives "//api/...".
    return parseURL(m_baseURL + path);
}

QCoro::Task<> OllamaService::checkConnection()
{
    const auto url = parseURL(m_baseURL);
    if (!url) {
        setConnected(false);
        co_return;
    }
    auto request = platform::HttpRequest::get(*url);
    request.setStallTimeout(requestTimeout);
    request.maxResponseBytes = platform::ResponseLimit::listing;
    const platform::HttpResponse response = co_await m_tasks.guard(m_http.send(std::move(request)));
    setConnected(!response.isTransportError() && response.status >= 200 && response.status <= 299);
}

void OllamaService::checkConnection(std::function<void(bool)> completion)
{
    QTimer::singleShot(0, this, [this, completion = std::move(completion)]() mutable {
        m_tasks.launch([](OllamaService *self, std::function<void(bool)> completion) -> QCoro::Task<> {
            co_await self->m_tasks.guard(self->checkConnection());
            if (completion)
                completion(self->isConnected());
        }(this, std::move(completion)));
    });
}

void OllamaService::refresh()
{
    m_tasks.launch([](OllamaService *self) -> QCoro::Task<> {
        co_await self->m_tasks.guard(self->checkConnection());
        if (self->isConnected())
            co_await self->m_tasks.guard(self->refreshModels());
    }(this));
}

QCoro::Task<Expected<QList<OllamaService::OllamaModel>, OllamaError>> OllamaService::fetchAvailableModels()
{
    const auto url = endpoint(QStringLiteral("/api/tags"));
    if (!url)
        co_return OllamaError::local(LocalAIError::invalidURL);
    auto request = platform::HttpRequest::get(*url);
    request.setStallTimeout(requestTimeout);
    request.maxResponseBytes = platform::ResponseLimit::listing;
    const platform::HttpResponse response = co_await m_tasks.guard(m_http.send(std::move(request)));
    if (response.isTransportError())
        co_return OllamaError::transport(response);
    // The status is not looked at: a list body is a list whatever the status line says.
    co_return decodeModelsResponse(response.body);
}

Expected<QList<OllamaService::OllamaModel>, OllamaError> OllamaService::decodeModelsResponse(const QByteArray &body)
{
    auto object = parseObject(body);
    if (!object)
        return object.error();
    const QJsonValue models = object->value(QLatin1String("models"));
    if (models.isUndefined() || models.isNull())
        return OllamaError::decoding(QStringLiteral("the member \"models\" is missing"));
    if (!models.isArray())
        return OllamaError::decoding(QStringLiteral("the member \"models\" has the wrong type"));
    QList<OllamaModel> list;
    for (const QJsonValue &value : models.toArray()) {
        auto model = decodeModel(value);
        if (!model)
            return model.error();
        list.append(std::move(model).value());
    }
    return list;
}

Expected<QString, OllamaError> OllamaService::decodeGenerateResponse(const QByteArray &body)
{
    auto object = parseObject(body);
    if (!object)
        return object.error();
    if (auto problem = missing(*object, "response", QJsonValue::String))
        return OllamaError::decoding(*problem);
    return object->value(QLatin1String("response")).toString();
}

QCoro::Task<> OllamaService::refreshModels()
{
    setLoadingModels(true);
    auto result = co_await m_tasks.guard(fetchAvailableModels());
    if (result) {
        m_availableModels = std::move(result).value();
        emit availableModelsChanged();
        if (!m_availableModels.isEmpty()) {
            const bool listed = std::any_of(m_availableModels.cbegin(), m_availableModels.cend(),
                                            [this](const OllamaModel &model) { return model.name == m_selectedModel; });
            if (!listed)
                setSelectedModel(m_availableModels.first().name);
        }
    } else {
        logger().error(QStringLiteral("Error fetching models: ") + platform::loggableText(result.error().description));
        m_availableModels.clear();
        emit availableModelsChanged();
    }
    setLoadingModels(false);
}

QCoro::Task<Expected<QString, OllamaError>> OllamaService::enhance(QString text, std::optional<QString> systemPrompt,
                                                                   std::optional<QString> model)
{
    const auto url = endpoint(QStringLiteral("/api/generate"));
    if (!url)
        co_return OllamaError::local(LocalAIError::invalidURL);
    if (!systemPrompt)
        co_return OllamaError::local(LocalAIError::invalidRequest);
    if (logsTexts()) {
        logger().debug(QStringLiteral("Ollama Enhancement Debug:"));
        logger().debug(QStringLiteral("Original Text: ") + text);
        logger().debug(QStringLiteral("System Prompt: ") + *systemPrompt);
    }
    QJsonObject body;
    body.insert(QStringLiteral("model"), model && !model->isEmpty() ? *model : m_selectedModel);
    body.insert(QStringLiteral("prompt"), text);
    body.insert(QStringLiteral("system"), *systemPrompt);
    body.insert(QStringLiteral("temperature"), defaultTemperature);
    body.insert(QStringLiteral("stream"), false);
    auto request = platform::HttpRequest::postJson(*url, QJsonDocument(body));
    request.setStallTimeout(requestTimeout);
    const platform::HttpResponse response = co_await m_tasks.guard(m_http.send(std::move(request)));
    if (response.isTransportError())
        co_return OllamaError::transport(response);
    switch (response.status) {
    case 200: {
        auto answer = decodeGenerateResponse(response.body);
        if (answer && logsTexts())
            logger().debug(QStringLiteral("Enhanced Text: ") + *answer);
        co_return answer;
    }
    case 404:
        co_return OllamaError::local(LocalAIError::modelNotFound);
    case 500:
        co_return OllamaError::local(LocalAIError::serverError);
    default:
        co_return OllamaError::local(LocalAIError::invalidResponse);
    }
}

} // namespace talvoro
