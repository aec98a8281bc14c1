// The OpenRouter model list: fetch, sorting, storing and the one automatic model choice.
#include "AITestSupport.h"

#include "Support/LogCapture.h"

using namespace talvoro;
using namespace talvoro::testing;

namespace {

class OpenRouterList : public AIServiceTest {
protected:
    QStringList fetch(AIService &service, ScriptedResponse reply)
    {
        server.clearRoutes();
        server.on("GET", "/api/v1/models", std::move(reply));
        await(service.openRouter().fetch());
        return service.openRouter().models();
    }
};

TEST_F(OpenRouterList, RepliesAndWhatTheyLeave)
{
    struct Case {
        const char *name;
        ScriptedResponse reply;
        QStringList list;
        const char *logLine;
    };
    const QList<Case> cases{
        {"mixed data",
         ScriptedResponse::json(
             200, QByteArray(R"({"data":[{"id":"b/x"},{"name":"n"},{"id":7},{"id":"A/y"},{"id":"b/x"}]})")),
         {"A/y", "b/x", "b/x"},
         "Successfully fetched 3 OpenRouter models."},
        {"empty data",
         ScriptedResponse::json(200, QByteArray(R"({"data":[]})")),
         {},
         "Successfully fetched 0 OpenRouter models."},
        {"element not an object",
         ScriptedResponse::json(200, QByteArray(R"({"data":[{"id":"a"},"b"]})")),
         {},
         "Failed to parse OpenRouter models JSON"},
        {"top-level array",
         ScriptedResponse::json(200, QByteArray(R"([{"id":"a"}])")),
         {},
         "Failed to parse OpenRouter models JSON"},
        {"empty body", ScriptedResponse::text(200, ""), {}, "Failed to parse OpenRouter models JSON"},
        {"status 201",
         ScriptedResponse::json(201, QByteArray(R"({"data":[{"id":"a"}]})")),
         {},
         "Failed to fetch OpenRouter models: Invalid HTTP response"},
        {"status 204", ScriptedResponse::text(204, ""), {}, "Failed to fetch OpenRouter models: Invalid HTTP response"},
    };
    auto service = makeService();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fetch(*service, ScriptedResponse::json(200, QByteArray(R"({"data":[{"id":"old"}]})")));
        LogCapture log;
        EXPECT_EQ(fetch(*service, c.reply), c.list);
        EXPECT_EQ(settings->stringListValue("openRouterModels"), c.list);
        EXPECT_TRUE(settings->contains("openRouterModels"));
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine))) << log.text().toStdString();
    }
    const RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_FALSE(request.hasHeader("Authorization")) << "the list is public";

    settings->setString("OpenRouterBaseURL", closedPortURL());
    LogCapture log;
    await(service->openRouter().fetch());
    EXPECT_TRUE(service->openRouter().models().isEmpty());
    EXPECT_TRUE(log.contains("Error fetching OpenRouter models: "));
}

TEST_F(OpenRouterList, FetchChoosesTheFirstModelOnlyWhileTheDefaultServes)
{
    const ScriptedResponse reply = ScriptedResponse::json(
        200, QByteArray(R"({"data":[{"id":"z/last"},{"id":"openai/gpt-oss-120b"},{"id":"m/mid"}]})"));
    struct Case {
        const char *name;
        AIProvider provider;
        std::optional<QString> stored;
        QString expectedChoice; // empty: unchanged
    };
    const QList<Case> cases{
        {"no choice", AIProvider::openRouter, std::nullopt, "m/mid"},
        {"choice listed", AIProvider::openRouter, QStringLiteral("z/last"), ""},
         {"choice missing from the list", AIProvider::openRouter, QStringLiteral("gone/model"), "m/mid"},
          {"default chosen", AIProvider::openRouter, QStringLiteral("openai/gpt-oss-120b"), "m/mid"},
           {"other provider", AIProvider::groq, std::nullopt, ""},
         };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings->remove("OpenRouterSelectedModel");
        if (c.stored)
            settings->setString("OpenRouterSelectedModel", *c.stored);
        settings->setString("selectedAIProvider", rawValue(c.provider));
        auto service = makeService();
        fetch(*service, reply);
        if (c.expectedChoice.isEmpty())
            EXPECT_EQ(settings->optionalString("OpenRouterSelectedModel"), c.stored);
        else
            EXPECT_EQ(settings->stringValue("OpenRouterSelectedModel"), c.expectedChoice);
    }
    // The choice outlives a failed fetch; the current model falls back meanwhile.
    settings->setString("selectedAIProvider", "OpenRouter");
    auto service = makeService();
    service->selectModel("z/last");
    fetch(*service, ScriptedResponse::text(500, ""));
    EXPECT_EQ(service->currentModel(), "openai/gpt-oss-120b");
    EXPECT_EQ(settings->stringValue("OpenRouterSelectedModel"), "z/last");
    fetch(*service, ScriptedResponse::json(200, QByteArray(R"({"data":[{"id":""},{"id":"a"}]})")));
    EXPECT_EQ(settings->stringValue("OpenRouterSelectedModel"), "z/last") << "an empty first name selects nothing";
}

} // namespace
