/*
 * Drives the recorder's keyboard shortcuts through a rig of fakes and checks what reaches the
 * dictation, enhancement and power mode sides. Showing or hiding the fake dictation makes the
 * shortcut manager bind or release its keys, and pressed shortcuts then either run a handler or
 * are counted as passed through to the front application. Tests read the result from counters and
 * lists kept by the fakes, so the order of show, hide, press and wait matters throughout. Escape
 * needs a second press within 1.5 s, which a parameterised suite checks at its edges.
 */
#include "Hotkeys/HotkeyFakes.h"

#include <gtest/gtest.h>

using namespace talvoro;
using namespace talvoro::testing;
namespace kc = platform::keycode;
using platform::Shortcut;
using M = MiniRecorderShortcutManager;

namespace {

// GoogleTest builds a new fixture, and so a new rig, for every test, which is why the counters can
// be compared with absolute numbers. The rig is started in SetUp; a test that needs stored
// bindings before the start has to build a rig of its own.
class RecorderShortcuts : public ::testing::Test {
protected:
    void SetUp() override { rig.start(); }
    void show() { rig.dictation.setVisible(true); }
    void hide() { rig.dictation.setVisible(false); }
    void tapKey(const Shortcut &s)
    {
        rig.input->pressShortcut(s);
        rig.input->releaseShortcut(s);
    }
    void escape() { tapKey(M::escapeShortcut()); }
    // Adds up booleans over the ten prompt keys, the ten power mode keys, Escape and the
    // enhancement key, so a fully bound recorder gives 10 + 10 + 2 = 22. The recorded cancel
    // combination is not part of the count.
    int grabbedRecorderKeys() const
    {
        int n = 0;
        for (int i = 0; i < 10; ++i)
            n += rig.input->isGrabbed(M::promptShortcut(i)) + rig.input->isGrabbed(M::powerModeShortcut(i));
        return n + rig.input->isGrabbed(M::escapeShortcut()) + rig.input->isGrabbed(M::enhancementShortcut());
    }
    HotkeyRig rig;
    const Shortcut cancelCombo{kc::X, platform::ControlModifier | platform::ShiftModifier};
};

TEST_F(RecorderShortcuts, KeysAreTakenOnlyWhileTheRecorderIsVisible)
{
    EXPECT_EQ(grabbedRecorderKeys(), 0);
    tapKey(M::enhancementShortcut());
    escape();
    // Two taps give 2, so a press with its release counts once.
    EXPECT_EQ(rig.input->passedThrough, 2) << "hidden: the keys reach the front application";
    show();
    EXPECT_EQ(grabbedRecorderKeys(), 22);
    show(); // a repeated value leaves the same bindings
    EXPECT_EQ(grabbedRecorderKeys(), 22);
    hide();
    EXPECT_EQ(grabbedRecorderKeys(), 0);
    // Releasing the grabs is not enough: the stored shortcuts must be gone too, or a later start
    // would find them.
    for (const auto &name : M::boundNames())
        EXPECT_FALSE(rig.shortcuts->shortcut(name)) << name.toStdString();
}

TEST_F(RecorderShortcuts, StartUpClearsBindingsLeftByAnEarlierRun)
{
    // Uses a second rig because the fixture's one has already been started, and the leftovers must
    // be in the store before start() runs.
    HotkeyRig fresh;
    fresh.shortcuts->setShortcut(M::escapeRecorderName, M::escapeShortcut());
    fresh.shortcuts->setShortcut(M::promptShortcutName(2), M::promptShortcut(2));
    fresh.start();
    EXPECT_FALSE(fresh.shortcuts->shortcut(M::escapeRecorderName));
    EXPECT_FALSE(fresh.shortcuts->shortcut(M::promptShortcutName(2)));
}

TEST_F(RecorderShortcuts, EscapePairCancelsWithinTheWindow)
{
    rig.dictation.handleToggleMiniRecorder(); // recording, recorder visible
    escape();
    EXPECT_EQ(rig.escSounds, 1);
    EXPECT_EQ(rig.toasts, QStringList{QStringLiteral("Press ESC again to cancel recording (1.5 s)")});
    EXPECT_EQ(rig.dictation.cancels, 0);
    // 1000 ms is inside the 1.5 s window, so this second press cancels instead of warning again.
    rig.wait(1000);
    escape();
    EXPECT_EQ(rig.dictation.cancels, 1);
    EXPECT_FALSE(rig.dictation.visible);
    EXPECT_FALSE(rig.input->isGrabbed(M::escapeShortcut())) << "after the cancel Escape is free again";
}

struct EscapeCase {
    const char *name;
    std::vector<int> gapsMs; // between successive presses; -1: clock set back 10 s
    int cancelsExpected;
    int warningsExpected;
};
// GoogleTest finds this overload through the parameter's namespace and prints the case name in
// failures instead of the raw bytes of the struct.
void PrintTo(const EscapeCase &c, std::ostream *os)
{
    *os << c.name;
}

class EscapeTiming : public ::testing::TestWithParam<EscapeCase> {};

// The first press is made before the loop, so a case with n gaps makes n + 1 presses. Each press
// either warns, adding a toast, or cancels.
TEST_P(EscapeTiming, SecondPressRule)
{
    const auto &c = GetParam();
    HotkeyRig rig;
    rig.start();
    rig.dictation.setVisible(true);
    const auto escape = [&] {
        rig.input->pressShortcut(M::escapeShortcut());
        rig.input->releaseShortcut(M::escapeShortcut());
    };
    escape();
    for (int gap : c.gapsMs) {
        if (gap < 0)
            rig.clock.setNow(rig.clock.now().addSecs(-10));
        else
            rig.wait(gap);
        // The forget task ends after 1.5 s of real waiting; a jump of the wall clock alone
        // leaves the first press stored.
        escape();
    }
    EXPECT_EQ(rig.dictation.cancels, c.cancelsExpected);
    EXPECT_EQ(rig.toasts.size(), c.warningsExpected);
}

// The limit itself still counts: 1500 ms cancels, 1502 ms warns a second time. With gaps of 2000
// and 1000, press two comes too late and becomes a new first press, so press three, 1000 ms after
// it, cancels: one cancel, two warnings. A clock set back gives a negative elapsed time, which is
// accepted as within the window.
INSTANTIATE_TEST_SUITE_P(Gaps, EscapeTiming,
                         ::testing::Values(EscapeCase{"ExactlyAtTheLimit", {1500}, 1, 1},
                                           EscapeCase{"TooLateWarnsAgainThenThirdCancels", {2000, 1000}, 1, 2},
                                           EscapeCase{"ClockSetBackCounts", {-1}, 1, 1},
                                           EscapeCase{"ForgottenAfterTheWindow", {1502}, 0, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RecorderShortcuts, WaitingPressIsForgottenWhenTheRecorderHides)
{
    show();
    escape();
    EXPECT_TRUE(rig.manager->miniRecorderShortcutManager().isWaitingForSecondEscape());
    hide();
    EXPECT_FALSE(rig.manager->miniRecorderShortcutManager().isWaitingForSecondEscape());
    // Showing again follows the hide at once, with no waiting, so it is the hide and not the
    // timeout that clears the first press. Escape therefore warns again, giving two toasts and no
    // cancel.
    show();
    escape();
    EXPECT_EQ(rig.dictation.cancels, 0);
    EXPECT_EQ(rig.toasts.size(), 2);
}

// A cancel shortcut recorded before the recorder shows replaces the Escape pair: Escape is not
// bound at all, and the combination cancels on one press without a warning.
TEST_F(RecorderShortcuts, RecordedCancelShortcutCancelsAtOnceAndLeavesEscapeAlone)
{
    rig.shortcuts->setShortcut(M::cancelRecorderName, cancelCombo);
    // Hidden: the combination is taken but does nothing.
    tapKey(cancelCombo);
    EXPECT_EQ(rig.input->passedThrough, 0);
    EXPECT_EQ(rig.dictation.cancels, 0);

    show();
    EXPECT_FALSE(rig.input->isGrabbed(M::escapeShortcut()));
    escape();
    EXPECT_EQ(rig.input->passedThrough, 1) << "Escape reaches the front application";
    tapKey(cancelCombo);
    EXPECT_EQ(rig.dictation.cancels, 1);
    EXPECT_TRUE(rig.toasts.isEmpty());
}

// Whether Escape is bound is settled when the recorder shows, but what it does is settled at the
// press. In between, Escape is swallowed without effect, until the next show leaves it unbound.
TEST_F(RecorderShortcuts, CancelShortcutRecordedWhileVisibleMutesEscape)
{
    show();
    rig.shortcuts->setShortcut(M::cancelRecorderName, cancelCombo);
    EXPECT_TRUE(rig.input->isGrabbed(M::escapeShortcut())) << "stays bound until the recorder hides";
    escape();
    escape();
    EXPECT_EQ(rig.dictation.cancels, 0);
    EXPECT_TRUE(rig.toasts.isEmpty());
    hide();
    show();
    EXPECT_FALSE(rig.input->isGrabbed(M::escapeShortcut()));
}

TEST_F(RecorderShortcuts, EnhancementToggleAndPromptChoice)
{
    const QList<QUuid> prompts{QUuid::createUuid(), QUuid::createUuid()};
    rig.enhancement.prompts = prompts;
    show();
    // Each change is the user's setting and, the same, the dictation in progress's.
    tapKey(M::enhancementShortcut());
    EXPECT_TRUE(rig.enhancement.enabled);
    tapKey(M::enhancementShortcut());
    EXPECT_FALSE(rig.enhancement.enabled);
    EXPECT_EQ(rig.running.calls, (QStringList{u"enhancement on"_qs, u"enhancement off"_qs}));

    rig.running.calls.clear();
    // Index 2 is past the end of a two-item list, so the press must change nothing, not even
    // switch enhancement on.
    tapKey(M::promptShortcut(2)); // Ctrl+3 with two prompts
    EXPECT_FALSE(rig.enhancement.enabled);
    // Both values are accepted because switching enhancement on earlier may already have chosen
    // the first prompt.
    EXPECT_TRUE(rig.enhancement.selected.isNull() || rig.enhancement.selected == prompts[0]);
    EXPECT_TRUE(rig.running.calls.isEmpty());

    rig.enhancement.selected = {};
    tapKey(M::promptShortcut(1)); // Ctrl+2 while off: on, and the second prompt active
    EXPECT_TRUE(rig.enhancement.enabled);
    EXPECT_EQ(rig.enhancement.selected, prompts[1]);
    // Choosing a prompt while off also switches enhancement on, yet the running dictation gets a
    // single call, the prompt one, with no separate "enhancement on".
    EXPECT_EQ(rig.running.calls, QStringList{u"prompt "_qs + prompts[1].toString()});

    QList<QUuid> ten;
    for (int i = 0; i < 10; ++i)
        ten << QUuid::createUuid();
    rig.enhancement.prompts = ten;
    tapKey(M::promptShortcut(9)); // Ctrl+0
    EXPECT_EQ(rig.enhancement.selected, ten[9]);

    // Enhancement was left on by the prompt choice above, so a toggle that still worked would turn
    // it off and show up here.
    rig.dictation.enhancement = nullptr;
    tapKey(M::enhancementShortcut());
    EXPECT_TRUE(rig.enhancement.enabled) << "no enhancement service: nothing happens";
}

TEST_F(RecorderShortcuts, PowerModeByPositionAmongEnabledOnes)
{
    const QList<QUuid> enabled{QUuid::createUuid(), QUuid::createUuid()};
    // Five shows and hides must not multiply the handlers.
    for (int i = 0; i < 5; ++i) {
        show();
        hide();
    }
    show();
    tapKey(M::powerModeShortcut(0)); // Alt+1, none enabled
    EXPECT_TRUE(rig.powerMode.activated.isEmpty());
    rig.powerMode.enabled = enabled;
    tapKey(M::powerModeShortcut(1)); // Alt+2
    // A handler registered once per show would have added the same id several times; the exact
    // one-element list rules that out.
    EXPECT_EQ(rig.powerMode.activated, QList<QUuid>{enabled[1]});
    tapKey(M::powerModeShortcut(9)); // Alt+0 with two enabled
    EXPECT_EQ(rig.powerMode.activated.size(), 1);
    // Positions are zero-based while the keys start at 1, so index 0 is digit 1 and index 9 wraps
    // to digit 0.
    EXPECT_EQ(M::powerModeShortcut(9), Shortcut(kc::Digit0, platform::OptionModifier));
    EXPECT_EQ(M::promptShortcut(0), Shortcut(kc::Digit1, platform::ControlModifier));
}

} // namespace
