#include "ShellFixture.h"

#include "Shell/AppDelegate.h"
#include "Shell/MainWindowScene.h"
#include "Shell/WindowManager.h"

#include <QWindow>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        activation = std::make_shared<platform::RecordingActivation>();
        activation->showWindows = true;
        windows = std::make_unique<WindowManager>(*activation);
        settings = platform::Settings::makeInMemory();
        onboarding = std::make_unique<BoolSetting>(*settings, QStringLiteral("hasCompletedOnboarding"), false);
        delegate = std::make_unique<AppDelegate>(*settings, *activation, center);
    }

    void TearDown() override
    {
        scene.reset();
        window.reset();
    }

    void makeScene()
    {
        MainContentSteps steps;
        auto record = [this](const char *name) { return [this, name] { calls.append(QString::fromLatin1(name)); }; };
        steps.silentlyCheckForUpdates = record("checkForUpdates");
        steps.startAnnouncements = record("startAnnouncements");
        steps.startTranscriptMonitor = record("startTranscriptMonitor");
        steps.startAudioCleanup = record("startAudioCleanup");
        steps.stopAnnouncements = record("stopAnnouncements");
        steps.unloadModel = record("unloadModel");
        steps.stopTranscriptMonitor = record("stopTranscriptMonitor");
        steps.stopAudioCleanup = record("stopAudioCleanup");
        scene = std::make_unique<MainWindowScene>(*settings, center, clock, *windows, *onboarding, delegate.get(),
                                                  std::move(steps));
        window = std::make_unique<QWindow>();
        window->resize(400, 300);
        scene->attachWindow(window.get());
    }

    std::shared_ptr<platform::RecordingActivation> activation;
    std::unique_ptr<WindowManager> windows;
    std::unique_ptr<platform::Settings> settings;
    platform::NotificationCenter center;
    platform::ManualClock clock;
    std::unique_ptr<BoolSetting> onboarding;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<MainWindowScene> scene;
    std::unique_ptr<QWindow> window;
    QStringList calls;
};

const QStringList appearance{"checkForUpdates", "startAnnouncements", "startTranscriptMonitor", "startAudioCleanup"};
const QStringList disappearance{"stopAnnouncements", "unloadModel", "stopTranscriptMonitor", "stopAudioCleanup"};

} // namespace

TEST_F(SceneTest, OnboardingRunsNoStepsUntilItCompletesThenTheMainContentStartsThem)
{
    makeScene();
    scene->present();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->title(), QStringLiteral("Talvoro Onboarding"));
    EXPECT_EQ(window->minimumSize(), QSize(900, 780));
    EXPECT_FALSE(scene->mainContentShown());
    EXPECT_TRUE(calls.isEmpty());

    scene->setHasCompletedOnboarding(true); // what the onboarding flow does when it finishes
    EXPECT_TRUE(settings->boolValue(QStringLiteral("hasCompletedOnboarding")));
    EXPECT_TRUE(scene->mainContentShown());
    EXPECT_EQ(window->title(), QStringLiteral("Talvoro"));
    EXPECT_EQ(window->minimumSize(), QSize(0, 0));
    EXPECT_EQ(calls, appearance);
}

TEST_F(SceneTest, ClosingStopsTheServicesAndShowingAgainRestartsThem)
{
    settings->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    makeScene();
    scene->present();
    ASSERT_EQ(calls, appearance);
    calls.clear();

    window->close();
    EXPECT_FALSE(scene->mainContentShown());
    EXPECT_EQ(calls, disappearance);
    calls.clear();

    scene->present();
    EXPECT_EQ(calls, appearance);
    calls.clear();

    // A reset of onboarding elsewhere replaces the main content with the onboarding flow.
    settings->setBool(QStringLiteral("hasCompletedOnboarding"), false);
    EXPECT_EQ(calls, disappearance);
    EXPECT_EQ(window->title(), QStringLiteral("Talvoro Onboarding"));
}

TEST_F(SceneTest, AppearanceStepsFollowTheAnnouncementAndRetentionSettings)
{
    struct Case {
        const char *name;
        std::optional<bool> announcements;
        std::optional<bool> transcriptCleanup;
        QStringList expected;
    };
    const QList<Case> cases{
        {"nothing stored", std::nullopt, std::nullopt, appearance},
        {"announcements off", false, std::nullopt, {"checkForUpdates", "startTranscriptMonitor", "startAudioCleanup"}},
        // The recording cleanup is started all the same: it holds its passes itself while the
        // transcript retention is on, and runs them once it is turned off.
        {"transcript retention on", std::nullopt, true, appearance},
        {"transcript retention off", true, false, appearance},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        settings->setBool(QStringLiteral("hasCompletedOnboarding"), true);
        if (c.announcements)
            settings->setBool(QStringLiteral("enableAnnouncements"), *c.announcements);
        if (c.transcriptCleanup)
            settings->setBool(QStringLiteral("IsTranscriptionCleanupEnabled"), *c.transcriptCleanup);
        calls.clear();
        makeScene();
        scene->present();
        EXPECT_EQ(calls, c.expected);
    }
}

TEST_F(SceneTest, AParkedFileIsHandedOverOnceWhenTheMainContentAppears)
{
    PostedLog posted(center);
    makeScene();
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/talk.wav"));
    delegate->setPendingOpenFileURL(file);

    scene->present(); // onboarding: the file waits
    EXPECT_TRUE(posted.entries.isEmpty());
    EXPECT_TRUE(delegate->pendingOpenFileURL().has_value());

    scene->setHasCompletedOnboarding(true);
    ASSERT_EQ(posted.names(), QStringList{"navigateToDestination"});
    EXPECT_EQ(posted.entries[0].userInfo.value("destination").toString(), QStringLiteral("Transcribe Audio"));
    EXPECT_FALSE(delegate->pendingOpenFileURL().has_value());

    clock.advance(std::chrono::milliseconds(299));
    EXPECT_EQ(posted.entries.size(), 1);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(posted.names(), (QStringList{"navigateToDestination", "openFileForTranscription"}));
    EXPECT_EQ(posted.entries[1].userInfo.value("url").toUrl(), file);

    window->close();
    scene->present();
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(posted.entries.size(), 2);
}
