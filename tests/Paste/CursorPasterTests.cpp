#include "CursorPaster.h"

#include "Platform/Clock.h"
#include "Platform/Settings.h"

#include <QCoroTask>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using talvoro::CursorPaster;

namespace {

struct FakeKeys final : talvoro::platform::KeyInjector {
    bool trusted = true;
    bool focused = true;
    int pastes = 0, returns = 0;
    bool isTrusted() const override { return trusted; }
    bool sendPaste() override
    {
        ++pastes;
        return true;
    }
    bool sendReturn() override
    {
        ++returns;
        return true;
    }
    bool hasFocusedWindow() const override { return focused; }
};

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

struct PasterFixture : ::testing::Test {
    std::unique_ptr<talvoro::platform::Settings> settings = talvoro::platform::Settings::makeInMemory();
    talvoro::platform::ManualClock clock;
    FakeKeys keys;
    CursorPaster paster{*settings, clock, keys};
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
    settings->setBool(CursorPaster::preserveKey, true);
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

    settings->setBool(CursorPaster::useCommandKey, true);
    settings->setStringList(CursorPaster::commandKey, {u"/nonexistent/paste-tool"_qs});
    keys.trusted = true;
    EXPECT_EQ(QCoro::waitFor(paster.pasteAtCursor(u"also kept"_qs)), CursorPaster::Outcome::leftOnClipboard);
    settings->setStringList(CursorPaster::commandKey, {u"true"_qs, u"; rm -rf /"_qs}); // no shell
    EXPECT_EQ(QCoro::waitFor(paster.pasteAtCursor(u"by command"_qs)), CursorPaster::Outcome::pasted);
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
    QTest::qWait(100);

    EXPECT_EQ(QCoro::waitFor(paster.pasteAtCursor(u"Grüße aus Talvoro"_qs)), CursorPaster::Outcome::pasted);
    QElapsedTimer waited;
    waited.start();
    while (field.text().isEmpty() && waited.elapsed() < 5000)
        QTest::qWait(20);
    EXPECT_EQ(field.text(), u"Grüße aus Talvoro"_qs);
    QTest::qWait(900);
    EXPECT_EQ(clipboardText(), u"kept"_qs);
}
