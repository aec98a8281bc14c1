#pragma once

#include "PowerMode/PowerModeControl.h"
#include "PowerMode/PowerModeConfig.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace talvoro {

namespace platform {
class Settings;
}

// The one store of the user's Power Mode configurations, in the user's order, kept as one
// JSON array under "powerModeConfigurationsV2"; it answers the three look-ups of a recording
// start (website trigger, application trigger, default). The active configuration is the one
// the running dictation applies to itself (none between dictations); it is never stored, and
// an "activeConfigurationId" left by an earlier version is removed at the start. Main thread
// only.
class PowerModeManager : public QObject, public PowerModeControl {
    Q_OBJECT
    Q_PROPERTY(bool hasActiveConfiguration READ hasActiveConfiguration NOTIFY activeConfigurationChanged)
    Q_PROPERTY(QString activeConfigurationName READ activeConfigurationName NOTIFY activeConfigurationChanged)
    Q_PROPERTY(QString activeConfigurationEmoji READ activeConfigurationEmoji NOTIFY activeConfigurationChanged)
    Q_PROPERTY(int configurationCount READ configurationCount NOTIFY configurationsChanged)
public:
    // Where an unreadable stored list is kept before the first save replaces it.

    explicit PowerModeManager(platform::Settings &settings, QObject *parent = nullptr);

    // ---- the list ----------------------------------------------------------------------
    const QList<PowerModeConfig> &configurations() const { return m_configurations; }
    // Replaces the list without saving (the settings backup saves afterwards itself).
    void setConfigurations(QList<PowerModeConfig> configurations);
    void saveConfigurations();

    void addConfiguration(const PowerModeConfig &config);
    void removeConfiguration(const QUuid &id);
    std::optional<PowerModeConfig> getConfiguration(const QUuid &id) const;
    void updateConfiguration(const PowerModeConfig &config);
    // Moves the configurations at these positions, in their order, to stand just before the
    // one at toOffset (at the end when toOffset is the list's length).
    void moveConfigurations(const QSet<int> &fromOffsets, int toOffset);

    // ---- matching ----------------------------------------------------------------------
    std::optional<PowerModeConfig> getConfigurationForURL(const QString &url) const;
    std::optional<PowerModeConfig> getConfigurationForApp(const QString &bundleIdentifier) const;
    std::optional<PowerModeConfig> getDefaultConfiguration() const;
    bool hasDefaultConfiguration() const;
    void setAsDefault(const QUuid &configId);
    void enableConfiguration(const QUuid &id);
    void disableConfiguration(const QUuid &id);
    QList<PowerModeConfig> enabledConfigurations() const;
    QList<PowerModeConfig> getAllAvailableConfigurations() const { return m_configurations; }

    void addAppConfig(const AppConfig &appConfig, const PowerModeConfig &config);
    void removeAppConfig(const AppConfig &appConfig, const PowerModeConfig &config);
    void addURLConfig(const URLConfig &urlConfig, const PowerModeConfig &config);
    void removeURLConfig(const URLConfig &urlConfig, const PowerModeConfig &config);

    // Lower case, every "https://", "http://" and "www." removed, blanks trimmed at both ends.
    static QString cleanURL(const QString &url);

    // ---- the active configuration ------------------------------------------------------
    std::optional<PowerModeConfig> currentActiveConfiguration() const { return m_active; }
    std::optional<PowerModeConfig> activeConfiguration() const { return m_active; }
    void setActiveConfiguration(std::optional<PowerModeConfig> config);
    bool hasActiveConfiguration() const { return m_active.has_value(); }
    QString activeConfigurationName() const { return m_active ? m_active->name : QString(); }
    QString activeConfigurationEmoji() const { return m_active ? m_active->emoji : QString(); }
    int configurationCount() const { return int(m_configurations.size()); }

    // Exactly this emoji on any configuration, enabled or not.
    bool isEmojiInUse(const QString &emoji) const;

    // ---- the recorder's shortcuts and popover ------------------------------------------
    QList<QUuid> enabledConfigurationIds() const override;
    // The user picked this configuration for the dictation (the popover, a shortcut): it is
    // announced with configurationPicked; the dictation applies it to itself.
    void activateConfiguration(const QUuid &configurationId) override;

signals:
    void activeConfigurationChanged();
    void configurationPicked(const talvoro::PowerModeConfig &config);
    void configurationsChanged();
    // Emitted once more after every setActiveConfiguration(): the store as a whole changed.
    void storeChanged();

private:
    void loadConfigurations();
    int indexOf(const QUuid &id) const;

    platform::Settings &m_settings;
    QList<PowerModeConfig> m_configurations;
    std::optional<PowerModeConfig> m_active;
    bool m_storedListUnreadable = false;
};

} // namespace talvoro

#include "PowerMode/ActiveWindowService.h"
#include "PowerMode/PowerModeSessionManager.h"
