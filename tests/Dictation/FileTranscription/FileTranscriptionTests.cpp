#include "Dictation/AudioFileTranscriptionManager.h"
#include "Models/SettingsSchema.h"
#include "Dictation/AudioFileTranscriptionService.h"
#include "Dictation/DictationRecovery.h"
#include "Dictation/LastTranscriptionService.h"
#include "Dictation/TranscriptTextStages.h"
#include "Dictation/WhisperTestSupport.h"

#include "Services/ScreenCaptureService.h"
#include "Support/LoopbackHttpServer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace talvoro;
using namespace talvoro::testing;
using Phase = AudioTranscriptionManager::ProcessingPhase;

namespace {

// Adds the media file manager to the dictation fixture, so that a file and a dictation can run
// against the same settings, store, engine and clock.
struct FileFixture : Dictation {
    std::unique_ptr<AudioTranscriptionManager> manager;
    // Belongs to the fixture and not to the manager: a replaced manager's phases stay in the list
    // until a test clears it.
    QList<Phase> phases;

    AudioTranscriptionManager &makeManager(std::optional<FileTranscriptionParts> parts = std::nullopt)
    {
        // The default setup with a model is made only when the test has made none. A test that
        // called make() first keeps its setup, which is how the case without a chosen model stays
        // without one.
        if (!state)
            makeWithModel();
        manager = std::make_unique<AudioTranscriptionManager>(parts ? *parts : fileParts());
        // The manager is both sender and context object, so the connection ends with it and the
        // next makeManager() does not log twice. The signal is used only as a trigger; the phase
        // is read back from the manager.
        QObject::connect(manager.get(), &AudioTranscriptionManager::processingPhaseChanged, manager.get(),
                         [this] { phases << manager->processingPhase(); });
        return *manager;
    }

    QString source(double seconds = 2.5, const QString &name = QStringLiteral("talk.wav"))
    {
        const QString path = dir.filePath(name);
        writeWav(path, seconds);
        return path;
    }

    QStringList copies(const QString &prefix) const
    {
        // The prefix becomes a wildcard pattern, and the result holds bare file names. A caller
        // that needs the file itself joins the name to the recordings directory again.
        return QDir(parts->session().recordingsDirectory()).entryList({prefix + u'*'}, QDir::Files);
    }

    // Runs until the manager reaches the phase (decoding runs on a worker thread).
    bool reach(Phase phase)
    {
        // The phase is sampled while events are processed, so a phase that passes quickly could be
        // missed. The tests wait for phases that something holds in place: completed lasts until
        // the manual clock moves, and transcribing lasts while the engine has a delay.
        return QTest::qWaitFor([&] { return manager->processingPhase() == phase; }, 30000);
    }
    bool finish()
    {
        // Suits runs that fail. A successful run still counts as processing in its completed
        // phase, and since nothing here moves the manual clock, this would wait the full 30 s and
        // return false.
        return QTest::qWaitFor([&] { return !manager->isProcessing(); }, 30000);
    }
};

} // namespace

TEST_F(FileFixture, RunGoesThroughItsPhasesIntoOnePendingRecordWithItsOwnCopy)
{
    makeManager();
    // The padding, the bracketed sound mark and the replaced word each exercise one step of the
    // text clean-up. The input "  hello [music] from the file.  " has to come out as "hello from
    // the $1 recording."
    engine->text = u"  hello [music] from the file.  "_qs;
    settings->setBool(settings::isWordReplacementEnabled, true);
    // The replacement contains "$1" to show that it is inserted literally and not read as a
    // reference to a captured group.
    settings->setValue(settings::wordReplacements, QVariantMap{{u"file"_qs, u"$1 recording"_qs}});
    // A configuration is made active on purpose; without one, the checks below that the record
    // names none would pass for the wrong reason.
    powerMode.setActiveConfiguration(PowerModeConfig{.name = u"Mail"_qs, .emoji = u"✉️"_qs});
    const QString input = source();

    manager->startProcessing(QUrl::fromLocalFile(input));
    // Checked before the event loop has turned: the manager has to report itself busy as soon as
    // startProcessing() returns.
    EXPECT_TRUE(manager->isProcessing());
    ASSERT_TRUE(reach(Phase::completed));
    EXPECT_TRUE(manager->isProcessing());
    EXPECT_EQ(AudioTranscriptionManager::message(Phase::completed), u"Transcription completed!"_qs);

    // An ASSERT and not an EXPECT, because first() must not be called on an empty list.
    ASSERT_EQ(records().size(), 1);
    const auto record = records().first();
    EXPECT_EQ(manager->currentTranscription(), record);
    EXPECT_EQ(record->text(), u"hello from the $1 recording."_qs);
    EXPECT_DOUBLE_EQ(record->duration(), 2.5);
    EXPECT_EQ(record->transcriptionStatus(), u"pending"_qs);
    EXPECT_EQ(record->transcriptionModelName(), findModel(cloudModelName)->displayName());
    // A file runs with the user's settings: no configuration, whatever is active.
    EXPECT_EQ(record->powerModeName(), std::nullopt);
    EXPECT_EQ(record->powerModeEmoji(), std::nullopt);
    EXPECT_FALSE(record->enhancedText());
    EXPECT_FALSE(record->promptName());
    EXPECT_FALSE(record->aiRequestSystemMessage());
    // The record's audio is the converted copy, which the engine read, not the user's file.
    const QStringList copy = copies(AudioTranscriptionManager::copyPrefix);
    ASSERT_EQ(copy.size(), 1);
    EXPECT_EQ(copy.first().size(), 12 + 36 + 4);
    const QUrl copyUrl = QUrl::fromLocalFile(QDir(parts->session().recordingsDirectory()).filePath(copy.first()));
    EXPECT_EQ(record->audioFileURL(), copyUrl.toString(QUrl::FullyEncoded));
    // Comparing the whole list checks two things at once: the engine was called exactly once, and
    // with the address of the copy.
    EXPECT_EQ(engine->calls, QList<QUrl>{copyUrl});
    // Storing a file's record must not post the completion notification.
    EXPECT_EQ(posted.count(u"transcriptionCompleted"_qs), 0);

    // The completed phase shows for 1.5 s, then the manager is idle with the record kept.
    clock.advance(1499ms);
    EXPECT_TRUE(manager->isProcessing());
    clock.advance(1ms);
    EXPECT_FALSE(manager->isProcessing());
    // The whole sequence is compared, so a repeated, skipped or reordered phase fails the test.
    // Enhancing is absent because this run has no enhancement switched on.
    EXPECT_EQ(phases, (QList<Phase>{Phase::loading, Phase::processingAudio, Phase::transcribing, Phase::completed,
                                    Phase::idle}));
    EXPECT_EQ(manager->currentTranscription(), record);
    EXPECT_FALSE(manager->errorMessage());
}

TEST_F(FileFixture, FailuresLeaveNoRecordAndNoCopy)
{
    struct Case {
        const char *name;
        bool model, mediaFile, engineFails;
        QString message;
    };
    // The cases fail progressively later: before there is a model, while the audio is being read,
    // and in the engine. The last has got furthest, so it shows that work already done is cleared
    // away too.
    const Case cases[] = {
        {"no model", false, true, false, u"No transcription model selected"_qs},
        {"not media", true, false, false, u"The audio file is invalid or corrupted"_qs},
        {"engine", true, true, true, u"The engine failed."_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's manager was built from the parts of the previous setup, so it is
        // destroyed before the fixture is set up again.
        manager.reset();
        // Each case starts with no stored choice of model; makeWithModel() below is what gives the
        // other cases theirs.
        settings->remove(settings::currentTranscriptionModel);
        if (c.model)
            makeWithModel();
        else
            make();
        makeManager();
        QString input = source();
        if (!c.mediaFile) {
            // The name keeps its .wav ending and only the contents change, so the failure has to
            // come from reading the data. The QFile closes at the end of this block, which flushes
            // the text to disk before the run starts.
            QFile file(input);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("not audio at all");
        }
        // An empty optional makes the engine fail. The other cases give it a text, so their errors
        // cannot come from the engine.
        if (c.engineFails)
            engine->text.reset();
        else
            engine->text = u"text"_qs;
        manager->startProcessing(QUrl::fromLocalFile(input));
        ASSERT_TRUE(finish());
        EXPECT_EQ(manager->errorMessage(), c.message);
        // The message outlives the run: the manager is idle again while the error stays readable,
        // until clearErrorMessage() takes it away.
        EXPECT_EQ(manager->processingPhase(), Phase::idle);
        EXPECT_TRUE(records().isEmpty());
        EXPECT_TRUE(copies(AudioTranscriptionManager::copyPrefix).isEmpty());
        manager->clearErrorMessage();
        EXPECT_FALSE(manager->errorMessage());
    }
}

TEST_F(FileFixture, EnhancementWhenSwitchedOnAndConfigured)
{
    useEnhancement = true;
    makeWithModel();
    // "enhancing" says whether the run enters the enhancing phase, "enhanced" what ends up in the
    // record. They differ when the request fails: the phase is entered, but the record gets no
    // enhanced text.
    struct Case {
        const char *name;
        bool configured;
        std::optional<QString> reply;
        bool enhancing;
        std::optional<QString> enhanced;
    };
    // The last case has a reply ready although the service is not configured, so an enhanced text
    // there would show that the request was made after all.
    const Case cases[] = {
        {"rewritten", true, u"Enhanced text."_qs, true, u"Enhanced text."_qs},
        {"request fails", true, std::nullopt, true, std::nullopt},
        {"not configured", false, u"Enhanced text."_qs, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeManager();
        // Without this, the last case would still find the enhancing phase that the first two
        // logged.
        phases.clear();
        enhancement->setEnhancementEnabled(true);
        enhancement->ai.setAPIKeyValid(c.configured);
        enhancement->reply = c.reply;
        engine->text = u"Plain words."_qs;
        manager->startProcessing(QUrl::fromLocalFile(source()));
        ASSERT_TRUE(reach(Phase::completed));
        EXPECT_EQ(phases.contains(Phase::enhancing), c.enhancing);
        EXPECT_FALSE(manager->errorMessage()); // a failed enhancement is no failed run
        const auto record = manager->currentTranscription();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->text(), u"Plain words."_qs);
        EXPECT_EQ(record->enhancedText(), c.enhanced);
        if (c.enhanced) {
            // The list of inputs is not cleared between cases, so the latest entry is the one that
            // belongs to this run.
            EXPECT_EQ(enhancement->inputs.last(), u"Plain words."_qs);
            EXPECT_EQ(record->aiEnhancementModelName(), u"fake-llm"_qs);
            EXPECT_EQ(record->promptName(), u"Notes"_qs);
            EXPECT_EQ(record->enhancementDuration(), 0.75);
            EXPECT_EQ(record->aiRequestSystemMessage(), u"system"_qs);
            EXPECT_EQ(record->aiRequestUserMessage(), u"Plain words."_qs);
        } else {
            EXPECT_FALSE(record->promptName());
        }
        // Lets the completed phase run out, so that the run is over before the next case replaces
        // the manager.
        clock.advance(AudioTranscriptionManager::completedDisplay);
    }
}

TEST_F(FileFixture, ReplacedRunWritesNothingOfTheNewerRun)
{
    makeManager();
    // The delay runs on the manual clock, so the first run stays with the engine until the test
    // advances it, however slow the machine is.
    engine->delay = 1000ms;
    // Both runs get this same text. The different lengths of the two files, 1 s and 2 s, are what
    // tells their records apart below.
    engine->text = u"first"_qs;
    manager->startProcessing(QUrl::fromLocalFile(source(1.0, u"one.wav"_qs)));
    ASSERT_TRUE(reach(Phase::transcribing));
    // A second file while the first is with the engine.
    manager->startProcessing(QUrl::fromLocalFile(source(2.0, u"two.wav"_qs)));
    ASSERT_TRUE(reach(Phase::transcribing));
    // The phase alone does not prove that the second call has arrived. If the clock moved before
    // that, the second call's 1000 ms would start afterwards and never run out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->calls.size() == 2; }, 30000));
    clock.advance(1000ms); // both engine calls end
    ASSERT_TRUE(reach(Phase::completed));
    // Only the newer run stored its record and kept its copy; the older one stopped.
    ASSERT_EQ(records().size(), 1);
    EXPECT_DOUBLE_EQ(records().first()->duration(), 2.0);
    EXPECT_EQ(copies(AudioTranscriptionManager::copyPrefix).size(), 1);
    EXPECT_FALSE(manager->errorMessage());
    clock.advance(AudioTranscriptionManager::completedDisplay);
    EXPECT_FALSE(manager->isProcessing());
}

TEST_F(FileFixture, FailedSaveIsReportedAndLeavesNothingBehind)
{
    makeWithModel();
    // The same file opened without saving: every save fails.
    auto readOnly = platform::ModelContainer::open(
        {dir.filePath(QStringLiteral("default.store")), {&Transcription::schema()}, QStringLiteral("1.0.0"), false});
    ASSERT_TRUE(readOnly);
    auto parts = fileParts();
    // The parts are the fixture's usual ones except for the context, which comes from the
    // container that cannot save. The values are given by position, so their order must match the
    // struct's members.
    FileTranscriptionParts readOnlyParts{parts.settings,   parts.clock,      parts.center,
                                         readOnly.value()->mainContext(),    parts.catalogue,
                                         parts.engines,    parts.wordReplacements,
                                         parts.enhancement, parts.recordingsDirectory};
    makeManager(readOnlyParts);
    manager->startProcessing(QUrl::fromLocalFile(source()));
    ASSERT_TRUE(finish());
    ASSERT_TRUE(manager->errorMessage());
    EXPECT_FALSE(manager->errorMessage()->isEmpty());
    EXPECT_FALSE(manager->currentTranscription());
    // The unsaved record has to be taken out of the context again; left there, it would be written
    // by the next save that succeeds.
    EXPECT_FALSE(readOnly.value()->mainContext().hasChanges());
    EXPECT_TRUE(copies(AudioTranscriptionManager::copyPrefix).isEmpty());

    // The same for a re-transcription: the failure comes back, no copy stays.
    const QString recording = source(1.0, u"take.wav"_qs);
    AudioTranscriptionService service(readOnlyParts);
    std::optional<AudioTranscriptionService::Result> result;
    // The lambda has a name because a coroutine lambda reaches its captures through the closure
    // object. A temporary closure would be gone by the time the coroutine resumes.
    const auto retranscribe = [&]() -> QCoro::Task<> {
        result = co_await service.retranscribeAudio(QUrl::fromLocalFile(recording), *findModel(cloudModelName));
    };
    auto task = retranscribe();
    // There are two levels here: the optional tells whether the run has ended, and the value
    // inside it whether the run succeeded. A failed run therefore ends this wait as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().kind, AudioTranscriptionService::Failure::Kind::saveFailed);
    EXPECT_EQ(service.currentError(), AudioTranscriptionService::Failure::Kind::saveFailed);
    EXPECT_FALSE(service.isTranscribing());
    EXPECT_TRUE(copies(AudioTranscriptionService::copyPrefix).isEmpty());
}

namespace {

// Turns the service's coroutine into a plain blocking call for tests that need nothing else to
// happen during the run.
struct Retranscription : FileFixture {
    std::optional<AudioTranscriptionService::Result> result;

    // Starts the coroutine and turns the event loop until it has stored its result. The service is
    // local, so the run must be over before this returns; a caller that wants to act in the middle
    // of a run has to build its own service.
    AudioTranscriptionService::Result retranscribe(const QUrl &url, const TranscriptionModel &model)
    {
        AudioTranscriptionService service(fileParts());
        // A result left from an earlier call would end the wait below at once and be returned as
        // this run's.
        result.reset();
        const auto run = [&]() -> QCoro::Task<> { result = co_await service.retranscribeAudio(url, model); };
        auto task = run();
        // The trigger word's 50 ms settle time runs on the manual clock.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Each poll moves the clock by 10 ms, so waits on the manual clock run out without
                // the test's help. The price is that clock.now() is later by an unfixed amount
                // after this call.
                clock.advance(10ms);
                return result.has_value();
            },
            30000));
        EXPECT_FALSE(service.isTranscribing());
        // After a timeout there is no result; a default failure is returned then, so that the
        // caller's own check fails instead of an empty optional being read.
        return result.value_or(AudioTranscriptionService::Failure{});
    }
};

} // namespace

TEST_F(Retranscription, NewRecordWithItsOwnByteCopyLeavesTheOriginalAlone)
{
    makeWithModel();
    const QString recording = source(1.5, u"original.wav"_qs);
    // The fourth value is the enhanced text and the fifth the audio address, so this record has
    // audio but was never enhanced.
    auto original = Transcription::make(clock.now(), u"first take"_qs, 1.5, std::nullopt, QUrl::fromLocalFile(recording).toString(QUrl::FullyEncoded),
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // Dated a day back, so that the new record is clearly the newest one when
    // newestTranscription() is asked below.
    original->setTimestamp(clock.now().addDays(-1));
    store->mainContext().insert(original);
    ASSERT_TRUE(store->mainContext().save());

    // The missing file comes first, while the engine has not been called yet; that is what lets
    // the empty call list prove that the file is checked before the engine is used.
    const QUrl missing = QUrl::fromLocalFile(dir.filePath(u"gone.wav"_qs));
    const auto absent = retranscribe(missing, *findModel(cloudModelName));
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().kind, AudioTranscriptionService::Failure::Kind::noAudioFile);
    EXPECT_TRUE(engine->calls.isEmpty());

    engine->text = u"second take"_qs;
    // Opens the recording to group and others. If the copy simply took over these permissions, the
    // check at the end would see the extra read rights.
    ASSERT_TRUE(QFile::setPermissions(recording, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const auto made = retranscribe(QUrl::fromLocalFile(recording), *findModel(cloudModelName));
    ASSERT_TRUE(made);
    // A media file is converted and the engine reads the copy; here the engine reads the recording
    // itself, and the copy is there for the new record.
    EXPECT_EQ(engine->calls, QList<QUrl>{QUrl::fromLocalFile(recording)}); // the recording as it is
    EXPECT_EQ(records().size(), 2);
    EXPECT_EQ(newestTranscription(store->mainContext()), made.value());
    EXPECT_EQ(original->text(), u"first take"_qs);
    EXPECT_EQ(original->audioFileURL(), QUrl::fromLocalFile(recording).toString(QUrl::FullyEncoded));
    EXPECT_EQ(made.value()->text(), u"second take"_qs);
    EXPECT_DOUBLE_EQ(made.value()->duration(), 1.5);
    EXPECT_EQ(made.value()->transcriptionStatus(), u"pending"_qs);
    const QStringList copy = copies(AudioTranscriptionService::copyPrefix);
    ASSERT_EQ(copy.size(), 1);
    EXPECT_EQ(copy.first().size(), 54);
    const QString copyPath = QDir(parts->session().recordingsDirectory()).filePath(copy.first());
    EXPECT_EQ(made.value()->audioFileURL(), QUrl::fromLocalFile(copyPath).toString(QUrl::FullyEncoded));
    QFile a(recording), b(copyPath);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    // The copy is private whatever the recording it came from allowed.
    EXPECT_EQ(b.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // A failing engine stores nothing and copies nothing.
    engine->text.reset();
    // The counts checked below, two records and one copy, are those left by the successful run, so
    // this run must have added nothing.
    const auto failed = retranscribe(QUrl::fromLocalFile(recording), *findModel(cloudModelName));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description, u"The engine failed."_qs);
    EXPECT_EQ(records().size(), 2);
    EXPECT_EQ(copies(AudioTranscriptionService::copyPrefix).size(), 1);
}

TEST_F(Retranscription, TriggerWordEnhancesThisRunOnlyAndTheSettingsStayAsTheyWere)
{
    useEnhancement = true;
    makeWithModel();
    // Only this prompt has a trigger word, and the other one is selected. Use of this prompt can
    // therefore come from nothing but the spoken word.
    CustomPrompt notes{.title = u"Notes"_qs, .promptText = u"..."_qs, .triggerWords = {u"note"_qs}};
    CustomPrompt mail{.title = u"Mail"_qs, .promptText = u"..."_qs};
    enhancement->setPrompts({mail, notes});
    const QUrl recording = QUrl::fromLocalFile(source(1.0));
    // "modelInputs" lists what the language model is asked to rewrite. It is filled even when the
    // request fails, and empty when the service is not configured.
    struct Case {
        const char *name;
        bool configured;
        std::optional<QString> reply;
        std::optional<QString> enhanced;
        QStringList modelInputs;
    };
    // The engine says "Note, buy milk."; the trigger word is cut off and the rest capitalised, so
    // the model gets "Buy milk." while the record keeps the full sentence.
    const Case cases[] = {
        {"enhanced", true, u"Buy milk!"_qs, u"Buy milk!"_qs, {u"Buy milk."_qs}},
        {"request fails", true, std::nullopt, std::nullopt, {u"Buy milk."_qs}},
        {"not configured", false, u"Buy milk!"_qs, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        enhancement->ai.setAPIKeyValid(c.configured);
        // Switch, selection and input list are set again for each case, so that the checks after
        // the run compare with a known start and not with what the last case left.
        enhancement->setEnhancementEnabled(false);
        enhancement->setActivePrompt(mail.id);
        enhancement->reply = c.reply;
        enhancement->inputs.clear();
        engine->text = u"Note, buy milk."_qs;
        const auto made = retranscribe(recording, *findModel(cloudModelName));
        ASSERT_TRUE(made);
        EXPECT_EQ(made.value()->text(), u"Note, buy milk."_qs); // the trigger word stays in the text
        EXPECT_EQ(made.value()->enhancedText(), c.enhanced);
        EXPECT_EQ(enhancement->inputs, c.modelInputs);
        EXPECT_FALSE(enhancement->isEnhancementEnabled());
        EXPECT_EQ(enhancement->selectedPromptId(), mail.id);
    }
}

// A trigger word's prompt is its own run's: a file's trigger word while a dictation runs
// enhances neither that dictation nor the next, a dictation's trigger word enhances no file
// transcribed meanwhile, and the user's switch and selection stay as they were throughout.
TEST_F(Retranscription, ATriggerWordEnhancesOnlyItsOwnRunOfAFileOrADictation)
{
    useEnhancement = true;
    makeWithModel();
    settings->setBool(settings::isSystemMuteEnabled, false); // no stop sound waiting on the clock
    CustomPrompt notes{.title = u"Notes"_qs, .promptText = u"..."_qs, .triggerWords = {u"note"_qs}};
    CustomPrompt mail{.title = u"Mail"_qs, .promptText = u"..."_qs};
    enhancement->setPrompts({mail, notes});
    enhancement->setActivePrompt(mail.id);
    enhancement->setEnhancementEnabled(false);
    enhancement->ai.setAPIKeyValid(true);
    enhancement->waitClock = &clock;
    enhancement->delay = 1h; // each rewrite waits until the test lets it answer
    const QUrl recording = QUrl::fromLocalFile(source(1.0));
    // Called while a rewrite is pending as well as afterwards: a run that changed the user's
    // settings for a while and then put them back would be caught in between.
    const auto userUntouched = [&] {
        EXPECT_FALSE(enhancement->isEnhancementEnabled());
        EXPECT_EQ(enhancement->selectedPromptId(), mail.id);
    };
    // Finds a record by its text and gives null if there is none, so callers assert the result
    // before using it. With equal texts the last one listed wins.
    const auto recordOf = [&](const QString &text) {
        std::shared_ptr<Transcription> found;
        for (const auto &record : records())
            if (record->text() == text)
                found = record;
        return found;
    };

    struct Case {
        const char *name;
        bool fileSaysTheWord; // else the dictation does
    };
    for (const Case &c : {Case{"the file's trigger word", true}, Case{"the dictation's trigger word", false}}) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, because the checks below count exactly one input and one choice.
        enhancement->inputs.clear();
        enhancement->choices.clear();
        const QString fileText = c.fileSaysTheWord ? u"Note, buy milk."_qs : u"File words."_qs;
        const QString dictationText = c.fileSaysTheWord ? u"Dictated words."_qs : u"Note, buy milk."_qs;

        // The one that says the word first: its rewrite waits.
        AudioTranscriptionService service(fileParts());
        std::optional<AudioTranscriptionService::Result> fileResult;
        const auto runFile = [&]() -> QCoro::Task<> {
            fileResult = co_await service.retranscribeAudio(recording, *findModel(cloudModelName));
        };
        // Declared after the service, the result and the lambda that the coroutine uses, so it is
        // destroyed before them. It is optional because the two cases start the file at different
        // moments.
        std::optional<QCoro::Task<>> fileTask;
        const auto startFile = [&] {
            // File and dictation share one engine, and so one answer. The text may be changed for
            // the second run only once the first has been transcribed; both branches below make
            // sure of that before they start the other run.
            engine->text = fileText;
            fileTask.emplace(runFile());
        };
        const auto dictate = [&] {
            engine->text = dictationText;
            // The first toggle starts the recording, the second ends it and sends it on to be
            // transcribed.
            toggle();
            toggle();
        };
        if (c.fileSaysTheWord) {
            startFile();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !enhancement->inputs.isEmpty(); }, 30000));
            userUntouched();
            dictate();
            clock.advance(1s); // the paste: the dictation was not enhanced
            // One second is enough for a paste but far short of the rewrite's hour. Had the file's
            // trigger word reached the dictation, it would still be enhancing here.
            ASSERT_EQ(state->recordingState(), RecordingState::idle);
            ASSERT_TRUE(recordOf(dictationText));
            EXPECT_EQ(recordOf(dictationText)->enhancedText(), std::nullopt);
            EXPECT_EQ(enhancement->inputs, QStringList{u"Buy milk."_qs}) << "only the file asked";
            userUntouched();
            clock.advance(1h); // the file's rewrite answers
            ASSERT_TRUE(QTest::qWaitFor([&] { return fileResult.has_value(); }, 30000));
            ASSERT_TRUE(*fileResult);
            EXPECT_EQ(fileResult->value()->enhancedText(), u"Enhanced text."_qs);
            ASSERT_EQ(enhancement->choices.size(), 1);
            // The request went out with the triggered prompt although the other one remained
            // selected the whole time.
            EXPECT_EQ(enhancement->choices.first()->promptId, notes.id);
        } else {
            dictate();
            ASSERT_EQ(state->recordingState(), RecordingState::enhancing);
            userUntouched();
            startFile();
            // The clock stands still during this wait, so the dictation's rewrite stays pending
            // while the file runs from start to end. A file that asked for a rewrite of its own
            // would never finish here.
            ASSERT_TRUE(QTest::qWaitFor([&] { return fileResult.has_value(); }, 30000));
            ASSERT_TRUE(*fileResult);
            EXPECT_EQ(fileResult->value()->enhancedText(), std::nullopt) << "the file was not enhanced";
            EXPECT_EQ(enhancement->inputs, QStringList{u"Buy milk."_qs}) << "only the dictation asked";
            userUntouched();
            clock.advance(1h); // the dictation's rewrite answers, then the paste
            clock.advance(1s);
            ASSERT_EQ(state->recordingState(), RecordingState::idle);
            ASSERT_TRUE(recordOf(dictationText));
            EXPECT_EQ(recordOf(dictationText)->enhancedText(), u"Enhanced text."_qs);
            ASSERT_EQ(enhancement->choices.size(), 1);
            EXPECT_EQ(enhancement->choices.first()->promptId, notes.id);
        }
        userUntouched();
        // Afterwards a plain dictation goes out as the user has it: not enhanced.
        engine->text = u"Plain words."_qs;
        toggle();
        toggle();
        clock.advance(1s);
        ASSERT_TRUE(recordOf(u"Plain words."_qs));
        EXPECT_EQ(recordOf(u"Plain words."_qs)->enhancedText(), std::nullopt);
        // Still the single request from above: the plain dictation has not asked for a rewrite.
        EXPECT_EQ(enhancement->inputs.size(), 1);
        // Both cases dictate "Plain words." and both use "Note, buy milk."; a record left over
        // would let recordOf() succeed for a run that stored nothing.
        for (const auto &record : records()) // the next case looks its records up afresh
            store->mainContext().remove(record);
        ASSERT_TRUE(store->mainContext().save());
    }
}

namespace {

// The front window a dictation captures: one with text of its own.
struct SecretWindow final : platform::WindowCapture {
    // Lets a test see that a new capture has been asked for. It rises when the capture starts, so
    // it does not show that the window's text has been read yet.
    int captures = 0;
    std::optional<platform::FrontWindowInfo> frontWindow() override
    {
        return platform::FrontWindowInfo{u"Secret report"_qs, u"Editor"_qs, 7};
    }
    QCoro::Task<Expected<platform::WindowImage, QString>> captureWindow(quint32) override
    {
        ++captures;
        QImage image(8, 8, QImage::Format_RGB32);
        // A QImage made from a size alone has undefined pixels, so it is filled. The colour does
        // not matter, as WindowWords never looks at the image.
        image.fill(Qt::white);
        co_return platform::WindowImage{image, false};
    }
};

struct WindowWords final : platform::TextRecognizer {
    Expected<std::optional<QString>, QString> recognize(const QImage &) override
    {
        return std::optional<QString>(u"window words"_qs);
    }
};

// Builds the smallest chat completion answer that carries a text, at choices[0].message.content.
QByteArray chatReply(const QString &text)
{
    const QJsonObject message{{u"role"_qs, u"assistant"_qs}, {u"content"_qs, text}};
    return QJsonDocument(QJsonObject{{u"choices"_qs, QJsonArray{QJsonObject{{u"message"_qs, message}}}}})
        .toJson(QJsonDocument::Compact);
}

// The system message of the latest request to the language model.
QString lastSystemMessage(const LoopbackHttpServer &server)
{
    // If the body has no messages, Qt's JSON lookups yield an undefined value and the result is an
    // empty string, not a crash. A check that some text is absent needs a second check that there
    // was a message at all.
    const QJsonArray messages = server.lastRequest().json().object().value(u"messages"_qs).toArray();
    return messages.at(0).toObject().value(u"content"_qs).toString();
}

} // namespace

// A media file or a recording transcribed while a Power Mode dictation records runs with the
// user's settings alone: its record names no configuration, and the clipboard and window text
// the dictation captured go to the dictation's request, never to the file's.
TEST_F(FileFixture, AFileTranscribedDuringADictationTakesNothingOfIt)
{
    LoopbackHttpServer server;
    server.on("POST", u"/v1/chat/completions"_qs, ScriptedResponse::json(200, chatReply(u"Rewritten."_qs)));
    // This test uses the real enhancement service against a local server, since what matters is
    // the text of the request that goes out.
    AIService ai{*settings, secrets, center, http};
    ai.setAPIKeyValid(true);
    ai.setCurrentModel(u"gpt-4.1"_qs);
    auto window = std::make_shared<SecretWindow>();
    AIEnhancementEnvironment env;
    env.settings = settings.get();
    env.notificationCenter = &center;
    env.clock = &clock;
    env.httpClient = &http;
    env.readClipboard = []() -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(u"clipboard secret"_qs);
    };
    env.fetchSelectedText = [] { return std::optional<QString>(); };
    // The test keeps its own share of the window, so it can go on reading the capture count after
    // the service has been made.
    env.makeScreenCaptureService = [window] {
        return std::make_unique<ScreenCaptureService>(window, std::make_shared<WindowWords>());
    };
    // Sends each request to the loopback server. The server is captured by reference and is
    // declared first, so it outlives the service.
    env.requestTarget = [&] {
        return EnhancementTarget{EnhancementTarget::Kind::chatCompletions,
                                 server.url(u"/v1/chat/completions"_qs).toString(), u"sk-test"_qs, u"gpt-4.1"_qs};
    };
    AIEnhancementService enhancer(&ai, nullptr, env);
    enhancer.setEnhancementEnabled(true);
    enhancer.setUseClipboardContext(true);
    enhancer.setUseScreenCaptureContext(true);
    // The model is chosen by hand because the fixture is set up with makeState() and not with
    // makeWithModel(). As the state then exists, makeManager() below leaves this setup alone.
    settings->setString(settings::currentTranscriptionModel, cloudModelName);
    settings->setBool(settings::isSystemMuteEnabled, false);
    makeState(&enhancer, environment());
    FileTranscriptionParts files = fileParts();
    // Files go through the very service that the dictation uses. With separate services there
    // would be nothing that could pass from one to the other.
    files.enhancement = &enhancer;
    PowerModeConfig chat{.name = u"Chat"_qs, .emoji = u"💬"_qs, .isAIEnhancementEnabled = true};
    chat.useScreenCapture = true;
    // The front window matches this configuration, so starting a dictation makes it the active
    // one; the file is then transcribed while it is in force.
    activeWindow.match = chat;
    engine->text = u"Spoken words."_qs;

    struct Case {
        const char *name;
        bool mediaFile; // else a stored recording transcribed again
    };
    for (const Case &c : {Case{"a media file", true}, Case{"a recording again", false}}) {
        SCOPED_TRACE(c.name);
        // The count goes on rising from case to case, so a new capture is recognised by comparison
        // and not by a fixed number.
        const int capturesBefore = window->captures;
        toggle();
        // Both conditions are needed: the count rises before the window's words are read. The file
        // must start when the context is complete, or its absence from the file's request would
        // prove nothing.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window->captures > capturesBefore && !enhancer.screenCaptureService()->isCapturing(); },
            30000));
        ASSERT_EQ(state->recordingState(), RecordingState::recording);
        ASSERT_EQ(powerMode.activeConfiguration()->name, u"Chat"_qs);

        // The file, while the dictation records.
        clock.advance(2s); // past the requests' spacing
        std::shared_ptr<Transcription> fileRecord;
        AudioTranscriptionService again(files);
        std::optional<AudioTranscriptionService::Result> result;
        const auto retranscribe = [&]() -> QCoro::Task<> {
            result = co_await again.retranscribeAudio(QUrl::fromLocalFile(source(1.0)), *findModel(cloudModelName));
        };
        std::optional<QCoro::Task<>> task;
        if (c.mediaFile) {
            makeManager(files);
            manager->startProcessing(QUrl::fromLocalFile(source()));
            ASSERT_TRUE(reach(Phase::completed));
            fileRecord = manager->currentTranscription();
        } else {
            task.emplace(retranscribe());
            ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
            ASSERT_TRUE(*result);
            fileRecord = result->value();
        }
        ASSERT_TRUE(fileRecord);
        EXPECT_EQ(fileRecord->powerModeName(), std::nullopt);
        EXPECT_EQ(fileRecord->powerModeEmoji(), std::nullopt);
        EXPECT_EQ(fileRecord->enhancedText(), u"Rewritten."_qs);
        // Read before the dictation is stopped, because the dictation's own request then becomes
        // the server's latest.
        const QString fileMessage = lastSystemMessage(server);
        EXPECT_FALSE(fileMessage.contains(u"clipboard secret"_qs)) << fileMessage.toStdString();
        EXPECT_FALSE(fileMessage.contains(u"window words"_qs)) << fileMessage.toStdString();
        // The record has to keep the system message just as it was sent. This also shows that the
        // latest request seen by the server was the file's.
        EXPECT_EQ(fileRecord->aiRequestSystemMessage(), fileMessage);

        // The dictation's own request carries what it captured; its record names its configuration.
        clock.advance(2s);
        const int requestsBefore = server.requestCount();
        toggle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return state->recordingState() == RecordingState::idle; }, 30000))
            << "the dictation did not end";
        // Exactly one further request, so the latest message read next is certainly the
        // dictation's.
        ASSERT_EQ(server.requestCount(), requestsBefore + 1);
        const QString dictationMessage = lastSystemMessage(server);
        EXPECT_TRUE(dictationMessage.contains(u"<CLIPBOARD_CONTEXT>\nclipboard secret"_qs))
            << dictationMessage.toStdString();
        EXPECT_TRUE(dictationMessage.contains(u"Active Window: Secret report"_qs)) << dictationMessage.toStdString();
        EXPECT_TRUE(dictationMessage.contains(u"window words"_qs));
        std::shared_ptr<Transcription> dictated;
        // Of this case's records only the dictation's may name a configuration, which is what
        // picks it out here.
        for (const auto &record : records())
            if (record->powerModeName())
                dictated = record;
        ASSERT_TRUE(dictated);
        EXPECT_EQ(dictated->powerModeName(), u"Chat"_qs);
        EXPECT_EQ(dictated->enhancedText(), u"Rewritten."_qs);
        // The manager keeps the file's record as its current one even when idle, so it goes before
        // the records are removed.
        manager.reset();
        clock.advance(2s);
        for (const auto &record : records()) // the next case counts again
            store->mainContext().remove(record);
        ASSERT_TRUE(store->mainContext().save());
    }
}

namespace {

// Notes the texts that would be pasted, also when it is set to report failure, so a test can tell
// a failed paste from one that was never tried.
struct RecordingPaster final : DictationPaster {
    QStringList texts;
    bool result = true;
    QCoro::Task<bool> pasteText(QString text) override
    {
        texts << text;
        co_return result;
    }
    void pressEnter() override {}
};

struct LastActions : FileFixture {
    RecordingPaster pastes;
    // Declared before the service that is built on it, so that the service is destroyed first.
    std::unique_ptr<RetranscriptionRunner> runner;
    std::unique_ptr<LastTranscriptionService> last;
    QStringList shown;
    QStringList clipboard;
    bool clipboardWorks = true;

    LastTranscriptionService &makeLast()
    {
        if (!state)
            make();
        runner = std::make_unique<RetranscriptionRunner>(fileParts());
        last = std::make_unique<LastTranscriptionService>(LastTranscriptionParts{
            store->mainContext(), clock, pastes, *runner,
            [this](const QString &title, ToastType, double seconds) {
                // Checked for each message shown, so that every test on this fixture also covers
                // how long the messages stay.
                EXPECT_EQ(seconds, 5.0);
                shown << title;
            },
            [this](const QString &text) {
                // The text is noted before the outcome is returned, so it appears in the list even
                // when the clipboard is set to fail.
                clipboard << text;
                return clipboardWorks;
            }});
        return *last;
    }

    // Stores a record of a given age, marked failed: the actions have to work on the newest record
    // whatever its status.
    std::shared_ptr<Transcription> add(const QString &text, std::optional<QString> enhanced, int secondsAgo,
                                       std::optional<QString> audio = std::nullopt)
    {
        auto record = Transcription::make(QDateTime::currentDateTimeUtc(), text, 1.0, enhanced, audio, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, TranscriptionStatus::failed);
        // Replaces the real time given above with one on the manual clock, so the order of the
        // records depends on secondsAgo alone.
        record->setTimestamp(clock.now().addSecs(-secondsAgo));
        store->mainContext().insert(record);
        EXPECT_TRUE(store->mainContext().save());
        return record;
    }
};

} // namespace

TEST_F(LastActions, EmptyHistory)
{
    auto &actions = makeLast();
    actions.copyLastTranscription();
    actions.pasteLastTranscription();
    actions.pasteLastEnhancement();
    actions.retryLastTranscription();
    // With no record there is no audio either, so retry gives its message about the file and not
    // the one about missing transcriptions.
    EXPECT_EQ(shown, (QStringList{u"No transcription available"_qs, u"No transcription available"_qs,
                                  u"No transcription available"_qs, u"Cannot retry: Audio file not found"_qs}));
    // Well past the 150 ms that a paste waits, so an empty list means that none was scheduled.
    clock.advance(1s);
    EXPECT_TRUE(pastes.texts.isEmpty());
}

TEST_F(LastActions, CopyAndPasteTakeTheNewestRecordsText)
{
    auto &actions = makeLast();
    add(u"older"_qs, u"older enhanced"_qs, 60);
    // An enhanced text that is present but empty counts as none: copying and pasting the
    // enhancement both fall back to "hello", and not to the older record's enhanced text.
    add(u"hello"_qs, QString(), 1); // newest, failed, with an empty enhanced text

    actions.copyLastTranscription();
    actions.pasteLastTranscription();
    actions.pasteLastEnhancement();
    EXPECT_EQ(clipboard, QStringList{u"hello"_qs});
    EXPECT_EQ(shown, QStringList{u"Last transcription copied"_qs});
    // 0.15 s later, always with one space, whatever the trailing-space setting says.
    settings->setBool(settings::appendTrailingSpace, false);
    clock.advance(149ms);
    EXPECT_TRUE(pastes.texts.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(pastes.texts, (QStringList{u"hello "_qs, u"hello "_qs}));

    // Here the three actions part ways: copy prefers the enhanced text and takes "polished",
    // pasting the transcription takes "plain", and pasting the enhancement takes "polished".
    add(u"plain"_qs, u"polished"_qs, 0);
    pastes.texts.clear();
    clipboard.clear();
    actions.copyLastTranscription();
    actions.pasteLastTranscription();
    actions.pasteLastEnhancement();
    clock.advance(150ms);
    EXPECT_EQ(clipboard, QStringList{u"polished"_qs});
    EXPECT_EQ(pastes.texts, (QStringList{u"plain "_qs, u"polished "_qs}));

    // A clipboard that does not take the text is a failure, and so is a paste that cannot land.
    clipboardWorks = false;
    pastes.result = false;
    shown.clear();
    actions.copyLastTranscription();
    actions.pasteLastTranscription();
    clock.advance(150ms);
    // Delivers events that have already been posted, so that a report of the failed paste still in
    // the queue is there to be checked.
    QCoreApplication::sendPostedEvents();
    // value() gives an empty string for a missing entry, so a missing message fails the comparison
    // instead of stopping the program as an out-of-range index could.
    EXPECT_EQ(shown.value(0), u"Failed to copy transcription"_qs);
    EXPECT_TRUE(shown.value(1).startsWith(u"Couldn't paste here"_qs));
}

TEST_F(LastActions, RetryChecksTheFileBeforeTheModelAndCopiesTheNewText)
{
    make(); // no model chosen
    auto &actions = makeLast();
    // The ages go down from 30 to 20 to 15 seconds, so each retry works on the record just added.
    // No model is chosen yet, and still the message is about the file, which shows that the file
    // is checked first.
    add(u"no audio"_qs, std::nullopt, 30);
    actions.retryLastTranscription();
    add(u"deleted"_qs, std::nullopt, 20, QUrl::fromLocalFile(dir.filePath(u"gone.wav"_qs)).toString(QUrl::FullyEncoded));
    actions.retryLastTranscription();
    // A plain path has no file scheme, so as a URL it does not count as a local file.
    add(u"not a file address"_qs, std::nullopt, 15, u"/bare/path.wav"_qs);
    actions.retryLastTranscription();
    EXPECT_EQ(shown, QStringList(3, u"Cannot retry: Audio file not found"_qs));

    const QString recording = source(1.0);
    const auto original = add(u"first take"_qs, std::nullopt, 10, QUrl::fromLocalFile(recording).toString(QUrl::FullyEncoded));
    shown.clear();
    actions.retryLastTranscription();
    // With a recording that exists, the check gets past the file for the first time and meets the
    // missing model.
    EXPECT_EQ(shown, QStringList{u"No transcription model selected"_qs});

    parts->catalogue().setDefaultTranscriptionModel(*findModel(cloudModelName));
    engine->text = u"second take"_qs;
    // The list has to be empty here, because the wait below takes the first message as the sign
    // that the retry has ended.
    shown.clear();
    actions.retryLastTranscription();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 30000));
    EXPECT_EQ(shown, QStringList{u"Copied to clipboard"_qs});
    EXPECT_EQ(clipboard, QStringList{u"second take"_qs});
    EXPECT_TRUE(pastes.texts.isEmpty());
    EXPECT_EQ(original->text(), u"first take"_qs);
    // The new record is now the newest: a copy takes its text.
    clipboard.clear();
    actions.copyLastTranscription();
    EXPECT_EQ(clipboard, QStringList{u"second take"_qs});

    // A failed clipboard and a failed engine are reported as such.
    clipboardWorks = false;
    shown.clear();
    // The newest record is now the one made by the retry above, so this run starts from that
    // record's own copy of the audio.
    actions.retryLastTranscription();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 30000));
    EXPECT_EQ(shown, QStringList{u"Failed to copy transcription"_qs});
    engine->text.reset();
    shown.clear();
    actions.retryLastTranscription();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 30000));
    EXPECT_EQ(shown, QStringList{u"Retry failed: The engine failed."_qs});
}

// The results of a file transcription and a re-transcription (stored "pending") stay as they
// are through the start-up recovery, every time; only the dictation that was still being
// transcribed when the program stopped is marked failed.
TEST_F(Retranscription, FinishedResultsSurviveTheStartUpRecovery)
{
    makeManager();
    engine->text = u"from the file"_qs;
    manager->startProcessing(QUrl::fromLocalFile(source()));
    ASSERT_TRUE(reach(Phase::completed));
    // The file's run has reached completed and its record is stored, so changing the engine's
    // answer cannot affect it any more.
    engine->text = u"second take"_qs;
    ASSERT_TRUE(retranscribe(QUrl::fromLocalFile(source(1.5, u"original.wav"_qs)), *findModel(cloudModelName)));

    // A dictation stopped with its record stored, its answer never came: the program ends.
    engine->delay = 1h;
    toggle();
    toggle();
    ASSERT_EQ(state->recordingState(), RecordingState::transcribing);
    // Destroys the manager, the panels and the dictation state while the store stays, which stands
    // for the end of the program. The clock is not advanced, so the engine's answer is still
    // outstanding.
    manager.reset();
    panels.reset();
    state.reset();

    // The second round stands for another start of the program. It must find nothing left to mark,
    // and the rows must be the same as after the first.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const auto outcome = DictationRecovery::recover(store->mainContext(), appFolder() + u"/Recordings"_qs);
        EXPECT_EQ(outcome.pendingMarkedFailed, start == 0 ? 1 : 0);
        QStringList rows;
        for (const auto &[text, status] : storedOnDisk())
            rows << text + u" / "_qs + status;
        // Compares what storedOnDisk() gives and not the context's records, so the recovery's
        // change has to have been saved. The interrupted dictation carries the recovery's message
        // as its text.
        EXPECT_EQ(rows, (QStringList{u"from the file / pending"_qs, u"second take / pending"_qs,
                                     DictationRecovery::stoppedDuringTranscription + u" / failed"_qs}));
    }
}
