/*
 * Rewrites a transcript by asking a language model, and keeps the prompts and switches that shape
 * the request. enhance() runs makeRequestWithRetry(), which calls makeRequest() for each attempt;
 * that builds the system message, resolves the target and either hands over to Ollama or sends a
 * paced HTTP request. The setters change the member first, then signal, then store, so slots read
 * the new value. An EnhancementChoice replaces the live prompt and context switches for one
 * request. Construction must load the stored prompts before the built-in ones are merged, because
 * merging saves the list.
 */
#include "Services/AIEnhancementService.h"
#include "Models/SettingsSchema.h"

#include "Models/JsonCoding.h"
#include "Models/PredefinedPrompts.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/NotificationNames.h"
#include "Platform/Required.h"
#include "Platform/Settings.h"
#include "Services/AIEnhancementOutputFilter.h"
#include "Services/CloudTranscription/CloudRequestSupport.h"
#include "Services/DictionaryContextService.h"
#include "Services/ScreenCaptureService.h"
#include "Services/SelectedTextService.h"
#include "Services/TextUnits.h"

#if __has_include("Services/AIProvider.h")
#include "Services/AIProvider.h"
// When the header is absent the macro stays undefined, which #if reads as 0, so the
// provider-dependent blocks below drop out.
#define TALVORO_HAVE_AI_PROVIDER_TABLE 1
#endif

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPointer>
#include <QStringDecoder>

using namespace std::chrono_literals;

namespace talvoro {

namespace Names = platform::NotificationName;

// ---- errors ---------------------------------------------------------------------------

EnhancementError EnhancementError::make(Kind kind)
{
    // The last two kinds carry a text that comes from elsewhere, through custom() or transport(),
    // so they get an empty description here.
    switch (kind) {
    case Kind::notConfigured:
        return {QStringLiteral("AI provider not configured. Please check your API key."), kind};
    case Kind::invalidResponse:
        return {QStringLiteral("Invalid response from AI provider."), kind};
    case Kind::enhancementFailed:
        return {QStringLiteral("AI enhancement failed to process the text."), kind};
    case Kind::networkError:
        return {QStringLiteral("Network connection failed. Check your internet."), kind};
    case Kind::serverError:
        return {QStringLiteral("The AI provider's server encountered an error. Please try again later."), kind};
    case Kind::rateLimitExceeded:
        return {QStringLiteral("Rate limit exceeded. Please try again later."), kind};
    case Kind::customError:
    case Kind::transport:
        break;
    }
    return {QString(), kind};
}

EnhancementError EnhancementError::transport(const platform::HttpResponse &response)
{
    // The response's own error text wins; its general description fills in when that is empty. The
    // transport error is kept as well, because urlErrorCode() derives the retry decision from it.
    EnhancementError error{response.errorText.isEmpty() ? response.errorDescription() : response.errorText,
                           Kind::transport, response.transportError};
    return error;
}

int EnhancementError::urlErrorCode() const
{
    using T = platform::HttpResponse::TransportError;
    // 0 means "not a transport failure", and -1 at the end means one without a code of its own.
    // makeRequestWithRetry() tries again for timed out (-1001), connection closed (-1005) and not
    // connected (-1009); a change to these numbers must be made there too.
    if (kind != Kind::transport)
        return 0;
    switch (transportError) {
    case T::TimedOut:
        return -1001;
    case T::HostNotFound:
        return -1003;
    case T::ConnectionRefused:
        return -1004;
    case T::ConnectionClosed:
        return -1005;
    case T::NotConnected:
        return -1009;
    case T::Cancelled:
        return -999;
    case T::Tls:
        return -1200;
    case T::Other:
    case T::None:
        break;
    }
    return -1;
}

// ---- construction ---------------------------------------------------------------------

AIEnhancementService::AIEnhancementService(AIService *aiService, platform::ModelContext *modelContext,
                                           AIEnhancementEnvironment environment, QObject *parent)
    : QObject(parent),
      m_aiService(aiService),
      m_env(std::move(environment)),
      m_settings(platform::required(m_env.settings, "AIEnhancementService: settings")),
      m_center(platform::required(m_env.notificationCenter, "AIEnhancementService: notification centre")),
      m_clock(platform::required(m_env.clock, "AIEnhancementService: clock")),
      m_http(platform::required(m_env.httpClient, "AIEnhancementService: HTTP client")),
      m_ownDictionary(m_env.dictionaryContext ? nullptr : std::make_unique<DictionaryContextService>(m_settings)),
      m_dictionary(m_env.dictionaryContext ? *m_env.dictionaryContext : *m_ownDictionary),
      m_modelContext(modelContext)
{
    // A dictionary service is owned here only when the environment supplies none. m_dictionary
    // refers to whichever one applies, so the owned one has to live as long as the service.
    construct();
}

AIEnhancementService::~AIEnhancementService()
{
    // construct() registered its observer under this object; removing it keeps the centre from
    // holding a callback for a destroyed service.
    m_center.removeObservers(this);
}

void AIEnhancementService::construct()
{
    m_screenCaptureService =
        m_env.makeScreenCaptureService ? m_env.makeScreenCaptureService() : std::make_unique<ScreenCaptureService>();
    // A supplied factory may return null. Later methods use the capture service without a check,
    // so it must be set from here on.
    if (!m_screenCaptureService)
        m_screenCaptureService = std::make_unique<ScreenCaptureService>();

    // Initial values: no handler runs for them.
    m_isEnhancementEnabled = settings::isAIEnhancementEnabled.get(m_settings);
    m_useClipboardContext = settings::useClipboardContext.get(m_settings);
    m_useScreenCaptureContext = settings::useScreenCaptureContext.get(m_settings);

    const QString promptsKey = settings::customPrompts;
    if (const auto stored = m_settings.value(promptsKey)) {
        // The list may be stored as bytes or as text; both are brought to UTF-8 bytes for the JSON
        // reader.
        const QByteArray data =
            stored->typeId() == QMetaType::QByteArray ? stored->toByteArray() : stored->toString().toUtf8();
        auto decoded = CustomPrompt::listFromJson(data);
        if (decoded) {
            m_prompts = decoded.value();
        } else {
            // Keep the user's prompts: the unreadable list is set aside before the built-in
            // prompts are written over it.
            settings::customPromptsUnreadable.set(m_settings, data);
            m_logger.warning(QStringLiteral("The stored prompt list could not be read; it is kept under \"%1\"") .arg(
                settings::customPromptsUnreadable));
        }
    }

    // Going through the setter means that a null id is treated as no selection and its stored
    // value is removed.
    if (const auto text = settings::selectedPromptId.stored(m_settings))
        setSelectedPromptId(uuidFromJsonString(*text));

    // With enhancement on, a selection that names no loaded prompt is replaced by the first one.
    // The built-in prompts are not merged yet, so only stored prompts count here, and an empty
    // list clears the selection.
    if (m_isEnhancementEnabled) {
        const bool names = m_selectedPromptId && activePrompt().has_value();
        if (!names)
            setSelectedPromptId(m_prompts.isEmpty() ? std::nullopt : std::optional<QUuid>(m_prompts.first().id));
    }

    QPointer<AIEnhancementService> self(this);
    // The reaction is queued, so it runs on a later turn of the event loop and not inside the call
    // that posts the notification. The service may be destroyed in between, which is why self is
    // tested both when the notification arrives and when the queued call runs.
    m_center.addObserver(QString(Names::aiProviderKeyChanged), this, [self](const platform::Notification &) {
        if (self)
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self)
                        self->handleAPIKeyChange();
                },
                Qt::QueuedConnection);
    });

    // This must come after the stored list is loaded: it saves m_prompts, and would otherwise
    // write the built-in prompts over the user's own.
    initializePredefinedPrompts();
}

void AIEnhancementService::initializePredefinedPrompts()
{
    for (const CustomPrompt &builtIn : PredefinedPrompts::createDefaultPrompts()) {
        // Each round works on a copy and hands it to setCustomPrompts(), so the list is saved and
        // signalled once for each built-in prompt. A missing one is appended; a present one keeps
        // its place in the list.
        QList<CustomPrompt> list = m_prompts;
        auto it = std::find_if(list.begin(), list.end(), [&](const CustomPrompt &p) { return p.id == builtIn.id; });
        if (it == list.end()) {
            list.append(builtIn);
        } else {
            // The program's current wording replaces the stored one, while the user's active flag
            // and trigger words survive. Edits to other fields of a built-in prompt therefore last
            // only until the next start.
            CustomPrompt updated = builtIn;
            updated.isActive = it->isActive;
            updated.triggerWords = it->triggerWords;
            updated.isPredefined = true;
            *it = updated;
        }
        setCustomPrompts(std::move(list));
    }
}

void AIEnhancementService::handleAPIKeyChange()
{
    // Signalled even when the key is still valid, so that views read the key's state again. A
    // missing AI service counts as having no valid key and switches enhancement off.
    emit changed();
    if (!(m_aiService && m_aiService->isAPIKeyValid()))
        setEnhancementEnabled(false);
}

// ---- switches and prompts -------------------------------------------------------------

void AIEnhancementService::setEnhancementEnabled(bool enabled)
{
    // The member is set before the signals, so a slot that asks for the state sees the new value.
    // The setting is written only after the slots have run.
    m_isEnhancementEnabled = enabled;
    emit isEnhancementEnabledChanged();
    emit changed();
    settings::isAIEnhancementEnabled.set(m_settings, enabled);
    // Switching on without a selection picks the first prompt. An id that is already set is left
    // alone here, even if no prompt has it.
    if (enabled && !m_selectedPromptId)
        setSelectedPromptId(m_prompts.isEmpty() ? std::nullopt : std::optional<QUuid>(m_prompts.first().id));
}

void AIEnhancementService::setUseClipboardContext(bool use)
{
    m_useClipboardContext = use;
    emit changed();
    settings::useClipboardContext.set(m_settings, use);
}

void AIEnhancementService::observeChanges(QObject *context, std::function<void()> changed)
{
    // Most setters emit their own signal and changed(), so one change can call back more than
    // once: setEnhancementEnabled() does so at least twice. The callback should bear repetition.
    // The connections end when context is destroyed.
    connect(this, &AIEnhancementService::changed, context, changed);
    connect(this, &AIEnhancementService::isEnhancementEnabledChanged, context, changed);
    connect(this, &AIEnhancementService::selectedPromptChanged, context, changed);
    connect(this, &AIEnhancementService::customPromptsChanged, context, changed);
}

void AIEnhancementService::setUseScreenCaptureContext(bool use)
{
    m_useScreenCaptureContext = use;
    emit changed();
    settings::useScreenCaptureContext.set(m_settings, use);
}

void AIEnhancementService::setCustomPrompts(QList<CustomPrompt> prompts)
{
    // Adding, updating, deleting and merging all pass through here, which keeps the list in
    // memory, the signals and the stored JSON in step.
    m_prompts = std::move(prompts);
    emit customPromptsChanged();
    emit changed();
    const QByteArray data = QJsonDocument(CustomPrompt::listToJson(m_prompts)).toJson(QJsonDocument::Compact);
    settings::customPrompts.set(m_settings, data);
}

QList<QUuid> AIEnhancementService::promptIds() const
{
    QList<QUuid> ids;
    for (const auto &prompt : m_prompts)
        ids.append(prompt.id);
    return ids;
}

QString AIEnhancementService::selectedPromptIdText() const
{
    // Empty text stands for no selection.
    return m_selectedPromptId ? uuidJsonString(*m_selectedPromptId) : QString();
}

void AIEnhancementService::setSelectedPromptId(std::optional<QUuid> id)
{
    // A null UUID is the same as no selection, so m_selectedPromptId never holds one.
    if (id && id->isNull())
        id.reset();
    m_selectedPromptId = id;
    emit selectedPromptChanged();
    emit changed();
    // Clearing removes the stored key instead of writing an empty text, so the next start finds no
    // selection to restore.
    if (id)
        settings::selectedPromptId.set(m_settings, uuidJsonString(*id));
    else
        settings::selectedPromptId.remove(m_settings);
}

std::optional<CustomPrompt> AIEnhancementService::activePrompt() const
{
    if (!m_selectedPromptId)
        return std::nullopt;
    for (const auto &prompt : m_prompts)
        if (prompt.id == *m_selectedPromptId)
            return prompt;
    // Also reached when the selected id belongs to a prompt that is no longer in the list.
    return std::nullopt;
}

void AIEnhancementService::addPrompt(const QString &title, const QString &promptText, PromptIcon icon,
                                     std::optional<QString> description, QStringList triggerWords,
                                     bool useSystemInstructions)
{
    CustomPrompt prompt{.id = QUuid::createUuid(),
                        .title = title,
                        .promptText = promptText,
                        .isActive = false,
                        .icon = icon,
                        .description = std::move(description),
                        .isPredefined = false,
                        .triggerWords = std::move(triggerWords),
                        .useSystemInstructions = useSystemInstructions};
    // The setter takes a whole list, so the change is made on a copy and then moved in.
    QList<CustomPrompt> list = m_prompts;
    list.append(prompt);
    setCustomPrompts(std::move(list));
    // The only prompt in the list is selected at once. This follows the setter because m_prompts
    // has to hold the new prompt by then.
    if (m_prompts.size() == 1)
        setSelectedPromptId(prompt.id);
}

void AIEnhancementService::updatePrompt(const CustomPrompt &prompt)
{
    QList<CustomPrompt> list = m_prompts;
    auto it = std::find_if(list.begin(), list.end(), [&](const CustomPrompt &p) { return p.id == prompt.id; });
    // An unknown id changes nothing: no prompt is added, no signal is sent and nothing is stored.
    if (it == list.end())
        return;
    *it = prompt;
    setCustomPrompts(std::move(list));
}

void AIEnhancementService::deletePrompt(const CustomPrompt &prompt)
{
    QList<CustomPrompt> list = m_prompts;
    list.removeIf([&](const CustomPrompt &p) { return p.id == prompt.id; });
    setCustomPrompts(std::move(list));
    // False when nothing is selected. The list has already shrunk, so first() is a remaining
    // prompt; when none remain, the selection is cleared.
    if (m_selectedPromptId == prompt.id)
        setSelectedPromptId(m_prompts.isEmpty() ? std::nullopt : std::optional<QUuid>(m_prompts.first().id));
}

// ---- captured context -----------------------------------------------------------------

QCoro::Task<std::optional<QString>> AIEnhancementService::captureClipboardContext(std::optional<bool> use)
{
    std::optional<QString> text;
    // The clipboard is read only while its context is switched on.
    if (!use.value_or(m_useClipboardContext)) {
    } else if (m_env.readClipboard) {
        text = co_await m_tasks.guard(m_env.readClipboard());
    } else if (const auto *clipboard = QGuiApplication::clipboard()) {
        // The clipboard may offer no data or something other than text, such as an image; the
        // result is then empty, the same as with the context switched off.
        const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard);
        if (data && data->hasText())
            text = data->text();
    }
    co_return text;
}

QCoro::Task<std::optional<QString>> AIEnhancementService::captureScreenContext(std::optional<bool> use)
{
    // No capture and no recognition while the screen context is switched off.
    if (!use.value_or(m_useScreenCaptureContext))
        co_return std::nullopt;
    ScreenCaptureService *capture = m_screenCaptureService.get();
    co_return co_await m_tasks.guard(capture->captureAndExtractText());
}

void AIEnhancementService::clearCapturedContexts()
{
    m_screenCaptureService->dropRunningCapture();
}

EnhancementChoice AIEnhancementService::usersChoice() const
{
    // A copy of the live settings, so later changes to the switches do not reach a request made
    // with it. Provider and model are not filled in; currentTarget() then falls back to the
    // selected provider and its model.
    EnhancementChoice choice;
    choice.promptId = m_selectedPromptId;
    choice.useClipboardContext = m_useClipboardContext;
    choice.useScreenCaptureContext = m_useScreenCaptureContext;
    return choice;
}

// ---- system message -------------------------------------------------------------------

std::optional<CustomPrompt> AIEnhancementService::promptFor(const std::optional<EnhancementChoice> &choice) const
{
    if (!choice)
        return activePrompt();
    // A choice without a prompt id means "no prompt" and does not fall back to the live selection.
    if (!choice->promptId)
        return std::nullopt;
    for (const auto &prompt : m_prompts)
        if (prompt.id == *choice->promptId)
            return prompt;
    return std::nullopt;
}

QString AIEnhancementService::getSystemMessage(EnhancementPrompt, const std::optional<EnhancementChoice> &choice)
{
    // The captured context is the choice's own (a dictation's); without a choice there is none.
    const CapturedContext captured = choice ? choice->context : CapturedContext{};
    const bool useClipboard = choice ? choice->useClipboardContext : m_useClipboardContext;
    const bool useScreen = choice ? choice->useScreenCaptureContext : m_useScreenCaptureContext;
    // The selection is read when the message is built, so a retry reads it again and may send a
    // different text. Neither context switch governs it.
    const std::optional<QString> selected =
        m_env.fetchSelectedText ? m_env.fetchSelectedText() : SelectedTextService::fetchSelectedText();
    QString context;
    if (selected && !selected->isEmpty())
        context += QStringLiteral("\n\n<CURRENTLY_SELECTED_TEXT>\n") + *selected +
                                  QStringLiteral("\n</CURRENTLY_SELECTED_TEXT>");
    // Both conditions count: the switch must be on and the text must have been captured. Text that
    // is present while the switch is off stays out of the message.
    if (useClipboard && captured.clipboard && !captured.clipboard->isEmpty())
        context += QStringLiteral("\n\n<CLIPBOARD_CONTEXT>\n") + *captured.clipboard +
                                  QStringLiteral("\n</CLIPBOARD_CONTEXT>");
    const std::optional<QString> &window = captured.screen;
    if (useScreen && window && !window->isEmpty())
        context +=
            QStringLiteral("\n\n<CURRENT_WINDOW_CONTEXT>\n") + *window + QStringLiteral("\n</CURRENT_WINDOW_CONTEXT>");
    const QString vocabulary = m_dictionary.getDictionaryContext();
    if (!vocabulary.isEmpty())
        context += QStringLiteral("\n\n<DICTIONARY_CONTEXT>") + vocabulary + QStringLiteral("\n</DICTIONARY_CONTEXT>");

    QString instructions;
    // The assistant prompt goes out with its own text as it is; other prompts go through
    // finalPromptText().
    if (const auto active = promptFor(choice)) {
        instructions =
            active->id == PredefinedPrompts::assistantPromptId() ? active->promptText : active->finalPromptText();
    } else {
        // With no prompt to use, the built-in default is looked up by id, and the first prompt
        // stands in if it is not in the list.
        const auto it = std::find_if(m_prompts.cbegin(), m_prompts.cend(), [](const CustomPrompt &p) {
            return p.id == PredefinedPrompts::defaultPromptId();
        });
        if (it != m_prompts.cend())
            instructions = it->finalPromptText();
        else if (!m_prompts.isEmpty())
            instructions = m_prompts.first().finalPromptText();
        // An empty list: the context sections alone.
    }
    return instructions + context;
}

// ---- requests -------------------------------------------------------------------------

EnhancementTarget AIEnhancementService::currentTarget(const std::optional<EnhancementChoice> &choice) const
{
    // A target from the environment replaces the whole provider lookup; of the choice, only a
    // non-empty model is applied to it.
    if (m_env.requestTarget) {
        EnhancementTarget target = m_env.requestTarget();
        if (choice && choice->model && !choice->model->isEmpty())
            target.model = *choice->model;
        return target;
    }
    EnhancementTarget target;
    if (!m_aiService)
        return target;
    // This value remains only without the provider table; otherwise the model is set again below.
    target.model = m_aiService->currentModel();
#if TALVORO_HAVE_AI_PROVIDER_TABLE
    AIProvider provider = m_aiService->selectedProvider();
    // A provider name that is not recognised keeps the selected provider.
    if (choice && choice->provider) {
        if (const auto chosen = aiProviderFromRawValue(*choice->provider))
            provider = *chosen;
    }
    // The provider has to be settled first, because the fallback is that provider's model. A
    // choice that names another provider but no model, or an empty one, gets the model kept for
    // that provider and not the selected provider's.
    target.model = choice && choice->model && !choice->model->isEmpty() ? *choice->model
                                                                         : m_aiService->modelFor(provider);
    // Only two providers have a format of their own; the others are addressed as chat completions.
    target.kind = provider == AIProvider::anthropic ? EnhancementTarget::Kind::anthropicMessages
                  : provider == AIProvider::ollama  ? EnhancementTarget::Kind::ollama
                                                    : EnhancementTarget::Kind::chatCompletions;
    target.endpoint = providerBaseURL(provider, m_settings);
    target.apiKey = m_aiService->apiKeyFor(provider);
#endif
    return target;
}

QCoro::Task<Expected<QString, EnhancementError>> AIEnhancementService::ollamaRewrite(QString text, QString systemPrompt,
                                                                                     QString model)
{
    // The environment's function takes precedence over the AI service.
    if (m_env.enhanceWithOllama)
        co_return co_await m_tasks.guard(
            m_env.enhanceWithOllama(std::move(text), std::move(systemPrompt), std::move(model)));
#if TALVORO_HAVE_AI_PROVIDER_TABLE
    if (m_aiService) {
        // An empty model becomes "none named", which leaves the choice of model to the client.
        std::optional<QString> named;
        if (!model.isEmpty())
            named = model;
        auto reply = co_await m_tasks.guard(
            m_aiService->enhanceWithOllama(std::move(text), std::move(systemPrompt), std::move(named)));
        if (reply)
            co_return reply.value();
        co_return EnhancementError::custom(platform::loggableText(reply.error().description));
    }
#endif
    // Nothing can answer. The empty text makes makeRequest() put its general Ollama message in its
    // place.
    co_return EnhancementError::custom(QString());
}

QCoro::Task<bool> AIEnhancementService::waitForRateLimit(platform::CancellationToken cancellation)
{
    if (cancellation.isCancelled())
        co_return false;
    // The first request has no predecessor and goes out at once. Later ones wait for what is left
    // of the interval: were it 1000 ms, with 400 ms gone since the last request, the pause would
    // be 600 ms. The monotonic clock keeps this independent of changes to the system time.
    if (m_lastRequestTime) {
        const auto elapsed = m_clock.monotonicNow() - *m_lastRequestTime;
        if (elapsed < rateLimitInterval) {
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(rateLimitInterval - elapsed);
            const bool waited = co_await m_tasks.guard(platform::cancellableSleep(m_clock, remaining, cancellation));
            if (!waited)
                co_return false;
        }
    }
    // Noted after the wait, so the next gap is measured from when this request was let through. A
    // cancelled wait returns earlier and leaves the old time in place.
    m_lastRequestTime = m_clock.monotonicNow();
    co_return true;
}

namespace {

// Finds the answer in a reply: content[0].text for Anthropic, else choices[0].message.content.
// Each level's type is checked before it is entered, and a mismatch gives none, which the caller
// turns into enhancementFailed. An empty string is still an answer.
std::optional<QString> stringAt(const QJsonDocument &document, bool anthropic)
{
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject top = document.object();
    if (anthropic) {
        const QJsonValue content = top.value(QLatin1String("content"));
        if (!content.isArray() || content.toArray().isEmpty() || !content.toArray().first().isObject())
            return std::nullopt;
        const QJsonValue text = content.toArray().first().toObject().value(QLatin1String("text"));
        return text.isString() ? std::optional<QString>(text.toString()) : std::nullopt;
    }
    const QJsonValue choices = top.value(QLatin1String("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty() || !choices.toArray().first().isObject())
        return std::nullopt;
    const QJsonValue message = choices.toArray().first().toObject().value(QLatin1String("message"));
    if (!message.isObject())
        return std::nullopt;
    const QJsonValue text = message.toObject().value(QLatin1String("content"));
    return text.isString() ? std::optional<QString>(text.toString()) : std::nullopt;
}

} // namespace

QCoro::Task<Expected<QString, EnhancementError>>
AIEnhancementService::makeRequest(QString text, EnhancementPrompt mode, platform::CancellationToken cancellation,
                                  std::optional<EnhancementChoice> choice, SentMessages *sent)
{
    using Kind = EnhancementError::Kind;
    if (!isConfigured())
        co_return EnhancementError::make(Kind::notConfigured);
    // Empty input succeeds without a request. The configuration is checked first, so empty text
    // still fails when no provider is set up.
    if (text.isEmpty())
        co_return QString();

    const QString userMessage = QStringLiteral("\n<TRANSCRIPT>\n") + text + QStringLiteral("\n</TRANSCRIPT>");
    const QString systemMessage = getSystemMessage(mode, choice);
    // Recorded before anything is sent, so the messages can be looked up after a failure too. Each
    // retry overwrites them, and *sent ends up with those of the last attempt.
    m_lastSystemMessageSent = systemMessage;
    m_lastUserMessageSent = userMessage;
    if (sent)
        *sent = {systemMessage, userMessage};
    emit changed();
    // The messages hold the transcript and the captured context: debug level only.
    m_logger.debug(QStringLiteral("AI Enhancement - System Message: ") + systemMessage);
    m_logger.debug(QStringLiteral("AI Enhancement - User Message: ") + userMessage);

    // Ollama requests leave the method in this branch, so they neither wait for the rate limit nor
    // update its time.
    if (currentTarget(choice).kind == EnhancementTarget::Kind::ollama) {
        // A model the choice names (a configuration's) is asked; else the local client's own.
        const QString model = choice && choice->model ? *choice->model : QString();
        auto reply = co_await m_tasks.guard(ollamaRewrite(userMessage, systemMessage, model));
        if (!reply) {
            const QString message = reply.error().description;
            co_return EnhancementError::custom(message.isEmpty() ? QStringLiteral("An unknown Ollama error occurred.")
                                                                 : message);
        }
        co_return AIEnhancementOutputFilter::filter(reply.value());
    }

    const bool waited = co_await m_tasks.guard(waitForRateLimit(cancellation));
    if (!waited) {
        m_logger.notice(QStringLiteral("The enhancement was cancelled before its request was sent"));
        co_return cancellationError();
    }

    // Resolved again because the settings may have changed during the wait; the earlier call only
    // decided whether Ollama is asked.
    const EnhancementTarget target = currentTarget(choice);
    const QUrl url(target.endpoint, QUrl::StrictMode);
    // Only an absolute address with a host passes. "localhost/v1" has no scheme, so it counts as
    // relative and is refused. notConfigured is not a retried kind, so the caller gets this answer
    // at once.
    if (target.endpoint.isEmpty() || !url.isValid() || url.isRelative() || url.host().isEmpty())
        co_return EnhancementError::make(Kind::notConfigured);
    if (!cloud::isPermittedAddress(url)) {
        // The key would travel in the clear to another machine.
        m_logger.warning(QStringLiteral("No enhancement request is sent to %1: keys go only to https addresses or "
                                        "to a server on this machine")
                                            .arg(platform::redactedUrl(url)));
        co_return EnhancementError::make(Kind::notConfigured);
    }

    const bool anthropic = target.kind == EnhancementTarget::Kind::anthropicMessages;
    QJsonObject body;
    body.insert(QStringLiteral("model"), target.model);
    platform::HttpRequest request;
    request.method = QStringLiteral("POST");
    request.url = url;
    request.setHeader("Content-Type", "application/json");
    if (anthropic) {
        request.setHeader("x-api-key", target.apiKey.toUtf8());
        request.setHeader("anthropic-version", "2023-06-01");
        // Anthropic's interface requires a limit on the answer's length, and takes the system
        // message as a field of its own, not as an entry in messages.
        body.insert(QStringLiteral("max_tokens"), 8192);
        body.insert(QStringLiteral("system"), systemMessage);
        body.insert(QStringLiteral("messages"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                                        {QStringLiteral("content"), userMessage}}});
    } else {
        request.setHeader("Authorization", "Bearer " + target.apiKey.toUtf8());
        // Here the system message is the first entry in messages, ahead of the user's.
        body.insert(QStringLiteral("messages"),
                                   QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                                           {QStringLiteral("content"), systemMessage}},
                                                          QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                                       {QStringLiteral("content"), userMessage}}});
        // Compared in lower case, so "GPT-5-mini" gets 1.0 as well; a name that merely contains
        // "gpt-5" further on gets 0.3.
        const bool gpt5 = TextUnits::lowercased(target.model).startsWith(QStringLiteral("gpt-5"));
        body.insert(QStringLiteral("temperature"), gpt5 ? 1.0 : 0.3);
        // The answer has to arrive as one JSON document, because the code below parses the whole
        // body at once.
        body.insert(QStringLiteral("stream"), false);
    }
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.setStallTimeout(m_requestTimeout);
    // The caller's cancellation aborts the exchange, on a later turn of the event loop (never
    // inside cancel(), whose caller does not expect this enhancement to end there).
    if (cancellation.isCancelled())
        co_return cancellationError();
    // The request holds a bare pointer to this object, so it must live until send() has finished;
    // as a local of the coroutine, it does. The callback holds a QPointer, because a queued call
    // may run after the object is gone.
    auto abort = std::make_unique<platform::HttpCancellation>();
    request.cancellation = abort.get();
    const auto subscription = cancellation.onCancel([abort = QPointer<platform::HttpCancellation>(abort.get())] {
        QMetaObject::invokeMethod(
            abort.data(), [abort] { if (abort) abort->cancel(); }, Qt::QueuedConnection);
    });

    const platform::HttpResponse response = co_await m_tasks.guard(m_http.send(request));
    // Tested before the response is looked at: an aborted exchange could otherwise be reported as
    // a transport failure. A reply that arrives after cancellation is dropped too.
    if (cancellation.isCancelled()) {
        m_logger.notice(QStringLiteral("The enhancement was cancelled during its request"));
        co_return cancellationError();
    }
    if (response.isTransportError())
        co_return EnhancementError::transport(response);
    // Only 200 is read as an answer; another success status such as 204 ends in the error path at
    // the bottom.
    if (response.status == 200) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
        // Broken JSON and JSON of an unexpected shape both end as enhancementFailed, which is not
        // retried.
        if (error.error != QJsonParseError::NoError)
            co_return EnhancementError::make(Kind::enhancementFailed);
        const auto reply = stringAt(document, anthropic);
        if (!reply)
            co_return EnhancementError::make(Kind::enhancementFailed);
        co_return AIEnhancementOutputFilter::filter(TextUnits::trimmed(*reply));
    }
    // 429 and 500 to 599 get kinds that makeRequestWithRetry() tries again: 503 becomes
    // serverError. A 401 falls through to a custom error and ends the attempts.
    if (response.status == 429)
        co_return EnhancementError::make(Kind::rateLimitExceeded);
    if (response.status >= 500 && response.status <= 599)
        co_return EnhancementError::make(Kind::serverError);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString bodyText = decoder.decode(response.body);
    // A body that is not valid UTF-8 is dropped as a whole, so the log and the error text then
    // have only the status to go by.
    if (decoder.hasError())
        bodyText.clear();
    m_logger.error(QStringLiteral("Enhancement request failed with status %1: %2")
                       .arg(response.status)
                       .arg(platform::loggableText(bodyText)));
    co_return EnhancementError::custom(describeServerError(response.status, bodyText));
}

QCoro::Task<Expected<QString, EnhancementError>>
AIEnhancementService::makeRequestWithRetry(QString text, EnhancementPrompt mode, int maxRetries,
                                           std::chrono::milliseconds initialDelay,
                                           platform::CancellationToken cancellation,
                                           std::optional<EnhancementChoice> choice, SentMessages *sent)
{
    using Kind = EnhancementError::Kind;
    // maxRetries counts all attempts, the first included. With 3 and a delay of 1000 ms: attempt,
    // 1 s pause, attempt, 2 s pause, attempt, then the error is returned.
    int failures = 0;
    auto pause = initialDelay;
    while (failures < maxRetries) {
        if (cancellation.isCancelled())
            co_return cancellationError();
        // The arguments are copied and not moved, because the next attempt needs them again. sent
        // must stay valid until this coroutine ends.
        auto result = co_await m_tasks.guard(makeRequest(text, mode, cancellation, choice, sent));
        if (result)
            co_return result;
        const EnhancementError error = result.error();
        const bool retriedKind = error.kind == Kind::networkError || error.kind == Kind::serverError ||
                                 error.kind == Kind::rateLimitExceeded;
        // 0 for errors that did not come from the transport, so those are judged by their kind
        // alone.
        const int code = error.urlErrorCode();
        const bool retriedNetwork = code == -1009 || code == -1001 || code == -1005;
        if (!retriedKind && !retriedNetwork)
            co_return error;
        ++failures;
        const double seconds = std::chrono::duration<double>(pause).count();
        if (failures < maxRetries) {
            m_logger.error(retriedKind ? QString::asprintf("Request failed, retrying in %fs... (Attempt %d/%d)",
                                                           seconds, failures, maxRetries)
                                       : QString::asprintf("Request failed with network error, retrying in %fs... "
                                                           "(Attempt %d/%d)",
                                                           seconds, failures, maxRetries));
            const bool waited = co_await m_tasks.guard(platform::cancellableSleep(m_clock, pause, cancellation));
            if (!waited) {
                m_logger.notice(QStringLiteral("The enhancement was cancelled during a retry pause"));
                co_return cancellationError();
            }
            // Doubled only after a completed pause, so the log line above names the pause that was
            // really used.
            pause *= 2;
            continue;
        }
        // Once the attempts are used up, a retried kind is returned as it is, while a transport
        // error is replaced by the general networkError text.
        if (retriedKind) {
            m_logger.error(QString::asprintf("Request failed after %d retries.", maxRetries));
            co_return error;
        }
        m_logger.error(QString::asprintf("Request failed after %d retries with network error.", maxRetries));
        co_return EnhancementError::make(Kind::networkError);
    }
    // Reached only when maxRetries is zero or negative, since the loop then sends nothing.
    co_return EnhancementError::make(Kind::enhancementFailed);
}

EnhancementError AIEnhancementService::cancellationError()
{
    // A custom error is neither a retried kind nor a transport failure, so a cancelled request is
    // not attempted again.
    return EnhancementError::custom(QStringLiteral("The operation was cancelled."));
}

QCoro::Task<Expected<EnhancementOutput, EnhancementError>>
AIEnhancementService::enhance(QString text, platform::CancellationToken cancellation,
                              std::optional<EnhancementChoice> choice)
{
    // The duration runs from here to the final answer, so it includes the rate limit wait, failed
    // attempts and retry pauses.
    const auto started = m_clock.monotonicNow();
    std::optional<QString> promptName;
    // Taken before the first suspension, since the prompt list may change while the request runs.
    // The name stays empty when no prompt applies, even though getSystemMessage() may then use the
    // default prompt's instructions.
    if (const auto active = promptFor(choice))
        promptName = active->title;
    // Lives in this coroutine, which waits for the retries to end, so the pointer passed down
    // stays valid throughout.
    SentMessages sent;
    auto result = co_await m_tasks.guard(makeRequestWithRetry(text, EnhancementPrompt::transcriptionEnhancement, 3,
                                                              1000ms, cancellation, choice, &sent));
    if (!result)
        co_return result.error();
    const double duration = std::chrono::duration<double>(m_clock.monotonicNow() - started).count();
    // Filled in only for a request made with a choice; without one the output names no model.
    std::optional<QString> modelName;
    if (choice)
        modelName = currentTarget(choice).model;
    co_return EnhancementOutput{result.value(), duration, promptName, modelName, std::move(sent)};
}

} // namespace talvoro
