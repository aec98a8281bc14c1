#include "EnhancementTestSupport.h"

#include "Platform/SecretStore.h"
#include "Services/AIProvider.h"

#include <QJsonArray>

using namespace talvoro;
using namespace talvoro::testing;

// The request goes where the language-model service points: the selected provider's endpoint
// (moved to the loopback server by its origin setting), its key and its current model; Ollama
// through the service's own client.
TEST(EnhancementThroughTheLanguageModelService, ProviderEndpointKeyAndModel)
{
    auto settings = platform::Settings::makeInMemory();
    auto secrets = std::make_shared<platform::InMemorySecretStore>();
    platform::NotificationCenter center;
    platform::ManualClock clock;
    platform::HttpClient http;
    LoopbackHttpServer server;
    for (AIProvider provider : allAIProviders())
        if (const QString key = providerOriginSettingKey(provider); !key.isEmpty())
            settings->setString(key, server.baseUrl().toString());
    settings->setString(u"ollamaBaseURL"_qs, server.baseUrl().toString());
    secrets->writeSync(apiKeyEntryName(AIProvider::anthropic), u"sk-ant-1"_qs);
    secrets->writeSync(apiKeyEntryName(AIProvider::groq), u"gsk-2"_qs);
    server.on("POST", u"/v1/messages"_qs,
              ScriptedResponse::json(200, R"({"content":[{"type":"text","text":"From Claude."}]})"));
    server.on("POST", u"/openai/v1/chat/completions"_qs,
              ScriptedResponse::json(200, EnhancementFixture::chatReply(u"From Groq."_qs)));
    server.on("POST", u"/api/generate"_qs, ScriptedResponse::json(200, R"({"response":" From Ollama. ","done":true})"));

    AIService ai(*settings, *secrets, center, http);
    AIEnhancementEnvironment env;
    env.settings = settings.get();
    env.notificationCenter = &center;
    env.clock = &clock;
    env.httpClient = &http;
    env.fetchSelectedText = [] { return std::optional<QString>(); };
    env.makeScreenCaptureService = [] {
        return std::make_unique<ScreenCaptureService>(std::make_shared<ScriptedWindow>(),
                                                      std::make_shared<ScriptedRecognizer>());
    };
    AIEnhancementService service(&ai, nullptr, std::move(env));

    struct Case {
        AIProvider provider;
        QString path, text;
        QByteArray keyHeader, keyValue;
    };
    const Case cases[] = {
        {AIProvider::anthropic, u"/v1/messages"_qs, u"From Claude."_qs, "x-api-key", "sk-ant-1"},
        {AIProvider::groq, u"/openai/v1/chat/completions"_qs, u"From Groq."_qs, "Authorization", "Bearer gsk-2"},
        {AIProvider::ollama, u"/api/generate"_qs, u"From Ollama."_qs, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.provider).toStdString());
        ai.setSelectedProvider(c.provider);
        ASSERT_TRUE(waitUntil([&] { return ai.isAPIKeyValid(); }));
        clock.advance(1s);
        server.clearRequests();
        auto result = start(service.enhance(u"hello"_qs));
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
        ASSERT_TRUE(result->value()) << result->value().error().description.toStdString();
        EXPECT_EQ(result->value()->text, c.text);
        // Choosing Ollama also checks the server (its model list): find the rewrite itself.
        std::optional<RecordedRequest> found;
        for (const RecordedRequest &r : server.requests())
            if (r.path == c.path)
                found = r;
        ASSERT_TRUE(found);
        const RecordedRequest request = *found;
        if (!c.keyHeader.isEmpty())
            EXPECT_EQ(request.header(c.keyHeader), c.keyValue);
        const QJsonObject body = request.json().object();
        if (c.provider == AIProvider::ollama) // the local client sends its own model
            EXPECT_EQ(body.value(u"system"_qs).toString(), service.lastSystemMessageSent());
        else
            EXPECT_EQ(body.value(u"model"_qs).toString(), ai.currentModel());
    }
}
