#include "Platform/Clock.h"
#include "Models/SettingsSchema.h"
#include "Platform/Settings.h"
#include "Views/Dictionary/DictionaryViewModels.h"

#include <QSignalSpy>

#include <gtest/gtest.h>


using namespace talvoro;
using namespace talvoro::views;

namespace {

QStringList originals(const WordReplacementViewModel &table)
{
    QStringList keys;
    for (const auto &[original, replacement] : table.sortedRules())
        keys << original;
    return keys;
}

class DictionaryPageTest : public ::testing::Test {
protected:
    std::unique_ptr<platform::Settings> settings = platform::Settings::makeInMemory();
    platform::ManualClock clock;
};

} // namespace

TEST_F(DictionaryPageTest, TheVocabularyInputSplitsAtCommasAndRefusesASingleDuplicate)
{
    struct Case {
        const char *what;
        QStringList stored; // newest first
        QString input;
        QStringList after;   // newest first
        QString fieldAfter;
        QString alert;       // empty: none
    };
    const QList<Case> cases{
        {"three words", {}, "apple, banana ,  cherry", {"cherry", "banana", "apple"}, "", ""},
        {"single duplicate", {"apple"}, "Apple", {"apple"}, "Apple", "'Apple' is already in the dictionary"},
        {"list with repeats", {"pear"}, "apple, Apple, pear", {"apple", "pear"}, "", ""},
        {"trailing comma is one word", {"apple"}, " apple, ", {"apple"}, " apple, ",
         "'apple' is already in the dictionary"},
        {"only commas", {}, ", ,", {}, ", ,", ""},
        {"only blanks", {}, "   ", {}, "   ", ""},
        {"semicolons do not split", {}, "New York; Boston", {"New York; Boston"}, "", ""},
    };
    for (const Case &c : cases) {
        settings = platform::Settings::makeInMemory();
        DictionaryManager words(*settings, clock);
        DictionaryViewModel editor(words);
        for (auto it = c.stored.crbegin(); it != c.stored.crend(); ++it) {
            editor.manager()->addWord(*it);
            clock.advance(std::chrono::seconds(1));
        }
        editor.setNewWord(c.input);
        EXPECT_TRUE(editor.canAdd()) << c.what;
        editor.addWords();
        EXPECT_EQ(editor.manager()->allWords(), c.after) << c.what;
        EXPECT_EQ(editor.newWord(), c.fieldAfter) << c.what;
        EXPECT_EQ(editor.showAlert(), !c.alert.isEmpty()) << c.what;
        if (!c.alert.isEmpty())
            EXPECT_EQ(editor.alertMessage(), c.alert) << c.what;
    }
    settings = platform::Settings::makeInMemory();
    DictionaryManager words(*settings, clock);
    DictionaryViewModel editor(words);
    editor.setNewWord({});
    EXPECT_FALSE(editor.canAdd());
    EXPECT_EQ(editor.heading(), QStringLiteral("Dictionary Items (0)"));
}

TEST_F(DictionaryPageTest, HeaderClicksCycleTheFourSortModesAndRememberThem)
{
    WordReplacementManager rules(*settings);
    WordReplacementViewModel table(rules);
    EXPECT_EQ(table.sortMode(), WordReplacementViewModel::SortMode::originalAsc);
    EXPECT_EQ(table.originalSortIndicator(), QStringLiteral("chevron.up"));
    EXPECT_FALSE(settings->contains(settings::wordReplacementSortMode)); // nothing written until a click
    table.manager()->addReplacement(QStringLiteral("Banana"), QStringLiteral("b"));
    table.manager()->addReplacement(QStringLiteral("apple"), QStringLiteral("c"));
    table.manager()->addReplacement(QStringLiteral("cherry"), QStringLiteral("a"));
    EXPECT_EQ(originals(table), (QStringList{"apple", "Banana", "cherry"})); // case ignored

    struct Click {
        WordReplacementViewModel::SortColumn column;
        QString mode;
        QString originalIndicator, replacementIndicator;
        QStringList order;
    };
    using Column = WordReplacementViewModel::SortColumn;
    const QList<Click> clicks{
        {Column::original, "originalDesc", "chevron.down", "", {"cherry", "Banana", "apple"}},
        {Column::original, "originalAsc", "chevron.up", "", {"apple", "Banana", "cherry"}},
        {Column::replacement, "replacementAsc", "", "chevron.up", {"cherry", "Banana", "apple"}},
        {Column::replacement, "replacementDesc", "", "chevron.down", {"apple", "Banana", "cherry"}},
        {Column::original, "originalAsc", "chevron.up", "", {"apple", "Banana", "cherry"}},
    };
    for (const Click &click : clicks) {
        table.toggleSort(click.column);
        EXPECT_EQ(table.sortModeRawValue(), click.mode);
        EXPECT_EQ(settings->stringValue(settings::wordReplacementSortMode), click.mode);
        EXPECT_EQ(table.originalSortIndicator(), click.originalIndicator) << click.mode.toStdString();
        EXPECT_EQ(table.replacementSortIndicator(), click.replacementIndicator) << click.mode.toStdString();
        EXPECT_EQ(originals(table), click.order) << click.mode.toStdString();
    }

    // A new table takes the stored choice; one it cannot read is ignored and left as it is.
    settings->setString(settings::wordReplacementSortMode, QStringLiteral("replacementDesc"));
    EXPECT_EQ(WordReplacementViewModel(rules).sortMode(), WordReplacementViewModel::SortMode::replacementDesc);
    settings->setString(settings::wordReplacementSortMode, QStringLiteral("ReplacementDesc"));
    EXPECT_EQ(WordReplacementViewModel(rules).sortMode(), WordReplacementViewModel::SortMode::originalAsc);
    EXPECT_EQ(settings->stringValue(settings::wordReplacementSortMode), QStringLiteral("ReplacementDesc"));
}

// Every showing of the page works on the one store of each kind: what one table, a sheet or a
// restored backup changes shows at once in every other table and editor over it.
TEST_F(DictionaryPageTest, TablesAndEditorsOverTheOneStoreShowEachOthersChanges)
{
    WordReplacementManager rules(*settings);
    DictionaryManager words(*settings, clock);
    WordReplacementViewModel shown(rules), other(rules);
    DictionaryViewModel editor(words), otherEditor(words);
    QSignalSpy rows(&other, &WordReplacementViewModel::rowsChanged);
    QSignalSpy order(&other, &WordReplacementViewModel::sortModeChanged);
    QSignalSpy heading(&otherEditor, &DictionaryViewModel::headingChanged);

    shown.toggleSort(WordReplacementViewModel::SortColumn::replacement);
    EXPECT_EQ(other.sortMode(), WordReplacementViewModel::SortMode::replacementAsc);
    EXPECT_EQ(order.count(), 1);
    ReplacementSheetModel sheet(*shown.manager());
    sheet.setOriginalWord(QStringLiteral("teh"));
    sheet.setReplacementWord(QStringLiteral("the"));
    ASSERT_TRUE(sheet.confirm());
    EXPECT_EQ(originals(other), QStringList{QStringLiteral("teh")});

    // A restored backup replaces everything through the stores.
    rows.clear();
    rules.replaceAll({{QStringLiteral("b"), QStringLiteral("z")}, {QStringLiteral("a"), QStringLiteral("y")}});
    EXPECT_EQ(rows.count(), 1);
    EXPECT_EQ(originals(other), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(settings->stringMapValue(settings::wordReplacements).size(), 2);
    const QDateTime now = clock.now();
    words.replaceItems({DictionaryItem::make(QStringLiteral("older"), now.addSecs(-60)),
                        DictionaryItem::make(QStringLiteral("newer"), now)});
    EXPECT_GE(heading.count(), 1);
    EXPECT_EQ(otherEditor.heading(), QStringLiteral("Dictionary Items (2)"));
    EXPECT_EQ(otherEditor.items().first().word, QStringLiteral("newer")) << "newest first, as when read";
    editor.setNewWord(QStringLiteral("Newer"));
    editor.addWords();
    EXPECT_TRUE(editor.showAlert()) << "the editor checks against the replaced list";
    EXPECT_EQ(DictionaryManager(*settings, clock).allWords(), (QStringList{"newer", "older"}));
}

TEST_F(DictionaryPageTest, SheetsStoreOnlyAcceptableInputAndSayWhetherToClose)
{
    struct Case {
        const char *what;
        bool edit;
        QString original, replacement;
        bool canConfirm, closes;
        QMap<QString, QString> after;
    };
    const QMap<QString, QString> start{{"teh", "the"}, {"colour, color ,, colr", "color"}};
    const QList<Case> cases{
        {"add: either field empty", false, "", "x", false, false, start},
        {"add: only commas and blanks", false, " , ,", "x", true, false, start},
        {"add: blank replacement kept", false, " hte ", " ", true, true,
         {{"teh", "the"}, {"colour, color ,, colr", "color"}, {"hte", " "}}},
        {"add: several originals as one key", false, "a ,, b,", "c\nd", true, true,
         {{"teh", "the"}, {"colour, color ,, colr", "color"}, {"a ,, b,", "c\nd"}}},
        {"add: an existing key is overwritten", false, "teh", "THE", true, true,
         {{"teh", "THE"}, {"colour, color ,, colr", "color"}}},
        {"edit: only blanks", true, " \n ", "x", true, false, start},
        {"edit: trimmed, inner spaces kept", true, " tah ,, teh ", "the", true, true,
         {{"tah ,, teh", "the"}, {"colour, color ,, colr", "color"}}},
        {"edit: onto another rule's key", true, "colour, color ,, colr", "the", true, true,
         {{"colour, color ,, colr", "the"}}},
    };
    for (const Case &c : cases) {
        settings = platform::Settings::makeInMemory();
        WordReplacementManager store(*settings);
        for (auto it = start.cbegin(); it != start.cend(); ++it)
            store.addReplacement(it.key(), it.value());
        auto sheet = c.edit ? std::make_unique<ReplacementSheetModel>(store, QStringLiteral("teh"))
                            : std::make_unique<ReplacementSheetModel>(store);
        sheet->setOriginalWord(c.original);
        sheet->setReplacementWord(c.replacement);
        EXPECT_EQ(sheet->canConfirm(), c.canConfirm) << c.what;
        EXPECT_EQ(sheet->confirm(), c.closes) << c.what;
        EXPECT_EQ(store.replacements(), c.after) << c.what;
        EXPECT_EQ(sheet->originalWord(), c.original) << c.what; // the fields keep the input
    }

    // The edit sheet opens on the stored key and replacement; an absent key gives an empty one.
    WordReplacementManager store(*settings);
    store.addReplacement(QStringLiteral("colour, color ,, colr"), QStringLiteral("color"));
    ReplacementSheetModel edit(store, QStringLiteral("colour, color ,, colr"));
    EXPECT_EQ(edit.originalWord(), QStringLiteral("colour, color ,, colr"));
    EXPECT_EQ(edit.replacementWord(), QStringLiteral("color"));
    EXPECT_EQ(edit.title(), QStringLiteral("Edit Word Replacement"));
    ReplacementSheetModel missing(store, QStringLiteral("gone"));
    EXPECT_FALSE(missing.canConfirm());
}

TEST_F(DictionaryPageTest, SectionsAreNamedExactlyAndTheReplacementsComeFirst)
{
    DictionarySettingsViewModel page;
    EXPECT_EQ(page.selectedSection(), QStringLiteral("Word Replacements"));
    page.setSelectedSection(QStringLiteral("Correct Spellings"));
    EXPECT_EQ(page.section(), DictionarySection::spellings);
    for (const QString &text : {QStringLiteral("word replacements"), QString(), QStringLiteral("Spellings")})
        EXPECT_FALSE(dictionarySectionFromRawValue(text)) << text.toStdString();
    page.setSelectedSection(QStringLiteral("nonsense"));
    EXPECT_EQ(page.section(), DictionarySection::spellings);
    EXPECT_EQ(DictionarySettingsViewModel::sections().first().rawValue,
              QStringLiteral("Word Replacements"));
}
