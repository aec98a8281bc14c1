#pragma once

#include "Whisper/RecordingState.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

namespace talvoro {

class EnhancementControl;

// What the dictation hotkeys need of the dictation controller (WhisperState implements it).
// Everything is called on the main thread.
class DictationControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DictationControl() override = default;

    // Starts a dictation and shows the recorder when it is hidden; stops the recording (or,
    // when none runs, cancels) when it is visible. Returns at once.
    virtual void handleToggleMiniRecorder() = 0;
    // Cancels the running dictation without transcribing it, then dismisses the recorder.
    virtual void cancelRecording() = 0;

    virtual bool isMiniRecorderVisible() const = 0;
    virtual RecordingState recordingState() const = 0;

    // The enhancement switch and prompt list, or null when there is no enhancement service.
    virtual EnhancementControl *enhancementControl() = 0;

signals:
    // Emitted on every assignment of the recorder's visibility, also of the value it holds.
    void miniRecorderVisibilityAssigned(bool visible);
};

// The enhancement service's switch and prompts (AIEnhancementService implements it).
class EnhancementControl {
public:
    virtual ~EnhancementControl() = default;
    virtual bool isEnhancementEnabled() const = 0;
    // Stores the setting; switching on with no prompt selected selects the first one.
    virtual void setEnhancementEnabled(bool enabled) = 0;
    // All prompts in their stored order.
    virtual QList<QUuid> promptIds() const = 0;
    virtual void setActivePrompt(const QUuid &promptId) = 0;
};

// The Power Mode store and session (PowerModeManager / PowerModeSessionManager implement it).
class PowerModeControl {
public:
    virtual ~PowerModeControl() = default;
    // The enabled configurations in the user's order.
    virtual QList<QUuid> enabledConfigurationIds() const = 0;
    // Marks the configuration active, then begins a session with it (records the settings in
    // force and applies the configuration's).
    virtual void activateConfiguration(const QUuid &configurationId) = 0;
};

// The actions of the three last-transcription shortcuts (LastTranscriptionService).
class LastTranscriptionActions {
public:
    virtual ~LastTranscriptionActions() = default;
    virtual void pasteLastTranscription() = 0;
    virtual void pasteLastEnhancement() = 0;
    virtual void retryLastTranscription() = 0;
};

} // namespace talvoro
