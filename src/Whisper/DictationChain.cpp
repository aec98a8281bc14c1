#include "Whisper/DictationChain.h"

#include "Whisper/DictationSession.h"

#include "Notifications/AppNotifications.h"
#include "Platform/AudioFileInfo.h"
#include "PowerMode/PowerModeManager.h"
#include "Whisper/FileTranscriptionParts.h"
#include "Whisper/TranscriptionEngines.h"
#include "Whisper/TranscriptionModelCatalogue.h"
#include "Whisper/TranscriptTextStages.h"
#include "Whisper/TranscriptionOutputFilter.h"
#include "Whisper/WhisperStateError.h"

namespace talvoro {

// What the stages of one run of the chain share.
struct DictationChain::Run {
    std::shared_ptr<Transcription> transcription;
    QUrl audioURL;
    std::optional<TranscriptionModel> model; // present while the stages run
    platform::CancellationToken cancellation;
    QString text;
    double transcriptionDuration = 0;
    std::optional<QString> powerModeName, powerModeEmoji;
    std::optional<QString> textToPaste;
    std::optional<PromptDetectionService::PromptDetectionResult> detection;
    std::optional<TranscriptionError> failure;
    bool leftOnCancel = false;
};

DictationChain::DictationChain(DictationSession &session, DictationSessionParts &parts)
    : m_session(session),
      m_parts(parts),
      m_enhancement(parts.enhancement)
{}

QCoro::Task<bool> DictationChain::checkCancellationAndCleanup()
{
    if (!m_session.shouldCancelRecording())
        co_return false;
    co_await m_session.releaseModels();
    co_return true;
}

QCoro::Task<> DictationChain::playStopSoundLater(bool muted)
{
    const auto alive = m_tasks.guard();
    // Later when the output was muted: it comes back first.
    if (muted)
        co_await m_parts.clock.sleep(DictationSession::mutedStopSoundDelay);
    if (alive && m_parts.feedback.playStopSound)
        m_parts.feedback.playStopSound();
}

QCoro::Task<DictationChain::StageEnd> DictationChain::transcribeStage(Run &run)
{
    const auto alive = m_tasks.guard();
    TranscriptionService &engine = m_parts.engines.engine(*run.model);
    const auto started = m_parts.clock.monotonicNow();
    TranscriptionResult result = co_await engine.transcribeCancellable(run.audioURL, *run.model, run.cancellation);
    if (!alive)
        co_return StageEnd::stop;
    if (!result) {
        run.failure = result.error();
        co_return StageEnd::stop;
    }
    run.text = TranscriptionOutputFilter::filter(result.value());
    run.transcriptionDuration = std::chrono::duration<double>(m_parts.clock.monotonicNow() - started).count();
    const PowerModeStamp stamp = PowerModeStamp::of(m_parts.powerModes);
    run.powerModeName = stamp.name;
    run.powerModeEmoji = stamp.emoji;
    const bool cancelled = co_await checkCancellationAndCleanup();
    if (!alive)
        co_return StageEnd::stop;
    run.leftOnCancel = cancelled;
    co_return cancelled ? StageEnd::stop : StageEnd::next;
}

QCoro::Task<DictationChain::StageEnd> DictationChain::textStage(Run &run)
{
    const QString text = TranscriptTextStages::apply(run.text, m_parts.settings, m_parts.wordReplacements);
    run.text = text;

    const double fileDuration = platform::wavDurationSeconds(run.audioURL.toLocalFile()).value_or(0.0);
    auto &record = *run.transcription;
    record.setText(text);
    record.setDuration(fileDuration);
    record.setTranscriptionModelName(run.model->displayName());
    record.setTranscriptionDuration(run.transcriptionDuration);
    record.setPowerModeName(run.powerModeName);
    record.setPowerModeEmoji(run.powerModeEmoji);
    run.textToPaste = text;
    co_return StageEnd::next;
}

QCoro::Task<DictationChain::StageEnd> DictationChain::promptDetectionStage(Run &run)
{
    const auto alive = m_tasks.guard();
    AIEnhancementService *enhancement = m_enhancement.data();
    if (!enhancement || !enhancement->isConfigured())
        co_return StageEnd::next;
    run.detection = m_promptDetection.analyzeText(run.text, *enhancement);
    co_await m_promptDetection.applyDetectionResult(*run.detection, enhancement, m_parts.clock);
    co_return alive ? StageEnd::next : StageEnd::stop;
}

QCoro::Task<DictationChain::StageEnd> DictationChain::enhancementStage(Run &run)
{
    const auto alive = m_tasks.guard();
    AIEnhancementService *enhancement = m_enhancement.data();
    if (!enhancement || !enhancement->isEnhancementEnabled() || !enhancement->isConfigured())
        co_return StageEnd::next;
    const bool cancelledBefore = co_await checkCancellationAndCleanup();
    if (!alive)
        co_return StageEnd::stop;
    if (cancelledBefore) {
        run.leftOnCancel = true;
        co_return StageEnd::stop;
    }
    m_session.setRecordingState(RecordingState::enhancing);
    const QString input = run.detection ? run.detection->processedText : run.text;
    auto enhanced = co_await enhancement->enhance(input, run.cancellation);
    if (!alive)
        co_return StageEnd::stop;
    auto &record = *run.transcription;
    if (enhanced) {
        recordEnhancement(record, *enhanced, *enhancement);
        run.textToPaste = enhanced->text;
        co_return StageEnd::next;
    }
    record.setEnhancedText(QStringLiteral("Enhancement failed: ") + enhanced.error().description);
    const bool cancelledAfter = co_await checkCancellationAndCleanup();
    if (!alive)
        co_return StageEnd::stop;
    run.leftOnCancel = cancelledAfter;
    // The transcript is still pasted; the toast says why it was not rewritten.
    if (!cancelledAfter)
        toast(QStringLiteral("Enhancement failed: ") + enhanced.error().description, ToastType::error);
    co_return cancelledAfter ? StageEnd::stop : StageEnd::next;
}

QCoro::Task<> DictationChain::run(std::shared_ptr<Transcription> transcription,
                                  platform::CancellationToken cancellation)
{
    const auto alive = m_tasks.guard();
    auto &context = m_parts.modelContext;

    // The audio file.
    const std::optional<QString> location = transcription->audioFileURL();
    const QUrl audioURL = location ? QUrl(*location, QUrl::StrictMode) : QUrl();
    if (!location || !audioURL.isValid() || audioURL.isEmpty()) {
        m_logger.error(QStringLiteral("❌ Invalid audio file URL in transcription object."));
        m_session.setRecordingState(RecordingState::idle);
        transcription->setText(QStringLiteral("Transcription Failed: Invalid audio file URL"));
        transcription->setTranscriptionStatus(TranscriptionStatus::failed);
        context.save();
        toast(QStringLiteral("Transcription failed: Invalid audio file URL"), ToastType::error);
        co_return;
    }

    // A recording that could not be written is not sent anywhere: the dictation ends with
    // that failure.
    if (const auto failure = m_parts.recorder.recordingFailure(audioURL.toLocalFile())) {
        m_logger.error(QStringLiteral("❌ The recording failed: ") + *failure);
        transcription->setText(QStringLiteral("Recording Failed: ") + *failure);
        transcription->setTranscriptionStatus(TranscriptionStatus::failed);
        context.save();
        toast(QStringLiteral("Recording failed: ") + *failure, ToastType::error);
        co_await m_session.dismissMiniRecorder();
        if (alive)
            m_session.setRecordingState(RecordingState::idle);
        co_return;
    }

    // Cancelled before it began.
    if (m_session.shouldCancelRecording()) {
        m_session.setRecordingState(RecordingState::idle);
        co_await m_session.releaseModels();
        co_return;
    }

    m_session.setRecordingState(RecordingState::transcribing);
    launch(playStopSoundLater(m_parts.settings.boolValue(DictationSession::systemMuteKey, false)));
    m_logger.notice(QStringLiteral("🔄 Starting transcription..."));

    Run run;
    run.transcription = transcription;
    run.audioURL = audioURL;
    run.cancellation = cancellation;

    // The stages whose failure marks the record "failed"; each may end the chain early.
    static constexpr Stage stages[] = {&DictationChain::transcribeStage, &DictationChain::textStage,
                                       &DictationChain::promptDetectionStage, &DictationChain::enhancementStage};
    bool completed = false;
    if (const auto model = m_parts.catalogue.currentTranscriptionModel()) {
        run.model = model;
        completed = true;
        for (const Stage stage : stages) {
            const StageEnd end = co_await (this->*stage)(run);
            if (!alive)
                co_return; // the session went while the stage waited: touch nothing of it
            if (end == StageEnd::stop) {
                completed = false;
                break;
            }
        }
    } else {
        run.failure = WhisperStateError(WhisperStateError::Case::transcriptionFailed).asTranscriptionError();
    }
    if (completed)
        transcription->setTranscriptionStatus(TranscriptionStatus::completed);

    if (!run.leftOnCancel) {
        if (run.failure) {
            transcription->setText(QStringLiteral("Transcription Failed: ") + transcriptionFailureText(*run.failure));
            transcription->setTranscriptionStatus(TranscriptionStatus::failed);
            toast(QStringLiteral("Transcription failed: ") + transcriptionFailureDescription(*run.failure),
                  ToastType::error);
        }
        if (auto saved = context.save(); !saved)
            m_logger.error(QStringLiteral("Saving the history record failed: ") + saved.error().description());
        const bool isCompleted = transcription->transcriptionStatus() == rawValue(TranscriptionStatus::completed);
        if (isCompleted)
            m_parts.center.post(AppNotification::transcriptionCompleted, transcription.get());

        const bool cancelled = co_await checkCancellationAndCleanup();
        if (!alive)
            co_return;
        if (!cancelled) {
            if (run.textToPaste && isCompleted)
                schedulePaste(*run.textToPaste);
            if (run.detection && m_enhancement && run.detection->shouldEnableAI)
                m_promptDetection.restoreOriginalSettings(*run.detection, m_enhancement.data());
            co_await m_session.dismissMiniRecorder();
            if (!alive)
                co_return;
            m_session.setShouldCancelRecording(false);
        }
    }

    // Whatever way the chain ends: a dictation cancelled meanwhile releases the models.
    if (m_session.shouldCancelRecording())
        m_session.launch(m_session.releaseModels());
}

void DictationChain::schedulePaste(const QString &transcript)
{
    // An empty transcript (silence) pastes nothing: a lone blank is no dictation.
    if (transcript.trimmed().isEmpty())
        return;
    QString text = transcript;
    if (m_parts.settings.optionalBool(DictationSession::trailingSpaceKey).value_or(true))
        text += QLatin1Char(' ');
    m_parts.clock.schedule(
        DictationSession::pasteDelay, [this, text] { launch([](DictationChain *self, QString text) -> QCoro::Task<> {
            const auto alive = self->m_tasks.guard();
            const bool pasted = co_await self->m_parts.paster.pasteText(text);
            if (!alive)
                co_return;
            if (!pasted) {
                self->m_logger.warning(QStringLiteral("No paste could be sent; the transcript stays on the clipboard"));
                self->toast(QStringLiteral("Couldn't paste here. The transcript is on the clipboard: press Ctrl+V."),
                            ToastType::warning);
                co_return;
            }
            if (const auto config = self->m_parts.powerModes.currentActiveConfiguration();
                config && config->isAutoSendEnabled) {
                DictationPaster *paster = &self->m_parts.paster;
                self->m_parts.clock.schedule(DictationSession::enterDelay, [paster] { paster->pressEnter(); },
                                             &self->m_session);
            }
        }(this, text)); },
        &m_session);
}

void DictationChain::toast(const QString &title, ToastType type)
{
    if (m_parts.feedback.showToast)
        m_parts.feedback.showToast(title, type, 5.0);
}

} // namespace talvoro
