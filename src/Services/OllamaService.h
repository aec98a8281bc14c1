#pragma once

#include "Platform/TaskScope.h"
#include "Platform/Expected.h"
#include "Platform/HttpClient.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace talvoro {

namespace platform {
class Settings;
}

// The Ollama client's own failures, each with its fixed English message.
enum class LocalAIError { invalidURL, serviceUnavailable, invalidResponse, modelNotFound, serverError, invalidRequest };
QString errorDescription(LocalAIError error);

// A failed Ollama call: one of the client's own errors, or a transport or decoding failure
// passed on as it came (not turned into a LocalAIError).
struct OllamaError {
    enum class Kind { local, transport, decoding };
    Kind kind = Kind::local;
    std::optional<LocalAIError> localError; // set for Kind::local
    platform::HttpResponse::TransportError transportError = platform::HttpResponse::TransportError::None;
    QString description; // the English description of the failure

    static OllamaError local(LocalAIError error);
    static OllamaError transport(const platform::HttpResponse &response);
    static OllamaError decoding(const QString &reason);
    bool operator==(const OllamaError &other) const = default;
};

// The client of an Ollama server the user runs, by default on this machine: reachability, the
// model list, the chosen server address and model (settings "ollamaBaseURL" and
// "ollamaSelectedModel"), and one non-streaming generate request per rewrite. No key is sent,
// nothing is retried. Lives on the main thread; the requests are asynchronous.
class OllamaService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString baseURL READ baseURL WRITE setBaseURL NOTIFY baseURLChanged)
    Q_PROPERTY(QString selectedModel READ selectedModel WRITE setSelectedModel NOTIFY selectedModelChanged)
    Q_PROPERTY(QStringList availableModelNames READ availableModelNames NOTIFY availableModelsChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(bool isLoadingModels READ isLoadingModels NOTIFY isLoadingModelsChanged)
public:
    // One model of the server's list; its identity is its name.
    struct OllamaModel {
        struct ModelDetails {
            QString format;
            QString family;
            std::optional<QStringList> families;
            QString parameter_size;
            QString quantization_level;
            bool operator==(const ModelDetails &) const = default;
        };
        QString name;
        QString modified_at; // as the server wrote it
        qint64 size = 0;
        QString digest;
        ModelDetails details;

        const QString &id() const { return name; }
        bool operator==(const OllamaModel &) const = default;
    };

    // "http://127.0.0.1:11434": the local server.
    static QString defaultBaseURL();
    // "mistral": the model while none is chosen, here, in the provider table and on screens.
    static QString defaultModel();
    static constexpr double defaultTemperature = 0.3;

    OllamaService(platform::Settings &settings, platform::HttpClient &http, QObject *parent = nullptr);

    QString baseURL() const { return m_baseURL; }
    // Every assignment, also of the same value, is written to "ollamaBaseURL".
    void setBaseURL(const QString &url);
    QString selectedModel() const { return m_selectedModel; }
    // Every assignment, also of the same value, is written to "ollamaSelectedModel".
    void setSelectedModel(const QString &model);
    const QList<OllamaModel> &availableModels() const { return m_availableModels; }
    QStringList availableModelNames() const;
    bool isConnected() const { return m_isConnected; }
    bool isLoadingModels() const { return m_isLoadingModels; }

    // GET on the server root; connected exactly when it answers with a 2xx status.
    QCoro::Task<> checkConnection();
    // The same from the event loop (the caller returns first); the completion gets the verdict
    // on the main thread and is never called when the client goes away first.
    void checkConnection(std::function<void(bool)> completion);
    // For screens: checks the server and, when it answers, reloads its models (the properties
    // show the outcome).
    Q_INVOKABLE void refresh();
    // Reloads the model list (empty on failure, with an error logged) and moves the
    // chosen model to the first listed one when the list does not hold it.
    QCoro::Task<> refreshModels();
    // The server's list from "/api/tags", in the server's order.
    QCoro::Task<Expected<QList<OllamaModel>, OllamaError>> fetchAvailableModels();
    // Rewrites text through "/api/generate" with the model given (absent or empty: the chosen
    // one); the answer comes back as the server sent it. An absent system prompt fails; an
    // empty one is sent.
    QCoro::Task<Expected<QString, OllamaError>> enhance(QString text, std::optional<QString> systemPrompt,
                                                        std::optional<QString> model = std::nullopt);

    // The reply forms, for the client and its tests.
    static Expected<QList<OllamaModel>, OllamaError> decodeModelsResponse(const QByteArray &body);
    static Expected<QString, OllamaError> decodeGenerateResponse(const QByteArray &body);

signals:
    void baseURLChanged();
    void selectedModelChanged();
    void availableModelsChanged();
    void isConnectedChanged();
    void isLoadingModelsChanged();

private:
    void setConnected(bool connected);
    void setLoadingModels(bool loading);
    std::optional<QUrl> endpoint(const QString &path) const;

    platform::Settings &m_settings;
    platform::HttpClient &m_http;
    QString m_baseURL;
    QString m_selectedModel;
    QList<OllamaModel> m_availableModels;
    bool m_isConnected = false;
    bool m_isLoadingModels = false;
    platform::TaskScope m_tasks; // last: its coroutines end before the members they use go
};

} // namespace talvoro
