/*
 * Builds the parts of a dictation from an environment and joins them. The factory function
 * constructs the object, then builds the parts in dependency order: settings owners, recorder,
 * model stores, catalogue, loaded model, bridges, engines and finally the session, which refers to
 * most of the others. The environment's own factories take precedence over the standard ones. The
 * bridges carry calls from the engines and Power Mode back to the catalogue, the stores and the
 * session, so those callers depend on narrow interfaces alone.
 */
#include "Dictation/DictationParts.h"
#include "Models/SettingsSchema.h"

#include "Notifications/AppNotifications.h"
#include "Platform/DataFolder.h"
#include "Platform/HttpClient.h"
#include "Platform/Required.h"
#include "Platform/SecretStore.h"
#include "PowerMode/ActiveWindowService.h"
#include "PowerMode/PowerModeManager.h"
#include "PowerMode/PowerModeSessionManager.h"
#include "Services/AIEnhancementService.h"
#include "Services/ParakeetTranscriptionService.h"
#include "Services/VADModelManager.h"
#include "Services/WordReplacementService.h"
#include "Services/DictationSwitches.h"
#include "Dictation/LivePowerModeSettings.h"
#include "Dictation/LocalTranscriptionService.h"
#include "Dictation/TranscriptionLanguage.h"
#include "Dictation/WhisperModelWarmupCoordinator.h"
#include "Dictation/WhisperPrompt.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#if __has_include("Services/CloudTranscription/CloudTranscriptionService.h")
#include "Services/CloudTranscription/CloudTranscriptionService.h"
// Defined only when the header is found, so the build also works without it; the cloud factory is
// then whatever the environment supplies.
#define TALVORO_HAVE_CLOUD_TRANSCRIPTION 1
#endif

namespace talvoro {

namespace {

// Stands in when no paster is given: nothing can be pasted, the text stays on the clipboard.
class NoPaster final : public DictationPaster {
public:
    QCoro::Task<bool> pasteText(QString) override { co_return false; }
    void pressEnter() override {}
};

NoPaster &noPaster()
{
    // The static keeps the object alive after the return, which matters because the session's
    // parts store a reference to it.
    static NoPaster paster; // stateless
    return paster;
}

} // namespace

// What the engines and Power Mode reach of the parts, each through its narrow interface: the
// loaded context and the model files (the on-device engine), the model choice and the loaded
// model (Power Mode). Shared, so a Power Mode session that outlives the dictation finds it gone.
class DictationParts::Bridges final : public WhisperContextProvider, public TranscriptionModelSwitch {
public:
    Bridges(TranscriptionModelCatalogue &catalogue, LocalModelStore &localModels, LoadedWhisperModel &loadedModel,
            std::function<QCoro::Task<>()> release)
        : m_catalogue(catalogue),
          m_localModels(localModels),
          m_loadedModel(loadedModel),
          m_release(std::move(release))
    {}

    // WhisperContextProvider: the dictation's context when its current model is this one.
    std::shared_ptr<WhisperContext> loadedContext(const QString &modelName) const override
    {
        // Gives null when no model is loaded, when the current model is absent or not a local one,
        // or when the names differ: with model A current, a request for B gets null. Callers must
        // be ready for that.
        const auto &current = m_catalogue.currentTranscriptionModel();
        if (!m_loadedModel.isModelLoaded() || !current || current->provider() != ModelProvider::local ||
            current->name() != modelName)
            return nullptr;
        return m_loadedModel.context();
    }
    bool isLoadedContext(const std::shared_ptr<WhisperContext> &context) const override
    {
        // Compares identity, not names. The null test comes first because with nothing loaded two
        // null pointers could compare equal and a missing context would count as the loaded one.
        return context && m_loadedModel.context() == context;
    }
    std::optional<QUrl> modelFile(const QString &modelName) const override
    {
        return m_localModels.modelFile(modelName);
    }

    // TranscriptionModelSwitch.
    std::optional<TranscriptionModel> currentTranscriptionModel() const override
    {
        return m_catalogue.currentTranscriptionModel();
    }
    QList<TranscriptionModel> allAvailableModels() const override { return m_catalogue.allAvailableModels(); }
    QList<WhisperModel> availableModels() const override { return m_localModels.availableModels(); }
    void setDefaultTranscriptionModel(const TranscriptionModel &model) override
    {
        m_catalogue.setDefaultTranscriptionModel(model);
    }
    QCoro::Task<> cleanupModelResources() override { return m_release(); }
    // An empty result means success; a value is the message of the failure.
    QCoro::Task<std::optional<QString>> loadModel(WhisperModel model) override
    {
        const auto failure = co_await m_loadedModel.loadModel(std::move(model)); // unguarded: only its result after it
        if (failure)
            co_return failure->message;
        co_return std::nullopt;
    }

private:
    // These references do not keep their targets alive. Whoever holds a shared pointer to the
    // bridges must not call them after the parts are destroyed; Power Mode is given a weak pointer
    // for this reason.
    TranscriptionModelCatalogue &m_catalogue;
    LocalModelStore &m_localModels;
    LoadedWhisperModel &m_loadedModel;
    std::function<QCoro::Task<>()> m_release;
};

QString DictationParts::defaultApplicationFolder()
{
    return platform::applicationDataFolder();
}

QString DictationParts::recordingsFolder(const QString &applicationFolder)
{
    // Only joins the path; the folder is not created here.
    return QDir(applicationFolder).filePath(QStringLiteral("Recordings"));
}

// The settings and notification centre are taken from m_env, not from the moved-from parameter.
// This relies on m_env being declared before them in the class, since members are initialised in
// declaration order.
DictationParts::DictationParts(platform::ModelContext &modelContext, WhisperStateEnvironment environment)
    : m_env(std::move(environment)),
      m_settings(platform::required(m_env.settings, "WhisperState: settings")),
      m_center(platform::required(m_env.notificationCenter, "WhisperState: notification centre")),
      m_modelContext(modelContext)
{
    // Checked here but not used in the build; it stays reachable through environment().
    platform::required(m_env.warmup, "WhisperState: warm-up");
}

std::unique_ptr<DictationParts> DictationParts::make(platform::ModelContext &modelContext,
                                                     AIEnhancementService *enhancementService,
                                                     WhisperStateEnvironment environment)
{
    // The constructor is private, so make_unique could not call it. Building happens on the heap
    // object because build() stores its this pointer in a callback, and the address must not
    // change afterwards.
    std::unique_ptr<DictationParts> parts(new DictationParts(modelContext, std::move(environment)));
    parts->build(enhancementService);
    return parts;
}

void DictationParts::build(AIEnhancementService *enhancementService)
{
    auto &clock = platform::required(m_env.clock, "WhisperState: clock");
    auto &secrets = platform::required(m_env.secretStore, "WhisperState: secret store");
    auto &http = platform::required(m_env.http, "WhisperState: HTTP client");
    const VADModelManager &vadModels = platform::required(m_env.vadModels, "WhisperState: voice-activity models");
    // An empty std::function would throw when called below, so the missing factory ends the
    // program here with a message that names it.
    if (!m_env.makeRecorder)
        qFatal("Missing dependency: WhisperState: recorder");
    // With "/data" as the application folder, models go to "/data/WhisperModels" and recordings to
    // "/data/Recordings"; an empty folder selects the default one.
    const QString appFolder = m_env.applicationFolder.isEmpty() ? defaultApplicationFolder() : m_env.applicationFolder;
    const QString modelsDirectory = QDir(appFolder).filePath(QStringLiteral("WhisperModels"));
    const QString recordingsDirectory = recordingsFolder(appFolder);
    m_recordingsDirectory = recordingsDirectory;

    // The parts are made in the order the class declares them. Destruction runs in reverse, so
    // each part goes before the ones it was given; keep both orders in step when adding a part.
    m_language = std::make_unique<TranscriptionLanguage>(m_settings);
    m_switches = std::make_unique<DictationSwitches>(m_settings);
    m_whisperPrompt = std::make_unique<WhisperPrompt>(m_settings, *m_language);
    m_recorder = m_env.makeRecorder();
    m_localModels = std::make_unique<LocalModelStore>(modelsDirectory, m_settings, clock, http, m_env.showToast);
    m_parakeetModels =
        std::make_unique<ParakeetModelStore>(m_settings, clock, m_env.showToast, m_env.downloadParakeetModelFiles);
    // The folders are asked for through a callback, not copied now, so later changes to them can
    // be seen. The environment's voice-activity manager must outlive this store.
    m_voiceActivityModel = std::make_unique<VoiceActivityModelStore>(
        appFolder, clock, http, [&vadModels] { return vadModels.searchFolders(); });
    m_catalogue = std::make_unique<TranscriptionModelCatalogue>(
        m_settings, m_center, secrets, *m_localModels, *m_parakeetModels, m_env.customModels);
    // A Parakeet model downloaded before its voice-activity model came with it gets that now,
    // in the background: when it is loaded as the model at start, or when it is chosen.
    TranscriptionModelCatalogue *catalogue = m_catalogue.get();
    ParakeetModelStore *parakeet = m_parakeetModels.get();
    const auto fetchVoiceActivity = [catalogue, parakeet] {
        const auto &current = catalogue->currentTranscriptionModel();
        if (current && current->as<ParakeetModel>())
            parakeet->fetchVoiceActivityModelIfMissing(current->name());
    };
    // The store is the connection's context object: Qt drops the connection when the sender or the
    // context is destroyed, so the raw pointers in the lambda are not used after that.
    QObject::connect(catalogue, &TranscriptionModelCatalogue::currentTranscriptionModelChanged, parakeet,
                     fetchVoiceActivity);
    // A model that takes English only stands for English, from the start on.
    TranscriptionLanguage *language = m_language.get();
    QObject::connect(catalogue, &TranscriptionModelCatalogue::currentTranscriptionModelChanged, language,
                     [catalogue, language] { language->applyModel(catalogue->currentTranscriptionModel()); });
    // The signal reports later changes only, so the rule is applied once by hand to the model that
    // is current now.
    language->applyModel(catalogue->currentTranscriptionModel());

    auto loader = m_env.loadWhisperContext;
    if (!loader) {
        platform::Settings *settings = &m_settings;
        const VADModelManager *vad = &vadModels;
        // Captures live in the closure, not in the coroutine's frame. They are used up in the call
        // before the suspension and must not be read after it.
        loader = [settings, vad](
                     WhisperModel model) -> QCoro::Task<Expected<std::shared_ptr<WhisperContext>, TranscriptionError>> {
            // unguarded: only the context it made after it
            auto created = co_await WhisperContext::createContext(model.url.toLocalFile(), *settings, *vad);
            // Whatever kept the context from being made, the caller sees the single
            // modelLoadFailed error.
            if (!created)
                co_return WhisperStateError(WhisperStateError::Case::modelLoadFailed).asTranscriptionError();
            co_return created.value();
        };
    }
    WhisperPrompt *prompt = m_whisperPrompt.get();
    platform::Settings *settings = &m_settings;
    // The prompt is looked up whenever the callback runs, so a later change is picked up. A stored
    // prompt wins over the one the whisper prompt object holds.
    m_loadedModel = std::make_unique<LoadedWhisperModel>(std::move(loader), [prompt, settings] {
        return settings::transcriptionPrompt.stored(*settings).value_or(prompt->transcriptionPrompt());
    });

    TranscriptionEngines::Factories engines;
    engines.parakeet = m_env.makeParakeetService;
    if (!engines.parakeet) {
        platform::Settings *engineSettings = &m_settings;
        engines.parakeet = [engineSettings] { return std::make_unique<ParakeetTranscriptionService>(*engineSettings); };
    }
    engines.nativeApple = m_env.makeNativeAppleService ? m_env.makeNativeAppleService : [] {
        return std::unique_ptr<TranscriptionService>(new NativeAppleTranscriptionService);
    };
    // Stays empty when the environment has no cloud factory and the standard cloud service is not
    // compiled in.
    engines.cloud = m_env.makeCloudService;
#ifdef TALVORO_HAVE_CLOUD_TRANSCRIPTION
    if (!engines.cloud) {
        cloud::CloudContext cloudContext{m_settings, secrets, http};
        cloudContext.customModelKeys = m_env.customModelKeys;
        // Captured by copy, because the local context ends with this block while the factory is
        // kept by the engines.
        engines.cloud = [cloudContext] {
            return std::unique_ptr<TranscriptionService>(new CloudTranscriptionService(cloudContext));
        };
    }
#endif
    // The session is made below; the release reaches it through the bridges only while it lives.
    m_bridges = std::make_shared<Bridges>(*m_catalogue, *m_localModels, *m_loadedModel,
                                          [this]() -> QCoro::Task<> { return m_session->releaseModels(); });
    // A raw pointer is enough: the engines are declared after the bridges and so are destroyed
    // before them.
    const WhisperContextProvider *contexts = m_bridges.get();
    auto makeLocal = m_env.makeLocalService;
    const VADModelManager *vad = &vadModels;
    // The choice between the environment's engine and the standard one is made when the factory is
    // called; both get the same models folder and context provider.
    engines.local = [makeLocal, modelsDirectory, contexts, settings,
                     vad]() -> std::unique_ptr<TranscriptionService> {
        if (makeLocal)
            return makeLocal(modelsDirectory, contexts);
        return std::make_unique<LocalTranscriptionService>(modelsDirectory, contexts, *settings, *vad);
    };
    m_engines = std::make_unique<TranscriptionEngines>(std::move(engines));

    // Initialised by position, so the order must match the struct's fields. The three sound
    // callbacks share one type, and swapping two of them would still compile.
    DictationSessionParts parts{
        m_settings,
        clock,
        m_center,
        m_modelContext,
        *m_catalogue,
        *m_localModels,
        *m_loadedModel,
        *m_engines,
        *m_recorder,
        m_env.paster ? *m_env.paster : noPaster(),
        platform::required(m_env.wordReplacements, "WhisperState: word replacements"),
        platform::required(m_env.powerModeManager, "WhisperState: Power Mode store"),
        platform::required(m_env.activeWindowService, "WhisperState: active-window service"),
        enhancementService,
        recordingsDirectory,
        {m_env.playStartSound, m_env.playStopSound, m_env.playEscSound, m_env.showToast},
        m_whisperPrompt.get(),
    };
    // Comes last, as the session keeps references to the parts above. Until it exists, the
    // bridges' release callback has no session to call, so nothing may release models earlier in
    // the build.
    m_session = std::make_unique<DictationSession>(std::move(parts));

    if (enhancementService) {
        // The session manager is required only with an enhancement service; without one, Power
        // Mode gets no live settings from here.
        auto &sessions = platform::required(m_env.sessionManager, "WhisperState: Power Mode sessions");
        sessions.configure(std::make_shared<LivePowerModeSettings>(std::weak_ptr<TranscriptionModelSwitch>(m_bridges),
                                                                   enhancementService, *m_language, m_settings));
    }
}

// Defined here because the header only forward-declares several of the owned types, and unique_ptr
// needs the complete type to delete its object.
DictationParts::~DictationParts() = default;

// Returns the same object as contextProvider(), seen through its other interface; both results
// share its ownership.
std::shared_ptr<TranscriptionModelSwitch> DictationParts::modelSwitch() const
{
    return m_bridges;
}

std::shared_ptr<const WhisperContextProvider> DictationParts::contextProvider() const
{
    return m_bridges;
}

} // namespace talvoro
