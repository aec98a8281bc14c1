#pragma once

#include "Platform/SoftwareUpdater.h"
#include "Services/SettingsAccessors.h"

#include <QObject>

#include <memory>

namespace talvoro {

// The program's one contact with the software-update layer: applies the automatic-check
// choice and the one-day interval at start, offers a manual and a background check, and
// publishes whether a check can start now. The one writer of "autoUpdateCheck": a changed
// choice is stored, handed to the updater and announced.
class UpdaterViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool autoUpdateCheck READ autoUpdateCheck WRITE setAutoUpdateCheck NOTIFY autoUpdateCheckChanged)
    Q_PROPERTY(talvoro::platform::SoftwareUpdater *updater READ updater CONSTANT)
public:
    static constexpr std::chrono::seconds checkInterval{86400};

    UpdaterViewModel(platform::Settings &settings, std::unique_ptr<platform::SoftwareUpdater> updater,
                     QObject *parent = nullptr);

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    platform::SoftwareUpdater *updater() const { return m_updater.get(); }

    bool autoUpdateCheck() const { return m_autoUpdateCheck.value(); }
    // Stores the automatic-check choice; the updater follows each change of the stored value.
    void setAutoUpdateCheck(bool on) { m_autoUpdateCheck.setValue(on); }
    // A user-initiated check; callers disable their controls while none is possible.
    Q_INVOKABLE void checkForUpdates();
    // A background check, whatever canCheckForUpdates and "autoUpdateCheck" say.
    Q_INVOKABLE void silentlyCheckForUpdates();

    // The menu command's title.
    static QString checkForUpdatesTitle() { return QStringLiteral("Check for Updates\u2026"); }

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void autoUpdateCheckChanged(bool on);

private:
    BoolSetting m_autoUpdateCheck;
    std::unique_ptr<platform::SoftwareUpdater> m_updater;
    bool m_canCheckForUpdates = false;
};

} // namespace talvoro
