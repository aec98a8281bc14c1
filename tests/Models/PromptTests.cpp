/*
 * Checks the prompt model from its icon table and JSON form to the built-in prompts and templates.
 * A prompt's final text is either its own text or that text placed into a shared wrapper,
 * depending on useSystemInstructions. Reading JSON is strict about required keys and types and
 * reports the path of the failing value, while a few optional keys fall back to defaults. Built-in
 * prompts have fixed ids, so a refresh can replace their texts and keep the user's choices,
 * whereas templates get new ids on every read.
 */
#include "Models/PredefinedPrompts.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

using namespace talvoro;

namespace {
// A complete, valid record. Tests change one key at a time, so a failure can be put down to that
// key alone.
QJsonObject storedPrompt()
{
    return QJsonDocument::fromJson(R"({"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","title":"Notes",
        "promptText":"Make notes","isActive":false,"icon":"doc.text.fill","description":"For notes",
        "isPredefined":false,"triggerWords":["notes","memo"],"useSystemInstructions":false})")
        .object();
}

// The numbers of the lines that start with "N. " (the rule list; examples are indented).
QList<int> ruleNumbers(const QString &text)
{
    QList<int> numbers;
    // MultilineOption lets ^ match after every line break, not just at the start of the text. An
    // indented "1. " is not matched because the digits must begin the line.
    static const QRegularExpression rule(QStringLiteral("^(\\d+)\\. "), QRegularExpression::MultilineOption);
    for (auto it = rule.globalMatch(text); it.hasNext();)
        numbers.append(it.next().captured(1).toInt());
    return numbers;
}
// Counts from zero: range(3) is 0, 1, 2. The template rules are numbered that way, unlike the
// rules of the wrapper, which run from 1 to 4.
QList<int> range(int count)
{
    QList<int> numbers;
    for (int i = 0; i < count; ++i)
        numbers.append(i);
    return numbers;
}
} // namespace

TEST(PromptIcon, TableOfTwentyTwo)
{
    const auto &all = allPromptIcons();
    // ASSERT rather than EXPECT, since first() on an empty list below would be invalid.
    ASSERT_EQ(all.size(), 22);
    EXPECT_EQ(all.first(), PromptIcon::documentFill);
    EXPECT_EQ(rawValue(PromptIcon::documentFill), QStringLiteral("doc.text.fill"));
    EXPECT_EQ(title(PromptIcon::gearFill), QStringLiteral("Settings"));
    EXPECT_EQ(rawValue(PromptIcon::chatFill), QStringLiteral("bubble.left.and.bubble.right.fill"));
    EXPECT_EQ(title(PromptIcon::pencilFill), QStringLiteral("Edit"));
    EXPECT_EQ(rawValue(PromptIcon::brushFill), QStringLiteral("paintbrush.fill"));
    QSet<QString> raws;
    for (auto icon : all) {
        raws.insert(rawValue(icon));
        EXPECT_EQ(promptIconFromRawValue(rawValue(icon)), icon);
    }
    // Equal raw values would collapse in the set, so 22 entries prove that they are distinct and
    // that reading one back is unambiguous.
    EXPECT_EQ(raws.size(), 22);
    // The lookup is case-sensitive and gives no value for unknown names, rather than a fallback
    // icon.
    EXPECT_FALSE(promptIconFromRawValue(QStringLiteral("DOC.TEXT.FILL")));
    EXPECT_FALSE(promptIconFromRawValue(QStringLiteral("star.fill")));
}

TEST(CustomPrompt, DefaultsAndEquality)
{
    const CustomPrompt p{.title = QStringLiteral("T"), .promptText = QStringLiteral("P"), .description = std::nullopt};
    EXPECT_FALSE(p.id.isNull());
    EXPECT_FALSE(p.isActive);
    EXPECT_EQ(p.icon, PromptIcon::documentFill);
    EXPECT_FALSE(p.isPredefined);
    EXPECT_TRUE(p.triggerWords.isEmpty());
    EXPECT_TRUE(p.useSystemInstructions);

    CustomPrompt a = p;
    a.triggerWords = {QStringLiteral("one"), QStringLiteral("two")};
    // A copy keeps the id, so copies start out equal and each change below is the single reason
    // for a difference. The order of trigger words counts as well.
    CustomPrompt b = a;
    EXPECT_EQ(a, b);
    b.triggerWords = {QStringLiteral("two"), QStringLiteral("one")};
    EXPECT_NE(a, b);
    b = a;
    b.isActive = true;
    EXPECT_NE(a, b);
    b = a;
    // A null QString still fills the optional, so it differs from an absent description.
    b.description = QString();
    EXPECT_NE(a, b); // absent never equals a text, not even an empty one
    const CustomPrompt other{.title = QStringLiteral("T"), .promptText = QStringLiteral("P"),
                                                                                        .description = std::nullopt};
    EXPECT_NE(other, p); // a new id
}

TEST(CustomPrompt, FinalPromptTextWrapsVerbatim)
{
    const QString &wrapper = AIPrompts::customPromptTemplate();
    EXPECT_EQ(wrapper.count(QStringLiteral("%@")), 1);
    // The placeholder holds the wrapper's sole percent sign, so no other part of the wrapper can
    // be taken for one.
    EXPECT_EQ(wrapper.count(QLatin1Char('%')), 1);
    EXPECT_TRUE(wrapper.startsWith(QStringLiteral("<SYSTEM_INSTRUCTIONS>\nYour are a TRANSCRIPTION ENHANCER, not a "
                                                  "conversational AI Chatbot.")));
    EXPECT_TRUE(wrapper.endsWith(QStringLiteral("\n\n</SYSTEM_INSTRUCTIONS>")));
    EXPECT_TRUE(wrapper.contains(
        QStringLiteral("\n\nHere are the more Important Rules you need to adhere to:\n\n%@\n\n[FINAL WARNING]:")));
    for (const char *tag : {"<TRANSCRIPT>", "<CLIPBOARD_CONTEXT>", "<CURRENT_WINDOW_CONTEXT>", "<DICTIONARY_CONTEXT>"})
        EXPECT_TRUE(wrapper.contains(QLatin1String(tag))) << tag;
    EXPECT_EQ(ruleNumbers(wrapper), (QList<int>{1, 2, 3, 4}));
    for (QChar c : wrapper)
        ASSERT_LT(c.unicode(), 128);

    // The prompt contains placeholder-like text on purpose. It must come out unchanged: a second
    // round of substitution would put the prompt into itself at %@ or treat %1 as an argument.
    CustomPrompt p{.title = QStringLiteral("T"), .promptText = QStringLiteral("Keep 100% of %@ and %1"),
                                                                              .description = std::nullopt};
    const QString wrapped = p.finalPromptText();
    // QString::replace does not search the text it has just inserted, so the prompt's own %@
    // survives in the expected value. The replacement works on a copy because the wrapper is a
    // shared constant.
    EXPECT_EQ(wrapped, QString(wrapper).replace(QStringLiteral("%@"), QStringLiteral("Keep 100% of %@ and %1")));
    EXPECT_TRUE(wrapped.contains(QStringLiteral("Keep 100% of %@ and %1")));

    p.promptText.clear();
    // An empty prompt is still wrapped: the two line breaks before the placeholder and the two
    // after it meet, which gives four in a row.
    EXPECT_TRUE(p.finalPromptText().contains(QStringLiteral("adhere to:\n\n\n\n[FINAL WARNING]")));
    // With system instructions off, the text is returned as it is, without the wrapper.
    p.useSystemInstructions = false;
    p.promptText = QStringLiteral("bare");
    EXPECT_EQ(p.finalPromptText(), QStringLiteral("bare"));

    const QString &assistant = AIPrompts::assistantMode();
    EXPECT_TRUE(assistant.startsWith(QStringLiteral("<SYSTEM_INSTRUCTIONS>\nYou are a powerful AI assistant.")));
    EXPECT_TRUE(assistant.endsWith(QStringLiteral("\n</SYSTEM_INSTRUCTIONS>")));
    EXPECT_TRUE(assistant.contains(QStringLiteral("YOUR RESPONSE MUST BE PURE. This means:")));
    EXPECT_TRUE(assistant.contains(QStringLiteral("\nDICTIONARY CONTEXT RULE:")));
    // This text is used without substitution, so a placeholder left in it would reach the final
    // prompt as literal characters.
    EXPECT_FALSE(assistant.contains(QStringLiteral("%@")));
}

TEST(CustomPromptJson, RoundTripWithExactKeys)
{
    CustomPrompt p{.title = QStringLiteral("Notes \"quoted\""),
                                           .promptText = QStringLiteral("Line 1\nLine 2 ✓"), .isActive = true, .icon = PromptIcon::notesFill,
                                               .description = QStringLiteral("desc"),
                                                   .triggerWords = {QStringLiteral("notes"), QStringLiteral("memo")},
                                                                    .useSystemInstructions = false};
    const QJsonObject json = p.toJson();
    QStringList keys = json.keys();
    // Sorted so that the comparison is about the set of keys and not their order.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"description", "icon", "id", "isActive", "isPredefined", "promptText", "title",
                                 "triggerWords", "useSystemInstructions"}));
    // Ids are written in upper case without braces, while QUuid prints lower case by default.
    // Reading accepts both cases.
    EXPECT_EQ(json.value("id").toString(), p.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(json.value("icon").toString(), QStringLiteral("note"));
    EXPECT_EQ(json.value("triggerWords").toArray(), (QJsonArray{"notes", "memo"}));

    // Goes through serialised bytes, so the quotes, the line break and the non-ASCII check mark
    // are tested as well. The same prompt is passed twice and must come back twice: reading does
    // not merge equal ids.
    auto back = CustomPrompt::listFromJson(QJsonDocument(CustomPrompt::listToJson({p, p})).toJson());
    ASSERT_TRUE(back) << back.error().message.toStdString();
    ASSERT_EQ(back->size(), 2);
    EXPECT_EQ(back->first(), p);

    // No description: the key is left out, and reading gives none.
    p.description.reset();
    p.triggerWords.clear();
    const QJsonObject bare = p.toJson();
    EXPECT_FALSE(bare.contains("description"));
    // An empty trigger list is written as [] and not left out, because reading fails when
    // triggerWords is missing. The description may be left out, as reading treats it as optional.
    EXPECT_EQ(bare.value("triggerWords"), QJsonValue(QJsonArray()));
    EXPECT_EQ(*CustomPrompt::fromJson(bare), p);
}

// For useSystemInstructions a missing key and a null both mean true, and a null description means
// none. Unknown keys are ignored. Other missing or wrongly typed values are errors, with no
// conversion: the text "false" is not a boolean, and neither is the number 1.
TEST(CustomPromptJson, ReadingRules)
{
    auto read = [](QJsonObject object) { return CustomPrompt::fromJson(object); };
    {
        auto object = storedPrompt();
        object.remove("useSystemInstructions");
        auto p = read(object);
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->useSystemInstructions);
        EXPECT_EQ(p->finalPromptText(), QString(AIPrompts::customPromptTemplate()).replace("%@", "Make notes"));
        object.insert("useSystemInstructions", QJsonValue::Null);
        EXPECT_TRUE(read(object)->useSystemInstructions);
        object.insert("description", QJsonValue::Null);
        EXPECT_FALSE(read(object)->description);
        object.insert("unknownKey", "ignored");
        object.insert("id", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
        EXPECT_TRUE(read(object));
    }
    // One way to damage the stored record: the value replaces that of the key, or the key is
    // removed.
    struct Case {
        const char *what;
        QString key;
        QJsonValue value; // undefined removes the key
    };
    const QList<Case> failures{
        {"no triggerWords", "triggerWords", QJsonValue(QJsonValue::Undefined)},
        {"no title", "title", QJsonValue(QJsonValue::Undefined)},
        {"null isActive", "isActive", QJsonValue(QJsonValue::Null)},
        {"icon in capitals", "icon", QJsonValue("DOC.TEXT.FILL")},
        {"unknown icon", "icon", QJsonValue("star.fill")},
        {"id not a UUID", "id", QJsonValue("6ba7b810")},
        {"isPredefined as text", "isPredefined", QJsonValue("false")},
        {"trigger word not text", "triggerWords", QJsonValue(QJsonArray{"ok", 3})},
        {"description a number", "description", QJsonValue(5)},
        {"useSystemInstructions as number", "useSystemInstructions", QJsonValue(1)},
    };
    for (const Case &c : failures) {
        auto object = storedPrompt();
        if (c.value.isUndefined())
            object.remove(c.key);
        else
            object.insert(c.key, c.value);
        auto p = read(object);
        EXPECT_FALSE(p) << c.what;
        // The error exists only when reading failed, hence the check. The path is compared by its
        // beginning, so a path that goes on past the key, such as to an element of triggerWords,
        // is accepted too.
        if (!p)
            EXPECT_TRUE(p.error().codingPath.startsWith(c.key)) << c.what;
    }
}

TEST(CustomPromptJson, OneBadElementFailsTheWholeList)
{
    auto broken = storedPrompt();
    broken.remove("triggerWords");
    // The broken record comes third, so the zero-based path must start with [2]. The two good ones
    // before it are not returned as a partial list.
    auto result = CustomPrompt::listFromJson(QJsonValue(QJsonArray{storedPrompt(), storedPrompt(), broken}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, DecodingError::Kind::KeyNotFound);
    EXPECT_EQ(result.error().codingPath, QStringLiteral("[2].triggerWords"));
    EXPECT_FALSE(CustomPrompt::listFromJson(QJsonValue(QJsonArray{storedPrompt(), 7})));
    // The byte array overload also has to parse the text, and a syntax error is returned as a
    // failure just like a bad element.
    EXPECT_FALSE(CustomPrompt::listFromJson(QByteArrayLiteral("not json")));
}

TEST(PredefinedPrompts, DefaultAndAssistant)
{
    const auto prompts = PredefinedPrompts::createDefaultPrompts();
    ASSERT_EQ(prompts.size(), 2);
    const CustomPrompt &def = prompts.at(0);
    const CustomPrompt &assistant = prompts.at(1);
    // These ids are literal on purpose: prompts already stored refer to them, so a change would
    // break the match between stored and built-in prompts.
    EXPECT_EQ(def.id.toString(QUuid::WithoutBraces), QStringLiteral("00000000-0000-0000-0000-000000000001"));
    EXPECT_EQ(assistant.id.toString(QUuid::WithoutBraces), QStringLiteral("00000000-0000-0000-0000-000000000002"));
    EXPECT_EQ(def.id, PredefinedPrompts::defaultPromptId());
    EXPECT_EQ(assistant.id, PredefinedPrompts::assistantPromptId());
    EXPECT_EQ(def.title, QStringLiteral("Default"));
    EXPECT_EQ(assistant.title, QStringLiteral("Assistant"));
    EXPECT_EQ(def.icon, PromptIcon::sealedFill);
    EXPECT_EQ(assistant.icon, PromptIcon::chatFill);
    EXPECT_EQ(def.description, QStringLiteral("Default mode to improved clarity and accuracy of the transcription"));
    EXPECT_EQ(assistant.description, QStringLiteral("AI assistant that provides direct answers to queries"));
    for (const auto &p : prompts) {
        EXPECT_TRUE(p.isPredefined);
        EXPECT_FALSE(p.isActive);
        EXPECT_TRUE(p.triggerWords.isEmpty());
    }
    EXPECT_TRUE(def.useSystemInstructions);
    EXPECT_FALSE(assistant.useSystemInstructions);
    EXPECT_EQ(def.promptText, PromptTemplates::all().first().promptText);
    EXPECT_EQ(def.finalPromptText(), QString(AIPrompts::customPromptTemplate()).replace("%@", def.promptText));
    // The assistant's text is complete by itself; with useSystemInstructions on, it would be put
    // inside the wrapper and this equality would fail.
    EXPECT_EQ(assistant.finalPromptText(), AIPrompts::assistantMode());
    // Equality includes the id, so two calls agree because the ids are fixed.
    EXPECT_EQ(PredefinedPrompts::createDefaultPrompts(), prompts);
}

TEST(PromptTemplates, FiveTemplatesWithTheirStructure)
{
    // Read twice to separate what is stable, the content and order, from what is new on each read,
    // the ids.
    const auto first = PromptTemplates::all();
    const auto second = PromptTemplates::all();
    ASSERT_EQ(first.size(), 5);
    ASSERT_EQ(second.size(), 5);
    struct Expected {
        const char *title;
        PromptIcon icon;
        const char *firstSentence;
        // The number of rules, not the last number: 9 stands for rules 0 to 8.
        int rules;
    };
    const Expected expected[] = {
        {"System Default", PromptIcon::sealedFill, "You are tasked to clean up text in the <TRANSCRIPT> tag.", 9},
        {"Chat", PromptIcon::chatFill, "You are tasked to clean up text in the <TRANSCRIPT> tag.", 8},
        {"Email", PromptIcon::emailFill, "You are tasked to clean up text in the <TRANSCRIPT> tag.", 10},
        {"Vibe Coding", PromptIcon::codeFill, "Clean up the <TRANSCRIPT> text from a programming session.", 7},
        {"Rewrite", PromptIcon::pencilFill,
         "You are tasked to rewrite the text in the <TRANSCRIPT> text with enhanced clarity and improved sentence "
         "structure.",
         13},
    };
    for (int i = 0; i < 5; ++i) {
        const auto &t = first.at(i);
        EXPECT_EQ(t.title, QString::fromUtf8(expected[i].title));
        EXPECT_EQ(t.icon, expected[i].icon) << expected[i].title;
        EXPECT_TRUE(t.promptText.startsWith(QString::fromUtf8(expected[i].firstSentence))) << expected[i].title;
        // The rules run from "Primary Rules:" to the examples (whose outputs may be lists too).
        QString rules = t.promptText.mid(t.promptText.indexOf(QStringLiteral("Primary Rules:")));
        // Cuts off the examples, whose numbered lines would otherwise be counted as rules. If the
        // marker is missing, indexOf gives -1 and left(-1) keeps the whole rest. A missing
        // "Primary Rules:" heading is caught by the contains check below.
        rules = rules.left(rules.indexOf(QStringLiteral("\nExamples:")));
        EXPECT_EQ(ruleNumbers(rules), range(expected[i].rules)) << expected[i].title;
        EXPECT_TRUE(t.promptText.contains(QStringLiteral("\nPrimary Rules:\n"))) << expected[i].title;
        EXPECT_FALSE(t.description.isEmpty());
        // A second read: same content, new ids.
        EXPECT_EQ(second.at(i).title, t.title);
        EXPECT_EQ(second.at(i).promptText, t.promptText);
        EXPECT_EQ(second.at(i).icon, t.icon);
        EXPECT_EQ(second.at(i).description, t.description);
        EXPECT_NE(second.at(i).id, t.id);
    }
    EXPECT_EQ(first.at(1).description, QStringLiteral("Casual chat-style formatting"));
    EXPECT_TRUE(first.at(1).promptText.contains(QStringLiteral("\nExamples:\n")));
    // This character lies outside the 16-bit range and takes two QChars, so it is built from
    // UCS-4; the bullet below fits into one.
    EXPECT_TRUE(first.at(1).promptText.contains(QString::fromUcs4(U"\U0001F642")));
    EXPECT_EQ(first.at(2).promptText.count(QStringLiteral("[Your Name]")), 3);
    EXPECT_TRUE(first.at(0).promptText.contains(QStringLiteral("<CONTEXT_INFORMATION>")));
    EXPECT_TRUE(first.at(3).promptText.contains(QStringLiteral("<CONTEXT_INFORMATION>")));
    EXPECT_TRUE(first.at(0).promptText.contains(QChar(0x2022)));
}

TEST(PredefinedPrompts, RefreshKeepsTheUsersChoicesAndAddsWhatIsMissing)
{
    CustomPrompt mine{.title = QStringLiteral("Mine"), .promptText = QStringLiteral("x"), .description = std::nullopt};
    // Starts from the real built-in prompt, so the fixed id is kept while title and text are
    // changed. The refresh therefore cannot recognise it by either of those.
    CustomPrompt oldDefault = PredefinedPrompts::createDefaultPrompts().first();
    oldDefault.promptText = QStringLiteral("an older built-in text");
    oldDefault.title = QStringLiteral("Old title");
    oldDefault.triggerWords = {QStringLiteral("clean up")};
    oldDefault.isActive = true;

    // The list has a user prompt, an outdated Default and no Assistant. The result keeps positions
    // 0 and 1 and adds the Assistant at 2. Title and text of the Default are renewed, while
    // trigger words and the active flag stay as the user left them.
    const auto refreshed = PredefinedPrompts::refreshBuiltInPrompts({mine, oldDefault});
    ASSERT_EQ(refreshed.size(), 3);
    EXPECT_EQ(refreshed.at(0), mine);
    const CustomPrompt &def = refreshed.at(1);
    EXPECT_EQ(def.id, PredefinedPrompts::defaultPromptId());
    EXPECT_EQ(def.title, QStringLiteral("Default"));
    EXPECT_EQ(def.promptText, PromptTemplates::all().first().promptText);
    EXPECT_EQ(def.triggerWords, QStringList{QStringLiteral("clean up")});
    EXPECT_TRUE(def.isActive);
    EXPECT_EQ(refreshed.at(2), PredefinedPrompts::createDefaultPrompts().at(1)); // the Assistant, appended
    // Refreshing a refreshed list changes nothing, so repeated runs neither add a second Assistant
    // nor lose the user's settings.
    EXPECT_EQ(PredefinedPrompts::refreshBuiltInPrompts(refreshed), refreshed);
}
