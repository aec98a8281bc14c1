// The recorder overlay's state: popover hover and click rules on a manual clock, what the
// buttons and popovers show and change, and the window managers over fake windows.

#include "Models/SettingsSchema.h"
#include "Models/PredefinedPrompts.h"
#include "Platform/Clock.h"
#include "Platform/HttpClient.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Settings.h"
#include "PowerMode/PowerModeManager.h"
#include "Services/AIEnhancementService.h"
#include "Views/Recorder/RecorderPanels.h"
#include "Views/Recorder/RecorderPopoverController.h"
#include "Views/Recorder/RecorderViewModel.h"
#include "Views/Recorder/RecorderWindowManagers.h"
#include "Dictation/DictationChoices.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace talvoro;
using namespace std::chrono_literals;
using State = ActivePopoverState;

namespace {

// ---- popover rules ---------------------------------------------------------------------------

struct Popovers : ::testing::Test {
    // Declared before the controller, which is built from it: members are initialised in order and
    // destroyed in reverse, so the clock also outlives its user. Time moves only through
    // advance(), so the delay can be checked to the millisecond without sleeping.
    platform::ManualClock clock;
    RecorderPopoverController popovers{clock};
};

// The delay is 250 ms and starts afresh with each leave. Leaving the button and entering the
// popover at 249 ms keeps it open; after the second leave it is still open at 249 ms and closed at
// 250 ms.
TEST_F(Popovers, HoverOpensAtOnceAndClosesAQuarterSecondAfterLeavingBoth)
{
    popovers.setHoveringEnhancement(true);
    EXPECT_EQ(popovers.activePopover(), State::enhancement);
    popovers.setHoveringEnhancement(false);
    clock.advance(249ms);
    EXPECT_EQ(popovers.activePopover(), State::enhancement);
    // Into the popover before the close: it stays open.
    popovers.setHoveringEnhancementPopover(true);
    // Four times the delay: a close still pending from leaving the button would have taken effect
    // by now.
    clock.advance(1s);
    EXPECT_EQ(popovers.activePopover(), State::enhancement);
    popovers.setHoveringEnhancementPopover(false);
    clock.advance(249ms);
    EXPECT_EQ(popovers.activePopover(), State::enhancement);
    // 249 + 1 = 250 ms, so the popover closes on the boundary itself, not after it.
    clock.advance(1ms);
    EXPECT_EQ(popovers.activePopover(), State::none);
}

// Leaving the enhancement button starts its close, and the power button is entered before that is
// due. The old close may clear only its own popover, never the one that has taken its place.
TEST_F(Popovers, TheOtherButtonTakesOverAndTheFirstPendingCloseLeavesItAlone)
{
    popovers.setHoveringEnhancement(true);
    popovers.setHoveringEnhancement(false);
    popovers.setHoveringPower(true);
    EXPECT_EQ(popovers.activePopover(), State::power);
    // The close started by leaving the enhancement button falls due within this second.
    clock.advance(1s);
    EXPECT_EQ(popovers.activePopover(), State::power);
    // The power button was entered and not left, so no close of its own may be waiting.
    EXPECT_FALSE(popovers.hasPendingPowerClose());
}

TEST_F(Popovers, ClicksToggleTheirOwnPopover)
{
    // Three starting states times two buttons give these six cases. A click closes its own popover
    // when that is the one open, and otherwise opens it, replacing the other.
    const struct {
        State from;
        bool prompt;
        State to;
    } cases[] = {
        {State::none, true, State::enhancement},   {State::power, true, State::enhancement},
        {State::enhancement, true, State::none},   {State::none, false, State::power},
        {State::enhancement, false, State::power}, {State::power, false, State::none},
    };
    for (const auto &c : cases) {
        // A new controller for each case, so that no case starts from what the one before it left
        // open.
        RecorderPopoverController p(clock);
        // The starting state is reached through the same toggles from a closed controller, so the
        // case "enhancement, prompt, none" is two prompt toggles in a row. Starting from none
        // needs no step.
        if (c.from == State::enhancement)
            p.togglePromptPopover();
        if (c.from == State::power)
            p.togglePowerPopover();
        c.prompt ? p.togglePromptPopover() : p.togglePowerPopover();
        EXPECT_EQ(p.activePopover(), c.to) << int(c.from) << " prompt " << c.prompt;
    }
}

// ---- buttons and popovers --------------------------------------------------------------------

// The configurations picked through the store, by name.
struct Picks {
    // One entry per pick, in order and with repeats, so that two clicks on the same row can be
    // told from one.
    QList<QString> begun;
};

// The enhancement service keeps its settings and notices to itself (no shared store that
// one test would leave changed for the next).
inline AIEnhancementEnvironment privateEnhancementEnvironment(platform::Settings &settings,
                                                              platform::NotificationCenter &center,
                                                              platform::Clock &clock, platform::HttpClient &http)
{
    // Only addresses are stored here, so the settings, center, clock and client must outlive the
    // service built with this environment. Fields not set keep their defaults.
    AIEnhancementEnvironment env;
    env.settings = &settings;
    env.notificationCenter = &center;
    env.clock = &clock;
    env.httpClient = &http;
    return env;
}

// The dictation in progress: the choices the recorder handed to it, in order.
struct RunningChoices final : DictationChoices {
    // Each call becomes one line of text, so a test compares a whole sequence at once and also
    // sees calls that should not have been made. Prompt ids are written without braces, the same
    // form as RecorderButtons::id() gives.
    QStringList calls;
    void setEnhancementEnabled(bool enabled) override
    {
        calls << (enabled ? QStringLiteral("enhancement on") : QStringLiteral("enhancement off"));
    }
    void setPrompt(const QUuid &promptId) override
    {
        calls << QStringLiteral("prompt ") + promptId.toString(QUuid::WithoutBraces);
    }
    void setLanguage(const QString &language) override { calls << QStringLiteral("language ") + language; }
};

// Joins one view model to an enhancement service and a Power Mode store that live in memory. A
// test fills the prompts and configurations before or after make(), and looks at both sides: what
// the model shows and what the services and the running dictation were told.
struct RecorderButtons : ::testing::Test {
    platform::ManualClock clock;
    std::unique_ptr<platform::Settings> enhancementSettings = platform::Settings::makeInMemory();
    platform::NotificationCenter enhancementCenter;
    platform::HttpClient http;
    // The initialiser dereferences enhancementSettings and takes the addresses of the center,
    // clock and client, so those four have to stay declared above this member.
    AIEnhancementService enhancement{nullptr, nullptr,
                                     privateEnhancementEnvironment(*enhancementSettings, enhancementCenter, clock, http)};
    // Uses the same in-memory settings as the enhancement service, so a test can look there for
    // what a pick has written.
    PowerModeManager powerModes{*enhancementSettings};
    Picks sessions;
    CustomPrompt notes{.title = QStringLiteral("Notes"), .icon = PromptIcon::notesFill};
    CustomPrompt email{.title = QStringLiteral("Email"), .icon = PromptIcon::emailFill};
    PowerModeConfig writing{.name = QStringLiteral("Writing"), .emoji = QStringLiteral("\u270d\ufe0f")};
    PowerModeConfig coding{.name = QStringLiteral("Coding"), .emoji = QStringLiteral("\U0001F4BB")};
    // The only disabled configuration; it shows that the button and the list count enabled ones
    // only.
    PowerModeConfig off{.name = QStringLiteral("Off"), .emoji = QStringLiteral("x"), .isEnabled = false};
    RunningChoices running;
    // Null until make() is called. Declared last so that it is destroyed first, while the services
    // its sources point at still exist.
    std::unique_ptr<RecorderViewModel> model;

    // Kept apart from the fixture's construction so that a test decides which state exists before
    // the model does; PowerRowMarksItAndPicksItForTheDictationEachClick sets the active
    // configuration first. No status source is given here.
    void make()
    {
        RecorderViewModel::Sources sources;
        sources.enhancement = &enhancement;
        sources.dictation = &running;
        sources.powerModes = &powerModes;
        sources.clock = &clock;
        model = std::make_unique<RecorderViewModel>(sources);
        // The pick is announced by the store, not by the model, so this sees what a dictation
        // listening to the store would see. With the model as context object the connection ends
        // when the model does.
        QObject::connect(&powerModes, &PowerModeManager::configurationPicked, model.get(),
                         [this](const PowerModeConfig &config) { sessions.begun.append(config.name); });
    }
    // Row ids are compared as text with what the model returns, so the braces have to be left out
    // here too.
    static QString id(const QUuid &uuid) { return uuid.toString(QUuid::WithoutBraces); }
};

// The icon comes from the active prompt, else from the first default prompt in the list, else it
// is the seal. An active id that matches no prompt counts as no active prompt.
TEST_F(RecorderButtons, PromptIconFallsBackToTheDefaultPromptThenToTheSeal)
{
    make();
    EXPECT_EQ(model->promptButtonIcon(), QStringLiteral("checkmark.seal.fill"));
    auto defaults = PredefinedPrompts::createDefaultPrompts();
    // The notes prompt is in the list but not active yet, so its icon must not show before
    // setActivePrompt().
    enhancement.setPrompts(defaults + QList<CustomPrompt>{notes});
    EXPECT_EQ(model->promptButtonIcon(), rawValue(defaults.first().icon));
    enhancement.setActivePrompt(notes.id);
    EXPECT_EQ(model->promptButtonIcon(), rawValue(PromptIcon::notesFill));
    enhancement.setActivePrompt(QUuid::createUuid()); // matches nothing
    EXPECT_EQ(model->promptButtonIcon(), rawValue(defaults.first().icon));
}

// With enhancement off, a click only switches it on; a plain toggle would close the popover that
// the hover had just opened. The popover goes from open to open, closed and open again over the
// three clicks.
TEST_F(RecorderButtons, PromptClickSwitchesEnhancementOnFirstThenTogglesThePopover)
{
    enhancement.setPrompts({notes, email});
    make();
    model->popover()->setHoveringEnhancement(true); // the hover opened it
    model->promptButtonClicked();
    EXPECT_TRUE(enhancement.isEnhancementEnabled());
    EXPECT_EQ(model->popover()->activePopover(), State::enhancement); // left as it was
    model->promptButtonClicked();
    EXPECT_EQ(model->popover()->activePopover(), State::none);
    model->promptButtonClicked();
    EXPECT_EQ(model->popover()->activePopover(), State::enhancement);
    // The dictation in progress was switched on with the user, once; the popover is no choice.
    EXPECT_EQ(running.calls, QStringList{u"enhancement on"_qs});
}

// A row click switches enhancement on, selects the prompt and leaves the popover open. The mark
// follows the service's selection, whoever changed it.
TEST_F(RecorderButtons, PromptRowsSwitchOnSelectAndMarkAndFollowOtherSelections)
{
    enhancement.setPrompts({notes, email});
    make();
    ASSERT_EQ(model->prompts().size(), 2);
    model->popover()->togglePromptPopover();
    EXPECT_TRUE(model->selectedPromptId().isEmpty());

    // Enhancement was off before this click, yet the running dictation receives a single "prompt"
    // call and no "enhancement on", as the list at the end shows.
    model->promptRowClicked(id(email.id));
    EXPECT_TRUE(enhancement.isEnhancementEnabled());
    EXPECT_EQ(enhancement.selectedPromptId(), email.id);
    EXPECT_EQ(model->selectedPromptId(), id(email.id));
    EXPECT_EQ(model->popover()->activePopover(), State::enhancement); // stays open

    enhancement.setActivePrompt(notes.id); // e.g. a recorder-only prompt shortcut
    EXPECT_EQ(model->selectedPromptId(), id(notes.id));

    model->setEnhancementEnabled(false); // off keeps the selection
    EXPECT_FALSE(enhancement.isEnhancementEnabled());
    EXPECT_EQ(model->selectedPromptId(), id(notes.id));
    // The row and the switch reached the dictation in progress too (the service's own change
    // in between was not the recorder's).
    EXPECT_EQ(running.calls, (QStringList{u"prompt "_qs + id(email.id), u"enhancement off"_qs}));
}

// Clicking needs at least one enabled configuration, while hovering does not. The icon is the
// active configuration's emoji, or a fixed character while none is active, even if some are
// enabled.
TEST_F(RecorderButtons, PowerButtonShowsTheActiveEmojiAndIsInertWithoutEnabledModes)
{
    make();
    EXPECT_FALSE(model->hasPowerModes());
    EXPECT_EQ(model->powerButtonIcon(), QString(QChar(0x2728)));
    model->powerButtonClicked();
    EXPECT_EQ(model->popover()->activePopover(), State::none);
    model->popover()->setHoveringPower(true); // hovering opens it all the same
    EXPECT_EQ(model->popover()->activePopover(), State::power);
    model->popover()->setHoveringPower(false);
    // Longer than the 250 ms close delay, so the popover is shut before the next click; were it
    // still open, that click would close it instead of opening it.
    clock.advance(300ms);

    // The disabled one stands between the two enabled ones, so the list has to filter rather than
    // cut off an end.
    powerModes.setConfigurations({writing, off, coding});
    EXPECT_TRUE(model->hasPowerModes());
    EXPECT_EQ(model->powerButtonIcon(), QString(QChar(0x2728))); // enabled, none active
    model->powerButtonClicked();
    EXPECT_EQ(model->popover()->activePopover(), State::power);
    powerModes.setActiveConfiguration(coding);
    EXPECT_EQ(model->powerButtonIcon(), coding.emoji);
    ASSERT_EQ(model->powerModes().size(), 2); // the disabled one is not listed
}

// The mark is the model's own state: taken from the store when the popover is shown, moved by a
// row click, and otherwise left alone. The click itself only announces the pick.
TEST_F(RecorderButtons, PowerRowMarksItAndPicksItForTheDictationEachClick)
{
    powerModes.setConfigurations({writing, coding});
    powerModes.setActiveConfiguration(writing);
    make();
    model->popover()->togglePowerPopover(); // comes on screen: the store's active one is marked
    EXPECT_EQ(model->selectedPowerModeId(), id(writing.id));

    // Twice on the same row: the second click is not dropped as "no change", so the pick is
    // announced twice.
    model->powerModeRowClicked(id(coding.id));
    model->powerModeRowClicked(id(coding.id));
    // Delivers whatever the clicks may have queued, so that a delayed write would be caught by the
    // checks below.
    QCoreApplication::sendPostedEvents();
    // The dictation makes it active when it applies it; the click alone writes nothing.
    EXPECT_EQ(powerModes.activeConfiguration()->id, writing.id);
    // The key is absent although writing was made active above, so setting the active
    // configuration does not store it either; finding it here would mean that the click had
    // written it.
    EXPECT_FALSE(enhancementSettings->contains(talvoro::settings::activeConfigurationId));
    EXPECT_EQ(model->selectedPowerModeId(), id(coding.id));
    EXPECT_EQ(sessions.begun, (QList<QString>{QStringLiteral("Coding"), QStringLiteral("Coding")}));

    // Another route changes the store: the mark stays until the popover is shown again.
    powerModes.setActiveConfiguration(writing);
    EXPECT_EQ(model->selectedPowerModeId(), id(coding.id));
    // Two toggles include one change from closed to open whatever state the popover is in, and
    // that change takes the mark from the store again.
    model->popover()->togglePowerPopover();
    model->popover()->togglePowerPopover();
    EXPECT_EQ(model->selectedPowerModeId(), id(writing.id));
}

// Replacing the whole list sends one signal, not one for each prompt: two prompts, a count of 1.
TEST_F(RecorderButtons, PromptListChangesReachTheOpenPopover)
{
    make();
    // Attached after make(), so signals sent while the model was being built are not counted.
    QSignalSpy changes(model.get(), &RecorderViewModel::enhancementChanged);
    enhancement.setPrompts({notes, email});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model->prompts().size(), 2);
}

// The dictation state, the level and the panel's visibility, as the window manager reports them.
struct ScriptedStatus final : RecorderStatus {
    // Setting a field tells nobody. A test sets the values first and then emits the matching
    // signal, so that whoever reacts to it reads the new values.
    RecordingState state = RecordingState::idle;
    double average = 0, peak = 0;
    bool visible = false;
    RecordingState recordingState() const override { return state; }
    double averagePower() const override { return average; }
    double peakPower() const override { return peak; }
    bool isPanelVisible() const override { return visible; }
};

TEST_F(RecorderButtons, StatusChangesReachTheViewsWithTheirValues)
{
    ScriptedStatus status;
    // Only the status and the clock are given, so this also covers a view model without
    // enhancement, dictation or Power Mode sources.
    RecorderViewModel::Sources sources;
    sources.status = &status;
    sources.clock = &clock;
    RecorderViewModel view(sources);
    QSignalSpy state(&view, &RecorderViewModel::recordingStateChanged);
    QSignalSpy meter(&view, &RecorderViewModel::audioMeterChanged);
    QSignalSpy visible(&view, &RecorderViewModel::isVisibleChanged);

    status.state = RecordingState::transcribing;
    emit status.recordingStateChanged();
    // Average and peak are both set before the one signal that covers them, hence a meter count of
    // 1.
    status.average = 0.25;
    status.peak = 0.5;
    emit status.audioMeterChanged();
    status.visible = true;
    emit status.panelVisibilityChanged();

    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(meter.count(), 1);
    EXPECT_EQ(visible.count(), 1);
    EXPECT_EQ(view.recordingState(), RecordingState::transcribing);
    EXPECT_DOUBLE_EQ(view.averagePower(), 0.25);
    EXPECT_DOUBLE_EQ(view.peakPower(), 0.5);
    EXPECT_TRUE(view.isVisible());
}

// ---- window managers -------------------------------------------------------------------------

struct FakeWindow final : platform::OverlayWindow {
    // Tests move this directly to play a user dragging the window, which goes past the manager.
    QRect frameValue;
    // closed stays set once close() has run, which tells a closed window from one that was never
    // raised; both are off screen.
    bool onScreen = false, closed = false;
    int raises = 0;
    QPainterPath shape;
    void setFrame(const QRect &frame) override { frameValue = frame; }
    QRect frame() const override { return frameValue; }
    void orderFront() override
    {
        onScreen = true;
        ++raises;
    }
    void close() override
    {
        closed = true;
        onScreen = false;
    }
    bool isOnScreen() const override { return onScreen; }
    void setShape(const QPainterPath &outline) override { shape = outline; }
};

struct FakeWindows final : platform::OverlayWindowFactory {
    // The second rectangle ends 40 pixels above the first, so a frame worked out from the wrong
    // one shows up. Resetting the optional plays a desktop without a screen.
    std::optional<platform::OverlayScreen> screen =
        platform::OverlayScreen{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 760)};
    QList<FakeWindow *> made;
    QList<QUrl> urls;
    QList<std::function<void()>> observers;
    // Set screen to its new value before calling this, since observers run at once and may ask
    // mainScreen() for it.
    void screenChanged() const
    {
        for (const auto &observer : observers)
            observer();
    }
    std::unique_ptr<platform::OverlayWindow> create(const platform::OverlayWindowOptions &options) override
    {
        auto window = std::make_unique<FakeWindow>();
        window->frameValue = options.frame;
        // Taken before the window passes to the caller, who owns it; being in this list does not
        // keep a window alive.
        made.append(window.get());
        urls.append(options.qml);
        return window;
    }
    std::optional<platform::OverlayScreen> mainScreen() const override { return screen; }
    // Observers are not dropped with their context here: a change after a hide reaches a
    // panel that is gone, as a late notification would.
    void observeScreenChanges(QObject *, std::function<void()> changed) override
    {
        observers.append(std::move(changed));
    }
};

// The environment holds the fixture's own objects, so managers are made as locals of a test and go
// before them. Two managers made in one test share the windows and the notification center.
struct Managers : ::testing::Test {
    platform::ManualClock clock;
    FakeWindows windows;
    platform::NotificationCenter center;
    std::unique_ptr<platform::Settings> settings = platform::Settings::makeInMemory();
    PowerModeManager powerModes{*settings};

    RecorderOverlayEnvironment env() { return {windows, clock, center, powerModes}; }
};

TEST_F(Managers, ShowPutsThePanelOnScreenBeforeTurningVisibleAndShowsOnce)
{
    MiniWindowManager mini(nullptr, nullptr, nullptr, env());
    bool onScreenWhenVisible = false;
    // Looked at inside the signal, because once show() has returned the order of the two steps can
    // no longer be told.
    QObject::connect(&mini, &RecorderWindowManager::isVisibleChanged, [&] {
        onScreenWhenVisible = mini.isVisible() && windows.made.size() == 1 && windows.made.first()->onScreen;
    });
    mini.show();
    EXPECT_TRUE(onScreenWhenVisible);
    ASSERT_EQ(windows.made.size(), 1);
    EXPECT_EQ(windows.urls.first(), MiniWindowManager::viewUrl);
    // Centred: (1280 - 184) / 2 = 548. The bottom edge, 696 + 40 = 736, is 24 above the 760 of the
    // second rectangle.
    EXPECT_EQ(windows.made.first()->frame(), QRect(548, 696, 184, 40));
    // The outline is in the window's own coordinates, so it starts at 0,0 wherever the frame is.
    EXPECT_EQ(windows.made.first()->shape.boundingRect(), QRectF(0, 0, 184, 40));

    windows.made.first()->frameValue.moveTo(10, 10); // the user dragged it
    // Showing a visible panel builds no second window and does not put a dragged one back.
    mini.show();
    EXPECT_EQ(windows.made.size(), 1);
    EXPECT_EQ(windows.made.first()->frame().topLeft(), QPoint(10, 10));
    ASSERT_NE(mini.viewModel(), nullptr);
    EXPECT_TRUE(mini.viewModel()->isVisible());
}

// Visibility is announced on real changes only: the hide before any show gives 0, the show and the
// hide give 2, and a further hide adds nothing.
TEST_F(Managers, HideReleasesThePanelAndANewShowBuildsAFreshOneAtItsPlace)
{
    MiniWindowManager mini(nullptr, nullptr, nullptr, env());
    QSignalSpy changes(&mini, &RecorderWindowManager::isVisibleChanged);
    mini.hide(); // before any show
    EXPECT_EQ(changes.count(), 0);

    mini.show();
    // Moved away so that the last check tells a fresh placement from a remembered one.
    windows.made.first()->frameValue.moveTo(10, 10);
    mini.hide();
    EXPECT_TRUE(windows.made.first()->closed);
    EXPECT_EQ(mini.panel(), nullptr);
    EXPECT_FALSE(mini.isVisible());
    mini.hide();
    EXPECT_EQ(changes.count(), 2);

    mini.show();
    ASSERT_EQ(windows.made.size(), 2);
    EXPECT_EQ(windows.made.last()->frame(), QRect(548, 696, 184, 40));
}

// Both managers listen on one center, so each name has to reach its own style alone. The first
// post comes while the mini panel is not shown and finds nothing to hide.
TEST_F(Managers, HideNotificationsHideOnlyTheirOwnStyle)
{
    MiniWindowManager mini(nullptr, nullptr, nullptr, env());
    NotchWindowManager notch(nullptr, nullptr, nullptr, env());
    notch.show();
    center.post(QStringLiteral("HideMiniRecorder"));
    EXPECT_TRUE(notch.isVisible());
    mini.show();
    center.post(QStringLiteral("HideMiniRecorder"));
    EXPECT_FALSE(mini.isVisible());
    EXPECT_EQ(mini.panel(), nullptr);
    EXPECT_TRUE(notch.isVisible());
    center.post(QStringLiteral("HideNotchRecorder"));
    EXPECT_FALSE(notch.isVisible());
}

// The panel is centred at the top edge: (1280 - 360) / 2 = 460, then (1920 - 360) / 2 = 780 on the
// larger screen. The view model hears of the change at once, but the frame follows 100 ms later.
TEST_F(Managers, NotchPanelHangsFromTheTopAndFollowsScreenChangesLater)
{
    NotchWindowManager notch(nullptr, nullptr, nullptr, env());
    notch.show();
    ASSERT_EQ(windows.made.size(), 1);
    FakeWindow *window = windows.made.first();
    EXPECT_EQ(windows.urls.first(), NotchWindowManager::viewUrl);
    EXPECT_EQ(window->frame(), QRect(460, 0, 360, 24));
    EXPECT_DOUBLE_EQ(notch.viewModel()->menuBarHeight(), 24);

    windows.screen = platform::OverlayScreen{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)};
    QSignalSpy measured(notch.viewModel(), &RecorderViewModel::screenChanged);
    windows.screenChanged();
    EXPECT_EQ(measured.count(), 1);
    clock.advance(99ms);
    // One millisecond short of the delay the old place still stands.
    EXPECT_EQ(window->frame(), QRect(460, 0, 360, 24));
    clock.advance(1ms);
    EXPECT_EQ(window->frame(), QRect(780, 0, 360, 24));

    notch.hide();
    windows.screenChanged(); // a repositioning after the panel is gone does nothing
    // Runs past the 100 ms delay with the panel gone; the test passes if nothing is touched that
    // no longer exists.
    clock.advance(1s);
}

// With no screen to measure, both panels go to 0,0, and the notch panel is 280 wide instead of the
// 360 it has on a screen.
TEST_F(Managers, WithoutAScreenThePanelsTakeTheirFixedFrames)
{
    windows.screen.reset();
    MiniWindowManager mini(nullptr, nullptr, nullptr, env());
    NotchWindowManager notch(nullptr, nullptr, nullptr, env());
    mini.show();
    notch.show();
    ASSERT_EQ(windows.made.size(), 2);
    EXPECT_EQ(windows.made[0]->frame(), QRect(0, 0, 184, 40));
    EXPECT_EQ(windows.made[1]->frame(), QRect(0, 0, 280, 24));
}

} // namespace
