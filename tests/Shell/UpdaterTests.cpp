#include "ShellFixture.h"

#include "Support/LoopbackHttpServer.h"
#include "Platform/HttpClient.h"
#include "Shell/UpdaterViewModel.h"

#include <gtest/gtest.h>

using namespace shelltest;

namespace {
struct UpdaterHarness {
    explicit UpdaterHarness(std::optional<bool> autoUpdateCheck, bool canCheck = false)
        : settings(platform::Settings::makeInMemory())
    {
        if (autoUpdateCheck)
            settings->setBool(QStringLiteral("autoUpdateCheck"), *autoUpdateCheck);
        auto owned = std::make_unique<FakeUpdater>();
        owned->canCheck = canCheck;
        updater = owned.get();
        model = std::make_unique<UpdaterViewModel>(*settings, std::move(owned));
    }
    std::unique_ptr<platform::Settings> settings;
    FakeUpdater *updater;
    std::unique_ptr<UpdaterViewModel> model;
};
} // namespace

TEST(UpdaterViewModel, AppliesTheStoredChoiceAndTheDailyInterval)
{
    struct Case {
        std::optional<bool> stored;
        bool automatic;
    };
    for (const Case &c : {Case{std::nullopt, true}, Case{true, true}, Case{false, false}}) {
        UpdaterHarness h(c.stored);
        EXPECT_EQ(h.updater->automatic, c.automatic);
        EXPECT_EQ(h.updater->interval, std::chrono::seconds(86400));
        // The background check runs whatever the automatic choice says.
        h.model->silentlyCheckForUpdates();
        EXPECT_EQ(h.updater->backgroundChecks, 1);
    }
}

TEST(UpdaterViewModel, AChangedChoiceIsStoredAppliedAndAnnouncedOnce)
{
    UpdaterHarness h(false);
    QList<bool> seen;
    QObject::connect(h.model.get(), &UpdaterViewModel::autoUpdateCheckChanged, [&](bool on) { seen.append(on); });
    h.model->setAutoUpdateCheck(true);
    h.model->setAutoUpdateCheck(true);
    EXPECT_TRUE(h.model->autoUpdateCheck());
    EXPECT_TRUE(h.updater->automatic);
    EXPECT_EQ(h.settings->optionalBool(QStringLiteral("autoUpdateCheck")), true);
    EXPECT_EQ(seen, QList<bool>{true}) << "the same value again is no change";
    h.model->setAutoUpdateCheck(false);
    EXPECT_FALSE(h.updater->automatic);
    EXPECT_EQ(seen, (QList<bool>{true, false}));
}

TEST(UpdaterViewModel, PublishesWhetherACheckCanStart)
{
    UpdaterHarness h(std::nullopt, true);
    EXPECT_TRUE(h.model->canCheckForUpdates());
    QList<bool> seen;
    QObject::connect(h.model.get(), &UpdaterViewModel::canCheckForUpdatesChanged,
                     [&](bool value) { seen.append(value); });
    h.updater->reportCanCheck(false);
    h.updater->reportCanCheck(true);
    EXPECT_EQ(seen, (QList<bool>{false, true}));
    h.model->checkForUpdates();
    EXPECT_EQ(h.updater->manualChecks, 1);
    EXPECT_EQ(UpdaterViewModel::checkForUpdatesTitle(), QString::fromUtf8("Check for Updates\u2026"));
}

// The feed updater against a loopback feed.

namespace {
struct FeedHarness {
    FeedHarness()
        : settings(platform::Settings::makeInMemory()),
          updater(platform::makeFeedUpdater(*settings, http, clock, QStringLiteral("1.2.0")))
    {}
    void useFeed(const QByteArray &body, int status = 200)
    {
        server.on("GET", QStringLiteral("/feed.json"), talvoro::testing::ScriptedResponse::json(status, body));
        settings->setString(QStringLiteral("updateFeedURL"), server.url(QStringLiteral("/feed.json")).toString());
    }
    bool waitForOutcome()
    {
        return waitFor([this] {
            const auto status = updater->status();
            return status != platform::SoftwareUpdater::Status::Idle &&
                   status != platform::SoftwareUpdater::Status::Checking;
        });
    }
    talvoro::testing::LoopbackHttpServer server;
    std::unique_ptr<platform::Settings> settings;
    platform::HttpClient http;
    platform::ManualClock clock;
    std::unique_ptr<platform::SoftwareUpdater> updater;
};
} // namespace

TEST(FeedUpdater, WithoutAFeedNoCheckIsPossible)
{
    FeedHarness h;
    EXPECT_FALSE(h.updater->canCheckForUpdates());
    h.updater->checkForUpdates();
    EXPECT_EQ(h.updater->status(), platform::SoftwareUpdater::Status::Unavailable);
    // Only https, or http on this machine, is fetched.
    h.settings->setString(QStringLiteral("updateFeedURL"), QStringLiteral("http://updates.example.com/feed.json"));
    EXPECT_FALSE(h.updater->canCheckForUpdates());
    h.settings->setString(QStringLiteral("updateFeedURL"), QStringLiteral("https://updates.example.com/feed.json"));
    EXPECT_TRUE(h.updater->canCheckForUpdates());
}

TEST(FeedUpdater, ReportsANewerVersionWithItsDownloadPageAndNothingElse)
{
    struct Case {
        const char *name;
        QByteArray feed;
        int status;
        platform::SoftwareUpdater::Status expected;
    };
    const QList<Case> cases{
        {"newer", R"({"version":"1.10.0","downloadPage":"https://tamsek.com/talvoro/download"})", 200,
         platform::SoftwareUpdater::Status::UpdateAvailable},
        {"same", R"({"version":"1.2.0","downloadPage":"https://tamsek.com/talvoro/download"})", 200,
         platform::SoftwareUpdater::Status::UpToDate},
        {"older", R"({"version":"1.1.9"})", 200, platform::SoftwareUpdater::Status::UpToDate},
        {"page not https", R"({"version":"2.0","downloadPage":"ftp://tamsek.com/x"})", 200,
         platform::SoftwareUpdater::Status::Failed},
        {"not a feed", "<html>", 200, platform::SoftwareUpdater::Status::Failed},
        {"server error", "{}", 500, platform::SoftwareUpdater::Status::Failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FeedHarness h;
        h.useFeed(c.feed, c.status);
        ASSERT_TRUE(h.updater->canCheckForUpdates());
        h.updater->checkForUpdates();
        EXPECT_FALSE(h.updater->canCheckForUpdates()); // one check at a time
        ASSERT_TRUE(h.waitForOutcome());
        EXPECT_EQ(h.updater->status(), c.expected) << h.updater->statusText().toStdString();
        EXPECT_TRUE(h.updater->canCheckForUpdates());
        if (c.expected == platform::SoftwareUpdater::Status::UpdateAvailable) {
            EXPECT_EQ(h.updater->latestVersion(), QStringLiteral("1.10.0"));
            EXPECT_EQ(h.updater->downloadPage(), QUrl(QStringLiteral("https://tamsek.com/talvoro/download")));
        }
    }
}

TEST(FeedUpdater, AutomaticChecksRunDailyAndStaySilentUnlessAnUpdateIsFound)
{
    FeedHarness h;
    h.useFeed(R"({"version":"1.2.0"})");
    h.updater->setUpdateCheckInterval(std::chrono::seconds(86400));
    h.updater->setAutomaticallyChecksForUpdates(true);
    h.clock.advance(std::chrono::hours(24));
    ASSERT_TRUE(h.server.waitForRequests(1));
    drainEvents();
    EXPECT_EQ(h.updater->status(), platform::SoftwareUpdater::Status::Idle); // silent

    h.updater->setAutomaticallyChecksForUpdates(false);
    h.clock.advance(std::chrono::hours(48));
    drainEvents();
    EXPECT_EQ(h.server.requestCount(), 1);
}
