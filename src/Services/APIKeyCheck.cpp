#include "Services/APIKeyCheck.h"

#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/Settings.h"
#include "Services/CloudTranscription/CloudRequestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace std::chrono_literals;

namespace talvoro {

namespace {

constexpr auto requestTimeout = 60s;

const platform::Logger &log()
{
    static const platform::Logger logger(QStringLiteral("AIService"));
    return logger;
}

// An address a key may go to: it parses, and it is https or a server on this machine.
// Nothing (and a log line, when it parsed) otherwise.
std::optional<QUrl> keyEndpoint(const QString &text, const QString &providerName)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    if (!cloud::isPermittedAddress(url)) {
        log().warning(QStringLiteral("🔑 No key is sent for %1 to %2: keys go only to https addresses or to a "
                                     "server on this machine")
                                         .arg(providerName, platform::redactedUrl(url)));
        return std::nullopt;
    }
    return url;
}

// A response text for a log line, with the key taken out should the service repeat it.
QString withoutKey(QString text, const QString &key)
{
    if (!key.isEmpty())
        text.replace(key, platform::redactedSecret(key));
    return text;
}

bool isNotHttpResponse(const platform::HttpResponse &response)
{
    return !response.isTransportError() && response.status <= 0;
}

platform::HttpRequest checkRequest(const QString &method, const QUrl &url)
{
    platform::HttpRequest request;
    request.method = method;
    request.url = url;
    request.setStallTimeout(requestTimeout);
    return request;
}

QByteArray chatCheckBody(const QString &model)
{
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("user")},
                         {QStringLiteral("content"), QStringLiteral("test")}};
    QJsonObject body{{QStringLiteral("model"), model}, {QStringLiteral("messages"), QJsonArray{message}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace

APIKeyCheck::APIKeyCheck(const platform::Settings &settings, platform::HttpClient &http)
    : m_settings(settings),
      m_http(http)
{}

QCoro::Task<bool> APIKeyCheck::verify(AIProvider provider, QString key, QString model) const
{
    switch (provider) {
    case AIProvider::ollama:
        co_return true;
    case AIProvider::anthropic:
        co_return co_await verifyAnthropic(std::move(key), std::move(model));
    case AIProvider::mistral:
        co_return co_await verifyMistral(std::move(key));
    case AIProvider::elevenLabs:
        co_return co_await verifyElevenLabs(std::move(key));
    case AIProvider::deepgram:
        co_return co_await verifyDeepgram(std::move(key));
    default:
        co_return co_await verifyOpenAICompatible(provider, std::move(key), std::move(model));
    }
}

QCoro::Task<bool> APIKeyCheck::verifyOpenAICompatible(AIProvider provider, QString key, QString model) const
{
    const QString name = rawValue(provider);
    const auto url = keyEndpoint(providerBaseURL(provider, m_settings), name);
    if (!url)
        co_return false;
    auto request = checkRequest(QStringLiteral("POST"), *url);
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Authorization", "Bearer " + key.toUtf8());
    request.body = chatCheckBody(model);
    log().notice(QStringLiteral("🔑 Verifying API key for %1 provider at %2").arg(name, platform::redactedUrl(*url)));
    const platform::HttpResponse response = co_await m_http.send(std::move(request));
    if (response.isTransportError()) {
        log().notice(QStringLiteral("🔑 API key verification failed for %1: %2").arg(name, response.errorText));
        co_return false;
    }
    if (isNotHttpResponse(response)) {
        log().notice(QStringLiteral("🔑 API key verification failed for %1: Invalid response").arg(name));
        co_return false;
    }
    if (response.status == 200)
        co_return true;
    const auto text = cloud::utf8Text(response.body);
    if (text)
        log().notice(QStringLiteral("🔑 API key verification failed for %1 - Status: %2 - %3")
                                        .arg(name)
                                        .arg(response.status)
                                        .arg(withoutKey(*text, key)));
    else
        log().notice(
            QStringLiteral("🔑 API key verification failed for %1 - Status: %2").arg(name).arg(response.status));
    co_return false;
}

QCoro::Task<bool> APIKeyCheck::verifyAnthropic(QString key, QString model) const
{
    const auto url = keyEndpoint(providerBaseURL(AIProvider::anthropic, m_settings), rawValue(AIProvider::anthropic));
    if (!url)
        co_return false;
    auto request = checkRequest(QStringLiteral("POST"), *url);
    request.setHeader("Content-Type", "application/json");
    request.setHeader("x-api-key", key.toUtf8());
    request.setHeader("anthropic-version", "2023-06-01");
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("user")},
                         {QStringLiteral("content"), QStringLiteral("test")}};
    QJsonObject body{{QStringLiteral("model"), model},
                      {QStringLiteral("max_tokens"), 1024},
                       {QStringLiteral("system"), QStringLiteral("You are a test system.")},
                        {QStringLiteral("messages"), QJsonArray{message}}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const platform::HttpResponse response = co_await m_http.send(std::move(request));
    co_return !response.isTransportError() && response.status == 200;
}

QCoro::Task<bool> APIKeyCheck::verifyElevenLabs(QString key) const
{
    const auto url = keyEndpoint(providerOrigin(AIProvider::elevenLabs, m_settings) +
                                 QStringLiteral("/v1/user"), rawValue(AIProvider::elevenLabs));
    if (!url)
        co_return false;
    auto request = checkRequest(QStringLiteral("GET"), *url);
    request.setHeader("Content-Type", "application/json");
    request.setHeader("xi-api-key", key.toUtf8());
    const platform::HttpResponse response = co_await m_http.send(std::move(request));
    if (response.isTransportError() || isNotHttpResponse(response))
        co_return false;
    if (const auto text = cloud::utf8Text(response.body))
        log().info(QStringLiteral("ElevenLabs verification response: %1").arg(withoutKey(*text, key)));
    co_return response.status == 200;
}

QCoro::Task<bool> APIKeyCheck::verifyMistral(QString key) const
{
    const auto url = keyEndpoint(providerOrigin(AIProvider::mistral, m_settings) +
                                 QStringLiteral("/v1/models"), rawValue(AIProvider::mistral));
    if (!url)
        co_return false;
    auto request = checkRequest(QStringLiteral("GET"), *url);
    request.setHeader("Authorization", "Bearer " + key.toUtf8());
    const platform::HttpResponse response = co_await m_http.send(std::move(request));
    if (response.isTransportError()) {
        log().error(QStringLiteral("Mistral API key verification failed: %1").arg(response.errorText));
        co_return false;
    }
    if (isNotHttpResponse(response)) {
        log().error(QStringLiteral("Mistral API key verification failed: Invalid response from server."));
        co_return false;
    }
    if (response.status == 200)
        co_return true;
    if (const auto text = cloud::utf8Text(response.body))
        log().error(QStringLiteral("Mistral API key verification failed with status code %1: %2")
                                       .arg(response.status)
                                       .arg(withoutKey(*text, key)));
    else
        log().error(QStringLiteral("Mistral API key verification failed with status code %1 and no response body.") .arg(response.status));
    co_return false;
}

QCoro::Task<bool> APIKeyCheck::verifyDeepgram(QString key) const
{
    const auto url = keyEndpoint(providerOrigin(AIProvider::deepgram, m_settings) +
                                 QStringLiteral("/v1/auth/token"), rawValue(AIProvider::deepgram));
    if (!url)
        co_return false;
    auto request = checkRequest(QStringLiteral("GET"), *url);
    request.setHeader("Authorization", "Token " + key.toUtf8());
    const platform::HttpResponse response = co_await m_http.send(std::move(request));
    if (response.isTransportError()) {
        log().error(QStringLiteral("Deepgram API key verification failed: %1").arg(response.errorText));
        co_return false;
    }
    co_return response.status == 200;
}

} // namespace talvoro
