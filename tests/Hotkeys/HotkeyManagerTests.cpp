/*
 * Checks that modifier keys, shortcuts, the middle mouse button, desktop commands and the portal
 * lead to the right number of toggles on the fake dictation. Much of it is table driven: a script
 * of small steps is replayed against a fresh rig, and its check steps compare the running total.
 * Holds are measured on the rig's manual clock or between times carried by the events, while bus
 * and coroutine results are awaited in real time through the event loop. Settings are stored
 * before the manager is built when a test wants them read at construction, and assigned through
 * its setters when it tests a change.
 */
#include "Hotkeys/HotkeyFakes.h"
#include "AppIntents/AppIntents.h"
#include "Support/FakeShortcutsPortal.h"
#include "Platform/NotificationCenter.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace talvoro;
using namespace talvoro::testing;
using Option = HotkeyManager::HotkeyOption;
namespace kc = platform::keycode;
using platform::Shortcut;

namespace {

// One step of a key script: press or release a modifier key, send a raw flags event, wait,
// change the dictation's state, or check the number of toggles so far.
struct Step {
    enum Kind { Press, Release, Flags, Wait, State, Visible, Expect } kind;
    // The kind decides the meaning: a key code for Press, Release and Flags, milliseconds for
    // Wait, an enum or bool as an int for State and Visible, and a running total for Expect.
    int value;
    platform::Modifiers flags = 0;
};
Step press(int key)
{
    return {Step::Press, key};
}
Step release(int key)
{
    return {Step::Release, key};
}
// Pairs a key code with any flags, so a script can report a modifier as up or down independently
// of the keys it pressed earlier.
Step flags(int key, platform::Modifiers m)
{
    return {Step::Flags, key, m};
}
Step wait(int ms)
{
    return {Step::Wait, ms};
}
Step state(RecordingState s)
{
    return {Step::State, int(s)};
}
Step visible(bool v)
{
    return {Step::Visible, v};
}
// The number is the total since the rig was built, not the toggles since the previous check.
Step expect(int toggles)
{
    return {Step::Expect, toggles};
}

// The name becomes the suffix of the generated test, so it must be unique within its table and use
// only letters, digits and underscores.
struct ScriptCase {
    const char *name;
    Option hotkey1;
    Option hotkey2;
    std::vector<Step> steps;
};

// gtest finds this by argument-dependent lookup and prints the name. Without it a case would
// appear in messages as a dump of its bytes.
void PrintTo(const ScriptCase &c, std::ostream *os)
{
    *os << c.name;
}

class ModifierTrigger : public ::testing::TestWithParam<ScriptCase> {};

// The rule under test: a press with the recorder hidden toggles at once. A release before 1700 ms
// latches, so the next press toggles whatever the recorder shows; a release at 1700 ms or later
// toggles again by itself.
TEST_P(ModifierTrigger, FollowsTheTapAndHoldRule)
{
    const auto &c = GetParam();
    HotkeyRig rig;
    // Both hotkeys are stored before start(), so the manager picks them up as saved settings and
    // not as assignments.
    rig.settings->setString(QStringLiteral("selectedHotkey1"), HotkeyOptions::rawValue(c.hotkey1));
    rig.settings->setString(QStringLiteral("selectedHotkey2"), HotkeyOptions::rawValue(c.hotkey2));
    rig.start();
    int stepIndex = 0;
    for (const auto &s : c.steps) {
        ++stepIndex;
        switch (s.kind) {
        case Step::Press:
            rig.input->pressModifier(std::uint16_t(s.value));
            break;
        case Step::Release:
            rig.input->releaseModifier(std::uint16_t(s.value));
            break;
        case Step::Flags:
            rig.input->sendModifierEvent(std::uint16_t(s.value), s.flags);
            break;
        case Step::Wait:
            rig.wait(s.value);
            break;
        case Step::State:
            // Set behind the fake's back, as if the dictation had moved on by itself. No toggle is
            // counted.
            rig.dictation.state = RecordingState(s.value);
            break;
        case Step::Visible:
            // Writes the field and not setVisible(), so the manager gets no signal and can learn
            // of the change only by asking.
            rig.dictation.visible = s.value;
            break;
        case Step::Expect:
            // Ends the script at the first mismatch, since later totals build on this one. The
            // index counts from 1.
            ASSERT_EQ(rig.dictation.toggles, s.value) << "at step " << stepIndex;
            break;
        }
    }
}

// The threshold is pinned from both sides: 1699 ms latches, 1700 ms is push-to-talk. The Fn cases
// do the same for its debounce, with no effect after 74 ms and a toggle after 75 ms. In the
// two-Option case the first key goes up at 500 ms while the other keeps the modifier set, so the
// hold runs on to 2000 ms and its end gives toggle 2. With only left Option configured, the right
// key's release is not the trigger's event; the release counts once a left Option event arrives
// with the flag cleared.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ModifierTrigger,
    ::testing::Values(
        ScriptCase{"TapLatchesHandsFreeAndNextPressStops",
                   Option::rightCommand,
                   Option::none,
                   {press(kc::RightCommand), expect(1), wait(1000), release(kc::RightCommand), expect(1), wait(3000),
                    press(kc::RightCommand), expect(2), wait(300), release(kc::RightCommand), expect(2),
                    // the short release latched again: the next tap starts the next dictation
                    wait(500), press(kc::RightCommand), expect(3)}},
        ScriptCase{"HoldOfExactlyThresholdIsPushToTalk",
                   Option::rightCommand,
                   Option::none,
                   {press(kc::RightCommand), expect(1), wait(1700), release(kc::RightCommand), expect(2)}},
        ScriptCase{"HoldJustUnderThresholdLatches",
                   Option::rightCommand,
                   Option::none,
                   {press(kc::RightCommand), wait(1699), release(kc::RightCommand), expect(1)}},
        ScriptCase{
            "RecorderShownByAnotherTriggerLongReleaseStops",
            Option::rightCommand,
            Option::none,
            {visible(true), press(kc::RightCommand), expect(0), wait(2000), release(kc::RightCommand), expect(1)}},
        ScriptCase{"RecorderShownByAnotherTriggerShortReleaseLatches",
                   Option::rightCommand,
                   Option::none,
                   {visible(true), press(kc::RightCommand), wait(500), release(kc::RightCommand), expect(0), wait(100),
                    press(kc::RightCommand), expect(1)}},
        ScriptCase{"TranscribingRefusesTheToggleButLatches",
                   Option::rightCommand,
                   Option::none,
                   {state(RecordingState::transcribing), press(kc::RightCommand), expect(0), wait(300),
                    release(kc::RightCommand), expect(0), state(RecordingState::idle), press(kc::RightCommand),
                    expect(1)}},
        ScriptCase{"BusyAndEnhancingRefuseRecordingAllows",
                   Option::rightCommand,
                   Option::none,
                   {state(RecordingState::busy), press(kc::RightCommand), wait(2000), release(kc::RightCommand),
                    state(RecordingState::enhancing), press(kc::RightCommand), wait(2000), release(kc::RightCommand),
                    expect(0)}},
        ScriptCase{"LeftKeyDoesNotTriggerRightHotkey",
                   Option::rightCommand,
                   Option::rightControl,
                   {press(kc::Command), release(kc::Command), press(kc::Control), release(kc::Control),
                    press(kc::RightShift), release(kc::RightShift), expect(0), press(kc::RightControl), expect(1)}},
        ScriptCase{"BothOptionKeysFeedOneState",
                   Option::leftOption,
                   Option::rightOption,
                   {press(kc::Option), expect(1), press(kc::RightOption), wait(500), release(kc::Option), expect(1),
                    wait(1500), release(kc::RightOption), expect(2)}},
        ScriptCase{"OtherOptionKeyHeldKeepsTriggerDown",
                   Option::leftOption,
                   Option::none,
                   {press(kc::RightOption), press(kc::Option), expect(1), wait(2000), release(kc::Option), expect(1),
                    release(kc::RightOption), expect(1), flags(kc::Option, platform::NoModifier), expect(2)}},
        ScriptCase{"FnChangeUndoneWithinDebounceDoesNothing",
                   Option::fn,
                   Option::none,
                   {flags(kc::Function, platform::FunctionModifier), wait(50),
                    flags(kc::Function, platform::NoModifier), wait(500), expect(0)}},
        ScriptCase{"FnTakesEffectAfterDebounce",
                   Option::fn,
                   Option::none,
                   {flags(kc::Function, platform::FunctionModifier), wait(74), expect(0), wait(1), expect(1),
                    wait(2000), flags(kc::Function, platform::NoModifier), wait(74), expect(1), wait(1), expect(2)}},
        ScriptCase{
            "SecondHotkeyWorksToo",
            Option::none,
            Option::rightShift,
            {press(kc::RightShift), expect(1), wait(100), release(kc::RightShift), press(kc::RightShift), expect(2)}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HotkeyManagerSettings, DefaultsAndInvalidStoredValues)
{
    {
        // An empty store gives right Command for hotkey 1, none for hotkey 2, the middle click off
        // and a delay of 200 ms.
        HotkeyRig rig;
        auto &m = rig.start();
        EXPECT_EQ(m.selectedHotkey1(), Option::rightCommand);
        EXPECT_EQ(m.selectedHotkey2(), Option::none);
        EXPECT_FALSE(m.isMiddleClickToggleEnabled());
        EXPECT_EQ(m.middleClickActivationDelay(), 200);
        EXPECT_TRUE(rig.settings->keys().filter(QStringLiteral("Hotkey")).isEmpty())
                    << "values read at construction are not written back";
    }
    // Zero and negative stored delays both read as 200. The unknown name falls back to hotkey 1's
    // default, and the wrongly capitalised one to none, so raw values are matched
    // case-sensitively.
    for (qint64 stored : {qint64(0), qint64(-5)}) {
        HotkeyRig rig;
        rig.settings->setString(QStringLiteral("selectedHotkey1"), QStringLiteral("capsLock"));
        rig.settings->setString(QStringLiteral("selectedHotkey2"), QStringLiteral("RightOption"));
        rig.settings->setInt(QStringLiteral("middleClickActivationDelay"), stored);
        auto &m = rig.start();
        EXPECT_EQ(m.selectedHotkey1(), Option::rightCommand);
        EXPECT_EQ(m.selectedHotkey2(), Option::none);
        EXPECT_EQ(m.middleClickActivationDelay(), 200);
        // The fallback lives in the manager alone; the unknown text stays in the store untouched.
        EXPECT_EQ(rig.settings->stringValue(QStringLiteral("selectedHotkey1")), QStringLiteral("capsLock"));
    }
    // Valid stored values, each different from its default, so a read that was skipped would show.
    HotkeyRig rig;
    rig.settings->setString(QStringLiteral("selectedHotkey1"), QStringLiteral("leftControl"));
    rig.settings->setBool(QStringLiteral("isMiddleClickToggleEnabled"), true);
    rig.settings->setInt(QStringLiteral("middleClickActivationDelay"), 350);
    auto &m = rig.start();
    EXPECT_EQ(m.selectedHotkey1(), Option::leftControl);
    EXPECT_TRUE(m.isMiddleClickToggleEnabled());
    EXPECT_EQ(m.middleClickActivationDelay(), 350);
}

TEST(HotkeyManagerSettings, OptionTableRoundTrips)
{
    QStringList raws;
    for (auto o : HotkeyOptions::all()) {
        raws << HotkeyOptions::rawValue(o);
        // The raw value is what the settings store. If one were renamed, a saved choice would no
        // longer be recognised and would fall back to the default.
        EXPECT_EQ(HotkeyOptions::fromRawValue(HotkeyOptions::rawValue(o)), o);
        // Having a key code is exactly what makes an option a modifier key, so none and custom
        // must not have one.
        EXPECT_EQ(HotkeyOptions::isModifierKey(o), HotkeyOptions::keyCode(o).has_value());
    }
    EXPECT_EQ(raws.join(','), QStringLiteral("none,rightOption,leftOption,leftControl,rightControl,"
                                             "fn,rightCommand,rightShift,custom"));
    EXPECT_EQ(HotkeyOptions::displayName(Option::rightCommand), QStringLiteral("Right Super"));
    EXPECT_EQ(HotkeyOptions::displayName(Option::rightShift), QStringLiteral("Right Shift"));
    EXPECT_EQ(HotkeyOptions::keyCode(Option::rightOption), 61);
    EXPECT_EQ(HotkeyOptions::keyCode(Option::fn), 63);
    // Fn keeps its key code and its place in the list although it is not available here, so code
    // that offers options has to ask this separately.
    EXPECT_FALSE(HotkeyOptions::isAvailableOnThisPlatform(Option::fn));
}

TEST(HotkeyManagerSettings, AssignmentsStoreAndRebuild)
{
    HotkeyRig rig;
    auto &m = rig.start();
    EXPECT_TRUE(rig.input->watchingModifiers);

    // A tap latches; assigning the delay rebuilds nothing, so the latch survives...
    rig.input->pressModifier(kc::RightCommand);
    // No time has passed since the press, so this is a hold of 0 ms and latches.
    rig.input->releaseModifier(kc::RightCommand);
    m.setMiddleClickActivationDelay(300);
    EXPECT_EQ(rig.settings->intValue(QStringLiteral("middleClickActivationDelay")), 300);
    // The first toggle left the recorder visible, so this press can reach 2 only through the
    // latch. If the delay assignment had rebuilt the trigger, the count would stay at 1.
    rig.input->pressModifier(kc::RightCommand);
    EXPECT_EQ(rig.dictation.toggles, 2);
    rig.input->releaseModifier(kc::RightCommand); // latched again
    // ...while assigning a hotkey (even the same one) clears it: the recorder is visible, so
    // the next press does nothing.
    rig.dictation.setVisible(true);
    // The value does not change, yet assigning it resets the trigger. A surviving latch would make
    // the following press toggle number 3.
    m.setSelectedHotkey1(Option::rightCommand);
    rig.input->pressModifier(kc::RightCommand);
    EXPECT_EQ(rig.dictation.toggles, 2);
    rig.input->releaseModifier(kc::RightCommand);

    // Hotkey 2 is none by default, so after this neither hotkey needs modifier events and the
    // watcher has to go.
    m.setSelectedHotkey1(Option::custom);
    EXPECT_EQ(rig.settings->stringValue(QStringLiteral("selectedHotkey1")), QStringLiteral("custom"));
    EXPECT_FALSE(rig.input->watchingModifiers) << "no modifier hotkey: no flags monitor";
    m.setMiddleClickToggleEnabled(true);
    EXPECT_TRUE(rig.settings->boolValue(QStringLiteral("isMiddleClickToggleEnabled")));
    EXPECT_TRUE(rig.input->watchingMouse);
}

TEST(HotkeyManagerSettings, NothingIsInstalledDuringTheFirst100ms)
{
    HotkeyRig rig;
    // Built directly because start() would move the clock through the whole 100 ms at once.
    HotkeyManager manager(rig.dictation, rig.env);
    rig.wait(99);
    EXPECT_FALSE(rig.input->watchingModifiers);
    // This tap falls before any watcher exists. It must be lost for good and not be replayed once
    // the triggers are installed at 100 ms.
    rig.input->pressModifier(kc::RightCommand);
    rig.input->releaseModifier(kc::RightCommand);
    rig.wait(1);
    EXPECT_TRUE(rig.input->watchingModifiers);
    EXPECT_EQ(rig.dictation.toggles, 0);
}

TEST(HotkeyManagerSettings, HotkeyTwoNoneClearsItsShortcutHotkeyOneNoneKeepsIt)
{
    HotkeyRig rig;
    const Shortcut combo(kc::Space, platform::ControlModifier | platform::OptionModifier);
    // Both names get the same combination, so the different outcome below comes from the hotkey
    // number alone.
    rig.shortcuts->setShortcut(QStringLiteral("toggleMiniRecorder"), combo);
    rig.shortcuts->setShortcut(QStringLiteral("toggleMiniRecorder2"), combo);
    auto &m = rig.start();
    m.setSelectedHotkey1(Option::none);
    EXPECT_TRUE(rig.shortcuts->shortcut(QStringLiteral("toggleMiniRecorder")));
    // Hotkey 2 is already none by default; it is the assignment that removes the stored shortcut,
    // not a change of value.
    m.setSelectedHotkey2(Option::none);
    EXPECT_FALSE(rig.shortcuts->shortcut(QStringLiteral("toggleMiniRecorder2")));
}

// Starts each test with hotkey 1 set to custom and its combination stored, the two things a custom
// hotkey needs to act.
class CustomShortcutTrigger : public ::testing::Test {
protected:
    // The shortcut and the setting are stored before start(), so the grab comes from normal
    // installation and not from a later reassignment.
    void SetUp() override
    {
        rig.shortcuts->setShortcut(QStringLiteral("toggleMiniRecorder"), combo);
        rig.settings->setString(QStringLiteral("selectedHotkey1"), QStringLiteral("custom"));
        rig.start();
    }
    // Holds the combination for the given time on the manual clock. The clock stands at the
    // release afterwards, so waits that follow count from there and not from the press.
    void tap(int holdMs)
    {
        rig.input->pressShortcut(combo);
        rig.wait(holdMs);
        rig.input->releaseShortcut(combo);
    }
    HotkeyRig rig;
    const Shortcut combo{kc::Space, platform::ControlModifier | platform::OptionModifier};
};

TEST_F(CustomShortcutTrigger, TapLatchesHoldIsPushToTalkAndCooldownSwallowsQuickPresses)
{
    EXPECT_TRUE(rig.input->isGrabbed(combo));
    tap(300);
    EXPECT_EQ(rig.dictation.toggles, 1);
    EXPECT_TRUE(rig.dictation.visible);
    rig.wait(2000);
    // This press comes 2300 ms after the first one. It is accepted, and the latch makes it toggle
    // although the recorder is visible.
    tap(100);
    EXPECT_EQ(rig.dictation.toggles, 2);
    EXPECT_FALSE(rig.dictation.visible);

    // 0.4 s after an accepted press: this press and its release are lost.
    rig.wait(300);
    // The previous accepted press was 100 + 300 ms ago. Were this press taken, the latch would
    // turn it into toggle 3.
    tap(100);
    EXPECT_EQ(rig.dictation.toggles, 2);

    rig.wait(1000);
    // The latch of the last accepted tap: this press stops, and its hold toggles once more.
    tap(2000);
    // Toggle 3 came with the press and showed the hidden recorder; toggle 4 came with the release
    // after 2000 ms and hid it again.
    EXPECT_EQ(rig.dictation.toggles, 4);
    rig.wait(1000);
    // The long hold left no latch, and the recorder is hidden, so this press starts a dictation as
    // a first press does.
    rig.input->pressShortcut(combo);
    EXPECT_EQ(rig.dictation.toggles, 5);
    EXPECT_TRUE(rig.dictation.visible);
    rig.wait(2000);
    rig.input->releaseShortcut(combo);
    EXPECT_EQ(rig.dictation.toggles, 6) << "a hold of 2 s is push-to-talk";
    EXPECT_FALSE(rig.dictation.visible);
}

TEST_F(CustomShortcutTrigger, ReassigningCustomStillGivesOneToggleAndOtherHotkeysReleaseTheKeys)
{
    // Each assignment installs the trigger again. If the earlier handlers stayed connected, one
    // tap would toggle several times.
    for (int i = 0; i < 3; ++i)
        rig.manager->setSelectedHotkey1(Option::custom);
    tap(100);
    EXPECT_EQ(rig.dictation.toggles, 1);
    rig.manager->setSelectedHotkey1(Option::rightOption);
    EXPECT_FALSE(rig.input->isGrabbed(combo)) << "the combination acts only while its hotkey is custom";
}

TEST_F(CustomShortcutTrigger, ShortcutConfiguredStatus)
{
    // A hotkey counts as configured when it can act: custom needs a stored shortcut, a modifier
    // key needs nothing more, and a problem with hotkey 2 makes the whole answer false.
    EXPECT_TRUE(rig.manager->isShortcutConfigured());
    rig.shortcuts->reset(QStringLiteral("toggleMiniRecorder"));
    EXPECT_FALSE(rig.manager->isShortcutConfigured());
    rig.manager->setSelectedHotkey1(Option::rightOption);
    EXPECT_TRUE(rig.manager->isShortcutConfigured());
    // Hotkey 1 is fine at this point. The answer turns false because nothing was stored under
    // hotkey 2's own shortcut name.
    rig.manager->setSelectedHotkey2(Option::custom);
    EXPECT_FALSE(rig.manager->isShortcutConfigured());
    rig.manager->setSelectedHotkey2(Option::fn);
    EXPECT_FALSE(rig.manager->isShortcutConfigured()) << "Fn never reaches the X server";
}

TEST(LastTranscriptionShortcuts, ActOnReleaseWhateverTheState)
{
    HotkeyRig rig;
    const Shortcut paste(kc::V, platform::ControlModifier | platform::ShiftModifier);
    const Shortcut retry(kc::R, platform::ControlModifier | platform::ShiftModifier);
    rig.shortcuts->setShortcut(QStringLiteral("pasteLastTranscription"), paste);
    rig.shortcuts->setShortcut(QStringLiteral("retryLastTranscription"), retry);
    HotkeyManager manager(rig.dictation, rig.env); // registered at construction, before set-up
    // A busy dictation must not hold these actions back, unlike the toggle, which is refused in
    // states such as transcribing.
    rig.dictation.state = RecordingState::recording;
    rig.input->pressShortcut(paste);
    EXPECT_TRUE(rig.lastTranscription.calls.isEmpty()) << "acts on the release";
    rig.input->releaseShortcut(paste);
    rig.input->pressShortcut(retry);
    rig.input->releaseShortcut(retry);
    // The full list also shows that each action ran once and in the order of the releases.
    EXPECT_EQ(rig.lastTranscription.calls, (QStringList{"paste", "retry"}));
}

struct ClickCase {
    const char *name;
    // In milliseconds. Zero needs special handling in the test body, because a stored zero reads
    // back as the default.
    qint64 delay;
    std::vector<Step> steps; // Press/Release carry the button number
};
void PrintTo(const ClickCase &c, std::ostream *os)
{
    *os << c.name;
}

class MiddleClickTrigger : public ::testing::TestWithParam<ClickCase> {};

// The middle button toggles while it is still held, once the delay has passed, so an ordinary
// short click does nothing. Release only cancels a pending toggle.
TEST_P(MiddleClickTrigger, TogglesAfterTheActivationDelay)
{
    const auto &c = GetParam();
    HotkeyRig rig;
    rig.settings->setBool(QStringLiteral("isMiddleClickToggleEnabled"), true);
    rig.settings->setInt(QStringLiteral("middleClickActivationDelay"), c.delay);
    auto &m = rig.start();
    // A stored 0 is replaced by 200 when the manager reads it, so a zero delay can only be reached
    // through the setter.
    if (c.delay == 0)
        m.setMiddleClickActivationDelay(0);
    int stepIndex = 0;
    for (const auto &s : c.steps) {
        ++stepIndex;
        switch (s.kind) {
        case Step::Press:
            // Non-zero flags mark a press on the program's own window.
            rig.input->pressButton(s.value, s.flags != 0);
            break;
        case Step::Release:
            rig.input->releaseButton(s.value);
            break;
        case Step::Wait:
            rig.wait(s.value);
            break;
        case Step::State:
            rig.dictation.state = RecordingState(s.value);
            break;
        // Flags has no use for mouse buttons, so here it means switching the middle click off in
        // the middle of a script.
        case Step::Flags:
            m.setMiddleClickToggleEnabled(false);
            break;
        case Step::Visible:
            break;
        case Step::Expect:
            ASSERT_EQ(rig.dictation.toggles, s.value) << "at step " << stepIndex;
            break;
        }
    }
}

// Button 2 with flags set to 1, which the step loop turns into the own-window argument.
const Step pressOwnWindow{Step::Press, 2, 1};
const Step switchOff{Step::Flags, 0};

// Each press has to reach the delay by itself. In the two-press case the button is down from 0 to
// 150 ms and from 170 to 320 ms; a timer left over from the first press would fire at 200 ms,
// during the second, and toggle. The 199 and 200 ms steps pin the exact moment, and the waits
// after a release would expose a late or repeated toggle.
INSTANTIATE_TEST_SUITE_P(
    Holds, MiddleClickTrigger,
    ::testing::Values(
        ClickCase{"ShortClickDoesNothing", 200, {press(2), wait(100), release(2), wait(500), expect(0)}},
        ClickCase{"HoldTogglesOnceAtTheDelay",
                  200,
                  {press(2), wait(199), expect(0), wait(1), expect(1), wait(100), release(2), wait(500), expect(1)}},
        ClickCase{"ZeroDelayTogglesOnPress", 0, {press(2), expect(1), release(2), expect(1)}},
        ClickCase{"TwoQuickPressesDoNothing",
                  200,
                  {press(2), wait(150), release(2), wait(20), press(2), wait(150), release(2), wait(500), expect(0)}},
        ClickCase{"SideButtonIsIgnored", 200, {press(3), wait(500), release(3), press(8), wait(500), expect(0)}},
        ClickCase{"TranscribingEndsSilently",
                  200,
                  {state(RecordingState::transcribing), press(2), wait(300), release(2), expect(0)}},
        ClickCase{"SwitchedOffDuringHold", 200, {press(2), wait(100), switchOff, wait(300), expect(0)}},
        ClickCase{"OwnWindowIsNotWatched", 200, {pressOwnWindow, wait(300), release(2), expect(0)}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MiddleClickTrigger, NewDelayAppliesToTheNextPress)
{
    HotkeyRig rig;
    rig.settings->setBool(QStringLiteral("isMiddleClickToggleEnabled"), true);
    auto &m = rig.start();
    // Assigned after the triggers are installed. With the 200 ms default still in force, the check
    // at 300 ms would already find a toggle.
    m.setMiddleClickActivationDelay(500);
    rig.input->pressButton(2);
    rig.wait(300);
    EXPECT_EQ(rig.dictation.toggles, 0);
    rig.wait(200);
    EXPECT_EQ(rig.dictation.toggles, 1);
    // The button is still down here; switching off must stop the mouse watcher all the same.
    m.setMiddleClickToggleEnabled(false);
    EXPECT_FALSE(rig.input->watchingMouse);
}

} // namespace

namespace {

TEST(HotkeyManagerLifetime, DestructionReleasesEveryKeyAndWatcher)
{
    HotkeyRig rig;
    const Shortcut combo(kc::Space, platform::ControlModifier);
    rig.shortcuts->setShortcut(QStringLiteral("toggleMiniRecorder"), combo);
    rig.shortcuts->setShortcut(QStringLiteral("pasteLastTranscription"), Shortcut(kc::V, platform::ControlModifier));
    // Hotkey 2 is custom and hotkey 1 a modifier, so the manager holds a grab and a modifier
    // watcher at once, plus the mouse watcher and the paste shortcut.
    rig.settings->setString(QStringLiteral("selectedHotkey2"), QStringLiteral("custom"));
    rig.settings->setString(QStringLiteral("selectedHotkey1"), QStringLiteral("rightOption"));
    rig.settings->setBool(QStringLiteral("isMiddleClickToggleEnabled"), true);
    rig.shortcuts->setShortcut(QStringLiteral("toggleMiniRecorder2"), combo);
    rig.start();
    // Shown through the signal, so whatever the manager holds only while the recorder is visible
    // is covered by the checks too. It adds no toggle.
    rig.dictation.setVisible(true);
    EXPECT_FALSE(rig.input->grabs.isEmpty());
    rig.input->pressButton(2); // a pending hold must not outlive the manager
    rig.manager.reset();
    EXPECT_TRUE(rig.input->grabs.isEmpty());
    EXPECT_FALSE(rig.input->watchingModifiers);
    EXPECT_FALSE(rig.input->watchingMouse);
    // Well past the 200 ms middle-click delay. A timer that survived would call into a destroyed
    // manager or raise the count.
    rig.wait(1000);
    EXPECT_EQ(rig.dictation.toggles, 0);
}

} // namespace

// A desktop whose own key binding runs `--hotkey-press` and `--hotkey-release`: the intents
// post the key down and up, and the manager gives them the tap and hold rule of a shortcut.
TEST(DesktopKeyBinding, PressAndReleaseCommandsFollowTheTapAndHoldRule)
{
    platform::NotificationCenter center; // outlives the manager
    HotkeyRig rig;
    rig.env.center = &center;
    // With both hotkeys set to none, the toggles can come only from the bus commands, which
    // therefore work without any hotkey chosen.
    rig.settings->setString(QStringLiteral("selectedHotkey1"), QStringLiteral("none"));
    rig.start();
    QObject holder;
    // Posts to the same center that the manager was given in its environment; this is the only
    // link between the two.
    IntentsAdaptor intents(&holder, center);
    const auto tap = [&](int holdMs) {
        intents.HotkeyPress();
        rig.wait(holdMs);
        intents.HotkeyRelease();
    };

    tap(300); // a tap starts hands-free dictation
    EXPECT_EQ(rig.dictation.toggles, 1);
    EXPECT_TRUE(rig.dictation.visible);
    rig.wait(3000);
    tap(200); // the next tap ends it
    EXPECT_EQ(rig.dictation.toggles, 2);
    EXPECT_FALSE(rig.dictation.visible);

    rig.wait(1000);
    intents.HotkeyPress(); // a hold is push-to-talk
    EXPECT_EQ(rig.dictation.toggles, 3);
    rig.wait(2500);
    intents.HotkeyRelease();
    EXPECT_EQ(rig.dictation.toggles, 4);
    EXPECT_FALSE(rig.dictation.visible);

    // A repeated key down (a binding without --release, auto-repeat) starts nothing more.
    rig.wait(1000);
    intents.HotkeyPress();
    rig.wait(1000);
    // No release came in between, so the trigger still counts as down and this second press is
    // taken as a repeat.
    intents.HotkeyPress();
    EXPECT_EQ(rig.dictation.toggles, 5);
}

// A binding that runs its command at every key repeat while the key is held: the repeated key
// downs do nothing, and the release ends push-to-talk.
TEST(DesktopKeyBinding, RepeatedKeyDownsOfAHoldDoNothing)
{
    platform::NotificationCenter center;
    HotkeyRig rig;
    rig.env.center = &center;
    // Keeps the default hotkey out of the way, so each toggle here comes from the commands.
    rig.settings->setString(QStringLiteral("selectedHotkey1"), QStringLiteral("none"));
    rig.start();
    QObject holder;
    IntentsAdaptor intents(&holder, center);
    intents.HotkeyPress();
    EXPECT_EQ(rig.dictation.toggles, 1);
    // 62 waits of 48 ms make 2976 ms, well past the 1700 ms threshold, so the release has to count
    // as the end of a hold. It also shows that repeats do not restart the measured time.
    for (int repeat = 0; repeat < 62; ++repeat) { // a 3 s hold at sway's default repeat rate
        rig.wait(48);
        intents.HotkeyPress();
    }
    EXPECT_EQ(rig.dictation.toggles, 1);
    intents.HotkeyRelease();
    EXPECT_EQ(rig.dictation.toggles, 2);
    EXPECT_FALSE(rig.dictation.visible);
}

// Where the desktop's configuration binds the key (sway), the manager reads which key it is at
// start and when asked again; only a different answer is announced.
TEST(DesktopKeyBinding, TheBoundKeyIsReadFromTheDesktopsConfiguration)
{
    HotkeyRig rig;
    rig.env.desktopKeyBinding = platform::HotkeyCommands::forDesktop(u"sway"_qs, u"talvoro"_qs);
    // Stands for the desktop's configuration. Empty means that no line binds the key.
    std::optional<QString> configured;
    int reads = 0;
    // The outer lambda is no coroutine: it counts the read and takes the current value at once.
    // The value goes to the inner coroutine as a parameter and so lives in its frame, where a
    // later change to configured cannot reach it.
    rig.env.readDesktopBindingKey = [&]() -> QCoro::Task<std::optional<QString>> {
        ++reads;
        return [](std::optional<QString> key) -> QCoro::Task<std::optional<QString>> { co_return key; }(configured);
    };
    auto &manager = rig.start();
    // One read happens during start(). It finds nothing, which the manager reports as an empty
    // key.
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(manager.desktopBindingKey().isEmpty());

    QSignalSpy changed(&manager, &HotkeySettings::desktopBindingKeyChanged);
    configured = u"Super+Space"_qs;
    manager.refreshDesktopBinding();
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.size() == 1; }, 5000));
    EXPECT_EQ(manager.desktopBindingKey(), u"Super+Space"_qs);
    // The third read gives the same answer as the second, so it must raise reads but send no
    // signal.
    manager.refreshDesktopBinding();
    // Lets queued work run, so that an unwanted second signal would have arrived before the count
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(changed.size(), 1);
    configured.reset(); // the line was taken out of the configuration
    manager.refreshDesktopBinding();
    // Losing the binding is a change as well: the key goes back to empty and is announced.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.size() == 2; }, 5000));
    EXPECT_TRUE(manager.desktopBindingKey().isEmpty());
}

// sway's default "focus mode_toggle" on the key the lines bind: the instructions name it (and
// say to delete it) only while the loaded configuration keeps it, and follow it when read again.
TEST(DesktopKeyBinding, TheInstructionsNameTheDesktopsOwnCommandOnTheKeyOnlyWhereItIsBound)
{
    HotkeyRig rig;
    const auto sway = platform::HotkeyCommands::forDesktop(u"sway"_qs, u"talvoro"_qs);
    rig.env.desktopKeyBinding = sway;
    bool taken = true;
    // No key is ever reported as bound, so what changes in this test comes from the other reader
    // alone.
    rig.env.readDesktopBindingKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    // Built like the key reader above: the flag is copied when the read starts, so setting taken
    // to false affects only the next read.
    rig.env.readDesktopKeyTaken = [&]() -> QCoro::Task<bool> {
        return [](bool value) -> QCoro::Task<bool> { co_return value; }(taken);
    };
    auto &manager = rig.start();
    // The answer arrives through a coroutine, so the test waits for the text to change over
    // instead of checking it straight after start().
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.desktopKeyBinding()->instructions == sway.keyTakenInstructions; },
                                5000));
    EXPECT_TRUE(manager.desktopKeyBinding()->instructions.contains(u"focus mode_toggle"));
    // Only the explanation differs when the key is taken; the lines to copy into the configuration
    // stay the same.
    EXPECT_EQ(manager.desktopKeyBinding()->configLines, sway.configLines);

    // Created after the first answer has settled, so it counts only what the refresh causes.
    QSignalSpy changed(&manager, &HotkeySettings::desktopBindingKeyChanged);
    taken = false; // the user deleted the line and reloaded sway
    manager.refreshDesktopBinding();
    // The bound key stays empty throughout, yet its change signal is sent, because the same signal
    // announces new instructions. A listener must reread both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.size() == 1; }, 5000));
    EXPECT_EQ(manager.desktopKeyBinding()->instructions, sway.instructions);
    EXPECT_FALSE(manager.desktopKeyBinding()->instructions.contains(u"mode_toggle"));
    EXPECT_TRUE(manager.desktopBindingKey().isEmpty());
}

// The desktop portal's shortcut: the manager binds it, and its key down and up follow the tap
// and hold rule.
TEST(PortalHotkey, TheDesktopsShortcutFollowsTheTapAndHoldRule)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    testsupport::FakeShortcutsPortal fake;
    ASSERT_TRUE(fake.registered);
    // The portal and the fake service are declared before the rig, so they outlive the manager
    // that uses them.
    platform::PortalGlobalShortcuts portal(QDBusConnection::sessionBus(), fake.service);
    HotkeyRig rig;
    rig.env.portal = &portal;
    rig.settings->setString(QStringLiteral("selectedHotkey1"), QStringLiteral("none"));
    auto &manager = rig.start();
    // Binding goes over the session bus and needs real time and a running event loop. The rig's
    // manual clock stands still meanwhile, so waiting here adds nothing to a hold.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.isPortalShortcutBound(); }, 10000));
    ASSERT_EQ(fake.bound.size(), 1);
    EXPECT_EQ(fake.bound[0].id, HotkeyManager::portalShortcutId);
    // The key the desktop reports is shown, and follows the user's change in its settings.
    EXPECT_EQ(manager.portalShortcutTrigger(), u"Press Ctrl+Alt+Space"_qs);
    QSignalSpy keyChanged(&manager, &HotkeySettings::portalShortcutChanged);
    fake.changeTrigger(fake.session, u"Press Super+F5"_qs);
    ASSERT_TRUE(keyChanged.wait(5000));
    EXPECT_EQ(manager.portalShortcutTrigger(), u"Press Super+F5"_qs);

    // A release that ends a tap changes no toggle count, so this signal is the only sign that it
    // has come through.
    QSignalSpy up(&portal, &platform::PortalGlobalShortcuts::deactivated);
    const auto key = [&](bool down) {
        // Read before sending, so the wait looks for a further signal and an earlier release
        // cannot satisfy it.
        const qsizetype ups = up.size();
        fake.send(down ? "Activated" : "Deactivated", fake.session, HotkeyManager::portalShortcutId);
        // The assertion returns from the lambda only; the test goes on after a timeout. Presses
        // are not awaited here, since each caller waits for the toggle it expects.
        if (!down)
            ASSERT_TRUE(QTest::qWaitFor([&] { return up.size() > ups; }, 5000));
    };
    key(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.dictation.toggles == 1; }, 5000));
    // The hold is made on the manual clock, after the press has arrived and before the release is
    // sent.
    rig.wait(300);
    key(false); // a tap: hands-free
    EXPECT_EQ(rig.dictation.toggles, 1);
    EXPECT_TRUE(rig.dictation.visible);
    rig.wait(2000);
    key(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.dictation.toggles == 2; }, 5000));
    // Released with no manual time passed, so it is a tap and leaves the dictation stopped.
    key(false);
    EXPECT_FALSE(rig.dictation.visible);

    rig.wait(1000);
    key(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.dictation.toggles == 3; }, 5000));
    rig.wait(2500);
    // 2500 ms have passed on the rig's clock since the press, beyond the threshold, so the release
    // itself toggles.
    key(false); // a hold: push-to-talk ends with the release
    EXPECT_EQ(rig.dictation.toggles, 4);
    EXPECT_FALSE(rig.dictation.visible);
}

namespace {

// Where a timed key event comes from: the dictation key on the X server (XInput2, the
// server's time) or the desktop binding's commands (`--hotkey-press` / `--hotkey-release` over
// the bus, the time each command ran).
enum class KeySource { modifierKey, commandLine };

// One step of a timed key script: the key down or up at its own time (milliseconds on its
// source's clock), time passing on the main thread before the next event is handled, or a
// check of the toggles so far and of the recorder.
struct TimedStep {
    // Down and Up carry the time of the key itself, while Handle moves the clock on which the
    // program deals with it. Keeping the two apart lets a script deliver events late or out of
    // order.
    enum Kind { Down, Up, Handle, Expect } kind;
    qint64 value = 0;
    bool visible = false;
};
TimedStep downAt(qint64 ms)
{
    return {TimedStep::Down, ms};
}
TimedStep upAt(qint64 ms)
{
    return {TimedStep::Up, ms};
}
// The next event is handled so much later (main-thread time).
TimedStep later(qint64 ms)
{
    // Advances the clock before the following step and does not change the times that Down and Up
    // steps carry.
    return {TimedStep::Handle, ms};
}
TimedStep toggled(int toggles, bool recorderShown)
{
    // Checks the recorder as well as the count, which tells a started dictation from a stopped
    // one.
    return {TimedStep::Expect, toggles, recorderShown};
}

struct TimedCase {
    const char *name;
    // The same steps run once for each source listed, so a script may name only sources that can
    // deliver its events in that order.
    std::vector<KeySource> sources;
    std::vector<TimedStep> steps;
};

void PrintTo(const TimedCase &c, std::ostream *os)
{
    *os << c.name;
}

class TimedKeys : public ::testing::TestWithParam<TimedCase> {};

// The X server's times are 32-bit and wrap; a script's times start near the wrap for it.
constexpr qint64 xServerStart = 0xFFFFFC00;

// Each source gets a fresh rig, center and script run, so no latch or count carries over. A failed
// assertion ends the whole test, including the sources still to come.
TEST_P(TimedKeys, TheHoldIsMeasuredBetweenTheKeysOwnTimes)
{
    for (const KeySource source : GetParam().sources) {
        SCOPED_TRACE(source == KeySource::modifierKey ? "the key on the X server" : "the desktop binding's commands");
        platform::NotificationCenter center;
        HotkeyRig rig;
        rig.env.center = &center;
        // The command runs leave out the default right Command hotkey; the modifier runs keep it,
        // since that is the key they press.
        if (source == KeySource::commandLine)
            rig.settings->setString(QStringLiteral("selectedHotkey1"), QStringLiteral("none"));
        rig.start();
        QObject holder;
        IntentsAdaptor intents(&holder, center);
        int stepIndex = 0;
        for (const TimedStep &step : GetParam().steps) {
            ++stepIndex;
            switch (step.kind) {
            case TimedStep::Down:
            case TimedStep::Up:
                if (source == KeySource::modifierKey) {
                    // The sum is made in 64 bits and then cut to 32. The start lies 1024 below the
                    // wrap, so a press at 0 is sent as 0xFFFFFC00 and a release at 1900 as 876.
                    // The hold must still come out as 1900 ms, which only a wrapping difference
                    // gives.
                    const auto time = platform::KeyEventTime::xServer(quint32(xServerStart + step.value));
                    if (step.kind == TimedStep::Down)
                        rig.input->pressModifier(kc::RightCommand, time);
                    else
                        rig.input->releaseModifier(kc::RightCommand, time);
                } else if (step.kind == TimedStep::Down) {
                    // A script's 0 becomes 1,000,000 and its 1900 becomes 1,001,900, so the
                    // distance between press and release is unchanged.
                    intents.HotkeyPressAt(1'000'000 + step.value);
                } else {
                    intents.HotkeyReleaseAt(1'000'000 + step.value);
                }
                break;
            case TimedStep::Handle:
                // Only this moves the manual clock. The key events above carry their own times and
                // leave it where it is.
                rig.wait(int(step.value));
                break;
            case TimedStep::Expect:
                ASSERT_EQ(rig.dictation.toggles, step.value) << "at step " << stepIndex;
                ASSERT_EQ(rig.dictation.visible, step.visible) << "at step " << stepIndex;
                break;
            }
        }
    }
}

// For scripts whose events arrive in the order of their key times. Those that deliver a release
// before its press, or a repeat after the release, name the command source alone.
const std::vector<KeySource> bothSources{KeySource::modifierKey, KeySource::commandLine};

// In the first case the press is handled at 500 ms and the release at 1900 ms. Handling times
// would give 1400 ms, a tap; the key times give 1900 ms, a hold, so the release toggles. In the
// raced case the release stamped 1900 comes first and waits; the press stamped 0 then toggles, is
// matched with it and toggles again, giving 2 at once. A release stamped 0 is older than a press
// stamped 1000, so it is not matched, and the press stays down until 3500.
INSTANTIATE_TEST_SUITE_P(
    Scripts, TimedKeys,
    ::testing::Values(
        // The main thread was busy: the press is handled 0.5 s late, the release on time.
        TimedCase{"APressHandledLateStillMeasuresAHoldAsAHold",
                  bothSources,
                  {later(500), downAt(0), toggled(1, true), later(1400), upAt(1900), toggled(2, false)}},
        // The release is handled 2.5 s after the press, which was let go of after 120 ms.
        TimedCase{"ATapStaysATapHoweverLateItsReleaseIsHandled",
                  bothSources,
                  {downAt(0), later(2500), upAt(120), toggled(1, true), later(3000), downAt(5500), toggled(2, false),
                   later(100), upAt(5600), toggled(2, false)}},
        TimedCase{"ATapIsATapAndAHoldIsPushToTalk",
                  bothSources,
                  {downAt(0), later(120), upAt(120), toggled(1, true), later(3000), downAt(3120), toggled(2, false),
                   later(80), upAt(3200), later(1000), downAt(4200), toggled(3, true), later(1900), upAt(6100),
                   toggled(4, false)}},
        // Two commands raced: the release reached the program first. It ends its press, by the
        // hold between their own times.
        TimedCase{"AReleaseDeliveredBeforeItsPressEndsTheHold",
                  {KeySource::commandLine},
                  {later(2000), upAt(1900), later(30), downAt(0), toggled(2, false), later(3000), downAt(5000),
                   toggled(3, true)}},
        TimedCase{"AReleaseDeliveredBeforeItsTapLatchesAndTheNextTapStops",
                  {KeySource::commandLine},
                  {later(150), upAt(100), later(20), downAt(0), toggled(1, true), later(3000), downAt(3100),
                   later(100), upAt(3200), toggled(2, false), later(2000), toggled(2, false)}},
        // A release that belongs to no press (its press came before the last one) is no press's.
        TimedCase{"AnOldReleaseDoesNotEndALaterPress",
                  {KeySource::commandLine},
                  {upAt(0), later(1000), downAt(1000), toggled(1, true), later(2500), upAt(3500), toggled(2, false)}},
        // Key repeats of a hold start nothing, nor does a repeat's command that lost its race
        // with the release.
        TimedCase{"RepeatsAreIgnored",
                  bothSources,
                  {downAt(0), later(600), downAt(600), later(50), downAt(650), toggled(1, true), later(1350),
                   upAt(2000), toggled(2, false)}},
        TimedCase{"ARepeatDeliveredAfterItsReleaseStartsNothing",
                  {KeySource::commandLine},
                  {downAt(0), later(600), downAt(600), toggled(1, true), later(1400), upAt(2000), toggled(2, false),
                   later(20), downAt(1950), later(3000), toggled(2, false)}}),
    [](const ::testing::TestParamInfo<TimedCase> &info) { return std::string(info.param.name); });

} // namespace

// The paste asks whether the dictation keys are up: the hotkey between its down and up, the
// desktop binding's key between its commands, and any shortcut modifier the platform reports
// down (nothing where it does not tell).
TEST(HeldKeys, TheHotkeyAndHeldModifiersCountWhereTheyAreKnown)
{
    platform::NotificationCenter center;
    HotkeyRig rig;
    rig.env.center = &center;
    auto &manager = rig.start();
    QObject holder;
    IntentsAdaptor intents(&holder, center);
    // Read through the interface, the way a caller that knows nothing of hotkeys would use the
    // manager.
    const platform::HeldKeys &keys = manager;
    EXPECT_FALSE(keys.areKeysHeld());
    rig.input->pressModifier(kc::RightCommand);
    EXPECT_TRUE(keys.areKeysHeld());
    // The platform now gives no answer about modifiers, so the manager has to rely on the press it
    // saw itself.
    rig.input->tellsHeldModifiers = false;
    EXPECT_TRUE(keys.areKeysHeld()) << "the hotkey's own down counts without the platform";
    rig.input->releaseModifier(kc::RightCommand);
    EXPECT_FALSE(keys.areKeysHeld());

    rig.input->tellsHeldModifiers = true;
    rig.input->pressModifier(kc::Shift); // another modifier than the hotkey's: it joins a keystroke too
    // Shift is no hotkey here, so this answer comes from the platform alone. Once the platform
    // stops telling, the next check is false although Shift is still down.
    EXPECT_TRUE(keys.areKeysHeld());
    rig.input->tellsHeldModifiers = false;
    EXPECT_FALSE(keys.areKeysHeld());
    rig.input->releaseModifier(kc::Shift);

    rig.wait(3000);
    // The bound key is one the manager never sees as a modifier, so only the two commands mark the
    // time it is held.
    intents.HotkeyPressAt(10'000);
    EXPECT_TRUE(keys.areKeysHeld()) << "between the binding's press and release commands";
    rig.wait(100);
    intents.HotkeyReleaseAt(10'100);
    EXPECT_FALSE(keys.areKeysHeld());
}
