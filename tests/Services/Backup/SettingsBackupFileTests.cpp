#include "Services/SettingsBackupFile.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace talvoro;
using namespace talvoro::backup;

namespace {

const char *const minimalRoot = R"({"version": "1.0.0", "customPrompts": [], "powerModeConfigs": []})";

// The minimal root with extra members spliced in before the closing brace.
QByteArray rootWith(const char *members)
{
    QByteArray text(minimalRoot);
    text.chop(1);
    return text + ", " + members + "}";
}

const char *const prompt =
    R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "title": "Notes", "promptText": "Tidy.", "isActive": false,
        "icon": "note", "isPredefined": false, "triggerWords": ["notes"], "useSystemInstructions": true})";

TEST(SettingsBackupFile, ReadsTheMinimalDocumentWithEveryOptionalPartAbsent)
{
    const auto decoded = decode(minimalRoot);
    ASSERT_TRUE(decoded) << decoded.error().description().toStdString();
    EXPECT_EQ(decoded->version, QStringLiteral("1.0.0"));
    EXPECT_TRUE(decoded->customPrompts.isEmpty());
    EXPECT_FALSE(decoded->dictionaryItems);
    EXPECT_FALSE(decoded->wordReplacements);
    EXPECT_FALSE(decoded->generalSettings);
    EXPECT_FALSE(decoded->customEmojis);
    EXPECT_FALSE(decoded->customCloudModels);
}

TEST(SettingsBackupFile, RejectsADocumentOfTheWrongFormAsAWhole)
{
    struct Case {
        QByteArray json;
        const char *fragment; // of the error's description
    };
    const QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');
    const Case cases[] = {
        {"", "empty"},
        {"not json", "not valid JSON"},
        {"[]", "not a JSON object"},
        {R"("text")", "not a JSON object"},
        {R"({"customPrompts": [], "powerModeConfigs": []})", "\"version\""},
        {R"({"version": "1", "customPrompts": null, "powerModeConfigs": []})", "\"customPrompts\" is null"},
        {R"({"version": "1", "customPrompts": []})", "\"powerModeConfigs\""},
        {R"({"version": 1, "customPrompts": [], "powerModeConfigs": []})", "Expected text for \"version\""},
        {rootWith(R"("generalSettings": {"isMenuBarOnly": "yes"})"), "generalSettings.isMenuBarOnly"},
        {rootWith(R"("generalSettings": {"transcriptionRetentionMinutes": 1.5})"), "whole number"},
        {rootWith(R"("generalSettings": {"audioRetentionPeriod": 9223372036854775808})"), "64-bit"},
        {rootWith(R"("generalSettings": {"audioRetentionPeriod": 1e30})"), "whole number"},
        // Past 64 bits the parser gives a double that rounds into range: still refused.
        {rootWith(R"("generalSettings": {"transcriptionRetentionMinutes": -9223372036854775809})"), "64-bit"},
        {rootWith(R"("generalSettings": {"audioRetentionPeriod": 18446744073709551616})"), "64-bit"},
        {rootWith(R"("generalSettings": {"audioRetentionPeriod": -9.3e18})"), "64-bit"},
        {rootWith(R"("generalSettings": {"audioRetentionPeriod": "7"})"), "whole number"},
        {rootWith(R"("generalSettings": {"recorderType": 2})"), "generalSettings.recorderType"},
        {rootWith(R"("generalSettings": [])"), "Expected an object for \"generalSettings\""},
        {rootWith(R"("generalSettings": {"toggleMiniRecorderShortcut": {"carbonKeyCode": 49}})"),
         "toggleMiniRecorderShortcut.carbonModifiers"},
        {rootWith(R"("customEmojis": "🚀")"), "Expected an array for \"customEmojis\""},
        {rootWith(R"("customEmojis": ["🚀", 3])"), "customEmojis[1]"},
        {rootWith(R"("wordReplacements": {"teh": 1})"), "wordReplacements.teh"},
        {rootWith(R"("wordReplacements": ["teh"])"), "Expected an object"},
        {rootWith(R"("dictionaryItems": [{"id": "nope", "word": "Talvoro", "dateAdded": 1}])"), "not a UUID"},
        {rootWith(R"("dictionaryItems": [{"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "word": "x"}])"), "dateAdded"},
        {R"({"version": "1", "powerModeConfigs": [], "customPrompts": [)" +
             QByteArray(prompt).replace("\"note\"", "\"rocket\"") + "]}",
         "customPrompts[0]"},
        {rootWith(R"("customCloudModels": [{"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "name": "n",
             "displayName": "N", "description": "", "apiEndpoint": "https://example.org", "modelName": "m",
             "isMultilingualModel": true, "supportedLanguages": {}}])"),
         "apiKey"},
        {R"({"version": "1", "customPrompts": [], "powerModeConfigs": [], "x": )" + deep + "}", "deep"},
        {"{\"version\": \"\xff\", \"customPrompts\": [], \"powerModeConfigs\": []}", "not valid JSON"},
    };
    for (const Case &c : cases) {
        const auto decoded = decode(c.json);
        ASSERT_FALSE(decoded) << c.json.left(200).toStdString();
        EXPECT_TRUE(decoded.error().description().contains(QString::fromUtf8(c.fragment)))
            << c.json.left(200).toStdString() << "\n  gave: " << decoded.error().description().toStdString();
    }
}

TEST(SettingsBackupFile, ReadsIntegersExactlyAndIgnoresUnknownMembersEverywhere)
{
    const QByteArray json = rootWith(R"(
        "futureMember": {"anything": [1, 2.5, null]},
        "generalSettings": {
            "transcriptionRetentionMinutes": 9223372036854775807,
            "audioRetentionPeriod": -9223372036854775808,
            "toggleMiniRecorderShortcut": {"carbonKeyCode": 49, "carbonModifiers": 2048.0, "note": true},
            "toggleMiniRecorderShortcut2": null,
            "selectedHotkey1RawValue": "capsLock",
            "recorderType": "floating",
            "somethingNew": 1
        },
        "dictionaryItems": [{"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "word": "Talvoro",
                             "dateAdded": 757382400.25, "isEnabled": "legacy"}],
        "customCloudModels": [{"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "name": "n", "displayName": "N",
            "description": "", "apiEndpoint": "https://example.org", "apiKey": "", "modelName": "m",
            "isMultilingualModel": true, "supportedLanguages": {"en": "English"}, "provider": 42}])");
    const auto decoded = decode(json);
    ASSERT_TRUE(decoded) << decoded.error().description().toStdString();
    const GeneralSettings &g = *decoded->generalSettings;
    EXPECT_EQ(g.transcriptionRetentionMinutes, std::numeric_limits<qint64>::max());
    EXPECT_EQ(g.audioRetentionPeriod, std::numeric_limits<qint64>::min());
    EXPECT_EQ(g.toggleMiniRecorderShortcut, (ShortcutValue{49, 2048}));
    EXPECT_FALSE(g.toggleMiniRecorderShortcut2) << "null is absent, so a file cannot clear a shortcut";
    EXPECT_EQ(g.selectedHotkey1RawValue, QStringLiteral("capsLock")) << "form only: the import decides";
    EXPECT_EQ(g.recorderType, QStringLiteral("floating"));
    EXPECT_FALSE(g.isMenuBarOnly);
    ASSERT_EQ(decoded->dictionaryItems->size(), 1);
    EXPECT_EQ(decoded->dictionaryItems->first().dateAdded, 757382400.25);
    ASSERT_EQ(decoded->customCloudModels->size(), 1);
    EXPECT_EQ(decoded->customCloudModels->first().supportedLanguages().value(QStringLiteral("en")),
                                                                             QStringLiteral("English"));
}

TEST(SettingsBackupFile, WritesAPrettyDocumentWithoutNullsOrKeysThatReadsBackTheSame)
{
    ExportedSettings document;
    document.version = QStringLiteral("2.1.0");
    document.customPrompts.append(CustomPrompt::fromJson(QJsonDocument::fromJson(prompt).object()).value());
    document.dictionaryItems =
        QList<DictionaryItem>{{QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")),
                                                 QStringLiteral("Talvoro"), 757382400.5}};
    document.wordReplacements = QMap<QString, QString>{{QStringLiteral("teh,hte"), QStringLiteral("the")}};
    GeneralSettings general;
    general.toggleMiniRecorderShortcut = ShortcutValue{49, 2048};
    general.transcriptionRetentionMinutes = std::numeric_limits<qint64>::max();
    general.isMenuBarOnly = false;
    general.recorderType = QStringLiteral("notch");
    document.generalSettings = general;
    document.customEmojis = QStringList{QStringLiteral("🦊")};
    document.customCloudModels = QList<CustomCloudModel>{CustomCloudModel(
        QUuid::createUuid(), QStringLiteral("whisper-1"),
                                            QStringLiteral("Mine"), QString(),
                                                           QStringLiteral("https://asr.example.org/v1"),
                                                                          QStringLiteral("sk-secret"),
                                                                                         QStringLiteral("whisper-1"))};

    const QByteArray bytes = encode(document);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains("\n    \"")) << "pretty printed";
    EXPECT_FALSE(bytes.contains("null"));
    EXPECT_FALSE(bytes.contains("sk-secret"));
    EXPECT_TRUE(bytes.contains("\"apiKey\": \"\""));
    EXPECT_TRUE(bytes.contains("9223372036854775807")) << "64-bit integers are written exactly";
    EXPECT_FALSE(bytes.contains("toggleMiniRecorderShortcut2")) << "absent members are left out";

    const auto decoded = decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().description().toStdString();
    EXPECT_EQ(decoded->version, document.version);
    EXPECT_EQ(decoded->customPrompts, document.customPrompts);
    EXPECT_EQ(decoded->dictionaryItems, document.dictionaryItems);
    EXPECT_EQ(decoded->wordReplacements, document.wordReplacements);
    EXPECT_EQ(decoded->generalSettings, document.generalSettings);
    EXPECT_EQ(decoded->customEmojis, document.customEmojis);
    ASSERT_EQ(decoded->customCloudModels->size(), 1);
    EXPECT_EQ(decoded->customCloudModels->first(), document.customCloudModels->first().withApiKey(QString()));
}

} // namespace
