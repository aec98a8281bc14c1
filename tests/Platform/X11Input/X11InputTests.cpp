/*
 * Sends real key and pointer events to an X server through XTest and checks what the global input,
 * and the hotkey manager above it, report back. XTestKeyboard writes on its own display
 * connection, the input under test gets the events from the server, and the tests turn the Qt
 * event loop until the signals arrive. X11Input sets up both ends for a test, and X11Hotkeys puts
 * a HotkeyRig on top. Two clocks are in play there: the server stamps events in real time, while
 * rig->wait moves the manual one.
 */
#include "Hotkeys/HotkeyFakes.h"
#include "Platform/GlobalInput.h"
#include "Platform/KeyInjector.h"
#include "Platform/SyntheticKeys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <set>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace talvoro;
using namespace talvoro::testing;
using platform::ModifierKeyEvent;
using platform::Shortcut;
namespace kc = platform::keycode;

namespace {

// Sends exact key codes and buttons through XTest on a connection of its own. Whatever it
// leaves pressed is released at the end, so a failing test does not leave a key down.
class XTestKeyboard {
public:
    // XOpenDisplay(nullptr) takes the display from DISPLAY and gives null when it cannot connect.
    // Check isOpen before sending anything: key, button and moveTo hand the pointer to Xlib
    // unchecked.
    XTestKeyboard()
        : m_display(XOpenDisplay(nullptr))
    {}
    ~XTestKeyboard()
    {
        // The fixture builds its keyboard before SetUp can skip, so without a display this
        // destructor still runs, with a null pointer that Xlib must not get.
        if (!m_display)
            return;
        for (auto code : m_down)
            XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        for (auto button : m_buttons)
            XTestFakeButtonEvent(m_display, button, False, CurrentTime);
        XSync(m_display, False);
        XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }
    void key(KeySym sym, bool down)
    {
        // The code comes from the server's current keymap, and 0 means that no key carries the
        // symbol. The assertion then leaves only this function; the calling test runs on without
        // the key having been sent.
        const unsigned int code = XKeysymToKeycode(m_display, sym);
        ASSERT_NE(code, 0u) << "no key code for keysym " << sym;
        XTestFakeKeyEvent(m_display, code, down, CurrentTime);
        // Xlib buffers requests. XSync sends them and waits until the server has processed them,
        // so another connection that asks for the key state right afterwards sees the change. The
        // heldModifiers checks depend on that, as they do not wait.
        XSync(m_display, False);
        // A set keeps one entry for a key pressed twice, and a single release clears it, just as
        // the server sees the key.
        if (down)
            m_down.insert(code);
        else
            m_down.erase(code);
    }
    void press(KeySym sym) { key(sym, true); }
    void release(KeySym sym) { key(sym, false); }
    void tap(KeySym sym)
    {
        press(sym);
        release(sym);
    }
    void moveTo(int x, int y)
    {
        // Screen -1 stands for the screen the pointer is on; x and y are absolute positions on it.
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XSync(m_display, False);
    }
    // Numbers are those of the X protocol: 1 is the left button, 2 the middle one, 3 the right
    // one.
    void button(unsigned int number, bool down)
    {
        XTestFakeButtonEvent(m_display, number, down, CurrentTime);
        XSync(m_display, False);
        if (down)
            m_buttons.insert(number);
        else
            m_buttons.erase(number);
    }

private:
    Display *m_display;
    std::set<unsigned int> m_down;
    std::set<unsigned int> m_buttons;
};

// Runs the event loop until the condition holds or 3 s have passed (waiting for the X
// server to deliver, not timing anything).
template<typename Pred>
bool waitUntil(Pred pred)
{
    QElapsedTimer timer;
    timer.start();
    // processEvents returns early when nothing is pending, so the condition is tested many times
    // over and must have no side effects.
    while (!pred() && timer.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so that a condition met by the very last pass counts although the time is
    // up.
    return pred();
}

// Lets the loop run briefly so that an event that should not come has the chance to.
void settle()
{
    QElapsedTimer timer;
    timer.start();
    // Spends the full 150 ms whatever arrives, so use it where the absence of an event is checked
    // and waitUntil where one is expected.
    while (timer.elapsed() < 150)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(X11InputAvailability, WaylandAndMissingDisplaysSaySoInsteadOfFailing)
{
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    auto input = platform::makeX11GlobalInput();
    // The input has been made by now, so the variable goes back before the checks and later tests
    // see the session as it was. A null value means it was not set, and it is then removed instead
    // of being set to an empty string.
    if (wayland.isNull())
        qunsetenv("WAYLAND_DISPLAY");
    else
        qputenv("WAYLAND_DISPLAY", wayland);
    EXPECT_FALSE(input->isAvailable());
    EXPECT_TRUE(input->unavailableReason().contains(QStringLiteral("talvoro --toggle-recorder")));
    EXPECT_FALSE(input->grab(Shortcut(kc::E, platform::ControlModifier)));

    // The second half is about a display that cannot be opened, so it runs only if no Wayland
    // display was set at the start.
    if (!wayland.isNull())
        return;
    auto missing = platform::makeX11GlobalInput(":99999");
    EXPECT_FALSE(missing->isAvailable());
    EXPECT_TRUE(missing->unavailableReason().contains(QStringLiteral(":99999")));
}

// Members are destroyed in reverse order: the keyboard releases what it still holds and closes its
// connection while input exists. Both are made anew for each test, so no grab or watch carries
// over.
class X11Input : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "No X display (DISPLAY is not set)";
        input = platform::makeX11GlobalInput();
        ASSERT_TRUE(input->isAvailable()) << input->unavailableReason().toStdString();
        ASSERT_TRUE(keyboard.isOpen());
    }
    std::unique_ptr<platform::GlobalInput> input;
    XTestKeyboard keyboard;
};

TEST_F(X11Input, ModifierKeysAreSeenWithoutAGrabLeftAndRightApart)
{
    // The signal is delivered while waitUntil or settle turns the event loop, so the list does not
    // grow between two keyboard calls.
    QList<ModifierKeyEvent> events;
    QObject::connect(input.get(), &platform::GlobalInput::modifierKeyChanged, input.get(),
                     [&](const ModifierKeyEvent &e) { events << e; });
    input->setModifierWatching(true);

    keyboard.press(XK_Control_R);
    ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(events[0].keyCode, kc::RightControl);
    // The modifiers are the state after the event: a press already counts its own key and a
    // release no longer does. The four events of this test therefore read Control, Control with
    // Command, Control, none.
    EXPECT_EQ(events[0].modifiers, platform::ControlModifier);
    keyboard.press(XK_Super_R);
    keyboard.tap(XK_a); // other keys are no modifier changes
    keyboard.release(XK_Super_R);
    keyboard.release(XK_Control_R);
    // Two presses and two releases make four; a report for the A key would shift the entries
    // checked below.
    ASSERT_TRUE(waitUntil([&] { return events.size() == 4; }));
    // Each carries the server's time of the event.
    for (const ModifierKeyEvent &event : events) {
        ASSERT_TRUE(event.time.has_value());
        EXPECT_EQ(event.time->clock, platform::KeyEventTime::Clock::xServer);
        // Times that cannot be compared give no value, which becomes -1 and fails the check. The
        // first event compared with itself gives 0.
        EXPECT_GE(event.time->since(*events[0].time).value_or(-1), 0);
    }
    EXPECT_EQ(events[1].keyCode, kc::RightCommand);
    EXPECT_EQ(events[1].modifiers, platform::ControlModifier | platform::CommandModifier);
    EXPECT_EQ(events[2].keyCode, kc::RightCommand);
    EXPECT_EQ(events[2].modifiers, platform::ControlModifier);
    EXPECT_EQ(events[3].keyCode, kc::RightControl);
    EXPECT_EQ(events[3].modifiers, platform::NoModifier);

    input->setModifierWatching(false);
    keyboard.tap(XK_Shift_R);
    settle();
    EXPECT_EQ(events.size(), 4) << "not watching: nothing reported";
    // Which modifiers are down is the server's answer, watched or not.
    EXPECT_EQ(input->heldModifiers(), platform::NoModifier);
    keyboard.press(XK_Shift_R);
    keyboard.press(XK_Alt_L);
    // Alt counts as Option here and Super as Command, the names the shortcuts use.
    EXPECT_EQ(input->heldModifiers(), platform::ShiftModifier | platform::OptionModifier);
    keyboard.release(XK_Alt_L);
    keyboard.release(XK_Shift_R);
    EXPECT_EQ(input->heldModifiers(), platform::NoModifier);
}

// The keys our own injector sends through XTest reach the server like the user's, and XInput2
// reports them like the user's: the global input leaves them out. A paste's Ctrl and Shift are
// not reported, nor is the held Super the paste lets go of and presses again; the user's own
// release of it is.
TEST_F(X11Input, TheInjectorsOwnKeysAreNotReported)
{
    // Input and injector share this one object. XTestKeyboard knows nothing of it, so its keys
    // count as the user's although they too come through XTest.
    const auto synthetic = std::make_shared<platform::SyntheticKeys>();
    // This replaces the input made by SetUp, so the signal has to be connected after it, on the
    // new object.
    input = platform::makeX11GlobalInput({}, synthetic);
    const auto injector = platform::makeX11KeyInjector(synthetic);
    if (!injector->isTrusted())
        GTEST_SKIP() << "X server without XTest";
    QList<ModifierKeyEvent> events;
    QObject::connect(input.get(), &platform::GlobalInput::modifierKeyChanged, input.get(),
                     [&](const ModifierKeyEvent &e) { events << e; });
    input->setModifierWatching(true);

    ASSERT_TRUE(injector->sendPaste(platform::PasteKeys::controlShiftV));
    settle();
    EXPECT_TRUE(events.isEmpty());
    keyboard.press(XK_Super_R);
    ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
    ASSERT_TRUE(injector->sendPaste(platform::PasteKeys::controlV));
    settle();
    // Still only the user's own press: the release and the second press of Super during the paste
    // added nothing.
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(input->heldModifiers(), platform::CommandModifier) << "pressed again after the paste";
    keyboard.release(XK_Super_R);
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[1].keyCode, kc::RightCommand);
    EXPECT_EQ(events[1].modifiers, platform::NoModifier);
}

// Follows one grab through its life: a held combination with a repeat, the same key with fewer
// modifiers while the grab stands, and the full combination after ungrab.
TEST_F(X11Input, GrabbedCombinationGivesOnePressAndOneReleaseUntilReleased)
{
    const Shortcut combo(kc::K, platform::ControlModifier | platform::ShiftModifier);
    QSignalSpy pressed(input.get(), &platform::GlobalInput::shortcutPressed);
    QSignalSpy released(input.get(), &platform::GlobalInput::shortcutReleased);
    ASSERT_TRUE(input->grab(combo));

    keyboard.press(XK_Control_L);
    keyboard.press(XK_Shift_L);
    keyboard.press(XK_k);
    keyboard.press(XK_k); // a repeat of the held key
    keyboard.release(XK_k);
    keyboard.release(XK_Shift_L);
    keyboard.release(XK_Control_L);
    ASSERT_TRUE(waitUntil([&] { return released.size() == 1; }));
    // The first release ends the wait above; the extra time lets a second press or release show up
    // in the counts.
    settle();
    EXPECT_EQ(pressed.size(), 1);
    EXPECT_EQ(released.size(), 1);
    EXPECT_EQ(pressed.at(0).at(0).value<Shortcut>(), combo);

    keyboard.press(XK_Control_L); // the same key with other modifiers is not the combination
    keyboard.tap(XK_k);
    keyboard.release(XK_Control_L);
    input->ungrab(combo);
    keyboard.press(XK_Control_L);
    keyboard.press(XK_Shift_L);
    keyboard.tap(XK_k);
    keyboard.release(XK_Shift_L);
    keyboard.release(XK_Control_L);
    settle();
    // This one count covers both attempts above, Control+K under the grab and Control+Shift+K
    // without it.
    EXPECT_EQ(pressed.size(), 1);
}

// The X server lets one client at a time hold the grab on a key with given modifiers. The refusal
// has to come back as false from grab, and the combination has to be free again as soon as its
// holder ungrabs it.
TEST_F(X11Input, ATakenCombinationIsRefused)
{
    auto other = platform::makeX11GlobalInput();
    const Shortcut combo(kc::F9, platform::ControlModifier);
    ASSERT_TRUE(other->grab(combo));
    EXPECT_FALSE(input->grab(combo));
    other->ungrab(combo);
    EXPECT_TRUE(input->grab(combo));
}

// Presses and releases come in the order they were sent, under the X button numbers. The third
// signal argument, whether the press was over a window of our own, is left to the next test.
TEST_F(X11Input, MouseButtonsAreSeen)
{
    QList<std::pair<int, bool>> buttons;
    QObject::connect(input.get(), &platform::GlobalInput::mouseButton, input.get(), [&](int b, bool down, bool) {
        buttons.append({b, down});
    });
    input->setMouseWatching(true);
    keyboard.button(2, true);
    keyboard.button(2, false);
    keyboard.button(3, true);
    keyboard.button(3, false);
    ASSERT_TRUE(waitUntil([&] { return buttons.size() == 4; }));
    EXPECT_EQ(buttons[0], std::make_pair(2, true));
    EXPECT_EQ(buttons[1], std::make_pair(2, false));
    EXPECT_EQ(buttons[2], std::make_pair(3, true));
}

TEST_F(X11Input, APressOverOurOwnWindowIsMarkedAsSuch)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "Qt does not run on the X server here";
    QWindow window;
    window.setGeometry(40, 40, 300, 200);
    window.show();
    // Until the window is on the screen, a press at its place would hit whatever lies below.
    ASSERT_TRUE(waitUntil([&] { return window.isExposed(); }));
    // Read after the window is shown, since a window manager may have moved it. At the place asked
    // for, the centre is 189, 139.
    const QPoint inside = window.geometry().center();
    keyboard.moveTo(inside.x(), inside.y());
    QList<bool> own;
    QObject::connect(input.get(), &platform::GlobalInput::mouseButton, input.get(), [&](int, bool down, bool over) {
        // Only the press is recorded, so one click gives one entry.
        if (down)
            own << over;
    });
    input->setMouseWatching(true);
    keyboard.button(2, true);
    keyboard.button(2, false);
    ASSERT_TRUE(waitUntil([&] { return own.size() == 1; }));
    EXPECT_TRUE(own[0]);
}

// The real hotkey manager over the real X server; time moves on the manual clock.
class X11Hotkeys : public X11Input {
protected:
    void SetUp() override
    {
        X11Input::SetUp();
        // A skip or a failed assertion in the base SetUp returns from that function only. Without
        // this check the rig would be built on an input that may be null.
        if (IsSkipped() || HasFatalFailure())
            return;
        rig = std::make_unique<HotkeyRig>(input.get());
        QObject::connect(input.get(), &platform::GlobalInput::modifierKeyChanged, input.get(),
                         [this](const ModifierKeyEvent &) { ++modifierEvents; });
        QObject::connect(input.get(), &platform::GlobalInput::mouseButton, input.get(),
                         [this](int, bool, bool) { ++buttonEvents; });
        QObject::connect(input.get(), &platform::GlobalInput::shortcutPressed, input.get(),
                         [this](const Shortcut &) { ++shortcutEvents; });
    }
    // The rig works on a plain pointer to input, so it has to go before the input does.
    void TearDown() override { rig.reset(); }
    // Presses or releases a modifier and waits until the input has reported it. The count is
    // tested after processEvents has returned, so directly connected slots have run by then and
    // the caller can check the toggles at once. Use it for modifiers only: another key raises no
    // modifier event, and the wait would fail after 3 s.
    void key(KeySym sym, bool down)
    {
        const int before = modifierEvents;
        keyboard.key(sym, down);
        ASSERT_TRUE(waitUntil([&] { return modifierEvents > before; }));
    }
    std::unique_ptr<HotkeyRig> rig;
    int modifierEvents = 0;
    int buttonEvents = 0;
    int shortcutEvents = 0;
};

// The hold is timed by the server's own events, not by when the program handles them: a tap
// handled after the main thread was busy for 2.5 s is a tap, and a hold of 1.8 s is
// push-to-talk though no time passed on the program's clock.
TEST_F(X11Hotkeys, TapLatchesHandsFreeAndHoldStopsOnReleaseByTheServersTimes)
{
    rig->start();
    key(XK_Super_R, true);
    // A tap adds one toggle, on its press; a hold adds two, on press and release. The count goes
    // 1, 1, 2, 2 over the two taps, stays at 2 for the left key, and goes 3, 4 over the hold.
    EXPECT_EQ(rig->dictation.toggles, 1);
    rig->wait(2500);
    key(XK_Super_R, false);
    EXPECT_EQ(rig->dictation.toggles, 1) << "a tap goes on hands-free";
    rig->wait(3000);
    key(XK_Super_R, true);
    EXPECT_EQ(rig->dictation.toggles, 2) << "the next press stops";
    key(XK_Super_R, false);

    rig->manager->setSelectedHotkey1(HotkeyManager::HotkeyOption::rightControl);
    rig->dictation.visible = false;
    key(XK_Control_L, true); // the left key is not the right one
    key(XK_Control_L, false);
    EXPECT_EQ(rig->dictation.toggles, 2);
    key(XK_Control_R, true);
    EXPECT_EQ(rig->dictation.toggles, 3);
    // This has to be real time: rig->wait would move the manual clock alone and leave the server's
    // two times close together.
    QTest::qWait(1800); // held on the server, while the program's clock stands still
    key(XK_Control_R, false);
    EXPECT_EQ(rig->dictation.toggles, 4) << "a hold is push-to-talk";
}

// With Left Control as the hotkey, the paste's own Ctrl press after a hands-free dictation is
// no press of the hotkey: no recording starts by itself.
TEST_F(X11Hotkeys, OurOwnPasteIsNoPressOfTheHotkey)
{
    const auto synthetic = std::make_shared<platform::SyntheticKeys>();
    const auto injector = platform::makeX11KeyInjector(synthetic);
    if (!injector->isTrusted())
        GTEST_SKIP() << "X server without XTest";
    // The old rig points to the input that the next line destroys.
    rig.reset();
    input = platform::makeX11GlobalInput({}, synthetic);
    // The connections made in SetUp went with the old input. key() waits on modifierEvents, so at
    // least this one has to be made again.
    QObject::connect(input.get(), &platform::GlobalInput::modifierKeyChanged, input.get(),
                     [this](const ModifierKeyEvent &) { ++modifierEvents; });
    rig = std::make_unique<HotkeyRig>(input.get());
    rig->settings->setString(QStringLiteral("selectedHotkey1"), QStringLiteral("leftControl"));
    rig->start();
    const auto tap = [&] {
        key(XK_Control_L, true);
        key(XK_Control_L, false);
    };
    tap(); // starts, hands-free
    rig->wait(3000);
    tap(); // stops; the next press would start again
    EXPECT_EQ(rig->dictation.toggles, 2);
    EXPECT_FALSE(rig->dictation.visible);
    ASSERT_TRUE(injector->sendPaste(platform::PasteKeys::controlV));
    settle();
    // Had the paste's Control press been taken for the hotkey, this would be 3 and the recorder
    // visible.
    EXPECT_EQ(rig->dictation.toggles, 2);
    EXPECT_FALSE(rig->dictation.visible);
    tap(); // the user's next tap still starts one
    EXPECT_EQ(rig->dictation.toggles, 3);
}

// Holds the middle button for 100 ms and then for 200 ms on the manual clock. The first is let go
// before the delay is over and never toggles, not even 500 ms later; the second toggles while the
// button is still down.
TEST_F(X11Hotkeys, MiddleButtonRespectsItsDelay)
{
    rig->settings->setBool(QStringLiteral("isMiddleClickToggleEnabled"), true);
    rig->start();
    const auto button = [&](bool down) {
        const int before = buttonEvents;
        keyboard.button(2, down);
        ASSERT_TRUE(waitUntil([&] { return buttonEvents > before; }));
    };
    button(true);
    rig->wait(100);
    button(false);
    rig->wait(500);
    EXPECT_EQ(rig->dictation.toggles, 0);
    button(true);
    rig->wait(200);
    EXPECT_EQ(rig->dictation.toggles, 1);
    button(false);
}

TEST_F(X11Hotkeys, EscapeTwiceCancelsAndIsFreeOtherwise)
{
    rig->start();
    // Shows the recorder directly, without a hotkey, so that Escape is the only key in this test.
    rig->dictation.handleToggleMiniRecorder();
    const auto escape = [&] {
        const int before = shortcutEvents;
        keyboard.tap(XK_Escape);
        // Escape comes back as a grabbed shortcut, so its arrival shows that the grab is in place
        // while the recorder is visible.
        ASSERT_TRUE(waitUntil([&] { return shortcutEvents > before; }));
    };
    escape();
    // The first press only warns with a toast; the second, 1000 ms later on the manual clock,
    // cancels.
    EXPECT_EQ(rig->toasts.size(), 1);
    rig->wait(1000);
    escape();
    EXPECT_EQ(rig->dictation.cancels, 1);
    EXPECT_FALSE(rig->dictation.visible);
    keyboard.tap(XK_Escape);
    settle();
    EXPECT_EQ(shortcutEvents, 2) << "the recorder is hidden: Escape is not taken";
}

TEST_F(X11Hotkeys, CustomShortcutStartsAndStops)
{
    const Shortcut combo(kc::Space, platform::ControlModifier | platform::OptionModifier);
    rig->shortcuts->setShortcut(QStringLiteral("toggleMiniRecorder"), combo);
    rig->settings->setString(QStringLiteral("selectedHotkey1"), QStringLiteral("custom"));
    rig->start();
    const auto chord = [&](int holdMs) {
        const int before = shortcutEvents;
        keyboard.press(XK_Control_L);
        keyboard.press(XK_Alt_L);
        keyboard.press(XK_space);
        ASSERT_TRUE(waitUntil([&] { return shortcutEvents > before; }));
        rig->wait(holdMs);
        keyboard.release(XK_space);
        keyboard.release(XK_Alt_L);
        keyboard.release(XK_Control_L);
        // shortcutEvents counts presses only, so there is no counter to wait on for the release;
        // it gets time to arrive before the toggles are checked.
        settle();
    };
    chord(200);
    EXPECT_EQ(rig->dictation.toggles, 1);
    rig->wait(2000);
    chord(100);
    // Two short chords give two toggles, one on each press: the first starts hands-free and the
    // second stops, with nothing added by the releases.
    EXPECT_EQ(rig->dictation.toggles, 2);
    EXPECT_FALSE(rig->dictation.visible);
}

} // namespace
