#include "LocalEnginesSupport.h"
#include "Models/SettingsSchema.h"

#include "Platform/SecretStore.h"
#include "Support/LogCapture.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/ModelRepository.h"
#include "Dictation/DownloadProgressThrottle.h"
#include "Dictation/WhisperModelWarmupCoordinator.h"
#include "Dictation/WhisperPrompt.h"
#include "Dictation/ParakeetModelStore.h"

#include <QElapsedTimer>

using namespace talvoro;
using namespace talvoro::testing;

namespace {

struct Models : Dictation {
    QString modelsDir() const { return appFolder() + u"/WhisperModels"_qs; }

    void put(const QString &relative, const QByteArray &bytes = "model")
    {
        const QString path = modelsDir() + u"/"_qs + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray read(const QString &name) const
    {
        QFile f(modelsDir() + u"/"_qs + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QStringList folderEntries() const
    {
        return QDir(modelsDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    std::optional<WhisperModel> listed(const QString &name) const
    {
        for (const auto &m : parts->localModels().availableModels())
            if (m.name == name)
                return m;
        return std::nullopt;
    }

    LocalModel builtIn(const QString &name) const { return *findModel(name)->as<LocalModel>(); }

    void waitUntil(const std::function<bool()> &done, int ms = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

} // namespace

TEST_F(Models, ListingKeepsOnlyBinFilesWithoutEncoderFolders)
{
    put(u"ggml-base.en.bin"_qs);
    put(u"ggml-base.en-encoder.mlmodelc/weights"_qs);
    put(u"notes.txt"_qs);
    put(u"Model.BIN"_qs);
    make();
    ASSERT_EQ(parts->localModels().availableModels().size(), 1);
    EXPECT_EQ(parts->localModels().availableModels().first().name, u"ggml-base.en"_qs);
    EXPECT_FALSE(parts->localModels().availableModels().first().coreMLEncoderURL);
}

TEST_F(Models, ImportCopiesBinFilesAndRefusesOthers)
{
    put(u"custom.bin"_qs, "existing");
    make();
    QTemporaryDir source;
    const auto file = [&](const QString &name, const QByteArray &bytes = "imported") {
        QFile f(source.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return QUrl::fromLocalFile(source.filePath(name));
    };
    const int before = int(parts->catalogue().allAvailableModels().size());

    runSync(parts->localModels().importModel(file(u"whisper.bin.txt"_qs)));
    EXPECT_TRUE(toasts.isEmpty());

    runSync(parts->localModels().importModel(file(u"custom.bin"_qs)));
    EXPECT_EQ(toasts.takeLast(), u"A model named custom.bin already exists"_qs);
    EXPECT_EQ(read(u"custom.bin"_qs), QByteArray("existing"));

    runSync(parts->localModels().importModel(file(u"Model.BIN"_qs, "weights")));
    EXPECT_EQ(toasts.takeLast(), u"Imported Model.bin"_qs);
    EXPECT_EQ(read(u"Model.bin"_qs), QByteArray("weights"));
    ASSERT_TRUE(listed(u"Model"_qs));
    EXPECT_EQ(parts->catalogue().allAvailableModels().size(), before + 1);
    EXPECT_EQ(parts->catalogue().allAvailableModels().last().name(), u"Model"_qs);
    EXPECT_EQ(parts->catalogue().allAvailableModels().last().provider(), ModelProvider::local);

    // A file named like a built-in row is represented by that row.
    runSync(parts->localModels().importModel(file(u"ggml-base.bin"_qs)));
    EXPECT_TRUE(listed(u"ggml-base"_qs));
    EXPECT_EQ(parts->catalogue().allAvailableModels().size(), before + 1);
    EXPECT_TRUE(QFileInfo::exists(source.filePath(u"ggml-base.bin"_qs))) << "an import copies";
    for (const QString &entry : folderEntries())
        EXPECT_FALSE(entry.contains(u".import-"_qs)) << entry.toStdString();

    // A plain file where the models folder should be: the copy cannot be made.
    ASSERT_TRUE(QDir(modelsDir()).removeRecursively());
    QFile blocker(modelsDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture logs;
    runSync(parts->localModels().importModel(file(u"other.bin"_qs)));
    EXPECT_TRUE(toasts.takeLast().startsWith(u"Failed to import model: "_qs));
    EXPECT_TRUE(logs.contains(u"Failed to import local model: "_qs));
    EXPECT_FALSE(listed(u"other"_qs));
}

TEST_F(Models, DeletingTheCurrentModelClearsItAndItsEncoderFolder)
{
    put(u"ggml-base.bin"_qs);
    put(u"ggml-base-encoder.mlmodelc/weights"_qs);
    put(u"ggml-tiny.bin"_qs);
    settings->setString(settings::legacyCurrentModel, u"old"_qs);
    makeWithModel(u"ggml-base"_qs);
    ASSERT_EQ(state->currentTranscriptionModelName(), u"ggml-base"_qs);

    // Another model: the current one stays.
    runSync(parts->localModels().deleteModel(*listed(u"ggml-tiny"_qs)));
    EXPECT_FALSE(listed(u"ggml-tiny"_qs));
    EXPECT_EQ(state->currentTranscriptionModelName(), u"ggml-base"_qs);

    runSync(parts->localModels().deleteModel(*listed(u"ggml-base"_qs)));
    EXPECT_FALSE(parts->catalogue().currentTranscriptionModel());
    EXPECT_FALSE(settings->contains(settings::currentTranscriptionModel));
    EXPECT_FALSE(settings->contains(settings::legacyCurrentModel));
    EXPECT_FALSE(parts->loadedModel().loadedLocalModel());
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    EXPECT_TRUE(folderEntries().isEmpty()) << folderEntries().join(u' ').toStdString();

    // A dictation now is refused with the notice.
    toggle();
    EXPECT_EQ(toasts.value(0), u"No AI Model Selected: choose one on the AI Models page"_qs);
}

TEST_F(Models, DeletingAFileThatIsGoneKeepsTheEntryAndRebuildsTheList)
{
    put(u"custom.bin"_qs);
    make();
    const auto entry = listed(u"custom"_qs);
    ASSERT_TRUE(entry);
    QFile::remove(entry->url.toLocalFile());
    LogCapture logs;
    int rebuilt = 0;
    QObject::connect(&parts->catalogue(), &TranscriptionModelCatalogue::allAvailableModelsChanged, [&] { ++rebuilt; });
    runSync(parts->localModels().deleteModel(*entry));
    EXPECT_TRUE(logs.contains(u"Error deleting model: custom: "_qs)) << logs.text().toStdString();
    EXPECT_TRUE(listed(u"custom"_qs));
    EXPECT_EQ(rebuilt, 1);
}

TEST_F(Models, DownloadReplacesTheFileOnlyWhenItArrivesWhole)
{
    LoopbackHttpServer server;
    settings->setString(settings::whisperModelRepositoryBaseURL, server.baseUrl().toString() + u"/"_qs);
    warmup.setSampleOverride(std::optional<QUrl>()); // no warm-up run
    put(u"ggml-base.bin"_qs, "previous");
    make();
    const int listedBefore = int(parts->localModels().availableModels().size());
    QByteArray weights;
    for (int i = 0; i < 100000; ++i)
        weights += char('a' + i % 19);
    serveModelListing(server, QString(),
                      {{u"ggml-base.bin"_qs, weights}, {u"ggml-large-v3-turbo-q5_0.bin"_qs, "new weights"}});

    // Not found on the hub.
    server.on("GET", u"/resolve/main/ggml-base.bin"_qs, ScriptedResponse::text(404, "Entry not found"));
    runSync(parts->localModels().downloadModel(builtIn(u"ggml-base"_qs)));
    EXPECT_EQ(read(u"ggml-base.bin"_qs), QByteArray("previous"));
    ASSERT_FALSE(toasts.isEmpty());
    EXPECT_TRUE(toasts.last().startsWith(u"Failed to download "_qs)) << toasts.last().toStdString();

    // Cut short: Content-Length promised more than arrived. What came is kept aside, unlisted.
    server.clearRoutes();
    serveModelListing(server, QString(),
                      {{u"ggml-base.bin"_qs, weights}, {u"ggml-large-v3-turbo-q5_0.bin"_qs, "new weights"}});
    ScriptedResponse shortAnswer = ScriptedResponse::text(200, weights);
    shortAnswer.truncateAfter = 5000;
    ScriptedResponse rest = ScriptedResponse::text(206, weights.mid(5000));
    rest.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray("bytes 5000-99999/100000")));
    server.on("GET", u"/resolve/main/ggml-base.bin"_qs, QList<ScriptedResponse>{shortAnswer, rest});
    runSync(parts->localModels().downloadModel(builtIn(u"ggml-base"_qs)));
    EXPECT_EQ(read(u"ggml-base.bin"_qs), QByteArray("previous"));
    EXPECT_EQ(parts->localModels().availableModels().size(), listedBefore);
    EXPECT_EQ(folderEntries(), (QStringList{u"ggml-base.bin"_qs, u"ggml-base.bin.download.part"_qs}));
    EXPECT_TRUE(state->downloadProgress().isEmpty());

    // The next attempt continues where the cut one stopped.
    runSync(parts->localModels().downloadModel(builtIn(u"ggml-base"_qs)));
    EXPECT_EQ(server.lastRequest().header("Range"), "bytes=5000-");
    EXPECT_EQ(read(u"ggml-base.bin"_qs), weights);
    EXPECT_EQ(folderEntries(), QStringList{u"ggml-base.bin"_qs});

    // Whole: replaces the file, lists it, clears the progress; the quantised model is not warmed.
    server.on("GET", u"/resolve/main/ggml-large-v3-turbo-q5_0.bin"_qs, ScriptedResponse::text(200, "new weights"));
    QSignalSpy warming(&warmup, &WhisperModelWarmupCoordinator::warmingModelsChanged);
    runSync(parts->localModels().downloadModel(builtIn(u"ggml-large-v3-turbo-q5_0"_qs)));
    EXPECT_EQ(read(u"ggml-large-v3-turbo-q5_0.bin"_qs), QByteArray("new weights"));
    EXPECT_TRUE(listed(u"ggml-large-v3-turbo-q5_0"_qs));
    EXPECT_EQ(folderEntries().size(), 2) << folderEntries().join(u' ').toStdString();
    EXPECT_TRUE(state->downloadProgress().isEmpty());
    EXPECT_EQ(warming.count(), 0);
    EXPECT_EQ(server.lastRequest().path, u"/resolve/main/ggml-large-v3-turbo-q5_0.bin"_qs);
}

// What the repository lists is what the model file must be: a half or wrong file is never
// listed as downloaded.
TEST_F(Models, HalfOrWrongDownloadsAreNeverTakenAsTheModel)
{
    QByteArray weights;
    for (int i = 0; i < 200000; ++i)
        weights += char('a' + i % 17);
    struct Case {
        const char *name;
        QByteArray listing; // empty: the repository has no file list
        ScriptedResponse file;
        QString reason;
    };
    ScriptedResponse closedHalfway = ScriptedResponse::text(200, weights);
    closedHalfway.closeDelimited = true; // no Content-Length: only the listed size tells
    closedHalfway.truncateAfter = 100000;
    QByteArray wrong = weights;
    wrong[123] = 'Z';
    const QByteArray listing = modelListing({{u"ggml-tiny.bin"_qs, weights}});
    const QList<Case> cases = {
        {"no Content-Length, closed halfway", listing, closedHalfway, u"The download ended after 100000 of 200000 bytes."_qs},
        {"wrong bytes of the listed size", listing, ScriptedResponse::text(200, wrong), u"checksum"_qs},
        {"longer than listed", listing, ScriptedResponse::text(200, weights + "tail"), u"200000"_qs},
        {"not listed", modelListing({{u"ggml-base.bin"_qs, weights}}), ScriptedResponse::text(200, weights),
         u"does not list ggml-tiny.bin"_qs},
        {"listed without a checksum", R"([{"type":"file","path":"ggml-tiny.bin","size":200000}])",
         ScriptedResponse::text(200, weights), u"no checksum"_qs},
        {"no file list", QByteArray(), ScriptedResponse::text(200, weights), u"file list"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        settings->setString(settings::whisperModelRepositoryBaseURL, server.baseUrl().toString() + u"/owner/models"_qs);
        if (!c.listing.isEmpty())
            server.on("GET", u"/api/models/owner/models/tree/main"_qs, ScriptedResponse::json(200, c.listing));
        server.on("GET", u"/owner/models/resolve/main/ggml-tiny.bin"_qs, c.file);
        make();
        toasts.clear();
        runSync(parts->localModels().downloadModel(builtIn(u"ggml-tiny"_qs)));
        EXPECT_FALSE(listed(u"ggml-tiny"_qs));
        EXPECT_FALSE(QFileInfo::exists(modelsDir() + u"/ggml-tiny.bin"_qs));
        EXPECT_TRUE(state->downloadProgress().isEmpty());
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_TRUE(toasts.last().startsWith(u"Failed to download "_qs)) << toasts.last().toStdString();
        EXPECT_TRUE(toasts.last().contains(c.reason)) << toasts.last().toStdString();
        QDir(modelsDir()).removeRecursively();
    }
}

TEST_F(Models, AFinishedDownloadIsWarmedUpAndAFailedWarmUpIsOnlyLogged)
{
    LoopbackHttpServer server;
    settings->setString(settings::whisperModelRepositoryBaseURL, server.baseUrl().toString());
    server.on("GET", u"/resolve/main/ggml-base.bin"_qs, ScriptedResponse::text(200, "not a whisper model"));
    serveModelListing(server, QString(), {{u"ggml-base.bin"_qs, "not a whisper model"}});
    make();
    LogCapture logs;
    // A second request while the warm-up is under way queues nothing. It is made the moment the
    // warm-up starts: a model that fails to load can finish warming before the download returns.
    bool sawWarming = false;
    const auto connection =
        QObject::connect(&warmup, &WhisperModelWarmupCoordinator::warmingModelsChanged, &warmup, [&] {
            if (sawWarming || !warmup.isWarming(u"ggml-base"_qs))
                return;
            sawWarming = true;
            warmup.scheduleWarmup(builtIn(u"ggml-base"_qs), parts->localModels().modelsDirectory(),
                                  parts->contextProvider());
        });
    runSync(parts->localModels().downloadModel(builtIn(u"ggml-base"_qs)));
    waitUntil([&] { return !warmup.isWarming(u"ggml-base"_qs); });
    QObject::disconnect(connection);
    EXPECT_TRUE(sawWarming) << "the finished download starts a warm-up";
    EXPECT_FALSE(warmup.isWarming(u"ggml-base"_qs));
    EXPECT_TRUE(logs.contains(u"Warmup failed for ggml-base: Failed to load the transcription model."_qs))
        << logs.text().toStdString();
    EXPECT_EQ(logs.text().count(u"Warmup failed"_qs), 1);
    EXPECT_TRUE(listed(u"ggml-base"_qs)) << "the model stays listed";
    EXPECT_TRUE(toasts.isEmpty());
}

TEST(DownloadProgressThrottle, PublishesAtMostTwiceASecondAndOnlyVisibleChanges)
{
    using namespace std::chrono;
    const auto start = steady_clock::time_point{};
    DownloadProgressThrottle throttle(start);
    EXPECT_FALSE(throttle.update(0.5, start + 100ms)) << "within half a second of the start";
    EXPECT_FALSE(throttle.update(0.004, start + 600ms)) << "rounds to 0: no change";
    EXPECT_EQ(throttle.update(0.005, start + 600ms), 0.01);
    EXPECT_FALSE(throttle.update(0.3, start + 900ms));
    EXPECT_EQ(throttle.update(0.3, start + 1100ms), 0.3);
    EXPECT_FALSE(throttle.update(0.304, start + 2000ms));
    EXPECT_EQ(throttle.update(0.996, start + 2000ms), 1.0);
}

TEST_F(Models, UsableModelsFollowFilesFlagsAndKeys)
{
    put(u"ggml-base.bin"_qs);
    put(u"custom.bin"_qs);
    ASSERT_TRUE(secrets.writeSync(u"GROQAPIKey"_qs, QString()).ok());
    ASSERT_TRUE(secrets.writeSync(u"DeepgramAPIKey"_qs, u"key"_qs).ok());
    // A Parakeet model counts while its flag is set and its files are there (in a home of
    // this test's own).
    QTemporaryDir home;
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", previousHome); });
    settings->setBool(u"ParakeetModelDownloaded_parakeet-tdt-0.6b-v3"_qs, true);
    settings->setBool(u"ParakeetModelDownloaded_parakeet-tdt-0.6b-v2"_qs, true); // its files are not there
    make();
    const QString v3Folder = parts->parakeetModels().cacheDirectory(sonavex::AsrModelVersion::v3);
    ASSERT_TRUE(v3Folder.startsWith(home.path()));
    ASSERT_TRUE(QDir().mkpath(v3Folder));
    QFile(v3Folder + u"/encoder.onnx"_qs).open(QIODevice::WriteOnly);
    runSync(parts->catalogue().refreshApiKeyPresence());
    QStringList usable;
    for (const auto &m : parts->catalogue().usableModels())
        usable << m.name();
    EXPECT_TRUE(usable.contains(u"ggml-base"_qs));
    EXPECT_TRUE(usable.contains(u"custom"_qs));
    EXPECT_FALSE(usable.contains(u"ggml-tiny"_qs));
    EXPECT_TRUE(usable.contains(u"parakeet-tdt-0.6b-v3"_qs));
    EXPECT_FALSE(usable.contains(u"parakeet-tdt-0.6b-v2"_qs));
    EXPECT_FALSE(usable.contains(u"whisper-large-v3-turbo"_qs)) << "an empty Groq key";
    EXPECT_TRUE(usable.contains(u"nova-2"_qs));
    EXPECT_FALSE(usable.contains(u"apple-speech"_qs)) << "no system recogniser here";

    // A key stored later counts once its change is announced.
    ASSERT_TRUE(secrets.writeSync(u"GROQAPIKey"_qs, u"gsk"_qs).ok());
    QSignalSpy changed(&parts->catalogue(), &TranscriptionModelCatalogue::usableModelsChanged);
    center.post(platform::NotificationName::aiProviderKeyChanged);
    waitUntil([&] { return changed.count() > 0; }, 5000);
    EXPECT_EQ(changed.count(), 1);
    bool groq = false;
    for (const auto &m : parts->catalogue().usableModels())
        groq = groq || m.name() == u"whisper-large-v3-turbo"_qs;
    EXPECT_TRUE(groq);
}

TEST_F(Models, LoadingReleasingAndUnloading)
{
    put(u"ggml-base.bin"_qs);
    put(u"broken.bin"_qs, "not a whisper model");
    makeWithModel(u"ggml-base"_qs);
    auto env = environment();
    env.loadWhisperContext = {}; // the real loader
    makeState(nullptr, env);

    // A file that is no model: modelLoadFailed, nothing loaded, loading over.
    auto failed = runSync(parts->loadedModel().loadModel(*listed(u"broken"_qs)));
    ASSERT_TRUE(failed);
    ASSERT_TRUE(failed->detailAs<WhisperStateError>());
    EXPECT_EQ(failed->detailAs<WhisperStateError>()->errorCase(), WhisperStateError::Case::modelLoadFailed);
    EXPECT_FALSE(parts->loadedModel().context());
    EXPECT_FALSE(state->isModelLoading());
    EXPECT_FALSE(parts->loadedModel().loadedLocalModel());
}

TEST_F(Models, LoadGivesTheStoredPromptAndUnloadKeepsTheRecording)
{
    put(u"ggml-base.bin"_qs);
    makeWithModel(u"ggml-base"_qs);
    settings->setString(settings::transcriptionPrompt, QString());
    ASSERT_FALSE(runSync(parts->loadedModel().loadModel(*listed(u"ggml-base"_qs))));
    auto context = std::dynamic_pointer_cast<FakeContext>(parts->loadedModel().context());
    ASSERT_TRUE(context);
    EXPECT_EQ(context->lastPrompt, std::optional<QString>(QString())) << "an empty stored prompt is given as is";
    EXPECT_TRUE(state->isModelLoaded());

    // A second load for another model keeps the first context.
    put(u"ggml-tiny.bin"_qs);
    WhisperModel other{
        QUuid::createUuid(), u"ggml-tiny"_qs, QUrl::fromLocalFile(modelsDir() + u"/ggml-tiny.bin"_qs), {}};
    ASSERT_FALSE(runSync(parts->loadedModel().loadModel(other)));
    EXPECT_EQ(state->loadedLocalModelName(), u"ggml-base"_qs);
    EXPECT_EQ(contextLoads.size(), 1);

    // A dictation leaves its recording; unloading keeps it on disk.
    toggle();
    toggle();
    waitUntil([&] { return state->recordingState() == RecordingState::idle && state->runningTaskCount() == 0; }, 5000);
    const auto rows = records();
    ASSERT_EQ(rows.size(), 1);
    const QString audio = QUrl(*rows.first()->audioFileURL()).toLocalFile();
    ASSERT_FALSE(runSync(parts->loadedModel().loadModel(*listed(u"ggml-base"_qs))));
    state->unloadModel();
    waitUntil([&] { return state->runningTaskCount() == 0; }, 5000);
    EXPECT_FALSE(state->isModelLoaded());
    EXPECT_FALSE(parts->loadedModel().context());
    EXPECT_EQ(state->loadedLocalModelName(), u"ggml-base"_qs);
    EXPECT_FALSE(parts->session().recordedFile());
    EXPECT_TRUE(QFileInfo::exists(audio));
}

TEST_F(Models, AServersErrorBodyReachesTheLogAndTheToastOnlyInItsLoggableForm)
{
    LoopbackHttpServer server;
    settings->setString(settings::whisperModelRepositoryBaseURL, server.baseUrl().toString() + u"/"_qs);
    warmup.setSampleOverride(std::optional<QUrl>());
    make();
    const QByteArray body = "denied\n[fault] a forged line\x1b[31m red\rBearer sk-abcdefghijklmnopqrstuv "
                            "api_key=sk-zyxwvutsrqponmlkjihg " +
                            QByteArray(2000, 'x');
    // The file list names the model; the file itself is refused.
    serveModelListing(server, QString(), {{u"ggml-base.bin"_qs, QByteArray(1024, 'w')}});
    server.on("GET", u"/resolve/main/ggml-base.bin"_qs, ScriptedResponse::text(403, body));
    LogCapture log;
    runSync(parts->localModels().downloadModel(builtIn(u"ggml-base"_qs)));

    ASSERT_FALSE(toasts.isEmpty());
    QStringList shown{toasts.last()};
    for (const auto &line : log.lines())
        if (line.message.startsWith(u"Failed to download model ggml-base"_qs))
            shown << line.message;
    ASSERT_EQ(shown.size(), 2) << "one toast and one log line";
    for (const QString &text : shown) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.contains(u"denied\\n[fault] a forged line"_qs)) << "the break is written as an escape";
        for (const QChar c : text)
            EXPECT_FALSE(c.category() == QChar::Other_Control) << "control character " << int(c.unicode());
        EXPECT_FALSE(text.contains(u"sk-abcdefghij"_qs));
        EXPECT_FALSE(text.contains(u"sk-zyxwvutsrq"_qs));
        EXPECT_TRUE(text.contains(u"REDACTED"_qs));
        EXPECT_LT(text.size(), 500);
    }
}
