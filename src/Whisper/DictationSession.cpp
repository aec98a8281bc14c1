#include "Whisper/DictationSession.h"

#include "Notifications/AppNotifications.h"
#include "Platform/AudioFileInfo.h"
#include "PowerMode/PowerModeManager.h"
#include "Whisper/DictationRecovery.h"
#include "Whisper/LoadedWhisperModel.h"
#include "Whisper/LocalModelStore.h"
#include "Whisper/TranscriptionEngines.h"
#include "Whisper/TranscriptionModelCatalogue.h"

#include <QDir>

namespace talvoro {

DictationSession::DictationSession(DictationSessionParts parts, QObject *parent)
    : DictationControl(parent),
      m_parts(std::move(parts)),
      m_enhancement(m_parts.enhancement)
{
    m_recorderType = m_parts.settings.optionalString(recorderTypeKey).value_or(QStringLiteral("mini"));
    auto &center = m_parts.center;
    center.addObserver(AppNotification::toggleMiniRecorder, this,
                       [this](const platform::Notification &) { handleToggleMiniRecorder(); });
    center.addObserver(AppNotification::dismissMiniRecorder, this,
                       [this](const platform::Notification &) { handleDismissMiniRecorder(); });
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
    emit recordingStateChanged();
}

void DictationSession::setShouldCancelRecording(bool value)
{
    // The running dictation's work (engines, enhancement pauses) stops with it; the next
    // dictation gets a token of its own.
    if (value)
        m_dictationCancellation.cancel();
    else if (m_dictationCancellation.isCancelled())
        m_dictationCancellation = platform::CancellationToken();
    if (m_shouldCancelRecording == value)
        return;
    m_shouldCancelRecording = value;
    emit shouldCancelRecordingChanged();
}

void DictationSession::setRecorderType(const QString &type)
{
    const bool changed = m_recorderType != type;
    m_recorderType = type;
    m_parts.settings.setString(recorderTypeKey, type);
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
    const auto alive = m_tasks.guard();
    co_await m_parts.loadedModel.release();
    if (!alive)
        co_return;
    m_parts.engines.releaseParakeet();
}

QCoro::Task<> DictationSession::toggleMiniRecorder()
{
    const auto alive = m_tasks.guard();
    if (m_isMiniRecorderVisible) {
        if (m_recordingState == RecordingState::recording)
            co_await toggleRecord();
        else
            co_await cancelRecordingAsync();
        co_return;
    }
    if (m_parts.feedback.playStartSound)
        m_parts.feedback.playStartSound();
    co_await toggleRecord();
    if (alive)
        setMiniRecorderVisible(true);
}

QCoro::Task<> DictationSession::cancelRecordingAsync()
{
    if (m_parts.feedback.playEscSound)
        m_parts.feedback.playEscSound();
    setShouldCancelRecording(true);
    co_await dismissMiniRecorder();
}

QCoro::Task<> DictationSession::dismissMiniRecorder()
{
    if (m_recordingState == RecordingState::busy)
        co_return;
    const auto alive = m_tasks.guard();
    const bool wasRecording = m_recordingState == RecordingState::recording;
    ++m_dictationGeneration;
    setRecordingState(RecordingState::busy);
    if (wasRecording)
        stopRecorder();
    emit hidePanelRequested();
    if (m_enhancement)
        m_enhancement->clearCapturedContexts();
    setMiniRecorderVisible(false);
    co_await releaseModels();
    if (!alive)
        co_return;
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
    co_await releaseModels();
}

// ---- recording start and stop ---------------------------------------------------------

QCoro::Task<> DictationSession::toggleRecord()
{
    const auto alive = m_tasks.guard();
    if (m_recordingState != RecordingState::recording) {
        if (!m_parts.catalogue.currentTranscriptionModel()) {
            toast(QStringLiteral("No AI Model Selected"), ToastType::error);
            co_return;
        }
        setShouldCancelRecording(false);
        // The start runs as its own task after the current main-thread work, so the toggle
        // shows the panel before the microphone has started. (Recording needs no permission
        // on this desktop.)
        const quint64 generation = m_dictationGeneration;
        QMetaObject::invokeMethod(
            this, [this, generation] { launch(startRecordingTask(generation)); }, Qt::QueuedConnection);
        co_return;
    }

    // Stop branch. The recording stays noted as in progress until its record is stored.
    m_parts.recorder.stopRecording();
    if (!m_recordedFile || m_shouldCancelRecording)
        DictationRecovery::markRecordingStopped(m_parts.recordingsDirectory);
    if (!m_recordedFile) {
        m_logger.error(QStringLiteral("❌ No recorded file found after stopping recording"));
        setRecordingState(RecordingState::idle);
        co_return;
    }
    if (m_shouldCancelRecording) {
        setRecordingState(RecordingState::idle);
        co_await releaseModels();
        co_return;
    }
    const QUrl file = *m_recordedFile;
    const double duration = platform::wavDurationSeconds(file.toLocalFile()).value_or(0.0);
    auto transcription = Transcription::make(m_parts.clock.now(), QString(), duration, std::nullopt,
                                             std::optional<QString>(file.toString(QUrl::FullyEncoded)), std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, TranscriptionStatus::pending);
    m_parts.modelContext.insert(transcription);
    if (auto saved = m_parts.modelContext.save(); !saved)
        m_logger.error(QStringLiteral("Saving the new history record failed: ") + saved.error().description());
    else
        DictationRecovery::markRecordingStopped(m_parts.recordingsDirectory);
    m_parts.center.post(AppNotification::transcriptionCreated, transcription.get());
    co_await transcribeAudio(transcription);
}

QCoro::Task<> DictationSession::startRecordingTask(quint64 generation)
{
    const auto alive = m_tasks.guard();
    if (generation != m_dictationGeneration)
        co_return; // dismissed before the start ran: nothing to start
    const QString fileName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    const QString path = QDir(m_parts.recordingsDirectory).filePath(fileName);
    m_recordedFile = QUrl::fromLocalFile(path);

    DictationRecovery::markRecordingStarted(path);
    const std::optional<QString> failure = co_await m_parts.recorder.startRecording(path);
    if (!alive)
        co_return;
    if (failure) {
        DictationRecovery::markRecordingStopped(m_parts.recordingsDirectory);
        m_logger.error(QStringLiteral("❌ Failed to start recording: ") + *failure);
        toast(QStringLiteral("Recording failed to start"), ToastType::error);
        co_await dismissMiniRecorder();
        if (alive)
            m_recordedFile.reset();
        co_return;
    }
    if (generation != m_dictationGeneration) {
        // Cancelled or dismissed while the microphone was starting: never leave it running
        // without its panel.
        m_logger.notice(QStringLiteral("The dictation ended while the microphone started; recording stopped"));
        stopRecorder();
        co_return;
    }
    setRecordingState(RecordingState::recording);

    co_await m_parts.activeWindow.applyConfigurationForCurrentApp();
    if (!alive)
        co_return;

    if (const auto model = m_parts.catalogue.currentTranscriptionModel()) {
        if (model->provider() == ModelProvider::local) {
            const auto &files = m_parts.localModels.availableModels();
            const auto it = std::find_if(files.cbegin(), files.cend(),
                                         [&](const WhisperModel &m) { return m.name == model->name(); });
            if (it != files.cend() && !m_parts.loadedModel.context()) {
                const WhisperModel file = *it;
                const auto error = co_await m_parts.loadedModel.loadModel(file);
                if (!alive)
                    co_return;
                if (error)
                    m_logger.error(QStringLiteral("❌ Model loading failed: ") + error->message);
            }
        } else if (model->as<ParakeetModel>()) {
            co_await m_parts.engines.parakeet().loadModel(*model);
            if (!alive)
                co_return;
        }
    }

    if (auto *enhancement = m_enhancement.data()) {
        enhancement->captureClipboardContext();
        co_await enhancement->captureScreenContext();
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
    return m_chain.run(std::move(transcription), m_dictationCancellation);
}

void DictationSession::toast(const QString &title, ToastType type)
{
    if (m_parts.feedback.showToast)
        m_parts.feedback.showToast(title, type, 5.0);
}

} // namespace talvoro
