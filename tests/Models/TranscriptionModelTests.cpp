/*
 * Checks the model types, the JSON form of custom models and the built-in table by building values
 * and comparing them with written-out expectations. Two helpers supply a ready custom model and a
 * decodable JSON object, and the JSON tests vary details from there. Decoding gives a result
 * holding either a value or an error, and a failed assert stops a test before the wrong one is
 * read. The table tests compare by position, so adding or moving a built-in row means updating the
 * expected rows, the count of 18 and the fixed indexes together.
 */
#include "Models/PredefinedModels.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSet>

using namespace talvoro;

namespace {
// Serves both as an input table and as the expected result where English alone must be offered.
const LanguageTable englishOnly{{QStringLiteral("en"), QStringLiteral("English")}};

// The default id is drawn anew on each call, so two plain calls give different models; pass an id
// when the test needs to know it. The multilingual flag is false although the table has two
// languages, which lets the JSON test see that the flag is written as given and not worked out
// from the table.
CustomCloudModel sampleCustom(QUuid id = QUuid::createUuid())
{
    return CustomCloudModel(
        id,
        QStringLiteral("my-whisper"),
            QStringLiteral("My Whisper"),
                QStringLiteral("Self-hosted"),
                    QStringLiteral("http://127.0.0.1:9000/v1/audio/transcriptions"),
                        QStringLiteral("sk-secret"),
                                       QStringLiteral("whisper-1"), false,
                                                      LanguageTable{{QStringLiteral("en"), QStringLiteral("English")},
                                                                     {QStringLiteral("de"), QStringLiteral("German")}});
}

// Holds all ten keys with acceptable values, so a test that spoils one key knows that the error
// comes from that key.
QJsonObject validCustomObject()
{
    return QJsonDocument::fromJson(R"({"id":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","name":"n","displayName":"d",
        "description":"x","provider":"Custom","apiEndpoint":"https://e","apiKey":"","modelName":"m",
        "isMultilingualModel":true,"supportedLanguages":{"en":"English"}})")
        .object();
}
} // namespace

TEST(ModelProvider, RawValuesAreExact)
{
    QStringList raws;
    for (auto p : allModelProviders())
        raws << rawValue(p);
    // Comparing whole lists pins the order of the providers as well as the spelling, including the
    // space in "Native Apple".
    EXPECT_EQ(raws, (QStringList{"Local", "Parakeet", "Groq", "ElevenLabs", "Deepgram", "Mistral", "Gemini", "Custom",
                                 "Native Apple"}));
    for (auto p : allModelProviders())
        EXPECT_EQ(modelProviderFromRawValue(rawValue(p)), p);
    // Near misses in case, in spacing and the empty string must all be refused: the lookup neither
    // trims nor folds case.
    for (const char *bad : {"native apple", "NativeApple", "local", "", "Native  Apple"})
        EXPECT_FALSE(modelProviderFromRawValue(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(modelProviderFromJson(QJsonValue(QStringLiteral("groq"))));
    EXPECT_EQ(*modelProviderFromJson(QJsonValue(QStringLiteral("Groq"))), ModelProvider::groq);
}

TEST(LanguageTables, RuleByMultilingualAndProvider)
{
    // Without the multilingual flag the provider makes no difference.
    for (auto p : allModelProviders())
        EXPECT_EQ(PredefinedModels::getLanguageDictionary(false, p), englishOnly) << rawValue(p).toStdString();
    const auto all = PredefinedModels::getLanguageDictionary(true);
    // The count includes the "auto" entry, so the full table is 100 languages plus automatic
    // detection.
    EXPECT_EQ(all.size(), 101);
    EXPECT_EQ(all.value(QStringLiteral("auto")), QStringLiteral("Auto-detect"));
    EXPECT_EQ(all.value(QStringLiteral("yue")), QStringLiteral("Cantonese"));
    EXPECT_EQ(all.value(QStringLiteral("haw")), QStringLiteral("Hawaiian"));
    const auto apple = PredefinedModels::getLanguageDictionary(true, ModelProvider::nativeApple);
    // The native provider has its own table of 11 entries without "auto"; the built-in table test
    // expects the same 11 for its first row.
    EXPECT_EQ(apple.keys(), (QStringList{"ar", "de", "en", "es", "fr", "it", "ja", "ko", "pt", "yue", "zh"}));
    EXPECT_FALSE(apple.contains(QStringLiteral("auto")));
    EXPECT_EQ(PredefinedModels::getLanguageDictionary(true, ModelProvider::groq), all);
}

TEST(ModelKinds, MultilingualRulesAndDerivedValues)
{
    const LanguageTable two{{QStringLiteral("en"), QStringLiteral("English")},
                             {QStringLiteral("fr"), QStringLiteral("French")}};
    struct Case {
        TranscriptionModel model;
        bool multilingual;
    };
    // Parakeet and local models derive the flag from the table: two languages give true, one or
    // none gives false. Cloud and native models keep the flag they are given, so a cloud model
    // with English alone is still multilingual and a native one with two languages is not. An
    // imported model is multilingual even when its name ends in ".en".
    const QList<Case> cases{
        {ParakeetModel("p", "P", "d", "1 MB", 1, 1, 1, englishOnly), false},
        {ParakeetModel("p", "P", "d", "1 MB", 1, 1, 1, two), true},
        {ParakeetModel("p", "P", "d", "1 MB", 1, 1, 1, {}), false},
        {LocalModel("l", "L", "1 MB", englishOnly, "d", 1, 1, 1), false},
        {LocalModel("l", "L", "1 MB", two, "d", 1, 1, 1), true},
        {CloudModel("c", "C", "d", ModelProvider::groq, 1, 1, true, englishOnly), true},
        {NativeAppleModel("a", "A", "d", false, two), false},
        {ImportedLocalModel("ggml-small.en"), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.model.isMultilingualModel(), c.multilingual) << c.model.name().toStdString();
        // The label follows the flag and not the table, so the cloud case with one language still
        // reads "Multilingual".
        EXPECT_EQ(c.model.language(), c.multilingual ? QStringLiteral("Multilingual") : QStringLiteral("English-only"));
    }

    const ImportedLocalModel imported(QStringLiteral("ggml-small.en"));
    EXPECT_EQ(imported.name(), QStringLiteral("ggml-small.en"));
    EXPECT_EQ(imported.displayName(), imported.name());
    EXPECT_EQ(imported.description(), QStringLiteral("Imported local model"));
    EXPECT_EQ(imported.provider(), ModelProvider::local);
    EXPECT_EQ(imported.supportedLanguages().size(), 101);

    const LocalModel tiny("ggml-tiny", "Tiny", "75 MB", two, "d", 1, 1, 1);
    // The file name is the model name plus ".bin", and the download address ends in that same file
    // name, so renaming a local model also changes what is fetched.
    EXPECT_EQ(tiny.filename(), QStringLiteral("ggml-tiny.bin"));
    EXPECT_TRUE(tiny.downloadURL().endsWith(QStringLiteral("/resolve/main/ggml-tiny.bin")));
    EXPECT_TRUE(tiny.downloadURL().startsWith(LocalModel::repositoryAddress()));

    // Without a table a custom model gets English alone, or everything when multilingual.
    CustomCloudModel single(QUuid::createUuid(), "n", "d", "x", "e", "k", "m", false);
    EXPECT_EQ(single.supportedLanguages(), englishOnly);
    // Leaving out the last argument makes a custom model multilingual, the opposite of the
    // explicit false above.
    CustomCloudModel multi(QUuid::createUuid(), "n", "d", "x", "e", "k", "m");
    EXPECT_TRUE(multi.isMultilingualModel());
    EXPECT_EQ(multi.supportedLanguages().size(), 101);
}

TEST(ModelKinds, EqualityComparesFieldsAndHashUsesIdOnly)
{
    const LocalModel a("l", "L", "1 MB", englishOnly, "d", 1, 1, 1);
    const LocalModel b("l", "L", "1 MB", englishOnly, "d", 1, 1, 1);
    // Equal arguments do not make equal models, while a copy equals its source: what tells them
    // apart is made at construction and carried along by copying.
    EXPECT_NE(a, b);
    const LocalModel copy = a;
    EXPECT_EQ(copy, a);
    EXPECT_EQ(qHash(TranscriptionModel(copy)), qHash(TranscriptionModel(a)));

    const QUuid id = QUuid::createUuid();
    const CustomCloudModel one(id, "n", "d", "x", "https://one", "", "m");
    const CustomCloudModel two(id, "n", "d", "x", "https://two", "", "m");
    // Only the endpoint differs here. The models are unequal yet share a hash, which hashing
    // permits: equal values must hash alike, but not the reverse. A hash set would therefore hold
    // both, and an edited model keeps its hash as long as its id stays.
    EXPECT_NE(TranscriptionModel(one), TranscriptionModel(two));
    EXPECT_EQ(qHash(TranscriptionModel(one)), qHash(TranscriptionModel(two)));
    EXPECT_EQ(std::hash<TranscriptionModel>{}(one), std::hash<TranscriptionModel>{}(two));
    // The kind of model counts too: a cloud model with the same id and the custom provider is not
    // equal to a custom model.
    EXPECT_NE(TranscriptionModel(CloudModel(id, "n", "d", "x", ModelProvider::custom, 1, 1, true, {})),
              TranscriptionModel(one));
}

TEST(CustomCloudModelJson, WritesTheTenKeysWithoutTheSecret)
{
    // Given in lower case so that the upper-case text expected below proves that writing converts
    // it.
    const QUuid id = QUuid::fromString(QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    const auto model = sampleCustom(id);
    const QJsonObject json = model.toJson();
    QStringList keys = json.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"apiEndpoint", "apiKey", "description", "displayName", "id", "isMultilingualModel",
                                 "modelName", "name", "provider", "supportedLanguages"}));
    EXPECT_EQ(json.value("id").toString(), QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"));
    EXPECT_EQ(json.value("provider").toString(), QStringLiteral("Custom"));
    EXPECT_EQ(json.value("apiKey").toString(), QString());
    // toString() also yields an empty string for a missing or non-text value, so this check is
    // what shows that the key is present as text. Decoding fails without it.
    EXPECT_TRUE(json.value("apiKey").isString());
    EXPECT_EQ(json.value("isMultilingualModel"), QJsonValue(false));
    EXPECT_EQ(json.value("supportedLanguages").toObject().value("de").toString(), QStringLiteral("German"));

    // Round trip: equal but for the key, which comes back empty.
    const QByteArray text = QJsonDocument(CustomCloudModel::listToJson({model, sampleCustom()})).toJson();
    // Reads back the text form, so this covers parsing as well as the object mapping.
    auto decoded = CustomCloudModel::listFromJson(text);
    ASSERT_TRUE(decoded) << decoded.error().message.toStdString();
    ASSERT_EQ(decoded->size(), 2);
    EXPECT_EQ(decoded->first().apiKey(), QString());
    // Blanking the key on the original makes the two equal, and the next check shows that the key
    // does take part in equality.
    EXPECT_EQ(decoded->first(), model.withApiKey(QString()));
    EXPECT_NE(decoded->first(), model);
}

TEST(CustomCloudModelJson, DecodingRules)
{
    {
        auto object = validCustomObject();
        // A provider in the input has no effect: "Groq" still decodes as custom, and so may the
        // key be absent. Unknown keys are skipped.
        object.insert("provider", "Groq");
        object.insert("somethingNew", 42);
        auto decoded = CustomCloudModel::fromJson(object);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->provider(), ModelProvider::custom);
        object.remove("provider");
        ASSERT_TRUE(CustomCloudModel::fromJson(object));
        // Writing blanks the key but reading keeps one that is there, so the two directions are
        // deliberately not mirror images.
        object.insert("apiKey", "sk-in-backup");
        EXPECT_EQ(CustomCloudModel::fromJson(object)->apiKey(), QStringLiteral("sk-in-backup"));
    }
    struct Case {
        const char *what;
        QString key;
        QJsonValue value; // undefined removes the key
        DecodingError::Kind kind;
    };
    // The error kinds separate four situations: a key that is absent, a null, a value of the wrong
    // JSON type, and a value of the right type with unusable content. The braced id belongs to the
    // last; QUuid itself reads braces, so the decoder has to be stricter than QUuid.
    const QList<Case> failures{
        {"no apiKey", "apiKey", QJsonValue(QJsonValue::Undefined), DecodingError::Kind::KeyNotFound},
        {"no name", "name", QJsonValue(QJsonValue::Undefined), DecodingError::Kind::KeyNotFound},
        {"boolean as text", "isMultilingualModel", QJsonValue("true"), DecodingError::Kind::TypeMismatch},
        {"id that is no UUID", "id", QJsonValue("not-a-uuid"), DecodingError::Kind::DataCorrupted},
        {"id with braces", "id", QJsonValue("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"),
         DecodingError::Kind::DataCorrupted},
        {"languages not an object", "supportedLanguages", QJsonValue(QJsonArray{"en"}),
         DecodingError::Kind::TypeMismatch},
        {"language name not text", "supportedLanguages", QJsonValue(QJsonObject{{"en", 1}}),
         DecodingError::Kind::TypeMismatch},
        {"null endpoint", "apiEndpoint", QJsonValue(QJsonValue::Null), DecodingError::Kind::ValueNotFound},
    };
    for (const Case &c : failures) {
        auto object = validCustomObject();
        if (c.value.isUndefined())
            object.remove(c.key);
        else
            object.insert(c.key, c.value);
        auto decoded = CustomCloudModel::fromJson(object);
        ASSERT_FALSE(decoded) << c.what;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.what;
        // Compares only the start of the path, which leaves room for an error inside
        // supportedLanguages to point deeper than the key.
        EXPECT_TRUE(decoded.error().codingPath.startsWith(c.key)) << c.what;
    }
    // Upper- and lower-case ids both read.
    auto upper = validCustomObject();
    upper.insert("id", "1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    EXPECT_EQ(CustomCloudModel::fromJson(upper)->id(), CustomCloudModel::fromJson(validCustomObject())->id());
}

TEST(CustomCloudModelJson, OneBadElementFailsTheWholeList)
{
    // The spoiled element sits between two good ones, so the path must carry its zero-based index,
    // [1], in front of the key, and the good elements must not be returned as a partial list.
    auto bad = validCustomObject();
    bad.insert("isMultilingualModel", "yes");
    const QJsonArray list{validCustomObject(), bad, validCustomObject()};
    auto decoded = CustomCloudModel::listFromJson(QJsonValue(list));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().codingPath, QStringLiteral("[1].isMultilingualModel"));
    // Broken JSON text and a lone object in place of an array both fail, whereas an empty array is
    // a successful result.
    EXPECT_FALSE(CustomCloudModel::listFromJson(QByteArrayLiteral("[{")));
    EXPECT_FALSE(CustomCloudModel::listFromJson(QJsonValue(validCustomObject())));
    EXPECT_TRUE(CustomCloudModel::listFromJson(QByteArrayLiteral("[]")));
}

TEST(PredefinedModels, BuiltInTable)
{
    // Expected values for one built-in model; languages is the size of its table: 101 for the full
    // one, 11 for the native one, 1 for English alone.
    struct Row {
        const char *name, *displayName;
        ModelProvider provider;
        bool multilingual;
        int languages;
    };
    using P = ModelProvider;
    // The order matters, since row i is compared with table entry i.
    const Row rows[] = {
        {"apple-speech", "Apple Speech", P::nativeApple, true, 11},
        {"parakeet-tdt-0.6b-v2", "Parakeet V2", P::parakeet, false, 1},
        {"parakeet-tdt-0.6b-v3", "Parakeet V3", P::parakeet, true, 101},
        {"ggml-tiny", "Tiny", P::local, true, 101},
        {"ggml-tiny.en", "Tiny (English)", P::local, false, 1},
        {"ggml-base", "Base", P::local, true, 101},
        {"ggml-base.en", "Base (English)", P::local, false, 1},
        {"ggml-large-v2", "Large v2", P::local, true, 101},
        {"ggml-large-v3", "Large v3", P::local, true, 101},
        {"ggml-large-v3-turbo", "Large v3 Turbo", P::local, true, 101},
        {"ggml-large-v3-turbo-q5_0", "Large v3 Turbo (Quantized)", P::local, true, 101},
        {"whisper-large-v3-turbo", "Whisper Large v3 Turbo (Groq)", P::groq, true, 101},
        {"scribe_v1", "Scribe v1 (ElevenLabs)", P::elevenLabs, true, 101},
        {"nova-2", "Nova (Deepgram)", P::deepgram, true, 101},
        {"nova-3-medical", "Nova-3 Medical (Deepgram)", P::deepgram, false, 1},
        {"voxtral-mini-latest", "Voxtral Mini (Mistral)", P::mistral, true, 101},
        {"gemini-2.5-pro", "Gemini 2.5 Pro", P::gemini, true, 101},
        {"gemini-2.5-flash", "Gemini 2.5 Flash", P::gemini, true, 101},
    };
    const auto &table = PredefinedModels::predefinedModels();
    // Stops the test on a wrong size, because the loop and the fixed indexes below would otherwise
    // read past the end.
    ASSERT_EQ(table.size(), 18);
    QSet<QUuid> ids;
    for (int i = 0; i < 18; ++i) {
        const auto &m = table.at(i);
        EXPECT_EQ(m.name(), QString::fromUtf8(rows[i].name)) << i;
        EXPECT_EQ(m.displayName(), QString::fromUtf8(rows[i].displayName)) << i;
        EXPECT_EQ(m.provider(), rows[i].provider) << i;
        EXPECT_EQ(m.isMultilingualModel(), rows[i].multilingual) << i;
        EXPECT_EQ(m.supportedLanguages().size(), rows[i].languages) << i;
        EXPECT_FALSE(m.description().isEmpty()) << i;
        ids.insert(m.id());
    }
    // A set drops duplicates, so 18 remaining entries mean that no two models share an id.
    EXPECT_EQ(ids.size(), 18);

    // Spot checks of the numeric columns and descriptions.
    const auto *v3 = table.at(8).as<LocalModel>();
    // The typed access gives a pointer, tested before use; index 8 must be ggml-large-v3, a local
    // model.
    ASSERT_TRUE(v3);
    EXPECT_EQ(v3->size(), QStringLiteral("2.9 GB"));
    EXPECT_DOUBLE_EQ(v3->speed(), 0.3);
    EXPECT_DOUBLE_EQ(v3->accuracy(), 0.98);
    EXPECT_DOUBLE_EQ(v3->ramUsage(), 3.9);
    EXPECT_EQ(v3->description(), QStringLiteral("Large model v3, very slow but most accurate"));
    const auto *v2 = table.at(1).as<ParakeetModel>();
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->size(), QStringLiteral("474 MB"));
    EXPECT_DOUBLE_EQ(v2->ramUsage(), 0.8);
    const auto *groq = table.at(11).as<CloudModel>();
    ASSERT_TRUE(groq);
    EXPECT_DOUBLE_EQ(groq->speed(), 0.65);
    EXPECT_EQ(groq->description(),
              QStringLiteral("Whisper Large v3 Turbo model with Groq's lightning-speed inference"));
    EXPECT_EQ(table.at(0).description(),
              QStringLiteral("Uses the native Apple Speech framework for transcription. Requires macOS 26."));
}

TEST(PredefinedModels, ModelsListsCustomModelsAfterTheBuiltInRows)
{
    // An empty custom list leaves just the built-in rows.
    auto first = PredefinedModels::models({});
    ASSERT_EQ(first.size(), 18);
    EXPECT_EQ(first.first().name(), QStringLiteral("apple-speech"));
    EXPECT_EQ(first.last().name(), QStringLiteral("gemini-2.5-flash"));

    QList<CustomCloudModel> custom{sampleCustom()};
    auto second = PredefinedModels::models(custom);
    ASSERT_EQ(second.size(), 19);
    EXPECT_EQ(second.last(), TranscriptionModel(custom.first()));
    // Built-in ids stay the same from one call to the next, so an id taken from one list can be
    // looked up in another.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(second.at(i).id(), first.at(i).id());
}
