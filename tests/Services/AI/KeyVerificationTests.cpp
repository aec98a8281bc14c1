// Saving, checking and removing API keys: the five check requests against a loopback server.
#include "AITestSupport.h"

#include "Support/LogCapture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <future>

using namespace talvoro;
using namespace talvoro::testing;

namespace {

const QString keyChanged = QStringLiteral("aiProviderKeyChanged");

// Answers that the server holds back until the test lets them go (at the latest when the gate
// goes, before the fixture's server).
class AnswerGate {
public:
    AnswerGate()
        : m_released(m_release.get_future().share())
    {}
    ~AnswerGate() { open(); }
    AnswerGate(const AnswerGate &) = delete;
    AnswerGate &operator=(const AnswerGate &) = delete;

    void open()
    {
        if (!m_open)
            m_release.set_value();
        m_open = true;
    }
    LoopbackHttpServer::Handler answering(ScriptedResponse response) const
    {
        return [released = m_released, response](const RecordedRequest &) {
            released.wait();
            return response;
        };
    }

private:
    std::promise<void> m_release;
    std::shared_future<void> m_released;
    bool m_open = false;
};

class KeyChecks : public AIServiceTest {
protected:
    void SetUp() override
    {
        AIServiceTest::SetUp();
        settings->setString("customProviderBaseURL", server.url("/custom/v1/chat/completions").toString());
        settings->setString("customProviderModel", "my-model");
    }
    void answerAll(ScriptedResponse response)
    {
        server.clearRoutes();
        server.on("*", "*", std::move(response));
    }
    bool verify(AIService &service, AIProvider provider, const QString &key)
    {
        service.setSelectedProvider(provider);
        return await(service.verifyAPIKey(key));
    }
};

struct Shape {
    AIProvider provider;
    QByteArray method;
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers;
    const char *body; // compact JSON or empty
};

TEST_F(KeyChecks, EachProviderSendsItsOwnRequest)
{
    answerAll(ScriptedResponse::json(200, QByteArray("{}")));
    auto service = makeService();
    const QString key = QStringLiteral("k-123");
    const QList<Shape> shapes{
        {AIProvider::cerebras,
         "POST",
         "/v1/chat/completions",
         {{"Content-Type", "application/json"}, {"Authorization", "Bearer k-123"}},
         R"({"messages":[{"content":"test","role":"user"}],"model":"gpt-oss-120b"})"},
        {AIProvider::groq,
         "POST",
         "/openai/v1/chat/completions",
         {{"Authorization", "Bearer k-123"}},
         R"({"messages":[{"content":"test","role":"user"}],"model":"qwen/qwen3-32b"})"},
        {AIProvider::gemini,
         "POST",
         "/v1beta/openai/chat/completions",
         {{"Authorization", "Bearer k-123"}},
         R"({"messages":[{"content":"test","role":"user"}],"model":"gemini-2.5-flash-lite"})"},
        {AIProvider::openAI,
         "POST",
         "/v1/chat/completions",
         {{"Authorization", "Bearer k-123"}},
         R"({"messages":[{"content":"test","role":"user"}],"model":"gpt-5-mini"})"},
        {AIProvider::openRouter,
         "POST",
         "/api/v1/chat/completions",
         {{"Authorization", "Bearer k-123"}},
         R"({"messages":[{"content":"test","role":"user"}],"model":"openai/gpt-oss-120b"})"},
        {AIProvider::custom,
         "POST",
         "/custom/v1/chat/completions",
         {{"Authorization", "Bearer k-123"}},
         R"({"messages":[{"content":"test","role":"user"}],"model":"my-model"})"},
        {AIProvider::anthropic,
         "POST",
         "/v1/messages",
         {{"Content-Type", "application/json"}, {"x-api-key", "k-123"}, {"anthropic-version", "2023-06-01"}},
         R"({"max_tokens":1024,"messages":[{"content":"test","role":"user"}],"model":"claude-haiku-4-5","system":"You are a test system."})"},
        {AIProvider::elevenLabs,
         "GET",
         "/v1/user",
         {{"Content-Type", "application/json"}, {"xi-api-key", "k-123"}},
         ""},
        {AIProvider::mistral, "GET", "/v1/models", {{"Authorization", "Bearer k-123"}}, ""},
        {AIProvider::deepgram, "GET", "/v1/auth/token", {{"Authorization", "Token k-123"}}, ""},
    };
    for (const auto &shape : shapes) {
        SCOPED_TRACE(rawValue(shape.provider).toStdString());
        server.clearRequests();
        EXPECT_TRUE(verify(*service, shape.provider, key));
        ASSERT_EQ(server.requestCount(), 1);
        const RecordedRequest request = server.lastRequest();
        EXPECT_EQ(request.method, shape.method);
        EXPECT_EQ(request.path, shape.path);
        for (const auto &[name, value] : shape.headers)
            EXPECT_EQ(request.header(name), value) << name.constData();
        if (shape.provider != AIProvider::anthropic)
            EXPECT_FALSE(request.hasHeader("x-api-key"));
        if (shape.provider == AIProvider::anthropic || shape.provider == AIProvider::elevenLabs)
            EXPECT_FALSE(request.hasHeader("Authorization"));
        if (*shape.body)
            EXPECT_EQ(request.json(), QJsonDocument::fromJson(shape.body));
        else
            EXPECT_TRUE(request.body.isEmpty());
    }
}

TEST_F(KeyChecks, OnlyStatus200AcceptsTheKey)
{
    auto service = makeService();
    const QList<AIProvider> checks{AIProvider::openAI, AIProvider::anthropic, AIProvider::elevenLabs,
                                   AIProvider::mistral, AIProvider::deepgram};
    const QList<std::pair<int, bool>> statuses{{200, true},  {201, false}, {204, false}, {401, false},
                                               {403, false}, {429, false}, {500, false}};
    for (AIProvider provider : checks) {
        for (const auto &[status, verdict] : statuses) {
            SCOPED_TRACE(rawValue(provider).toStdString() + " " + std::to_string(status));
            answerAll(ScriptedResponse::json(status, QByteArray(R"({"error":"nope"})")));
            EXPECT_EQ(verify(*service, provider, "k"), verdict);
        }
        ScriptedResponse dropped;
        dropped.dropConnection = true;
        answerAll(dropped);
        EXPECT_FALSE(verify(*service, provider, "k")) << "no answer";
    }
}

TEST_F(KeyChecks, FailuresAreLoggedWithStatusAndBodyButNeverTheKey)
{
    auto service = makeService();
    const QString key = QStringLiteral("sk-secret-777");
    LogCapture log;
    answerAll(ScriptedResponse::text(429, "slow down, sk-secret-777"));
    EXPECT_FALSE(verify(*service, AIProvider::groq, key));
    EXPECT_TRUE(log.contains("🔑 Verifying API key for GROQ provider at "));
    EXPECT_TRUE(log.contains("🔑 API key verification failed for GROQ - Status: 429 - slow down, "));
    EXPECT_FALSE(verify(*service, AIProvider::mistral, key));
    EXPECT_TRUE(log.contains("Mistral API key verification failed with status code 429: slow down"));
    answerAll(ScriptedResponse::text(401, ""));
    EXPECT_FALSE(verify(*service, AIProvider::elevenLabs, key));
    EXPECT_TRUE(log.contains("ElevenLabs verification response: "));
    answerAll(ScriptedResponse::text(500, QByteArray("\xff\xfe", 2)));
    EXPECT_FALSE(verify(*service, AIProvider::openAI, key));
    EXPECT_TRUE(log.contains("🔑 API key verification failed for OpenAI - Status: 500\n"));

    settings->setString("MistralBaseURL", closedPortURL());
    settings->setString("GROQBaseURL", closedPortURL());
    EXPECT_FALSE(verify(*service, AIProvider::mistral, key));
    EXPECT_TRUE(log.contains("Mistral API key verification failed: "));
    EXPECT_FALSE(verify(*service, AIProvider::groq, key));
    EXPECT_TRUE(log.contains("🔑 API key verification failed for GROQ: "));
    EXPECT_FALSE(log.contains(key)) << log.text().toStdString();
}

TEST_F(KeyChecks, CustomEndpointThatIsNoUsableAddressSendsNothing)
{
    answerAll(ScriptedResponse::json(200, QByteArray("{}")));
    auto service = makeService();
    for (const char *endpoint : {"", "not a url", "http://llm.example.com/v1/chat/completions"}) {
        SCOPED_TRACE(endpoint);
        service->setCustomBaseURL(QString::fromLatin1(endpoint));
        EXPECT_FALSE(verify(*service, AIProvider::custom, "k"));
    }
    EXPECT_EQ(server.requestCount(), 0) << "keys go only to https or to this machine";
    service->setCustomBaseURL(server.url("/custom").toString());
    service->setCustomModel("");
    EXPECT_TRUE(verify(*service, AIProvider::custom, ""));
    EXPECT_EQ(server.lastRequest().json().object().value("model").toString(), "");
}

class KeySaving : public KeyChecks {};

TEST_F(KeySaving, AcceptedKeyIsStoredLoadedAndAnnounced)
{
    answerAll(ScriptedResponse::json(200, QByteArray("{}")));
    settings->setString("GROQAPIKey", "left over");
    settings->setString("selectedAIProvider", "GROQ");
    auto service = makeService(); // the lookup moves the old plain entry
    settings->setString("GROQAPIKey", "left over again");
    posted.clear();
    std::optional<bool> verdict;
    service->saveAPIKey(QStringLiteral("  gsk-new  "), [&](bool ok) { verdict = ok; });
    EXPECT_FALSE(verdict) << "the verdict comes from the event loop";
    ASSERT_TRUE(QTest::qWaitFor([&] { return verdict.has_value(); }, 5000));
    EXPECT_TRUE(*verdict);
    EXPECT_EQ(service->apiKey(), "  gsk-new  ");
    EXPECT_TRUE(service->isAPIKeyValid());
    EXPECT_EQ(storedKey(AIProvider::groq), "  gsk-new  ");
    EXPECT_FALSE(settings->contains("GROQAPIKey"));
    EXPECT_EQ(postCount(keyChanged), 1);
    // Sent as given (a reader of the header drops the trailing blanks, as HTTP allows).
    EXPECT_TRUE(server.lastRequest().header("Authorization").startsWith("Bearer   gsk-new"));
}

TEST_F(KeySaving, ScreensSaveAndRemoveThroughInvokables)
{
    answerAll(ScriptedResponse::json(200, QByteArray("{}")));
    auto service = makeService();
    service->setSelectedProvider(AIProvider::mistral);
    QSignalSpy finished(service.get(), &AIService::apiKeySaveFinished);
    ASSERT_TRUE(QMetaObject::invokeMethod(service.get(), "verifyAndSaveAPIKey", Q_ARG(QString, "m-key")));
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_EQ(storedKey(AIProvider::mistral), "m-key");
    ASSERT_TRUE(QMetaObject::invokeMethod(service.get(), "removeAPIKey"));
    EXPECT_FALSE(storedKey(AIProvider::mistral));
}

TEST_F(KeySaving, RejectedKeyKeepsTheStoredOne)
{
    storeKey(AIProvider::anthropic, "good");
    settings->setString("selectedAIProvider", "Anthropic");
    auto service = makeService();
    ASSERT_TRUE(service->isAPIKeyValid());
    answerAll(ScriptedResponse::json(401, QByteArray("{}")));
    posted.clear();
    EXPECT_FALSE(await(service->saveAPIKey(QStringLiteral("bad"))));
    // The stored, working key stays in use for the dictations.
    EXPECT_TRUE(service->isAPIKeyValid());
    EXPECT_EQ(service->apiKey(), "good");
    EXPECT_EQ(storedKey(AIProvider::anthropic), "good");
    EXPECT_EQ(postCount(keyChanged), 0);

    // A provider without a key of its own is left without a valid one.
    service->setSelectedProvider(AIProvider::mistral);
    EXPECT_FALSE(await(service->saveAPIKey(QStringLiteral("bad"))));
    EXPECT_FALSE(service->isAPIKeyValid());
    EXPECT_FALSE(storedKey(AIProvider::mistral));
}

TEST_F(KeySaving, KeyGoesToTheProviderChosenWhenTheSaveBegan)
{
    AnswerGate gate;
    server.clearRoutes();
    server.on("*", "*", gate.answering(ScriptedResponse::json(200, QByteArray("{}"))));
    storeKey(AIProvider::openAI, "openai-key");
    auto service = makeService();
    service->setSelectedProvider(AIProvider::gemini);
    std::optional<bool> verdict;
    service->saveAPIKey(QStringLiteral("gemini-key"), [&](bool ok) { verdict = ok; });
    ASSERT_TRUE(server.waitForRequests(1));
    service->setSelectedProvider(AIProvider::openAI);
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return verdict.has_value(); }, 20000));
    EXPECT_TRUE(*verdict);
    EXPECT_EQ(storedKey(AIProvider::gemini), "gemini-key");
    EXPECT_EQ(storedKey(AIProvider::openAI), "openai-key");
    EXPECT_EQ(service->apiKey(), "openai-key") << "the selected provider keeps its own key";
    EXPECT_TRUE(service->isAPIKeyValid());
}

TEST_F(KeySaving, ServiceGoneBeforeTheVerdictStoresNothing)
{
    // The check is answered (a valid key) once the service is gone. A request the same client
    // sends after that is answered after it: once its answer is back, the check's has come too.
    AnswerGate gate;
    server.clearRoutes();
    server.on("GET", "/probe", ScriptedResponse::text(200, "probe"));
    server.on("*", "*", gate.answering(ScriptedResponse::json(200, QByteArray("{}"))));
    auto service = makeService();
    bool called = false;
    service->saveAPIKey(QStringLiteral("k"), [&](bool) { called = true; });
    ASSERT_TRUE(server.waitForRequests(1));
    service.reset();
    gate.open();
    const platform::HttpResponse probe = QCoro::waitFor(http.send(platform::HttpRequest::get(server.url("/probe"))));
    EXPECT_EQ(probe.status, 200);
    EXPECT_FALSE(called);
    EXPECT_FALSE(storedKey(AIProvider::gemini));
    EXPECT_EQ(postCount(keyChanged), 0);
}

TEST_F(KeySaving, OllamaNeedsNoKeyAndClearRemovesTheEntry)
{
    auto service = makeService();
    service->setSelectedProvider(AIProvider::ollama);
    posted.clear();
    bool called = false;
    service->saveAPIKey(QStringLiteral("x"), [&](bool ok) { called = ok; });
    EXPECT_TRUE(called) << "at once, inside the call";
    await(service->clearAPIKey());
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_TRUE(service->isAPIKeyValid());

    storeKey(AIProvider::deepgram, "d");
    settings->setString("DeepgramAPIKey", "plain");
    service->setSelectedProvider(AIProvider::deepgram);
    await(service->clearAPIKey());
    EXPECT_EQ(service->apiKey(), "");
    EXPECT_FALSE(service->isAPIKeyValid());
    EXPECT_FALSE(storedKey(AIProvider::deepgram));
    EXPECT_FALSE(settings->contains("DeepgramAPIKey"));
    EXPECT_FALSE(service->connectedProviders().contains(AIProvider::deepgram));
    await(service->clearAPIKey()); // nothing stored: still announced
    EXPECT_EQ(postCount(keyChanged), 2);
}

} // namespace
