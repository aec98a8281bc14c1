#include "ShellFixture.h"

#include "UpdaterViewModel.h"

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

TEST(UpdaterViewModel, ToggleChangesOnlyTheRunningUpdater)
{
    UpdaterHarness h(false);
    h.model->toggleAutoUpdates(true);
    EXPECT_TRUE(h.updater->automatic);
    EXPECT_EQ(h.settings->optionalBool(QStringLiteral("autoUpdateCheck")), false);
    // The next start applies the stored value again.
    UpdaterHarness next(false);
    EXPECT_FALSE(next.updater->automatic);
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
