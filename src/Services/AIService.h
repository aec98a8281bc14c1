#pragma once

#include "Platform/SecretStore.h"
#include "Platform/TaskScope.h"
#include "Services/AIProvider.h"
#include "Services/APIKeyCheck.h"
#include "Services/LanguageModelChoice.h"
#include "Services/OllamaService.h"
#include "Services/OpenRouterModelList.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace talvoro {

namespace platform {
class HttpClient;
class NotificationCenter;
class SecretStore;
class Settings;
} // namespace platform

// The language-model service: which provider and model rewrite text, the provider's key and
// whether the provider can be used now, the endpoint and model of the user's own
// OpenAI-compatible provider; the local Ollama server's client and OpenRouter's model list are
// parts of their own that it holds.
//
// Everything lives in the settings ("selectedAIProvider", raw value + "SelectedModel",
// "customProviderBaseURL", "customProviderModel", "openRouterModels") and, for keys, in the
// secret store (raw value + "APIKey"), and is read back when an instance is created. Several
// instances may exist; they share those entries and do not observe one another.
// Used on the main thread.
class AIService : public QObject, public LanguageModelChoice {
    Q_OBJECT
    Q_PROPERTY(QString currentModel READ currentModel NOTIFY currentModelChanged)
    Q_PROPERTY(bool isAPIKeyValid READ isAPIKeyValid NOTIFY isAPIKeyValidChanged)
    Q_PROPERTY(
        QString selectedProvider READ selectedProviderName WRITE setSelectedProviderName NOTIFY selectedProviderChanged)
    Q_PROPERTY(QString customBaseURL READ customBaseURL WRITE setCustomBaseURL NOTIFY customBaseURLChanged)
    Q_PROPERTY(QString customModel READ customModel WRITE setCustomModel NOTIFY customModelChanged)
    Q_PROPERTY(QStringList availableModels READ availableModels NOTIFY availableModelsChanged)
    Q_PROPERTY(QStringList connectedProviders READ connectedProviderNames NOTIFY connectedProvidersChanged)
    Q_PROPERTY(QStringList enhancementProviderNames READ enhancementProviderNames CONSTANT)
    Q_PROPERTY(talvoro::OllamaService *ollama READ ollamaClient CONSTANT)
    Q_PROPERTY(talvoro::OpenRouterModelList *openRouter READ openRouterClient CONSTANT)
public:
    AIService(platform::Settings &settings, platform::SecretStore &secrets, platform::NotificationCenter &center,
              platform::HttpClient &http, QObject *parent = nullptr);
    ~AIService() override;

    // ---- provider, key and model ----------------------------------------------------------

    AIProvider selectedProvider() const { return m_selectedProvider; }
    // Stores the choice and loads the provider's key, also when the provider is the one
    // already selected. Choosing Ollama checks the server.
    void setSelectedProvider(AIProvider provider);
    QString selectedProviderName() const override { return rawValue(m_selectedProvider); }
    // A text that names no provider is ignored.
    void setSelectedProviderName(const QString &rawValue) override;

    // The key of the selected provider (empty when none is stored or none is needed).
    QString apiKey() const { return m_apiKey; }
    // The key the last lookup found for a provider (the selected one's: apiKey()).
    QString apiKeyFor(AIProvider provider) const;
    // The selected provider can be used now: it needs no key, or a key is stored for it.
    virtual bool isAPIKeyValid() const { return m_isAPIKeyValid; }

    QString customBaseURL() const { return m_customBaseURL; }
    void setCustomBaseURL(const QString &url); // written to "customProviderBaseURL"
    QString customModel() const { return m_customModel; }
    void setCustomModel(const QString &model); // written to "customProviderModel"

    // Chooses the model for the provider selected now; an empty name changes nothing.
    Q_INVOKABLE void selectModel(const QString &model) override;
    // The model requests use: the choice for the selected provider while it is offered (any
    // choice for Ollama), else the provider's default model.
    QString currentModel() const override;
    // The model the provider's requests use (currentModel() for the selected one).
    QString modelFor(AIProvider provider) const;
    // The models to offer for the selected provider.
    QStringList availableModels() const override;
    // The providers that are ready for use, in table order: a key is stored for them, or (Ollama)
    // the server answered the last connection check. Keys are looked up when the instance
    // starts, on every change of provider or key and on "aiProviderKeyChanged"; between those,
    // the last lookup stands (the secret service is a round trip per entry).
    QList<AIProvider> connectedProviders() const;
    QStringList connectedProviderNames() const override;
    void observeChanges(QObject *context, std::function<void()> changed) override;
    QStringList enhancementProviderNames() const;

    // The model choices read at start and made since, per provider.
    std::optional<QString> selectedModel(AIProvider provider) const;

    // For doubles in tests of the service's users: fix the current model and the usable state.
    void setCurrentModel(const QString &model);
    void setAPIKeyValid(bool valid);

    // ---- keys -----------------------------------------------------------------------------

    // Checks the key with the selected provider's service and, when the service accepts it,
    // stores it for that provider and posts "aiProviderKeyChanged". The completion gets the
    // verdict on the main thread; it is never called when the service goes away first. A
    // provider without a key (Ollama) gets true at once.
    void saveAPIKey(const QString &key, std::function<void(bool)> completion);
    QCoro::Task<bool> saveAPIKey(QString key);
    // One check request of the selected provider's kind; true only for status 200.
    QCoro::Task<bool> verifyAPIKey(QString key);
    // The same for any provider, leaving the selected provider and its key as they are (the
    // model cards of the speech services check their keys this way).
    QCoro::Task<bool> verifyKey(AIProvider provider, QString key);
    // Stores the key for the provider, replacing an earlier one, and posts
    // "aiProviderKeyChanged"; false when the secret store refused it. The selection stays.
    QCoro::Task<bool> storeKey(AIProvider provider, QString key);
    // Why the secret store refused the provider's key, while that key is held for this run
    // only (a save or store whose write failed); nothing once a key is stored or removed.
    std::optional<QString> keyNotStoredReason(AIProvider provider) const;
    // Deletes the provider's stored key and posts "aiProviderKeyChanged", so no holder goes on
    // sending it. The selection stays.
    QCoro::Task<> removeKey(AIProvider provider);
    // Forgets the selected provider's key (the stored entry too) and posts "aiProviderKeyChanged".
    QCoro::Task<> clearAPIKey();
    // Looks the stored keys up again (connectedProviders).
    QCoro::Task<> reloadStoredKeys();
    // The same for screens: the verdict arrives as apiKeySaveFinished(valid).
    Q_INVOKABLE void verifyAndSaveAPIKey(const QString &key);
    Q_INVOKABLE void removeAPIKey();

    // ---- the local Ollama server ----------------------------------------------------------

    // The client, made on first use and kept for the life of the service.
    OllamaService &ollamaService();
    OllamaService *ollamaClient() { return &ollamaService(); }
    // Rewrites text with the model given (absent: the Ollama client's own); the client's errors
    // come back unchanged.
    QCoro::Task<Expected<QString, OllamaError>> enhanceWithOllama(QString text, QString systemPrompt,
                                                                  std::optional<QString> model = std::nullopt);

    // ---- OpenRouter -------------------------------------------------------------------------

    // The models offered for OpenRouter. When a fetch brings a list while OpenRouter is selected
    // with its default model, the first listed model is chosen.
    OpenRouterModelList &openRouter() { return m_openRouter; }
    OpenRouterModelList *openRouterClient() { return &m_openRouter; }

signals:
    void currentModelChanged();
    void isAPIKeyValidChanged();
    void apiKeyChanged();
    void selectedProviderChanged();
    void customBaseURLChanged();
    void customModelChanged();
    void availableModelsChanged();
    void connectedProvidersChanged();
    void apiKeySaveFinished(bool valid);
    // A key was refused by the secret store, or such a key was stored or removed since.
    void keyStorageChanged();

private:
    platform::Settings &settings() const { return m_settings; }
    platform::SecretStore &secrets() const { return m_secrets; }
    platform::NotificationCenter &center() const { return m_center; }
    platform::HttpClient &http() const { return m_http; }

    void setApiKeyValue(const QString &key);
    void setKeyValid(bool valid);
    void applyKeyOfSelectedProvider();
    void loadSavedModelSelections();
    void openRouterModelsArrived();
    void startOllamaCheckAndRefresh();
    QCoro::Task<> lookUpKeys(QList<AIProvider> providers, bool applyToSelected);
    // Notes the outcome of writing the provider's key to the secret store.
    void noteKeyWrite(AIProvider provider, const QString &key, const platform::SecretResult<bool> &written);

    platform::Settings &m_settings;
    platform::SecretStore &m_secrets;
    platform::NotificationCenter &m_center;
    platform::HttpClient &m_http;

    QString m_apiKey;
    bool m_isAPIKeyValid = false;
    QString m_customBaseURL;
    QString m_customModel;
    AIProvider m_selectedProvider = AIProvider::gemini;
    QHash<AIProvider, QString> m_selectedModels;
    std::unique_ptr<OllamaService> m_ollamaService;
    OpenRouterModelList m_openRouter;
    APIKeyCheck m_keyChecks;
    std::optional<QString> m_currentModelOverride;

    // What the last lookup found per provider (absent: not looked up yet; empty optional: no key).
    QHash<AIProvider, std::optional<QString>> m_storedKeys;
    // Keys the secret store refused, with its reason: they serve until the end of this run.
    struct UnstoredKey {
        QString key;
        QString reason;
    };
    QHash<AIProvider, UnstoredKey> m_unstoredKeys;
    // Bumped by every change of the key state, so a lookup that started earlier does not
    // overwrite a newer state.
    quint64 m_keyStateGeneration = 0;
    platform::TaskScope m_tasks; // last: its coroutines end before the members they use go
};

} // namespace talvoro
