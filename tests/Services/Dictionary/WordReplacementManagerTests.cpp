#include "Platform/Settings.h"
#include "Services/WordReplacementManager.h"
#include "Services/WordReplacementService.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace talvoro;

namespace {

const QString rulesKey = QStringLiteral("wordReplacements");
const QString enabledKey = QStringLiteral("IsWordReplacementEnabled");
using Rules = QMap<QString, QString>;

class WordReplacementManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<platform::Settings> settings = platform::Settings::makeInMemory();
    Rules storedRules() const
    {
        Rules rules;
        const auto map = settings->stringMapValue(rulesKey);
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            rules.insert(it.key(), it.value());
        return rules;
    }
};

} // namespace

TEST_F(WordReplacementManagerTest, StartsEmptyAndOffAndWritesEveryChangeAtOnce)
{
    WordReplacementManager store(*settings);
    EXPECT_TRUE(store.replacements().isEmpty());
    EXPECT_FALSE(store.isEnabled());
    EXPECT_TRUE(settings->keys().isEmpty());

    store.setIsEnabled(true);
    EXPECT_EQ(settings->optionalBool(enabledKey), true);
    store.setIsEnabled(false);
    EXPECT_EQ(settings->optionalBool(enabledKey), false);

    store.addReplacement(QStringLiteral("teh"), QStringLiteral("the"));
    store.removeReplacement(QStringLiteral("teh"));
    EXPECT_TRUE(settings->contains(rulesKey)); // the last rule removed: an empty dictionary stays
    EXPECT_TRUE(storedRules().isEmpty());

    // The dictation's replacement step reads what the store wrote.
    store.addReplacement(QStringLiteral("colour, color ,, colr"), QStringLiteral("COLOR"));
    WordReplacementService service(*settings);
    EXPECT_EQ(service.applyReplacements(QStringLiteral("my colr")), QStringLiteral("my COLOR"));
}

TEST_F(WordReplacementManagerTest, AddRemoveAndUpdateFollowTheKeyRules)
{
    struct Step {
        const char *what;
        std::function<void(WordReplacementManager &)> action;
        Rules expected;
    };
    const QList<Step> steps{
        {"original trimmed at its ends",
         [](auto &s) { s.addReplacement(QStringLiteral("  teh "), QStringLiteral("the")); },
         {{"teh", "the"}}},
        {"blank original ignored", [](auto &s) { s.addReplacement(QStringLiteral(" \n\t"), QStringLiteral("x")); },
         {{"teh", "the"}}},
        {"case makes another rule", [](auto &s) { s.addReplacement(QStringLiteral("Teh"), QStringLiteral("The")); },
         {{"teh", "the"}, {"Teh", "The"}}},
        {"same key overwrites", [](auto &s) { s.addReplacement(QStringLiteral("teh"), QStringLiteral(" the\n")); },
         {{"teh", " the\n"}, {"Teh", "The"}}},
        {"inner commas and spaces kept",
         [](auto &s) { s.addReplacement(QStringLiteral(" colour, color ,, colr "), QStringLiteral("color")); },
         {{"teh", " the\n"}, {"Teh", "The"}, {"colour, color ,, colr", "color"}}},
        {"remove is exact",
         [](auto &s) {
             s.removeReplacement(QStringLiteral("TEH"));
             s.removeReplacement(QStringLiteral("teh "));
         },
         {{"teh", " the\n"}, {"Teh", "The"}, {"colour, color ,, colr", "color"}}},
        {"update onto another rule's key",
         [](auto &s) { s.updateReplacement(QStringLiteral("Teh"), QStringLiteral(" teh "), QStringLiteral("THE")); },
         {{"teh", "THE"}, {"colour, color ,, colr", "color"}}},
        {"update keeping its key", [](auto &s) { s.updateReplacement("teh", "teh", "the"); },
         {{"teh", "the"}, {"colour, color ,, colr", "color"}}},
        {"update to a blank original changes nothing",
         [](auto &s) { s.updateReplacement(QStringLiteral("teh"), QStringLiteral(" \n "), QStringLiteral("x")); },
         {{"teh", "the"}, {"colour, color ,, colr", "color"}}},
        {"update of an absent key adds the rule",
         [](auto &s) { s.updateReplacement(QStringLiteral("gone"), QStringLiteral("new"), QStringLiteral("New")); },
         {{"teh", "the"}, {"colour, color ,, colr", "color"}, {"new", "New"}}},
    };
    WordReplacementManager store(*settings);
    for (const Step &step : steps) {
        step.action(store);
        EXPECT_EQ(store.replacements(), step.expected) << step.what;
        if (settings->contains(rulesKey))
            EXPECT_EQ(storedRules(), step.expected) << step.what;
    }
    // A new store reads what was written.
    WordReplacementManager again(*settings);
    EXPECT_EQ(again.replacements(), steps.last().expected);
}

TEST_F(WordReplacementManagerTest, UnreadableRulesLoadAsNoneAndAreSetAsideBeforeTheFirstChange)
{
    // (The settings store keeps dictionaries of texts only, so a foreign value is another type.)
    for (const QVariant &value : {QVariant(QStringLiteral("teh=the")), QVariant(QByteArray("{}")), QVariant(true)}) {
        settings = platform::Settings::makeInMemory();
        settings->setValue(rulesKey, value);
        const auto before = settings->value(rulesKey);
        WordReplacementManager store(*settings);
        EXPECT_TRUE(store.replacements().isEmpty());
        EXPECT_EQ(settings->value(rulesKey), before);

        store.setIsEnabled(true); // the switch is another key
        EXPECT_FALSE(settings->contains(rulesKey + QStringLiteral(".unreadable")));
        store.addReplacement(QStringLiteral("a"), QStringLiteral("b"));
        EXPECT_EQ(settings->value(rulesKey + QStringLiteral(".unreadable")), before);
        EXPECT_EQ(storedRules(), (Rules{{"a", "b"}}));
    }
}
