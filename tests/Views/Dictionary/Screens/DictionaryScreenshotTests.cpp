#include "Platform/Clock.h"
#include "Platform/Settings.h"
#include "Platform/SystemPermissions.h"
#include "Services/DictionaryManager.h"
#include "Services/WordReplacementManager.h"
#include "Support/MainContentWindow.h"

#include <gtest/gtest.h>

using namespace talvoro;

// The Dictionary page with both sections and the add sheet, rendered into build/screenshots/.
TEST(DictionaryScreens, BothSectionsAndTheAddSheet)
{
    auto settings = platform::Settings::makeInMemory();
    platform::ManualClock clock;
    WordReplacementManager rules(*settings);
    rules.addReplacement(QStringLiteral("teh"), QStringLiteral("the"));
    rules.addReplacement(QStringLiteral("paramter, para meter, parametr"), QStringLiteral("parameter"));
    rules.addReplacement(QStringLiteral("my website link"), QStringLiteral("https://tamsek.com/talvoro"));
    rules.setIsEnabled(true);
    DictionaryManager words(*settings, clock);
    for (const char *word : {"Talvoro", "Sonavex", "Kubernetes", "PostgreSQL", "Zürich", "OpenBLAS"}) {
        words.addWord(QString::fromUtf8(word));
        clock.advance(std::chrono::seconds(1));
    }
    platform::NotificationCenter center;
    platform::FakeSystemPermissions permissions;
    testsupport::PageSources sources{center, *settings, permissions};
    sources.dictionary = &words;
    sources.wordReplacements = &rules;
    testsupport::MainContentWindow window(sources);
    ASSERT_TRUE(window.show({1100, 900}));
    auto *page = window.openPage(QStringLiteral("Dictionary"), QStringLiteral("dictionarySettingsView"));
    ASSERT_NE(page, nullptr);

    window.capture(QStringLiteral("dictionary-replacements"),
            {QStringLiteral("Dictionary Settings"), QStringLiteral("paramter, para meter, parametr"),
             QStringLiteral("parameter")});

    auto *sections = page->property("sectionModel").value<QObject *>();
    ASSERT_NE(sections, nullptr);
    sections->setProperty("selectedSection", QStringLiteral("Correct Spellings"));
    window.capture(QStringLiteral("dictionary-spellings"),
            {QStringLiteral("Dictionary Items (6)"), QStringLiteral("OpenBLAS"), QStringLiteral("Zürich")});

    // The add sheet over the rules table.
    sections->setProperty("selectedSection", QStringLiteral("Word Replacements"));
    shelltest::drainEvents();
    auto *table = imagecheck::findNamed(window.view.rootObject(), QStringLiteral("wordReplacementView"));
    ASSERT_NE(table, nullptr);
    auto *tableModel = table->property("viewModel").value<QObject *>();
    ASSERT_NE(tableModel, nullptr);
    tableModel->setProperty("showAddReplacementModal", true);
    ASSERT_TRUE(shelltest::waitFor([&] { return imagecheck::findText(window.view.contentItem(), QStringLiteral("Add Word Replacement")); }));
    window.capture(QStringLiteral("dictionary-add-sheet"), {QStringLiteral("Add Word Replacement"), QStringLiteral("Examples")});
    // The hint under the field wraps inside the sheet, clear of its edge.
    auto *hint = imagecheck::findNamed(window.view.contentItem(), QStringLiteral("originalsHint"));
    auto *field = imagecheck::findNamed(window.view.contentItem(), QStringLiteral("originalField"));
    ASSERT_TRUE(hint && field);
    const QRect fieldRect = imagecheck::sceneRect(field);
    const QRect hintRect = imagecheck::sceneRect(hint);
    EXPECT_GE(hintRect.left(), fieldRect.left());
    EXPECT_LE(hintRect.right(), fieldRect.right());
    EXPECT_LE(hint->property("contentWidth").toReal(), hint->width() + 0.5);
    EXPECT_FALSE(hint->property("truncated").toBool());
}

// With no rules the empty state sits in the middle of the table, not under its first column.
TEST(DictionaryScreens, TheEmptyRulesTableCentresItsMessage)
{
    auto settings = platform::Settings::makeInMemory();
    platform::ManualClock clock;
    WordReplacementManager rules(*settings);
    DictionaryManager words(*settings, clock);
    platform::NotificationCenter center;
    platform::FakeSystemPermissions permissions;
    testsupport::PageSources sources{center, *settings, permissions};
    sources.dictionary = &words;
    sources.wordReplacements = &rules;
    testsupport::MainContentWindow window(sources);
    ASSERT_TRUE(window.show({1100, 900}));
    ASSERT_NE(window.openPage(QStringLiteral("Dictionary"), QStringLiteral("dictionarySettingsView")), nullptr);

    auto *table = imagecheck::findNamed(window.view.rootObject(), QStringLiteral("wordReplacementView"));
    auto *empty = imagecheck::findNamed(window.view.rootObject(), QStringLiteral("rulesEmptyState"));
    ASSERT_NE(table, nullptr);
    ASSERT_NE(empty, nullptr);
    ASSERT_TRUE(shelltest::waitFor([&] { return empty->isVisible() && empty->width() > 0; }));
    const double tableCentre = table->mapToScene(QPointF(table->width() / 2, 0)).x();
    const double emptyCentre = empty->mapToScene(QPointF(empty->width() / 2, 0)).x();
    EXPECT_NEAR(emptyCentre, tableCentre, 2.0);
    window.capture(QStringLiteral("dictionary-replacements-empty"), {QStringLiteral("No Replacements")});
}
