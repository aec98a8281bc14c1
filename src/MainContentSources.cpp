#include "MainContentSources.h"

#include "HotkeyManager.h"
#include "Whisper/WhisperState.h"

namespace talvoro {

DictationSetupSource::DictationSetupSource(WhisperState *whisperState, HotkeyManager *hotkeys, QObject *parent)
    : SetupSource(parent),
      m_whisperState(whisperState),
      m_hotkeys(hotkeys)
{
    if (whisperState)
        connect(whisperState, &WhisperState::currentTranscriptionModelChanged, this, &SetupSource::changed);
    if (hotkeys)
        connect(hotkeys, &HotkeyManager::selectedHotkey1Changed, this, &SetupSource::changed);
}

bool DictationSetupSource::hasTranscriptionModel() const
{
    return m_whisperState && !m_whisperState->currentTranscriptionModelName().isEmpty();
}

bool DictationSetupSource::hasDictationHotkey() const
{
    return m_hotkeys && m_hotkeys->selectedHotkey1() != HotkeyManager::HotkeyOption::none;
}

} // namespace talvoro
