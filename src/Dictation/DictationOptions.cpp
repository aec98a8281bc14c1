/*
 * Resolves one dictation's options in two layers: the user's settings are read first, then a
 * configuration's choices are written over them. A model, prompt or provider that the
 * configuration leaves out or that cannot be resolved keeps the user's value, while its
 * enhancement, screen capture and auto-send switches replace what was there. With a configuration,
 * the English-only rule runs last, because it depends on the model and language both layers
 * settled on. The sources are only read; the result is a separate value.
 */
#include "Dictation/DictationOptions.h"

#include "Dictation/TranscriptionLanguage.h"
#include "Dictation/TranscriptionModelCatalogue.h"
#include "Dictation/WhisperPrompt.h"
#include "Models/JsonCoding.h"
#include "Models/SettingsSchema.h"
#include "Platform/Settings.h"
#include "Services/AIProvider.h"

namespace talvoro {

DictationOptions resolveDictationOptions(const DictationSettingsSources &user,
                                         const std::optional<PowerModeConfig> &configuration)
{
    DictationOptions options;
    options.configuration = configuration;
    const AIEnhancementService *enhancement = user.enhancement;

    // The user's own settings.
    options.transcriptionModel = user.catalogue.currentTranscriptionModel();
    options.transcription.language = settings::selectedLanguage.get(user.settings);
    options.transcription.prompt = user.whisperPrompt ? user.whisperPrompt->transcriptionPrompt()
                                                      : settings::transcriptionPrompt.get(user.settings);
    // Without the service, the enhancement stays off and without a prompt in this layer.
    if (enhancement) {
        options.enhancementEnabled = enhancement->isEnhancementEnabled();
        options.enhancement.promptId = enhancement->selectedPromptId();
        options.enhancement.useClipboardContext = enhancement->useClipboardContext();
        options.enhancement.useScreenCaptureContext = enhancement->useScreenCaptureContext();
    }
    // Auto-send comes from a configuration alone, so it stays false on this path.
    if (!configuration)
        return options;

    // The configuration's, over them.
    const PowerModeConfig &config = *configuration;
    if (config.selectedTranscriptionModelName) {
        const auto &models = user.catalogue.allAvailableModels();
        const auto it = std::find_if(models.cbegin(), models.cend(), [&](const TranscriptionModel &m) {
            return m.name() == *config.selectedTranscriptionModelName;
        });
        // A name that matches no available model, such as one since removed, keeps the user's
        // model.
        if (it != models.cend())
            options.transcriptionModel = *it;
    }
    // The prompt changes only with the language: from "en" to "de" it becomes the German one,
    // while a configuration that also says "en" keeps the user's own prompt.
    if (config.selectedLanguage && *config.selectedLanguage != options.transcription.language) {
        options.transcription.language = *config.selectedLanguage;
        if (user.whisperPrompt)
            options.transcription.prompt = user.whisperPrompt->getLanguagePrompt(*config.selectedLanguage);
    }
    // Overrides in both directions: a configuration with this off stops the enhancement even when
    // the user has it on.
    options.enhancementEnabled = config.isAIEnhancementEnabled;
    options.enhancement.useScreenCaptureContext = config.useScreenCapture;
    if (config.isAIEnhancementEnabled) {
        // A missing or unparsable id keeps the user's selected prompt.
        if (const auto prompt = config.selectedPrompt ? uuidFromJsonString(*config.selectedPrompt) : std::nullopt)
            options.enhancement.promptId = prompt;
        if (config.selectedAIProvider && aiProviderFromRawValue(*config.selectedAIProvider))
            options.enhancement.provider = config.selectedAIProvider;
        if (config.selectedAIModel && !config.selectedAIModel->isEmpty())
            options.enhancement.model = config.selectedAIModel;
        // Switched on without a prompt: the first one, as the switch itself does.
        if (!options.enhancement.promptId && enhancement && !enhancement->allPrompts().isEmpty())
            options.enhancement.promptId = enhancement->allPrompts().first().id;
    }
    options.autoSend = config.isAutoSendEnabled;
    // A model that takes English only is sent English, whatever language the configuration or
    // the user named (the user's own model already keeps the stored language on English).
    if (TranscriptionLanguage::takesEnglishOnly(options.transcriptionModel) &&
        options.transcription.language != QLatin1String("en")) {
        // The prompt has to follow the language. With "de" from the user and an English-only model
        // from the configuration, both end up English.
        options.transcription.language = QStringLiteral("en");
        if (user.whisperPrompt)
            options.transcription.prompt = user.whisperPrompt->getLanguagePrompt(options.transcription.language);
    }
    return options;
}

} // namespace talvoro
