#include "Views/Recorder/RecorderWindowManagers.h"

namespace talvoro {

RecorderWindowManager::RecorderWindowManager(WhisperState *whisperState, DictationRecorder *recorder,
                                             const QString &hideNotification, platform::NotificationCenter &center)
    : m_whisperState(whisperState), m_recorder(recorder)
{
    center.addObserver(hideNotification, this, [this](const platform::Notification &) { hide(); });
}

void RecorderWindowManager::show()
{
    if (m_isVisible)
        return;
    m_isVisible = true;
    ++m_showCount;
    emit isVisibleChanged();
}

void RecorderWindowManager::hide()
{
    if (!m_isVisible)
        return;
    m_isVisible = false;
    emit isVisibleChanged();
}

} // namespace talvoro
