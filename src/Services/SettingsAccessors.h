#pragma once

#include "Platform/Settings.h"

#include <QObject>
#include <QString>

#include <optional>

namespace talvoro {

// The user-defaults keys that the application shell reads or writes, and typed accessors
// for the settings of other areas that the shell only reads.
namespace SettingsKeys {
inline constexpr const char *hasCompletedOnboarding = "hasCompletedOnboarding";
inline constexpr const char *enableAnnouncements = "enableAnnouncements";
inline constexpr const char *isMenuBarOnly = "IsMenuBarOnly";
inline constexpr const char *powerModeUIFlag = "powerModeUIFlag";
inline constexpr const char *powerModeConfigurations = "powerModeConfigurationsV2";
inline constexpr const char *autoUpdateCheck = "autoUpdateCheck";
inline constexpr const char *updateFeedURL = "updateFeedURL";
inline constexpr const char *isTranscriptionCleanupEnabled = "IsTranscriptionCleanupEnabled";
inline constexpr const char *audioInputMode = "audioInputMode";
inline constexpr const char *selectedHotkey1 = "selectedHotkey1";
inline constexpr const char *selectedHotkey2 = "selectedHotkey2";
inline constexpr const char *currentTranscriptionModel = "CurrentTranscriptionModel";
inline constexpr const char *isAIEnhancementEnabled = "isAIEnhancementEnabled";
inline constexpr const char *selectedAIProvider = "selectedAIProvider";
} // namespace SettingsKeys

// The text stored under "audioInputMode", or nothing when no text is stored there.
std::optional<QString> audioInputModeRawValue(const platform::Settings &settings);

// A Boolean setting bound to one key: reads the store each time (the default when the key is
// absent or holds another type), writes the store when assigned, and announces every change
// of the stored value, whoever wrote it.
class BoolSetting : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool value READ value WRITE setValue NOTIFY valueChanged)
public:
    BoolSetting(platform::Settings &settings, QString key, bool defaultValue, QObject *parent = nullptr);

    bool value() const;
    void setValue(bool value);
    const QString &key() const { return m_key; }
    bool isStored() const { return m_settings.contains(m_key); }

signals:
    void valueChanged(bool value);

private:
    platform::Settings &m_settings;
    QString m_key;
    bool m_default;
    bool m_last;
};

} // namespace talvoro
