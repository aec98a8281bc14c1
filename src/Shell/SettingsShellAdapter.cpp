#include "Shell/SettingsShellAdapter.h"

#include "Shell/MenuBarManager.h"
#include "Services/AnnouncementsService.h"
#include "Shell/UpdaterViewModel.h"
#include "Dictation/WhisperState.h"

namespace talvoro {

SettingsShellAdapter::SettingsShellAdapter(MenuBarManager &menuBar, WhisperState &whisperState,
                                           TranscriptionModelCatalogue &catalogue, UpdaterViewModel &updater, AnnouncementsService &announcements,
                                           QObject *parent)
    : SettingsShellSource(parent),
      m_menuBar(menuBar),
      m_whisperState(whisperState),
      m_catalogue(catalogue),
      m_updater(updater),
      m_announcements(announcements)
{
    connect(&m_menuBar, &MenuBarManager::isMenuBarOnlyChanged, this, &SettingsShellSource::menuBarOnlyChanged);
    connect(&m_whisperState, &WhisperState::recorderTypeChanged, this, &SettingsShellSource::recorderTypeChanged);
    connect(&m_updater, &UpdaterViewModel::canCheckForUpdatesChanged, this,
            &SettingsShellSource::canCheckForUpdatesChanged);
    connect(&m_updater, &UpdaterViewModel::autoUpdateCheckChanged, this, &SettingsShellSource::autoUpdateCheckChanged);
    connect(&m_announcements, &AnnouncementsService::isEnabledChanged, this,
            &SettingsShellSource::enableAnnouncementsChanged);
}

bool SettingsShellAdapter::isMenuBarOnly() const
{
    return m_menuBar.isMenuBarOnly();
}

void SettingsShellAdapter::setMenuBarOnly(bool on)
{
    m_menuBar.setIsMenuBarOnly(on);
}

QString SettingsShellAdapter::recorderType() const
{
    return m_whisperState.recorderType();
}

void SettingsShellAdapter::setRecorderType(const QString &type)
{
    m_whisperState.setRecorderType(type);
}

void SettingsShellAdapter::refreshAllAvailableModels()
{
    m_catalogue.refreshAllAvailableModels();
}

bool SettingsShellAdapter::canCheckForUpdates() const
{
    return m_updater.canCheckForUpdates();
}

void SettingsShellAdapter::checkForUpdates()
{
    m_updater.checkForUpdates();
}

bool SettingsShellAdapter::autoUpdateCheck() const
{
    return m_updater.autoUpdateCheck();
}

void SettingsShellAdapter::setAutoUpdateCheck(bool on)
{
    m_updater.setAutoUpdateCheck(on);
}

bool SettingsShellAdapter::enableAnnouncements() const
{
    return m_announcements.isEnabled();
}

void SettingsShellAdapter::setEnableAnnouncements(bool on)
{
    m_announcements.setEnabled(on);
}

void SettingsShellAdapter::startAnnouncements()
{
    m_announcements.start();
}

void SettingsShellAdapter::stopAnnouncements()
{
    m_announcements.stop();
}

} // namespace talvoro
