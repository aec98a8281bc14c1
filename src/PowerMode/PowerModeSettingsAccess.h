#pragma once

#include "Models/TranscriptionModel.h"
#include "Models/WhisperModel.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace talvoro {

// The user's live settings a session record of an earlier version is put back into: the
// enhancement service's switches and prompt, the language-model service's provider and model,
// the language, and the dictation controller's transcription model. Each write goes through
// the setting's owner, which saves it and tells its readers.
class PowerModeSettingsAccess {
public:
    virtual ~PowerModeSettingsAccess() = default;

    virtual bool isEnhancementEnabled() const = 0;
    virtual void setEnhancementEnabled(bool enabled) = 0;
    virtual bool useScreenCaptureContext() const = 0;
    virtual void setUseScreenCaptureContext(bool enabled) = 0;
    virtual std::optional<QUuid> selectedPromptId() const = 0;
    virtual void setSelectedPromptId(std::optional<QUuid> promptId) = 0;
    // Stores the transcription language; none removes it (the user never chose one).
    virtual void setSelectedLanguage(std::optional<QString> language) = 0;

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

} // namespace talvoro
