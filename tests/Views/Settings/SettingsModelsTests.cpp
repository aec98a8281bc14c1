#include "../../Services/Backup/BackupTestSupport.h"
#include "Models/SettingsSchema.h"

#include "Platform/NotificationNames.h"
#include "Support/ScriptedFileChooser.h"

#include <QTest>
#include "Views/Settings/SettingsPageModel.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace talvoro;
using namespace talvoro::platform;
using namespace talvoro::backuptest;
namespace kc = talvoro::platform::keycode;
using Option = HotkeyManager::HotkeyOption;

namespace {


struct Page {
    Installation app;
    talvoro::testing::ScriptedFileChooser files;
    SettingsPageModel model{{*app.settings, app.shortcuts, app.loginItem, app.center, files,
                             *app.hotkeys, app.sound, app.media, app.playback, app.powerModes, *app.service, app.app, app.paste, app.experimental,
                             app.hasCompletedOnboarding, app.powerModeUIFlag}};
    ShortcutSettingsModel &shortcuts = *model.shortcuts();
    GeneralSettingsModel &general = *model.general();
};

TEST(SettingsShortcutCards, SecondHotkeyRowAndAddButtonFollowTheTwoHotkeys)
{
    Page page;
    struct Row {
        Option first, second;
        bool secondRow, addButton;
    } const rows[] = {
        {Option::none, Option::none, false, false},
        {Option::rightCommand, Option::none, false, true},
        {Option::none, Option::leftControl, true, false},
        {Option::custom, Option::rightShift, true, false},
    };
    for (const Row &r : rows) {
        page.app.hotkeys->setSelectedHotkey1(r.first);
        page.app.hotkeys->setSelectedHotkey2(r.second);
        EXPECT_EQ(page.shortcuts.showsSecondHotkey(), r.secondRow) << int(r.first) << "/" << int(r.second);
        EXPECT_EQ(page.shortcuts.showsAddHotkey(), r.addButton) << int(r.first) << "/" << int(r.second);
    }

    page.app.hotkeys->setSelectedHotkey1(Option::rightCommand);
    page.shortcuts.addSecondHotkey();
    EXPECT_EQ(page.shortcuts.hotkey2Text(), QStringLiteral("Right Alt"));
    EXPECT_EQ(page.app.settings->stringValue(QStringLiteral("selectedHotkey2")), QStringLiteral("rightOption"));
    EXPECT_FALSE(page.shortcuts.showsAddHotkey());

    // A custom second shortcut goes with its row.
    page.shortcuts.setHotkey2(int(Option::custom));
    page.app.shortcuts.setShortcut(QStringLiteral("toggleMiniRecorder2"), Shortcut(kc::K, ControlModifier));
    page.shortcuts.removeSecondHotkey();
    EXPECT_FALSE(page.shortcuts.hotkey2Recorder()->hasShortcut());
    EXPECT_TRUE(page.shortcuts.showsAddHotkey());
}

TEST(SettingsShortcutCards, CustomCancelSwitchShowsARecordedShortcutAndOffRemovesIt)
{
    Page page;
    page.model.pageShown();
    EXPECT_FALSE(page.shortcuts.isCustomCancelEnabled());

    // On without recording anything stores nothing: the next display shows it off.
    page.shortcuts.setCustomCancelEnabled(true);
    page.model.pageShown();
    EXPECT_FALSE(page.shortcuts.isCustomCancelEnabled());

    page.app.shortcuts.setShortcut(QStringLiteral("cancelRecorder"), Shortcut(kc::X, ControlModifier | OptionModifier));
    page.model.pageShown();
    EXPECT_TRUE(page.shortcuts.isCustomCancelEnabled());
    page.shortcuts.setCustomCancelEnabled(false);
    EXPECT_FALSE(page.app.shortcuts.shortcut(QStringLiteral("cancelRecorder")));
}

TEST(SettingsShortcutCards, DelayFieldTakesPlainWholeNumbersOnly)
{
    Page page;
    struct Entry {
        const char *text;
        bool accepted;
        qint64 delay; // in force afterwards
    } const entries[] = {
        {"350", true, 350}, {" 0 ", true, 0},
        {"-5", false, 0},   {"abc", false, 0},
        {"1.5", false, 0},  {"1,000", false, 0},
        {"", false, 0},     {"18446744073709552", true, ShortcutSettingsModel::maximumActivationDelay},
    };
    for (const Entry &e : entries) {
        EXPECT_EQ(page.shortcuts.commitActivationDelay(QString::fromLatin1(e.text)), e.accepted) << e.text;
        EXPECT_EQ(page.app.hotkeys->middleClickActivationDelay(), e.delay) << e.text;
    }
    EXPECT_EQ(page.app.settings->intValue(QStringLiteral("middleClickActivationDelay")),
                                          ShortcutSettingsModel::maximumActivationDelay);
}

TEST(SettingsGeneralCards, DefaultsAndTheChangeHandlersOfTheStoredSwitches)
{
    Page page;
    EXPECT_TRUE(page.general.soundFeedback());
    EXPECT_TRUE(page.general.muteSystemAudio());
    EXPECT_FALSE(page.general.preserveTranscriptInClipboard());
    EXPECT_EQ(page.general.recorderType(), QStringLiteral("mini"));
    EXPECT_FALSE(page.general.usePasteCommand());
    EXPECT_FALSE(page.general.typeText());
    EXPECT_FALSE(page.general.menuBarOnly());
    EXPECT_TRUE(page.general.autoUpdateCheck());
    EXPECT_TRUE(page.general.enableAnnouncements());
    EXPECT_FALSE(page.general.canCheckForUpdates());
    EXPECT_TRUE(page.app.app.automaticChecks.isEmpty()) << "showing the page calls no handler";
    EXPECT_TRUE(page.app.app.announcements.isEmpty());

    page.general.setAutoUpdateCheck(false);
    page.general.setAutoUpdateCheck(true);
    EXPECT_EQ(page.app.app.automaticChecks, (QList<bool>{false, true}));
    EXPECT_EQ(page.app.app.updateChecks, 0);
    page.general.setEnableAnnouncements(false);
    page.general.setEnableAnnouncements(true);
    EXPECT_EQ(page.app.app.announcements, (QStringList{QStringLiteral("stop"), QStringLiteral("start")}));

    page.general.checkForUpdates();
    EXPECT_EQ(page.app.app.updateChecks, 0) << "disabled until a check can start";
    page.general.setMenuBarOnly(true);
    EXPECT_TRUE(page.app.app.menuBarOnly);
    page.general.setLaunchAtLogin(true);
    EXPECT_EQ(page.app.loginItem.registerRequests, 1);
    page.general.setUsePasteCommand(true);
    EXPECT_TRUE(page.app.settings->boolValue(QStringLiteral("UseAppleScriptPaste")));
    page.general.setTypeText(true);
    EXPECT_TRUE(page.app.settings->boolValue(QStringLiteral("TypeTextInsteadOfPasting")));
}

TEST(SettingsGeneralCards, ResetOnboardingAsksFirstAndWritesAfterTheButtonReturns)
{
    Page page;
    page.app.settings->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    page.general.requestResetOnboarding();
    EXPECT_TRUE(page.general.showResetOnboardingAlert());
    EXPECT_TRUE(page.app.settings->boolValue(QStringLiteral("hasCompletedOnboarding")))
                << "the button alone changes nothing";
    page.general.cancelResetOnboarding();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.app.settings->boolValue(QStringLiteral("hasCompletedOnboarding")));

    page.general.requestResetOnboarding();
    page.general.confirmResetOnboarding();
    EXPECT_FALSE(page.general.showResetOnboardingAlert());
    EXPECT_TRUE(page.app.settings->boolValue(QStringLiteral("hasCompletedOnboarding")));
    QCoreApplication::processEvents();
    EXPECT_EQ(page.app.settings->optionalBool(QStringLiteral("hasCompletedOnboarding")), false);
}

TEST(SettingsPowerModeCard, TurningOffIsRefusedWhileAConfigurationIsEnabled)
{
    Page page;
    PowerModeSettingsModel &card = *page.model.powerMode();
    EXPECT_FALSE(card.isEnabled()) << "off while the key is absent";

    struct Case {
        QList<bool> enabled; // of the configurations
        bool refused;
    } const cases[] = {{{}, false}, {{false, false}, false}, {{false, true, false}, true}};
    for (const Case &c : cases) {
        QList<PowerModeConfig> configs;
        for (bool on : c.enabled) {
            PowerModeConfig config;
            config.name = QStringLiteral("Mode");
            config.isEnabled = on; // no trigger at all: an enabled one still blocks
            config.isDefault = !on;
            configs << config;
        }
        page.app.powerModes.setConfigurations(configs);
        card.requestEnabled(true);
        EXPECT_TRUE(page.app.settings->boolValue(settings::powerModeUIFlag));
        QSignalSpy switchBack(&card, &PowerModeSettingsModel::isEnabledChanged);
        card.requestEnabled(false);
        EXPECT_EQ(card.showDisableAlert(), c.refused);
        EXPECT_EQ(card.isEnabled(), c.refused);
        EXPECT_EQ(page.app.settings->boolValue(settings::powerModeUIFlag), c.refused);
        EXPECT_EQ(switchBack.count(), 1) << "the switch is drawn again either way";
        card.dismissDisableAlert();
        EXPECT_FALSE(card.showDisableAlert());
    }
    card.requestEnabled(false);
    EXPECT_TRUE(card.showDisableAlert()) << "the next attempt is refused again";
}

TEST(SettingsExperimentalCard, TurningTheFeaturesOffAlsoStopsMediaPausing)
{
    Page page;
    ExperimentalFeaturesModel &card = *page.model.experimental();
    EXPECT_FALSE(card.isEnabled());
    card.setEnabled(true);
    card.setPauseMedia(true);
    EXPECT_TRUE(page.app.playback.isPauseMediaEnabled());
    card.setEnabled(false);
    EXPECT_FALSE(page.app.playback.isPauseMediaEnabled());

    // Already off: stored again all the same.
    card.setEnabled(true);
    QSignalSpy writes(page.app.settings.get(), &Settings::keyChanged);
    card.setEnabled(false);
    EXPECT_TRUE(writes.contains(QVariantList{QStringLiteral("isPauseMediaEnabled")}));

    // On leaves the pausing as it is; a change made elsewhere (an import) is followed.
    card.setEnabled(true);
    EXPECT_FALSE(card.pauseMedia());
    card.setPauseMedia(true);
    page.app.settings->setBool(settings::isExperimentalFeaturesEnabled, false);
    EXPECT_FALSE(page.app.playback.isPauseMediaEnabled());
}

TEST(SettingsBackupCard, PanelsOpenAfterTheButtonAndAlertsShowOneAfterAnother)
{
    Page page;
    SettingsBackupModel &card = *page.model.backup();
    card.exportSettings();
    card.importSettings();
    EXPECT_EQ(page.files.runs(), 0) << "the button's action returns first";
    QCoreApplication::processEvents();
    EXPECT_EQ(page.files.saveRequests.size(), 1);
    EXPECT_EQ(page.files.openRequests.size(), 1);
    EXPECT_FALSE(card.hasAlert()) << "the dialogs are open: nothing waited for them";
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.files.open == 0; }, 2000));
    ASSERT_TRUE(card.hasAlert());
    EXPECT_EQ(card.alertTitle(), QStringLiteral("Export Canceled"));
    card.dismissAlert();
    EXPECT_EQ(card.alertTitle(), QStringLiteral("Import Canceled"));
    card.dismissAlert();
    EXPECT_FALSE(card.hasAlert());

    QVariantMap navigation;
    page.app.center.addObserver(QString(NotificationName::navigateToDestination), nullptr,
                                [&](const Notification &n) { navigation = n.userInfo; });
    card.showRestartAlert(QStringLiteral("Settings imported successfully from a.json."));
    EXPECT_TRUE(card.alertOffersKeySetup());
    EXPECT_TRUE(card.alertMessage().contains(QStringLiteral("reconfigure your API keys")));
    card.dismissAlert(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(navigation.value(QStringLiteral("destination")).toString(), QStringLiteral("Enhancement"));
}

} // namespace
