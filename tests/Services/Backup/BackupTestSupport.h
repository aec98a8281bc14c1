/*
 * Sets up a whole installation in memory for the backup tests, with fakes that record calls in
 * place of the desktop, sound and shell. Installation builds the owners of the settings over one
 * shared store and hands them to ImportExportService. A test changes state through those owners,
 * exports or imports through the service, and compares the results with currentDocument.
 * RecordingAlerts and FakeShell keep what the service asks of them, so a test can check it
 * afterwards. The members of Installation depend on one another, so their order of declaration is
 * part of the design.
 */
#pragma once

#include "../../Hotkeys/HotkeyFakes.h"

#include "Audio/MediaController.h"
#include "Audio/PlaybackController.h"
#include "Audio/SoundManager.h"
#include "Models/SettingsSchema.h"
#include "Platform/Clock.h"
#include "Platform/HttpClient.h"
#include "Platform/LoginItem.h"
#include "Platform/MediaRemote.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SecretStore.h"
#include "Platform/SoundPlayer.h"
#include "Platform/SystemOutput.h"
#include "PowerMode/EmojiManager.h"
#include "PowerMode/PowerModeManager.h"
#include "Services/AIEnhancementService.h"
#include "Services/CloudTranscription/CustomModelManager.h"
#include "Services/DictationSwitches.h"
#include "Services/DictionaryManager.h"
#include "Services/ExperimentalFeatures.h"
#include "Services/ImportExportService.h"
#include "Services/PasteSettings.h"
#include "Services/RetentionSettings.h"
#include "Services/WordReplacementManager.h"
#include "Views/Settings/SettingsShellSource.h"

#include <memory>

namespace talvoro::backuptest {

using namespace talvoro::platform;

struct Alert {
    QString title;
    QString message;
    // True only for an alert that came through showRestartAlert.
    bool closing = false;
};

// Keeps alerts in the order they were shown and returns at once, so a test can check both their
// number and their sequence. The list grows across calls until a test clears it.
class RecordingAlerts final : public BackupAlerts {
public:
    void showAlert(const QString &title, const QString &message) override { shown.append({title, message}); }
    void showRestartAlert(const QString &message) override
    {
        // The text comes from the service's own restartAlertText, so tests check the wording built
        // there and not a copy.
        shown.append({QStringLiteral("Import Successful"), ImportExportService::restartAlertText(message), true});
    }
    QStringList titles() const
    {
        QStringList result;
        for (const auto &a : shown)
            result << a.title;
        return result;
    }
    QList<Alert> shown;
};

// The application shell as the settings see it: records what is asked of it.
class FakeShell final : public SettingsShellSource {
public:
    bool isMenuBarOnly() const override { return menuBarOnly; }
    void setMenuBarOnly(bool on) override
    {
        // The signal goes out even when the value stays the same. Tests that only need a starting
        // state write the public field instead, which emits nothing.
        menuBarOnly = on;
        emit menuBarOnlyChanged();
    }
    QString recorderType() const override { return recorder; }
    void setRecorderType(const QString &type) override
    {
        recorder = type;
        emit recorderTypeChanged();
    }
    void refreshAllAvailableModels() override { ++refreshes; }
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++updateChecks; }
    // Reads as on until a first choice is recorded, then follows the latest: after
    // setAutoUpdateCheck(false) the list is [false] and this returns false.
    bool autoUpdateCheck() const override { return automaticChecks.isEmpty() || automaticChecks.last(); }
    void setAutoUpdateCheck(bool on) override
    {
        automaticChecks << on;
        emit autoUpdateCheckChanged(on);
    }
    bool enableAnnouncements() const override { return announcementsOn; }
    void setEnableAnnouncements(bool on) override
    {
        announcementsOn = on;
        emit enableAnnouncementsChanged(on);
    }
    // Start and stop go into one list, so their relative order can be checked too.
    void startAnnouncements() override { announcements << QStringLiteral("start"); }
    void stopAnnouncements() override { announcements << QStringLiteral("stop"); }

    bool menuBarOnly = false;
    QString recorder = QStringLiteral("mini");
    int refreshes = 0;
    bool canCheck = false;
    int updateChecks = 0;
    QList<bool> automaticChecks; // each choice handed to the updater
    bool announcementsOn = true;
    QStringList announcements;
};

// One installation of the program: every service the backup touches, over its own settings
// and secret store.
struct Installation {
    // Stays the first member: those below take *settings in their initializers, which run in order
    // of declaration. Destruction runs in reverse, so the store also outlives its users.
    std::unique_ptr<Settings> settings;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    NotificationCenter center;
    ManualClock clock;
    HttpClient http;
    FakeGlobalInput fakeInput;
    // Bound in the constructor to the caller's input or to fakeInput. It has to precede shortcuts,
    // which is built from it, and a caller's input must outlive this object.
    GlobalInput &input;
    GlobalShortcuts shortcuts{*settings, input};
    FakeLoginItem loginItem;
    talvoro::testing::FakeDictation dictation;
    // Held by pointer because its environment is only filled in the constructor's body, after the
    // members it points to exist.
    std::unique_ptr<HotkeyManager> hotkeys;
    std::unique_ptr<AIEnhancementService> enhancement;
    PowerModeManager powerModes{*settings};
    EmojiManager emojis{*settings};
    CustomModelManager customModels{*settings, *secrets};
    FakeSoundPlayerFactory soundFactory;
    SoundManager sound{soundFactory, *settings};
    FakeSystemOutput output;
    MediaController media{output, *settings};
    PlaybackController playback{std::make_shared<FakeMediaRemote>(), *settings, clock};
    // The owners of the settings the backup and the Settings page write.
    PasteSettings paste{*settings};
    ExperimentalFeatures experimental{*settings, playback};
    BoolSetting hasCompletedOnboarding{*settings, settings::hasCompletedOnboarding};
    BoolSetting powerModeUIFlag{*settings, settings::powerModeUIFlag};
    RetentionSettings retention{*settings};
    DictionaryManager dictionary{*settings, clock};
    WordReplacementManager rules{*settings};
    // Works over the same dictionary and rules objects as above, so a change through either side
    // concerns the same data.
    ManagedVocabularyBackupAccess vocabulary{*settings, dictionary, rules};
    FakeShell app;
    DictationSwitches switches{*settings};
    // Declared last and so destroyed first, while the members handed to it still exist.
    std::unique_ptr<ImportExportService> service;

    // Over the given global input (the X server's in desktop tests), else a fake one; with a
    // desktop key binding as in a Wayland session; over the given settings store, else one in
    // memory; with the desktop portal's global shortcuts when given.
    explicit Installation(GlobalInput *realInput = nullptr,
                          std::optional<platform::HotkeyCommands> desktopKeyBinding = std::nullopt,
                          std::unique_ptr<Settings> store = nullptr,
                          platform::PortalGlobalShortcuts *portal = nullptr)
        : settings(store ? std::move(store) : Settings::makeInMemory()),
          input(realInput ? *realInput : fakeInput)
    {
        // The environments take raw pointers to members of this object, which therefore has to
        // stay where it was built.
        HotkeyEnvironment env;
        env.desktopKeyBinding = std::move(desktopKeyBinding);
        env.portal = portal;
        env.settings = settings.get();
        env.clock = &clock;
        env.input = &input;
        env.shortcuts = &shortcuts;
        // Empty functions: no sound is played and no toast is shown during a test.
        env.playEscSound = [] {};
        env.showInfoToast = [](const QString &, double) {};
        hotkeys = std::make_unique<HotkeyManager>(dictation, env);
        AIEnhancementEnvironment enhancementEnv;
        enhancementEnv.settings = settings.get();
        enhancementEnv.notificationCenter = &center;
        enhancementEnv.clock = &clock;
        enhancementEnv.httpClient = &http;
        enhancement = std::make_unique<AIEnhancementService>(nullptr, nullptr, enhancementEnv);
        // Comes after hotkeys and enhancement, which are dereferenced here. The version given is
        // the one an import compares with the file's: "1.2.0" in a file passes silently, "0.9.0"
        // brings a warning first.
        service = std::make_unique<ImportExportService>(
            SettingsBackupSources{*settings, shortcuts, loginItem, *enhancement, powerModes, emojis, customModels,
                                  *hotkeys, sound, media, playback, vocabulary, app, QStringLiteral("1.2.0"),
                                  switches, paste, experimental, retention});
    }

    // Everything the backup carries, as bytes, so two installations or two moments can be compared
    // in one step. API keys are not part of it: an installation with a key and one without can
    // give equal documents.
    QByteArray currentDocument() const { return backup::encode(service->currentSettings()); }
    // The prompts without the predefined ones, in their stored order.
    QList<CustomPrompt> userPrompts() const
    {
        QList<CustomPrompt> result;
        for (const auto &p : enhancement->customPrompts())
            if (!p.isPredefined)
                result << p;
        return result;
    }
};

} // namespace talvoro::backuptest
