#pragma once

#include "Views/ContentViewModel.h"

#include <QPointer>

namespace talvoro {

class HotkeyManager;
class WhisperState;

// The set-up answers of the main content over the dictation controller (a transcription model
// chosen) and the hotkey manager (a first hotkey set); either may be absent.
class DictationSetupSource final : public SetupSource {
    Q_OBJECT
public:
    DictationSetupSource(WhisperState *whisperState, HotkeyManager *hotkeys, QObject *parent = nullptr);

    bool hasTranscriptionModel() const override;
    bool hasDictationHotkey() const override;

private:
    QPointer<WhisperState> m_whisperState;
    QPointer<HotkeyManager> m_hotkeys;
};

} // namespace talvoro
