#include "EnhancementTestSupport.h"

#include "Platform/NetworkReachability.h"
#include "Support/LogCapture.h"

#include <QJsonArray>
#include <QTcpServer>

using namespace talvoro;
using namespace talvoro::testing;

namespace {

using Kind = EnhancementError::Kind;

struct Requests : EnhancementFixture {
    const QString chatPath = u"/v1/chat/completions"_qs;

    std::shared_ptr<std::optional<Expected<EnhancementOutput, EnhancementError>>> enhance(const QString &text)
    {
        return start(service->enhance(text));
    }
    template<typename T>
    void finish(const std::shared_ptr<std::optional<T>> &slot)
    {
        ASSERT_TRUE(waitUntil([&] { return slot->has_value(); }));
    }
    // Lets the request in flight reach the server and its answer come back.
    void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }
};

// A port on which nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

TEST_F(Requests, ChatCompletionsShape)
{
    make();
    service->setSelectedPromptId(service->customPrompts().first().id);
    struct Case {
        QString model;
        double temperature;
    };
    const Case cases[] = {
        {u"gpt-5-mini"_qs, 1.0}, {u"GPT-5"_qs, 1.0}, {u"openai/gpt-oss-120b"_qs, 0.3}, {u"gpt-4.1"_qs, 0.3}};
    server.on("POST", chatPath, ScriptedResponse::json(200, chatReply(u"  Hello, world.\n"_qs)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model.toStdString());
        target.model = c.model;
        server.clearRequests();
        clock.advance(1s);
        auto result = enhance(u"hello world"_qs);
        finish(result);
        ASSERT_TRUE(result->value());
        EXPECT_EQ(result->value()->text, u"Hello, world."_qs);
        EXPECT_EQ(result->value()->promptName, u"Default"_qs);
        const RecordedRequest request = server.lastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
        const QJsonObject body = request.json().object();
        EXPECT_EQ(body.keys(), (QStringList{u"messages"_qs, u"model"_qs, u"stream"_qs, u"temperature"_qs}));
        EXPECT_EQ(body.value(u"model"_qs).toString(), c.model);
        EXPECT_EQ(body.value(u"temperature"_qs).toDouble(), c.temperature);
        EXPECT_EQ(body.value(u"stream"_qs), QJsonValue(false));
        const QJsonArray messages = body.value(u"messages"_qs).toArray();
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages[0].toObject().value(u"role"_qs).toString(), u"system"_qs);
        EXPECT_EQ(messages[0].toObject().value(u"content"_qs).toString(), service->lastSystemMessageSent());
        EXPECT_EQ(messages[1].toObject().value(u"role"_qs).toString(), u"user"_qs);
        EXPECT_EQ(messages[1].toObject().value(u"content"_qs).toString(),
                  u"\n<TRANSCRIPT>\nhello world\n</TRANSCRIPT>"_qs);
        EXPECT_EQ(service->lastUserMessageSent(), u"\n<TRANSCRIPT>\nhello world\n</TRANSCRIPT>"_qs);
    }
}

TEST_F(Requests, AnthropicMessagesShape)
{
    make();
    target.kind = EnhancementTarget::Kind::anthropicMessages;
    target.endpoint = server.url(u"/v1/messages"_qs).toString();
    target.model = u"claude-sonnet-4-0"_qs;
    target.apiKey = u"sk-ant"_qs;
    const QByteArray reply =
        R"({"content":[{"type":"text","text":"<think>hm</think>\n Rewritten. "}],"role":"assistant"})";
    server.on("POST", u"/v1/messages"_qs, ScriptedResponse::json(200, reply));
    auto result = enhance(u"hello"_qs);
    finish(result);
    ASSERT_TRUE(result->value());
    EXPECT_EQ(result->value()->text, u"Rewritten."_qs);
    const RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.header("x-api-key"), "sk-ant");
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_FALSE(request.hasHeader("Authorization"));
    const QJsonObject body = request.json().object();
    EXPECT_EQ(body.keys(), (QStringList{u"max_tokens"_qs, u"messages"_qs, u"model"_qs, u"system"_qs}));
    EXPECT_EQ(body.value(u"max_tokens"_qs).toInt(), 8192);
    EXPECT_EQ(body.value(u"system"_qs).toString(), service->lastSystemMessageSent());
    EXPECT_EQ(body.value(u"messages"_qs).toArray(),
              (QJsonArray{
                  QJsonObject{{u"role"_qs, u"user"_qs}, {u"content"_qs, u"\n<TRANSCRIPT>\nhello\n</TRANSCRIPT>"_qs}}}));
}

TEST_F(Requests, RepliesAndStatusesMapToResultsOrErrors)
{
    make();
    struct Case {
        const char *name;
        bool anthropic;
        int status;
        QByteArray body;
        std::optional<QString> text; // success
        Kind kind = Kind::customError;
        QString description;
    };
    const QByteArray error401 = R"({"error":{"message":"bad key"}})";
    const Case cases[] = {
        {"white space only", false, 200, chatReply(u" \n "_qs), u""_qs},
        {"content null",
         false,
         200,
         R"({"choices":[{"message":{"content":null}}]})",
         {},
         Kind::enhancementFailed,
         u"AI enhancement failed to process the text."_qs},
        {"not JSON",
         false,
         200,
         "<html>",
         {},
         Kind::enhancementFailed,
         u"AI enhancement failed to process the text."_qs},
        {"no choices",
         false,
         200,
         R"({"choices":[]})",
         {},
         Kind::enhancementFailed,
         u"AI enhancement failed to process the text."_qs},
        {"first block without text",
         true,
         200,
         R"({"content":[{"type":"tool_use"},{"type":"text","text":"late"}]})",
         {},
         Kind::enhancementFailed,
         u"AI enhancement failed to process the text."_qs},
        {"201 is not success",
         false,
         201,
         chatReply(u"ok"_qs),
         {},
         Kind::customError,
         u"HTTP 201"_qs},
        {"401 with its body",
         false,
         401,
         error401,
         {},
         Kind::customError,
         u"The server refused the API key (HTTP 401: bad key). Check the key in Settings."_qs},
        {"401 not UTF-8",
         false,
         401,
         QByteArray("\xff\xfe\x80", 3),
         {},
         Kind::customError,
         u"The server refused the API key (HTTP 401). Check the key in Settings."_qs},
        {"499", false, 499, "x", {}, Kind::customError, u"HTTP 499"_qs},
        {"600", false, 600, "y", {}, Kind::customError, u"HTTP 600"_qs},
        {"403 of the messages API", true, 403, R"({"type":"error","error":{"type":"permission_error","message":"no access"}})",
         {}, Kind::customError, u"The server refused the API key (HTTP 403: no access). Check the key in Settings."_qs},
        {"400 with a message", false, 400, R"({"error":{"message":"model <b>x</b> not found"}})", {},
         Kind::customError, u"HTTP 400: model <b>x</b> not found"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        server.clearRequests();
        target.kind =
            c.anthropic ? EnhancementTarget::Kind::anthropicMessages : EnhancementTarget::Kind::chatCompletions;
        server.on("POST", chatPath, ScriptedResponse::json(c.status, c.body));
        clock.advance(1s);
        auto result = enhance(u"text"_qs);
        finish(result);
        EXPECT_EQ(server.requestCount(), 1); // none of these is tried again
        if (c.text) {
            ASSERT_TRUE(result->value());
            EXPECT_EQ(result->value()->text, *c.text);
        } else {
            ASSERT_FALSE(result->value());
            EXPECT_EQ(result->value().error().kind, c.kind);
            EXPECT_EQ(result->value().error().description, c.description);
        }
    }
}

TEST_F(Requests, NothingIsSentWhenNotConfiguredOrEmpty)
{
    make();
    ai.setAPIKeyValid(false);
    auto refused = enhance(u""_qs); // the configuration is tested before the empty text
    finish(refused);
    ASSERT_FALSE(refused->value());
    EXPECT_EQ(refused->value().error().description, u"AI provider not configured. Please check your API key."_qs);

    ai.setAPIKeyValid(true);
    LogCapture logs;
    auto empty = enhance(u""_qs);
    finish(empty);
    ASSERT_TRUE(empty->value());
    EXPECT_EQ(empty->value()->text, u""_qs);
    EXPECT_EQ(empty->value()->duration, 0.0);
    EXPECT_EQ(service->lastSystemMessageSent(), u""_qs);
    EXPECT_TRUE(logs.lines().isEmpty());

    // Unparsable, and plain http to another machine (the key would go in the clear).
    for (const QString endpoint :
         {u""_qs, u"not a url"_qs, u"http://"_qs, u"http://192.0.2.7:8080/v1/chat/completions"_qs}) {
        target.endpoint = endpoint;
        clock.advance(1s); // the check comes after the rate-limit wait
        auto bad = enhance(u"text"_qs);
        finish(bad);
        ASSERT_FALSE(bad->value());
        EXPECT_EQ(bad->value().error().kind, Kind::notConfigured);
    }
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(service->lastUserMessageSent(), u"\n<TRANSCRIPT>\ntext\n</TRANSCRIPT>"_qs); // recorded before the check
}

TEST_F(Requests, TransientFailuresAreRetriedAfterOneThenTwoSeconds)
{
    make();
    LogCapture logs;
    const auto err = [](int status) { return ScriptedResponse::json(status, "{}"); };
    // The connection goes away in the middle of the answer ("connection lost").
    ScriptedResponse drop = ScriptedResponse::json(200, chatReply(u"never complete"_qs));
    drop.truncateAfter = 5;
    struct Case {
        const char *name;
        QList<ScriptedResponse> responses;
        std::optional<QString> text;
        Kind kind;
        QStringList logged;
    };
    const QString retry1 = u"Request failed, retrying in 1.000000s... (Attempt 1/3)"_qs;
    const QString retry2 = u"Request failed, retrying in 2.000000s... (Attempt 2/3)"_qs;
    const QString net1 = u"Request failed with network error, retrying in 1.000000s... (Attempt 1/3)"_qs;
    const QString net2 = u"Request failed with network error, retrying in 2.000000s... (Attempt 2/3)"_qs;
    const Case cases[] = {
        {"503 then success",
         {err(503), ScriptedResponse::json(200, chatReply(u"ok"_qs))},
         u"ok"_qs,
         Kind::customError,
         {retry1}},
        {"three 429",
         {err(429), err(429), err(429)},
         {},
         Kind::rateLimitExceeded,
         {retry1, retry2, u"Request failed after 3 retries."_qs}},
        {"three lost connections",
         {drop, drop, drop},
         {},
         Kind::networkError,
         {net1, net2, u"Request failed after 3 retries with network error."_qs}},
        {"server error, lost connection, success",
         {err(500), drop, ScriptedResponse::json(200, chatReply(u"ok"_qs))},
         u"ok"_qs,
         Kind::customError,
         {retry1, net2}},
        {"server error, lost connection, server error",
         {err(500), drop, err(502)},
         {},
         Kind::serverError,
         {retry1, net2, u"Request failed after 3 retries."_qs}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        server.clearRequests();
        logs.clear();
        server.on("POST", chatPath, c.responses);
        clock.advance(5s);
        const auto started = clock.monotonicNow();
        auto result = enhance(u"text"_qs);
        // Each pause waits on the clock: no further request until it has passed in full.
        for (int attempt = 1; attempt <= int(c.responses.size()) && !result->has_value(); ++attempt) {
            ASSERT_TRUE(waitUntil([&] { return server.requestCount() == attempt; }));
            if (attempt == c.responses.size())
                break;
            ASSERT_TRUE(waitUntil([&] { return clock.pendingCount() == 1; }));
            const auto pause = attempt == 1 ? 1000ms : 2000ms;
            clock.advance(pause - 1ms);
            settle();
            EXPECT_EQ(server.requestCount(), attempt);
            clock.advance(1ms);
        }
        finish(result);
        if (c.text) {
            ASSERT_TRUE(result->value());
            EXPECT_EQ(result->value()->text, *c.text);
            EXPECT_EQ(result->value()->duration, std::chrono::duration<double>(clock.monotonicNow() - started).count());
        } else {
            ASSERT_FALSE(result->value());
            EXPECT_EQ(result->value().error().kind, c.kind);
        }
        QStringList logged;
        for (const auto &line : logs.lines())
            if (line.level == platform::LogLevel::Error)
                logged << line.message;
        EXPECT_EQ(logged, c.logged);
    }
}

TEST_F(Requests, OtherFailuresEndAtOnce)
{
    make();
    LogCapture logs;
    // Nothing listens: "cannot connect to the host" is not retried.
    target.endpoint = u"http://127.0.0.1:%1/v1/chat/completions"_qs.arg(closedPort());
    auto refused = enhance(u"text"_qs);
    finish(refused);
    ASSERT_FALSE(refused->value());
    EXPECT_EQ(refused->value().error().kind, Kind::transport);
    EXPECT_EQ(refused->value().error().urlErrorCode(), -1004);
    EXPECT_EQ(clock.pendingCount(), 0);

    // A stalled reply times out and is retried as a network failure.
    target.endpoint = server.url(chatPath).toString();
    ScriptedResponse slow = ScriptedResponse::json(200, chatReply(u"late"_qs));
    slow.delay = 2s;
    server.on("POST", chatPath, QList<ScriptedResponse>{slow, ScriptedResponse::json(200, chatReply(u"ok"_qs))});
    service->setRequestTimeout(150ms);
    clock.advance(5s);
    auto timedOut = enhance(u"text"_qs);
    ASSERT_TRUE(waitUntil([&] { return clock.pendingCount() == 1; }));
    clock.advance(1s);
    finish(timedOut);
    ASSERT_TRUE(timedOut->value());
    EXPECT_EQ(timedOut->value()->text, u"ok"_qs);
    EXPECT_TRUE(logs.contains(u"Request failed with network error, retrying in 1.000000s... (Attempt 1/3)"_qs));
    for (const auto &line : logs.lines())
        EXPECT_FALSE(line.level > platform::LogLevel::Debug && line.message.contains(u"text"_qs))
            << line.message.toStdString();
}

TEST_F(Requests, RateLimitKeepsRequestStartsOneSecondApart)
{
    make();
    server.on("POST", chatPath, ScriptedResponse::json(200, chatReply(u"ok"_qs)));
    auto first = enhance(u"one"_qs);
    finish(first);
    clock.advance(300ms);
    auto second = enhance(u"two"_qs);
    settle();
    EXPECT_EQ(server.requestCount(), 1);
    clock.advance(699ms);
    settle();
    EXPECT_EQ(server.requestCount(), 1);
    clock.advance(1ms);
    finish(second);
    EXPECT_EQ(server.requestCount(), 2);
    ASSERT_TRUE(second->value());
    EXPECT_DOUBLE_EQ(second->value()->duration, 0.7);

    // A wall clock set back does not lengthen the wait.
    clock.setNow(clock.now().addSecs(-3600));
    clock.advance(1s);
    auto third = enhance(u"three"_qs);
    finish(third);
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(Requests, OllamaSkipsTheRateLimitAndReportsItsErrors)
{
    make();
    target.kind = EnhancementTarget::Kind::ollama;
    QStringList seen;
    ollama = [&](QString text, QString system) -> QCoro::Task<Expected<QString, EnhancementError>> {
        seen << text;
        EXPECT_EQ(system, service->lastSystemMessageSent());
        co_return QStringLiteral("<think>x</think> local answer ");
    };
    auto first = enhance(u"one"_qs);
    finish(first);
    auto second = enhance(u"two"_qs); // no wait although no time has passed
    finish(second);
    ASSERT_TRUE(second->value());
    EXPECT_EQ(second->value()->text, u"local answer"_qs);
    EXPECT_EQ(seen, (QStringList{u"\n<TRANSCRIPT>\none\n</TRANSCRIPT>"_qs, u"\n<TRANSCRIPT>\ntwo\n</TRANSCRIPT>"_qs}));
    ollama = nullptr; // the bridge fails
    auto failed = enhance(u"three"_qs);
    finish(failed);
    ASSERT_FALSE(failed->value());
    EXPECT_EQ(failed->value().error().description, u"Ollama is not running."_qs);
    EXPECT_EQ(server.requestCount(), 0);
}

// Two enhancements in flight at once (a dictation's and a file's): each result carries the
// messages of its own request, though the service's last messages are the later one's.
TEST_F(Requests, EachEnhancementCarriesTheMessagesOfItsOwnRequest)
{
    make();
    target.kind = EnhancementTarget::Kind::ollama;
    QTimer gate;
    gate.setSingleShot(true);
    int asked = 0;
    ollama = [&](QString text, QString) -> QCoro::Task<Expected<QString, EnhancementError>> {
        ++asked;
        co_await qCoro(&gate, &QTimer::timeout); // both wait until the gate opens
        co_return text.contains(u"first"_qs) ? u"First."_qs : u"Second."_qs;
    };
    EnhancementChoice withClipboard = service->usersChoice();
    withClipboard.useClipboardContext = true;
    withClipboard.context.clipboard = u"the first one's clipboard"_qs;
    auto first = start(service->enhance(u"first"_qs, {}, withClipboard));
    auto second = start(service->enhance(u"second"_qs, {}, service->usersChoice()));
    ASSERT_TRUE(waitUntil([&] { return asked == 2; }));
    gate.start(0);
    finish(first);
    finish(second);
    ASSERT_TRUE(first->value() && second->value());
    EXPECT_EQ(first->value()->sent.user, u"\n<TRANSCRIPT>\nfirst\n</TRANSCRIPT>"_qs);
    EXPECT_TRUE(first->value()->sent.system.contains(u"the first one's clipboard"_qs));
    EXPECT_EQ(second->value()->sent.user, u"\n<TRANSCRIPT>\nsecond\n</TRANSCRIPT>"_qs);
    EXPECT_FALSE(second->value()->sent.system.contains(u"clipboard"_qs));
    EXPECT_EQ(service->lastUserMessageSent(), second->value()->sent.user);
}

TEST_F(Requests, NoAttemptAtAllFailsTheEnhancement)
{
    make();
    auto result = start(service->makeRequestWithRetry(u"text"_qs, EnhancementPrompt::transcriptionEnhancement, 0));
    finish(result);
    ASSERT_FALSE(result->value());
    EXPECT_EQ(result->value().error().kind, Kind::enhancementFailed);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(Requests, ACancelledCallerEndsTheRetryPauseAtOnce)
{
    make();
    server.on("POST", chatPath, QList<ScriptedResponse>{ScriptedResponse::json(503, "{}")});
    clock.advance(5s);
    platform::CancellationToken cancellation;
    auto result = start(service->enhance(u"text"_qs, cancellation));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1 && clock.pendingCount() == 1; }));
    cancellation.cancel();
    // The clock never moves: the pause ends because its caller gave up, and no second
    // request is sent.
    finish(result);
    ASSERT_FALSE(result->value());
    EXPECT_EQ(result->value().error().description, AIEnhancementService::cancellationError().description);
    settle();
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(Requests, ACancelledCallerEndsTheRateLimitWaitAndSendsNothing)
{
    make();
    server.on("POST", chatPath, ScriptedResponse::json(200, chatReply(u"ok"_qs)));
    auto first = enhance(u"one"_qs);
    finish(first);
    clock.advance(300ms);
    platform::CancellationToken cancellation;
    auto second = start(service->enhance(u"secret transcript"_qs, cancellation));
    ASSERT_TRUE(waitUntil([&] { return clock.pendingCount() == 1; }));
    cancellation.cancel();
    // The clock never moves: the wait ends because its caller gave up.
    finish(second);
    ASSERT_FALSE(second->value());
    EXPECT_EQ(second->value().error().description, AIEnhancementService::cancellationError().description);
    EXPECT_EQ(clock.pendingCount(), 0);
    // Past the end of the wait it had: still nothing sent.
    clock.advance(700ms);
    settle();
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(server.lastRequest().body.contains("secret transcript"));

    // The cancelled wait did not count as a request: 1 s after the first one the next goes at once.
    auto third = enhance(u"three"_qs);
    finish(third);
    EXPECT_EQ(server.requestCount(), 2);
    ASSERT_TRUE(third->value());
    EXPECT_EQ(third->value()->duration, 0);

    // A caller that gave up before the first attempt sends nothing either.
    platform::CancellationToken early;
    early.cancel();
    clock.advance(5s);
    auto fourth = start(service->enhance(u"late"_qs, early));
    finish(fourth);
    ASSERT_FALSE(fourth->value());
    settle();
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(Requests, ACancelledCallerAbortsTheRequestInFlight)
{
    make();
    ScriptedResponse slow = ScriptedResponse::json(200, chatReply(u"late"_qs));
    slow.delay = 5s;
    server.on("POST", chatPath, QList<ScriptedResponse>{slow, ScriptedResponse::json(200, chatReply(u"ok"_qs))});
    clock.advance(5s);
    platform::CancellationToken cancellation;
    auto result = start(service->enhance(u"text"_qs, cancellation));
    ASSERT_TRUE(server.waitForRequests(1));
    cancellation.cancel();
    // Well before the server's answer, and not retried.
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 2s));
    ASSERT_FALSE(result->value());
    EXPECT_EQ(result->value().error().description, AIEnhancementService::cancellationError().description);
    settle();
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(Requests, AnOfflineAttemptIsRetriedAsNotConnected)
{
    make();
    LogCapture logs;
    platform::FakeNetworkReachability reachability;
    http.setReachability(&reachability);
    server.on("POST", chatPath, ScriptedResponse::json(200, chatReply(u"ok"_qs)));
    // The provider's name leads to a closed port while the machine is offline, to the server
    // once it is back.
    const QUrl nowhere(u"http://127.0.0.1:%1"_qs.arg(closedPort()));
    target.endpoint = u"https://api.example.test/v1/chat/completions"_qs;
    const auto offline = [&](bool down) {
        reachability.offline = down;
        http.setHostOverride(u"api.example.test"_qs, down ? nowhere : server.baseUrl());
    };

    // Offline, then back before the second attempt.
    offline(true);
    clock.advance(5s);
    auto recovered = enhance(u"text"_qs);
    ASSERT_TRUE(waitUntil([&] { return clock.pendingCount() == 1; }));
    EXPECT_TRUE(logs.contains(u"Request failed with network error, retrying in 1.000000s... (Attempt 1/3)"_qs));
    offline(false);
    clock.advance(1s);
    finish(recovered);
    ASSERT_TRUE(recovered->value());
    EXPECT_EQ(recovered->value()->text, u"ok"_qs);
    EXPECT_EQ(server.requestCount(), 1);

    // Offline throughout: three attempts, then the network error.
    offline(true);
    logs.clear();
    clock.advance(5s);
    auto failed = enhance(u"text"_qs);
    for (const auto pause : {1s, 2s}) {
        ASSERT_TRUE(waitUntil([&] { return clock.pendingCount() == 1; }));
        clock.advance(pause);
    }
    finish(failed);
    ASSERT_FALSE(failed->value());
    EXPECT_EQ(failed->value().error().kind, Kind::networkError);
    EXPECT_TRUE(logs.contains(u"Request failed after 3 retries with network error."_qs));
    EXPECT_EQ(server.requestCount(), 1);
}
