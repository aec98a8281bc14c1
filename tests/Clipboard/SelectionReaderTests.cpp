#include "Platform/WindowCapture.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;

namespace {

// Reads the selection on a thread of its own while this thread's event loop answers as the
// selection's owner.
std::optional<QString> readSelection(talvoro::platform::SelectionReader &reader)
{
    auto reading = std::async(std::launch::async, [&] { return reader.selectedTextOfFrontWindow(); });
    QElapsedTimer waited;
    waited.start();
    while (reading.wait_for(0ms) != std::future_status::ready && waited.elapsed() < 30000)
        QTest::qWait(5);
    return reading.get();
}

} // namespace

// A selection larger than one X request arrives in pieces (INCR); every piece is kept, in
// order, and a short one still comes in one.
TEST(SelectionReaderX11, ReadsShortSelectionsAndOnesSentInPieces)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X server";
    QLineEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field, 5000));
    auto reader = talvoro::platform::makeX11SelectionReader();

    QGuiApplication::clipboard()->setText(u"a short selection ✓"_qs, QClipboard::Selection);
    EXPECT_EQ(readSelection(*reader), u"a short selection ✓"_qs);

    QString large;
    for (int line = 0; large.size() < 1'500'000; ++line)
        large += u"line %1 of a long selection: grüße, ✓\n"_qs.arg(line);
    QGuiApplication::clipboard()->setText(large, QClipboard::Selection);
    const auto read = readSelection(*reader);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), large.size());
    EXPECT_TRUE(*read == large);
}
