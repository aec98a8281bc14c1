#include "Whisper/WhisperState.h"

#include "Models/PredefinedModels.h"
#include "Notifications/AppNotifications.h"
#include "Notifications/NotificationManager.h"
#include "Platform/AudioFileInfo.h"
#include "PowerMode/PowerModeManager.h"
#include "Services/LocalTranscriptionService.h"
#include "Services/WordReplacementService.h"
#include "Views/Recorder/RecorderWindowManagers.h"
#include "Audio/SoundManager.h"
#include "Whisper/MicrophoneRecorder.h"
#include "Whisper/TranscriptionOutputFilter.h"
#include "Whisper/WhisperPrompt.h"
#include "Whisper/WhisperTextFormatter.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#if __has_include("Services/CloudTranscription/CloudTranscriptionService.h")
#include "Services/CloudTranscription/CloudTranscriptionService.h"
#define TALVORO_HAVE_CLOUD_TRANSCRIPTION 1
#endif

using namespace std::chrono_literals;

namespace talvoro {

namespace {

using NotificationType = AppNotificationView::NotificationType;

// Stands in for a cloud engine where none is built in: every transcription fails, so the
// record is kept as "failed".
class UnavailableTranscriptionService final : public TranscriptionService {
public:
    QCoro::Task<TranscriptionResult> transcribe(QUrl, TranscriptionModel) override
    {
        co_return TranscriptionError{QStringLiteral("Cloud transcription is not available in this build."), {}};
    }
};

std::optional<QString> someText(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

QString WhisperState::defaultApplicationFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("com.tamsek.Talvoro"));
}

WhisperState::WhisperState(platform::ModelContext &modelContext, AIEnhancementService *enhancementService,
                           WhisperStateEnvironment environment, QObject *parent)
    : DictationControl(parent),
      m_allAvailableModels(PredefinedModels::models()),
      m_env(std::move(environment)),
      m_settings(m_env.settings ? *m_env.settings : platform::Settings::shared()),
      m_clock(m_env.clock ? *m_env.clock : platform::Clock::shared()),
      m_center(m_env.notificationCenter ? *m_env.notificationCenter : platform::NotificationCenter::defaultCenter()),
      m_modelContext(modelContext)
{
    // Stored state in declaration order.
    m_recorderType = m_settings.optionalString(recorderTypeKey).value_or(QStringLiteral("mini"));
    m_recorder = m_env.makeRecorder ? m_env.makeRecorder() : std::make_unique<MicrophoneRecorder>();
    m_whisperPrompt = std::make_unique<WhisperPrompt>(m_settings, m_center);
    m_promptDetectionService = std::make_unique<PromptDetectionService>();

    // The application folder and its two sub-folders (created below).
    const QString appFolder = m_env.applicationFolder.isEmpty() ? defaultApplicationFolder() : m_env.applicationFolder;
    m_modelsDirectory = QDir(appFolder).filePath(QStringLiteral("WhisperModels"));
    m_recordingsDirectory = QDir(appFolder).filePath(QStringLiteral("Recordings"));
    m_enhancementService = enhancementService;

    if (enhancementService) {
        auto &sessions = m_env.sessionManager ? *m_env.sessionManager : PowerModeSessionManager::shared();
        sessions.configure(this, enhancementService);
    }

    m_localTranscriptionService =
        m_env.makeLocalService ? m_env.makeLocalService(m_modelsDirectory, this)
                               : std::make_unique<LocalTranscriptionService>(m_modelsDirectory, this, &m_settings);
    setupNotifications();
    setupModelManagement();
    createModelsDirectoryIfNeeded();
    createRecordingsDirectoryIfNeeded();
    loadAvailableModels();
    loadCurrentTranscriptionModel();
    refreshAllAvailableModels();
}

WhisperState::~WhisperState()
{
    m_center.removeObservers(this);
}

// ---- published state ------------------------------------------------------------------

QString WhisperState::currentTranscriptionModelName() const
{
    return m_currentTranscriptionModel ? m_currentTranscriptionModel->name() : QString();
}

QString WhisperState::currentTranscriptionModelDisplayName() const
{
    return m_currentTranscriptionModel ? m_currentTranscriptionModel->displayName() : QString();
}

void WhisperState::setRecordingState(RecordingState state)
{
    if (m_recordingState == state)
        return;
    m_recordingState = state;
    emit recordingStateChanged();
}

void WhisperState::setShouldCancelRecording(bool value)
{
    if (m_shouldCancelRecording == value)
        return;
    m_shouldCancelRecording = value;
    emit shouldCancelRecordingChanged();
}

void WhisperState::setRecorderType(const QString &type)
{
    const bool changed = m_recorderType != type;
    m_recorderType = type;
    m_settings.setString(recorderTypeKey, type);
    if (changed)
        emit recorderTypeChanged();
}

void WhisperState::setMiniRecorderVisible(bool visible)
{
    const bool changed = m_isMiniRecorderVisible != visible;
    m_isMiniRecorderVisible = visible;
    if (changed)
        emit isMiniRecorderVisibleChanged();
    emit miniRecorderVisibilityAssigned(visible);
    if (visible)
        showRecorderPanel();
    else
        hideRecorderPanel();
}

void WhisperState::setMiniRecorderError(std::optional<QString> error)
{
    if (m_miniRecorderError == error)
        return;
    m_miniRecorderError = std::move(error);
    emit miniRecorderErrorChanged();
}

void WhisperState::setDownloadProgress(QVariantMap progress)
{
    m_downloadProgress = std::move(progress);
    emit downloadProgressChanged();
}

void WhisperState::setParakeetDownloadStates(QVariantMap states)
{
    m_parakeetDownloadStates = std::move(states);
    emit parakeetDownloadStatesChanged();
}

void WhisperState::setModelLoaded(bool loaded)
{
    if (m_isModelLoaded == loaded)
        return;
    m_isModelLoaded = loaded;
    emit isModelLoadedChanged();
}

void WhisperState::setModelLoading(bool loading)
{
    if (m_isModelLoading == loading)
        return;
    m_isModelLoading = loading;
    emit isModelLoadingChanged();
}

void WhisperState::setLoadedLocalModel(std::optional<WhisperModel> model)
{
    if (m_loadedLocalModel == model)
        return;
    m_loadedLocalModel = std::move(model);
    emit loadedLocalModelChanged();
}

// ---- collaborators --------------------------------------------------------------------

TranscriptionService &WhisperState::cloudTranscriptionService()
{
    if (!m_cloudTranscriptionService) {
        if (m_env.makeCloudService)
            m_cloudTranscriptionService = m_env.makeCloudService();
        else {
#ifdef TALVORO_HAVE_CLOUD_TRANSCRIPTION
            m_cloudTranscriptionService = std::make_unique<CloudTranscriptionService>();
#else
            m_cloudTranscriptionService = std::make_unique<UnavailableTranscriptionService>();
#endif
        }
    }
    return *m_cloudTranscriptionService;
}

TranscriptionService &WhisperState::nativeAppleTranscriptionService()
{
    if (!m_nativeAppleTranscriptionService)
        m_nativeAppleTranscriptionService = m_env.makeNativeAppleService
                                                ? m_env.makeNativeAppleService()
                                                : std::make_unique<NativeAppleTranscriptionService>();
    return *m_nativeAppleTranscriptionService;
}

ParakeetTranscriptionService &WhisperState::parakeetTranscriptionService()
{
    if (!m_parakeetTranscriptionService)
        m_parakeetTranscriptionService =
            m_env.makeParakeetService ? m_env.makeParakeetService() : std::make_unique<ParakeetTranscriptionService>();
    return *m_parakeetTranscriptionService;
}

// ---- folders and models ---------------------------------------------------------------

void WhisperState::createRecordingsDirectoryIfNeeded()
{
    QFileInfo info(m_recordingsDirectory);
    if (info.isDir())
        return;
    if (!QDir().mkpath(m_recordingsDirectory) || !QFileInfo(m_recordingsDirectory).isDir()) {
        m_logger.error(
            QStringLiteral("Error creating recordings directory: could not create \"%1\"") .arg(m_recordingsDirectory));
    }
}

void WhisperState::createModelsDirectoryIfNeeded()
{
    if (QFileInfo(m_modelsDirectory).isDir())
        return;
    if (!QDir().mkpath(m_modelsDirectory) || !QFileInfo(m_modelsDirectory).isDir())
        logError(QStringLiteral("Error creating models directory"),
                                QStringLiteral("could not create \"%1\"").arg(m_modelsDirectory));
}

void WhisperState::logError(const QString &message, const QString &errorDescription) const
{
    m_logger.error(message + QStringLiteral(": ") + errorDescription);
}

void WhisperState::loadAvailableModels()
{
    QDir dir(m_modelsDirectory);
    if (!dir.exists() || !dir.isReadable()) {
        logError(QStringLiteral("Error loading available models"),
                                QStringLiteral("could not list \"%1\"").arg(m_modelsDirectory));
        return;
    }
    QList<WhisperModel> models;
    const auto entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.suffix() != QLatin1String("bin"))
            continue;
        WhisperModel model;
        model.name = entry.completeBaseName();
        model.url = QUrl::fromLocalFile(entry.absoluteFilePath());
        models.append(model);
    }
    m_availableModels = models;
    emit availableModelsChanged();
}

void WhisperState::loadCurrentTranscriptionModel()
{
    const auto stored = m_settings.optionalString(currentModelKey);
    if (!stored)
        return;
    for (const auto &model : std::as_const(m_allAvailableModels)) {
        if (model.name() == *stored) {
            m_currentTranscriptionModel = model;
            emit currentTranscriptionModelChanged();
            return;
        }
    }
}

void WhisperState::refreshAllAvailableModels()
{
    const std::optional<QString> currentName =
        m_currentTranscriptionModel ? std::optional<QString>(m_currentTranscriptionModel->name()) : std::nullopt;
    QList<TranscriptionModel> models = PredefinedModels::models();
    for (const auto &file : std::as_const(m_availableModels)) {
        const bool known = std::any_of(models.cbegin(), models.cend(),
                                       [&](const TranscriptionModel &m) { return m.name() == file.name; });
        if (!known)
            models.append(ImportedLocalModel(file.name));
    }
    m_allAvailableModels = models;
    emit allAvailableModelsChanged();
    if (!currentName)
        return;
    for (const auto &model : std::as_const(m_allAvailableModels)) {
        if (model.name() == *currentName) {
            setDefaultTranscriptionModel(model);
            return;
        }
    }
}

void WhisperState::setDefaultTranscriptionModel(const TranscriptionModel &model)
{
    m_currentTranscriptionModel = model;
    emit currentTranscriptionModelChanged();
    m_settings.setString(currentModelKey, model.name());
    if (model.provider() != ModelProvider::local) {
        setLoadedLocalModel(std::nullopt);
        setModelLoaded(true);
    }
    m_center.post(AppNotification::didChangeModel, nullptr, {{AppNotificationKey::modelName, model.name()}});
    m_center.post(AppNotification::appSettingsDidChange);
}

QCoro::Task<std::optional<TranscriptionError>> WhisperState::loadModel(WhisperModel model)
{
    if (m_whisperContext)
        co_return std::nullopt;
    QPointer<WhisperState> self(this);
    setModelLoading(true);
    Expected<std::shared_ptr<WhisperContext>, TranscriptionError> loaded =
        WhisperStateError(WhisperStateError::Case::modelLoadFailed).asTranscriptionError();
    if (m_env.loadWhisperContext) {
        loaded = co_await m_env.loadWhisperContext(model);
    } else {
        auto created = co_await WhisperContext::createContext(model.url.toLocalFile(), m_settings);
        if (created)
            loaded = created.value();
    }
    if (!self)
        co_return std::nullopt;
    if (!loaded) {
        setModelLoading(false);
        // Whatever went wrong, the caller is told that the model could not be loaded.
        co_return WhisperStateError(WhisperStateError::Case::modelLoadFailed).asTranscriptionError();
    }
    m_whisperContext = loaded.value();
    const QString prompt =
        m_settings.optionalString(WhisperPrompt::promptKey).value_or(m_whisperPrompt->transcriptionPrompt());
    co_await loaded.value()->setPrompt(prompt);
    if (!self)
        co_return std::nullopt;
    setModelLoaded(true);
    setLoadedLocalModel(model);
    setModelLoading(false);
    co_return std::nullopt;
}

QCoro::Task<> WhisperState::cleanupModelResources()
{
    QPointer<WhisperState> self(this);
    if (auto context = m_whisperContext) {
        co_await context->releaseResources();
        if (!self)
            co_return;
    }
    m_whisperContext.reset();
    setModelLoaded(false);
    if (m_parakeetTranscriptionService)
        m_parakeetTranscriptionService->cleanup();
}

// ---- toggle, cancel, dismissal and the panel ------------------------------------------

void WhisperState::launch(QCoro::Task<> task)
{
    ++m_runningTasks;
    track(QPointer<WhisperState>(this), std::move(task));
}

QCoro::Task<> WhisperState::track(QPointer<WhisperState> self, QCoro::Task<> task)
{
    co_await task;
    if (self)
        --self->m_runningTasks;
}

void WhisperState::handleToggleMiniRecorder()
{
    launch(toggleMiniRecorder());
}

void WhisperState::handleDismissMiniRecorder()
{
    launch(dismissMiniRecorder());
}

void WhisperState::handlePromptChange()
{
    launch(updateContextPrompt());
}

void WhisperState::cancelRecording()
{
    launch(cancelRecordingAsync());
}

QCoro::Task<> WhisperState::toggleMiniRecorder()
{
    QPointer<WhisperState> self(this);
    if (m_isMiniRecorderVisible) {
        if (m_recordingState == RecordingState::recording)
            co_await toggleRecord();
        else
            co_await cancelRecordingAsync();
        co_return;
    }
    playStartSound();
    co_await toggleRecord();
    if (self)
        setMiniRecorderVisible(true);
}

QCoro::Task<> WhisperState::cancelRecordingAsync()
{
    playEscSound();
    setShouldCancelRecording(true);
    co_await dismissMiniRecorder();
}

QCoro::Task<> WhisperState::dismissMiniRecorder()
{
    if (m_recordingState == RecordingState::busy)
        co_return;
    QPointer<WhisperState> self(this);
    const bool wasRecording = m_recordingState == RecordingState::recording;
    ++m_dictationGeneration;
    setRecordingState(RecordingState::busy);
    if (wasRecording)
        m_recorder->stopRecording();
    hideRecorderPanel();
    if (m_enhancementService)
        m_enhancementService->clearCapturedContexts();
    setMiniRecorderVisible(false);
    co_await cleanupModelResources();
    if (!self)
        co_return;
    // A recording started while the models were being released keeps its state.
    if (m_recordingState == RecordingState::busy)
        setRecordingState(RecordingState::idle);
}

QCoro::Task<> WhisperState::resetOnLaunch()
{
    m_logger.notice(QStringLiteral("🔄 Resetting recording state on launch"));
    m_recorder->stopRecording();
    hideRecorderPanel();
    setMiniRecorderVisible(false);
    setShouldCancelRecording(false);
    setMiniRecorderError(std::nullopt);
    setRecordingState(RecordingState::idle);
    co_await cleanupModelResources();
}

void WhisperState::showRecorderPanel()
{
    m_logger.notice(QStringLiteral("📱 Showing %1 recorder").arg(m_recorderType));
    if (m_recorderType == QLatin1String("notch")) {
        if (!m_notchWindowManager) {
            m_notchWindowManager = std::make_unique<NotchWindowManager>(this, m_recorder.get());
            m_logger.info(QStringLiteral("Created new notch window manager"));
        }
        m_notchWindowManager->show();
    } else {
        if (!m_miniWindowManager) {
            m_miniWindowManager = std::make_unique<MiniWindowManager>(this, m_recorder.get());
            m_logger.info(QStringLiteral("Created new mini window manager"));
        }
        m_miniWindowManager->show();
    }
}

void WhisperState::hideRecorderPanel()
{
    if (m_recorderType == QLatin1String("notch")) {
        if (m_notchWindowManager)
            m_notchWindowManager->hide();
    } else if (m_miniWindowManager) {
        m_miniWindowManager->hide();
    }
}

void WhisperState::setupNotifications()
{
    m_center.addObserver(AppNotification::toggleMiniRecorder, this,
                         [this](const platform::Notification &) { handleToggleMiniRecorder(); });
    m_center.addObserver(AppNotification::dismissMiniRecorder, this,
                         [this](const platform::Notification &) { handleDismissMiniRecorder(); });
    m_center.addObserver(AppNotification::promptDidChange, this,
                         [this](const platform::Notification &) { handlePromptChange(); });
}

QCoro::Task<> WhisperState::updateContextPrompt()
{
    const QString prompt =
        m_settings.optionalString(WhisperPrompt::promptKey).value_or(m_whisperPrompt->transcriptionPrompt());
    if (auto context = m_whisperContext)
        co_await context->setPrompt(prompt);
}

// ---- recording start and stop ---------------------------------------------------------

bool WhisperState::requestRecordPermission(const std::function<void(bool)> &response)
{
    response(true);
    return true;
}

QCoro::Task<> WhisperState::toggleRecord()
{
    QPointer<WhisperState> self(this);
    if (m_recordingState != RecordingState::recording) {
        if (!m_currentTranscriptionModel) {
            toast(QStringLiteral("No AI Model Selected"), NotificationType::error);
            co_return;
        }
        setShouldCancelRecording(false);
        requestRecordPermission([this, self](bool granted) {
            if (!granted)
                return;
            // The start runs as its own task after the current main-thread work, so the
            // toggle shows the panel before the microphone has started.
            const quint64 generation = m_dictationGeneration;
            ++m_runningTasks;
            QMetaObject::invokeMethod(
                this,
                [self, generation] {
                    if (!self)
                        return;
                    --self->m_runningTasks;
                    self->launch(self->startRecordingTask(generation));
                },
                Qt::QueuedConnection);
        });
        co_return;
    }

    // Stop branch.
    m_recorder->stopRecording();
    if (!m_recordedFile) {
        m_logger.error(QStringLiteral("❌ No recorded file found after stopping recording"));
        setRecordingState(RecordingState::idle);
        co_return;
    }
    if (m_shouldCancelRecording) {
        setRecordingState(RecordingState::idle);
        co_await cleanupModelResources();
        co_return;
    }
    const QUrl file = *m_recordedFile;
    const double duration = platform::wavDurationSeconds(file.toLocalFile()).value_or(0.0);
    auto transcription = Transcription::make(QString(), duration, std::nullopt,
                                             std::optional<QString>(file.toString(QUrl::FullyEncoded)), std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, TranscriptionStatus::pending);
    m_modelContext.insert(transcription);
    if (auto saved = m_modelContext.save(); !saved)
        m_logger.error(QStringLiteral("Saving the new history record failed: ") + saved.error().description());
    m_center.post(AppNotification::transcriptionCreated, transcription.get());
    co_await transcribeAudio(transcription);
}

QCoro::Task<> WhisperState::startRecordingTask(quint64 generation)
{
    QPointer<WhisperState> self(this);
    if (generation != m_dictationGeneration)
        co_return; // dismissed before the start ran: nothing to start
    const QString fileName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    const QString path = QDir(m_recordingsDirectory).filePath(fileName);
    m_recordedFile = QUrl::fromLocalFile(path);

    const std::optional<QString> failure = co_await m_recorder->startRecording(path);
    if (!self)
        co_return;
    if (failure) {
        m_logger.error(QStringLiteral("❌ Failed to start recording: ") + *failure);
        toast(QStringLiteral("Recording failed to start"), NotificationType::error);
        co_await dismissMiniRecorder();
        if (self)
            m_recordedFile.reset();
        co_return;
    }
    if (generation != m_dictationGeneration) {
        // Cancelled or dismissed while the microphone was starting: never leave it running
        // without its panel.
        m_logger.notice(QStringLiteral("The dictation ended while the microphone started; recording stopped"));
        m_recorder->stopRecording();
        co_return;
    }
    setRecordingState(RecordingState::recording);

    co_await (m_env.activeWindowService ? *m_env.activeWindowService : ActiveWindowService::shared())
        .applyConfigurationForCurrentApp();
    if (!self)
        co_return;

    if (const auto model = m_currentTranscriptionModel) {
        if (model->provider() == ModelProvider::local) {
            const auto it = std::find_if(m_availableModels.cbegin(), m_availableModels.cend(),
                                         [&](const WhisperModel &m) { return m.name == model->name(); });
            if (it != m_availableModels.cend() && !m_whisperContext) {
                const auto error = co_await loadModel(*it);
                if (!self)
                    co_return;
                if (error)
                    m_logger.error(QStringLiteral("❌ Model loading failed: ") + error->message);
            }
        } else if (model->as<ParakeetModel>()) {
            co_await parakeetTranscriptionService().loadModel(*model);
            if (!self)
                co_return;
        }
    }

    if (auto *enhancement = m_enhancementService.data()) {
        enhancement->captureClipboardContext();
        co_await enhancement->captureScreenContext();
    }
}

// ---- the transcription chain ----------------------------------------------------------

QCoro::Task<bool> WhisperState::checkCancellationAndCleanup()
{
    if (!m_shouldCancelRecording)
        co_return false;
    co_await cleanupModelResources();
    co_return true;
}

QCoro::Task<> WhisperState::cleanupAndDismiss()
{
    co_await dismissMiniRecorder();
}

QCoro::Task<> WhisperState::transcribeAudio(std::shared_ptr<Transcription> transcription)
{
    QPointer<WhisperState> self(this);

    // 1. The audio file.
    const std::optional<QString> location = transcription->audioFileURL();
    const QUrl audioURL = location ? QUrl(*location, QUrl::StrictMode) : QUrl();
    if (!location || !audioURL.isValid() || audioURL.isEmpty()) {
        m_logger.error(QStringLiteral("❌ Invalid audio file URL in transcription object."));
        setRecordingState(RecordingState::idle);
        transcription->setText(QStringLiteral("Transcription Failed: Invalid audio file URL"));
        transcription->setTranscriptionStatus(TranscriptionStatus::failed);
        m_modelContext.save();
        co_return;
    }

    // 2. Cancelled before it began.
    if (m_shouldCancelRecording) {
        setRecordingState(RecordingState::idle);
        co_await cleanupModelResources();
        co_return;
    }

    setRecordingState(RecordingState::transcribing);

    // The stop sound, later when the output was muted (it comes back first).
    const bool muted = m_settings.boolValue(systemMuteKey, false);
    launch([](QPointer<WhisperState> self, bool muted) -> QCoro::Task<> {
        if (muted && self)
            co_await self->m_clock.sleep(mutedStopSoundDelay);
        if (self)
            self->playStopSound();
    }(self, muted));

    m_logger.notice(QStringLiteral("🔄 Starting transcription..."));

    std::optional<QString> textToPaste;
    std::optional<PromptDetectionService::PromptDetectionResult> detection;
    std::optional<TranscriptionError> failure;
    bool leftOnCancel = false;

    // Steps whose failure marks the record "failed".
    do {
        if (!m_currentTranscriptionModel) {
            failure = WhisperStateError(WhisperStateError::Case::transcriptionFailed).asTranscriptionError();
            break;
        }
        const TranscriptionModel model = *m_currentTranscriptionModel;
        TranscriptionService *engine = nullptr;
        switch (model.provider()) {
        case ModelProvider::local:
            engine = m_localTranscriptionService.get();
            break;
        case ModelProvider::parakeet:
            engine = &parakeetTranscriptionService();
            break;
        case ModelProvider::nativeApple:
            engine = &nativeAppleTranscriptionService();
            break;
        default:
            engine = &cloudTranscriptionService();
            break;
        }

        const auto started = m_clock.monotonicNow();
        TranscriptionResult result = co_await engine->transcribe(audioURL, model);
        if (!self)
            co_return;
        if (!result) {
            failure = result.error();
            break;
        }
        QString text = TranscriptionOutputFilter::filter(result.value());
        const double transcriptionDuration = std::chrono::duration<double>(m_clock.monotonicNow() - started).count();

        auto &powerMode = m_env.powerModeManager ? *m_env.powerModeManager : PowerModeManager::shared();
        std::optional<QString> powerModeName, powerModeEmoji;
        if (const auto config = powerMode.currentActiveConfiguration(); config && config->isEnabled) {
            powerModeName = config->name;
            powerModeEmoji = config->emoji;
        }

        const bool cancelled = co_await checkCancellationAndCleanup();
        if (!self)
            co_return;
        if (cancelled) {
            leftOnCancel = true;
            break;
        }

        text = text.trimmed();
        if (m_settings.optionalBool(textFormattingKey).value_or(true))
            text = WhisperTextFormatter::format(text);
        if (m_settings.boolValue(wordReplacementKey, false)) {
            auto &replacements = m_env.wordReplacements ? *m_env.wordReplacements : WordReplacementService::shared();
            text = replacements.applyReplacements(text);
        }

        const double fileDuration = platform::wavDurationSeconds(audioURL.toLocalFile()).value_or(0.0);
        transcription->setText(text);
        transcription->setDuration(fileDuration);
        transcription->setTranscriptionModelName(model.displayName());
        transcription->setTranscriptionDuration(transcriptionDuration);
        transcription->setPowerModeName(powerModeName);
        transcription->setPowerModeEmoji(powerModeEmoji);
        textToPaste = text;

        AIEnhancementService *enhancement = m_enhancementService.data();
        if (enhancement && enhancement->isConfigured()) {
            detection = m_promptDetectionService->analyzeText(text, *enhancement);
            co_await m_promptDetectionService->applyDetectionResult(*detection, enhancement, &m_clock);
            if (!self)
                co_return;
            enhancement = m_enhancementService.data();
        }

        if (enhancement && enhancement->isEnhancementEnabled() && enhancement->isConfigured()) {
            if (co_await checkCancellationAndCleanup()) {
                leftOnCancel = true;
                break;
            }
            if (!self)
                co_return;
            setRecordingState(RecordingState::enhancing);
            const QString input = detection ? detection->processedText : text;
            auto enhanced = co_await enhancement->enhance(input);
            if (!self)
                co_return;
            if (enhanced) {
                transcription->setEnhancedText(enhanced->text);
                const AIService *ai = enhancement->getAIService();
                transcription->setAiEnhancementModelName(ai ? std::optional<QString>(ai->currentModel())
                                                            : std::nullopt);
                transcription->setPromptName(enhanced->promptName);
                transcription->setEnhancementDuration(enhanced->duration);
                transcription->setAiRequestSystemMessage(someText(enhancement->lastSystemMessageSent()));
                transcription->setAiRequestUserMessage(someText(enhancement->lastUserMessageSent()));
                textToPaste = enhanced->text;
            } else {
                transcription->setEnhancedText(QStringLiteral("Enhancement failed: ") + enhanced.error().description);
                const bool cancelledAfter = co_await checkCancellationAndCleanup();
                if (!self)
                    co_return;
                if (cancelledAfter) {
                    leftOnCancel = true;
                    break;
                }
            }
        }
        transcription->setTranscriptionStatus(TranscriptionStatus::completed);
    } while (false);

    if (!leftOnCancel) {
        if (failure) {
            transcription->setText(QStringLiteral("Transcription Failed: ") + transcriptionFailureText(*failure));
            transcription->setTranscriptionStatus(TranscriptionStatus::failed);
        }
        if (auto saved = m_modelContext.save(); !saved)
            m_logger.error(QStringLiteral("Saving the history record failed: ") + saved.error().description());
        const bool completed = transcription->transcriptionStatus() == rawValue(TranscriptionStatus::completed);
        if (completed)
            m_center.post(AppNotification::transcriptionCompleted, transcription.get());

        const bool cancelled = co_await checkCancellationAndCleanup();
        if (!self)
            co_return;
        if (!cancelled) {
            if (textToPaste && completed)
                schedulePaste(*textToPaste);
            if (detection && m_enhancementService && detection->shouldEnableAI)
                m_promptDetectionService->restoreOriginalSettings(*detection, m_enhancementService.data());
            co_await dismissMiniRecorder();
            if (!self)
                co_return;
            setShouldCancelRecording(false);
        }
    }

    // Whatever way the chain ends: a dictation cancelled meanwhile releases the models.
    if (m_shouldCancelRecording)
        launch(cleanupModelResources());
}

void WhisperState::schedulePaste(const QString &transcript)
{
    // An empty transcript (silence) pastes nothing: a lone blank is no dictation.
    if (transcript.trimmed().isEmpty())
        return;
    QString text = transcript;
    if (m_settings.optionalBool(trailingSpaceKey).value_or(true))
        text += QLatin1Char(' ');
    CursorPaster &paster = m_env.paster ? *m_env.paster : CursorPaster::shared();
    PowerModeManager &powerMode = m_env.powerModeManager ? *m_env.powerModeManager : PowerModeManager::shared();
    QPointer<WhisperState> self(this);
    m_clock.schedule(
        pasteDelay,
        [self, text, &paster, &powerMode] {
            if (!self)
                return;
            if (paster.pasteAtCursor(text) == CursorPaster::Outcome::leftOnClipboard) {
                self->m_logger.warning(QStringLiteral("No paste could be sent; the transcript stays on the clipboard"));
                self->toast(QStringLiteral("Couldn't paste here. The transcript is on the clipboard: press Ctrl+V."),
                                           NotificationType::warning);
                return;
            }
            if (const auto config = powerMode.currentActiveConfiguration(); config && config->isAutoSendEnabled)
                self->m_clock.schedule(enterDelay, [&paster] { paster.pressEnter(); });
        },
        this);
}

// ---- sounds and toasts ----------------------------------------------------------------

void WhisperState::toast(const QString &title, AppNotificationView::NotificationType type)
{
    if (m_env.showToast)
        m_env.showToast(title, type);
    else
        NotificationManager::shared().showNotification(title, type, 5.0);
}

void WhisperState::playStartSound()
{
    if (m_env.playStartSound)
        m_env.playStartSound();
    else
        SoundManager::shared().playStartSound();
}

void WhisperState::playStopSound()
{
    if (m_env.playStopSound)
        m_env.playStopSound();
    else
        SoundManager::shared().playStopSound();
}

void WhisperState::playEscSound()
{
    if (m_env.playEscSound)
        m_env.playEscSound();
    else
        SoundManager::shared().playEscSound();
}

} // namespace talvoro
