#include "ShellFixture.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/TestPlatform.h"

#include "Shell/AppDelegate.h"
#include "Shell/Application.h"
#include "Shell/MainWindowScene.h"
#include "Shell/MenuBarExtra.h"
#include "Shell/MenuBarManager.h"
#include "Platform/DesktopApplications.h"
#include "Platform/LoginItem.h"
#include "Services/AudioCleanupManager.h"
#include "Services/TranscriptionAutoCleanupService.h"
#include "Dictation/WhisperState.h"
#include "PowerMode/PowerModeManager.h"
#include "Views/AppMenuBarSources.h"
#include "Shell/UpdaterViewModel.h"
#include "Views/ContentViewModel.h"
#include "Views/PageRegistry.h"
#include "Views/PowerMode/ConfigurationEditorModel.h"
#include "Views/PowerMode/PowerModePageModel.h"
#include "Support/ProcessSignals.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWindow>

#include <csignal>
#include <iostream>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

} // namespace

TEST(Desktop, TrayItemAppearsOnceATrayHostRuns)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X server ($DISPLAY)";
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "trayer is not installed";
    auto settings = platform::Settings::makeInMemory();
    platform::NotificationCenter center;
    platform::ManualClock clock;
    platform::RecordingActivation activation;
    UpdaterViewModel updater(*settings, std::make_unique<FakeUpdater>());
    MenuBarManager manager(*settings, activation, center, clock, &updater, {});
    AppMenuBarSources sources({});
    platform::FakeLoginItem loginItem;

    // No tray host yet: the item is made all the same and the application runs on.
    const bool hadTray = MenuBarExtra::isAvailable();
    auto extra = std::make_unique<MenuBarExtra>(manager, updater, sources, loginItem, MenuBarExtra::Actions{});
    ASSERT_NE(extra->menu(), nullptr);
    EXPECT_FALSE(extra->menu()->actions().isEmpty());

    QProcess trayer;
    if (!hadTray) {
        trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top")});
        ASSERT_TRUE(trayer.waitForStarted(5000));
        ASSERT_TRUE(waitFor([] { return MenuBarExtra::isAvailable(); }, 10000)) << "trayer did not take the tray";
    }
    extra = std::make_unique<MenuBarExtra>(manager, updater, sources, loginItem, MenuBarExtra::Actions{});
    EXPECT_TRUE(extra->isVisible());
    extra.reset();
    if (trayer.state() == QProcess::Running) {
        trayer.terminate();
        trayer.waitForFinished(5000);
    }
}

// The real program on the bare X server (no window manager rewrites the window state there):
// menu-bar-only windows carry the skip-taskbar hint, ordinary ones do not.
TEST(Desktop, MenuBarOnlyProgramWindowsSkipTheTaskbar)
{
    const QString bare = qEnvironmentVariable("TALVORO_TEST_BARE_DISPLAY");
    if (bare.isEmpty())
        GTEST_SKIP() << "needs the bare X server ($TALVORO_TEST_BARE_DISPLAY)";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty() ||
                                       QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "xdotool and xprop are needed";

    for (const bool menuBarOnly : {true, false}) {
        SCOPED_TRACE(menuBarOnly ? "menu-bar-only" : "ordinary");
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString config = home.filePath(QStringLiteral("config"));
        {
            auto settings =
                platform::Settings::makeFileStore(config + QStringLiteral("/com.tamsek.talvoro/settings.json"));
            settings->setBool(QStringLiteral("IsMenuBarOnly"), menuBarOnly);
        }
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), bare);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TALVORO_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(10000));

        auto run = [&](const QString &tool, const QStringList &arguments) {
            QProcess process;
            auto toolEnv = QProcessEnvironment::systemEnvironment();
            toolEnv.insert(QStringLiteral("DISPLAY"), bare);
            process.setProcessEnvironment(toolEnv);
            process.start(tool, arguments);
            process.waitForFinished(5000);
            return QString::fromLocal8Bit(process.readAllStandardOutput());
        };
        QString state;
        const bool found = waitFor(
            [&] {
                const QStringList ids = run(
                    QStringLiteral("xdotool"),
                                   {QStringLiteral("search"),
                                                   QStringLiteral("--onlyvisible"),
                                                                  QStringLiteral("--pid"),
                                                                                 QString::number(program.processId())})
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                for (const QString &id : ids) {
                    if (run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("WM_NAME")})
                                                         .contains(QStringLiteral("Talvoro"))) {
                        state =
                            run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE")});
                        return true;
                    }
                }
                return false;
            },
            20000);
        talvoro::testing::signalProgram(program, SIGTERM);
        program.waitForFinished(10000);
        ASSERT_TRUE(found) << program.readAllStandardError().toStdString();
        EXPECT_EQ(state.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")), menuBarOnly) << state.toStdString();
    }
}

TEST(Desktop, MainWindowShowsRealContentForOnboardingAndTheMainContent)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    testsupport::TestPlatform platform;
    platform.activation.showWindows = true;

    TalvoroApp app({platform.services(),
                    [] { return std::unique_ptr<platform::SoftwareUpdater>(std::make_unique<FakeUpdater>()); },
                    {},
                    folder.filePath(QStringLiteral("default.store")), [](MainContentSteps &) {}, [] {}});
    ASSERT_FALSE(app.start().has_value());
    app.showScenes();
    QQuickWindow *window = app.sceneWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitFor([&] { return window->isExposed() || !onX11(); }));
    EXPECT_EQ(window->title(), QStringLiteral("Talvoro Onboarding"));
    EXPECT_FALSE(app.scene()->mainContentShown());

    auto grab = [&](const char *name) {
        drainEvents();
        QImage image = window->grabWindow();
        const QString dir = qEnvironmentVariable("TALVORO_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            image.save(dir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
        return image;
    };
    // The welcome screen fades its texts in over its first second.
    QImage onboarding;
    EXPECT_TRUE(waitFor([&] {
        onboarding = grab("onboarding");
        return !onboarding.isNull() && distinctColours(onboarding) > 8;
    }, 10000));

    app.scene()->setHasCompletedOnboarding(true);
    EXPECT_TRUE(app.scene()->mainContentShown());
    EXPECT_EQ(window->title(), QStringLiteral("Talvoro"));
    const QImage content = grab("main-content");
    EXPECT_GT(distinctColours(content), 8);
    EXPECT_NE(content, onboarding);

    // Closing the last window leaves the application with its services.
    window->close();
    drainEvents();
    EXPECT_FALSE(app.scene()->mainContentShown());
    EXPECT_NE(app.menuBarManager(), nullptr);
}

// The application's own appearance and disappearance steps, not a test's: while the main
// content shows, the announcement feed is fetched and the retention service of the user's
// choice runs (the transcript cleanup removes recordings with their records, so the recordings'
// own cleanup runs only without it); all of it stops when the window closes.
TEST(Desktop, TheMainContentStartsAndStopsTheApplicationsOwnServices)
{
    for (const bool transcriptCleanup : {true, false}) {
        SCOPED_TRACE(transcriptCleanup ? "transcript cleanup" : "recording cleanup");
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        talvoro::testing::LoopbackHttpServer feed;
        feed.on("GET", QStringLiteral("/announcements.json"),
                talvoro::testing::ScriptedResponse::json(200, QByteArray("[]")));
        testsupport::TestPlatform platform;
        platform.settings->setBool(QStringLiteral("hasCompletedOnboarding"), true);
        platform.settings->setBool(QStringLiteral("IsTranscriptionCleanupEnabled"), transcriptCleanup);
        platform.settings->setBool(QStringLiteral("IsAudioCleanupEnabled"), !transcriptCleanup);
        platform.settings->setString(QStringLiteral("AnnouncementsFeedURL"),
                                     feed.url(QStringLiteral("/announcements.json")).toString());
        platform.activation.showWindows = true;

        TalvoroApp app({platform.services(),
                        [] { return std::unique_ptr<platform::SoftwareUpdater>(std::make_unique<FakeUpdater>()); },
                        {},
                        folder.filePath(QStringLiteral("default.store")), {}, [] {}});
        ASSERT_FALSE(app.start().has_value());
        EXPECT_FALSE(app.transcriptCleanup()->isMonitoring());
        EXPECT_FALSE(app.audioCleanup()->isStarted());

        app.showScenes();
        ASSERT_NE(app.sceneWindow(), nullptr);
        ASSERT_TRUE(app.scene()->mainContentShown());
        EXPECT_TRUE(app.transcriptCleanup()->isMonitoring());
        EXPECT_EQ(app.audioCleanup()->isStarted(), !transcriptCleanup);
        platform.clock.advance(std::chrono::seconds(6));
        EXPECT_TRUE(feed.waitForRequests(1)) << "the announcement feed was not fetched";

        app.sceneWindow()->close();
        drainEvents();
        EXPECT_FALSE(app.scene()->mainContentShown());
        EXPECT_FALSE(app.transcriptCleanup()->isMonitoring());
        EXPECT_FALSE(app.audioCleanup()->isStarted());
        EXPECT_FALSE(app.whisperState()->isModelLoaded());
        // Stopped: a refresh interval later the feed is not asked again. A request the same
        // client sends afterwards arrives after anything the refresh would have sent.
        feed.clearRequests();
        platform.clock.advance(std::chrono::hours(25));
        feed.on("GET", QStringLiteral("/later"), talvoro::testing::ScriptedResponse::text(200, "later"));
        const auto later =
            QCoro::waitFor(platform.http.send(talvoro::platform::HttpRequest::get(feed.url(QStringLiteral("/later")))));
        EXPECT_EQ(later.status, 200);
        ASSERT_EQ(feed.requestCount(), 1);
        EXPECT_EQ(feed.lastRequest().path, QStringLiteral("/later"));
    }
}

TEST(Desktop, AFileOpenedWhileTheMainContentShowsTurnsItToTheTranscribePage)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    testsupport::TestPlatform platform;
    platform.settings->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    platform.activation.showWindows = true;
    PostedLog posted(platform.center);

    TalvoroApp app({platform.services(),
                    [] { return std::unique_ptr<platform::SoftwareUpdater>(std::make_unique<FakeUpdater>()); },
                    {},
                    folder.filePath(QStringLiteral("default.store")), [](MainContentSteps &) {}, [] {}});
    ASSERT_FALSE(app.start().has_value());
    app.showScenes();
    const QUrl file = QUrl::fromLocalFile(folder.filePath(QStringLiteral("talk.wav")));
    app.handleOpenFiles({file});
    ASSERT_NE(app.sceneWindow(), nullptr);
    EXPECT_TRUE(app.sceneWindow()->isVisible());
    auto *content = app.sceneWindow()->findChild<ContentViewModel *>();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->currentPage(), QStringLiteral("Transcribe Audio"));
    drainEvents();
    ASSERT_FALSE(posted.entries.isEmpty());
    EXPECT_EQ(posted.entries.last().name, QStringLiteral("openFileForTranscription"));
    EXPECT_EQ(posted.entries.last().userInfo.value("url").toUrl(), file);
}

// The main content's Power Mode page runs on the application's own services: its editor picks
// from the platform's installed applications and saves into the application's store, and the
// page's icons come from the engine's "appicon" provider.
TEST(Desktop, PowerModePageWorksOnTheApplicationsServices)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    testsupport::TestPlatform platform;
    platform.settings->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    platform.settings->setBool(QStringLiteral("powerModeUIFlag"), true);
    platform.activation.showWindows = true;
    platform::DesktopEntry notes;
    notes.id = QStringLiteral("org.example.Notes");
    notes.name = QStringLiteral("Notes");
    notes.type = QStringLiteral("Application");
    platform.installedApplications->applications = {notes};

    TalvoroApp app({platform.services(),
                    [] { return std::unique_ptr<platform::SoftwareUpdater>(std::make_unique<FakeUpdater>()); },
                    {},
                    folder.filePath(QStringLiteral("default.store")), [](MainContentSteps &) {}, [] {}});
    ASSERT_FALSE(app.start().has_value());
    app.showScenes();
    ASSERT_NE(app.sceneWindow(), nullptr);
    EXPECT_NE(app.engine()->imageProvider(QStringLiteral("appicon")), nullptr);
    auto *content = app.sceneWindow()->findChild<ContentViewModel *>();
    ASSERT_NE(content, nullptr);
    auto *pages = content->findChild<PageRegistry *>();
    ASSERT_NE(pages, nullptr);
    ASSERT_TRUE(pages->contains(ViewType::PowerMode));
    content->setCurrentPage(QStringLiteral("Power Mode"));
    drainEvents();
    auto *pageItem = app.sceneWindow()->findChild<QQuickItem *>(QStringLiteral("powerModeView"));
    ASSERT_NE(pageItem, nullptr);
    auto *page = pageItem->property("model").value<views::PowerModePageModel *>();
    ASSERT_NE(page, nullptr);

    page->addConfiguration();
    views::ConfigurationEditorModel *editor = page->editor();
    ASSERT_NE(editor, nullptr);
    editor->setConfigName(QStringLiteral("Notes"));
    editor->addApp();
    ASSERT_EQ(editor->pickerApps().size(), 1);
    editor->toggleApp(QStringLiteral("org.example.Notes"));
    editor->save();
    EXPECT_EQ(page->editor(), nullptr);
    ASSERT_EQ(app.powerModeManager()->configurations().size(), 1);
    EXPECT_EQ(app.powerModeManager()->configurations().first().appConfigs->first().bundleIdentifier,
              QStringLiteral("org.example.Notes"));
}

TEST(Desktop, TheEnhancementPageRunsOnTheApplicationsServices)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    testsupport::TestPlatform platform;
    platform.settings->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    platform.activation.showWindows = true;

    TalvoroApp app({platform.services(),
                    [] { return std::unique_ptr<platform::SoftwareUpdater>(std::make_unique<FakeUpdater>()); },
                    {},
                    folder.filePath(QStringLiteral("default.store")), [](MainContentSteps &) {}, [] {}});
    ASSERT_FALSE(app.start().has_value());
    app.showScenes();
    ASSERT_NE(app.sceneWindow(), nullptr);
    auto *content = app.sceneWindow()->findChild<ContentViewModel *>();
    ASSERT_NE(content, nullptr);
    auto *pages = content->findChild<PageRegistry *>();
    ASSERT_NE(pages, nullptr);
    EXPECT_TRUE(pages->contains(ViewType::Enhancement));
    content->setCurrentPage(QStringLiteral("Enhancement"));
    drainEvents();
    auto *page = app.sceneWindow()->findChild<QQuickItem *>(QStringLiteral("enhancementSettingsView"));
    ASSERT_NE(page, nullptr);
    // The page's switch is the application's enhancement service's.
    auto *toggle = page->findChild<QObject *>(QStringLiteral("enhancementSwitch"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->property("checked").toBool());
    // A flip by the user: the switch turns, then reports it.
    QMetaObject::invokeMethod(toggle, "toggle");
    QMetaObject::invokeMethod(toggle, "toggled");
    EXPECT_TRUE(platform.settings->boolValue(QStringLiteral("isAIEnhancementEnabled")));
}
