// The Ollama client and the service's operations on it, against a loopback server.
#include "AITestSupport.h"

#include "Support/LogCapture.h"

#include <QJsonObject>

using namespace talvoro;
using namespace talvoro::testing;

namespace {

QByteArray model(const char *name, const char *extraDetails = R"(,"families":["llama"])")
{
    return QByteArray(R"({"name":")") + name +
           R"(","modified_at":"2025-01-02T03:04:05.1Z","size":4661224676,"digest":"abc","details":{"format":"gguf","family":"llama","parameter_size":"8B","quantization_level":"Q4_0")" +
           extraDetails + "}}";
}

QByteArray modelList(const QList<QByteArray> &models)
{
    return "{\"models\":[" + models.join(',') + "]}";
}

class Ollama : public AIServiceTest {
protected:
    OllamaService client() { return OllamaService(*settings, http); }
};

TEST_F(Ollama, StartsFromTheSettingsAndWritesEveryAssignment)
{
    auto fresh = platform::Settings::makeInMemory();
    OllamaService defaults(*fresh, http);
    EXPECT_EQ(defaults.baseURL(), "http://127.0.0.1:11434");
    // One default model: the client's is the provider table's.
    EXPECT_EQ(defaults.selectedModel(), "mistral");
    EXPECT_EQ(defaults.selectedModel(), providerDefaultModel(AIProvider::ollama, *fresh));
    EXPECT_TRUE(fresh->keys().isEmpty());
    defaults.setSelectedModel("llama2");
    EXPECT_EQ(fresh->stringValue("ollamaSelectedModel"), "llama2");
    defaults.setBaseURL("http://127.0.0.1:1/");
    EXPECT_EQ(fresh->stringValue("ollamaBaseURL"), "http://127.0.0.1:1/");
}

TEST_F(Ollama, ConnectionIsAny2xxAnswerOfTheRoot)
{
    auto c = client();
    const QList<std::pair<int, bool>> cases{{200, true},  {204, true},  {299, true},
                                            {301, false}, {404, false}, {500, false}};
    for (const auto &[status, connected] : cases) {
        server.clearRoutes();
        server.on("GET", "/", ScriptedResponse::text(status, "x"));
        await(c.checkConnection());
        EXPECT_EQ(c.isConnected(), connected) << status;
    }
    c.setBaseURL(closedPortURL());
    await(c.checkConnection());
    EXPECT_FALSE(c.isConnected());
    server.clearRequests();
    for (const char *bad : {"", "not a url"}) {
        c.setBaseURL(QString::fromLatin1(bad));
        await(c.checkConnection());
        EXPECT_FALSE(c.isConnected());
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(Ollama, ModelListDecodingAndRefresh)
{
    auto c = client();
    c.setSelectedModel("llama3");
    // The status is not looked at; families may be absent or null.
    server.on(
        "GET", "/api/tags",
        QList<ScriptedResponse>{
            ScriptedResponse::json(500, modelList({model("llama3.1:8b", ""), model("qwen3", R"(,"families":null)")})),
            ScriptedResponse::json(
                200, modelList({model("llama3.1:8b"), R"({"name":"x","modified_at":"","size":1,"details":{}})"})),
            ScriptedResponse::json(200, modelList({})),
        });
    await(c.refreshModels());
    ASSERT_EQ(c.availableModels().size(), 2);
    EXPECT_EQ(c.availableModels()[0].name, "llama3.1:8b");
    EXPECT_EQ(c.availableModels()[0].size, 4661224676);
    EXPECT_EQ(c.availableModels()[0].details.quantization_level, "Q4_0");
    EXPECT_FALSE(c.availableModels()[0].details.families);
    EXPECT_FALSE(c.availableModels()[1].details.families);
    // "llama3" is only a prefix of a listed name: the first listed model is chosen and stored.
    EXPECT_EQ(c.selectedModel(), "llama3.1:8b");
    EXPECT_EQ(settings->stringValue("ollamaSelectedModel"), "llama3.1:8b");
    EXPECT_FALSE(c.isLoadingModels());

    await(c.refreshModels()); // a model without "digest" fails the whole list
    EXPECT_TRUE(c.availableModels().isEmpty());
    EXPECT_EQ(c.selectedModel(), "llama3.1:8b");

    c.setSelectedModel("gone");
    await(c.refreshModels()); // an empty list leaves the choice alone
    EXPECT_EQ(c.selectedModel(), "gone");

    EXPECT_FALSE(OllamaService::decodeModelsResponse("[]"));
    EXPECT_FALSE(OllamaService::decodeModelsResponse(R"({"models":{}})"));
    // Sizes beyond any integer are refused, not converted.
    for (const char *size : {"4.67778e+39", "-1e300", "9223372036854775808"}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(OllamaService::decodeModelsResponse(
            modelList({model("m").replace("4661224676", size)})));
    }
    auto withFamilies = OllamaService::decodeModelsResponse(modelList({model("m")}));
    ASSERT_TRUE(withFamilies);
    EXPECT_EQ(withFamilies->first().details.families, QStringList{"llama"});
}

TEST_F(Ollama, GenerateSendsFiveMembersAndReturnsTheTextAsItCame)
{
    auto c = client();
    c.setSelectedModel("llama3.1:8b");
    server.on("POST", "/api/generate",
              ScriptedResponse::json(200, QByteArray(R"({"response":"\n  Hello there. \n","done":true})")));
    auto answer = await(c.enhance("hello there", QString()));
    ASSERT_TRUE(answer) << answer.error().description.toStdString();
    EXPECT_EQ(*answer, "\n  Hello there. \n");
    const RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_FALSE(request.hasHeader("Authorization"));
    const QJsonObject body = request.json().object();
    EXPECT_EQ(body.keys(), (QStringList{"model", "prompt", "stream", "system", "temperature"}));
    EXPECT_EQ(body.value("model").toString(), "llama3.1:8b");
    EXPECT_EQ(body.value("prompt").toString(), "hello there");
    EXPECT_EQ(body.value("system").toString(), "") << "an empty system prompt is sent";
    EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), 0.3);
    EXPECT_EQ(body.value("stream"), QJsonValue(false));
}

TEST_F(Ollama, GenerateFailures)
{
    struct Case {
        const char *name;
        ScriptedResponse reply;
        OllamaError::Kind kind;
        std::optional<LocalAIError> local;
    };
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    const QList<Case> cases{
        {"404", ScriptedResponse::text(404, "model not found"), OllamaError::Kind::local, LocalAIError::modelNotFound},
        {"500", ScriptedResponse::text(500, "boom"), OllamaError::Kind::local, LocalAIError::serverError},
        {"201", ScriptedResponse::json(201, QByteArray(R"({"response":"x"})")), OllamaError::Kind::local,
         LocalAIError::invalidResponse},
        {"no response member", ScriptedResponse::json(200, QByteArray(R"({"done":true})")), OllamaError::Kind::decoding,
         std::nullopt},
        {"not json", ScriptedResponse::text(200, "hi"), OllamaError::Kind::decoding, std::nullopt},
        {"dropped", dropped, OllamaError::Kind::transport, std::nullopt},
    };
    auto c = client();
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        server.clearRoutes();
        server.on("POST", "/api/generate", k.reply);
        auto answer = await(c.enhance("t", QStringLiteral("s")));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind, k.kind);
        EXPECT_EQ(answer.error().localError, k.local);
        EXPECT_FALSE(answer.error().description.isEmpty());
    }
    server.clearRequests();
    auto absent = await(c.enhance("t", std::nullopt));
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().description, "System prompt is required");
    c.setBaseURL("");
    auto invalid = await(c.enhance("t", std::nullopt));
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().description, "Invalid Ollama server URL");
    EXPECT_EQ(server.requestCount(), 0);
}

class OllamaBridge : public AIServiceTest {};

TEST_F(OllamaBridge, ConnectionCheckAnswersLaterOnTheMainThreadAndNotForAGoneService)
{
    server.on("GET", "/", ScriptedResponse::text(200, ""));
    auto service = makeService();
    const bool validBefore = service->isAPIKeyValid();
    std::optional<bool> verdict;
    service->ollamaService().checkConnection([&](bool ok) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        verdict = ok;
    });
    EXPECT_FALSE(verdict);
    ASSERT_TRUE(QTest::qWaitFor([&] { return verdict.has_value(); }, 5000));
    EXPECT_TRUE(*verdict);

    service->ollamaService().setBaseURL("");
    EXPECT_EQ(settings->stringValue("ollamaBaseURL"), "");
    verdict.reset();
    service->ollamaService().checkConnection([&](bool ok) { verdict = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return verdict.has_value(); }, 5000));
    EXPECT_FALSE(*verdict);
    EXPECT_EQ(service->isAPIKeyValid(), validBefore);

    bool called = false;
    service->ollamaService().checkConnection([&](bool) { called = true; });
    service.reset();
    QTest::qWait(50);
    EXPECT_FALSE(called);
}

TEST_F(OllamaBridge, ScreensRefreshThroughTheClientProperty)
{
    server.on("GET", "/", ScriptedResponse::text(200, ""));
    server.on("GET", "/api/tags", ScriptedResponse::json(200, modelList({model("phi4")})));
    auto service = makeService();
    auto *client = service->property("ollama").value<OllamaService *>();
    ASSERT_EQ(client, &service->ollamaService());
    ASSERT_TRUE(QMetaObject::invokeMethod(client, "refresh"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return client->property("availableModelNames").toStringList().size() == 1; }, 5000));
    EXPECT_TRUE(client->property("isConnected").toBool());
    EXPECT_EQ(client->property("selectedModel").toString(), "phi4");
}

TEST_F(OllamaBridge, ModelsRewriteAndChosenModel)
{
    auto service = makeService();
    service->ollamaService().setBaseURL(closedPortURL());
    {
        LogCapture log;
        await(service->ollamaService().refreshModels());
        EXPECT_TRUE(service->ollamaService().availableModels().isEmpty()) << "a server that is down gives no models";
        QList<LogCapture::Line> lines;
        for (const auto &line : log.lines())
            if (line.category == "OllamaService")
                lines.append(line);
        ASSERT_EQ(lines.size(), 1) << log.text().toStdString();
        EXPECT_EQ(lines[0].level, platform::LogLevel::Error);
        EXPECT_TRUE(lines[0].message.startsWith("Error fetching models: ")) << lines[0].message.toStdString();
    }

    service->ollamaService().setBaseURL(server.baseUrl().toString());
    server.on("GET", "/api/tags", ScriptedResponse::json(200, modelList({model("phi4"), model("qwen3")})));
    service->setSelectedProvider(AIProvider::ollama);
    await(service->ollamaService().refreshModels());
    ASSERT_EQ(service->ollamaService().availableModels().size(), 2);
    EXPECT_EQ(service->availableModels(), (QStringList{"phi4", "qwen3"}));

    service->ollamaService().setSelectedModel("qwen3");
    EXPECT_EQ(settings->stringValue("ollamaSelectedModel"), "qwen3");
    LogCapture log;
    server.on("POST", "/api/generate",
              QList<ScriptedResponse>{
                  ScriptedResponse::json(
                      200, QJsonDocument(QJsonObject{{"response", QString::fromUtf8(" 👩‍👩‍👧 ok ")}})),
                  ScriptedResponse::text(404, "")});
    auto answer = await(service->enhanceWithOllama("hi", "sys"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, QString::fromUtf8(" 👩‍👩‍👧 ok "));
    EXPECT_EQ(server.lastRequest().json().object().value("model").toString(), "qwen3");
    EXPECT_TRUE(log.contains("🔄 Sending transcription to Ollama for enhancement (model: qwen3)"));
    EXPECT_TRUE(log.contains("✅ Ollama enhancement completed successfully (6 characters)"));

    auto missing = await(service->enhanceWithOllama("hi", ""));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().localError, LocalAIError::modelNotFound);
    EXPECT_TRUE(log.contains("❌ Ollama enhancement failed: Selected model not found"));
    EXPECT_EQ(server.lastRequest().json().object().value("system").toString(), "");
}

} // namespace
