#include "ShellFixture.h"
#include "Support/TestPlatform.h"

#include "Audio/PlaybackController.h"
#include "Services/AnnouncementsService.h"
#include "Services/ExperimentalFeatures.h"
#include "Services/ImportExportService.h"
#include "Services/PasteSettings.h"
#include "Shell/Application.h"
#include "Shell/MainWindowScene.h"
#include "Shell/MenuBarManager.h"
#include "Shell/UpdaterViewModel.h"
#include "Platform/FakeGlobalInput.h"
#include "Platform/GlobalShortcuts.h"
#include "Platform/LoginItem.h"
#include "Views/Settings/SettingsPageModel.h"

#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

// The application as it starts, with the Settings page of its own page model on screen.
TEST(SettingsPageInTheShell, MenuBarOnlyAndStartAtLoginChangeTheShellAndTheAutostartEntry)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    testsupport::TestPlatform platform;
    auto &settings = platform.settings;
    auto &activation = platform.activation;
    const QString autostart = folder.filePath(QStringLiteral("autostart"));
    const auto loginItem = platform::makeAutostartLoginItem(autostart, QStringLiteral("/opt/talvoro/bin/talvoro"));
    platform.loginItem = loginItem;

    TalvoroApp::Environment env{platform.services(),
                                [] { return std::unique_ptr<platform::SoftwareUpdater>(new FakeUpdater); },
                                [] { return false; },
                                folder.filePath(QStringLiteral("default.store")),
                                [](MainContentSteps &) {},
                                [] {}};
    TalvoroApp app(std::move(env));
    ASSERT_FALSE(app.start().has_value());
    SettingsPageModel *model = app.settingsPageModel();
    ASSERT_NE(model, nullptr);

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model)}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/Talvoro/Views/Settings/SettingsView.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(800, 700);
    view.show();
    ASSERT_TRUE(waitFor([&] { return view.isExposed(); }));

    const auto click = [&](const char *name) {
        auto *target = view.rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
        ASSERT_NE(target, nullptr) << name;
        QObject *content = view.rootObject()->property("contentItem").value<QObject *>();
        QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        content->setProperty("contentY",
                             std::max<qreal>(0, content->property("contentY").toReal() + centre.y() - 300));
        drainEvents();
        centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
        drainEvents();
    };
    const QString entry = autostart + QStringLiteral("/com.tamsek.Talvoro.desktop");

    activation.calls.clear();
    click("menuBarOnlySwitch");
    EXPECT_TRUE(app.menuBarManager()->isMenuBarOnly());
    EXPECT_TRUE(settings->boolValue(QStringLiteral("IsMenuBarOnly")));
    ASSERT_TRUE(waitFor([&] { return activation.activationPolicy() == platform::ActivationPolicy::Accessory; }));

    click("launchAtLoginSwitch");
    ASSERT_TRUE(QFile::exists(entry));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Exec=\"/opt/talvoro/bin/talvoro\""));
    EXPECT_TRUE(loginItem->isRegistered());

    click("menuBarOnlySwitch");
    EXPECT_FALSE(app.menuBarManager()->isMenuBarOnly());
    ASSERT_TRUE(waitFor([&] { return activation.activationPolicy() == platform::ActivationPolicy::Regular; }));
    click("launchAtLoginSwitch");
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(loginItem->isRegistered());
}

// Each switch of the page and each setting of an import reaches the application's one owner
// of that setting, and through its signal the other readers (the updater, the page's cards).
TEST(SettingsPageInTheShell, ThePageAndAnImportWriteThroughTheOneOwnerOfEachSetting)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    testsupport::TestPlatform platform;
    auto &settings = platform.settings;
    TalvoroApp::Environment env{platform.services(),
                                [] { return std::unique_ptr<platform::SoftwareUpdater>(new FakeUpdater); },
                                [] { return false; },
                                folder.filePath(QStringLiteral("default.store")),
                                [](MainContentSteps &) {},
                                [] {}};
    TalvoroApp app(std::move(env));
    ASSERT_FALSE(app.start().has_value());
    SettingsPageModel *page = app.settingsPageModel();
    ASSERT_NE(page, nullptr);
    GeneralSettingsModel &general = *page->general();
    auto *updater = static_cast<FakeUpdater *>(app.updaterViewModel()->updater());
    ASSERT_TRUE(updater->automatic);
    ASSERT_NE(app.pasteSettings(), nullptr);
    ASSERT_NE(app.experimentalFeatures(), nullptr);
    ASSERT_NE(app.announcements(), nullptr);
    ASSERT_NE(app.powerModeUIFlag(), nullptr);

    // The page's switches.
    QSignalSpy updates(app.updaterViewModel(), &UpdaterViewModel::autoUpdateCheckChanged);
    general.setAutoUpdateCheck(false);
    EXPECT_EQ(updates.count(), 1);
    EXPECT_FALSE(updater->automatic) << "the updater follows its own setting";
    EXPECT_FALSE(general.autoUpdateCheck());

    QSignalSpy feed(app.announcements(), &AnnouncementsService::isEnabledChanged);
    general.setEnableAnnouncements(false);
    EXPECT_EQ(feed.count(), 1);
    EXPECT_FALSE(app.announcements()->isEnabled());

    QSignalSpy typing(app.pasteSettings(), &PasteSettings::typeTextInsteadOfPastingChanged);
    general.setTypeText(true);
    EXPECT_EQ(typing.count(), 1);
    EXPECT_TRUE(app.pasteSettings()->typeTextInsteadOfPasting());

    QSignalSpy listed(app.powerModeUIFlag(), &BoolSetting::valueChanged);
    page->powerMode()->requestEnabled(true);
    EXPECT_EQ(listed.count(), 1);

    // Reset Onboarding: the owner the main window's scene and model follow.
    app.hasCompletedOnboarding().setValue(true);
    QSignalSpy onboarding(&app.hasCompletedOnboarding(), &BoolSetting::valueChanged);
    general.requestResetOnboarding();
    general.confirmResetOnboarding();
    ASSERT_TRUE(waitFor([&] { return onboarding.count() == 1; }));
    EXPECT_FALSE(app.hasCompletedOnboarding().value());

    // An import: the paste command and the experimental switch go through their owners, which
    // the page's cards follow; switching the features off ends the pausing of media.
    page->experimental()->setEnabled(true);
    page->experimental()->setPauseMedia(true);
    QSignalSpy pasteCard(&general, &GeneralSettingsModel::usePasteCommandChanged);
    QSignalSpy experimentalCard(page->experimental(), &ExperimentalFeaturesModel::isEnabledChanged);
    backup::ExportedSettings document;
    document.version = QStringLiteral("1.0.0");
    backup::GeneralSettings imported;
    imported.useAppleScriptPaste = true;
    imported.isExperimentalFeaturesEnabled = false;
    document.generalSettings = imported;
    app.settingsBackup().apply(document);
    EXPECT_EQ(pasteCard.count(), 1);
    EXPECT_TRUE(general.usePasteCommand());
    EXPECT_EQ(experimentalCard.count(), 1);
    EXPECT_FALSE(app.experimentalFeatures()->isEnabled());
    EXPECT_FALSE(page->experimental()->pauseMedia());
    EXPECT_EQ(settings->optionalBool(QStringLiteral("UseAppleScriptPaste")), true);
    EXPECT_EQ(settings->optionalBool(QStringLiteral("isExperimentalFeaturesEnabled")), false);
}

} // namespace
