#include "Services/AIEnhancementService.h"

#include "Platform/Clock.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace std::chrono_literals;

namespace talvoro {

void AIEnhancementService::setEnhancementEnabled(bool enabled)
{
    m_isEnhancementEnabled = enabled;
    if (enabled && !m_selectedPromptId && !m_prompts.isEmpty())
        m_selectedPromptId = m_prompts.first().id;
    emit isEnhancementEnabledChanged();
}

QList<QUuid> AIEnhancementService::promptIds() const
{
    QList<QUuid> ids;
    for (const auto &prompt : m_prompts)
        ids.append(prompt.id);
    return ids;
}

void AIEnhancementService::setActivePrompt(const QUuid &promptId)
{
    m_selectedPromptId = promptId;
    emit selectedPromptChanged();
}

void AIEnhancementService::captureClipboardContext()
{
    const auto *clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text() : QString();
    m_clipboardContext = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

void AIEnhancementService::clearCapturedContexts()
{
    m_clipboardContext.reset();
    m_screenContext.reset();
}

QCoro::Task<Expected<EnhancementOutput, EnhancementError>> AIEnhancementService::enhance(QString)
{
    co_return EnhancementError{QStringLiteral("notConfigured")};
}

std::optional<QString> PromptDetectionService::stripTriggerWord(const QString &text, const QString &triggerWord)
{
    const QString word = triggerWord.trimmed();
    if (word.isEmpty())
        return std::nullopt;
    const auto isSeparator = [](QChar c) { return c.isSpace() || c.isPunct(); };
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(word, Qt::CaseInsensitive)
        && (trimmed.size() == word.size() || isSeparator(trimmed.at(word.size())))) {
        qsizetype i = word.size();
        while (i < trimmed.size() && isSeparator(trimmed.at(i)))
            ++i;
        return trimmed.mid(i);
    }
    QString body = trimmed;
    while (!body.isEmpty() && isSeparator(body.back()))
        body.chop(1);
    if (body.endsWith(word, Qt::CaseInsensitive)
        && (body.size() == word.size() || isSeparator(body.at(body.size() - word.size() - 1)))) {
        QString rest = body.left(body.size() - word.size());
        while (!rest.isEmpty() && isSeparator(rest.back()))
            rest.chop(1);
        return rest;
    }
    return std::nullopt;
}

PromptDetectionService::PromptDetectionResult
PromptDetectionService::analyzeText(const QString &text, const AIEnhancementService &service) const
{
    PromptDetectionResult result;
    result.originalEnhancementState = service.isEnhancementEnabled();
    result.originalPromptId = service.selectedPromptId();
    result.processedText = text;
    for (const auto &prompt : service.allPrompts()) {
        for (const QString &word : prompt.triggerWords) {
            if (auto stripped = stripTriggerWord(text, word)) {
                result.shouldEnableAI = true;
                result.selectedPromptId = prompt.id;
                result.processedText = *stripped;
                result.detectedTriggerWord = word;
                return result;
            }
        }
    }
    return result;
}

QCoro::Task<> PromptDetectionService::applyDetectionResult(PromptDetectionResult result,
                                                           AIEnhancementService *service,
                                                           platform::Clock *clock) const
{
    if (!result.shouldEnableAI || !service)
        co_return;
    if (!service->isEnhancementEnabled())
        service->setEnhancementEnabled(true);
    if (result.selectedPromptId)
        service->setActivePrompt(*result.selectedPromptId);
    co_await clock->sleep(50ms);
}

void PromptDetectionService::restoreOriginalSettings(const PromptDetectionResult &result,
                                                     AIEnhancementService *service) const
{
    if (!service)
        return;
    if (service->isEnhancementEnabled() != result.originalEnhancementState)
        service->setEnhancementEnabled(result.originalEnhancementState);
    if (result.originalPromptId)
        service->setActivePrompt(*result.originalPromptId);
}

} // namespace talvoro
