#pragma once

#include "Models/TranscriptionModel.h"
#include "PowerMode/PowerModeConfig.h"
#include "Services/AIEnhancementService.h"
#include "Services/TranscriptionService.h"

#include <optional>

namespace talvoro {

class TranscriptionModelCatalogue;
class WhisperPrompt;
namespace platform {
class Settings;
}

// What one dictation runs with: the configuration in force for it (the front application's or
// website's match, the default one, or the one the user picked for it) resolved over the user's
// settings when it starts. The engines, the enhancement and the paste read these, never the
// settings store, so a configuration reaches its own dictation and nothing else.
struct DictationOptions {
    std::optional<TranscriptionModel> transcriptionModel;
    TranscriptionOptions transcription;
    bool enhancementEnabled = false;
    EnhancementChoice enhancement;
    bool autoSend = false;
    // The configuration that applies (its name and emoji go to the record, the metrics and the
    // recorder); none: the user's settings alone.
    std::optional<PowerModeConfig> configuration;
};

// The user's settings the options are resolved over (each read from its owner).
struct DictationSettingsSources {
    const platform::Settings &settings;
    const TranscriptionModelCatalogue &catalogue;
    const WhisperPrompt *whisperPrompt = nullptr;
    const AIEnhancementService *enhancement = nullptr;
};

// The options of a dictation with this configuration (none: the user's own settings).
DictationOptions resolveDictationOptions(const DictationSettingsSources &user,
                                         const std::optional<PowerModeConfig> &configuration);

} // namespace talvoro
