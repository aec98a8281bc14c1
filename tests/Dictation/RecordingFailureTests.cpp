// A recording that could not be written (a full disk), or that holds no sound at all, ends
// its dictation with that failure.

#include "WhisperTestSupport.h"

#include "Audio/Recorder.h"
#include "Platform/SecretStore.h"
#include "Services/CloudTranscription/CloudTranscriptionService.h"
#include "Support/LoopbackHttpServer.h"

#include <QElapsedTimer>

using namespace talvoro;
using namespace talvoro::testing;
using namespace std::chrono_literals;

TEST_F(Dictation, ARecordingThatCouldNotBeWrittenEndsTheDictationWithItsFailure)
{
    makeWithModel();
    recorder->writeFailure = u"The recording cannot be written: No space left on device"_qs;
    toggle();
    toggle();
    clock.advance(1s);

    // Nothing is sent to the engine, nothing is pasted, and the record says why.
    EXPECT_TRUE(engine->calls.isEmpty());
    EXPECT_EQ(keys.pastes, 0);
    ASSERT_EQ(records().size(), 1);
    EXPECT_EQ(records().first()->text(),
              u"Recording Failed: The recording cannot be written: No space left on device"_qs);
    EXPECT_EQ(records().first()->transcriptionStatus(), u"failed"_qs);
    EXPECT_FALSE(posted.contains(u"transcriptionCompleted"_qs));
    EXPECT_EQ(storedOnDisk().value(0).second, u"failed"_qs);
    EXPECT_TRUE(toasts.contains(u"Recording failed: The recording cannot be written: No space left on device"_qs))
        << toasts.join(u" | "_qs).toStdString();
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    EXPECT_FALSE(state->isMiniRecorderVisible());

    // The next dictation, written whole, goes on as usual.
    recorder->writeFailure.reset();
    toggle();
    toggle();
    clock.advance(1s);
    EXPECT_EQ(engine->calls.size(), 1);
    EXPECT_EQ(records().size(), 2);
}

// A recording that holds no samples (a WAV header only) goes to no service: the real cloud
// client's loopback server is never asked, nothing is pasted, and the record and the toast
// say why. A recording with sound afterwards is sent as usual.
TEST_F(Dictation, ARecordingWithoutSamplesIsSentNowhereAndNotPasted)
{
    LoopbackHttpServer server;
    server.on("POST", u"/openai/v1/audio/transcriptions"_qs,
              ScriptedResponse::json(200, QByteArray(R"({"text":" Something from nothing."})")));
    settings->setString(u"GroqTranscriptionBaseURL"_qs, server.baseUrl().toString());
    ASSERT_TRUE(secrets.writeSync(u"GROQAPIKey"_qs, u"test-key"_qs).ok());
    settings->setString(settings::currentTranscriptionModel, cloudModelName);
    auto env = environment();
    env.makeCloudService = [this] {
        return std::make_unique<CloudTranscriptionService>(cloud::CloudContext{*settings, secrets, http});
    };
    makeState(nullptr, env);
    const auto dictate = [&](double seconds) {
        const int before = int(records().size());
        toggle();
        recorder->seconds = seconds;
        toggle();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 15000) {
            const auto rows = records();
            if (int(rows.size()) > before && rows.last()->transcriptionStatus() != u"pending"_qs)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        clock.advance(1s); // past the paste's delay
    };

    const QString why = describe(RecorderError::noSamples);
    dictate(0.0);
    ASSERT_EQ(records().size(), 1);
    EXPECT_EQ(records().first()->transcriptionStatus(), u"failed"_qs);
    EXPECT_EQ(records().first()->text(), u"Recording Failed: "_qs + why);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(keys.pastes, 0);
    EXPECT_FALSE(posted.contains(u"transcriptionCompleted"_qs));
    EXPECT_TRUE(toasts.contains(u"Recording failed: "_qs + why)) << toasts.join(u" | "_qs).toStdString();
    EXPECT_EQ(state->recordingState(), RecordingState::idle);

    dictate(0.5);
    ASSERT_EQ(records().size(), 2);
    EXPECT_EQ(records().last()->transcriptionStatus(), u"completed"_qs) << records().last()->text().toStdString();
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(keys.pastes, 1);
}
