#include "ShellFixture.h"
#include "Support/TestPlatform.h"

#include "Application.h"
#include "HotkeyManager.h"
#include "MainWindowScene.h"
#include "MenuBarManager.h"
#include "Platform/FakeGlobalInput.h"
#include "Platform/GlobalShortcuts.h"
#include "Sonavex/Shared/AppLogger.h"
#include "UpdaterViewModel.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

struct StartupHarness {
    StartupHarness() { EXPECT_TRUE(folder.isValid()); }

    std::unique_ptr<TalvoroApp> makeApp(std::function<bool()> anyPowerModeEnabled = {})
    {
        TalvoroApp::Environment env{platform.services(),
                                    [this] {
                                        auto updater = std::make_unique<FakeUpdater>();
                                        fakeUpdater = updater.get();
                                        return std::unique_ptr<platform::SoftwareUpdater>(std::move(updater));
                                    },
                                    std::move(anyPowerModeEnabled),
                                    storePath(),
                                    [](MainContentSteps &) {},
                                    [this] { ++intentsPublished; }};
        return std::make_unique<TalvoroApp>(std::move(env));
    }

    QString storePath() const { return folder.filePath(QStringLiteral("com.tamsek.talvoro/default.store")); }

    QTemporaryDir folder;
    testsupport::TestPlatform platform;
    std::unique_ptr<platform::Settings> &settings = platform.settings;
    platform::NotificationCenter &center = platform.center;
    platform::ManualClock *clock = &platform.clock;
    platform::RecordingActivation &activation = platform.activation;
    FakeUpdater *fakeUpdater = nullptr;
    int intentsPublished = 0;
    platform::FakeGlobalInput &input = platform.input;
    platform::GlobalShortcuts &shortcuts = platform.shortcuts;
};

} // namespace

TEST(Startup, BuildsTheObjectGraphInItsFixedOrderAndResetsAfterReturning)
{
    StartupHarness h;
    auto app = h.makeApp();
    ASSERT_FALSE(app->start().has_value());

    // The reset of the recording state is queued: it has not run when start() returns.
    EXPECT_EQ(app->startupTrace(),
              (QStringList{"delegate", "cleanupServices", "logSubsystem", "powerModeUIFlag", "store", "updaterViewModel",
                           "enhancementService", "recovery", "hotkeyManager", "menuBarManager", "intents"}));
    EXPECT_EQ(h.intentsPublished, 1);
    drainEvents();
    EXPECT_EQ(app->startupTrace().last(), QStringLiteral("resetOnLaunch"));
    // The hotkeys install their triggers 100 ms after start-up made them.
    ASSERT_NE(app->hotkeyManager(), nullptr);
    EXPECT_FALSE(app->hotkeyManager()->isMonitoring());
    h.clock->advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(app->hotkeyManager()->isMonitoring());

    EXPECT_EQ(sonavex::AppLogger::defaultSubsystem(), QStringLiteral("com.tamsek.Talvoro.parakeet"));
    ASSERT_NE(app->container(), nullptr);
    EXPECT_TRUE(QFile::exists(h.storePath()));
    // The updater got the stored choice (absent: on) and the one-day interval.
    ASSERT_NE(h.fakeUpdater, nullptr);
    EXPECT_TRUE(h.fakeUpdater->automatic);
    EXPECT_EQ(h.fakeUpdater->interval, std::chrono::seconds(86400));
    // "IsMenuBarOnly" absent: an ordinary application, and the key is not written.
    EXPECT_FALSE(app->menuBarManager()->isMenuBarOnly());
    EXPECT_FALSE(h.settings->contains(QStringLiteral("IsMenuBarOnly")));
    ASSERT_FALSE(h.activation.calls.isEmpty());
    EXPECT_EQ(h.activation.calls.last().policy, platform::ActivationPolicy::Regular);
}

TEST(Startup, StoresThePowerModeFlagOnlyWhenAbsent)
{
    struct Case {
        const char *name;
        std::optional<bool> stored;
        QByteArray configurations; // empty: none stored
        bool expected;
        bool expectComputed;
    };
    const QList<Case> cases{
        {"absent, no configuration", std::nullopt, {}, false, true},
        {"absent, one of three enabled", std::nullopt,
         R"([{"isEnabled":false},{"isEnabled":true},{"isEnabled":false}])", true, true},
        {"stored false, enabled configurations", false, R"([{"isEnabled":true}])", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartupHarness h;
        if (c.stored)
            h.settings->setBool(QStringLiteral("powerModeUIFlag"), *c.stored);
        if (!c.configurations.isEmpty())
            h.settings->setData(QStringLiteral("powerModeConfigurationsV2"), c.configurations);
        auto app = h.makeApp();
        ASSERT_FALSE(app->start().has_value());
        EXPECT_EQ(h.settings->optionalBool(QStringLiteral("powerModeUIFlag")), c.expected);
        EXPECT_EQ(app->startupTrace().contains(QStringLiteral("powerModeUIFlag")), c.expectComputed);
    }

    // The Power Mode store is not touched while a value is stored.
    StartupHarness h;
    h.settings->setBool(QStringLiteral("powerModeUIFlag"), false);
    bool asked = false;
    auto app = h.makeApp([&] {
        asked = true;
        return true;
    });
    ASSERT_FALSE(app->start().has_value());
    EXPECT_FALSE(asked);
}

TEST(Startup, StopsWithTheStoreMessageAndBuildsNothingElse)
{
    StartupHarness h;
    QDir().mkpath(QFileInfo(h.storePath()).path());
    QFile junk(h.storePath());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();

    auto app = h.makeApp();
    const auto failure = app->start();
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->startsWith(QStringLiteral("Failed to create ModelContainer for Transcription: ")))
                << failure->toStdString();
    EXPECT_EQ(app->updaterViewModel(), nullptr);
    EXPECT_EQ(app->menuBarManager(), nullptr);
    drainEvents();
    EXPECT_FALSE(app->startupTrace().contains(QStringLiteral("resetOnLaunch")));
}
