#include "EnhancementTestSupport.h"

#include "Services/AIEnhancementOutputFilter.h"
#include "Services/PromptDetectionService.h"

#include <QJsonArray>

using namespace talvoro;
using namespace talvoro::testing;

TEST(OutputFilter, RemovesReasoningBlocksAndTrims)
{
    struct Case {
        QString reply, expected;
    };
    const Case cases[] = {
        {u"<think>plan the answer</think>The answer."_qs, u"The answer."_qs},
        {u"<thinking>line one\nline two</thinking>\n\nThe answer."_qs, u"The answer."_qs},
        {u"<think>a</think>word<think>b</think>"_qs, u"word"_qs},
        {u"<thinking>x</thinking>A<think>y</think>B<reasoning>z</reasoning>C"_qs, u"ABC"_qs},
        {u"one <think>x</think> two"_qs, u"one  two"_qs}, // inner blanks stay
        {u"<think>never closed. The answer."_qs, u"<think>never closed. The answer."_qs},
        {u"<Think>x</Think>answer"_qs, u"<Think>x</Think>answer"_qs},
        {u"<think class=\"a\">x</think>answer"_qs, u"<think class=\"a\">x</think>answer"_qs},
        {u"<think>a<think>b</think>c</think>d"_qs, u"c</think>d"_qs},
        {u"<thinking>not a think block</thinking>rest"_qs, u"rest"_qs},
        {u"<think>only</think>"_qs, u""_qs},
        {u"  \n\t "_qs, u""_qs},
        {u""_qs, u""_qs},
        {u"\u00a0\u2003Answer\u2028"_qs, u"Answer"_qs}, // Unicode white space at the ends
    };
    for (const Case &c : cases)
        EXPECT_EQ(AIEnhancementOutputFilter::filter(c.reply), c.expected) << c.reply.toStdString();
}

TEST(TriggerWords, DetectionAndStrippingRules)
{
    struct Case {
        QString text;
        QStringList words;
        std::optional<QString> word; // the detected word (nothing: no detection)
        QString stripped;
    };
    const Case cases[] = {
        {u"Note, buy milk."_qs, {u"note"_qs}, u"note"_qs, u"Buy milk."_qs},
        {u"buy milk, note."_qs, {u"note"_qs}, u"note"_qs, u"Buy milk"_qs},
        {u"buy milk, NOTE."_qs, {u"Note"_qs}, u"Note"_qs, u"Buy milk"_qs}, // the list's spelling
        {u"notebook sale"_qs, {u"note"_qs}, {}, {}},
        {u"note5 items"_qs, {u"note"_qs}, {}, {}},
        {u"note's content"_qs, {u"note"_qs}, u"note"_qs, u"'s content"_qs},
        {u"note-taking tips"_qs, {u"note"_qs}, u"note"_qs, u"-taking tips"_qs},
        {u"a note in the middle"_qs, {u"note"_qs}, {}, {}},
        {u"buy milk note ."_qs, {u"milk"_qs, u"note"_qs}, {}, {}}, // the blank stops the final mark's removal
        {u"buy milk note?!."_qs, {u"note"_qs}, u"note"_qs, u"Buy milk"_qs},
        {u"  Note.  "_qs, {u"note"_qs}, u"note"_qs, u""_qs},
        {u"note"_qs, {u"note"_qs}, u"note"_qs, u""_qs},
        {u"note buy milk note"_qs, {u"note"_qs}, u"note"_qs, u"Buy milk"_qs},
        {u"hello there bye"_qs, {u"hello"_qs, u"bye"_qs}, u"bye"_qs, u"Hello there"_qs},              // the end first
        {u"please take a note"_qs, {u"note"_qs, u"take a note"_qs}, u"take a note"_qs, u"Please"_qs}, // longest first
        {u"anything"_qs, {u"  "_qs, u""_qs}, {}, {}},
        {u"Note: buy milk"_qs, {u"  note "_qs}, u"note"_qs, u"Buy milk"_qs},
        {u"ÜBER, das Wetter"_qs, {u"über"_qs}, u"über"_qs, u"Das Wetter"_qs},
        {u"über, ßtraße"_qs, {u"Über"_qs}, u"Über"_qs, u"SStraße"_qs}, // full upper-case mapping
        {u"Überblick heute"_qs, {u"über"_qs}, {}, {}},
        {u"e\u0301crire, bonjour"_qs, {u"e\u0301crire"_qs}, u"e\u0301crire"_qs, u"Bonjour"_qs},
        {u"réunion\n\n, agenda"_qs, {u"réunion"_qs}, u"réunion"_qs, u"Agenda"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto found = PromptDetectionService::detectAndStripTriggerWord(c.text, c.words);
        ASSERT_EQ(found.has_value(), c.word.has_value());
        if (found) {
            EXPECT_EQ(found->first, *c.word);
            EXPECT_EQ(found->second, c.stripped);
        }
    }
}

TEST(VocabularyContext, BuiltInWordsThenTheUsersInStoredOrder)
{
    const QString builtIn = u"Important Vocabulary: "_qs + DictionaryContextService::predefinedWords;
    const auto item = [](const char *word) {
        return QJsonObject{{u"id"_qs, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                           {u"word"_qs, QString::fromUtf8(word)},
                           {u"dateAdded"_qs, 756000000.5}};
    };
    QJsonObject legacy = item("Qt");
    legacy.insert(u"isEnabled"_qs, false);
    QJsonObject noDate = item("x");
    noDate.remove(u"dateAdded"_qs);
    struct Case {
        const char *name;
        std::optional<QByteArray> stored;
        QString expected;
    };
    const auto json = [](const QJsonArray &array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); };
    const Case cases[] = {
        {"nothing stored", std::nullopt, builtIn},
        {"empty list", json({}), builtIn},
        {"two words", json({item("Kubernetes"), item("Ïda")}), builtIn + u", Kubernetes, Ïda"_qs},
        {"a built-in word again", json({item("Talvoro")}), builtIn + u", Talvoro"_qs},
        {"an empty word", json({item("a"), item(""), item("b")}), builtIn + u", a, , b"_qs},
        {"legacy key ignored", json({legacy}), builtIn + u", Qt"_qs},
        {"one record without a date", json({item("ok"), noDate}), builtIn},
        {"not JSON", QByteArray("[{"), builtIn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = platform::Settings::makeInMemory();
        if (c.stored)
            settings->setData(u"CustomDictionaryItems"_qs, *c.stored);
        EXPECT_EQ(DictionaryContextService(*settings).getDictionaryContext(), c.expected);
    }
    EXPECT_EQ(DictionaryContextService::predefinedWords.split(u", "_qs).size(), 19);
}
