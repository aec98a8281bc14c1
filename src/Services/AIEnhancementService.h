#pragma once

#include "DictationControl.h"
#include "Models/CustomPrompt.h"
#include "Platform/Expected.h"
#include "Services/AIService.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace talvoro {

namespace platform { class Clock; }

// A failed rewrite; description is the plain name of the failure with the values it carries.
struct EnhancementError {
    QString description;
};

struct EnhancementOutput {
    QString text;
    double duration = 0;               // seconds
    std::optional<QString> promptName; // the title of the prompt used
};

// The language-model rewrite of a transcript with the active prompt and the captured context.
// This is what the dictation pipeline needs of it; by default nothing is configured and no
// rewrite runs.
class AIEnhancementService : public QObject, public EnhancementControl {
    Q_OBJECT
    Q_PROPERTY(bool isEnhancementEnabled READ isEnhancementEnabled WRITE setEnhancementEnabled NOTIFY isEnhancementEnabledChanged)
public:
    explicit AIEnhancementService(AIService *aiService = nullptr, QObject *parent = nullptr)
        : QObject(parent), m_aiService(aiService) {}

    // The language-model service's key is valid.
    virtual bool isConfigured() const { return m_aiService && m_aiService->isAPIKeyValid(); }

    bool isEnhancementEnabled() const override { return m_isEnhancementEnabled; }
    void setEnhancementEnabled(bool enabled) override;
    QList<QUuid> promptIds() const override;
    void setActivePrompt(const QUuid &promptId) override;

    const QList<CustomPrompt> &allPrompts() const { return m_prompts; }
    void setPrompts(QList<CustomPrompt> prompts) { m_prompts = std::move(prompts); }
    std::optional<QUuid> selectedPromptId() const { return m_selectedPromptId; }

    // The context of one dictation, captured at its start and forgotten at its end.
    virtual void captureClipboardContext();
    virtual QCoro::Task<> captureScreenContext() { co_return; }
    virtual void clearCapturedContexts();
    std::optional<QString> clipboardContext() const { return m_clipboardContext; }

    virtual QCoro::Task<Expected<EnhancementOutput, EnhancementError>> enhance(QString text);

    AIService *getAIService() const { return m_aiService; }
    QString lastSystemMessageSent() const { return m_lastSystemMessageSent; }
    QString lastUserMessageSent() const { return m_lastUserMessageSent; }

signals:
    void isEnhancementEnabledChanged();
    void selectedPromptChanged();

protected:
    AIService *m_aiService;
    bool m_isEnhancementEnabled = false;
    QList<CustomPrompt> m_prompts;
    std::optional<QUuid> m_selectedPromptId;
    std::optional<QString> m_clipboardContext;
    std::optional<QString> m_screenContext;
    QString m_lastSystemMessageSent;
    QString m_lastUserMessageSent;
};

// Trigger words: a prompt's trigger word spoken at the start or end of a dictation switches
// the enhancement on with that prompt for this one dictation.
class PromptDetectionService {
public:
    struct PromptDetectionResult {
        bool shouldEnableAI = false;
        std::optional<QUuid> selectedPromptId;
        QString processedText;
        std::optional<QString> detectedTriggerWord;
        bool originalEnhancementState = false;
        std::optional<QUuid> originalPromptId;
    };

    PromptDetectionResult analyzeText(const QString &text, const AIEnhancementService &service) const;
    QCoro::Task<> applyDetectionResult(PromptDetectionResult result, AIEnhancementService *service,
                                       platform::Clock *clock) const;
    void restoreOriginalSettings(const PromptDetectionResult &result, AIEnhancementService *service) const;

    // The text without the trigger word when it stands at the start or the end (case ignored,
    // with the punctuation and blanks around it), else nothing.
    static std::optional<QString> stripTriggerWord(const QString &text, const QString &triggerWord);
};

} // namespace talvoro
