#include "Services/ExperimentalFeatures.h"
#include "Models/SettingsSchema.h"

#include "Audio/PlaybackController.h"

namespace talvoro {

ExperimentalFeatures::ExperimentalFeatures(platform::Settings &settings, PlaybackController &playback,
                                           QObject *parent)
    : QObject(parent),
      m_playback(playback),
      m_flag(settings, settings::isExperimentalFeaturesEnabled)
{
    connect(&m_flag, &BoolSetting::valueChanged, this, [this](bool on) {
        if (!on)
            m_playback.setPauseMediaEnabled(false);
        emit isEnabledChanged(on);
    });
}

void ExperimentalFeatures::setEnabled(bool on)
{
    m_flag.setValue(on);
    if (!on) // also when it was off already
        m_playback.setPauseMediaEnabled(false);
}

} // namespace talvoro
