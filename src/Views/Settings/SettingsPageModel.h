#pragma once

#include "Views/Settings/GeneralSettingsModel.h"
#include "Views/Settings/PowerModeSettingsModel.h"
#include "Views/Settings/SettingsBackupModel.h"
#include "Views/Settings/ShortcutSettingsModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace talvoro {

// The Settings page: one model per group of cards. The page calls pageShown() each time it
// is shown, which resets what belongs to one display of it.
class SettingsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application gives the settings page its model")
    Q_PROPERTY(talvoro::ShortcutSettingsModel *shortcuts READ shortcuts CONSTANT)
    Q_PROPERTY(talvoro::GeneralSettingsModel *general READ general CONSTANT)
    Q_PROPERTY(talvoro::PowerModeSettingsModel *powerMode READ powerMode CONSTANT)
    Q_PROPERTY(talvoro::ExperimentalFeaturesModel *experimental READ experimental CONSTANT)
    Q_PROPERTY(talvoro::SettingsBackupModel *backup READ backup CONSTANT)
public:
    struct Sources {
        platform::Settings &settings;
        platform::GlobalShortcuts &shortcuts;
        platform::LoginItem &loginItem;
        platform::NotificationCenter &notificationCenter;
        platform::FileChooser &files; // the backup's file dialogs
        HotkeySettings &hotkeys;
        SoundManager &sound;
        MediaController &media;
        PlaybackController &playback;
        PowerModeManager &powerModes;
        ImportExportService &backup;
        SettingsShellSource &shell;
        // The owners of the settings the cards switch.
        PasteSettings &paste;
        ExperimentalFeatures &experimental;
        BoolSetting &hasCompletedOnboarding;
        BoolSetting &powerModeUIFlag;
    };

    explicit SettingsPageModel(const Sources &sources, QObject *parent = nullptr);

    ShortcutSettingsModel *shortcuts() const { return m_shortcuts; }
    GeneralSettingsModel *general() const { return m_general; }
    PowerModeSettingsModel *powerMode() const { return m_powerMode; }
    ExperimentalFeaturesModel *experimental() const { return m_experimental; }
    SettingsBackupModel *backup() const { return m_backup; }

    Q_INVOKABLE void pageShown();

private:
    // Children of the page model.
    ShortcutSettingsModel *m_shortcuts;
    GeneralSettingsModel *m_general;
    PowerModeSettingsModel *m_powerMode;
    ExperimentalFeaturesModel *m_experimental;
    SettingsBackupModel *m_backup;
};

} // namespace talvoro
