#pragma once

#include "Models/Transcription.h"
#include "Notifications/Toast.h"
#include "Platform/ClipboardMessage.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PersistentStore.h"
#include "Platform/Settings.h"
#include "Platform/TaskScope.h"
#include "Services/AIEnhancementService.h"
#include "Services/TranscriptionService.h"
#include "Dictation/DictationChain.h"
#include "Dictation/DictationControl.h"
#include "Dictation/DictationRecorder.h"
#include "Dictation/RunningDictationChoices.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace talvoro {

// The dictation the recorder panel shows: its state machine (idle → recording → transcribing →
// enhancing → busy → idle), the recorder's visibility, the recording's start and stop, and the
// chain (DictationChain) that each stopped recording runs through. Every start makes a new
// dictation (DictationRun) that owns its cancel and its recording; an older one's chain may
// still finish (store its text) but never moves the newer one's state nor stops its recording.
// A recording that gets no record (cancelled, dismissed, started too late) is removed. Main
// thread only; its operations that wait are coroutines owned by its task scope, which cancels
// them when the session goes. A cancelled dictation also stops a running local transcription
// and ends an enhancement's retry pause.
class DictationSession : public DictationControl {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pasteDelay{50};
    static constexpr std::chrono::milliseconds enterDelay{200};
    static constexpr std::chrono::milliseconds mutedStopSoundDelay{200};

    explicit DictationSession(DictationSessionParts parts, QObject *parent = nullptr);
    ~DictationSession() override;

    RecordingState recordingState() const override { return m_recordingState; }
    bool isMiniRecorderVisible() const override { return m_isMiniRecorderVisible; }
    EnhancementControl *enhancementControl() override;
    DictationChoices *runningDictation() override { return &m_choices; }
    // Whether the current dictation was cancelled.
    bool shouldCancelRecording() const { return m_current->cancelled; }
    // Whether the dictation is the one the panel and the toggles act on.
    bool isCurrent(const DictationRun &dictation) const { return m_current.get() == &dictation; }
    QString recorderType() const { return m_recorderType; }
    // Where the recordings are written.
    const QString &recordingsDirectory() const { return m_parts.recordingsDirectory; }
    std::optional<QString> miniRecorderError() const { return m_miniRecorderError; }
    QString clipboardMessage() const override { return m_clipboardMessage.text(); }
    bool isClipboardMessageFailure() const override { return m_clipboardMessage.isFailure(); }
    // Shows the outcome of a copy of a transcription as the clipboard message, for 2 s.
    void reportCopy(bool copied) { m_clipboardMessage.report(copied); }
    std::optional<QUrl> recordedFile() const { return m_current->recordedFile; }
    // The options of a dictation with this configuration over the user's settings now.
    DictationOptions optionsFor(const std::optional<PowerModeConfig> &configuration) const;
    // The options of the current dictation (absent before its recording started).
    const std::optional<DictationOptions> &currentOptions() const { return m_current->options; }

    void setRecordingState(RecordingState state);
    // true cancels the current dictation; false (at a launch reset) makes a fresh one when the
    // current was cancelled: a cancel itself is never undone.
    void setShouldCancelRecording(bool value);
    // Writes "RecorderType" on every assignment; a panel on screen is not switched.
    void setRecorderType(const QString &type);
    // Tells the panel to show (true) or hide (false) on every assignment, also of the same value.
    void setMiniRecorderVisible(bool visible);
    void setMiniRecorderError(std::optional<QString> error);
    void forgetRecordedFile() { m_current->recordedFile.reset(); }

    // Start a task and return at once.
    void handleToggleMiniRecorder() override;
    void handleDismissMiniRecorder();
    void cancelRecording() override;

    // Hidden panel: start sound, start a recording, show the panel. Visible panel: stop the
    // recording (and transcribe it) when one runs, else cancel.
    QCoro::Task<> toggleMiniRecorder();
    // Cancel sound, mark the dictation cancelled, dismiss.
    QCoro::Task<> cancelRecordingAsync();
    // Hides the panel and tears the dictation down to idle (through busy).
    QCoro::Task<> dismissMiniRecorder();
    QCoro::Task<> resetOnLaunch();
    // Not recording: launches the start of a recording and returns. Recording: stops it,
    // stores a pending record and returns when the transcription chain has finished.
    QCoro::Task<> toggleRecord();
    // The chain for one stored record: transcribe, clean, format, replace, enhance, store,
    // paste, dismiss. Also the way other sources of audio (files, retries) use the chain.
    QCoro::Task<> transcribeAudio(std::shared_ptr<Transcription> transcription);
    // Frees the loaded models (whisper context, Parakeet).
    QCoro::Task<> releaseModels();

    // Tasks started by the session and its chain that have not ended yet.
    int runningTaskCount() const { return m_tasks.runningCount() + m_chain.runningTaskCount(); }
    void launch(QCoro::Task<> task) { m_tasks.launch(std::move(task)); }

signals:
    void shouldCancelRecordingChanged();
    void recorderTypeChanged();
    void isMiniRecorderVisibleChanged();
    void miniRecorderErrorChanged();
    // The panel is to be hidden now (the visibility follows at the end of the dismissal).
    void hidePanelRequested();

private:
    // A new current dictation (the previous one keeps running on its own).
    std::shared_ptr<DictationRun> beginDictation();
    QCoro::Task<> startRecordingTask(std::shared_ptr<DictationRun> dictation);
    // Stops the microphone; the recording is no longer one in progress.
    void stopRecorder();
    // Removes the dictation's recording while no record names it.
    void discardRecording(DictationRun &dictation);
    // The configuration applies to the dictation from now on (none: the user's settings).
    void applyConfiguration(DictationRun &dictation, const std::optional<PowerModeConfig> &configuration);
    // The user picked a configuration (the popover, a shortcut): for the dictation recording
    // now, else for the next one.
    void configurationPicked(const PowerModeConfig &configuration);
    void toast(const QString &title, ToastType type);

    DictationSessionParts m_parts;
    QPointer<AIEnhancementService> m_enhancement;
    platform::Logger m_logger{QStringLiteral("WhisperState")};

    RecordingState m_recordingState = RecordingState::idle;
    QString m_recorderType;
    bool m_isMiniRecorderVisible = false;
    std::optional<QString> m_miniRecorderError;
    platform::ClipboardMessage m_clipboardMessage{m_parts.clock};
    std::shared_ptr<DictationRun> m_current = std::make_shared<DictationRun>();
    // The dictation whose recording the microphone makes (or last made).
    std::weak_ptr<DictationRun> m_microphoneOwner;
    // Picked while no dictation was recording: the next one applies it.
    std::optional<PowerModeConfig> m_pendingPick;
    DictationChain m_chain{*this, m_parts};
    RunningDictationChoices m_choices{[this]() -> DictationRun & { return *m_current; }, m_parts.enhancement,
                                      m_parts.whisperPrompt};
    platform::TaskScope m_tasks;
};

} // namespace talvoro
