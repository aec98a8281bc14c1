#include "Dictation/DictationChain.h"
#include "Models/SettingsSchema.h"

#include "Dictation/DictationSession.h"

#include "Notifications/AppNotifications.h"
#include "Platform/AudioFileInfo.h"
#include "PowerMode/PowerModeManager.h"
#include "Services/RecordingFiles.h"
#include "Dictation/DictationRecovery.h"
#include "Dictation/FileTranscriptionParts.h"
#include "Dictation/TranscriptionEngines.h"
#include "Dictation/TranscriptionModelCatalogue.h"
#include "Dictation/TranscriptTextStages.h"
#include "Dictation/TranscriptionOutputFilter.h"
#include "Dictation/WhisperStateError.h"
#include "Audio/Recorder.h"

#include <QFile>

#include <algorithm>

namespace talvoro {

namespace {

// Whether a recording is a WAV file without a single sample (the microphone gave nothing).
bool holdsNoSamples(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const auto layout = platform::readWavLayout(file);
    if (!layout)
        return false;
    const qint64 frameBytes = qint64(std::max<int>(1, layout->channels)) * std::max<int>(1, layout->bitsPerSample / 8);
    return layout->dataBytes < frameBytes;
}

} // namespace

// What the stages of one run of the chain share.
struct DictationChain::Run {
    std::shared_ptr<Transcription> transcription;
    std::shared_ptr<DictationRun> dictation;
    QUrl audioURL;
    std::optional<TranscriptionModel> model; // present while the stages run
    QString text;
    double transcriptionDuration = 0;
    std::optional<QString> powerModeName, powerModeEmoji;
    std::optional<QString> textToPaste;
    std::optional<PromptDetectionService::PromptDetectionResult> detection;
    std::optional<TranscriptionError> failure;
    // Cancelled before its text arrived: the record and its recording go.
    bool discarded = false;

    bool cancelled() const { return dictation->cancelled; }
    // The dictation's options as they are now (set before the stages run).
    const DictationOptions &options() const { return *dictation->options; }
};

DictationChain::DictationChain(DictationSession &session, DictationSessionParts &parts)
    : m_session(session),
      m_parts(parts),
      m_enhancement(parts.enhancement)
{}

bool DictationChain::owns(const Run &run) const
{
    return m_session.isCurrent(*run.dictation) && !run.cancelled();
}

void DictationChain::setState(const Run &run, RecordingState state)
{
    if (owns(run))
        m_session.setRecordingState(state);
}

void DictationChain::discard(Run &run)
{
    run.discarded = true;
    auto &context = m_parts.modelContext;
    context.remove(run.transcription);
    if (auto saved = context.save(); !saved) {
        m_logger.error(QStringLiteral("Removing the record of a cancelled dictation failed: ") +
                       saved.error().description());
        return; // the marker stays: the next start marks the record failed and keeps the recording
    }
    if (const auto path = RecordingFiles::removableRecording(m_parts.recordingsDirectory, run.audioURL.toString()))
        QFile::remove(*path);
    DictationRecovery::markTranscriptionFinished(m_parts.recordingsDirectory, run.transcription->id());
    m_logger.notice(QStringLiteral("The dictation was cancelled before its text arrived; nothing is kept"));
}

QCoro::Task<> DictationChain::playStopSoundLater(bool muted)
{
    // Later when the output was muted: it comes back first.
    if (muted)
        co_await m_tasks.guard(m_parts.clock.sleep(DictationSession::mutedStopSoundDelay));
    if (m_parts.feedback.playStopSound)
        m_parts.feedback.playStopSound();
}

QCoro::Task<DictationChain::StageEnd> DictationChain::transcribeStage(Run &run)
{
    TranscriptionService &engine = m_parts.engines.engine(*run.model);
    const auto started = m_parts.clock.monotonicNow();
    // The language and prompt as they are now: a language chosen from here on comes too late.
    TranscriptionOptions options = run.options().transcription;
    TranscriptionResult result = co_await m_tasks.guard(
        engine.transcribeWithOptions(run.audioURL, *run.model, std::move(options), run.dictation->cancellation));
    if (!result) {
        if (run.cancelled())
            run.discarded = true; // the engine stopped for the cancel: there is no text to keep
        else
            run.failure = result.error();
        co_return StageEnd::stop;
    }
    // A text that has arrived is kept, also when the dictation was cancelled meanwhile.
    run.text = TranscriptionOutputFilter::filter(result.value());
    run.transcriptionDuration = std::chrono::duration<double>(m_parts.clock.monotonicNow() - started).count();
    // Only a dictation a configuration applied to names it.
    if (const auto &config = run.options().configuration) {
        run.powerModeName = config->name;
        run.powerModeEmoji = config->emoji;
    }
    co_return StageEnd::next;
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
    // Stored at once, before the enhancement may wait on a server: a program stopped from
    // here on keeps the transcript (the start's recovery finishes the record with it). A
    // refused save stays pending and is tried again with the record's final save.
    if (auto saved = m_parts.modelContext.save(); !saved)
        m_logger.error(QStringLiteral("Saving the transcript failed: ") + saved.error().description());
    co_return StageEnd::next;
}

QCoro::Task<DictationChain::StageEnd> DictationChain::promptDetectionStage(Run &run)
{
    AIEnhancementService *enhancement = m_enhancement.data();
    if (run.cancelled() || !enhancement || !enhancement->isConfigured())
        co_return StageEnd::next;
    // What it finds is this dictation's alone (see the enhancement stage); nothing is switched.
    run.detection = m_promptDetection.analyzeText(run.text, *enhancement);
    co_return StageEnd::next;
}

QCoro::Task<DictationChain::StageEnd> DictationChain::enhancementStage(Run &run)
{
    AIEnhancementService *enhancement = m_enhancement.data();
    // The choice as it is now: a change from here on comes too late for this dictation.
    const DictationOptions &options = run.options();
    // A trigger word switches the enhancement on with its prompt for this dictation.
    const bool triggered = run.detection && run.detection->shouldEnableAI;
    EnhancementChoice choice = options.enhancement;
    if (triggered)
        choice.promptId = run.detection->selectedPromptId;
    choice.context = run.dictation->capturedContext;
    // A cancelled dictation keeps its transcript and asks nothing more of the language model.
    if (run.cancelled() || !enhancement || !(options.enhancementEnabled || triggered) || !enhancement->isConfigured())
        co_return StageEnd::next;
    setState(run, RecordingState::enhancing);
    const QString input = run.detection ? run.detection->processedText : run.text;
    auto enhanced = co_await m_tasks.guard(enhancement->enhance(input, run.dictation->cancellation, choice));
    auto &record = *run.transcription;
    if (enhanced) {
        recordEnhancement(record, *enhanced, *enhancement);
        run.textToPaste = enhanced->text;
        co_return StageEnd::next;
    }
    if (run.cancelled())
        co_return StageEnd::next; // stopped by the cancel: no failure to note
    record.setEnhancedText(QStringLiteral("Enhancement failed: ") + enhanced.error().description);
    // The transcript is still pasted; the toast says why it was not rewritten.
    toast(QStringLiteral("Enhancement failed: ") + enhanced.error().description, ToastType::error);
    co_return StageEnd::next;
}

QCoro::Task<> DictationChain::run(std::shared_ptr<Transcription> transcription, std::shared_ptr<DictationRun> dictation)
{
    auto &context = m_parts.modelContext;
    const QString folder = m_parts.recordingsDirectory;

    Run run;
    run.transcription = transcription;
    run.dictation = std::move(dictation);

    // The audio file.
    const std::optional<QString> location = transcription->audioFileURL();
    run.audioURL = location ? QUrl(*location, QUrl::StrictMode) : QUrl();
    if (!location || !run.audioURL.isValid() || run.audioURL.isEmpty()) {
        m_logger.error(QStringLiteral("❌ Invalid audio file URL in transcription object."));
        if (m_session.isCurrent(*run.dictation))
            m_session.setRecordingState(RecordingState::idle);
        transcription->setText(QStringLiteral("Transcription Failed: Invalid audio file URL"));
        transcription->setTranscriptionStatus(TranscriptionStatus::failed);
        if (context.save())
            DictationRecovery::markTranscriptionFinished(folder, transcription->id());
        toast(QStringLiteral("Transcription failed: Invalid audio file URL"), ToastType::error);
        co_return;
    }

    // A recording that could not be written, or that holds no sound at all, is not sent
    // anywhere: the dictation ends with that failure.
    const QString audioPath = run.audioURL.toLocalFile();
    std::optional<QString> failure = m_parts.recorder.recordingFailure(audioPath);
    if (!failure && holdsNoSamples(audioPath))
        failure = describe(RecorderError::noSamples);
    if (failure) {
        m_logger.error(QStringLiteral("❌ The recording failed: ") + *failure);
        transcription->setText(QStringLiteral("Recording Failed: ") + *failure);
        transcription->setTranscriptionStatus(TranscriptionStatus::failed);
        if (context.save())
            DictationRecovery::markTranscriptionFinished(folder, transcription->id());
        toast(QStringLiteral("Recording failed: ") + *failure, ToastType::error);
        if (m_session.isCurrent(*run.dictation)) {
            co_await m_tasks.guard(m_session.dismissMiniRecorder());
            if (m_session.isCurrent(*run.dictation))
                m_session.setRecordingState(RecordingState::idle);
        }
        co_return;
    }

    // Cancelled before it began.
    if (run.cancelled()) {
        discard(run);
        if (m_session.isCurrent(*run.dictation)) {
            m_session.setRecordingState(RecordingState::idle);
            co_await m_tasks.guard(m_session.releaseModels());
        }
        co_return;
    }

    setState(run, RecordingState::transcribing);
    launch(playStopSoundLater(settings::isSystemMuteEnabled.get(m_parts.settings)));
    m_logger.notice(QStringLiteral("🔄 Starting transcription..."));

    // The stages whose failure marks the record "failed"; each may end the chain early.
    static constexpr Stage stages[] = {&DictationChain::transcribeStage, &DictationChain::textStage,
                                       &DictationChain::promptDetectionStage, &DictationChain::enhancementStage};
    bool completed = false;
    // Stopped before its options were resolved: the user's settings, from now on its own.
    if (!run.dictation->options)
        run.dictation->options = userOptions();
    if (const auto model = run.options().transcriptionModel) {
        run.model = model;
        completed = true;
        for (const Stage stage : stages) {
            // Ends here when the session went while the stage waited.
            const StageEnd end = co_await m_tasks.guard((this->*stage)(run));
            if (end == StageEnd::stop) {
                completed = false;
                break;
            }
        }
    } else {
        run.failure = WhisperStateError(WhisperStateError::Case::transcriptionFailed).asTranscriptionError();
    }

    bool isCompleted = false;
    if (run.discarded) {
        discard(run);
    } else {
        if (completed)
            transcription->setTranscriptionStatus(TranscriptionStatus::completed);
        if (run.failure) {
            transcription->setText(QStringLiteral("Transcription Failed: ") + transcriptionFailureText(*run.failure));
            transcription->setTranscriptionStatus(TranscriptionStatus::failed);
            if (!run.cancelled())
                toast(QStringLiteral("Transcription failed: ") + transcriptionFailureDescription(*run.failure),
                      ToastType::error);
        }
        if (auto saved = context.save(); !saved)
            m_logger.error(QStringLiteral("Saving the history record failed: ") + saved.error().description());
        else
            DictationRecovery::markTranscriptionFinished(folder, transcription->id());
        isCompleted = transcription->transcriptionStatus() == rawValue(TranscriptionStatus::completed);
        if (isCompleted)
            m_parts.center.post(AppNotification::transcriptionCompleted, transcription.get());
    }

    if (run.cancelled()) {
        // A cancel stops the paste and the dismissal (the cancel dismissed already); the
        // models loaded meanwhile go, unless a newer dictation uses them.
        if (m_session.isCurrent(*run.dictation))
            m_session.launch(m_session.releaseModels());
        co_return;
    }
    // A dismissed dictation keeps its record and pastes nothing: the window in front now may
    // not be the one it was spoken for.
    if (run.textToPaste && isCompleted && !run.dictation->ended)
        schedulePaste(*run.textToPaste, run.options().autoSend);
    // A newer dictation has the panel now: its recording is none of this chain's business.
    if (m_session.isCurrent(*run.dictation))
        co_await m_tasks.guard(m_session.dismissMiniRecorder());
}

DictationOptions DictationChain::userOptions() const
{
    return resolveDictationOptions({m_parts.settings, m_parts.catalogue, m_parts.whisperPrompt, m_enhancement.data()},
                                   std::nullopt);
}

void DictationChain::schedulePaste(const QString &transcript, bool autoSend)
{
    // An empty transcript (silence) pastes nothing: a lone blank is no dictation.
    if (transcript.trimmed().isEmpty())
        return;
    QString text = transcript;
    if (settings::appendTrailingSpace.get(m_parts.settings))
        text += QLatin1Char(' ');
    m_parts.clock.schedule(
        DictationSession::pasteDelay, [this, text, autoSend] { launch([](DictationChain *self, QString text, bool autoSend) -> QCoro::Task<> {
            self->m_logger.info(QStringLiteral("Pasting the transcript"));
            const bool pasted = co_await self->m_tasks.guard(self->m_parts.paster.pasteText(text));
            if (!pasted) {
                self->m_logger.warning(QStringLiteral("No paste could be sent; the transcript stays on the clipboard"));
                self->toast(QStringLiteral("Couldn't paste here. The transcript is on the clipboard: press Ctrl+V."),
                            ToastType::warning);
                co_return;
            }
            if (autoSend) {
                DictationPaster *paster = &self->m_parts.paster;
                self->m_parts.clock.schedule(DictationSession::enterDelay, [paster] { paster->pressEnter(); },
                                             &self->m_session);
            }
        }(this, text, autoSend)); },
        &m_session);
}

void DictationChain::toast(const QString &title, ToastType type)
{
    if (m_parts.feedback.showToast)
        m_parts.feedback.showToast(title, type, 5.0);
}

} // namespace talvoro
