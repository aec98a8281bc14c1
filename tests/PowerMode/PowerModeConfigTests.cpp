#include "Platform/Settings.h"
#include "PowerMode/PowerModeConfig.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace talvoro;

namespace {

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

const char *minimal = R"({"id":"0b6c1f0e-52a3-4c2e-9d7e-2f1a3b4c5d6e","name":"Mail","emoji":"✉️",
                          "isAIEnhancementEnabled":true,"useScreenCapture":false})";

} // namespace

TEST(PowerModeConfigJson, MinimalObjectReadsWithDeclaredDefaults)
{
    const auto config = PowerModeConfig::fromJson(object(minimal));
    ASSERT_TRUE(config) << config.error().message.toStdString();
    EXPECT_EQ(config->id, QUuid(QStringLiteral("0B6C1F0E-52A3-4C2E-9D7E-2F1A3B4C5D6E")));
    EXPECT_EQ(config->name, QStringLiteral("Mail"));
    EXPECT_FALSE(config->appConfigs.has_value());
    EXPECT_FALSE(config->urlConfigs.has_value());
    EXPECT_FALSE(config->selectedPrompt || config->selectedLanguage || config->selectedAIProvider ||
                 config->selectedAIModel || config->selectedTranscriptionModelName);
    EXPECT_FALSE(config->isAutoSendEnabled);
    EXPECT_TRUE(config->isEnabled);
    EXPECT_FALSE(config->isDefault);

    // Written back: the id in upper case, the absent lists and texts left out.
    const QJsonObject written = config->toJson();
    EXPECT_EQ(written.value("id").toString(), QStringLiteral("0B6C1F0E-52A3-4C2E-9D7E-2F1A3B4C5D6E"));
    for (const char *absent : {"appConfigs", "urlConfigs", "selectedPrompt", "selectedLanguage", "selectedAIProvider",
                               "selectedAIModel", "selectedTranscriptionModelName", "selectedWhisperModel"})
        EXPECT_FALSE(written.contains(QLatin1String(absent))) << absent;
    for (const char *present :
         {"isAutoSendEnabled", "isEnabled", "isDefault", "useScreenCapture", "isAIEnhancementEnabled"})
        EXPECT_TRUE(written.contains(QLatin1String(present))) << present;
}

TEST(PowerModeConfigJson, ReadingRulesByTable)
{
    struct Case {
        const char *name;
        const char *patch;  // keys merged over the minimal object ("null" removes nothing)
        const char *remove; // a key taken out first, or ""
        bool reads;
        const char *modelName; // expected selectedTranscriptionModelName, "" for none
    };
    const Case cases[] = {
        {"no useScreenCapture", "{}", "useScreenCapture", false, ""},
        {"no isAIEnhancementEnabled", "{}", "isAIEnhancementEnabled", false, ""},
        {"no name", "{}", "name", false, ""},
        {"null emoji", R"({"emoji":null})", "", false, ""},
        {"lower-case id", R"({"id":"0b6c1f0e-52a3-4c2e-9d7e-2f1a3b4c5d6e"})", "", true, ""},
        {"id with braces", R"({"id":"{0b6c1f0e-52a3-4c2e-9d7e-2f1a3b4c5d6e}"})", "", false, ""},
        {"number as prompt", R"({"selectedPrompt":5})", "", false, ""},
        {"string as isEnabled", R"({"isEnabled":"yes"})", "", false, ""},
        {"null optional text", R"({"selectedPrompt":null,"isEnabled":null})", "", true, ""},
        {"older model key alone", R"({"selectedWhisperModel":"ggml-base"})", "", true, "ggml-base"},
        {"null new key, older key", R"({"selectedTranscriptionModelName":null,"selectedWhisperModel":"ggml-base"})", "",
         true, "ggml-base"},
        {"both keys: new wins", R"({"selectedTranscriptionModelName":"tiny","selectedWhisperModel":"ggml-base"})", "",
         true, "tiny"},
        {"bad trigger fails all", R"({"appConfigs":[{"id":"0b6c1f0e-52a3-4c2e-9d7e-2f1a3b4c5d6e","appName":"X"}]})", "",
         false, ""},
        {"unknown keys ignored", R"({"colour":"red"})", "", true, ""},
    };
    for (const Case &c : cases) {
        QJsonObject json = object(minimal);
        if (*c.remove)
            json.remove(QLatin1String(c.remove));
        const QJsonObject patch = object(c.patch);
        for (auto it = patch.begin(); it != patch.end(); ++it)
            json.insert(it.key(), it.value());
        const auto config = PowerModeConfig::fromJson(json);
        EXPECT_EQ(bool(config), c.reads) << c.name;
        if (config && c.reads)
            EXPECT_EQ(config->selectedTranscriptionModelName.value_or(QString()), QLatin1String(c.modelName)) << c.name;
    }
}

TEST(PowerModeConfigJson, OlderModelKeyMovesToTheNewOneAndListsRoundTrip)
{
    QJsonObject json = object(minimal);
    json.insert("selectedWhisperModel", "ggml-base.en");
    json.insert("appConfigs", QJsonArray());
    json.insert("urlConfigs",
                QJsonArray{QJsonObject{{"id", "A1B2C3D4-0000-4000-8000-000000000001"}, {"url", "github.com"}}});
    const auto config = PowerModeConfig::fromJson(json);
    ASSERT_TRUE(config);
    const QJsonObject written = config->toJson();
    EXPECT_EQ(written.value("selectedTranscriptionModelName").toString(), QStringLiteral("ggml-base.en"));
    EXPECT_FALSE(written.contains("selectedWhisperModel"));
    EXPECT_TRUE(written.value("appConfigs").isArray());
    EXPECT_TRUE(written.value("appConfigs").toArray().isEmpty());

    const auto list = PowerModeConfig::decodeList(PowerModeConfig::encodeList({*config}));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1);
    ASSERT_TRUE(list->first().appConfigs.has_value());
    EXPECT_TRUE(list->first().appConfigs->isEmpty());
    ASSERT_EQ(list->first().urlConfigs->size(), 1);
    EXPECT_EQ(list->first().urlConfigs->first().url, QStringLiteral("github.com"));
    EXPECT_EQ(list->first().selectedTranscriptionModelName, QStringLiteral("ggml-base.en"));
}

TEST(PowerModeConfig, ConstructionCompletesFromSettingsButReadingDoesNot)
{
    auto settings = platform::Settings::makeInMemory();
    auto make = [&] {
        return PowerModeConfig::make({}, "Code", "💻", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt,
                                     std::nullopt, false, std::nullopt, std::nullopt, false, true, false,
                                     *settings);
    };
    PowerModeConfig empty = make();
    EXPECT_EQ(empty.selectedLanguage, QStringLiteral("en"));
    EXPECT_FALSE(empty.selectedAIProvider.has_value());
    EXPECT_FALSE(empty.selectedTranscriptionModelName.has_value());
    EXPECT_FALSE(empty.id.isNull());

    settings->setString("SelectedLanguage", "de");
    settings->setString("selectedAIProvider", "Gemini");
    settings->setString("CurrentTranscriptionModel", "ggml-small");
    PowerModeConfig filled = make();
    EXPECT_EQ(filled.selectedLanguage, QStringLiteral("de"));
    EXPECT_EQ(filled.selectedAIProvider, QStringLiteral("Gemini"));
    EXPECT_EQ(filled.selectedTranscriptionModelName, QStringLiteral("ggml-small"));
    EXPECT_FALSE(filled.selectedAIModel.has_value());

    // The same configuration read back without a language stays without one.
    QJsonObject json = empty.toJson();
    json.remove("selectedLanguage");
    EXPECT_FALSE(PowerModeConfig::fromJson(json)->selectedLanguage.has_value());
}

TEST(PowerModeConfig, EqualityIsIdentity)
{
    PowerModeConfig a{.name = "A"};
    PowerModeConfig renamed = a;
    renamed.name = "B";
    EXPECT_EQ(a, renamed);
    PowerModeConfig twin = a;
    twin.id = QUuid::createUuid();
    EXPECT_NE(a, twin);
    AppConfig app{.bundleIdentifier = "firefox"};
    AppConfig appCopy = app;
    appCopy.appName = "Other";
    EXPECT_EQ(app, appCopy);
}
