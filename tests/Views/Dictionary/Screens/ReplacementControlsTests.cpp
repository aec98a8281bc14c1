// The Word Replacements table clicked on the Dictionary page: a row's Edit and Remove and the
// enable switch, each checked in what the settings store keeps.

#include "Platform/Clock.h"
#include "Platform/Settings.h"
#include "Platform/SystemPermissions.h"
#include "Services/DictionaryManager.h"
#include "Services/WordReplacementManager.h"
#include "Support/MainContentWindow.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace talvoro;

namespace {

void collectRows(QQuickItem *root, QList<QQuickItem *> &rows)
{
    if (!root)
        return;
    if (root->isVisible() && root->property("original").isValid() && root->property("replacement").isValid() &&
        imagecheck::findNamed(root, QStringLiteral("editRule")))
        rows.append(root);
    for (QQuickItem *child : root->childItems())
        collectRows(child, rows);
}

QQuickItem *rowOf(QQuickItem *root, const QString &original)
{
    QList<QQuickItem *> rows;
    collectRows(root, rows);
    for (QQuickItem *row : rows)
        if (row->property("original").toString() == original)
            return row;
    return nullptr;
}

void click(QQuickView &view, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    shelltest::drainEvents();
}

// What a fresh manager reads back from the store.
QMap<QString, QString> storedRules(platform::Settings &settings)
{
    return WordReplacementManager(settings).replacements();
}

} // namespace

TEST(ReplacementControls, EditRemoveAndTheSwitchChangeTheStoredRules)
{
    auto settings = platform::Settings::makeInMemory();
    WordReplacementManager rules(*settings);
    rules.addReplacement(QStringLiteral("teh"), QStringLiteral("the"));
    rules.addReplacement(QStringLiteral("recieve"), QStringLiteral("receive"));
    rules.setIsEnabled(true);
    platform::ManualClock clock;
    DictionaryManager words(*settings, clock);
    platform::NotificationCenter center;
    platform::FakeSystemPermissions permissions;
    testsupport::PageSources sources{center, *settings, permissions};
    sources.dictionary = &words;
    sources.wordReplacements = &rules;
    testsupport::MainContentWindow window(sources);
    ASSERT_TRUE(window.show({1100, 900}));
    ASSERT_NE(window.openPage(QStringLiteral("Dictionary"), QStringLiteral("dictionarySettingsView")), nullptr);
    QQuickItem *root = window.view.contentItem();
    ASSERT_TRUE(shelltest::waitFor([&] { return rowOf(root, QStringLiteral("teh")) != nullptr; }));

    // The switch turns replacement off and on again, stored each time.
    auto *toggle = imagecheck::findNamed(root, QStringLiteral("replacementSwitch"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->property("checked").toBool());
    click(window.view, toggle);
    EXPECT_FALSE(toggle->property("checked").toBool());
    EXPECT_FALSE(WordReplacementManager(*settings).isEnabled());
    click(window.view, toggle);
    EXPECT_TRUE(WordReplacementManager(*settings).isEnabled());

    // Edit opens the sheet on the rule; a new replacement typed and confirmed is stored under
    // the same original.
    click(window.view, imagecheck::findNamed(rowOf(root, QStringLiteral("teh")), QStringLiteral("editRule")));
    QQuickItem *field = nullptr;
    ASSERT_TRUE(shelltest::waitFor([&] {
        field = imagecheck::findNamed(root, QStringLiteral("replacementField"));
        return field && field->isVisible() && field->width() > 0;
    }));
    auto *originalField = imagecheck::findNamed(root, QStringLiteral("originalField"));
    ASSERT_NE(originalField, nullptr);
    EXPECT_EQ(originalField->property("text").toString(), QStringLiteral("teh"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("the"));
    click(window.view, field);
    QTest::keyClick(&window.view, Qt::Key_A, Qt::ControlModifier);
    for (char key : {'T', 'H', 'E'})
        QTest::keyClick(&window.view, key, Qt::ShiftModifier);
    shelltest::drainEvents();
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("THE"));
    auto *confirm = imagecheck::findNamed(root, QStringLiteral("confirmSheet"));
    ASSERT_NE(confirm, nullptr);
    click(window.view, confirm);
    ASSERT_TRUE(shelltest::waitFor([&] { return storedRules(*settings).value(QStringLiteral("teh")) == u"THE"; }));
    EXPECT_EQ(storedRules(*settings).size(), 2);
    ASSERT_TRUE(shelltest::waitFor([&] {
        QQuickItem *row = rowOf(root, QStringLiteral("teh"));
        return row && row->property("replacement").toString() == u"THE";
    }));

    // Remove drops only its own rule.
    auto *tableModel = imagecheck::findNamed(root, QStringLiteral("wordReplacementView"))->property("viewModel").value<QObject *>();
    ASSERT_NE(tableModel, nullptr);
    ASSERT_TRUE(shelltest::waitFor([&] { return !tableModel->property("isEditing").toBool(); }));
    ASSERT_TRUE(shelltest::waitFor([&] {
        QQuickItem *shown = imagecheck::findNamed(root, QStringLiteral("replacementField"));
        return !shown || !shown->isVisible();
    }));
    click(window.view, imagecheck::findNamed(rowOf(root, QStringLiteral("recieve")), QStringLiteral("removeRule")));
    ASSERT_TRUE(shelltest::waitFor([&] { return rowOf(root, QStringLiteral("recieve")) == nullptr; }));
    const QMap<QString, QString> expected{{QStringLiteral("teh"), QStringLiteral("THE")}};
    EXPECT_EQ(storedRules(*settings), expected);
    EXPECT_NE(rowOf(root, QStringLiteral("teh")), nullptr);
}
