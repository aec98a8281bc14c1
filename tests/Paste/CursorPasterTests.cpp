#include "Paste/CursorPaster.h"
#include "Models/SettingsSchema.h"

#include "Platform/Clock.h"
#include "Platform/HeldKeys.h"
#include "Platform/Settings.h"

#include <QCoroTask>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace std::chrono_literals;
using talvoro::CursorPaster;
using talvoro::PasteStyle;
using talvoro::platform::PasteKeys;

namespace settings = talvoro::settings;

namespace {

using FakeKeys = talvoro::platform::FakeKeyInjector;

void setClipboard(const QString &text, const QString &html = {})
{
    auto *data = new QMimeData;
    data->setText(text);
    if (!html.isEmpty())
        data->setHtml(html);
    QGuiApplication::clipboard()->setMimeData(data);
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

QString primaryText()
{
    return QGuiApplication::clipboard()->text(QClipboard::Selection);
}

// Waits (with a generous limit, for a loaded machine) until the condition holds.
template<typename F>
bool waitUntil(F &&condition, int limitMs = 20000)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > limitMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

struct PasterFixture : ::testing::Test {
    std::unique_ptr<talvoro::platform::Settings> settings = talvoro::platform::Settings::makeInMemory();
    talvoro::platform::ManualClock clock;
    FakeKeys keys;
    talvoro::platform::FakeFrontApplicationSource front;
    CursorPaster paster{*settings, clock, keys, &front};

    void frontWindow(const QString &windowClass, const QString &instance)
    {
        talvoro::platform::RunningApplication app;
        app.windowClass = windowClass;
        app.windowInstance = instance;
        front.front = app;
    }
};

} // namespace

TEST_F(PasterFixture, RestoresTheOldClipboardAfterTheDelay)
{
    setClipboard(u"before"_qs, u"<i>before</i>"_qs);
    EXPECT_EQ(QCoro::waitFor(paster.pasteAtCursor(u"dictated"_qs)), CursorPaster::Outcome::pasted);
    EXPECT_EQ(keys.pastes, 1);
    EXPECT_EQ(clipboardText(), u"dictated"_qs);
    clock.advance(599ms);
    EXPECT_EQ(clipboardText(), u"dictated"_qs);
    clock.advance(1ms);
    EXPECT_EQ(clipboardText(), u"before"_qs);
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasHtml());
}

TEST_F(PasterFixture, EmptyClipboardOrPreserveKeepsTheTranscript)
{
    QGuiApplication::clipboard()->clear();
    QCoro::waitFor(paster.pasteAtCursor(u"one"_qs));
    EXPECT_FALSE(paster.hasPendingRestore());
    clock.advance(1s);
    EXPECT_EQ(clipboardText(), u"one"_qs);

    setClipboard(u"old"_qs);
    settings->setBool(settings::preserveTranscriptInClipboard, true);
    QCoro::waitFor(paster.pasteAtCursor(u"two"_qs));
    EXPECT_FALSE(paster.hasPendingRestore());
    clock.advance(1s);
    EXPECT_EQ(clipboardText(), u"two"_qs);
}

TEST_F(PasterFixture, QuickSuccessivePastesKeepTheFirstClipboard)
{
    setClipboard(u"original"_qs);
    QCoro::waitFor(paster.pasteAtCursor(u"first"_qs));
    clock.advance(300ms);
    QCoro::waitFor(paster.pasteAtCursor(u"second"_qs));
    clock.advance(600ms);
    EXPECT_EQ(clipboardText(), u"original"_qs);
}

TEST_F(PasterFixture, WithoutTheRightToSendKeysTheTranscriptStaysOnTheClipboard)
{
    keys.trusted = false;
    setClipboard(u"old"_qs);
    EXPECT_EQ(QCoro::waitFor(paster.pasteAtCursor(u"keep me"_qs)), CursorPaster::Outcome::leftOnClipboard);
    clock.advance(1s);
    EXPECT_EQ(clipboardText(), u"keep me"_qs);
    paster.pressEnter();
    EXPECT_EQ(keys.returns, 0);

    settings->setBool(settings::usePasteCommand, true);
    settings->setStringList(settings::pasteCommand, {u"/nonexistent/paste-tool"_qs});
    keys.trusted = true;
    EXPECT_EQ(QCoro::waitFor(paster.pasteAtCursor(u"also kept"_qs)), CursorPaster::Outcome::leftOnClipboard);
    settings->setStringList(settings::pasteCommand, {u"true"_qs, u"; rm -rf /"_qs}); // no shell
    EXPECT_EQ(QCoro::waitFor(paster.pasteAtCursor(u"by command"_qs)), CursorPaster::Outcome::pasted);
}

// The keys go out once the user's keys are up (a fast engine answers while the tap that stopped
// the recording is still down, and Ctrl+Super+V pastes nothing), and at the latest 1 s after
// the paste was asked for. Pastes asked for meanwhile keep their order.
TEST_F(PasterFixture, TheKeysWaitForTheUsersKeysToBeUpForAtMostASecond)
{
    talvoro::platform::FakeHeldKeys held;
    paster.setHeldKeys(&held);
    const int step = int(CursorPaster::keyWaitStep.count());
    struct Case {
        const char *name;
        int letGoAfterMs; // -1: held all along
        int earliestMs, latestMs;
    };
    const Case cases[] = {
        {"keys up", 0, 0, 0},
        {"let go after a tap of 120 ms", 120, 120, 120 + step},
        {"held past the longest wait", -1, 1000, 1000 + step},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        held.held = c.letGoAfterMs != 0;
        const int before = keys.pastes;
        auto task = paster.pasteAtCursor(u"dictated"_qs);
        int elapsed = 0;
        while (keys.pastes == before && elapsed <= 2000) {
            if (elapsed == c.letGoAfterMs)
                held.held = false;
            clock.advance(1ms);
            ++elapsed;
        }
        const int pastedAt = keys.pastes == before ? -1 : elapsed;
        EXPECT_GE(pastedAt, c.earliestMs);
        EXPECT_LE(pastedAt, c.latestMs);
        EXPECT_TRUE(task.isReady());
        held.held = false;
        clock.advance(1s);
    }

    settings->setBool(settings::typeTextInsteadOfPasting, true);
    held.held = true;
    auto first = paster.pasteAtCursor(u"first "_qs);
    clock.advance(5ms);
    auto second = paster.pasteAtCursor(u"second"_qs);
    clock.advance(100ms);
    EXPECT_EQ(keys.typed, QString()) << "typing waits too";
    held.held = false;
    clock.advance(100ms);
    EXPECT_EQ(keys.typed, u"first second"_qs);
}

TEST(PasteEligibility, Answers)
{
    FakeKeys keys;
    keys.trusted = false;
    keys.focused = false;
    EXPECT_TRUE(talvoro::PasteEligibilityService::isPastePossible(keys));
    keys.trusted = true;
    EXPECT_FALSE(talvoro::PasteEligibilityService::isPastePossible(keys));
    keys.focused = true;
    EXPECT_TRUE(talvoro::PasteEligibilityService::isPastePossible(keys));
}

TEST(CursorPasterX11, PastesIntoAFocusedTextFieldAndRestores)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X server";
    auto injector = talvoro::platform::makeX11KeyInjector();
    if (!injector->isTrusted())
        GTEST_SKIP() << "X server without XTest";
    auto settings = talvoro::platform::Settings::makeInMemory();
    auto clock = talvoro::platform::makeSystemClock();
    CursorPaster paster(*settings, *clock, *injector);

    QLineEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field, 5000));
    setClipboard(u"kept"_qs);

    EXPECT_EQ(QCoro::waitFor(paster.pasteAtCursor(u"Grüße aus Talvoro"_qs)), CursorPaster::Outcome::pasted);
    EXPECT_TRUE(waitUntil([&] { return !field.text().isEmpty(); }));
    EXPECT_EQ(field.text(), u"Grüße aus Talvoro"_qs);
    // The clipboard from before comes back once the paste is done.
    EXPECT_TRUE(waitUntil([&] { return !paster.hasPendingRestore(); }));
    EXPECT_EQ(clipboardText(), u"kept"_qs);
}

// Past the longest wait the user still holds Right Super: the paste lets go of it for its
// keystroke (a Qt field takes Ctrl+Super+V as no paste) and presses it again after, so the
// server has it down as the user does.
TEST(CursorPasterX11, AHeldSuperIsLetGoOfForTheKeystroke)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X server";
    auto injector = talvoro::platform::makeX11KeyInjector();
    if (!injector->isTrusted())
        GTEST_SKIP() << "X server without XTest";
    auto settings = talvoro::platform::Settings::makeInMemory();
    auto clock = talvoro::platform::makeSystemClock();
    CursorPaster paster(*settings, *clock, *injector);
    QLineEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field, 5000));

    // The user's Right Super, down until the end of the test whatever happens.
    struct HeldSuper {
        Display *display = XOpenDisplay(nullptr);
        KeyCode code = display ? XKeysymToKeycode(display, XK_Super_R) : 0;
        void set(bool down)
        {
            XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
            XSync(display, False);
        }
        bool isDown() const
        {
            char keys[32] = {};
            XQueryKeymap(display, keys);
            return (keys[code / 8] & (1 << (code % 8))) != 0;
        }
        ~HeldSuper()
        {
            if (!display)
                return;
            set(false);
            XCloseDisplay(display);
        }
    } super;
    ASSERT_NE(super.code, 0);
    super.set(true);
    ASSERT_TRUE(super.isDown());
    EXPECT_EQ(QCoro::waitFor(paster.pasteAtCursor(u"pasted past Super"_qs)), CursorPaster::Outcome::pasted);
    EXPECT_TRUE(waitUntil([&] { return !field.text().isEmpty(); }, 5000));
    EXPECT_EQ(field.text(), u"pasted past Super"_qs);
    EXPECT_TRUE(super.isDown()) << "pressed again after the keystroke";
    super.set(false);
    EXPECT_FALSE(super.isDown());
}

TEST(PasteStyle, FollowsTheWindowClass)
{
    struct Case {
        const char *windowClass, *instance;
        PasteStyle style;
    };
    const PasteStyle ctrlV{}, terminal{PasteKeys::controlShiftV, false}, primary{PasteKeys::shiftInsert, true};
    const Case cases[] = {
        {"XTerm", "xterm", primary},
        {"UXTerm", "uxterm", primary},
        {"URxvt", "urxvt", primary},
        {"st-256color", "st-256color", primary},
        {"Xfce4-terminal", "xfce4-terminal", terminal},
        {"Lxterminal", "lxterminal", terminal},
        {"Gnome-terminal", "gnome-terminal-server", terminal},
        {"konsole", "konsole", terminal},
        {"kitty", "kitty", terminal},
        {"Alacritty", "Alacritty", terminal},
        {"", "org.wezfurlong.wezterm", terminal}, // the instance alone
        {"firefox-esr", "Navigator", ctrlV},
        {"Gedit", "gedit", ctrlV},
        {"Terminal-ish", "myterm", ctrlV}, // not in the table
        {"", "", ctrlV},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.windowClass);
        EXPECT_EQ(PasteStyle::forWindow(QString::fromUtf8(c.windowClass), QString::fromUtf8(c.instance)), c.style);
    }
}

TEST_F(PasterFixture, TerminalsGetTheirKeysAndXtermItsPrimarySelection)
{
    frontWindow(u"Lxterminal"_qs, u"lxterminal"_qs);
    QCoro::waitFor(paster.pasteAtCursor(u"ls"_qs));
    EXPECT_EQ(keys.lastPasteKeys, PasteKeys::controlShiftV);
    clock.advance(1s);

    QGuiApplication::clipboard()->setText(u"selected before"_qs, QClipboard::Selection);
    setClipboard(u"copied before"_qs);
    frontWindow(u"XTerm"_qs, u"xterm"_qs);
    EXPECT_EQ(QCoro::waitFor(paster.pasteAtCursor(u"make test"_qs)), CursorPaster::Outcome::pasted);
    EXPECT_EQ(keys.lastPasteKeys, PasteKeys::shiftInsert);
    EXPECT_EQ(primaryText(), u"make test"_qs);
    EXPECT_EQ(clipboardText(), u"make test"_qs);
    // A second paste before the restore keeps both selections from before the first.
    clock.advance(300ms);
    QCoro::waitFor(paster.pasteAtCursor(u"make install"_qs));
    clock.advance(600ms);
    EXPECT_EQ(primaryText(), u"selected before"_qs);
    EXPECT_EQ(clipboardText(), u"copied before"_qs);

    // Any other window: Ctrl+V, and PRIMARY is left alone.
    front.front.reset();
    QCoro::waitFor(paster.pasteAtCursor(u"plain"_qs));
    EXPECT_EQ(keys.lastPasteKeys, PasteKeys::controlV);
    EXPECT_EQ(primaryText(), u"selected before"_qs);
    EXPECT_EQ(keys.pastes, 4);
}

TEST_F(PasterFixture, TypingTheTextLeavesTheClipboardAlone)
{
    settings->setBool(settings::typeTextInsteadOfPasting, true);
    setClipboard(u"mine"_qs);
    EXPECT_EQ(QCoro::waitFor(paster.pasteAtCursor(u"typed"_qs)), CursorPaster::Outcome::pasted);
    EXPECT_EQ(keys.typed, u"typed"_qs);
    EXPECT_EQ(keys.pastes, 0);
    EXPECT_EQ(clipboardText(), u"mine"_qs);
    EXPECT_FALSE(paster.hasPendingRestore());

    // The transcript is kept on the clipboard when the user asks for it, and whenever it
    // could not be typed.
    settings->setBool(settings::preserveTranscriptInClipboard, true);
    QCoro::waitFor(paster.pasteAtCursor(u"kept too"_qs));
    EXPECT_EQ(clipboardText(), u"kept too"_qs);
    settings->setBool(settings::preserveTranscriptInClipboard, false);
    keys.trusted = false;
    EXPECT_EQ(QCoro::waitFor(paster.pasteAtCursor(u"not typed"_qs)), CursorPaster::Outcome::leftOnClipboard);
    EXPECT_EQ(clipboardText(), u"not typed"_qs);

    // The paste command, when on, comes first.
    keys.trusted = true;
    settings->setBool(settings::usePasteCommand, true);
    settings->setStringList(settings::pasteCommand, {u"true"_qs});
    EXPECT_EQ(QCoro::waitFor(paster.pasteAtCursor(u"by command"_qs)), CursorPaster::Outcome::pasted);
    EXPECT_EQ(keys.typed, u"typedkept too"_qs);
}

namespace {

// Real X11 key injection and window look-up, or a reason to skip.
struct DesktopPaste : ::testing::Test {
    std::shared_ptr<talvoro::platform::KeyInjector> injector;
    std::unique_ptr<talvoro::platform::FrontApplicationSource> windows;
    std::unique_ptr<talvoro::platform::Settings> settings = talvoro::platform::Settings::makeInMemory();
    std::shared_ptr<talvoro::platform::Clock> clock = talvoro::platform::makeSystemClock();
    std::unique_ptr<CursorPaster> paster;
    QTemporaryDir dir;
    QProcess terminal;

    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X server";
        injector = talvoro::platform::makeX11KeyInjector();
        if (!injector->isTrusted())
            GTEST_SKIP() << "X server without XTest";
        windows = talvoro::platform::makeX11FrontApplicationSource();
        paster = std::make_unique<CursorPaster>(*settings, *clock, *injector, windows.get());
    }
    void TearDown() override
    {
        if (terminal.state() != QProcess::NotRunning) {
            terminal.kill();
            terminal.waitForFinished(5000);
        }
        // The clipboard restore runs before the next test takes the clipboard.
        if (paster)
            EXPECT_TRUE(waitUntil([&] { return !paster->hasPendingRestore(); }));
    }

    // A shell in the terminal that writes each byte it is typed into a file as it comes
    // (the terminal's line editing off, so that what arrives is seen before Enter), once the
    // terminal is the window in front and the shell runs.
    QString startTerminal(const QString &program, QStringList arguments, const QString &windowClass)
    {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return {};
        const QString out = dir.filePath(u"typed.txt"_qs);
        const QString ready = dir.filePath(u"ready"_qs);
        // (The temporary folder's path has no spaces or quotes.)
        const QString script = u"stty -icanon && : > "_qs + ready + u" && exec cat > "_qs + out;
        // xterm runs the arguments after -e; the others hand one string to a shell.
        arguments << u"-e"_qs;
        if (program == u"xterm")
            arguments << u"sh"_qs << u"-c"_qs << script;
        else
            arguments << u"sh -c '"_qs + script + u"'"_qs;
        terminal.start(program, arguments);
        EXPECT_TRUE(terminal.waitForStarted(10000));
        EXPECT_TRUE(waitUntil([&] {
            const auto frontApp = windows->frontmostApplication();
            return frontApp && frontApp->windowClass == windowClass;
        })) << "the terminal never came to the front";
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(ready); })) << "the shell in the terminal never ran";
        return out;
    }

    // What the terminal's shell has been typed so far, once it is `expected` (within the
    // limit); what it was else.
    static QString typedText(const QString &path, const QString &expected)
    {
        QString text;
        waitUntil([&] {
            QFile file(path);
            text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : u"<nothing>"_qs;
            return text == expected;
        });
        return text;
    }
};

} // namespace

// xterm pastes PRIMARY with Shift+Insert; Ctrl+V would type a literal ^V there.
TEST_F(DesktopPaste, IntoXterm)
{
    const QString out = startTerminal(u"xterm"_qs, {u"-class"_qs, u"XTerm"_qs}, u"XTerm"_qs);
    if (out.isEmpty())
        GTEST_SKIP() << "xterm is not installed";
    EXPECT_EQ(QCoro::waitFor(paster->pasteAtCursor(u"echo dictated into xterm"_qs)), CursorPaster::Outcome::pasted);
    // Enter once the pasted text has arrived (the terminal fetches it after the keys).
    ASSERT_EQ(typedText(out, u"echo dictated into xterm"_qs), u"echo dictated into xterm"_qs);
    paster->pressEnter();
    EXPECT_EQ(typedText(out, u"echo dictated into xterm\n"_qs), u"echo dictated into xterm\n"_qs);
}

TEST_F(DesktopPaste, IntoLxterminal)
{
    const QString out = startTerminal(u"lxterminal"_qs, {u"--no-remote"_qs}, u"Lxterminal"_qs);
    if (out.isEmpty())
        GTEST_SKIP() << "lxterminal is not installed";
    EXPECT_EQ(QCoro::waitFor(paster->pasteAtCursor(u"ls -la dictated"_qs)), CursorPaster::Outcome::pasted);
    ASSERT_EQ(typedText(out, u"ls -la dictated"_qs), u"ls -la dictated"_qs);
    paster->pressEnter();
    EXPECT_EQ(typedText(out, u"ls -la dictated\n"_qs), u"ls -la dictated\n"_qs);
}

// Characters the layout lacks (the test server's is a US one) are typed through spare key
// codes, which are free again afterwards; the clipboard is not touched.
TEST_F(DesktopPaste, TypesNonAsciiAndEmojiIntoATextField)
{
    settings->setBool(settings::typeTextInsteadOfPasting, true);
    QLineEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field, 5000));
    setClipboard(u"untouched"_qs);

    const QString line = u"Grüße, Ærøskøbing: 5 € — naïve ✓ 😀 Done!"_qs;
    EXPECT_EQ(QCoro::waitFor(paster->pasteAtCursor(line)), CursorPaster::Outcome::pasted);
    EXPECT_TRUE(waitUntil([&] { return field.text() == line; })) << field.text().toStdString();
    EXPECT_EQ(clipboardText(), u"untouched"_qs);

    // More missing characters than the keyboard has spare key codes: the codes are lent
    // again, and every character still arrives as itself, in order.
    QString many;
    for (char32_t c = 0x4E00; c < 0x4E00 + 400; ++c)
        many += QString::fromUcs4(&c, 1);
    field.clear();
    EXPECT_EQ(QCoro::waitFor(paster->pasteAtCursor(many)), CursorPaster::Outcome::pasted);
    EXPECT_TRUE(waitUntil([&] { return field.text() == many; })) << field.text().size();
}

// The injector going while a text is typed, between the borrowing of spare key codes for the
// characters the layout lacks and their giving back: the codes are given back as it goes, and
// the typing ends at its wait without touching the injector (whose display is closed by then).
TEST(X11KeyInjectorLifetime, GoingWhileItTypesGivesTheBorrowedKeysBackAndTypesNoMore)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X server";
    auto injector = talvoro::platform::makeX11KeyInjector();
    if (!injector->isTrusted())
        GTEST_SKIP() << "X server without XTest";
    // The test's own connection reads the server's keyboard map.
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const KeySym borrowed = 0x01000000 | 0x4E00; // a character no layout of the test server has
    const auto isMapped = [display, borrowed] {
        int low = 0, high = 0, perCode = 0;
        XDisplayKeycodes(display, &low, &high);
        KeySym *map = XGetKeyboardMapping(display, KeyCode(low), high - low + 1, &perCode);
        bool found = false;
        for (int i = 0; i < (high - low + 1) * perCode; ++i)
            found |= map[i] == borrowed;
        XFree(map);
        return found;
    };
    ASSERT_FALSE(isMapped());

    auto typing = injector->typeText(QString::fromUcs4(U"\u4E00", 1)); // runs to its first wait
    ASSERT_TRUE(isMapped()) << "the character was not typed through a borrowed key code";
    injector.reset();
    EXPECT_FALSE(isMapped()) << "the borrowed key code was not given back";
    // (QCoro's waitFor never returns from a task that throws: the end is caught in a coroutine.)
    bool ownerGone = false;
    QCoro::waitFor([](QCoro::Task<bool> task, bool &gone) -> QCoro::Task<> {
        try {
            (void)co_await std::move(task);
        } catch (const talvoro::platform::OwnerGone &) {
            gone = true;
        }
    }(std::move(typing), ownerGone));
    EXPECT_TRUE(ownerGone);
    XCloseDisplay(display);
}
