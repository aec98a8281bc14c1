#pragma once

#include "Models/TranscriptionModel.h"
#include "Models/WhisperModel.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace talvoro {

namespace platform {
class Settings;
class NotificationCenter;
} // namespace platform
class AIEnhancementService;

// The live settings a Power Mode session reads and writes: the enhancement service's switches
// and prompt, the language-model service's provider and model, and the dictation controller's
// transcription model. Each write saves its own setting and announces it as its owner does.
class PowerModeSettingsAccess {
public:
    virtual ~PowerModeSettingsAccess() = default;

    virtual bool isEnhancementEnabled() const = 0;
    virtual void setEnhancementEnabled(bool enabled) = 0;
    virtual bool useScreenCaptureContext() const = 0;
    virtual void setUseScreenCaptureContext(bool enabled) = 0;
    virtual std::optional<QUuid> selectedPromptId() const = 0;
    virtual void setSelectedPromptId(std::optional<QUuid> promptId) = 0;

    // False when the enhancement service has no language-model service.
    virtual bool hasAIService() const = 0;
    virtual QString selectedProvider() const = 0; // the provider's raw value
    virtual bool isKnownProvider(const QString &rawValue) const = 0;
    virtual void setSelectedProvider(const QString &rawValue) = 0;
    virtual QString currentModel() const = 0;
    virtual void selectModel(const QString &model) = 0;

    // False when no dictation controller was given: no transcription model is switched.
    virtual bool hasTranscriptionModels() const = 0;
    virtual std::optional<TranscriptionModel> currentTranscriptionModel() const = 0;
    virtual QList<TranscriptionModel> allAvailableModels() const = 0;
    virtual QList<WhisperModel> availableModels() const = 0;
    virtual void setDefaultTranscriptionModel(const TranscriptionModel &model) = 0;
    virtual QCoro::Task<> cleanupModelResources() = 0;
    // The error's description when the file could not be loaded.
    virtual QCoro::Task<std::optional<QString>> loadModel(WhisperModel model) = 0;
};

// What a Power Mode session may change of the transcription models: the stored choice and the
// whisper model loaded for the next dictation. It never reaches the running dictation.
class TranscriptionModelSwitch {
public:
    virtual ~TranscriptionModelSwitch() = default;
    virtual std::optional<TranscriptionModel> currentTranscriptionModel() const = 0;
    virtual QList<TranscriptionModel> allAvailableModels() const = 0;
    virtual QList<WhisperModel> availableModels() const = 0;
    virtual void setDefaultTranscriptionModel(const TranscriptionModel &model) = 0;
    // Frees the loaded models.
    virtual QCoro::Task<> cleanupModelResources() = 0;
    // The error's description when the file could not be loaded.
    virtual QCoro::Task<std::optional<QString>> loadModel(WhisperModel model) = 0;
};

// The raw values of the language-model providers.
const QStringList &aiProviderRawValues();

// The access over the running services.
class LivePowerModeSettings final : public PowerModeSettingsAccess {
public:
    // models: the transcription models' side; empty: no transcription model is switched.
    LivePowerModeSettings(std::weak_ptr<TranscriptionModelSwitch> models, AIEnhancementService *enhancement,
                          platform::Settings &settings, platform::NotificationCenter &center);

    bool isEnhancementEnabled() const override;
    void setEnhancementEnabled(bool enabled) override;
    bool useScreenCaptureContext() const override;
    void setUseScreenCaptureContext(bool enabled) override;
    std::optional<QUuid> selectedPromptId() const override;
    void setSelectedPromptId(std::optional<QUuid> promptId) override;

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
    void announceSettingsChange();

    std::weak_ptr<TranscriptionModelSwitch> m_models;
    QPointer<AIEnhancementService> m_enhancement;
    platform::Settings &m_settings;
    platform::NotificationCenter &m_center;
};

} // namespace talvoro
