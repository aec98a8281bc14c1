#pragma once

#include "PowerMode/PowerModeSettingsAccess.h"

#include <QPointer>

#include <memory>

namespace talvoro {

namespace platform {
class Settings;
class NotificationCenter;
} // namespace platform
class AIEnhancementService;
class TranscriptionLanguage;

// What a session record of an earlier version is put back into, over the running services: the enhancement
// service and its language-model service, the transcription language's owner, and the transcription models of
// the dictation. Each value goes to the service that owns it; nothing is written to the store here.
class LivePowerModeSettings final : public PowerModeSettingsAccess {
public:
    // models: the transcription models' side; empty: no transcription model is switched.
    LivePowerModeSettings(std::weak_ptr<TranscriptionModelSwitch> models, AIEnhancementService *enhancement,
                          TranscriptionLanguage &language, platform::Settings &settings);

    bool isEnhancementEnabled() const override;
    void setEnhancementEnabled(bool enabled) override;
    bool useScreenCaptureContext() const override;
    void setUseScreenCaptureContext(bool enabled) override;
    std::optional<QUuid> selectedPromptId() const override;
    void setSelectedPromptId(std::optional<QUuid> promptId) override;
    void setSelectedLanguage(std::optional<QString> language) override;

    bool hasAIService() const override;
    QString selectedProvider() const override;
    bool isKnownProvider(const QString &rawValue) const override;
    void setSelectedProvider(const QString &rawValue) override;
    QString currentModel() const override;
    void selectModel(const QString &model) override;

    bool hasTranscriptionModels() const override;
    std::optional<TranscriptionModel> currentTranscriptionModel() const override;
    QList<TranscriptionModel> allAvailableModels() const override;
    QList<WhisperModel> availableModels() const override;
    void setDefaultTranscriptionModel(const TranscriptionModel &model) override;
    QCoro::Task<> cleanupModelResources() override;
    QCoro::Task<std::optional<QString>> loadModel(WhisperModel model) override;

private:
    std::weak_ptr<TranscriptionModelSwitch> m_models;
    QPointer<AIEnhancementService> m_enhancement;
    TranscriptionLanguage &m_language;
    platform::Settings &m_settings;
};

} // namespace talvoro
