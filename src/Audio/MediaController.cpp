#include "Audio/MediaController.h"

#include <QCoroFuture>
#include <QtConcurrent>

namespace talvoro {

MediaController::MediaController(platform::SystemOutput &output, platform::Settings &settings, QObject *parent)
    : QObject(parent),
      m_output(output),
      m_settings(settings)
{
    if (!m_settings.contains(settingKey))
        m_settings.setBool(settingKey, true);
    m_isSystemMuteEnabled = m_settings.boolValue(settingKey, true);
}

void MediaController::setSystemMuteEnabled(bool enabled)
{
    m_isSystemMuteEnabled = enabled;
    m_settings.setBool(settingKey, enabled);
    emit isSystemMuteEnabledChanged();
}

bool MediaController::storedSystemMuteEnabled(const platform::Settings &settings)
{
    return settings.boolValue(settingKey, false);
}

QCoro::Task<bool> MediaController::muteSystemAudio()
{
    if (!m_isSystemMuteEnabled)
        co_return false;
    platform::SystemOutput *output = &m_output;
    std::shared_ptr<State> state = m_state;
    // An earlier task, if any, is left to finish on its own.
    QFuture<bool> task = QtConcurrent::run([output, state] {
        const bool alreadyMuted = output->isMuted();
        state->wasAudioMutedBeforeRecording = alreadyMuted;
        if (alreadyMuted)
            return true;
        const bool muted = output->setMuted(true);
        state->didMuteAudio = muted;
        return muted;
    });
    m_currentMuteTask = task;
    co_return co_await task;
}

QCoro::Task<> MediaController::unmuteSystemAudio()
{
    if (!m_isSystemMuteEnabled)
        co_return;
    std::shared_ptr<State> state = m_state;
    platform::SystemOutput *output = &m_output;
    if (m_currentMuteTask) {
        QFuture<bool> pending = *m_currentMuteTask;
        co_await pending;
    }
    if (state->didMuteAudio && !state->wasAudioMutedBeforeRecording)
        co_await QtConcurrent::run([output] { output->setMuted(false); });
    state->didMuteAudio = false;
    m_currentMuteTask.reset();
}

} // namespace talvoro
