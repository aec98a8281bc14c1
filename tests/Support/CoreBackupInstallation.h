#pragma once
// Every service a settings backup import touches, over one settings store, with doubles for
// the desktop: for programs that run an import without the views (the backup fuzz target, the
// hostile-input benchmark).

#include "Audio/MediaController.h"
#include "Audio/PlaybackController.h"
#include "Audio/SoundManager.h"
#include "Platform/Clock.h"
#include "Platform/FakeGlobalInput.h"
#include "Platform/GlobalShortcuts.h"
#include "Platform/HttpClient.h"
#include "Platform/LoginItem.h"
#include "Platform/MediaRemote.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SecretStore.h"
#include "Platform/Settings.h"
#include "Platform/SoundPlayer.h"
#include "Platform/SystemOutput.h"
#include "PowerMode/EmojiManager.h"
#include "PowerMode/PowerModeManager.h"
#include "Services/AIEnhancementService.h"
#include "Services/CloudTranscription/CustomModelManager.h"
#include "Services/DictationSwitches.h"
#include "Services/ExperimentalFeatures.h"
#include "Services/HotkeySettings.h"
#include "Services/DictionaryManager.h"
#include "Services/ImportExportService.h"
#include "Services/PasteSettings.h"
#include "Services/RetentionSettings.h"
#include "Services/WordReplacementManager.h"

#include <memory>

namespace talvoro::backupsupport {

// The trigger keys as plain values.
class PlainHotkeys final : public HotkeySettings {
public:
    HotkeyOption selectedHotkey1() const override { return first; }
    HotkeyOption selectedHotkey2() const override { return second; }
    void setSelectedHotkey1(HotkeyOption option) override { first = option; }
    void setSelectedHotkey2(HotkeyOption option) override { second = option; }
    bool isMiddleClickToggleEnabled() const override { return false; }
    void setMiddleClickToggleEnabled(bool) override {}
    qint64 middleClickActivationDelay() const override { return 200; }
    void setMiddleClickActivationDelay(qint64) override {}
    bool isGlobalInputAvailable() const override { return false; }
    QString globalInputUnavailableReason() const override { return {}; }
    void updateShortcutStatus() override {}

    HotkeyOption first = HotkeyOption::rightOption;
    HotkeyOption second = HotkeyOption::none;
};

class PlainAppControls final : public BackupAppControls {
public:
    bool isMenuBarOnly() const override { return menuBarOnly; }
    void setMenuBarOnly(bool on) override { menuBarOnly = on; }
    QString recorderType() const override { return recorder; }
    void setRecorderType(const QString &type) override { recorder = type; }
    void refreshAllAvailableModels() override {}

    bool menuBarOnly = false;
    QString recorder = QStringLiteral("mini");
};

class CountingAlerts final : public BackupAlerts {
public:
    void showAlert(const QString &t, const QString &m) override
    {
        title = t;
        message = m;
    }
    void showRestartAlert(const QString &m) override
    {
        title = QStringLiteral("Import Successful");
        message = m;
    }
    QString title;
    QString message;
};

struct CoreBackupInstallation {
    explicit CoreBackupInstallation(std::unique_ptr<platform::Settings> store)
        : settings(std::move(store))
    {
        AIEnhancementEnvironment env;
        env.settings = settings.get();
        env.notificationCenter = &center;
        env.clock = &clock;
        env.httpClient = &http;
        enhancement = std::make_unique<AIEnhancementService>(nullptr, nullptr, env);
        service = std::make_unique<ImportExportService>(
            SettingsBackupSources{*settings, shortcuts, loginItem, *enhancement, powerModes, emojis, customModels,
                                  hotkeys, sound, media, playback, vocabulary, app, QStringLiteral("1.0.0"),
                                  switches, paste, experimental, retention});
    }

    std::unique_ptr<platform::Settings> settings;
    std::shared_ptr<platform::InMemorySecretStore> secrets = std::make_shared<platform::InMemorySecretStore>();
    platform::NotificationCenter center;
    platform::ManualClock clock;
    platform::HttpClient http;
    platform::FakeGlobalInput input;
    platform::GlobalShortcuts shortcuts{*settings, input};
    platform::FakeLoginItem loginItem;
    PlainHotkeys hotkeys;
    std::unique_ptr<AIEnhancementService> enhancement;
    PowerModeManager powerModes{*settings};
    EmojiManager emojis{*settings};
    CustomModelManager customModels{*settings, *secrets};
    platform::FakeSoundPlayerFactory soundFactory;
    SoundManager sound{soundFactory, *settings};
    platform::FakeSystemOutput output;
    MediaController media{output, *settings};
    PlaybackController playback{std::make_shared<platform::FakeMediaRemote>(), *settings, clock};
    PasteSettings paste{*settings};
    ExperimentalFeatures experimental{*settings, playback};
    RetentionSettings retention{*settings};
    DictionaryManager dictionary{*settings, clock};
    WordReplacementManager rules{*settings};
    ManagedVocabularyBackupAccess vocabulary{*settings, dictionary, rules};
    PlainAppControls app;
    DictationSwitches switches{*settings};
    std::unique_ptr<ImportExportService> service;
};

} // namespace talvoro::backupsupport
