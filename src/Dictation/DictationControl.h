#pragma once

#include "Services/EnhancementControl.h"
#include "Dictation/DictationChoices.h"
#include "Dictation/RecordingState.h"

#include <QObject>
#include <QString>

namespace talvoro {

// What the dictation hotkeys need of the dictation controller (DictationSession implements it).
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
    // The dictation in progress, which takes the recorder's quick changes too (null: none can).
    virtual DictationChoices *runningDictation() { return nullptr; }

    // The confirmation of the latest copy of a transcription to the clipboard (the last
    // transcription's copy and retry), for the screens to show; empty while there is none.
    virtual QString clipboardMessage() const { return {}; }
    virtual bool isClipboardMessageFailure() const { return false; }

signals:
    // Emitted on every assignment of the recorder's visibility, also of the value it holds.
    void miniRecorderVisibilityAssigned(bool visible);
    void recordingStateChanged();
    void clipboardMessageChanged();
};

} // namespace talvoro
