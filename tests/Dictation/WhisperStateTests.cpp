#include "WhisperTestSupport.h"
#include "Models/SettingsSchema.h"

#include "Notifications/AppNotifications.h"
#include "Support/LoopbackHttpServer.h"
#include "Views/Recorder/RecorderWindowManagers.h"
#include "Dictation/DictationRecovery.h"
#include "Dictation/WhisperPrompt.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace talvoro;
using namespace talvoro::testing;
using namespace std::chrono_literals;

namespace {

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

} // namespace

// ---- construction ---------------------------------------------------------------------

TEST_F(Dictation, FirstStartCreatesTheFoldersAndRestoresNothing)
{
    make();
    EXPECT_EQ(state->recorderType(), u"mini"_qs);
    EXPECT_FALSE(settings->contains(settings::recorderType));
    EXPECT_TRUE(QFileInfo(appFolder() + u"/WhisperModels"_qs).isDir());
    EXPECT_TRUE(QFileInfo(appFolder() + u"/Recordings"_qs).isDir());
    EXPECT_TRUE(parts->localModels().availableModels().isEmpty());
    EXPECT_EQ(parts->catalogue().allAvailableModels().size(), PredefinedModels::models({}).size());
    EXPECT_FALSE(parts->catalogue().currentTranscriptionModel());
    EXPECT_FALSE(state->isModelLoaded());
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    EXPECT_FALSE(settings->contains(settings::currentTranscriptionModel));
    // The prompt posts its change before the controller listens; the controller has no
    // session manager configured without an enhancement service.
    EXPECT_FALSE(sessions.isConfigured());
    EXPECT_FALSE(parts->engines().has(ModelProvider::groq));
    TranscriptionService *first = &parts->engines().engine(ModelProvider::groq);
    EXPECT_EQ(first, &parts->engines().engine(ModelProvider::groq));
}

TEST_F(Dictation, StoredModelIsRestoredFromTheCatalogueAndTheImportedFiles)
{
    struct Case {
        QString stored;
        bool restored;
        bool loaded; // isModelLoaded after construction
        bool announced = true;
    };
    const Case cases[] = {
        {cloudModelName, true, true},        {u"parakeet-tdt-0.6b-v3"_qs, true, true}, {u"ggml-base"_qs, true, false},
        {u"my-imported"_qs, true, false, false}, // a file in the models folder, not in the catalogue
        {u"no-such-model"_qs, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        posted.clear();
        QDir().mkpath(appFolder() + u"/WhisperModels"_qs);
        writeWav(appFolder() + u"/WhisperModels/my-imported.bin"_qs, 0.01);
        writeWav(appFolder() + u"/WhisperModels/notes.txt"_qs, 0.01);
        settings->setString(settings::currentTranscriptionModel, c.stored);
        QSignalSpy keyWrites(settings.get(), &platform::Settings::keyChanged);
        make();
        ASSERT_EQ(parts->localModels().availableModels().size(), 1);
        EXPECT_EQ(parts->localModels().availableModels().first().name, u"my-imported"_qs);
        EXPECT_EQ(parts->catalogue().allAvailableModels().size(), PredefinedModels::models({}).size() + 1);
        EXPECT_EQ(bool(parts->catalogue().currentTranscriptionModel()), c.restored);
        EXPECT_EQ(state->isModelLoaded(), c.loaded);
        const bool modelWritten = std::any_of(keyWrites.cbegin(), keyWrites.cend(), [](const QList<QVariant> &write) {
            return write.value(0).toString() == settings::currentTranscriptionModel;
        });
        EXPECT_EQ(modelWritten, c.announced);
        state.reset();
    }
}

TEST_F(Dictation, RecorderTypeAndVisibilityRunTheirStepsOnEveryAssignment)
{
    settings->setString(settings::recorderType, u"notch"_qs);
    make();
    EXPECT_EQ(state->recorderType(), u"notch"_qs);
    QSignalSpy keyWrites(settings.get(), &platform::Settings::keyChanged);
    state->setRecorderType(u"notch"_qs);
    EXPECT_EQ(keyWrites.count(), 1);

    QSignalSpy assigned(&parts->session(), &DictationControl::miniRecorderVisibilityAssigned);
    parts->session().setMiniRecorderVisible(true);
    parts->session().setMiniRecorderVisible(true);
    EXPECT_EQ(assigned.count(), 2);
    ASSERT_NE(panels->notchWindowManager(), nullptr);
    EXPECT_TRUE(panels->notchWindowManager()->isVisible());
    EXPECT_EQ(panels->miniWindowManager(), nullptr);

    // Switching the style leaves the panel on screen: hiding acts on the current style only.
    state->setRecorderType(u"mini"_qs);
    parts->session().setMiniRecorderVisible(false);
    EXPECT_TRUE(panels->notchWindowManager()->isVisible());
    EXPECT_EQ(panels->miniWindowManager(), nullptr);
}

TEST_F(Dictation, WithAnEnhancementServiceTheSessionManagerIsConfigured)
{
    useEnhancement = true;
    make();
    EXPECT_TRUE(sessions.isConfigured());
    EXPECT_EQ(parts->session().enhancementControl(), enhancement.get());
}

// ---- one dictation from toggle to paste ----------------------------------------------

TEST_F(Dictation, ToggleRecordsTranscribesStoresAndPastes)
{
    makeWithModel();
    engine->text = u"  hello world  "_qs;
    setClipboardText(u"before"_qs);

    toggle();
    EXPECT_EQ(state->recordingState(), RecordingState::recording);
    EXPECT_TRUE(state->isMiniRecorderVisible());
    ASSERT_TRUE(panels->miniWindowManager());
    EXPECT_TRUE(panels->miniWindowManager()->isVisible());
    ASSERT_EQ(recorder->startedFiles.size(), 1);
    const QFileInfo file(recorder->startedFiles.first());
    EXPECT_EQ(file.absolutePath(), QFileInfo(appFolder() + u"/Recordings"_qs).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"_qs)
                    .match(file.fileName())
                    .hasMatch());
    EXPECT_EQ(activeWindow.applies, 1);
    EXPECT_EQ(sounds, QStringList{u"start"_qs});

    recorder->seconds = 2.0;
    settings->setBool(settings::isSystemMuteEnabled, false); // the stop sound at once
    toggle();
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    EXPECT_FALSE(state->isMiniRecorderVisible());
    EXPECT_FALSE(panels->miniWindowManager()->isVisible());
    EXPECT_EQ(sounds, (QStringList{u"start"_qs, u"stop"_qs}));

    auto rows = records();
    ASSERT_EQ(rows.size(), 1);
    const auto &record = rows.first();
    EXPECT_EQ(record->text(), u"hello world"_qs);
    EXPECT_EQ(record->transcriptionStatus(), u"completed"_qs);
    EXPECT_DOUBLE_EQ(record->duration(), 2.0);
    EXPECT_EQ(record->transcriptionModelName(), findModel(cloudModelName)->displayName());
    EXPECT_EQ(QUrl(*record->audioFileURL()).toLocalFile(), file.absoluteFilePath());
    EXPECT_FALSE(record->powerModeName());
    EXPECT_EQ(engine->calls.size(), 1);
    EXPECT_EQ(posted.count(u"transcriptionCompleted"_qs), 1);
    EXPECT_EQ(storedOnDisk(), (QList<QPair<QString, QString>>{{u"hello world"_qs, u"completed"_qs}}));

    // The paste waits 0.05 s, carries a trailing blank, and the old clipboard comes back.
    clock.advance(49ms);
    EXPECT_EQ(keys.pastes, 0);
    clock.advance(1ms);
    EXPECT_EQ(keys.pastes, 1);
    EXPECT_EQ(clipboardText(), u"hello world "_qs);
    clock.advance(600ms);
    EXPECT_EQ(clipboardText(), u"before"_qs);
    EXPECT_EQ(keys.returns, 0);
    EXPECT_FALSE(state->shouldCancelRecording());
    EXPECT_EQ(state->runningTaskCount(), 0);
}

TEST_F(Dictation, TextSettingsDecideFormattingReplacementAndTrailingSpace)
{
    struct Case {
        const char *name;
        std::optional<bool> formatting, replacement, trailingSpace;
        QString stored, pasted;
    };
    // Two sentences stay one paragraph; formatting shows in the full-stop spacing it keeps.
    const QString raw = u"teh cat sat. "_qs;
    const Case cases[] = {
        {"defaults", {}, {}, {}, u"teh cat sat."_qs, u"teh cat sat. "_qs},
        {"replacement on", {}, true, {}, u"the cat sat."_qs, u"the cat sat. "_qs},
        {"no trailing space", {}, {}, false, u"teh cat sat."_qs, u"teh cat sat."_qs},
        {"formatting off", false, true, true, u"the cat sat."_qs, u"the cat sat. "_qs},
    };
    settings->setStringMap(settings::wordReplacements, {{u"teh"_qs, u"the"_qs}});
    makeWithModel();
    engine->text = raw;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (auto [key, value] : {std::pair{settings::isTextFormattingEnabled, c.formatting},
                                  std::pair{settings::isWordReplacementEnabled, c.replacement},
                                  std::pair{settings::appendTrailingSpace, c.trailingSpace}}) {
            if (value)
                settings->setBool(key, *value);
            else
                settings->remove(key);
        }
        const int before = keys.pastes;
        toggle();
        ASSERT_EQ(state->recordingState(), RecordingState::recording);
        toggle();
        ASSERT_EQ(state->recordingState(), RecordingState::idle) << int(state->recordingState());
        clock.advance(50ms);
        EXPECT_EQ(keys.pastes, before + 1);
        EXPECT_EQ(records().last()->text(), c.stored);
        EXPECT_EQ(clipboardText(), c.pasted);
        clock.advance(1s);
    }
}

// ---- failures lose nothing ------------------------------------------------------------

TEST_F(Dictation, EngineFailuresAreStoredAsFailedAndNothingIsPasted)
{
    struct Case {
        const char *name;
        TranscriptionError error;
        QString text;
        QString toast; // the reason without the suggestion: a toast has two lines
    };
    const Case cases[] = {
        {"plain engine error", TranscriptionError{u"The engine failed."_qs, {}},
         u"Transcription Failed: The engine failed."_qs, u"Transcription failed: The engine failed."_qs},
        {"error with a recovery suggestion",
         WhisperStateError(WhisperStateError::Case::whisperCoreFailed).asTranscriptionError(),
         u"Transcription Failed: The core transcription engine failed. This can happen due to an issue with the "
         u"audio recording or insufficient system resources. Please try again, or restart the app."_qs,
         u"Transcription failed: The core transcription engine failed."_qs},
    };
    makeWithModel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine->text.reset();
        engine->error = c.error;
        posted.clear();
        toasts.clear();
        toastTypes.clear();
        toggle();
        toggle();
        clock.advance(1s);
        EXPECT_EQ(records().last()->text(), c.text);
        EXPECT_EQ(records().last()->transcriptionStatus(), u"failed"_qs);
        EXPECT_EQ(keys.pastes, 0);
        EXPECT_FALSE(posted.contains(u"transcriptionCompleted"_qs));
        EXPECT_EQ(state->recordingState(), RecordingState::idle);
        EXPECT_FALSE(state->isMiniRecorderVisible());
        EXPECT_FALSE(state->shouldCancelRecording());
        EXPECT_EQ(toasts, QStringList{c.toast});
        EXPECT_EQ(toastTypes, QList<ToastType>{ToastType::error});
    }
    EXPECT_EQ(storedOnDisk().size(), 2);
}

TEST_F(Dictation, NoModelAtTheStopFailsWithTheControllersMessage)
{
    make();
    parts->session().setMiniRecorderVisible(true);
    const QString file = dir.filePath(u"take.wav"_qs);
    writeWav(file, 1.0);
    auto record = Transcription::make(QDateTime::currentDateTimeUtc(), QString(), 1.0, std::nullopt,
                                      std::optional<QString>(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)),
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    store->mainContext().insert(record);
    parts->session().transcribeAudio(record);
    EXPECT_EQ(record->text(), u"Transcription Failed: Failed to transcribe the audio. Check the default model try "
                              u"again. If the problem persists, try a different model."_qs);
    EXPECT_EQ(record->transcriptionStatus(), u"failed"_qs);
    EXPECT_FALSE(state->isMiniRecorderVisible());
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    EXPECT_TRUE(engine->calls.isEmpty());
}

TEST_F(Dictation, RecordWithoutAudioLocationFailsWithoutDismissal)
{
    makeWithModel();
    parts->session().setMiniRecorderVisible(true);
    parts->session().setShouldCancelRecording(true);
    auto record =
        Transcription::make(QDateTime::currentDateTimeUtc(), QString(), 0.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    store->mainContext().insert(record);
    parts->session().transcribeAudio(record);
    EXPECT_EQ(record->text(), u"Transcription Failed: Invalid audio file URL"_qs);
    EXPECT_EQ(record->transcriptionStatus(), u"failed"_qs);
    EXPECT_TRUE(state->isMiniRecorderVisible());
    EXPECT_TRUE(state->shouldCancelRecording());
    EXPECT_TRUE(sounds.isEmpty());
    EXPECT_EQ(storedOnDisk().size(), 1);
}

TEST_F(Dictation, MissingOrEmptyRecordingIsKeptAsARecord)
{
    makeWithModel();
    // A recorder that leaves no file: the engine reports the missing file, the record stays.
    recorder->writeFile = false;
    engine->text.reset();
    engine->error = TranscriptionError{u"Audio file not found."_qs, {}};
    toggle();
    toggle();
    ASSERT_EQ(records().size(), 1);
    EXPECT_DOUBLE_EQ(records().first()->duration(), 0.0);
    EXPECT_EQ(records().first()->text(), u"Transcription Failed: Audio file not found."_qs);

    // Silence (samples that are all zero; a recording without any sample is a failure of its
    // own): the engine hears nothing; the record completes, nothing (not even a blank) is pasted.
    recorder->writeFile = true;
    recorder->seconds = 0.5;
    *engine = EngineScript{};
    engine->text = u""_qs;
    setClipboardText(u"kept"_qs);
    toggle();
    toggle();
    clock.advance(1s);
    EXPECT_EQ(records().last()->transcriptionStatus(), u"completed"_qs);
    EXPECT_EQ(keys.pastes, 0);
    EXPECT_EQ(clipboardText(), u"kept"_qs);
}

TEST_F(Dictation, UnpasteableTextStaysOnTheClipboardAndTheUserIsTold)
{
    makeWithModel();
    keys.trusted = false;
    setClipboardText(u"older"_qs);
    powerMode.setActiveConfiguration(PowerModeConfig{.name = u"Chat"_qs, .isAutoSendEnabled = true});
    toggle();
    toggle();
    clock.advance(2s);
    EXPECT_EQ(records().last()->transcriptionStatus(), u"completed"_qs);
    EXPECT_EQ(clipboardText(), u"hello world "_qs);
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_TRUE(toasts.first().contains(u"clipboard"_qs));
    EXPECT_EQ(keys.returns, 0);
}

TEST_F(Dictation, RecorderThatCannotStart)
{
    makeWithModel();
    recorder->startFailure = u"no microphone"_qs;
    toggle();
    EXPECT_EQ(toasts, QStringList{u"Recording failed to start: no microphone"_qs});
    EXPECT_FALSE(parts->session().recordedFile());
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    EXPECT_FALSE(state->isMiniRecorderVisible());
    EXPECT_FALSE(panels->miniWindowManager()->isVisible());
    EXPECT_EQ(activeWindow.applies, 0);
    EXPECT_TRUE(records().isEmpty());
}

TEST_F(Dictation, WithoutAModelNothingStartsAndTheNextToggleCancels)
{
    make();
    toggle();
    EXPECT_EQ(toasts, QStringList{u"No AI Model Selected: choose one on the AI Models page"_qs});
    EXPECT_EQ(sounds, QStringList{u"start"_qs});
    EXPECT_TRUE(recorder->startedFiles.isEmpty());
    EXPECT_TRUE(state->isMiniRecorderVisible());
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    toggle();
    EXPECT_EQ(sounds, (QStringList{u"start"_qs, u"esc"_qs}));
    EXPECT_FALSE(state->isMiniRecorderVisible());
    EXPECT_TRUE(state->shouldCancelRecording());
}

// ---- cancelling -----------------------------------------------------------------------

TEST_F(Dictation, CancelWhileTheEngineRunsKeepsTheTextButPastesNothing)
{
    makeWithModel();
    engine->delay = 500ms;
    toggle();
    toggle();
    EXPECT_EQ(state->recordingState(), RecordingState::transcribing);
    QList<RecordingState> states;
    QObject::connect(state.get(), &WhisperState::recordingStateChanged, state.get(),
                     [&] { states.append(state->recordingState()); });
    toggle(); // visible and not recording: cancel
    EXPECT_EQ(states, (QList<RecordingState>{RecordingState::busy, RecordingState::idle}));
    EXPECT_TRUE(state->shouldCancelRecording());
    EXPECT_FALSE(state->isMiniRecorderVisible());
    clock.advance(1s);
    // A cancel stops the paste, not the record: the text that arrived is stored.
    ASSERT_EQ(storedOnDisk().size(), 1);
    EXPECT_EQ(storedOnDisk().first(), (QPair<QString, QString>{u"hello world"_qs, u"completed"_qs}));
    EXPECT_EQ(keys.pastes, 0);
    EXPECT_EQ(states, (QList<RecordingState>{RecordingState::busy, RecordingState::idle}));
    EXPECT_EQ(state->runningTaskCount(), 0);
}

TEST_F(Dictation, StopAfterCancelKeepsNeitherRecordNorFile)
{
    makeWithModel();
    const QString marker = QDir(appFolder()).filePath(u"Recordings/"_qs + DictationRecovery::markerFileName);
    auto noted = [&] {
        QFile file(marker);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    toggle();
    const QString file = recorder->startedFiles.first();
    // While the microphone runs the recording is noted as in progress, for a crash to find.
    EXPECT_EQ(noted(), QFileInfo(file).fileName());
    parts->session().setShouldCancelRecording(true);
    toggle(); // the recording stops and is dropped
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    EXPECT_TRUE(records().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFile::exists(marker)); // dropped on purpose: no record at the next start either

    // A new dictation once the dropped one's panel is gone.
    if (state->isMiniRecorderVisible())
        QCoro::waitFor(parts->session().dismissMiniRecorder());
    clock.advance(1s);
    drain();
    ASSERT_FALSE(state->isMiniRecorderVisible());
    toggle();
    EXPECT_FALSE(noted().isEmpty());
    recorder->seconds = 2.0;
    toggle(); // stopped and stored: no longer in progress
    EXPECT_EQ(records().size(), 1);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(Dictation, CancelWhileTheMicrophoneStartsNeverLeavesItRunning)
{
    makeWithModel();
    recorder->startDelay = 300ms;
    toggle();
    EXPECT_TRUE(state->isMiniRecorderVisible());
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    toggle(); // a second toggle before the recorder has started cancels
    EXPECT_FALSE(state->isMiniRecorderVisible());
    clock.advance(300ms);
    EXPECT_FALSE(recorder->running);
    EXPECT_NE(state->recordingState(), RecordingState::recording);
    EXPECT_EQ(activeWindow.applies, 0);
}

TEST_F(Dictation, DismissalPassesThroughBusyAndIgnoresASecondOne)
{
    useEnhancement = true;
    makeWithModel(u"ggml-base"_qs);
    QDir().mkpath(parts->localModels().modelsDirectory());
    writeWav(parts->localModels().modelsDirectory() + u"/ggml-base.bin"_qs, 0.01);
    parts->localModels().loadAvailableModels();
    toggle();
    EXPECT_EQ(contextLoads.size(), 1); // the local model is warmed up at the start
    EXPECT_TRUE(state->isModelLoaded());
    EXPECT_EQ(enhancement->clipboardCaptures, 1);
    EXPECT_EQ(enhancement->screenCaptures, 1);

    QList<RecordingState> states;
    QObject::connect(state.get(), &WhisperState::recordingStateChanged, state.get(),
                     [&] { states.append(state->recordingState()); });
    parts->session().handleDismissMiniRecorder();
    EXPECT_EQ(states, (QList<RecordingState>{RecordingState::busy, RecordingState::idle}));
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_EQ(enhancement->clears, 1);
    EXPECT_EQ(contextReleases, 1);
    EXPECT_FALSE(parts->loadedModel().context());
    EXPECT_FALSE(state->isModelLoaded());

    // With nothing on screen a dismissal still runs its steps.
    states.clear();
    parts->session().handleDismissMiniRecorder();
    EXPECT_EQ(states, (QList<RecordingState>{RecordingState::busy, RecordingState::idle}));
    EXPECT_EQ(enhancement->clears, 2);
}

TEST_F(Dictation, LaunchResetAndIntentNotifications)
{
    makeWithModel();
    parts->session().setShouldCancelRecording(true);
    parts->session().setMiniRecorderError(u"old"_qs);
    parts->session().resetOnLaunch();
    EXPECT_FALSE(state->shouldCancelRecording());
    EXPECT_FALSE(parts->session().miniRecorderError());
    EXPECT_EQ(recorder->stops, 1);

    center.post(AppNotification::toggleMiniRecorder);
    drain();
    EXPECT_EQ(state->recordingState(), RecordingState::recording);
    center.post(AppNotification::dismissMiniRecorder);
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    EXPECT_FALSE(recorder->running);
}

TEST_F(Dictation, PromptChangeReachesALoadedContext)
{
    makeWithModel(u"ggml-base"_qs);
    QDir().mkpath(parts->localModels().modelsDirectory());
    writeWav(parts->localModels().modelsDirectory() + u"/ggml-base.bin"_qs, 0.01);
    parts->localModels().loadAvailableModels();
    emit parts->whisperPrompt().transcriptionPromptChanged(); // no context: nothing happens
    toggle();
    auto context = std::dynamic_pointer_cast<FakeContext>(parts->loadedModel().context());
    ASSERT_TRUE(context);
    settings->setString(settings::transcriptionPrompt, u"Talvoro, Sonavex."_qs);
    emit parts->whisperPrompt().transcriptionPromptChanged();
    EXPECT_EQ(context->lastPrompt, u"Talvoro, Sonavex."_qs);
}

// ---- Power Mode, enhancement and trigger words ----------------------------------------

TEST_F(Dictation, PowerModeChoosesTheWarmUpAndAutoSend)
{
    makeWithModel();
    QDir().mkpath(parts->localModels().modelsDirectory());
    writeWav(parts->localModels().modelsDirectory() + u"/ggml-base.bin"_qs, 0.01);
    parts->localModels().loadAvailableModels();
    const QString userModel = parts->catalogue().currentTranscriptionModelName();
    PowerModeConfig chat{.name = u"Chat"_qs, .emoji = u"💬"_qs, .isAutoSendEnabled = true};
    chat.selectedTranscriptionModelName = u"ggml-base"_qs;
    activeWindow.match = chat;
    toggle();
    ASSERT_EQ(contextLoads.size(), 1);
    EXPECT_EQ(contextLoads.first().name, u"ggml-base"_qs);
    toggle();
    EXPECT_EQ(records().last()->powerModeName(), u"Chat"_qs);
    // The dictation's model, not the user's choice.
    EXPECT_EQ(parts->catalogue().currentTranscriptionModelName(), userModel);
    clock.advance(50ms);
    EXPECT_EQ(keys.pastes, 1);
    clock.advance(199ms);
    EXPECT_EQ(keys.returns, 0);
    clock.advance(1ms);
    EXPECT_EQ(keys.returns, 1);

    activeWindow.match = PowerModeConfig{.name = u"Mail"_qs, .emoji = u"✉️"_qs};
    toggle();
    toggle();
    EXPECT_EQ(records().last()->powerModeName(), u"Mail"_qs);
    EXPECT_EQ(records().last()->powerModeEmoji(), u"✉️"_qs);
    clock.advance(500ms);
    EXPECT_EQ(keys.returns, 1) << "no auto-send without the configuration's";

    // A configuration picked for the next dictation comes before the match; none after it.
    powerMode.addConfiguration(chat);
    powerMode.activateConfiguration(chat.id);
    toggle();
    toggle();
    EXPECT_EQ(records().last()->powerModeName(), u"Chat"_qs);
    activeWindow.match.reset();
    toggle();
    toggle();
    EXPECT_EQ(records().last()->powerModeName(), std::nullopt);
}

TEST_F(Dictation, EnhancementAndTriggerWords)
{
    useEnhancement = true;
    makeWithModel();
    CustomPrompt notes{.title = u"Notes"_qs, .promptText = u"..."_qs, .triggerWords = {u"note"_qs}};
    CustomPrompt mail{.title = u"Mail"_qs, .promptText = u"..."_qs};
    enhancement->setPrompts({mail, notes});
    enhancement->setActivePrompt(mail.id);

    struct Case {
        const char *name;
        bool configured, enabled;
        QString heard;
        std::optional<QString> reply;
        QString pasted;
        std::optional<QString> enhancedText;
        QString modelInput; // empty: the model was not asked
    };
    const Case cases[] = {
        {"not configured", false, true, u"hello there."_qs, u"Enhanced text."_qs, u"hello there. "_qs, {}, {}},
        {"enhancement on", true, true, u"hello there."_qs, u"Enhanced text."_qs, u"Enhanced text. "_qs,
         u"Enhanced text."_qs, u"hello there."_qs},
        {"trigger word", true, false, u"Note, buy milk."_qs, u"Buy milk."_qs, u"Buy milk. "_qs, u"Buy milk."_qs,
         u"Buy milk."_qs},
        {"failure",
         true,
         true,
         u"hello there."_qs,
         {},
         u"hello there. "_qs,
         u"Enhancement failed: rateLimitExceeded"_qs,
         u"hello there."_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        enhancement->ai.setAPIKeyValid(c.configured);
        enhancement->setEnhancementEnabled(c.enabled);
        enhancement->setActivePrompt(mail.id);
        enhancement->reply = c.reply;
        enhancement->inputs.clear();
        engine->text = c.heard;
        toggle();
        toggle();
        clock.advance(50ms); // the trigger word's settle time, then the paste
        clock.advance(50ms);
        const auto record = records().last();
        EXPECT_EQ(record->transcriptionStatus(), u"completed"_qs);
        EXPECT_EQ(record->text(), c.heard); // the stored text keeps a trigger word
        EXPECT_EQ(clipboardText(), c.pasted);
        EXPECT_EQ(record->enhancedText(), c.enhancedText);
        EXPECT_EQ(enhancement->inputs, c.modelInput.isEmpty() ? QStringList{} : QStringList{c.modelInput});
        if (c.reply && !c.modelInput.isEmpty()) {
            EXPECT_EQ(record->aiEnhancementModelName(), u"fake-llm"_qs);
            EXPECT_EQ(record->promptName(), u"Notes"_qs);
            EXPECT_EQ(record->enhancementDuration(), 0.75);
        }
        // The switch and the prompt are back as they were.
        EXPECT_EQ(enhancement->isEnhancementEnabled(), c.enabled);
        EXPECT_EQ(enhancement->selectedPromptId(), mail.id);
        clock.advance(1s);
    }
}

// The transcript is in the store file before the language model is asked, so a program
// stopped while the enhancement waits keeps it.
TEST_F(Dictation, TheTranscriptIsStoredBeforeTheEnhancementWaits)
{
    useEnhancement = true;
    makeWithModel();
    enhancement->ai.setAPIKeyValid(true);
    enhancement->setEnhancementEnabled(true);
    enhancement->waitClock = &clock;
    enhancement->delay = 10s;
    engine->text = u"hello there."_qs;
    toggle();
    toggle();
    ASSERT_EQ(state->recordingState(), RecordingState::enhancing);
    EXPECT_EQ(storedOnDisk(), (QList<QPair<QString, QString>>{{u"hello there."_qs, u"pending"_qs}}));

    clock.advance(10s);
    clock.advance(1s);
    EXPECT_EQ(storedOnDisk(), (QList<QPair<QString, QString>>{{u"hello there."_qs, u"completed"_qs}}));
    EXPECT_EQ(records().first()->enhancedText(), u"Enhanced text."_qs);
}

TEST_F(Dictation, StopSoundWaitsForTheOutputToComeBack)
{
    makeWithModel();
    // Muting is on unless switched off: no stored value waits as true does.
    for (const std::optional<bool> mute : {std::optional<bool>(true), std::optional<bool>()}) {
        sounds.clear();
        if (mute)
            settings->setBool(settings::isSystemMuteEnabled, *mute);
        else
            settings->remove(settings::isSystemMuteEnabled);
        toggle();
        toggle();
        EXPECT_EQ(sounds, QStringList{u"start"_qs});
        clock.advance(199ms);
        EXPECT_EQ(sounds.size(), 1);
        clock.advance(1ms);
        EXPECT_EQ(sounds, (QStringList{u"start"_qs, u"stop"_qs})) << (mute ? "true" : "absent");
        clock.advance(1s);
    }
    sounds.clear();
    settings->setBool(settings::isSystemMuteEnabled, false);
    toggle();
    toggle();
    EXPECT_EQ(sounds, (QStringList{u"start"_qs, u"stop"_qs})) << "off: at once";
}

TEST(TriggerWords, StrippedAtEitherEnd)
{
    struct Case {
        QString text, word;
        std::optional<QString> stripped;
    };
    const Case cases[] = {
        {u"Note, buy milk."_qs, u"note"_qs, u"Buy milk."_qs},
        {u"buy milk, note."_qs, u"note"_qs, u"Buy milk"_qs},
        {u"notebook sale"_qs, u"note"_qs, std::nullopt},
        {u"a note in the middle"_qs, u"note"_qs, std::nullopt},
        {u"note"_qs, u"note"_qs, u""_qs},
        {u"anything"_qs, u"  "_qs, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PromptDetectionService::stripTriggerWord(c.text, c.word), c.stripped) << c.text.toStdString();
}

TEST(WavDuration, ReadsTheHeaderAndRefusesOtherFiles)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(u"a.wav"_qs);
    writeWav(wav, 1.25);
    EXPECT_DOUBLE_EQ(platform::wavDurationSeconds(wav).value_or(-1), 1.25);
    EXPECT_FALSE(platform::wavDurationSeconds(dir.filePath(u"missing.wav"_qs)));
    QFile text(dir.filePath(u"b.wav"_qs));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a wave file at all");
    text.close();
    EXPECT_FALSE(platform::wavDurationSeconds(text.fileName()));
}

TEST_F(Dictation, DestroyingTheControllerWhileACancelledDictationWaitsTouchesNothing)
{
    engine->delay = 1s;
    makeWithModel();
    toggle();
    ASSERT_EQ(state->recordingState(), RecordingState::recording);
    toggle(); // stops: the engine now works for a second
    ASSERT_EQ(state->recordingState(), RecordingState::transcribing);
    parts->session().cancelRecording();
    drain();
    EXPECT_TRUE(state->shouldCancelRecording());
    const QStringList toastsBefore = toasts, soundsBefore = sounds;
    panels.reset();
    state.reset();
    // The engine's answer arrives for a dictation whose controller is gone.
    clock.advance(2s);
    drain();
    EXPECT_EQ(toasts, toastsBefore);
    EXPECT_EQ(sounds, soundsBefore);
    ASSERT_EQ(records().size(), 1);
    EXPECT_EQ(records().first()->transcriptionStatus(), rawValue(TranscriptionStatus::pending));
    EXPECT_EQ(keys.pastes, 0);
}

// The real enhancement against a server that is busy: the first answer (503) starts the
// pause before the second attempt. Cancelling the dictation ends that pause at once, with the
// clock standing still: no second request, nothing pasted, the transcript stored.
TEST_F(Dictation, CancellingDuringTheEnhancementRetryPauseEndsThePause)
{
    LoopbackHttpServer server;
    server.on("POST", u"/v1/chat/completions"_qs, QList<ScriptedResponse>{ScriptedResponse::json(503, "{}")});
    AIService ai{*settings, secrets, center, http};
    ai.setAPIKeyValid(true);
    ai.setCurrentModel(u"gpt-4.1"_qs);
    AIEnhancementEnvironment env;
    env.settings = settings.get();
    env.notificationCenter = &center;
    env.clock = &clock;
    env.httpClient = &http;
    env.readClipboard = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    env.fetchSelectedText = [] { return std::optional<QString>(); };
    env.requestTarget = [&] {
        return EnhancementTarget{EnhancementTarget::Kind::chatCompletions,
                                 server.url(u"/v1/chat/completions"_qs).toString(), u"sk-test"_qs, u"gpt-4.1"_qs};
    };
    AIEnhancementService enhancer(&ai, nullptr, env);
    enhancer.setEnhancementEnabled(true);
    settings->setString(settings::currentTranscriptionModel, cloudModelName);
    settings->setBool(settings::isSystemMuteEnabled, false); // no stop sound waiting on the clock
    makeState(&enhancer, environment());

    const auto waitUntil = [](const std::function<bool()> &done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    toggle();
    ASSERT_EQ(state->recordingState(), RecordingState::recording);
    toggle();
    ASSERT_TRUE(waitUntil([&] {
        return server.requestCount() == 1 && state->recordingState() == RecordingState::enhancing &&
               clock.pendingCount() > 0;
    }));
    const int pendingInThePause = clock.pendingCount();

    parts->session().cancelRecording();
    ASSERT_TRUE(waitUntil([&] { return state->runningTaskCount() == 0; }));
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    EXPECT_LT(clock.pendingCount(), pendingInThePause) << "the pause still waits on the clock";
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(keys.pastes, 0);
    // The transcript had arrived: it is stored, without an enhancement (nor a failure note).
    ASSERT_EQ(records().size(), 1);
    EXPECT_EQ(records().first()->transcriptionStatus(), rawValue(TranscriptionStatus::completed));
    EXPECT_FALSE(records().first()->text().isEmpty());
    EXPECT_EQ(records().first()->enhancedText(), std::nullopt);
    state.reset();
}
