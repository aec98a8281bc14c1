#include "Dictation/WhisperState.h"
#include "Models/SettingsSchema.h"

#include "Notifications/AppNotifications.h"
#include "Platform/DataFolder.h"
#include "Platform/Required.h"
#include "Services/ParakeetTranscriptionService.h"
#include "Dictation/WhisperModelWarmupCoordinator.h"
#include "Services/DictationSwitches.h"
#include "Dictation/WhisperPrompt.h"
#include "Dictation/WhisperStateError.h"

#include <algorithm>

namespace talvoro {

WhisperState::WhisperState(std::unique_ptr<DictationParts> parts, QObject *parent)
    : QObject(parent),
      m_parts(std::move(parts)),
      m_settings(*m_parts->environment().settings),
      m_center(*m_parts->environment().notificationCenter),
      m_warmup(*m_parts->environment().warmup)
{
    joinParts();

    m_parts->localModels().createModelsDirectoryIfNeeded();
    if (!platform::makeOwnerOnlyFolder(m_parts->recordingsDirectory()))
        platform::Logger(QStringLiteral("WhisperState"))
                             .error(QStringLiteral("Error creating recordings directory: could not create \"%1\"").arg(
                                 m_parts->recordingsDirectory()));
    m_parts->localModels().loadAvailableModels();
    m_parts->catalogue().loadCurrentTranscriptionModel();
    m_parts->catalogue().refreshAllAvailableModels();
    // A stored choice of an imported file is only in the rebuilt list.
    if (!m_parts->catalogue().currentTranscriptionModel())
        m_parts->catalogue().loadCurrentTranscriptionModel();
    // A local model whose file cannot load is told when it is chosen (from here on: the stored
    // choice taken up above is loaded at the first dictation), not first when a dictation
    // fails with it.
    connect(&m_parts->catalogue(), &TranscriptionModelCatalogue::currentTranscriptionModelChanged, this,
            [this] { m_tasks.launch(checkChosenModelLoads()); });
}

WhisperState::~WhisperState()
{
    m_center.removeObservers(this);
}

void WhisperState::joinParts()
{
    auto *session = &m_parts->session();
    auto *catalogue = &m_parts->catalogue();
    auto *loaded = &m_parts->loadedModel();
    auto *local = &m_parts->localModels();
    auto *parakeet = &m_parts->parakeetModels();

    // The parts' own changes as the published state.
    connect(session, &DictationControl::recordingStateChanged, this, &WhisperState::recordingStateChanged);
    connect(session, &DictationSession::shouldCancelRecordingChanged, this,
            &WhisperState::shouldCancelRecordingChanged);
    connect(session, &DictationSession::recorderTypeChanged, this, &WhisperState::recorderTypeChanged);
    connect(session, &DictationSession::isMiniRecorderVisibleChanged, this,
            &WhisperState::isMiniRecorderVisibleChanged);
    connect(session, &DictationSession::miniRecorderErrorChanged, this, &WhisperState::miniRecorderErrorChanged);
    connect(session, &DictationSession::clipboardMessageChanged, this, &WhisperState::clipboardMessageChanged);
    connect(loaded, &LoadedWhisperModel::isModelLoadedChanged, this, &WhisperState::isModelLoadedChanged);
    connect(loaded, &LoadedWhisperModel::isModelLoadingChanged, this, &WhisperState::isModelLoadingChanged);
    connect(loaded, &LoadedWhisperModel::loadedLocalModelChanged, this, &WhisperState::loadedLocalModelChanged);
    connect(catalogue, &TranscriptionModelCatalogue::currentTranscriptionModelChanged, this,
            &WhisperState::currentTranscriptionModelChanged);
    connect(local, &LocalModelStore::availableModelsChanged, this, &WhisperState::availableModelsChanged);
    connect(local, &LocalModelStore::downloadProgressChanged, this, &WhisperState::downloadProgressChanged);
    connect(parakeet, &ParakeetModelStore::downloadProgressChanged, this, &WhisperState::downloadProgressChanged);
    connect(parakeet, &ParakeetModelStore::downloadStatesChanged, this, &WhisperState::parakeetDownloadStatesChanged);

    // A model that is not local needs no whisper context: it counts as loaded.
    connect(catalogue, &TranscriptionModelCatalogue::nonLocalModelChosen, loaded, [loaded] {
        loaded->setLoadedLocalModel(std::nullopt);
        loaded->setModelLoaded(true);
    });
    // The lists follow the model files.
    connect(local, &LocalModelStore::modelImported, catalogue, &TranscriptionModelCatalogue::addImportedModel);
    connect(local, &LocalModelStore::modelDeleted, this,
            [this, catalogue, loaded, session](const QString &name, bool removed) {
                const auto &current = catalogue->currentTranscriptionModel();
                if (removed && current && current->name() == name) {
                    catalogue->clearCurrentModel();
                    loaded->setLoadedLocalModel(std::nullopt);
                    session->setRecordingState(RecordingState::idle);
                    settings::legacyCurrentModel.remove(m_settings);
                }
                catalogue->refreshAllAvailableModels();
            });
    // The voice-activity model comes with the first whisper model, or when voice activity is
    // switched on without it.
    connect(local, &LocalModelStore::downloadStarted, this, [this] {
        m_tasks.launch(m_parts->voiceActivityModel().fetchIfMissing(m_parts->localModels().repositoryAddress()));
    });
    connect(&m_parts->switches(), &DictationSwitches::vadEnabledChanged, this, [this](bool on) {
        if (on)
            m_tasks.launch(m_parts->voiceActivityModel().fetchIfMissing(m_parts->localModels().repositoryAddress()));
    });
    connect(local, &LocalModelStore::modelDownloaded, this, [this](const LocalModel &model) {
        if (WhisperModelWarmupCoordinator::shouldWarmup(model.name()))
            m_warmup.scheduleWarmup(model, m_parts->localModels().modelsDirectory(),
                                    std::weak_ptr<const WhisperContextProvider>(m_parts->contextProvider()));
    });
    connect(parakeet, &ParakeetModelStore::modelRemoved, catalogue, [catalogue](const QString &name) {
        const auto &current = catalogue->currentTranscriptionModel();
        if (current && current->provider() == ModelProvider::parakeet && current->name() == name)
            catalogue->clearCurrentModel();
    });
    connect(parakeet, &ParakeetModelStore::modelsChanged, catalogue,
            &TranscriptionModelCatalogue::refreshAllAvailableModels);

    // A changed prompt reaches the loaded context.
    connect(&m_parts->whisperPrompt(), &WhisperPrompt::transcriptionPromptChanged, this, [this] {
        const QString prompt =
            settings::transcriptionPrompt.stored(m_settings).value_or(m_parts->whisperPrompt().transcriptionPrompt());
        m_parts->session().launch(m_parts->loadedModel().setPrompt(prompt));
    });
}

QCoro::Task<> WhisperState::checkChosenModelLoads()
{
    const auto &current = m_parts->catalogue().currentTranscriptionModel();
    if (!current || current->provider() != ModelProvider::local || current->name() == m_modelUnderCheck)
        co_return;
    const auto &files = m_parts->localModels().availableModels();
    const auto file = std::find_if(files.cbegin(), files.cend(),
                                   [&](const WhisperModel &m) { return m.name == current->name(); });
    LoadedWhisperModel &loaded = m_parts->loadedModel();
    // A load under way (a dictation's, or the check of the model chosen before) is not joined:
    // its outcome is another model's.
    if (file == files.cend() || loaded.context() || loaded.isModelLoading())
        co_return;
    const WhisperModel model = *file;
    const QString displayName = current->displayName();
    m_modelUnderCheck = model.name;
    // The slot a dictation loads into: a dictation that starts meanwhile joins this load.
    const auto failure = co_await m_tasks.guard(loaded.loadModel(model));
    m_modelUnderCheck.clear();
    if (failure) {
        platform::Logger(QStringLiteral("WhisperState"))
            .error(QStringLiteral("The model %1 cannot be loaded: %2").arg(model.name, failure->message));
        if (const auto &toast = m_parts->environment().showToast)
            toast(QStringLiteral("The model \u201C%1\u201D cannot be used: %2")
                      .arg(displayName, transcriptionFailureText(*failure)),
                  ToastType::error, 8.0);
        co_return;
    }
    // Loaded only to be sure of it: let go again unless a dictation uses it now.
    const auto &session = m_parts->session();
    if (session.recordingState() == RecordingState::idle && !session.isMiniRecorderVisible())
        co_await m_tasks.guard(loaded.release());
}

QVariant WhisperState::miniRecorderErrorValue() const
{
    const auto error = m_parts->session().miniRecorderError();
    return error ? QVariant(*error) : QVariant();
}

QString WhisperState::loadedLocalModelName() const
{
    const auto &model = m_parts->loadedModel().loadedLocalModel();
    return model ? model->name : QString();
}

QVariantMap WhisperState::downloadProgress() const
{
    QVariantMap progress = m_parts->localModels().downloadProgress();
    const QVariantMap parakeet = m_parts->parakeetModels().downloadProgress();
    for (auto it = parakeet.cbegin(); it != parakeet.cend(); ++it)
        progress.insert(it.key(), it.value());
    return progress;
}

void WhisperState::unloadModel()
{
    m_parts->session().launch([](WhisperState *self) -> QCoro::Task<> {
        co_await self->m_tasks.guard(self->m_parts->loadedModel().release());
        self->m_parts->session().forgetRecordedFile();
    }(this));
}

} // namespace talvoro
