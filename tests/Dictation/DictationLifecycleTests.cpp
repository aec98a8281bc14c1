// Each dictation owns its cancel and its recording: cancels at every point of a dictation,
// toggles that overlap a running chain, and a long run of hotkey presses leave no empty
// record, no recording without a record, and the toggles in step.

#include "WhisperTestSupport.h"

#include "Hotkeys/HotkeyManager.h"
#include "Platform/FakeGlobalInput.h"
#include "Platform/GlobalShortcuts.h"
#include "Platform/KeyCodes.h"
#include "Dictation/DictationRecovery.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <random>

using namespace talvoro;
using namespace talvoro::testing;
using namespace std::chrono_literals;

namespace {

struct Lifecycle : Dictation {
    QString recordings() const { return parts->session().recordingsDirectory(); }
    QStringList wavFiles() const { return QDir(recordings()).entryList({u"*.wav"_qs}, QDir::Files); }
    // The in-progress notes a crash would find (none once every dictation has ended).
    QStringList markers() const
    {
        return QDir(recordings()).entryList({u".*"_qs}, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Every recording on disk is named by a record, and every record's recording is there.
    void expectRecordingsMatchRecords()
    {
        QStringList named;
        for (const auto &record : records())
            if (const auto link = record->audioFileURL())
                named << QUrl(*link).fileName();
        named.sort();
        QStringList onDisk = wavFiles();
        onDisk.sort();
        EXPECT_EQ(onDisk, named);
    }
};

} // namespace

// A cancel (Esc Esc), a dismissal (--dismiss-recorder) or a second toggle at each point of a
// dictation: what had arrived is stored, nothing is pasted, nothing else is left behind.
TEST_F(Lifecycle, EndingADictationAtEachPointLeavesOnlyWhatArrived)
{
    enum class How { cancel, dismiss, toggle };
    struct Case {
        const char *name;
        std::chrono::milliseconds startDelay; // the microphone's start
        std::chrono::milliseconds engineDelay;
        bool engineStopsWhenCancelled;
        bool stopFirst;                       // the recording is stopped before the ending
        std::chrono::milliseconds endAfter;   // after the toggle that started (or stopped) it
        How how;
        std::optional<QString> storedText;    // the record kept, none: no record
    };
    const Case cases[] = {
        {"cancel while recording", 0ms, 0ms, false, false, 500ms, How::cancel, {}},
        {"dismiss while recording", 0ms, 0ms, false, false, 500ms, How::dismiss, {}},
        {"second toggle while the microphone starts", 300ms, 0ms, false, false, 100ms, How::toggle, {}},
        {"cancel while the microphone starts", 300ms, 0ms, false, false, 100ms, How::cancel, {}},
        {"toggle during a transcription that answers", 0ms, 3s, false, true, 1s, How::toggle, u"hello world"_qs},
        {"cancel during a transcription that answers", 0ms, 3s, false, true, 1s, How::cancel, u"hello world"_qs},
        {"dismiss during a transcription that answers", 0ms, 3s, false, true, 1s, How::dismiss, u"hello world"_qs},
        {"cancel stops the transcription", 0ms, 3s, true, true, 1s, How::cancel, {}},
    };
    makeWithModel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(recordings()).removeRecursively();
        QDir().mkpath(recordings());
        for (const auto &record : records())
            store->mainContext().remove(record);
        ASSERT_TRUE(store->mainContext().save());
        keys.pastes = 0;
        recorder->startDelay = c.startDelay;
        engine->delay = c.engineDelay;
        engine->stopsWhenCancelled = c.engineStopsWhenCancelled;

        toggle();
        if (c.stopFirst) {
            clock.advance(1s);
            toggle();
            ASSERT_EQ(state->recordingState(), RecordingState::transcribing);
        }
        clock.advance(c.endAfter);
        switch (c.how) {
        case How::cancel:
            parts->session().cancelRecording();
            break;
        case How::dismiss:
            parts->session().handleDismissMiniRecorder();
            break;
        case How::toggle:
            parts->session().handleToggleMiniRecorder();
            break;
        }
        drain();
        clock.advance(5s);
        drain();

        EXPECT_FALSE(state->isMiniRecorderVisible());
        EXPECT_EQ(state->recordingState(), RecordingState::idle);
        EXPECT_FALSE(recorder->running);
        EXPECT_EQ(keys.pastes, 0);
        const auto stored = storedOnDisk();
        if (c.storedText) {
            ASSERT_EQ(stored.size(), 1);
            EXPECT_EQ(stored.first(), (QPair<QString, QString>{*c.storedText, u"completed"_qs}));
        } else {
            EXPECT_TRUE(stored.isEmpty());
        }
        expectRecordingsMatchRecords();
        EXPECT_TRUE(markers().isEmpty()) << markers().join(u' ').toStdString();
        EXPECT_EQ(state->runningTaskCount(), 0);
    }
}

// Unloading the model while recording lets go of the recording's name: the stop then stores
// no record, and the recording goes with it.
TEST_F(Lifecycle, AStopThatFindsNoRecordingNameLeavesNoFile)
{
    makeWithModel();
    toggle();
    ASSERT_EQ(state->recordingState(), RecordingState::recording);
    state->unloadModel();
    drain();
    toggle();
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    EXPECT_TRUE(records().isEmpty());
    EXPECT_TRUE(wavFiles().isEmpty());
    EXPECT_TRUE(markers().isEmpty());
}

// Toggle twice 0.3 s apart while a slow service transcribes: the first toggle cancels that
// dictation, the second starts a new one. The old answer is stored (not pasted) and the old
// chain's end neither undoes the cancel nor stops the new recording.
TEST_F(Lifecycle, AnOlderDictationsEndLeavesTheNewRecordingAlone)
{
    makeWithModel();
    engine->delay = 3s;
    engine->text = u"first"_qs;
    toggle();
    clock.advance(1s);
    toggle(); // stop: the service answers in 3 s
    ASSERT_EQ(state->recordingState(), RecordingState::transcribing);
    toggle(); // cancel
    EXPECT_FALSE(state->isMiniRecorderVisible());
    clock.advance(300ms);
    toggle(); // a new dictation
    ASSERT_EQ(state->recordingState(), RecordingState::recording);
    EXPECT_FALSE(state->shouldCancelRecording());

    clock.advance(3s); // the first answer arrives
    drain();
    engine->text = u"second"_qs;
    EXPECT_EQ(state->recordingState(), RecordingState::recording);
    EXPECT_TRUE(state->isMiniRecorderVisible());
    EXPECT_TRUE(recorder->running);
    EXPECT_EQ(keys.pastes, 0);
    EXPECT_EQ(storedOnDisk(), (QList<QPair<QString, QString>>{{u"first"_qs, u"completed"_qs}}));

    engine->delay = 0ms;
    toggle(); // stops the new recording: transcribed, stored and pasted
    clock.advance(100ms);
    EXPECT_EQ(keys.pastes, 1);
    EXPECT_EQ(storedOnDisk(),
              (QList<QPair<QString, QString>>{{u"first"_qs, u"completed"_qs}, {u"second"_qs, u"completed"_qs}}));
    EXPECT_FALSE(state->isMiniRecorderVisible());
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    expectRecordingsMatchRecords();
    EXPECT_TRUE(markers().isEmpty());
}

// A trigger word switches enhancement on with its prompt; a cancel at any later point puts
// both back, in the saved settings too.
TEST_F(Lifecycle, ACancelledDictationPutsBackWhatItsTriggerWordSwitched)
{
    useEnhancement = true;
    makeWithModel();
    CustomPrompt notes{.title = u"Notes"_qs, .promptText = u"..."_qs, .triggerWords = {u"note"_qs}};
    CustomPrompt mail{.title = u"Mail"_qs, .promptText = u"..."_qs};
    enhancement->setPrompts({mail, notes});
    enhancement->ai.setAPIKeyValid(true);
    enhancement->waitClock = &clock;
    enhancement->delay = 500ms;
    engine->text = u"Note, buy milk."_qs;
    struct Case {
        const char *name;
        std::chrono::milliseconds cancelAfter; // after the stop
    };
    // The transcription answers at 100 ms; the trigger word's settle time runs to 150 ms.
    const Case cases[] = {{"during the settle time", 120ms}, {"during the enhancement", 180ms}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        enhancement->setEnhancementEnabled(false);
        enhancement->setActivePrompt(mail.id);
        engine->delay = 100ms;
        toggle();
        toggle();
        bool enhancing = false;
        auto watch = QObject::connect(state.get(), &WhisperState::recordingStateChanged, state.get(), [&] {
            if (state->recordingState() == RecordingState::enhancing)
                enhancing = true;
        });
        clock.advance(c.cancelAfter);
        if (c.cancelAfter > 150ms)
            ASSERT_TRUE(enhancing || !enhancement->inputs.isEmpty());
        parts->session().cancelRecording();
        drain();
        clock.advance(1s);
        QObject::disconnect(watch);
        EXPECT_FALSE(enhancement->isEnhancementEnabled());
        EXPECT_EQ(enhancement->selectedPromptId(), mail.id);
        EXPECT_EQ(keys.pastes, 0);
        EXPECT_EQ(records().last()->transcriptionStatus(), u"completed"_qs);
        EXPECT_EQ(records().last()->text(), u"Note, buy milk."_qs);
    }
}

// Every key of a store with its value.
QVariantMap contents(const platform::Settings &store)
{
    QVariantMap map;
    for (const QString &key : store.keys())
        map.insert(key, store.value(key).value_or(QVariant()));
    return map;
}

// A Power Mode applies to its own dictation and writes nothing into the user's settings: the
// dictation runs with its language and its enhancement switch and prompt, while both stores
// (also the keys the user never set) and the enhancement service read as the user left them,
// during and after it; its record names the configuration. The next dictation, in an
// application without a configuration, runs on the user's settings and its record names none.
void checkPowerModeDictation(Lifecycle &t, bool filledStore)
{
    t.useEnhancement = true;
    if (filledStore)
        t.settings->setString(settings::selectedLanguage, u"fr"_qs);
    t.makeWithModel();
    auto &enhancement = *t.enhancement;
    enhancement.ai.setAPIKeyValid(true);
    CustomPrompt mail{.title = u"Mail"_qs, .promptText = u"..."_qs};
    CustomPrompt notes{.title = u"Notes"_qs, .promptText = u"..."_qs};
    enhancement.setPrompts({mail, notes});
    if (filledStore) {
        enhancement.setActivePrompt(mail.id);
        enhancement.setEnhancementEnabled(true);
    } else {
        enhancement.setSelectedPromptId(std::nullopt);
    }
    const QVariantMap before = contents(*t.settings);
    const QVariantMap enhancementBefore = contents(*enhancement.enhancementSettings);
    const bool enabledBefore = enhancement.isEnhancementEnabled();
    const auto promptBefore = enhancement.selectedPromptId();
    const QString userLanguage = filledStore ? u"fr"_qs : u"en"_qs;
    const auto unchanged = [&] {
        return contents(*t.settings) == before && contents(*enhancement.enhancementSettings) == enhancementBefore &&
               enhancement.isEnhancementEnabled() == enabledBefore && enhancement.selectedPromptId() == promptBefore;
    };

    PowerModeConfig terminal{.name = u"Terminal"_qs, .emoji = u"💻"_qs};
    terminal.isAIEnhancementEnabled = !enabledBefore;
    terminal.selectedPrompt = uuidJsonString(notes.id);
    terminal.selectedLanguage = u"ha"_qs;
    t.activeWindow.match = terminal;
    bool unchangedWhileTranscribing = false;
    QObject::connect(t.state.get(), &WhisperState::recordingStateChanged, t.state.get(), [&] {
        if (t.state->recordingState() == RecordingState::transcribing)
            unchangedWhileTranscribing = unchanged();
    });
    const auto dictate = [&] {
        t.engine->options.clear();
        enhancement.choices.clear();
        t.toggle();
        ASSERT_EQ(t.state->recordingState(), RecordingState::recording);
        t.toggle();
        t.clock.advance(1s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return t.state->recordingState() == RecordingState::idle; }, 5000));
        EXPECT_TRUE(unchangedWhileTranscribing);
        EXPECT_TRUE(unchanged()) << "a setting was written";
        EXPECT_FALSE(t.powerMode.hasActiveConfiguration()) << "a configuration outlived its dictation";
        ASSERT_EQ(t.engine->options.size(), 1);
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        dictate();
        EXPECT_EQ(t.engine->options.last().language, u"ha"_qs);
        ASSERT_EQ(enhancement.choices.size(), terminal.isAIEnhancementEnabled ? 1 : 0);
        if (terminal.isAIEnhancementEnabled)
            EXPECT_EQ(enhancement.choices.last()->promptId, notes.id);
        EXPECT_EQ(t.records().last()->powerModeName(), u"Terminal"_qs);
        EXPECT_EQ(t.records().last()->powerModeEmoji(), u"💻"_qs);
    }

    t.activeWindow.match.reset();
    dictate();
    EXPECT_EQ(t.engine->options.last().language, userLanguage);
    EXPECT_EQ(enhancement.choices.size(), enabledBefore ? 1 : 0);
    EXPECT_EQ(t.records().last()->powerModeName(), std::nullopt);
    EXPECT_EQ(t.records().last()->powerModeEmoji(), std::nullopt);
}

TEST_F(Lifecycle, APowerModeAppliesToItsDictationAndWritesNoSettingOfAnEmptyStore)
{
    checkPowerModeDictation(*this, false);
}

TEST_F(Lifecycle, APowerModeAppliesToItsDictationAndWritesNoSettingOfAFilledStore)
{
    checkPowerModeDictation(*this, true);
}

// 200 start/stop pairs on the dictation key with random gaps (a fixed seed), some so short
// that a press lands while the microphone starts or while the service answers. Every stop of
// a recording gives one completed record, nothing stays pending, every recording on disk has
// its record, and each press does what the panel showed before it.
TEST_F(Lifecycle, TwoHundredHotkeyPairsWithRandomGapsStayInStep)
{
    makeWithModel();
    panels.reset(); // the session alone: no overlay windows to show two hundred times
    recorder->startDelay = 40ms;
    engine->delay = 150ms;
    platform::FakeGlobalInput input;
    platform::GlobalShortcuts shortcuts(*settings, input);
    HotkeyEnvironment env;
    env.settings = settings.get();
    env.clock = &clock;
    env.input = &input;
    env.shortcuts = &shortcuts;
    settings->setString(u"selectedHotkey1"_qs, HotkeyOptions::rawValue(HotkeyOption::rightCommand));
    HotkeyManager hotkeys(parts->session(), env);
    clock.advance(100ms); // the triggers are installed

    std::mt19937 random(42);
    std::uniform_int_distribution<int> gap(0, 450), tap(20, 120);
    const auto press = [&] {
        input.pressModifier(platform::keycode::RightCommand);
        drain();
        clock.advance(std::chrono::milliseconds(tap(random)));
        input.releaseModifier(platform::keycode::RightCommand);
        drain();
    };
    int stops = 0, cutShort = 0;
    for (int pair = 0; pair < 200; ++pair) {
        SCOPED_TRACE(pair);
        for (int half = 0; half < 2; ++half) {
            const bool wasVisible = state->isMiniRecorderVisible();
            const bool wasRecording = state->recordingState() == RecordingState::recording;
            press();
            if (!wasVisible) {
                ASSERT_TRUE(state->isMiniRecorderVisible()) << "a start press shows the recorder";
            } else {
                ASSERT_FALSE(state->isMiniRecorderVisible() && state->recordingState() == RecordingState::recording)
                    << "a press with the recorder shown never leaves a recording running";
                stops += wasRecording ? 1 : 0;
                cutShort += wasRecording ? 0 : 1;
            }
            clock.advance(std::chrono::milliseconds(gap(random)));
            drain();
        }
    }
    if (state->isMiniRecorderVisible()) {
        stops += state->recordingState() == RecordingState::recording ? 1 : 0;
        press();
    }
    clock.advance(2s);
    drain();

    EXPECT_GT(stops, 100);
    EXPECT_GT(cutShort, 10) << "the gaps also land presses in microphone starts and transcriptions";
    const auto rows = records();
    EXPECT_EQ(rows.size(), stops);
    for (const auto &row : rows) {
        EXPECT_EQ(row->transcriptionStatus(), u"completed"_qs);
        EXPECT_EQ(row->text(), u"hello world"_qs);
    }
    EXPECT_FALSE(recorder->running);
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    expectRecordingsMatchRecords();
    EXPECT_TRUE(markers().isEmpty());
}
