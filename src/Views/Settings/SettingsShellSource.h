#pragma once

#include "Services/ImportExportService.h"

#include <QObject>
#include <QString>

namespace talvoro {

// What the Settings page needs of the application shell: the menu-bar-only mode, the
// recorder style, the update checks and the announcement feed. The application implements
// it over its services; the backup's shell settings are the same ones.
class SettingsShellSource : public QObject, public BackupAppControls {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;
    // Turns the update layer's automatic checks on or off (the page stores the choice).
    virtual void setAutomaticUpdateChecks(bool on) = 0;
    virtual void startAnnouncements() = 0;
    virtual void stopAnnouncements() = 0;

signals:
    void menuBarOnlyChanged();
    void recorderTypeChanged();
    void canCheckForUpdatesChanged();
};

} // namespace talvoro
