#pragma once

#include "Platform/TaskScope.h"
#include "Services/EnhancementOptions.h"
#include "Models/CustomPrompt.h"
#include "Platform/Expected.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Services/AIService.h"
#include "Services/PromptDetectionService.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace talvoro {

namespace platform {
class Clock;
class ModelContext;
class NotificationCenter;
class Settings;
} // namespace platform

class DictionaryContextService;
class ScreenCaptureService;

// The mode carried by the request chain. Every enhancement uses transcriptionEnhancement; the
// prompt in force, not the mode, decides how the model acts.
enum class EnhancementPrompt { transcriptionEnhancement, aiAssistant };

// A failed rewrite. `kind` says which; `description` is the English message shown to the
// user ("Enhancement failed: " + description in the history record). Transport failures of
// the HTTP client are carried unchanged (kind transport, with the client's error).
struct EnhancementError {
    enum class Kind {
        customError,
        notConfigured,
        invalidResponse,
        enhancementFailed,
        networkError,
        serverError,
        rateLimitExceeded,
        transport,
    };
    QString description;
    Kind kind = Kind::customError;
    platform::HttpResponse::TransportError transportError = platform::HttpResponse::TransportError::None;

    static EnhancementError make(Kind kind);
    static EnhancementError custom(const QString &text) { return {text, Kind::customError}; }
    static EnhancementError transport(const platform::HttpResponse &response);
    // The platform's URL-loading code of a transport failure (-1001 timed out, -1004 cannot
    // connect, -1005 connection lost, -1009 not connected, …); 0 for every other kind.
    int urlErrorCode() const;
    bool operator==(const EnhancementError &other) const
    {
        return kind == other.kind && description == other.description && transportError == other.transportError;
    }
};

// The two messages of one request, as they were sent.
struct SentMessages {
    QString system;
    QString user;
};

struct EnhancementOutput {
    QString text;
    double duration = 0;               // seconds
    std::optional<QString> promptName; // the title of the prompt used
    std::optional<QString> modelName;  // the language model asked (absent: the service's)
    // The messages of the request that gave the text (this enhancement's own, whatever other
    // requests the service sent meanwhile).
    SentMessages sent;
};

// Where one request goes, read from the language-model service after the rate-limit wait.
struct EnhancementTarget {
    enum class Kind { chatCompletions, anthropicMessages, ollama };
    Kind kind = Kind::chatCompletions;
    QString endpoint; // the complete URL text (unused for Ollama)
    QString apiKey;
    QString model;
};

// The context one dictation captured when its recording started, for its own enhancement: the
// clipboard's text and the front window's text. A file transcription has none.
struct CapturedContext {
    std::optional<QString> clipboard;
    std::optional<QString> screen;
    bool operator==(const CapturedContext &) const = default;
};

// What one enhancement uses: the prompt, the provider (its raw value) and model (absent: the
// user's), which captured context goes with the request, and that context itself. A
// dictation resolves it when it starts (and the recorder's controls may change it until its
// enhancement begins); a file transcription takes the user's (usersChoice()). The service's
// own switches and selection are the user's settings and are left as they are.
struct EnhancementChoice {
    std::optional<QUuid> promptId;
    std::optional<QString> provider;
    std::optional<QString> model;
    bool useClipboardContext = false;
    bool useScreenCaptureContext = false;
    CapturedContext context;
    bool operator==(const EnhancementChoice &) const = default;
};

// What the service works with; empty members take the process-wide ones.
struct AIEnhancementEnvironment {
    // Required.
    platform::Settings *settings = nullptr;
    platform::NotificationCenter *notificationCenter = nullptr;
    platform::Clock *clock = nullptr;
    platform::HttpClient *httpClient = nullptr;
    // The user's dictionary (default: the one kept in the settings above).
    DictionaryContextService *dictionaryContext = nullptr;
    // The clipboard's plain text, read while the event loop runs on (default: Qt's clipboard).
    std::function<QCoro::Task<std::optional<QString>>()> readClipboard;
    // The text selected in the front application, read at each request (default:
    // SelectedTextService).
    std::function<std::optional<QString>()> fetchSelectedText;
    // The front window's text (default: X11 capture recognised with Tesseract).
    std::function<std::unique_ptr<ScreenCaptureService>()> makeScreenCaptureService;
    // Where requests go (default: the language-model service's provider, key and model).
    std::function<EnhancementTarget()> requestTarget;
    // The local server's rewrite (default: the language-model service's Ollama bridge), with the
    // model the choice names (empty: the local client's own). A failure carries the local
    // client's message (customError).
    std::function<QCoro::Task<Expected<QString, EnhancementError>>(QString text, QString systemPrompt, QString model)>
        enhanceWithOllama;
};

// The one object through which the application reaches the enhancement: the user's switches,
// the stored prompt list with the two built-in prompts, the active prompt, the capture of a
// dictation's context (handed back to the dictation, never kept here), and enhance(), which
// rewrites a transcript with the chosen provider. Main thread only.
class AIEnhancementService : public QObject, public EnhancementOptions {
    Q_OBJECT
    Q_PROPERTY(bool isEnhancementEnabled READ isEnhancementEnabled WRITE setEnhancementEnabled NOTIFY
                   isEnhancementEnabledChanged)
    Q_PROPERTY(bool useClipboardContext READ useClipboardContext WRITE setUseClipboardContext NOTIFY changed)
    Q_PROPERTY(
        bool useScreenCaptureContext READ useScreenCaptureContext WRITE setUseScreenCaptureContext NOTIFY changed)
    Q_PROPERTY(QString selectedPromptIdText READ selectedPromptIdText NOTIFY selectedPromptChanged)
    Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY changed)
public:
    // Where an unreadable stored prompt list is set aside before the built-in prompts are
    // seeded, so the user's prompts are not lost.

    static constexpr std::chrono::milliseconds baseTimeout{30000};
    static constexpr std::chrono::milliseconds rateLimitInterval{1000};

    AIEnhancementService(AIService *aiService, platform::ModelContext *modelContext,
                         AIEnhancementEnvironment environment, QObject *parent = nullptr);
    ~AIEnhancementService() override;

    // The language-model service's key is valid.
    virtual bool isConfigured() const { return m_aiService && m_aiService->isAPIKeyValid(); }
    AIService *getAIService() const { return m_aiService; }

    // ---- switches and prompts (each assignment stores the value and posts its notices) ----
    bool isEnhancementEnabled() const override { return m_isEnhancementEnabled; }
    void setEnhancementEnabled(bool enabled) override;
    bool useClipboardContext() const override { return m_useClipboardContext; }
    void setUseClipboardContext(bool use) override;
    bool useScreenCaptureContext() const override { return m_useScreenCaptureContext; }
    void setUseScreenCaptureContext(bool use) override;
    void observeChanges(QObject *context, std::function<void()> changed) override;

    const QList<CustomPrompt> &customPrompts() const { return m_prompts; }
    const QList<CustomPrompt> &allPrompts() const override { return m_prompts; }
    void setCustomPrompts(QList<CustomPrompt> prompts);
    void setPrompts(QList<CustomPrompt> prompts) { setCustomPrompts(std::move(prompts)); }
    QList<QUuid> promptIds() const override;

    std::optional<QUuid> selectedPromptId() const override { return m_selectedPromptId; }
    QString selectedPromptIdText() const;
    void setSelectedPromptId(std::optional<QUuid> id);
    std::optional<CustomPrompt> activePrompt() const;

    void addPrompt(const QString &title, const QString &promptText, PromptIcon icon = PromptIcon::documentFill,
                   std::optional<QString> description = std::nullopt, QStringList triggerWords = {},
                   bool useSystemInstructions = true);
    void updatePrompt(const CustomPrompt &prompt);
    void deletePrompt(const CustomPrompt &prompt);
    void setActivePrompt(const CustomPrompt &prompt) { setSelectedPromptId(prompt.id); }
    void setActivePrompt(const QUuid &promptId) override { setSelectedPromptId(promptId); }

    // ---- context of one dictation (the dictation keeps what these give) ----
    // The clipboard's text now (absent when it holds no text or the clipboard context is off).
    // use: the dictation's choice instead of the switch. The read runs while the event loop goes
    // on (the Wayland clipboard is read from its owner).
    virtual QCoro::Task<std::optional<QString>> captureClipboardContext(std::optional<bool> use = std::nullopt);
    // The front window's text by capture and recognition; nothing while the screen context is
    // off, and nothing when the capture ends after clearCapturedContexts() or after the next
    // dictation's request (it belonged to a dictation that is over).
    virtual QCoro::Task<std::optional<QString>> captureScreenContext(std::optional<bool> use = std::nullopt);
    // The dictation is over: a screen capture still under way for it gives nothing.
    virtual void clearCapturedContexts();
    ScreenCaptureService *screenCaptureService() const { return m_screenCaptureService.get(); }
    // The user's own choice: the selected prompt, provider and model, and the context switches,
    // with no captured context (what a file transcription is enhanced with).
    EnhancementChoice usersChoice() const;

    // ---- the request path ----
    // The transcript rewritten with the active prompt: at most three attempts, 1 s and 2 s
    // apart, for server, rate-limit and network failures (not connected, timed out, connection
    // lost) only. A cancelled token ends a pause between attempts, the rate-limit wait or the
    // request in flight at once with the cancellation error.
    // With a choice, its prompt, provider, model and captured context go with the request;
    // without one, the user's choice (no captured context).
    virtual QCoro::Task<Expected<EnhancementOutput, EnhancementError>>
    enhance(QString text, platform::CancellationToken cancellation = {},
            std::optional<EnhancementChoice> choice = std::nullopt);
    // The system message of a request built now, with the choice (without one: the user's).
    QString getSystemMessage(EnhancementPrompt mode, const std::optional<EnhancementChoice> &choice = std::nullopt);
    // The prompt of the choice (the selection without one).
    std::optional<CustomPrompt> promptFor(const std::optional<EnhancementChoice> &choice) const;
    // One attempt. A cancelled token ends the rate-limit wait at once and aborts the request in
    // flight, with the cancellation error; nothing is sent once it is cancelled. sent, when
    // given (it outlives the call), gets the attempt's messages.
    QCoro::Task<Expected<QString, EnhancementError>> makeRequest(QString text, EnhancementPrompt mode,
                                                                 platform::CancellationToken cancellation = {},
                                                                 std::optional<EnhancementChoice> choice = std::nullopt,
                                                                 SentMessages *sent = nullptr);
    QCoro::Task<Expected<QString, EnhancementError>>
    makeRequestWithRetry(QString text, EnhancementPrompt mode, int maxRetries = 3,
                         std::chrono::milliseconds initialDelay = std::chrono::milliseconds(1000),
                         platform::CancellationToken cancellation = {},
                         std::optional<EnhancementChoice> choice = std::nullopt, SentMessages *sent = nullptr);
    // The error of an enhancement whose caller gave up during a pause.
    static EnhancementError cancellationError();
    // Keeps the starts of two cloud requests a second apart. False when the token is cancelled
    // during the wait; the time of the last request is then left as it was.
    QCoro::Task<bool> waitForRateLimit(platform::CancellationToken cancellation = {});

    QString lastSystemMessageSent() const { return m_lastSystemMessageSent.value_or(QString()); }
    QString lastUserMessageSent() const { return m_lastUserMessageSent.value_or(QString()); }
    // The request time-out (tests shorten it).
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

signals:
    // One change signal for the whole service (also after a screen capture and a key change).
    void changed();
    void isEnhancementEnabledChanged();
    void selectedPromptChanged();
    void customPromptsChanged();

protected:
    AIService *m_aiService;
    std::optional<QString> m_lastSystemMessageSent;
    std::optional<QString> m_lastUserMessageSent;

private:
    void construct();
    void initializePredefinedPrompts();
    void handleAPIKeyChange();
    EnhancementTarget currentTarget(const std::optional<EnhancementChoice> &choice = std::nullopt) const;
    QCoro::Task<Expected<QString, EnhancementError>> ollamaRewrite(QString text, QString systemPrompt, QString model);

    AIEnhancementEnvironment m_env;
    platform::Settings &m_settings;
    platform::NotificationCenter &m_center;
    platform::Clock &m_clock;
    platform::HttpClient &m_http;
    std::unique_ptr<DictionaryContextService> m_ownDictionary;
    DictionaryContextService &m_dictionary;
    platform::ModelContext *m_modelContext = nullptr;
    platform::Logger m_logger{QStringLiteral("AIEnhancementService")};
    std::unique_ptr<ScreenCaptureService> m_screenCaptureService;

    bool m_isEnhancementEnabled = false;
    bool m_useClipboardContext = false;
    bool m_useScreenCaptureContext = false;
    QList<CustomPrompt> m_prompts;
    std::optional<QUuid> m_selectedPromptId;
    std::optional<std::chrono::steady_clock::time_point> m_lastRequestTime;
    std::chrono::milliseconds m_requestTimeout = baseTimeout;
    platform::TaskScope m_tasks; // last: its coroutines end before the members they use go
};

} // namespace talvoro
