#pragma once

#include "Models/TranscriptionModel.h"
#include "Notifications/Toast.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PersistentStore.h"
#include "Platform/Settings.h"
#include "Dictation/DictationSession.h"
#include "Dictation/LoadedWhisperModel.h"
#include "Dictation/LocalModelStore.h"
#include "Dictation/ParakeetModelStore.h"
#include "Dictation/TranscriptionEngines.h"
#include "Dictation/TranscriptionModelCatalogue.h"
#include "Dictation/VoiceActivityModelStore.h"

#include <QString>

#include <functional>
#include <memory>

namespace talvoro::platform {
class HttpClient;
class SecretStore;
} // namespace talvoro::platform

namespace talvoro {

namespace cloud {
class CustomModelKeySource;
}
class ActiveWindowService;
class AIEnhancementService;
class DictationSwitches;
class PowerModeManager;
class PowerModeSessionManager;
class TranscriptionLanguage;
class TranscriptionModelSwitch;
class VADModelManager;
class WhisperContextProvider;
class WhisperModelWarmupCoordinator;
class WhisperPrompt;
class WordReplacementService;

// What the dictation works with. The services and makeRecorder are required (the application
// hands in its own, tests their fakes); without a paster nothing is pasted, and an engine
// factory left unset makes the standard engine over these services.
struct WhisperStateEnvironment {
    platform::Settings *settings = nullptr;
    platform::Clock *clock = nullptr;
    platform::NotificationCenter *notificationCenter = nullptr;
    platform::SecretStore *secretStore = nullptr;
    platform::HttpClient *http = nullptr;
    DictationPaster *paster = nullptr;
    WordReplacementService *wordReplacements = nullptr;
    PowerModeManager *powerModeManager = nullptr;
    ActiveWindowService *activeWindowService = nullptr;
    PowerModeSessionManager *sessionManager = nullptr;
    // Warms freshly downloaded whisper models.
    WhisperModelWarmupCoordinator *warmup = nullptr;
    // Finds the installed voice-activity model of the on-device engine.
    const VADModelManager *vadModels = nullptr;
    // The user's own cloud models for the model lists (none when empty).
    PredefinedModels::CustomModelSource customModels;
    // The owner of their keys, asked at every request (none: the key the record carries).
    cloud::CustomModelKeySource *customModelKeys = nullptr;
    // "com.tamsek.Talvoro" in the user's data folder when empty.
    QString applicationFolder;

    std::function<std::unique_ptr<DictationRecorder>()> makeRecorder;
    std::function<std::unique_ptr<TranscriptionService>()> makeCloudService;
    std::function<std::unique_ptr<TranscriptionService>()> makeNativeAppleService;
    std::function<std::unique_ptr<ParakeetTranscriptionService>()> makeParakeetService;
    // The on-device engine, given the models folder and the loaded contexts it may borrow.
    std::function<std::unique_ptr<TranscriptionService>(const QString &, const WhisperContextProvider *)>
        makeLocalService;
    // Loads a whisper model file into a context.
    LoadedWhisperModel::Loader loadWhisperContext;
    // Fetches and loads a Parakeet generation and the voice-activity model on a worker thread
    // (true on success); the library's model store against the hub when unset.
    ParakeetModelStore::FetchModelFiles downloadParakeetModelFiles;

    // Feedback sounds and toasts; without them a dictation is silent.
    std::function<void()> playStartSound, playStopSound, playEscSound;
    ShowToast showToast;
};

// The dictation's parts, made by the composition root (the application, a test) and handed
// to the WhisperState that joins them: the dictation session, the model catalogue, the
// whisper, Parakeet and voice-activity model stores, the loaded whisper model, the engines,
// the recorder, the whisper prompt, and the owners of the transcription language and of the
// dictation's switches (the one writer of each of those settings). Whoever made them wires the other services to the part
// each needs. Main thread only.
class DictationParts {
public:
    // The application's data folder (platform::applicationDataFolder()).
    static QString defaultApplicationFolder();
    // The dictation's recordings folder inside an application folder.
    static QString recordingsFolder(const QString &applicationFolder);

    // Builds the parts over the environment (its services and makeRecorder are required) and
    // hands Power Mode its live settings when there is an enhancement service.
    static std::unique_ptr<DictationParts> make(platform::ModelContext &modelContext,
                                                AIEnhancementService *enhancementService,
                                                WhisperStateEnvironment environment);
    ~DictationParts();
    DictationParts(const DictationParts &) = delete;
    DictationParts &operator=(const DictationParts &) = delete;

    const WhisperStateEnvironment &environment() const { return m_env; }
    // Where the dictations' recordings go ("Recordings" in the application folder).
    const QString &recordingsDirectory() const { return m_recordingsDirectory; }

    DictationSession &session() const { return *m_session; }
    TranscriptionModelCatalogue &catalogue() const { return *m_catalogue; }
    LocalModelStore &localModels() const { return *m_localModels; }
    ParakeetModelStore &parakeetModels() const { return *m_parakeetModels; }
    VoiceActivityModelStore &voiceActivityModel() const { return *m_voiceActivityModel; }
    // The whisper prompt the dictation holds (a change of the language rebuilds it).
    WhisperPrompt &whisperPrompt() const { return *m_whisperPrompt; }
    // The transcription language's owner; it follows the current model's English-only rule.
    TranscriptionLanguage &language() const { return *m_language; }
    // The owner of the text-output and voice-activity switches.
    DictationSwitches &switches() const { return *m_switches; }
    LoadedWhisperModel &loadedModel() const { return *m_loadedModel; }
    TranscriptionEngines &engines() const { return *m_engines; }
    DictationRecorder &recorder() const { return *m_recorder; }
    platform::ModelContext &modelContext() const { return m_modelContext; }
    // What Power Mode may change of the transcription models (never the running dictation).
    std::shared_ptr<TranscriptionModelSwitch> modelSwitch() const;
    // What the on-device engine borrows (the loaded context, the model files).
    std::shared_ptr<const WhisperContextProvider> contextProvider() const;

private:
    class Bridges;
    DictationParts(platform::ModelContext &modelContext, WhisperStateEnvironment environment);
    void build(AIEnhancementService *enhancementService);

    WhisperStateEnvironment m_env;
    platform::Settings &m_settings;
    platform::NotificationCenter &m_center;
    platform::ModelContext &m_modelContext;
    QString m_recordingsDirectory;
    std::unique_ptr<TranscriptionLanguage> m_language;
    std::unique_ptr<DictationSwitches> m_switches;
    std::unique_ptr<WhisperPrompt> m_whisperPrompt;
    std::unique_ptr<DictationRecorder> m_recorder;
    std::unique_ptr<LocalModelStore> m_localModels;
    std::unique_ptr<ParakeetModelStore> m_parakeetModels;
    std::unique_ptr<VoiceActivityModelStore> m_voiceActivityModel;
    std::unique_ptr<TranscriptionModelCatalogue> m_catalogue;
    std::unique_ptr<LoadedWhisperModel> m_loadedModel;
    std::shared_ptr<Bridges> m_bridges;
    std::unique_ptr<TranscriptionEngines> m_engines;
    std::unique_ptr<DictationSession> m_session;
};

} // namespace talvoro
