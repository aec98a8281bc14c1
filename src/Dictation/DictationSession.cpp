#include "Dictation/DictationSession.h"
#include "Models/SettingsSchema.h"

#include "Notifications/AppNotifications.h"
#include "Platform/AudioFileInfo.h"
#include "Platform/DataFolder.h"
#include "PowerMode/PowerModeManager.h"
#include "Services/RecordingFiles.h"
#include "Dictation/DictationRecovery.h"
#include "Dictation/LoadedWhisperModel.h"
#include "Dictation/LocalModelStore.h"
#include "Dictation/TranscriptionEngines.h"
#include "Dictation/TranscriptionModelCatalogue.h"

#include <QDir>
#include <QFile>

namespace talvoro {

DictationSession::DictationSession(DictationSessionParts parts, QObject *parent)
    : DictationControl(parent),
      m_parts(std::move(parts)),
      m_enhancement(m_parts.enhancement)
{
    m_recorderType = settings::recorderType.get(m_parts.settings);
    connect(&m_clipboardMessage, &platform::ClipboardMessage::changed, this, &DictationControl::clipboardMessageChanged);
    auto &center = m_parts.center;
    center.addObserver(AppNotification::toggleMiniRecorder, this,
                       [this](const platform::Notification &) { handleToggleMiniRecorder(); });
    center.addObserver(AppNotification::dismissMiniRecorder, this,
                       [this](const platform::Notification &) { handleDismissMiniRecorder(); });
    connect(&m_parts.powerModes, &PowerModeManager::configurationPicked, this,
            [this](const PowerModeConfig &config) { configurationPicked(config); });
}

DictationSession::~DictationSession()
{
    m_parts.center.removeObservers(this);
}

EnhancementControl *DictationSession::enhancementControl()
{
    return m_enhancement.data();
}

// ---- published state ------------------------------------------------------------------

void DictationSession::setRecordingState(RecordingState state)
{
    if (m_recordingState == state)
        return;
    m_recordingState = state;
    // Between dictations no configuration applies.
    if (state == RecordingState::idle && m_parts.powerModes.activeConfiguration())
        m_parts.powerModes.setActiveConfiguration(std::nullopt);
    emit recordingStateChanged();
}

DictationOptions DictationSession::optionsFor(const std::optional<PowerModeConfig> &configuration) const
{
    return resolveDictationOptions({m_parts.settings, m_parts.catalogue, m_parts.whisperPrompt, m_enhancement.data()},
                                   configuration);
}

void DictationSession::applyConfiguration(DictationRun &dictation, const std::optional<PowerModeConfig> &configuration)
{
    dictation.options = optionsFor(configuration);
    if (isCurrent(dictation))
        m_parts.powerModes.setActiveConfiguration(configuration);
}

void DictationSession::configurationPicked(const PowerModeConfig &configuration)
{
    if (m_recordingState == RecordingState::recording && !m_current->ended && m_current->options) {
        applyConfiguration(*m_current, configuration);
        return;
    }
    m_pendingPick = configuration;
}

void DictationSession::setShouldCancelRecording(bool value)
{
    if (m_current->cancelled == value)
        return;
    if (value) {
        // The dictation's work (engines, enhancement pauses) stops with it.
        m_current->cancelled = true;
        m_current->ended = true;
        m_current->cancellation.cancel();
    } else {
        m_current = std::make_shared<DictationRun>();
    }
    emit shouldCancelRecordingChanged();
}

std::shared_ptr<DictationRun> DictationSession::beginDictation()
{
    const bool wasCancelled = m_current->cancelled;
    m_current = std::make_shared<DictationRun>();
    if (wasCancelled)
        emit shouldCancelRecordingChanged();
    return m_current;
}

void DictationSession::discardRecording(DictationRun &dictation)
{
    const std::optional<QUrl> file = dictation.writtenFile;
    if (!file || dictation.stored)
        return;
    if (const auto path = RecordingFiles::removableRecording(m_parts.recordingsDirectory, file->toString()))
        QFile::remove(*path);
}

void DictationSession::setRecorderType(const QString &type)
{
    const bool changed = m_recorderType != type;
    m_recorderType = type;
    settings::recorderType.set(m_parts.settings, type);
    if (changed)
        emit recorderTypeChanged();
}

void DictationSession::setMiniRecorderVisible(bool visible)
{
    const bool changed = m_isMiniRecorderVisible != visible;
    m_isMiniRecorderVisible = visible;
    if (changed)
        emit isMiniRecorderVisibleChanged();
    emit miniRecorderVisibilityAssigned(visible);
}

void DictationSession::setMiniRecorderError(std::optional<QString> error)
{
    if (m_miniRecorderError == error)
        return;
    m_miniRecorderError = std::move(error);
    emit miniRecorderErrorChanged();
}

// ---- toggle, cancel, dismissal --------------------------------------------------------

void DictationSession::handleToggleMiniRecorder()
{
    launch(toggleMiniRecorder());
}

void DictationSession::handleDismissMiniRecorder()
{
    launch(dismissMiniRecorder());
}

void DictationSession::cancelRecording()
{
    launch(cancelRecordingAsync());
}

QCoro::Task<> DictationSession::releaseModels()
{
    co_await m_tasks.guard(m_parts.loadedModel.release());
    m_parts.engines.releaseParakeet();
}

QCoro::Task<> DictationSession::toggleMiniRecorder()
{
    if (m_isMiniRecorderVisible) {
        if (m_recordingState == RecordingState::recording)
            co_await m_tasks.guard(toggleRecord());
        else
            co_await m_tasks.guard(cancelRecordingAsync());
        co_return;
    }
    if (m_parts.feedback.playStartSound)
        m_parts.feedback.playStartSound();
    co_await m_tasks.guard(toggleRecord());
    setMiniRecorderVisible(true);
}

QCoro::Task<> DictationSession::cancelRecordingAsync()
{
    if (m_parts.feedback.playEscSound)
        m_parts.feedback.playEscSound();
    setShouldCancelRecording(true);
    co_await m_tasks.guard(dismissMiniRecorder());
}

QCoro::Task<> DictationSession::dismissMiniRecorder()
{
    if (m_recordingState == RecordingState::busy)
        co_return;
    const bool wasRecording = m_recordingState == RecordingState::recording;
    const std::shared_ptr<DictationRun> dictation = m_current;
    dictation->ended = true;
    setRecordingState(RecordingState::busy);
    if (wasRecording) {
        // Dismissed while recording: the recording gets no record, so it goes.
        stopRecorder();
        discardRecording(*dictation);
    }
    emit hidePanelRequested();
    if (m_enhancement)
        m_enhancement->clearCapturedContexts();
    setMiniRecorderVisible(false);
    co_await m_tasks.guard(releaseModels());
    // A recording started while the models were being released keeps its state.
    if (m_recordingState == RecordingState::busy)
        setRecordingState(RecordingState::idle);
}

QCoro::Task<> DictationSession::resetOnLaunch()
{
    m_logger.notice(QStringLiteral("🔄 Resetting recording state on launch"));
    m_parts.recorder.stopRecording();
    emit hidePanelRequested();
    setMiniRecorderVisible(false);
    setShouldCancelRecording(false);
    setMiniRecorderError(std::nullopt);
    setRecordingState(RecordingState::idle);
    co_await m_tasks.guard(releaseModels());
}

// ---- recording start and stop ---------------------------------------------------------

QCoro::Task<> DictationSession::toggleRecord()
{
    if (m_recordingState != RecordingState::recording) {
        if (!m_parts.catalogue.currentTranscriptionModel()) {
            toast(QStringLiteral("No AI Model Selected: choose one on the AI Models page"), ToastType::error);
            co_return;
        }
        // The start runs as its own task after the current main-thread work, so the toggle
        // shows the panel before the microphone has started. (Recording needs no permission
        // on this desktop.)
        const std::shared_ptr<DictationRun> dictation = beginDictation();
        QMetaObject::invokeMethod(
            this, [this, dictation] { launch(startRecordingTask(dictation)); }, Qt::QueuedConnection);
        co_return;
    }

    // Stop branch. The recording stays noted as in progress until its record is stored.
    const std::shared_ptr<DictationRun> dictation = m_current;
    m_parts.recorder.stopRecording();
    if (!dictation->recordedFile || dictation->cancelled)
        DictationRecovery::markRecordingStopped(m_parts.recordingsDirectory);
    if (!dictation->recordedFile) {
        m_logger.error(QStringLiteral("❌ No recorded file found after stopping recording"));
        discardRecording(*dictation);
        setRecordingState(RecordingState::idle);
        co_return;
    }
    if (dictation->cancelled) {
        discardRecording(*dictation);
        setRecordingState(RecordingState::idle);
        co_await m_tasks.guard(releaseModels());
        co_return;
    }
    const QUrl file = *dictation->recordedFile;
    const double duration = platform::wavDurationSeconds(file.toLocalFile()).value_or(0.0);
    auto transcription = Transcription::make(m_parts.clock.now(), QString(), duration, std::nullopt,
                                             std::optional<QString>(file.toString(QUrl::FullyEncoded)), std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, TranscriptionStatus::pending);
    // Noted before the record is first stored, so that a crash from here on finds it.
    DictationRecovery::markTranscriptionStarted(m_parts.recordingsDirectory, transcription->id());
    m_parts.modelContext.insert(transcription);
    dictation->stored = true;
    if (auto saved = m_parts.modelContext.save(); !saved)
        m_logger.error(QStringLiteral("Saving the new history record failed: ") + saved.error().description());
    else
        DictationRecovery::markRecordingStopped(m_parts.recordingsDirectory);
    co_await m_tasks.guard(m_chain.run(transcription, dictation));
}

QCoro::Task<> DictationSession::startRecordingTask(std::shared_ptr<DictationRun> dictation)
{
    if (dictation->ended || !isCurrent(*dictation))
        co_return; // dismissed before the start ran: nothing to start
    const QString fileName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    const QString path = QDir(m_parts.recordingsDirectory).filePath(fileName);
    // The folder is made again when it went while the program ran (removed by the user, a
    // clean-up tool): each recording needs it, not only the first one.
    if (!platform::makeOwnerOnlyFolder(m_parts.recordingsDirectory))
        m_logger.error(QStringLiteral("The recordings folder could not be made: ") + m_parts.recordingsDirectory);
    dictation->recordedFile = QUrl::fromLocalFile(path);
    dictation->writtenFile = dictation->recordedFile;

    DictationRecovery::markRecordingStarted(path);
    m_microphoneOwner = dictation;
    const std::optional<QString> failure = co_await m_tasks.guard(m_parts.recorder.startRecording(path));
    const bool microphoneIsOurs = m_microphoneOwner.lock() == dictation;
    if (failure) {
        if (microphoneIsOurs)
            DictationRecovery::markRecordingStopped(m_parts.recordingsDirectory);
        discardRecording(*dictation);
        dictation->recordedFile.reset();
        m_logger.error(QStringLiteral("❌ Failed to start recording: ") + *failure);
        // Why, when the recorder says it (a full disk, no microphone).
        toast(failure->isEmpty() ? QStringLiteral("Recording failed to start")
                                 : QStringLiteral("Recording failed to start: ") + *failure,
              ToastType::error);
        if (isCurrent(*dictation) && !dictation->ended)
            co_await m_tasks.guard(dismissMiniRecorder());
        co_return;
    }
    if (dictation->ended || !isCurrent(*dictation)) {
        // Cancelled or dismissed while the microphone was starting: never leave it running
        // without its panel, nor its recording without a record. A newer dictation that has
        // started the microphone since keeps it.
        m_logger.notice(QStringLiteral("The dictation ended while the microphone started; recording stopped"));
        if (microphoneIsOurs)
            stopRecorder();
        discardRecording(*dictation);
        co_return;
    }
    setRecordingState(RecordingState::recording);

    // The configuration for this dictation: the one picked for it, else the front
    // application's match. It is applied to the dictation alone.
    const std::optional<PowerModeConfig> matched =
        co_await m_tasks.guard(m_parts.activeWindow.configurationForCurrentApp());
    if (dictation->ended || !isCurrent(*dictation))
        co_return;
    // Picked for it (before its start or while the match was looked up), else the match. A
    // dictation stopped meanwhile already runs with the user's settings.
    const std::optional<PowerModeConfig> picked = std::exchange(m_pendingPick, std::nullopt);
    if (!dictation->options)
        applyConfiguration(*dictation, picked ? picked : matched);
    const DictationOptions options = *dictation->options;

    if (const auto &model = options.transcriptionModel) {
        if (model->provider() == ModelProvider::local) {
            const auto &files = m_parts.localModels.availableModels();
            const auto it = std::find_if(files.cbegin(), files.cend(),
                                         [&](const WhisperModel &m) { return m.name == model->name(); });
            if (it != files.cend() && !m_parts.loadedModel.context()) {
                const WhisperModel file = *it;
                const auto error = co_await m_tasks.guard(m_parts.loadedModel.loadModel(file));
                if (error)
                    m_logger.error(QStringLiteral("❌ Model loading failed: ") + error->message);
            }
        } else if (model->as<ParakeetModel>()) {
            co_await m_tasks.guard(m_parts.engines.parakeet().loadModel(*model));
        }
    }

    // The context goes with this dictation alone; a capture that ends after it is dropped.
    if (auto *enhancement = m_enhancement.data()) {
        const std::optional<QString> clipboard =
            co_await m_tasks.guard(enhancement->captureClipboardContext(options.enhancement.useClipboardContext));
        if (dictation->ended || !isCurrent(*dictation))
            co_return;
        dictation->capturedContext.clipboard = clipboard;
        const std::optional<QString> screen =
            co_await m_tasks.guard(enhancement->captureScreenContext(options.enhancement.useScreenCaptureContext));
        if (!dictation->ended)
            dictation->capturedContext.screen = screen;
    }
}

void DictationSession::stopRecorder()
{
    m_parts.recorder.stopRecording();
    DictationRecovery::markRecordingStopped(m_parts.recordingsDirectory);
}

// ---- the transcription chain ----------------------------------------------------------

QCoro::Task<> DictationSession::transcribeAudio(std::shared_ptr<Transcription> transcription)
{
    return m_chain.run(std::move(transcription), m_current);
}

void DictationSession::toast(const QString &title, ToastType type)
{
    if (m_parts.feedback.showToast)
        m_parts.feedback.showToast(title, type, 5.0);
}

} // namespace talvoro
