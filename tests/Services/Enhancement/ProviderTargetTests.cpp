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

// A choice that names Ollama and a model (a Power Mode configuration's) asks the local server
// for that model, whatever the user's provider or Ollama model; naming none, the user's Ollama
// model is asked.
TEST(EnhancementThroughTheLanguageModelService, TheChoicesOllamaModelIsTheOneAsked)
{
    auto settings = platform::Settings::makeInMemory();
    auto secrets = std::make_shared<platform::InMemorySecretStore>();
    platform::NotificationCenter center;
    platform::ManualClock clock;
    platform::HttpClient http;
    LoopbackHttpServer server;
    settings->setString(u"ollamaBaseURL"_qs, server.baseUrl().toString());
    settings->setString(u"ollamaSelectedModel"_qs, u"mistral"_qs); // the user's Ollama model
    for (AIProvider provider : allAIProviders())
        if (const QString key = providerOriginSettingKey(provider); !key.isEmpty())
            settings->setString(key, server.baseUrl().toString());
    secrets->writeSync(apiKeyEntryName(AIProvider::anthropic), u"sk-ant-1"_qs);
    server.on("GET", u"/api/tags"_qs,
              ScriptedResponse::json(200, R"({"models":[{"name":"mistral"},{"name":"llama3"}]})"));
    server.on("POST", u"/api/generate"_qs, ScriptedResponse::json(200, R"({"response":"From Ollama.","done":true})"));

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
        const char *name;
        AIProvider usersProvider;
        std::optional<QString> model; // the choice's, with Ollama as its provider
        QString asked;
    };
    const Case cases[] = {
        {"the user on Ollama, the choice names a model", AIProvider::ollama, u"llama3"_qs, u"llama3"_qs},
        {"the user on another provider", AIProvider::anthropic, u"llama3"_qs, u"llama3"_qs},
        {"the choice names no model", AIProvider::anthropic, std::nullopt, u"mistral"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ai.setSelectedProvider(c.usersProvider);
        ASSERT_TRUE(waitUntil([&] { return ai.isAPIKeyValid(); }));
        server.clearRequests();
        EnhancementChoice choice;
        choice.provider = rawValue(AIProvider::ollama);
        choice.model = c.model;
        auto result = start(service.enhance(u"hello"_qs, {}, choice));
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
        ASSERT_TRUE(result->value()) << result->value().error().description.toStdString();
        EXPECT_EQ(result->value()->text, u"From Ollama."_qs);
        std::optional<RecordedRequest> generate;
        for (const RecordedRequest &r : server.requests())
            if (r.path == u"/api/generate"_qs)
                generate = r;
        ASSERT_TRUE(generate);
        EXPECT_EQ(generate->json().object().value(u"model"_qs).toString(), c.asked);
    }
}
