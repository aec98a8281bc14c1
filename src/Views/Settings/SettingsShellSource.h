#pragma once

#include "Services/ImportExportService.h"

#include <QObject>
#include <QString>

namespace talvoro {

// What the Settings page needs of the application shell: the menu-bar-only mode, the
// recorder style, the update checks and the announcement feed. The application implements
// it over its services, which own and store these choices; the backup's shell settings are
// the same ones.
class SettingsShellSource : public QObject, public BackupAppControls {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;
    // The automatic update checks: stored and applied by the updater.
    virtual bool autoUpdateCheck() const = 0;
    virtual void setAutoUpdateCheck(bool on) = 0;
    // Whether the announcement feed runs: stored by the feed; starting and stopping it is the
    // caller's.
    virtual bool enableAnnouncements() const = 0;
    virtual void setEnableAnnouncements(bool on) = 0;
    virtual void startAnnouncements() = 0;
    virtual void stopAnnouncements() = 0;

signals:
    void menuBarOnlyChanged();
    void recorderTypeChanged();
    void canCheckForUpdatesChanged();
    void autoUpdateCheckChanged(bool on);
    void enableAnnouncementsChanged(bool on);
};

} // namespace talvoro
