#include "Dictation/LivePowerModeSettings.h"
#include "Models/SettingsSchema.h"

#include "Platform/Settings.h"
#include "Services/AIEnhancementService.h"
#include "Services/AIProvider.h"
#include "Services/AIService.h"
#include "Dictation/TranscriptionLanguage.h"

namespace talvoro {

LivePowerModeSettings::LivePowerModeSettings(std::weak_ptr<TranscriptionModelSwitch> models,
                                             AIEnhancementService *enhancement, TranscriptionLanguage &language,
                                             platform::Settings &settings)
    : m_models(std::move(models)),
      m_enhancement(enhancement),
      m_language(language),
      m_settings(settings)
{}

bool LivePowerModeSettings::isEnhancementEnabled() const
{
    return m_enhancement && m_enhancement->isEnhancementEnabled();
}

void LivePowerModeSettings::setEnhancementEnabled(bool enabled)
{
    if (m_enhancement)
        m_enhancement->setEnhancementEnabled(enabled);
}

// The screen-context switch is the enhancement service's, which an enhancement reads: it is
// switched there (the service stores it), never in the store behind the service's back. Without
// the service, the stored switch is read and nothing switches it.
bool LivePowerModeSettings::useScreenCaptureContext() const
{
    return m_enhancement ? m_enhancement->useScreenCaptureContext() : settings::useScreenCaptureContext.get(m_settings);
}

void LivePowerModeSettings::setUseScreenCaptureContext(bool enabled)
{
    if (m_enhancement)
        m_enhancement->setUseScreenCaptureContext(enabled);
}

std::optional<QUuid> LivePowerModeSettings::selectedPromptId() const
{
    return m_enhancement ? m_enhancement->selectedPromptId() : std::nullopt;
}

void LivePowerModeSettings::setSelectedPromptId(std::optional<QUuid> promptId)
{
    // The service stores the selection (or removes it) and tells its readers.
    if (m_enhancement)
        m_enhancement->setSelectedPromptId(promptId);
}

void LivePowerModeSettings::setSelectedLanguage(std::optional<QString> language)
{
    // The owner stores the language (or removes it) and tells the prompt and the forms.
    if (language)
        m_language.setLanguage(*language);
    else
        m_language.clear();
}

bool LivePowerModeSettings::hasAIService() const
{
    return m_enhancement && m_enhancement->getAIService();
}

QString LivePowerModeSettings::selectedProvider() const
{
    AIService *service = m_enhancement ? m_enhancement->getAIService() : nullptr;
    return service ? service->selectedProviderName() : QString();
}

bool LivePowerModeSettings::isKnownProvider(const QString &rawValue) const
{
    return aiProviderFromRawValue(rawValue).has_value();
}

void LivePowerModeSettings::setSelectedProvider(const QString &rawValue)
{
    if (AIService *service = m_enhancement ? m_enhancement->getAIService() : nullptr)
        service->setSelectedProviderName(rawValue);
}

QString LivePowerModeSettings::currentModel() const
{
    AIService *service = m_enhancement ? m_enhancement->getAIService() : nullptr;
    return service ? service->currentModel() : QString();
}

void LivePowerModeSettings::selectModel(const QString &model)
{
    if (AIService *service = m_enhancement ? m_enhancement->getAIService() : nullptr)
        service->selectModel(model);
}

bool LivePowerModeSettings::hasTranscriptionModels() const
{
    return !m_models.expired();
}

std::optional<TranscriptionModel> LivePowerModeSettings::currentTranscriptionModel() const
{
    const auto models = m_models.lock();
    return models ? models->currentTranscriptionModel() : std::nullopt;
}

QList<TranscriptionModel> LivePowerModeSettings::allAvailableModels() const
{
    const auto models = m_models.lock();
    return models ? models->allAvailableModels() : QList<TranscriptionModel>();
}

QList<WhisperModel> LivePowerModeSettings::availableModels() const
{
    const auto models = m_models.lock();
    return models ? models->availableModels() : QList<WhisperModel>();
}

void LivePowerModeSettings::setDefaultTranscriptionModel(const TranscriptionModel &model)
{
    if (const auto models = m_models.lock())
        models->setDefaultTranscriptionModel(model);
}

QCoro::Task<> LivePowerModeSettings::cleanupModelResources()
{
    if (const auto models = m_models.lock())
        co_await models->cleanupModelResources(); // unguarded: holds the models it locked; nothing after
}

QCoro::Task<std::optional<QString>> LivePowerModeSettings::loadModel(WhisperModel model)
{
    const auto models = m_models.lock();
    if (!models)
        co_return std::nullopt;
    co_return co_await models->loadModel(std::move(model)); // unguarded: holds the models it locked
}

} // namespace talvoro
