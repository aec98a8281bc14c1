/*
 * Keeps track of which language-model provider, model and key are in use, and saves changes to
 * them. Settings are read once at construction, while keys come in through coroutines that fill
 * m_storedKeys and, for the selected provider, m_apiKey and m_isAPIKeyValid. Saving, storing or
 * removing a key updates this state first, then the secret store, and ends with a notification on
 * which the instance looks its keys up again. Since coroutines suspend while other calls run,
 * m_keyStateGeneration marks lookups that have become outdated, and m_tasks ends guarded work
 * together with the service. Model choices are kept per provider and checked against the offered
 * models only when they are read.
 */
#include "Services/AIService.h"
#include "Models/SettingsSchema.h"

#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/NotificationNames.h"
#include "Platform/SecretStore.h"
#include "Platform/Settings.h"

#include <QTextBoundaryFinder>

#include <algorithm>

using namespace std::chrono_literals;

namespace talvoro {

namespace {

namespace Name = platform::NotificationName;


const platform::Logger &log()
{
    static const platform::Logger logger(QStringLiteral("AIService"));
    return logger;
}

QList<AIProvider> keyedProviders()
{
    QList<AIProvider> list;
    for (AIProvider provider : allAIProviders()) {
        if (providerRequiresAPIKey(provider))
            list.append(provider);
    }
    return list;
}

// Counts what a reader sees as characters, not UTF-16 units. The finder starts at 0 and returns -1
// past the end, so "ab" gives boundaries 1 and 2 and then stops at a count of 2; an "e" followed
// by a combining accent counts as 1, and an empty text as 0.
qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

AIService::AIService(platform::Settings &settings, platform::SecretStore &secrets, platform::NotificationCenter &center,
                     platform::HttpClient &http, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_secrets(secrets),
      m_center(center),
      m_http(http),
      m_openRouter(settings, http),
      m_keyChecks(settings, http)
{
    // The constructor's parameter hides the method of the same name, hence this->.
    auto &store = this->settings();
    m_customBaseURL = settings::customProviderBaseURL.get(store);
    m_customModel = settings::customProviderModel.get(store);
    // The stored choice; absent or naming no provider, Gemini (the stored text stays as it is).
    if (auto provider = aiProviderFromRawValue(settings::selectedAIProvider.get(store)))
        m_selectedProvider = *provider;
    if (providerRequiresAPIKey(m_selectedProvider))
        lookUpKeys({m_selectedProvider}, true);
    else
        m_isAPIKeyValid = true;
    // The other providers' entries, for the providers that are ready for use.
    QList<AIProvider> others = keyedProviders();
    // The selected provider's entry is already being read by the lookup above, which also applies
    // the result to m_apiKey.
    others.removeAll(m_selectedProvider);
    lookUpKeys(others, false);
    loadSavedModelSelections();
    connect(&m_openRouter, &OpenRouterModelList::modelsChanged, this, &AIService::openRouterModelsArrived);

    // Keys saved or removed anywhere change which providers are ready; this instance's own
    // selected key stays as it was loaded.
    this->center().addObserver(QString(Name::aiProviderKeyChanged), this,
                               [this](const platform::Notification &) { lookUpKeys(keyedProviders(), false); });
}

AIService::~AIService() = default;

// ---- provider, key and model ----------------------------------------------------------------

void AIService::loadSavedModelSelections()
{
    for (AIProvider provider : allAIProviders()) {
        const auto model = settings::providerSelectedModel.stored(settings(), rawValue(provider));
        if (model && !model->isEmpty())
            m_selectedModels.insert(provider, *model);
    }
}


// Bumps the generation even when the key is the same, so a lookup still waiting for the secret
// store will not replace the value set here.
void AIService::setApiKeyValue(const QString &key)
{
    ++m_keyStateGeneration;
    m_apiKey = key;
    emit apiKeyChanged();
}

void AIService::setKeyValid(bool valid)
{
    ++m_keyStateGeneration;
    m_isAPIKeyValid = valid;
    emit isAPIKeyValidChanged();
}

// A provider not looked up yet and one known to have no key look the same here: value() gives an
// empty optional for both, so the key becomes empty and the provider invalid until a lookup finds
// one.
void AIService::applyKeyOfSelectedProvider()
{
    const std::optional<QString> key = m_storedKeys.value(m_selectedProvider);
    setApiKeyValue(key.value_or(QString()));
    setKeyValid(key.has_value());
}

// Reads the entries one after another and caches the results; with applyToSelected it also updates
// the selected provider's key and validity. The list is taken by value because the coroutine
// outlives the caller's statement.
QCoro::Task<> AIService::lookUpKeys(QList<AIProvider> providers, bool applyToSelected)
{
    // Example: a lookup starts at generation 4 and waits; meanwhile the user selects another
    // provider, whose key and validity raise the number to 6. On return 4 no longer matches 6, so
    // the lookup leaves m_apiKey and m_isAPIKeyValid alone.
    const quint64 generation = m_keyStateGeneration;
    platform::SecretStore *store = &secrets();
    platform::Settings *plain = &settings();
    bool changed = false;
    for (AIProvider provider : providers) {
        if (!providerRequiresAPIKey(provider))
            continue;
        const QString entry = apiKeyEntryName(provider);
        const auto result = co_await m_tasks.guard(platform::readMovingFromSettings(entry, *store, *plain));
        // An empty entry counts as no key.
        std::optional<QString> key;
        // A missing entry is the normal state of an unused provider and is not logged; other
        // errors are. Either way the key stays an empty optional.
        if (result.ok() && result.value && !result.value->isEmpty())
            key = *result.value;
        else if (result.error && result.error->kind != platform::SecretStoreError::Kind::NotFound)
            log().warning(
                QStringLiteral("Could not read the key entry %1: %2") .arg(entry, platform::describe(*result.error)));
        // A key the secret store refused is the user's latest: it serves for the rest of this run.
        if (m_unstoredKeys.contains(provider))
            key = m_unstoredKeys.value(provider).key;
        // The first lookup of a provider counts as a change even when it finds no key, because the
        // provider was not in the table before. Later lookups with the same result emit nothing.
        if (!m_storedKeys.contains(provider) || m_storedKeys.value(provider) != key)
            changed = true;
        m_storedKeys.insert(provider, key);
    }
    if (applyToSelected && generation == m_keyStateGeneration && providers.contains(m_selectedProvider) &&
        providerRequiresAPIKey(m_selectedProvider))
        applyKeyOfSelectedProvider();
    if (changed)
        emit connectedProvidersChanged();
}

// Refreshes the table behind connectedProviders() only; apiKey() and isAPIKeyValid() keep their
// values because applyToSelected is false.
QCoro::Task<> AIService::reloadStoredKeys()
{
    co_await m_tasks.guard(lookUpKeys(keyedProviders(), false));
}

void AIService::setSelectedProvider(AIProvider provider)
{
    // Set before the signals, so that a slot reading currentModel() or availableModels() gets the
    // answer for the new provider.
    m_selectedProvider = provider;
    emit selectedProviderChanged();
    emit availableModelsChanged();
    emit currentModelChanged();
    settings::selectedAIProvider.set(settings(), rawValue(provider));
    if (providerRequiresAPIKey(provider)) {
        // What the last lookup found, then the entry as it is stored now (at once when the
        // secret store answers at once).
        applyKeyOfSelectedProvider();
        // Has to start after applyKeyOfSelectedProvider(), which bumps the generation twice. A
        // lookup that began earlier and had to wait would find itself outdated and drop its own
        // result.
        lookUpKeys({provider}, true);
    } else {
        setApiKeyValue(QString());
        setKeyValid(true);
        // Validity says only that no key is missing. Whether the server answers is found by this
        // check and shows in connectedProviders().
        startOllamaCheckAndRefresh();
    }
}

void AIService::setSelectedProviderName(const QString &raw)
{
    if (auto provider = aiProviderFromRawValue(raw))
        setSelectedProvider(*provider);
}

void AIService::startOllamaCheckAndRefresh()
{
    // The service is passed as a parameter, not captured: the lambda is a temporary that is gone
    // after this statement, while parameters are copied into the coroutine's frame and last until
    // it ends.
    m_tasks.launch([](AIService *self) -> QCoro::Task<> {
        co_await self->m_tasks.guard(self->ollamaService().checkConnection());
        co_await self->m_tasks.guard(self->ollamaService().refreshModels());
    }(this));
}

void AIService::setCustomBaseURL(const QString &url)
{
    m_customBaseURL = url;
    emit customBaseURLChanged();
    // The member serves the property, but providerBaseURL() reads the setting at every call, so
    // both have to be written.
    settings::customProviderBaseURL.set(settings(), url);
}

void AIService::setCustomModel(const QString &model)
{
    m_customModel = model;
    emit customModelChanged();
    // Written before currentModelChanged, because currentModel() for the custom provider comes
    // from this setting through providerDefaultModel().
    settings::customProviderModel.set(settings(), model);
    if (m_selectedProvider == AIProvider::custom)
        emit currentModelChanged();
}

// Takes a name without checking that it is offered; currentModel() decides that on reading. The
// choice goes to the table and the settings, and for Ollama also to the client, whose own
// selection is used when enhanceWithOllama() gets no model.
void AIService::selectModel(const QString &model)
{
    if (model.isEmpty())
        return;
    const AIProvider provider = m_selectedProvider;
    m_selectedModels.insert(provider, model);
    settings::providerSelectedModel.set(settings(), rawValue(provider), model);
    if (provider == AIProvider::ollama)
        ollamaService().setSelectedModel(model);
    emit currentModelChanged();
}

// The choice as it was made, even if the provider no longer offers that model; currentModel() may
// then return something else.
std::optional<QString> AIService::selectedModel(AIProvider provider) const
{
    const auto it = m_selectedModels.constFind(provider);
    if (it == m_selectedModels.cend())
        return std::nullopt;
    return *it;
}

// The fixed override wins, then the user's choice if it is offered, then the default. A choice
// that is not in the list is passed over but not deleted, so it counts again once the list
// contains it. For custom the list is empty, so the default, which is the customProviderModel
// setting, always applies unless overridden.
QString AIService::currentModel() const
{
    if (m_currentModelOverride)
        return *m_currentModelOverride;
    const auto it = m_selectedModels.constFind(m_selectedProvider);
    if (it != m_selectedModels.cend() && !it->isEmpty()) {
        if (m_selectedProvider == AIProvider::ollama || availableModels().contains(*it))
            return *it;
    }
    return providerDefaultModel(m_selectedProvider, settings());
}

QStringList AIService::availableModels() const
{
    switch (m_selectedProvider) {
    case AIProvider::ollama:
        // The cast is needed because ollamaService() creates the client on first use, so this
        // const method can construct it and connect its signals.
        return const_cast<AIService *>(this)->ollamaService().availableModelNames();
    case AIProvider::openRouter:
        return m_openRouter.models();
    default:
        return providerModels(m_selectedProvider);
    }
}

// Answers from the last lookup without waiting for the secret store. Asking also creates the
// Ollama client if there is none, whichever provider is selected.
QList<AIProvider> AIService::connectedProviders() const
{
    QList<AIProvider> connected;
    for (AIProvider provider : allAIProviders()) {
        if (provider == AIProvider::ollama) {
            if (const_cast<AIService *>(this)->ollamaService().isConnected())
                connected.append(provider);
        } else if (m_storedKeys.value(provider).has_value()) {
            connected.append(provider);
        }
    }
    return connected;
}

// The callback must cope with repeated calls for one action: selecting a provider that needs a key
// emits five of these signals directly, and more when the lookup brings its result. The
// connections end when the context is destroyed.
void AIService::observeChanges(QObject *context, std::function<void()> changed)
{
    connect(this, &AIService::currentModelChanged, context, changed);
    connect(this, &AIService::selectedProviderChanged, context, changed);
    connect(this, &AIService::availableModelsChanged, context, changed);
    connect(this, &AIService::connectedProvidersChanged, context, changed);
    connect(this, &AIService::isAPIKeyValidChanged, context, changed);
    connect(this, &AIService::apiKeyChanged, context, changed);
    connect(this, &AIService::customBaseURLChanged, context, changed);
    connect(this, &AIService::customModelChanged, context, changed);
}

QStringList AIService::connectedProviderNames() const
{
    QStringList names;
    for (AIProvider provider : connectedProviders())
        names.append(rawValue(provider));
    return names;
}

QStringList AIService::enhancementProviderNames() const
{
    QStringList names;
    for (AIProvider provider : enhancementProviders())
        names.append(rawValue(provider));
    return names;
}

// From here on selectModel() still stores choices, but currentModel() keeps returning this value.
void AIService::setCurrentModel(const QString &model)
{
    m_currentModelOverride = model;
    emit currentModelChanged();
}

void AIService::setAPIKeyValid(bool valid)
{
    setKeyValid(valid);
}

// ---- keys -------------------------------------------------------------------------------------

void AIService::saveAPIKey(const QString &key, std::function<void(bool)> completion)
{
    // Here the completion runs before this method returns; otherwise it runs once the check and
    // the write are done. It may be empty.
    if (!providerRequiresAPIKey(m_selectedProvider)) {
        if (completion)
            completion(true);
        return;
    }
    m_tasks.launch([](AIService *self, QString key, std::function<void(bool)> completion) -> QCoro::Task<> {
        const bool verdict = co_await self->m_tasks.guard(self->saveAPIKey(std::move(key)));
        if (completion)
            completion(verdict);
    }(this, key, std::move(completion)));
}

void AIService::verifyAndSaveAPIKey(const QString &key)
{
    QPointer<AIService> self(this);
    saveAPIKey(key, [self](bool valid) {
        if (self)
            emit self->apiKeySaveFinished(valid);
    });
}

void AIService::removeAPIKey()
{
    clearAPIKey();
}

QCoro::Task<bool> AIService::saveAPIKey(QString key)
{
    // The key belongs to the provider the user chose when the save began, whatever is selected
    // by the time the service has answered.
    const AIProvider provider = m_selectedProvider;
    if (!providerRequiresAPIKey(provider))
        co_return true;
    // verifyAPIKey() is a plain function that reads the selection when called, so the check goes
    // to the same provider that was noted above.
    const bool valid = co_await m_tasks.guard(verifyAPIKey(key));
    const bool stillSelected = m_selectedProvider == provider;
    if (!valid) {
        // A key that did not pass its check replaces nothing: a provider that still has its
        // stored, working key goes on using it; only one without a key is marked invalid.
        if (stillSelected && !m_storedKeys.value(provider))
            setKeyValid(false);
        co_return false;
    }
    if (stillSelected) {
        setApiKeyValue(key);
        setKeyValid(true);
    }
    // Entered before the write, so the provider counts as ready while the secret store is still
    // working.
    m_storedKeys.insert(provider, key);
    emit connectedProvidersChanged();

    const QString entry = apiKeyEntryName(provider);
    // Taken now because they are used after the write, when the service may be gone. The
    // notification center and the settings must therefore outlive a pending write.
    platform::NotificationCenter *center = &this->center();
    platform::Settings *plain = &settings();
    // The write is not cancelled with this instance (a model card's may go first): what it
    // did is still announced to the others.
    QPointer<AIService> self(this);
    // unguarded: the write's end is told also when the service went (members only through self)
    const auto written = co_await secrets().write(entry, key);
    // The settings' entry of the same name goes only after the secret store has accepted the key;
    // removed earlier, a refused write would lose that copy too.
    if (written.ok() && plain->contains(entry))
        plain->remove(entry);
    // A refusal is kept, so that the panel can say the key lasts for this run only.
    if (self)
        self->noteKeyWrite(provider, key, written);
    // Must follow noteKeyWrite(): the notification makes this instance look its keys up again, and
    // a refused key survives that only by being in m_unstoredKeys.
    center->post(QString(Name::aiProviderKeyChanged));
    // True means that the provider accepted the key, even if the secret store refused it;
    // keyNotStoredReason() tells the difference.
    co_return true;
}

// A success clears an earlier refusal and signals only if there was one; a failure replaces the
// earlier key and reason.
void AIService::noteKeyWrite(AIProvider provider, const QString &key, const platform::SecretResult<bool> &written)
{
    if (written.ok()) {
        if (m_unstoredKeys.remove(provider) > 0)
            emit keyStorageChanged();
        return;
    }
    log().error(QStringLiteral("🔑 Could not store the key of %1: %2")
                    .arg(rawValue(provider), platform::describe(*written.error)));
    m_unstoredKeys.insert(provider, UnstoredKey{key, platform::describe(*written.error)});
    emit keyStorageChanged();
}

std::optional<QString> AIService::keyNotStoredReason(AIProvider provider) const
{
    const auto it = m_unstoredKeys.constFind(provider);
    if (it == m_unstoredKeys.cend())
        return std::nullopt;
    return it->reason;
}

QCoro::Task<bool> AIService::verifyAPIKey(QString key)
{
    return verifyKey(m_selectedProvider, std::move(key));
}

// Not a coroutine, so the model is settled at the call and a later change of selection does not
// affect a running check.
QCoro::Task<bool> AIService::verifyKey(AIProvider provider, QString key)
{
    return m_keyChecks.verify(provider, std::move(key), modelFor(provider));
}

// A refused key comes before the looked-up one, because it is the newer of the two. An empty text
// means no key.
QString AIService::apiKeyFor(AIProvider provider) const
{
    if (provider == m_selectedProvider)
        return m_apiKey;
    if (const auto it = m_unstoredKeys.constFind(provider); it != m_unstoredKeys.cend())
        return it->key;
    return m_storedKeys.value(provider).value_or(QString());
}

QString AIService::modelFor(AIProvider provider) const
{
    if (provider == m_selectedProvider)
        return currentModel();
    // For a provider that is not selected, only the fixed lists are consulted. They are empty for
    // OpenRouter, Ollama and custom, so these get their default model here even when a choice is
    // stored.
    const auto it = m_selectedModels.constFind(provider);
    if (it != m_selectedModels.cend() && !it->isEmpty() && providerModels(provider).contains(*it))
        return *it;
    return providerDefaultModel(provider, settings());
}

// Stores without asking the provider's service. Unlike saveAPIKey(), the result tells whether the
// secret store took the key.
QCoro::Task<bool> AIService::storeKey(AIProvider provider, QString key)
{
    if (!providerRequiresAPIKey(provider))
        co_return true;
    if (provider == m_selectedProvider) {
        setApiKeyValue(key);
        setKeyValid(true);
    }
    m_storedKeys.insert(provider, key);
    emit connectedProvidersChanged();
    const QString entry = apiKeyEntryName(provider);
    platform::NotificationCenter *center = &this->center();
    platform::Settings *plain = &settings();
    QPointer<AIService> self(this);
    // unguarded: the write's end is told also when the service went (members only through self)
    const auto written = co_await secrets().write(entry, key);
    if (written.ok() && plain->contains(entry))
        plain->remove(entry);
    if (self)
        self->noteKeyWrite(provider, key, written);
    center->post(QString(Name::aiProviderKeyChanged));
    co_return written.ok();
}

QCoro::Task<> AIService::removeKey(AIProvider provider)
{
    if (!providerRequiresAPIKey(provider))
        co_return;
    if (provider == m_selectedProvider) {
        setApiKeyValue(QString());
        setKeyValid(false);
    }
    // An empty optional instead of no entry: the provider counts as looked up and without a key,
    // so a lookup that finds nothing reports no change.
    m_storedKeys.insert(provider, std::nullopt);
    emit connectedProvidersChanged();
    // Has to happen before the notification, or the lookup it starts would bring the refused key
    // back.
    if (m_unstoredKeys.remove(provider) > 0)
        emit keyStorageChanged();
    const QString entry = apiKeyEntryName(provider);
    if (settings().contains(entry))
        settings().remove(entry);
    platform::NotificationCenter *center = &this->center();
    // unguarded: the others hear of the removal also when the service went (no member after)
    const auto removed = co_await secrets().remove(entry);
    if (!removed.ok())
        log().error(QStringLiteral("🔑 Could not remove the key of %1: %2")
                        .arg(rawValue(provider), platform::describe(*removed.error)));
    center->post(QString(Name::aiProviderKeyChanged));
}

QCoro::Task<> AIService::clearAPIKey()
{
    co_await m_tasks.guard(removeKey(m_selectedProvider));
}

// ---- the local Ollama server --------------------------------------------------------------------

OllamaService &AIService::ollamaService()
{
    if (!m_ollamaService) {
        m_ollamaService = std::make_unique<OllamaService>(settings(), http());
        connect(m_ollamaService.get(), &OllamaService::isConnectedChanged, this, &AIService::connectedProvidersChanged);
        // The list is forwarded only while Ollama is selected, since availableModels() describes
        // the selected provider; the connection state is forwarded regardless, as it affects
        // connectedProviders().
        connect(m_ollamaService.get(), &OllamaService::availableModelsChanged, this, [this] {
            if (m_selectedProvider == AIProvider::ollama)
                emit availableModelsChanged();
        });
    }
    return *m_ollamaService;
}

QCoro::Task<Expected<QString, OllamaError>> AIService::enhanceWithOllama(QString text, QString systemPrompt,
                                                                         std::optional<QString> model)
{
    QPointer<OllamaService> client(&ollamaService());
    // Logged before the call below, which moves the model away.
    log().notice(QStringLiteral("🔄 Sending transcription to Ollama for enhancement (model: %1)")
                     .arg(model.value_or(client->selectedModel())));
    auto result = co_await m_tasks.guard(client->enhance(std::move(text), std::move(systemPrompt), std::move(model)));
    if (result)
        log().notice(
            QStringLiteral("✅ Ollama enhancement completed successfully (%1 characters)").arg(graphemeCount(*result)));
    else
        log().notice(
            QStringLiteral("❌ Ollama enhancement failed: %1").arg(platform::loggableText(result.error().description)));
    co_return result;
}

// ---- OpenRouter -----------------------------------------------------------------------------------

void AIService::openRouterModelsArrived()
{
    if (m_selectedProvider != AIProvider::openRouter)
        return;
    const QStringList &models = m_openRouter.models();
    // currentModel() also gives the default when the user's choice is missing from the new list.
    // The first listed model then replaces that choice, in the settings too. An empty list changes
    // no choice.
    if (!models.isEmpty() && currentModel() == providerDefaultModel(AIProvider::openRouter, settings()))
        selectModel(models.first());
    emit availableModelsChanged();
    emit currentModelChanged();
}

} // namespace talvoro
