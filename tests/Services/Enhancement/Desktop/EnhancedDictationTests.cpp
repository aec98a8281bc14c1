// A dictation with enhancement on, through a real WhisperState and a real AIEnhancementService
// whose provider is a loopback chat server; the clipboard context comes from the real
// clipboard captured when the recording starts.

#include "../../../Dictation/WhisperTestSupport.h"
#include "Models/SettingsSchema.h"

#include "Support/LoopbackHttpServer.h"
#include "Models/PredefinedPrompts.h"
#include "Platform/HttpClient.h"
#include "Services/DictionaryContextService.h"
#include "Services/ScreenCaptureService.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

using namespace talvoro;
using namespace talvoro::testing;

namespace {

struct NoWindow final : platform::WindowCapture {
    std::optional<platform::FrontWindowInfo> frontWindow() override { return std::nullopt; }
    QCoro::Task<Expected<platform::WindowImage, QString>> captureWindow(quint32) override
    {
        co_return QStringLiteral("none");
    }
};

struct EnhancedDictation : Dictation {
    LoopbackHttpServer server;
    AIService ai{*settings, secrets, center, http};
    std::unique_ptr<AIEnhancementService> real;

    void makeEnhanced()
    {
        ai.setAPIKeyValid(true);
        ai.setCurrentModel(u"gpt-4.1-mini"_qs);
        AIEnhancementEnvironment env;
        env.settings = settings.get();
        env.notificationCenter = &center;
        env.clock = &clock;
        env.httpClient = &http;
        env.fetchSelectedText = [] { return std::optional<QString>(); };
        env.makeScreenCaptureService = [] {
            return std::make_unique<ScreenCaptureService>(std::make_shared<NoWindow>(), nullptr);
        };
        env.requestTarget = [this] {
            return EnhancementTarget{EnhancementTarget::Kind::chatCompletions,
                                     server.url(u"/v1/chat/completions"_qs).toString(), u"sk-loop"_qs,
                                     ai.currentModel()};
        };
        real = std::make_unique<AIEnhancementService>(&ai, &store->mainContext(), std::move(env));
        settings->setString(settings::currentTranscriptionModel, cloudModelName);
        makeState(real.get(), environment());
    }
};

QByteArray chatReply(const QString &text)
{
    QJsonObject message{{u"role"_qs, u"assistant"_qs}, {u"content"_qs, text}};
    return QJsonDocument(QJsonObject{{u"choices"_qs, QJsonArray{QJsonObject{{u"message"_qs, message}}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

TEST_F(EnhancedDictation, TheRecordCarriesBothTextsThePromptTheModelTheTimingsAndTheMessages)
{
    makeEnhanced();
    real->setEnhancementEnabled(true);
    real->setUseClipboardContext(true);
    ASSERT_EQ(real->selectedPromptId(), PredefinedPrompts::defaultPromptId());
    server.on("POST", u"/v1/chat/completions"_qs,
              ScriptedResponse::json(200, chatReply(u"<think>fix case</think>Hello there, Kim."_qs)));
    engine->text = u"hello there kim"_qs;
    setClipboardText(u"Kim Larsen <kim@example.org>"_qs);

    toggle();
    toggle();
    QElapsedTimer waited;
    waited.start();
    std::shared_ptr<Transcription> record;
    while (waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const auto all = records();
        if (!all.isEmpty() && all.last()->transcriptionStatus() == u"completed"_qs) {
            record = all.last();
            break;
        }
    }
    ASSERT_TRUE(record) << "no completed record";
    ASSERT_EQ(server.requestCount(), 1);
    const QJsonArray messages = server.lastRequest().json().object().value(u"messages"_qs).toArray();
    const QString systemSent = messages.at(0).toObject().value(u"content"_qs).toString();
    const QString userSent = messages.at(1).toObject().value(u"content"_qs).toString();

    EXPECT_EQ(record->text(), u"hello there kim"_qs);
    EXPECT_EQ(record->enhancedText(), u"Hello there, Kim."_qs);
    EXPECT_EQ(record->promptName(), u"Default"_qs);
    EXPECT_EQ(record->aiEnhancementModelName(), u"gpt-4.1-mini"_qs);
    EXPECT_EQ(record->transcriptionModelName(), findModel(cloudModelName)->displayName());
    ASSERT_TRUE(record->transcriptionDuration());
    ASSERT_TRUE(record->enhancementDuration());
    EXPECT_GE(*record->enhancementDuration(), 0.0);
    EXPECT_EQ(record->aiRequestSystemMessage(), systemSent);
    EXPECT_EQ(record->aiRequestUserMessage(), userSent);
    EXPECT_EQ(userSent, u"\n<TRANSCRIPT>\nhello there kim\n</TRANSCRIPT>"_qs);
    EXPECT_TRUE(systemSent.contains(u"\n\n<CLIPBOARD_CONTEXT>\nKim Larsen <kim@example.org>\n</CLIPBOARD_CONTEXT>"_qs))
        << systemSent.toStdString();
    EXPECT_TRUE(systemSent.endsWith(u"\n</DICTIONARY_CONTEXT>"_qs));

    clock.advance(50ms); // the paste
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"Hello there, Kim. "_qs);
    // The captured context was the dictation's: nothing of it stays for the next request.
    EXPECT_FALSE(real->getSystemMessage(EnhancementPrompt::transcriptionEnhancement).contains(u"Kim Larsen"_qs));
}
