#include "Platform/WindowCapture.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <future>
#include <thread>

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

// A window in front that owns PRIMARY and sends it in pieces (INCR) of one byte, 0.9 s apart,
// without end: an owner that never finishes. It serves from a thread and a connection of its own.
class TricklingOwner {
public:
    TricklingOwner()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 200, 100, 0, 0, 0);
        XClassHint hint{const_cast<char *>("trickling-owner"), const_cast<char *>("TricklingOwner")};
        XSetClassHint(m_display, m_window, &hint);
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    ~TricklingOwner()
    {
        m_stop = true;
        if (m_serving.joinable())
            m_serving.join();
        if (m_display)
            XCloseDisplay(m_display);
    }
    Window window() const { return m_window; }
    bool owns()
    {
        XSetSelectionOwner(m_display, XA_PRIMARY, m_window, CurrentTime);
        const bool owned = XGetSelectionOwner(m_display, XA_PRIMARY) == m_window;
        m_serving = std::thread([this] { serve(); });
        return owned;
    }
    int piecesSent() const { return m_pieces; }

private:
    void serve()
    {
        Window requestor = None;
        Atom property = None, type = None;
        bool pieceWanted = false;
        auto nextPiece = std::chrono::steady_clock::now();
        while (!m_stop) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == SelectionRequest) {
                    const XSelectionRequestEvent &request = event.xselectionrequest;
                    requestor = request.requestor;
                    property = request.property;
                    type = request.target;
                    XSelectInput(m_display, requestor, PropertyChangeMask);
                    const long size = 1 << 20;
                    XChangeProperty(m_display, requestor, property, XInternAtom(m_display, "INCR", False), 32,
                                    PropModeReplace, reinterpret_cast<const unsigned char *>(&size), 1);
                    XEvent notify{};
                    notify.xselection = {SelectionNotify, 0, True, m_display, requestor, request.selection,
                                         request.target, property, request.time};
                    XSendEvent(m_display, requestor, False, NoEventMask, &notify);
                } else if (event.type == PropertyNotify && event.xproperty.window == requestor &&
                           event.xproperty.atom == property && event.xproperty.state == PropertyDelete) {
                    pieceWanted = true;
                }
            }
            if (pieceWanted && std::chrono::steady_clock::now() >= nextPiece) {
                XChangeProperty(m_display, requestor, property, type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char *>("t"), 1);
                pieceWanted = false;
                ++m_pieces;
                nextPiece = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
            }
            XFlush(m_display);
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            poll(&fd, 1, 20);
        }
    }

    Display *m_display = nullptr;
    Window m_window = None;
    std::thread m_serving;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_pieces = 0;
};

// A window in front that owns PRIMARY and, before it answers each request for it, sends the
// requesting window `storm` client messages of its own (as a misbehaving client could, by the
// thousand). It serves from a thread and a connection of its own.
class StormingOwner {
public:
    explicit StormingOwner(int storm)
        : m_storm(storm)
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 200, 100, 0, 0, 0);
        XClassHint hint{const_cast<char *>("storming-owner"), const_cast<char *>("StormingOwner")};
        XSetClassHint(m_display, m_window, &hint);
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    ~StormingOwner()
    {
        m_stop = true;
        if (m_serving.joinable())
            m_serving.join();
        if (m_display)
            XCloseDisplay(m_display);
    }
    Window window() const { return m_window; }
    bool owns()
    {
        XSetSelectionOwner(m_display, XA_PRIMARY, m_window, CurrentTime);
        const bool owned = XGetSelectionOwner(m_display, XA_PRIMARY) == m_window;
        m_serving = std::thread([this] { serve(); });
        return owned;
    }
    int answered() const { return m_answered; }
    static constexpr const char *text = "the selected words";

private:
    void serve()
    {
        const Atom storm = XInternAtom(m_display, "_STORM", False);
        while (!m_stop) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type != SelectionRequest)
                    continue;
                const XSelectionRequestEvent request = event.xselectionrequest;
                for (int i = 0; i < m_storm; ++i) {
                    XEvent message{};
                    message.xclient.type = ClientMessage;
                    message.xclient.window = request.requestor;
                    message.xclient.message_type = storm;
                    message.xclient.format = 32;
                    message.xclient.data.l[0] = i;
                    XSendEvent(m_display, request.requestor, False, NoEventMask, &message);
                }
                XChangeProperty(m_display, request.requestor, request.property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(text), int(std::strlen(text)));
                XEvent notify{};
                notify.xselection = {SelectionNotify, 0, True, m_display, request.requestor, request.selection,
                                     request.target, request.property, request.time};
                XSendEvent(m_display, request.requestor, False, NoEventMask, &notify);
                XFlush(m_display);
                ++m_answered;
            }
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            poll(&fd, 1, 20);
        }
    }

    const int m_storm;
    Display *m_display = nullptr;
    Window m_window = None;
    std::thread m_serving;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_answered = 0;
};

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

// An owner that sends its selection a byte at a time, each piece within the wait for the next
// one but without end, keeps the enhancement waiting for the read's deadline and no longer.
TEST(SelectionReaderX11, ASelectionSentWithoutEndIsGivenUpAtItsDeadline)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X server";
    TricklingOwner owner;
    ASSERT_NE(owner.window(), Window(None));
    // In front, as the window manager says (or with the focus, without one).
    QProcess::execute(u"xdotool"_qs, {u"windowactivate"_qs, u"--sync"_qs, QString::number(owner.window())});
    QProcess::execute(u"xdotool"_qs, {u"windowfocus"_qs, u"--sync"_qs, QString::number(owner.window())});
    ASSERT_TRUE(owner.owns());
    auto reader = talvoro::platform::makeX11SelectionReader();

    QElapsedTimer took;
    took.start();
    EXPECT_EQ(readSelection(*reader), std::nullopt);
    EXPECT_LT(took.elapsed(), 5000); // a hang, not a speed: the owner never ends
    EXPECT_GE(owner.piecesSent(), 1); // it was read, not passed over as another window's
}

// Client messages another client sends the reader's window while it waits are dropped as they
// come: they once stayed queued on the reader's connection, some 140 MB more at every read of a
// storm, and each wait looked through all of them again.
TEST(SelectionReaderX11, EventsOfOtherClientsDoNotPileUpOnItsConnection)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X server";
    constexpr int storm = 10000;
    StormingOwner owner(storm);
    ASSERT_NE(owner.window(), Window(None));
    QProcess::execute(u"xdotool"_qs, {u"windowactivate"_qs, u"--sync"_qs, QString::number(owner.window())});
    QProcess::execute(u"xdotool"_qs, {u"windowfocus"_qs, u"--sync"_qs, QString::number(owner.window())});
    ASSERT_TRUE(owner.owns());
    auto reader = talvoro::platform::makeX11SelectionReader();
    for (int read = 1; read <= 3; ++read) {
        SCOPED_TRACE(read);
        EXPECT_EQ(readSelection(*reader), QString::fromLatin1(StormingOwner::text));
        EXPECT_EQ(owner.answered(), read);
        // What is left is at most the little that came after the answer (nothing, here).
        EXPECT_LT(reader->queuedEvents(), storm / 100);
    }
}
