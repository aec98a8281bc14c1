#include "WhisperTestSupport.h"
#include "Models/SettingsSchema.h"

#include "Support/LoopbackHttpServer.h"
#include "Support/ModelRepository.h"
#include "Dictation/WhisperModelWarmupCoordinator.h"
#include "WhisperEngine/TestSupport.h"

#include <QElapsedTimer>

using namespace talvoro;
using namespace talvoro::testing;

namespace {

// Dictations on the device: the real whisper engine, the real local service and model loading,
// a system clock for the timings; only the microphone and the key presses are stand-ins.
struct LocalDictation : Dictation {
    std::shared_ptr<platform::Clock> systemClock = platform::makeSystemClock();
    QString generatedModel;

    void SetUp() override
    {
        Dictation::SetUp();
        if (enginetest::haveNumpy() && !enginetest::tinyModels().empty())
            generatedModel = QString::fromStdString(enginetest::tinyModels() + "/model-f32.bin");
    }

    QString modelsDir() const { return appFolder() + u"/WhisperModels"_qs; }

    WhisperState &makeOnDevice()
    {
        auto env = environment();
        env.clock = systemClock.get();
        env.makeLocalService = {};
        env.loadWhisperContext = {};
        makeState(nullptr, env);
        return *state;
    }

    void waitUntil(const std::function<bool()> &done, int ms = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // One dictation from toggle to stored record; returns the newest record.
    std::shared_ptr<Transcription> dictate()
    {
        const int before = int(records().size());
        toggle();
        recorder->seconds = 1.0;
        toggle();
        waitUntil([&] {
            const auto rows = records();
            return int(rows.size()) > before && rows.last()->transcriptionStatus() != u"pending"_qs &&
                   state->runningTaskCount() == 0;
        });
        const auto rows = records();
        return int(rows.size()) > before ? rows.last() : nullptr;
    }

    QByteArray modelBytes() const
    {
        QFile f(generatedModel);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

#define REQUIRE_GENERATED_MODEL()                                                                                      \
    if (generatedModel.isEmpty())                                                                                      \
    GTEST_SKIP() << "python3 with numpy is needed to generate the random-weight whisper model"

} // namespace

TEST_F(LocalDictation, DownloadedModelTranscribesADictationOnTheDevice)
{
    REQUIRE_GENERATED_MODEL();
    LoopbackHttpServer server;
    server.on("GET", u"/resolve/main/ggml-tiny.bin"_qs, ScriptedResponse::text(200, modelBytes()));
    serveModelListing(server, QString(), {{u"ggml-tiny.bin"_qs, modelBytes()}});
    settings->setString(settings::whisperModelRepositoryBaseURL, server.baseUrl().toString());
    makeOnDevice();

    const auto tiny = findModel(u"ggml-tiny"_qs);
    ASSERT_TRUE(tiny);

    {
        bool finished = false;
        auto task = [&]() -> QCoro::Task<> {
            co_await parts->localModels().downloadModel(*tiny->as<LocalModel>());
            finished = true;
        };
        auto running = task();
        waitUntil([&] { return finished; });
        ASSERT_TRUE(finished);
    }
    int modelRequests = 0;
    for (const auto &request : server.requests())
        modelRequests += request.path == u"/resolve/main/ggml-tiny.bin"_qs;
    ASSERT_EQ(modelRequests, 1);
    ASSERT_EQ(parts->localModels().availableModels().size(), 1);
    EXPECT_EQ(parts->localModels().availableModels().first().name, u"ggml-tiny"_qs);
    EXPECT_EQ(QDir(modelsDir()).entryList(QDir::Files | QDir::Hidden), QStringList{u"ggml-tiny.bin"_qs});
    // The warm-up transcribes the program's sound once with the new model.
    waitUntil([&] { return !warmup.isWarming(u"ggml-tiny"_qs); });
    EXPECT_FALSE(warmup.isWarming(u"ggml-tiny"_qs));

    parts->catalogue().setDefaultTranscriptionModel(*tiny);
    const auto record = dictate();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->transcriptionStatus(), u"completed"_qs) << record->text().toStdString();
    EXPECT_EQ(record->transcriptionModelName(), tiny->displayName());
    ASSERT_TRUE(record->transcriptionDuration());
    EXPECT_GT(*record->transcriptionDuration(), 0.0);
    EXPECT_GT(record->duration(), 0.9);
    // The model was loaded for the dictation and released with it.
    EXPECT_EQ(state->loadedLocalModelName(), u"ggml-tiny"_qs);
    EXPECT_FALSE(parts->loadedModel().context());
    EXPECT_FALSE(state->isModelLoaded());
}

TEST_F(LocalDictation, ImportCorruptFileMissingFolderAndDeletionKeepTheHistory)
{
    REQUIRE_GENERATED_MODEL();
    makeOnDevice();
    QTemporaryDir source;
    const auto importFile = [&](const QString &name, const QByteArray &bytes) {
        QFile f(source.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        bool finished = false;
        auto task = [&]() -> QCoro::Task<> {
            co_await parts->localModels().importModel(QUrl::fromLocalFile(source.filePath(name)));
            finished = true;
        };
        auto running = task();
        waitUntil([&] { return finished; });
    };
    const auto modelNamed = [&](const QString &name) -> std::optional<TranscriptionModel> {
        for (const auto &m : parts->catalogue().allAvailableModels())
            if (m.name() == name)
                return m;
        return std::nullopt;
    };
    const QString loadFailed = u"Transcription Failed: Failed to load the transcription model. "
                               "Try selecting a different model or redownloading the current model."_qs;

    // An imported model transcribes.
    importFile(u"my-model.bin"_qs, modelBytes());
    ASSERT_EQ(toasts.takeLast(), u"Imported my-model.bin"_qs);
    ASSERT_TRUE(modelNamed(u"my-model"_qs));
    parts->catalogue().setDefaultTranscriptionModel(*modelNamed(u"my-model"_qs));
    auto first = dictate();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->transcriptionStatus(), u"completed"_qs) << first->text().toStdString();
    EXPECT_EQ(first->transcriptionModelName(), u"my-model"_qs);

    // A corrupt model file: the dictation is kept as failed with the load error.
    importFile(u"broken.bin"_qs, QByteArray("lmgg") + QByteArray(2048, '\x11'));
    parts->catalogue().setDefaultTranscriptionModel(*modelNamed(u"broken"_qs));
    auto second = dictate();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->transcriptionStatus(), u"failed"_qs);
    EXPECT_EQ(second->text(), loadFailed);

    // The models folder disappears: the same error, and nothing of the history is lost.
    parts->catalogue().setDefaultTranscriptionModel(*modelNamed(u"my-model"_qs));
    ASSERT_TRUE(QDir(modelsDir()).removeRecursively());
    auto third = dictate();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->transcriptionStatus(), u"failed"_qs);
    EXPECT_EQ(third->text(), loadFailed);

    // Deleting the current model clears it; the next dictation is refused with the notice.
    importFile(u"my-model.bin"_qs, modelBytes());
    std::optional<WhisperModel> file;
    for (const auto &m : parts->localModels().availableModels())
        if (m.name == u"my-model"_qs && QFileInfo::exists(m.url.toLocalFile()))
            file = m;
    ASSERT_TRUE(file);
    bool deleted = false;
    auto deletion = [&]() -> QCoro::Task<> {
        co_await parts->localModels().deleteModel(*file);
        deleted = true;
    };
    auto running = deletion();
    waitUntil([&] { return deleted; });
    EXPECT_FALSE(parts->catalogue().currentTranscriptionModel());
    toasts.clear();
    toggle();
    EXPECT_EQ(toasts.value(0), u"No AI Model Selected: choose one on the AI Models page"_qs);

    const auto rows = storedOnDisk();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].second, u"completed"_qs);
    EXPECT_EQ(rows[1].second, u"failed"_qs);
    EXPECT_EQ(rows[2].second, u"failed"_qs);
}

// A model file that cannot load is told when it is chosen, before any dictation fails with
// it; a sound one is loaded once to be sure of it and let go again.
TEST_F(LocalDictation, AModelFileThatCannotLoadIsToldWhenChosen)
{
    const auto waitForToast = [&](const QString &part) {
        waitUntil([&] {
            return std::any_of(toasts.cbegin(), toasts.cend(), [&](const QString &t) { return t.contains(part); });
        }, 30000);
        return toasts.join(u" | "_qs);
    };
    const auto modelNamed = [&](const QString &name) -> std::optional<TranscriptionModel> {
        for (const auto &m : parts->catalogue().allAvailableModels())
            if (m.name() == name)
                return m;
        return std::nullopt;
    };
    const QString cannotLoad = u"\u201Cbroken\u201D cannot be used: Failed to load the transcription model."_qs;
    QDir().mkpath(modelsDir());
    {
        QFile f(modelsDir() + u"/broken.bin"_qs);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("lmgg") + QByteArray(4096, '\x11'));
    }

    // Chosen.
    makeOnDevice();
    const auto broken = modelNamed(u"broken"_qs);
    ASSERT_TRUE(broken);
    toasts.clear();
    parts->catalogue().setDefaultTranscriptionModel(*broken);
    EXPECT_TRUE(waitForToast(cannotLoad).contains(cannotLoad)) << toasts.join(u" | "_qs).toStdString();
    EXPECT_TRUE(records().isEmpty());
    EXPECT_FALSE(parts->loadedModel().context());

    waitUntil([&] { return state->runningTaskCount() == 0; });

    // A file that loads (here through the stand-in loader) says nothing and is not kept loaded.
    toasts.clear();
    makeState(nullptr, environment());
    QFile::copy(modelsDir() + u"/broken.bin"_qs, modelsDir() + u"/fine.bin"_qs);
    parts->localModels().loadAvailableModels();
    parts->catalogue().refreshAllAvailableModels();
    const auto fine = modelNamed(u"fine"_qs);
    ASSERT_TRUE(fine);
    parts->catalogue().setDefaultTranscriptionModel(*fine);
    drain();
    ASSERT_FALSE(contextLoads.isEmpty());
    EXPECT_EQ(contextLoads.last().name, u"fine"_qs);
    EXPECT_FALSE(parts->loadedModel().context());
    EXPECT_FALSE(toasts.join(u" | "_qs).contains(u"cannot be used"_qs)) << toasts.join(u" | "_qs).toStdString();
}
