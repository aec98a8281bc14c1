#include "CloudTestSupport.h"

#include "Models/PredefinedModels.h"
#include "Services/CloudTranscription/CloudTranscriptionService.h"

using namespace talvoro;
using namespace talvoro::testing;
using Case = CloudTranscriptionError::Case;

TEST(CloudTranscriptionError, DescriptionsOfEveryCase)
{
    const struct {
        CloudTranscriptionError error;
        const char *text;
    } cases[] = {
        {CloudTranscriptionError::apiRequestFailed(401, QStringLiteral("Unauthorized")),
         "The API request failed: The server refused the API key (HTTP 401). Check the key in Settings."},
        {CloudTranscriptionError::apiRequestFailed(500, QString()),
         "The API request failed: HTTP 500 Internal Server Error"},
        {CloudTranscriptionError::apiRequestFailed(-1, QStringLiteral("x")), "The API request failed: HTTP -1"},
          {CloudTranscriptionError::networkError(QStringLiteral("The server did not answer.")),
                                                 "A network error occurred: The server did not answer."},
           {CloudTranscriptionError::unsupportedProvider(), "The model provider is not supported by this service."},
           {CloudTranscriptionError::missingAPIKey(),
            "API key for this service is missing. Please configure it in the settings."},
           {CloudTranscriptionError::invalidAPIKey(), "The provided API key is invalid."},
           {CloudTranscriptionError::audioFileNotFound(), "The audio file to transcribe could not be found."},
           {CloudTranscriptionError::noTranscriptionReturned(), "The API returned an empty or invalid response."},
           {CloudTranscriptionError::dataEncodingError(), "Failed to encode the request body."},
         };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.text));
        EXPECT_EQ(CloudTranscriptionFailure(c.error).localizedDescription(), QString::fromUtf8(c.text));
        EXPECT_FALSE(c.error.failureReason());
        EXPECT_FALSE(c.error.recoverySuggestion());
    }
}

// A refused request shows the server's own message (the common JSON shapes), never the raw
// body; markup and control characters stay plain, long messages are cut; 401 and 403 say
// that the key was refused.
TEST(CloudTranscriptionError, ServerMessagesOfTheCommonShapes)
{
    const QString longText(500, QLatin1Char('a'));
    const struct {
        qint64 status;
        QString body;
        QString shown;
    } cases[] = {
        {500, uR"({"error": {"message": "The model is overloaded", "type": "server_error"}})"_qs,
         u"HTTP 500: The model is overloaded"_qs},
        {400, uR"({"error": "Unsupported audio format"})"_qs, u"HTTP 400: Unsupported audio format"_qs},
        {422, uR"({"message": "language_code is invalid"})"_qs, u"HTTP 422: language_code is invalid"_qs},
        {422, uR"({"detail": [{"loc": ["body"], "msg": "field required"}]})"_qs, u"HTTP 422: field required"_qs},
        {404, uR"({"detail": "Model not found"})"_qs, u"HTTP 404: Model not found"_qs},
        {502, u"<html><body>Bad gateway</body></html>"_qs, u"HTTP 502 Bad Gateway"_qs},
        {503, uR"({"status": "down"})"_qs, u"HTTP 503 Service Unavailable"_qs},
        {418, QString(), u"HTTP 418"_qs},
        {401, uR"({"error": {"message": "Invalid API Key"}})"_qs,
         u"The server refused the API key (HTTP 401: Invalid API Key). Check the key in Settings."_qs},
        {403, u"forbidden"_qs, u"The server refused the API key (HTTP 403). Check the key in Settings."_qs},
        {400, uR"({"message": "line one\nline <b>two</b>\u0007\u200b"})"_qs, u"HTTP 400: line one line <b>two</b>"_qs},
        {400, uR"({"message": "key sk-abcdefghijklmnopqrstuv is wrong"})"_qs, u"HTTP 400: key REDACTED is wrong"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(describeServerError(c.status, c.body), c.shown);
    }
    const QString cut = describeServerError(500, uR"({"error": {"message": ")"_qs + longText + uR"("}})"_qs);
    EXPECT_EQ(cut, u"HTTP 500: "_qs + QString(200, QLatin1Char('a')) + u"…"_qs);
}

namespace {

TranscriptionModel builtin(const QString &name)
{
    for (const auto &model : PredefinedModels::predefinedModels())
        if (model.name() == name)
            return model;
    return PredefinedModels::predefinedModels().first();
}

class Dispatcher : public CloudClientTest {
protected:
    void SetUp() override
    {
        CloudClientTest::SetUp();
        setKey(QStringLiteral("GROQAPIKey"), QStringLiteral("gsk_test"));
        setKey(QStringLiteral("DeepgramAPIKey"), QStringLiteral("dg_test"));
    }
};

} // namespace

TEST_F(Dispatcher, LocalProvidersAndForeignCustomModelsAreUnsupported)
{
    CloudTranscriptionService service(context());
    const CloudModel notACustomRecord(QStringLiteral("x"), QStringLiteral("X"), QString(), ModelProvider::custom, 1, 1,
                                                                          true, {});
    const QList<TranscriptionModel> models = {
        builtin(QStringLiteral("ggml-base.en")),
                builtin(QStringLiteral("parakeet-tdt-0.6b-v3")),
                        ImportedLocalModel(QStringLiteral("my-model")), notACustomRecord,
                                           NativeAppleModel(QStringLiteral("apple"), QStringLiteral("Apple"), QString(),
                                                                                                    true, {})};
    for (const auto &model : models) {
        const auto result = run(service.transcribeAudio(missingAudio(), model));
        ASSERT_TRUE(isCase(result, Case::unsupportedProvider)) << model.name().toStdString();
        EXPECT_EQ(result.error().localizedDescription(),
                  QStringLiteral("The model provider is not supported by this service."));
    }
    EXPECT_EQ(service.createdClientCount(), 0);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(Dispatcher, CreatesEachClientOnceAndPassesResultsUnchanged)
{
    server.on("POST", QStringLiteral("/openai/v1/audio/transcriptions"),
                          QList<ScriptedResponse>{ScriptedResponse::json(200, R"({"text":"  two spaces and a tab\t"})"),
                                                  ScriptedResponse::text(401, "Unauthorized")});
    server.on("POST",
              QStringLiteral("/v1/listen"),
                             ScriptedResponse::json(
                                 200, R"({"results":{"channels":[{"alternatives":[{"transcript":"deep"}]}]}})"));
    CloudTranscriptionService service(context());
    const auto groq = builtin(QStringLiteral("whisper-large-v3-turbo"));

    const auto first = run(service.transcribeAudio(audioURL, groq));
    ASSERT_TRUE(first) << describe(first);
    EXPECT_EQ(first.value(), QStringLiteral("  two spaces and a tab\t"));
    auto *groqClient = service.existingGroqService();
    ASSERT_NE(groqClient, nullptr);

    const auto second = run(service.transcribeAudio(audioURL, groq));
    ASSERT_TRUE(isCase(second, Case::apiRequestFailed));
    EXPECT_EQ(second.error().cloudError()->statusCode(), 401);
    EXPECT_EQ(second.error().cloudError()->message(), QStringLiteral("Unauthorized"));
    EXPECT_EQ(service.existingGroqService(), groqClient);
    EXPECT_EQ(service.createdClientCount(), 1);

    EXPECT_EQ(run(service.transcribeAudio(audioURL, builtin(QStringLiteral("nova-3-medical")))).value(),
                  QStringLiteral("deep"));
    EXPECT_EQ(service.createdClientCount(), 2);
    EXPECT_NE(service.existingDeepgramService(), nullptr);
    EXPECT_EQ(service.existingMistralService(), nullptr);
    EXPECT_EQ(service.existingGeminiService(), nullptr);
    EXPECT_EQ(service.existingElevenLabsService(), nullptr);
    EXPECT_EQ(service.existingOpenAICompatibleService(), nullptr);

    // Another owner's dispatcher has clients of its own.
    CloudTranscriptionService other(context());
    EXPECT_EQ(other.createdClientCount(), 0);
    EXPECT_TRUE(run(other.transcribeAudio(audioURL, builtin(QStringLiteral("nova-2")))));
    EXPECT_NE(other.existingDeepgramService(), service.existingDeepgramService());
}

TEST_F(Dispatcher, CustomModelsGoToTheirOwnEndpoint)
{
    server.on("POST", QStringLiteral("/mine/transcribe"), ScriptedResponse::json(200, R"({"text":"custom"})"));
    CloudTranscriptionService service(context());
    const CustomCloudModel model(
        QUuid::createUuid(), QStringLiteral("m"),
                                            QStringLiteral("M"), QString(),
                                                           server.url(QStringLiteral("/mine/transcribe")).toString(),
                                                                      QStringLiteral("k"), QStringLiteral("whisper-1"));
    EXPECT_EQ(run(service.transcribeAudio(audioURL, model)).value(), QStringLiteral("custom"));
    EXPECT_NE(service.existingOpenAICompatibleService(), nullptr);
    EXPECT_EQ(server.lastRequest().field("model")->data, "whisper-1");
}

TEST_F(Dispatcher, AsAnEngineTheErrorCarriesItsMessageAndCase)
{
    CloudTranscriptionService service(context());
    TranscriptionService &engine = service;
    const auto failed = await(engine.transcribe(missingAudio(), builtin(QStringLiteral("whisper-large-v3-turbo"))));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, QStringLiteral("The audio file to transcribe could not be found."));
    ASSERT_NE(failed.error().detailAs<CloudTranscriptionFailure>(), nullptr);
    EXPECT_TRUE(failed.error().detailAs<CloudTranscriptionFailure>()->is(Case::audioFileNotFound));

    server.on("POST", QStringLiteral("/openai/v1/audio/transcriptions"),
                                     ScriptedResponse::json(200, R"({"text":"ok"})"));
    const auto ok = await(engine.transcribe(audioURL, builtin(QStringLiteral("whisper-large-v3-turbo"))));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok.value(), QStringLiteral("ok"));
}
