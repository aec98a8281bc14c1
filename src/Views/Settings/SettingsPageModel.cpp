#include "Views/Settings/SettingsPageModel.h"

namespace talvoro {

SettingsPageModel::SettingsPageModel(const Sources &s, QObject *parent)
    : QObject(parent),
      m_shortcuts(new ShortcutSettingsModel(s.hotkeys, s.shortcuts, this)),
      m_general(new GeneralSettingsModel(s.shell, s.sound, s.media, s.loginItem, s.paste, s.hasCompletedOnboarding,
                                         this)),
      m_powerMode(new PowerModeSettingsModel(s.powerModeUIFlag, s.powerModes, this)),
      m_experimental(new ExperimentalFeaturesModel(s.experimental, s.playback, this)),
      m_backup(new SettingsBackupModel(s.backup, s.files, s.notificationCenter, this))
{}

void SettingsPageModel::pageShown()
{
    m_shortcuts->pageShown();
    m_general->pageShown();
}

} // namespace talvoro
