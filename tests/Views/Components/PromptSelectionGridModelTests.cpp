#include "Platform/Clock.h"
#include "Views/Components/PromptSelectionGridModel.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using talvoro::CustomPrompt;
using talvoro::platform::ManualClock;
using talvoro::views::PromptSelectionGridModel;

namespace {

struct Grid {
    Grid()
        : model(clock)
    {
        model.setDoubleClickInterval(400ms);
        user = CustomPrompt{.title = "Mine", .promptText = "p", .isPredefined = false, .triggerWords = {"email"}};
        builtIn = CustomPrompt{.title = "Built in", .promptText = "p", .isPredefined = true};
        model.setPrompts({user, builtIn});
        model.setOnPromptSelected([this](const CustomPrompt &p) { log << "select:" + p.title; });
    }
    void offerEdit()
    {
        model.setOnEditPrompt([this](const CustomPrompt &p) { log << "edit:" + p.title; });
    }
    void offerDelete()
    {
        model.setOnDeletePrompt([this](const CustomPrompt &p) { log << "delete:" + p.title; });
    }

    ManualClock clock;
    PromptSelectionGridModel model;
    CustomPrompt user, builtIn;
    QStringList log;
};

} // namespace

TEST(PromptSelectionGrid, MenuItemsFollowTheGivenActionsAndPredefinedPrompts)
{
    struct Case {
        bool edit, del;
        QStringList userMenu, builtInMenu;
    };
    const Case cases[] = {
        {false, false, {}, {}},
        {true, false, {"Edit"}, {"Edit"}},
        {false, true, {"Delete"}, {}},
        {true, true, {"Edit", "Delete"}, {"Edit"}},
    };
    for (const Case &c : cases) {
        Grid g;
        if (c.edit)
            g.offerEdit();
        if (c.del)
            g.offerDelete();
        EXPECT_EQ(g.model.menuItems(0), c.userMenu) << c.edit << c.del;
        EXPECT_EQ(g.model.menuItems(1), c.builtInMenu) << c.edit << c.del;
        // Asking for what is not offered does nothing.
        g.model.edit(1);
        g.model.remove(1);
        EXPECT_EQ(g.log, c.edit ? QStringList{"edit:Built in"} : QStringList{});
    }
}

TEST(PromptSelectionGrid, SingleClickWaitsOutTheDoubleClickAndDoubleClickWins)
{
    Grid g;
    g.offerEdit();
    g.model.click(0);
    g.clock.advance(399ms);
    EXPECT_TRUE(g.log.isEmpty());
    g.clock.advance(1ms);
    EXPECT_EQ(g.log, QStringList{"select:Mine"});

    g.log.clear();
    g.model.click(1);
    g.clock.advance(200ms);
    g.model.doubleClick(1); // the second click of a double click
    g.clock.advance(1000ms);
    EXPECT_EQ(g.log, QStringList{"edit:Built in"});

    // Without an edit action a double click does nothing at all, not even select.
    Grid plain;
    plain.model.click(0);
    plain.model.doubleClick(0);
    plain.clock.advance(1000ms);
    EXPECT_TRUE(plain.log.isEmpty());
}

TEST(PromptSelectionGrid, ClickingTheSelectedPromptSelectsItAgain)
{
    Grid g;
    g.model.setSelectedPromptId(g.user.id);
    g.model.click(0);
    g.clock.advance(400ms);
    EXPECT_EQ(g.log, QStringList{"select:Mine"});
}

TEST(PromptSelectionGrid, SelectionMarksExactlyTheMatchingTile)
{
    Grid g;
    auto selected = [&](int row) {
        return g.model.data(g.model.index(row), PromptSelectionGridModel::IsSelectedRole).toBool();
    };
    EXPECT_FALSE(selected(0));
    EXPECT_FALSE(selected(1));
    g.model.setSelectedPromptId(QUuid::createUuid()); // no prompt has it
    EXPECT_FALSE(selected(0));
    EXPECT_FALSE(selected(1));
    g.model.setSelectedPromptIdText(g.builtIn.id.toString());
    EXPECT_FALSE(selected(0));
    EXPECT_TRUE(selected(1));
    // Order is exactly the given one.
    EXPECT_EQ(g.model.data(g.model.index(0), PromptSelectionGridModel::TitleRole).toString(), "Mine");
    EXPECT_EQ(g.model.data(g.model.index(1), PromptSelectionGridModel::TitleRole).toString(), "Built in");
}

TEST(PromptSelectionGrid, AddTileOnlyWithItsAction)
{
    Grid g;
    int added = 0;
    g.model.addNew();
    EXPECT_FALSE(g.model.addEnabled());
    g.model.setOnAddNewPrompt([&] { ++added; });
    EXPECT_TRUE(g.model.addEnabled());
    g.model.addNew();
    EXPECT_EQ(added, 1);
}

TEST(PromptSelectionGrid, TriggerMarkers)
{
    struct Case {
        QStringList words;
        QString marker;
    };
    const Case cases[] = {
        {{}, ""},
        {{"email"}, "\"email...\""},
        {{"email", "mail", "letter"}, "\"email...\" +2"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PromptSelectionGridModel::markerText(c.words), c.marker);
}

TEST(PromptSelectionGrid, AdaptiveColumns)
{
    struct Case {
        double width;
        int count;
        double columnWidth;
    };
    const Case cases[] = {
        {50, 1, 80},                 // narrower than one column: one column at its minimum
        {80, 1, 80},  {195, 1, 100}, // two need 196
        {196, 2, 80}, {236, 2, 100}, {312, 3, 80}, {400, 3, 100},
    };
    for (const Case &c : cases) {
        const auto columns = PromptSelectionGridModel::adaptiveColumns(c.width);
        EXPECT_EQ(columns.count, c.count) << c.width;
        EXPECT_DOUBLE_EQ(columns.width, c.columnWidth) << c.width;
    }
}
