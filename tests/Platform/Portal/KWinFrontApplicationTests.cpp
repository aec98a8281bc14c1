/*
 * Runs the KWin front-application source against a fake KWin over the real session bus, so both
 * ends of the D-Bus exchange live in one process and one thread. A test starts the source, which
 * loads and runs its script in the fake. The fake remembers who loaded it and sends window reports
 * back to that address. Since sender and receiver share a thread, each wait has to keep the event
 * loop turning, or the reports are not delivered. Tests that send from a further connection check
 * that the same calls from another sender leave the source's state alone.
 */
#include "Platform/KWinFrontApplication.h"

#include <QCoroTask>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using talvoro::platform::KWinFrontApplicationSource;

namespace {

// KWin's scripting interface on a bus connection of its own: it loads a script file (kept for
// the test to read), runs it on request under KWin 6's path, and then plays the script's part
// by reporting the windows the test activates to whoever loaded it.
class FakeKWin final : public QDBusVirtualObject {
public:
    FakeKWin()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-kwin")))
    {
        // The process id in the name keeps test processes running at the same time on one bus from
        // claiming the same service.
        service = QStringLiteral("org.talvoro.TestKWin.p%1").arg(QCoreApplication::applicationPid());
        // SubPath brings calls for /Scripting and for paths below it, such as /Scripting/Script7,
        // to handleMessage. If either registration fails, registered stays false and the tests
        // stop at their first assertion.
        registered = m_bus.registerService(service) &&
                     m_bus.registerVirtualObject(QStringLiteral("/Scripting"), this, QDBusConnection::SubPath);
    }
    ~FakeKWin() override
    {
        m_bus.unregisterObject(QStringLiteral("/Scripting"));
        m_bus.unregisterService(service);
        // Qt keeps a named connection until it is dropped by name, so without this the next fake
        // would get the old connection back.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-kwin"));
    }

    QString introspect(const QString &) const override { return {}; }

    // Returning true means a reply was sent here; false lets Qt answer the caller with an error.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() == u"loadScript") {
            // A missing argument gives an empty path, the open fails and script keeps its former
            // value, yet the reply still reports success.
            QFile file(message.arguments().value(0).toString());
            if (file.open(QIODevice::ReadOnly))
                script = QString::fromUtf8(file.readAll());
            // The sender's unique bus name becomes the destination for activate() and place(), so
            // these are of use only after a script has been loaded.
            loader = message.service();
            // The id ties the two calls together: 7 is answered here, so run is accepted only on
            // /Scripting/Script7. A caller that builds another path from it leaves running false.
            connection.send(message.createReply(QVariant(int(7))));
            return true;
        }
        if (message.member() == u"run" && message.path() == u"/Scripting/Script7") {
            running = true;
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

    void activate(const QString &resourceClass, const QString &caption, const QString &desktopFile)
    {
        // NoBlock returns before the source has seen the message, so callers must poll for the
        // effect.
        m_bus.call(activation(loader, resourceClass, caption, desktopFile), QDBus::NoBlock);
    }

    // Static and with an explicit destination, so that a test can send the very same message from
    // a connection other than the fake's.
    static QDBusMessage activation(const QString &to, const QString &resourceClass, const QString &caption,
                                   const QString &desktopFile, int pid = 4242)
    {
        auto call = QDBusMessage::createMethodCall(to, KWinFrontApplicationSource::objectPath,
                                                   QStringLiteral("com.tamsek.Talvoro.KWinWindow"),
                                                   QStringLiteral("WindowActivated"));
        // The order and types form the call's signature: four strings, then an int. The class goes
        // twice, as given and in lower case, so "Kate" is followed by "kate".
        call << resourceClass << resourceClass.toLower() << caption << desktopFile << pid;
        return call;
    }

    static QDBusMessage placing(const QString &to, const QString &caption, const QString &geometry)
    {
        auto call = QDBusMessage::createMethodCall(to, KWinFrontApplicationSource::objectPath,
                                                   QStringLiteral("com.tamsek.Talvoro.KWinWindow"),
                                                   QStringLiteral("WindowPlaced"));
        call << caption << geometry;
        return call;
    }
    // As the script reports where the active window is; handled when it returns.
    void place(const QString &caption, const QString &geometry)
    {
        // BlockWithGui runs an event loop while waiting for the answer. A plain block would hold
        // up the thread in which the source has to handle this call.
        m_bus.call(placing(loader, caption, geometry), QDBus::BlockWithGui);
    }

    QString service, script, loader;
    bool registered = false, running = false;

private:
    QDBusConnection m_bus;
};

} // namespace

TEST(KWinFrontApplication, TheScriptReportsTheActivatedWindows)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    FakeKWin kwin;
    ASSERT_TRUE(kwin.registered);
    KWinFrontApplicationSource source(QDBusConnection::sessionBus(), kwin.service);
    EXPECT_FALSE(source.frontmostApplication());

    // waitFor spins the event loop until the task ends, which also lets the fake answer loadScript
    // and run in the meantime.
    ASSERT_TRUE(QCoro::waitFor(source.start()));
    EXPECT_TRUE(kwin.running);
    // The script calls us back by our bus name, on KWin 6 and KWin 5 alike.
    EXPECT_TRUE(kwin.script.contains(QDBusConnection::sessionBus().baseService()));
    // The signal is called windowActivated in KWin 6 and clientActivated in KWin 5; the script has
    // to name both.
    EXPECT_TRUE(kwin.script.contains(u"workspace.windowActivated"));
    EXPECT_TRUE(kwin.script.contains(u"workspace.clientActivated"));

    kwin.activate(u"org.kde.konsole"_qs, u"~ : bash"_qs, u"org.kde.konsole"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.frontmostApplication().has_value(); }, 5000));
    auto front = *source.frontmostApplication();
    EXPECT_EQ(front.windowClass, u"org.kde.konsole"_qs);
    EXPECT_EQ(front.windowTitle, u"~ : bash"_qs);
    EXPECT_EQ(front.processIdentifier, 4242);
    EXPECT_EQ(front.bundleIdentifier, u"org.kde.konsole"_qs);

    // With no desktop file the identifier falls back to the window class as given, "Kate" and not
    // the lower-case "kate".
    kwin.activate(u"Kate"_qs, u"notes.txt — Kate"_qs, QString());
    // Dereferencing the optional in the condition relies on the first activation having filled it
    // already.
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.frontmostApplication()->windowClass == u"Kate"; }, 5000));
    EXPECT_EQ(source.frontmostApplication()->bundleIdentifier, u"Kate"_qs);
    EXPECT_EQ(source.runningApplications().size(), 2);
}

TEST(KWinFrontApplication, WithoutKWinNothingIsReported)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    // Nobody owns this name, so start() has to finish with false instead of hanging or throwing.
    KWinFrontApplicationSource source(QDBusConnection::sessionBus(), u"org.talvoro.NoSuchKWin"_qs);
    EXPECT_FALSE(QCoro::waitFor(source.start()));
    EXPECT_FALSE(source.frontmostApplication());
}

// Another program of the user calls the method as the script would: before the script runs and
// after, it changes nothing. KWin's own reports are kept, bounded in number and length.
TEST(KWinFrontApplication, OnlyKWinIsHeard)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    FakeKWin kwin;
    ASSERT_TRUE(kwin.registered);
    KWinFrontApplicationSource source(QDBusConnection::sessionBus(), kwin.service);
    // A connection of its own has a different unique name, so the source sees a sender other than
    // the fake KWin.
    QDBusConnection spoofer = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"spoofer"_qs);
    ASSERT_TRUE(spoofer.isConnected());
    const QString us = QDBusConnection::sessionBus().baseService();
    const auto spoof = [&](const QString &resourceClass) {
        // The call has been handled when its answer comes.
        const QDBusPendingCall pending = spoofer.asyncCall(FakeKWin::activation(us, resourceClass, u"spoofed"_qs, QString(), 1));
        // An error reply finishes the call too, so a refusal ends the wait. The assertion leaves
        // only the lambda; after a timeout the test goes on, marked as failed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 5000));
    };

    spoof(u"Before"_qs);
    EXPECT_FALSE(source.frontmostApplication());
    ASSERT_TRUE(QCoro::waitFor(source.start()));
    kwin.activate(u"org.kde.konsole"_qs, u"~ : bash"_qs, u"org.kde.konsole"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.frontmostApplication().has_value(); }, 5000));
    spoof(u"org.kde.dolphin"_qs);
    EXPECT_EQ(source.frontmostApplication()->windowClass, u"org.kde.konsole"_qs);
    EXPECT_EQ(source.frontmostApplication()->processIdentifier, 4242);
    // Had the spoofed report been taken, the list would hold two entries.
    EXPECT_EQ(source.runningApplications().size(), 1);

    // KWin itself: the list keeps the last applications that came, each field cut to its bound.
    const qsizetype sent = KWinFrontApplicationSource::maxApplications + 50;
    // Names run from App0 to App(sent - 1), all distinct, so each adds an entry and the list
    // overflows by more than 50, counting the earlier Konsole. The 5000-character caption exceeds
    // the field bound.
    for (qsizetype i = 0; i < sent; ++i)
        kwin.activate(u"App%1"_qs.arg(i), QString(5000, u'x'), QString());
    const QString last = u"App%1"_qs.arg(sent - 1);
    // Messages from one connection arrive in the order sent, so once the last class shows, all the
    // earlier ones have been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.frontmostApplication()->windowClass == last; }, 10000));
    const auto running = source.runningApplications();
    EXPECT_EQ(running.size(), KWinFrontApplicationSource::maxApplications);
    // The newest application stands at the end, which shows that the oldest entries were dropped.
    EXPECT_EQ(running.last().windowClass, last);
    EXPECT_EQ(source.frontmostApplication()->windowTitle.size(), KWinFrontApplicationSource::maxFieldLength);
    QDBusConnection::disconnectFromBus(u"spoofer"_qs);
}

// The script tells where the active window is and the desktop's area; only KWin's reports of
// the right form count, and the last one is kept.
TEST(KWinFrontApplication, TheActiveWindowsPlaceIsReported)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    FakeKWin kwin;
    ASSERT_TRUE(kwin.registered);
    KWinFrontApplicationSource source(QDBusConnection::sessionBus(), kwin.service);
    ASSERT_TRUE(QCoro::waitFor(source.start()));
    EXPECT_TRUE(kwin.script.contains(u"WindowPlaced"));
    EXPECT_TRUE(kwin.script.contains(u"frameGeometry"));
    // A started source has no place to give until the first report comes.
    EXPECT_EQ(QCoro::waitFor(source.frontWindowPlacement()), std::nullopt);

    // The first four numbers of the report, 100,50,600,400, make the window's rectangle; the other
    // four, 0,0,3840,1080, are expected in both of the remaining rectangles.
    const talvoro::platform::WindowPlacement report{QRect(100, 50, 600, 400), QRect(0, 0, 3840, 1080),
                                                    QRect(0, 0, 3840, 1080), u"Report"_qs};
    kwin.place(u"Report"_qs, u"100,50,600,400,0,0,3840,1080"_qs);
    EXPECT_EQ(QCoro::waitFor(source.frontWindowPlacement()), report);
    // Of another form, or from another program: the last place stays.
    for (const QString &broken : {u"1,2,3"_qs, u"a,b,c,d,e,f,g,h"_qs, u"1,2,3,4,5,6,7,8,9"_qs})
        kwin.place(u"Report"_qs, broken);
    QDBusConnection spoofer = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"place-spoofer"_qs);
    ASSERT_TRUE(spoofer.isConnected());
    // The geometry has the right eight numbers, so the sender is the one reason left to ignore it.
    spoofer.call(FakeKWin::placing(QDBusConnection::sessionBus().baseService(), u"Mail"_qs,
                                   u"0,0,10,10,0,0,3840,1080"_qs),
                 QDBus::BlockWithGui);
    // Too few numbers, eight letters, nine numbers and the foreign call have all been handled by
    // now, as each send waited for its answer.
    EXPECT_EQ(QCoro::waitFor(source.frontWindowPlacement()), report);
    QDBusConnection::disconnectFromBus(u"place-spoofer"_qs);
}
