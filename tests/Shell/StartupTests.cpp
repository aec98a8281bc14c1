#include "ShellFixture.h"
#include "Support/TestPlatform.h"

#include "Shell/Application.h"
#include "Hotkeys/HotkeyManager.h"
#include "Shell/MainWindowScene.h"
#include "Shell/MenuBarManager.h"
#include "Platform/FakeGlobalInput.h"
#include "Platform/GlobalShortcuts.h"
#include "Sonavex/Shared/AppLogger.h"
#include "Shell/UpdaterViewModel.h"
#include "Models/SettingsSchema.h"
#include "Models/Transcription.h"
#include "Views/Notifications/NotificationManager.h"
#include "Platform/PersistentStore.h"
#include "Services/HistoryStoreOpening.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace shelltest;

namespace {

struct StartupHarness {
    StartupHarness() { EXPECT_TRUE(folder.isValid()); }
    explicit StartupHarness(std::unique_ptr<platform::Settings> store)
        : platform(std::move(store))
    {
        EXPECT_TRUE(folder.isValid());
    }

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
    // A folder where the store's file should be: no fresh store can take its place.
    StartupHarness h;
    ASSERT_TRUE(QDir().mkpath(h.storePath()));

    auto app = h.makeApp();
    const auto failure = app->start();
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->startsWith(QStringLiteral("Failed to create ModelContainer for Transcription: ")))
                << failure->toStdString();
    EXPECT_FALSE(app->isWaitingForStore());
    EXPECT_EQ(app->updaterViewModel(), nullptr);
    EXPECT_EQ(app->menuBarManager(), nullptr);
    drainEvents();
    EXPECT_FALSE(app->startupTrace().contains(QStringLiteral("resetOnLaunch")));
    EXPECT_TRUE(QFileInfo(h.storePath()).isDir());
}

// A store file that is no database: it goes aside whole, the start goes on with a fresh store,
// and the first toast names where the file went, in full, and that nothing of it could be read.
TEST(Startup, SetsAnUnusableStoreAsideAndStartsOnAFreshOne)
{
    StartupHarness h;
    QDir().mkpath(QFileInfo(h.storePath()).path());
    const QByteArray junk(4096, 'x');
    {
        QFile file(h.storePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(junk);
    }
    auto app = h.makeApp();
    QSignalSpy started(app.get(), &TalvoroApp::started);
    ASSERT_FALSE(app->start().has_value());
    // What still reads of it is copied on another thread; the start goes on after that.
    EXPECT_TRUE(app->isRecoveringStore());
    EXPECT_EQ(app->startupTrace().last(), QStringLiteral("recoveringStore"));
    EXPECT_EQ(app->container(), nullptr);
    ASSERT_TRUE(started.wait(60000));
    EXPECT_FALSE(app->isRecoveringStore());
    ASSERT_NE(app->container(), nullptr);
    EXPECT_TRUE(app->startupTrace().contains(QStringLiteral("intents")));
    const QStringList aside =
        QDir(QFileInfo(h.storePath()).path()).entryList({QStringLiteral("default.store.damaged-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    const QString asidePath = QFileInfo(h.storePath()).dir().filePath(aside.first());
    QFile kept(asidePath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), junk);
    ASSERT_NE(app->notifications(), nullptr);
    ASSERT_NE(app->notifications()->currentView(), nullptr);
    EXPECT_TRUE(app->notifications()->currentView()->title().contains(asidePath))
        << app->notifications()->currentView()->title().toStdString();
    EXPECT_TRUE(app->notifications()->currentView()->title().contains(
        QStringLiteral("None of its transcriptions could be read.")))
        << app->notifications()->currentView()->title().toStdString();
    EXPECT_TRUE(app->container()->checkIntegrity()->isEmpty());
}

// A start that finds the settings file damaged, the history store unusable and the custom
// model list unreadable tells all three, one after the other, each for its full time: none
// replaces another.
TEST(Startup, EveryNoticeOfTheStartIsShownInTurn)
{
    QTemporaryDir settingsFolder;
    ASSERT_TRUE(settingsFolder.isValid());
    const QString settingsPath = settingsFolder.filePath(QStringLiteral("settings.json"));
    {
        QFile damaged(settingsPath);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("this is no settings file");
    }
    StartupHarness h(platform::Settings::makeFileStore(settingsPath));
    ASSERT_TRUE(h.settings->loadProblem());
    h.settings->setValue(settings::customCloudModels.key(), QStringLiteral("[{\"id\": broken"));
    QDir().mkpath(QFileInfo(h.storePath()).path());
    {
        QFile file(h.storePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    auto app = h.makeApp();
    QSignalSpy started(app.get(), &TalvoroApp::started);
    ASSERT_FALSE(app->start().has_value());
    ASSERT_TRUE(started.wait(60000));
    NotificationManager *toasts = app->notifications();
    ASSERT_NE(toasts, nullptr);
    const auto shown = [&] { return toasts->currentView() ? toasts->currentView()->title() : QString(); };
    QStringList told{shown()};
    EXPECT_EQ(toasts->waitingCount(), 2);
    for (int turn = 0; turn < 2; ++turn) {
        const auto seconds = std::chrono::milliseconds(qRound64(toasts->currentView()->duration() * 1000));
        h.clock->advance(seconds - std::chrono::milliseconds(1));
        EXPECT_EQ(shown(), told.last()); // its whole time
        h.clock->advance(std::chrono::milliseconds(1));
        told.append(shown());
    }
    ASSERT_EQ(told.size(), 3);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("The settings file ") + settingsPath)) << told[0].toStdString();
    EXPECT_TRUE(told[1].contains(QStringLiteral("default.store.damaged-"))) << told[1].toStdString();
    EXPECT_TRUE(told[2].startsWith(QStringLiteral("Your custom cloud models could not be read"))) << told[2].toStdString();
    h.clock->advance(std::chrono::milliseconds(qRound64(toasts->currentView()->duration() * 1000)));
    EXPECT_FALSE(toasts->isShowing());
}

// Another program holds the store's lock at start: start() returns with the start waiting
// (nothing past the store is built), and the rest runs once the lock is gone.
TEST(Startup, WaitsForALockedStoreAndGoesOnOnceItIsFree)
{
    StartupHarness h;
    {
        auto store = platform::ModelContainer::open({h.storePath(), {&Transcription::schema()}});
        ASSERT_TRUE(store);
    }
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(h.storePath()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    auto app = h.makeApp();
    QSignalSpy started(app.get(), &TalvoroApp::started);
    ASSERT_FALSE(app->start().has_value());
    EXPECT_TRUE(app->isWaitingForStore());
    EXPECT_EQ(app->startupTrace().last(), QStringLiteral("waitingForStore"));
    EXPECT_EQ(app->container(), nullptr);
    EXPECT_EQ(app->menuBarManager(), nullptr);
    h.clock->advance(HistoryStoreOpening::retryInterval);
    EXPECT_TRUE(app->isWaitingForStore());

    sqlite3_close(other);
    h.clock->advance(HistoryStoreOpening::retryInterval);
    EXPECT_FALSE(app->isWaitingForStore());
    EXPECT_EQ(started.count(), 1);
    ASSERT_NE(app->container(), nullptr);
    EXPECT_EQ(app->startupTrace().mid(app->startupTrace().indexOf(QStringLiteral("store"))),
              (QStringList{"store", "updaterViewModel", "enhancementService", "recovery", "hotkeyManager",
                           "menuBarManager", "intents"}));
    EXPECT_NE(app->menuBarManager(), nullptr);
    EXPECT_EQ(h.intentsPublished, 1);
}
