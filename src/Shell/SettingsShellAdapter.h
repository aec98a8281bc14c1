#pragma once

#include "Views/Settings/SettingsShellSource.h"

#include <QPointer>

namespace talvoro {

class AnnouncementsService;
class MenuBarManager;
class UpdaterViewModel;
class TranscriptionModelCatalogue;
class WhisperState;

// The Settings page's and the settings backup's view of the shell, over the application's
// own services: the menu-bar manager, the dictation controller's recorder style and model
// lists, the update view model and the announcement feed.
class SettingsShellAdapter final : public SettingsShellSource {
    Q_OBJECT
public:
    SettingsShellAdapter(MenuBarManager &menuBar, WhisperState &whisperState, TranscriptionModelCatalogue &catalogue,
                         UpdaterViewModel &updater, AnnouncementsService &announcements, QObject *parent = nullptr);

    bool isMenuBarOnly() const override;
    void setMenuBarOnly(bool on) override;
    QString recorderType() const override;
    void setRecorderType(const QString &type) override;
    void refreshAllAvailableModels() override;
    bool canCheckForUpdates() const override;
    void checkForUpdates() override;
    bool autoUpdateCheck() const override;
    void setAutoUpdateCheck(bool on) override;
    bool enableAnnouncements() const override;
    void setEnableAnnouncements(bool on) override;
    void startAnnouncements() override;
    void stopAnnouncements() override;

private:
    MenuBarManager &m_menuBar;
    WhisperState &m_whisperState;
    TranscriptionModelCatalogue &m_catalogue;
    UpdaterViewModel &m_updater;
    AnnouncementsService &m_announcements;
};

} // namespace talvoro
