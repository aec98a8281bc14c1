/*
 * Holds two independent switch models. The first guards the Power Mode flag: turning it off while
 * a configuration is still enabled raises an alert instead of changing the flag. The second passes
 * its two switches straight to their owners and relays the owners' signals.
 */
#include "Views/Settings/PowerModeSettingsModel.h"

#include "Audio/PlaybackController.h"
#include "PowerMode/PowerModeManager.h"
#include "Services/ExperimentalFeatures.h"

#include <algorithm>

namespace talvoro {

PowerModeSettingsModel::PowerModeSettingsModel(BoolSetting &powerModeUIFlag, PowerModeManager &powerModes,
                                               QObject *parent)
    : QObject(parent),
      m_powerModes(powerModes),
      m_flag(powerModeUIFlag)
{
    connect(&m_flag, &BoolSetting::valueChanged, this, &PowerModeSettingsModel::isEnabledChanged);
}

void PowerModeSettingsModel::requestEnabled(bool on)
{
    const auto &configurations = m_powerModes.configurations();
    // True for an empty list as well, so with no configurations the switch can be turned off
    // directly.
    const bool noneEnabled = std::none_of(configurations.cbegin(), configurations.cend(),
                                          [](const PowerModeConfig &config) { return config.isEnabled; });
    // Turning on always goes through. Turning off with two configurations, one of them enabled,
    // falls past this branch and leaves the flag as it was.
    if (on || noneEnabled) {
        m_flag.setValue(on);
        return;
    }
    m_showDisableAlert = true;
    emit showDisableAlertChanged();
    // The value has not changed, so the flag itself sends no signal; without this one the view
    // would keep showing the position the user clicked.
    emit isEnabledChanged(); // the switch goes back to on
}

void PowerModeSettingsModel::dismissDisableAlert()
{
    // A repeated dismissal emits nothing.
    if (!m_showDisableAlert)
        return;
    m_showDisableAlert = false;
    emit showDisableAlertChanged();
}

ExperimentalFeaturesModel::ExperimentalFeaturesModel(ExperimentalFeatures &features, PlaybackController &playback,
                                                     QObject *parent)
    : QObject(parent),
      m_features(features),
      m_playback(playback)
{
    // The two switches have different owners, so each has its own notifier.
    connect(&m_features, &ExperimentalFeatures::isEnabledChanged, this, &ExperimentalFeaturesModel::isEnabledChanged);
    connect(&m_playback, &PlaybackController::isPauseMediaEnabledChanged, this,
            &ExperimentalFeaturesModel::pauseMediaChanged);
}

bool ExperimentalFeaturesModel::isEnabled() const
{
    return m_features.isEnabled();
}

void ExperimentalFeaturesModel::setEnabled(bool on)
{
    m_features.setEnabled(on);
}

bool ExperimentalFeaturesModel::pauseMedia() const
{
    return m_playback.isPauseMediaEnabled();
}

void ExperimentalFeaturesModel::setPauseMedia(bool on)
{
    m_playback.setPauseMediaEnabled(on);
}

} // namespace talvoro
