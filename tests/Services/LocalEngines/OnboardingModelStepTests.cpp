#include "LocalEnginesSupport.h"
#include "Models/SettingsSchema.h"

#include "Support/LoopbackHttpServer.h"
#include "Support/ModelRepository.h"
#include "Views/Onboarding/LocalModelSource.h"
#include "Views/Onboarding/OnboardingModelDownloadModel.h"
#include "Dictation/LocalModelStore.h"
#include "Dictation/WhisperModelWarmupCoordinator.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <future>

using namespace talvoro;
using namespace talvoro::testing;
using talvoro::views::OnboardingModelDownloadModel;

namespace {

QByteArray generatedWhisperModel()
{
    QFile file(QStringLiteral(TALVORO_TESTDATA_DIR "/ggml-tiny-vocab-only.bin"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace

// The onboarding's model step over the real whisper store, downloading from a loopback hub: a
// failed download keeps the button for another try and makes nothing current; the next one puts
// the file on disk and makes the model the current one.
TEST_F(Dictation, OnboardingModelStepDownloadsFromTheHubAndRetriesAfterAFailure)
{
    const QByteArray model = generatedWhisperModel();
    if (model.isEmpty())
        GTEST_SKIP() << "ggml-tiny-vocab-only.bin is not in the test data folder (" TALVORO_TESTDATA_DIR ")";
    LoopbackHttpServer server;
    settings->setString(settings::whisperModelRepositoryBaseURL, server.baseUrl().toString());
    warmup.setSampleOverride(std::optional<QUrl>()); // no warm-up run
    const QString path = u"/resolve/main/ggml-large-v3-turbo-q5_0.bin"_qs;
    server.on("GET", path, ScriptedResponse::text(503, "busy"));
    serveModelListing(server, QString(), {{u"ggml-large-v3-turbo-q5_0.bin"_qs, model}});
    make();

    views::LocalModelSource source(parts->localModels(), parts->catalogue());
    const auto offered = OnboardingModelDownloadModel::offeredModel();
    ASSERT_TRUE(offered);
    OnboardingModelDownloadModel step(source, *offered);
    step.appear();
    EXPECT_EQ(step.buttonTitle(), u"Download Model"_qs);

    step.handleAction();
    EXPECT_TRUE(step.isDownloading());
    ASSERT_TRUE(waitUntil([&] { return !step.isDownloading(); }));
    EXPECT_FALSE(step.isModelSet());
    EXPECT_EQ(step.errorText(), OnboardingModelDownloadModel::downloadFailedText);
    EXPECT_EQ(step.buttonTitle(), u"Download Model"_qs);
    EXPECT_NE(state->currentTranscriptionModelName(), offered->name());

    server.clearRoutes();
    server.on("GET", path, ScriptedResponse::text(200, model));
    serveModelListing(server, QString(), {{u"ggml-large-v3-turbo-q5_0.bin"_qs, model}});
    step.handleAction();
    ASSERT_TRUE(waitUntil([&] { return !step.isDownloading(); }));
    EXPECT_TRUE(step.isModelSet());
    EXPECT_TRUE(step.errorText().isEmpty());
    EXPECT_TRUE(source.isModelOnDisk(offered->name()));
    EXPECT_EQ(state->currentTranscriptionModelName(), offered->name());
    EXPECT_EQ(settings->stringValue(u"CurrentTranscriptionModel"_qs), offered->name());
    EXPECT_EQ(step.buttonTitle(), u"Continue"_qs);
    EXPECT_EQ(server.lastRequest().path, path);
}

// The step's source goes (the onboarding window closed) while its download waits for the hub:
// the download itself still ends whole in the store, but the gone source calls nobody back, so
// the step never hears of it through the dead source (which it would then have asked whether
// the file is on disk).
TEST_F(Dictation, ASourceDestroyedDuringItsDownloadCallsTheStepNoMore)
{
    const QByteArray model = generatedWhisperModel();
    if (model.isEmpty())
        GTEST_SKIP() << "ggml-tiny-vocab-only.bin is not in the test data folder (" TALVORO_TESTDATA_DIR ")";
    LoopbackHttpServer server;
    settings->setString(settings::whisperModelRepositoryBaseURL, server.baseUrl().toString());
    warmup.setSampleOverride(std::optional<QUrl>()); // no warm-up run
    const QString path = u"/resolve/main/ggml-large-v3-turbo-q5_0.bin"_qs;
    // The hub holds the file back until the source has gone.
    std::promise<void> sourceGone;
    std::shared_future<void> released = sourceGone.get_future().share();
    bool releasedYet = false;
    const auto release = [&] {
        if (!std::exchange(releasedYet, true))
            sourceGone.set_value();
    };
    const auto releaseOnExit = qScopeGuard(release);
    server.on("GET", path, [released, model](const RecordedRequest &) {
        released.wait_for(std::chrono::seconds(30));
        return ScriptedResponse::text(200, model);
    });
    serveModelListing(server, QString(), {{u"ggml-large-v3-turbo-q5_0.bin"_qs, model}});
    make();

    auto source = std::make_unique<views::LocalModelSource>(parts->localModels(), parts->catalogue());
    const auto offered = OnboardingModelDownloadModel::offeredModel();
    ASSERT_TRUE(offered);
    OnboardingModelDownloadModel step(*source, *offered);
    QSignalSpy downloaded(&parts->localModels(), &LocalModelStore::modelDownloaded);
    step.handleAction();
    ASSERT_TRUE(step.isDownloading());
    ASSERT_TRUE(waitUntil([&] {
        const auto requests = server.requests();
        return std::any_of(requests.cbegin(), requests.cend(), [&](const auto &r) { return r.path == path; });
    }));

    source.reset();
    release();
    ASSERT_TRUE(waitUntil([&] { return downloaded.count() == 1; }));
    EXPECT_TRUE(step.isDownloading()); // not called back
    const auto &files = parts->localModels().availableModels();
    EXPECT_TRUE(std::any_of(files.cbegin(), files.cend(),
                            [&](const WhisperModel &file) { return file.name == offered->name(); }));
}
