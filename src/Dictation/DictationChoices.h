#pragma once

#include <QString>
#include <QUuid>

namespace talvoro {

// The dictation in progress, as the controls the user reaches while the recorder is shown see
// it (the recorder's shortcuts, its prompt button and popover, the tray): each control changes
// the user's setting through its owner and then hands the same choice to this dictation, which
// takes it while the stage it concerns has not begun. Without a dictation in progress, or too
// late, a call changes nothing (the user's setting reaches the next dictation). Main thread.
class DictationChoices {
public:
    virtual ~DictationChoices() = default;

    // Its enhancement on or off; switched on without a prompt of its own, it takes the user's
    // selected prompt. Until its enhancement begins.
    virtual void setEnhancementEnabled(bool enabled) = 0;
    // Its enhancement on with this prompt. Until its enhancement begins.
    virtual void setPrompt(const QUuid &promptId) = 0;
    // Its transcription language (and the whisper prompt of that language), unless its model
    // takes English only. Until its transcription begins.
    virtual void setLanguage(const QString &language) = 0;
};

} // namespace talvoro
