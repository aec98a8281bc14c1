#include "AppIntents/AppIntents.h"
#include "Notifications/AppNotifications.h"
#include "Platform/KeyEventTime.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SingleInstance.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusReply>

#include <gtest/gtest.h>

using namespace talvoro;

TEST(AppIntentsTests, IntentsPostTheirNotificationsAndNeverFail)
{
    platform::NotificationCenter center;
    QObject context;
    QStringList seen;
    center.addObserver(QString(), &context, [&](const platform::Notification &n) { seen << n.name; });
    EXPECT_EQ(ToggleMiniRecorderIntent{}.perform(center).dialog, "Talvoro recorder toggled");
    EXPECT_EQ(ToggleMiniRecorderIntent{}.perform(center).dialog, "Talvoro recorder toggled");
    EXPECT_EQ(DismissMiniRecorderIntent{}.perform(center).dialog, "Talvoro recorder dismissed");
    EXPECT_EQ(seen, (QStringList{AppNotification::toggleMiniRecorder, AppNotification::toggleMiniRecorder,
                                 AppNotification::dismissMiniRecorder}));
    EXPECT_FALSE(ToggleMiniRecorderIntent::openAppWhenRun);
    EXPECT_FALSE(DismissMiniRecorderIntent::openAppWhenRun);
    EXPECT_EQ(errorDescription(IntentError::appNotAvailable), "Talvoro app is not available");
    EXPECT_EQ(errorDescription(IntentError::serviceNotAvailable), "Talvoro recording service is not available");
}

TEST(AppIntentsTests, ShortcutsKeepTheirOrderAndNameTheAppOnce)
{
    const auto shortcuts = AppShortcuts::appShortcuts();
    ASSERT_EQ(shortcuts.size(), 2u);
    EXPECT_EQ(shortcuts[0].shortTitle, "Toggle Recorder");
    EXPECT_EQ(shortcuts[0].systemImageName, "mic.circle");
    EXPECT_EQ(shortcuts[1].shortTitle, "Dismiss Recorder");
    EXPECT_EQ(shortcuts[1].systemImageName, "xmark.circle");
    ASSERT_EQ(shortcuts[0].phrases.size(), 6);
    ASSERT_EQ(shortcuts[1].phrases.size(), 4);
    EXPECT_EQ(shortcuts[0].phrases[0], "Toggle ${applicationName} recorder");
    EXPECT_EQ(shortcuts[0].phrases[5], "Stop recording in ${applicationName}");
    EXPECT_EQ(shortcuts[1].phrases[3], "Hide ${applicationName} recorder");
    for (const auto &shortcut : shortcuts)
        for (const auto &phrase : shortcut.phrases)
            EXPECT_EQ(phrase.count(AppShortcuts::applicationNameToken), 1) << phrase.toStdString();
}

TEST(AppIntentsTests, RunOverTheSessionBus)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no D-Bus session bus";
    QObject owner;
    platform::NotificationCenter center;
    ASSERT_TRUE(IntentsAdaptor::registerOn(bus, &owner, center));
    QStringList seen;
    center.addObserver(AppNotification::toggleMiniRecorder, &owner, [&](const auto &n) { seen << n.name; });

    // A second connection plays the desktop's part.
    auto caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"intent-caller"_qs);
    const auto call = QDBusMessage::createMethodCall(bus.baseService(), IntentsAdaptor::objectPath,
                                                     IntentsAdaptor::interfaceName, u"ToggleRecorder"_qs);
    auto pending = caller.asyncCall(call);
    QDBusPendingCallWatcher watcher(pending);
    while (!watcher.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QDBusReply<QString> reply = watcher.reply();
    ASSERT_TRUE(reply.isValid()) << reply.error().message().toStdString();
    EXPECT_EQ(reply.value(), "Talvoro recorder toggled");
    EXPECT_EQ(seen, QStringList{AppNotification::toggleMiniRecorder});
    bus.unregisterObject(IntentsAdaptor::objectPath);
    QDBusConnection::disconnectFromBus(u"intent-caller"_qs);
}

// `talvoro --hotkey-press` and `--hotkey-release` (what the desktop's key binding runs, one
// process each) carry the time each command ran, on the machine's monotonic clock, to the
// running instance: the hold is measured between those times however late, or in whichever
// order, the two calls arrive.
TEST(AppIntentsTests, TheHotkeyCommandsCarryTheTimeTheyRan)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no D-Bus session bus";
    // This process is the running instance of the profile the commands are run with.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QString name = platform::SingleInstance::serviceNameForConfigDir(config.path());
    ASSERT_TRUE(bus.registerService(name));
    QObject owner;
    platform::NotificationCenter center;
    ASSERT_TRUE(IntentsAdaptor::registerOn(bus, &owner, center));
    QList<std::pair<QString, QVariant>> seen;
    for (const QString &notification : {QString(AppNotification::hotkeyPressed), QString(AppNotification::hotkeyReleased)})
        center.addObserver(notification, &owner, [&](const platform::Notification &n) {
            seen.append({n.name, n.userInfo.value(AppNotificationKey::monotonicMilliseconds)});
        });

    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    for (const QString argument : {u"--hotkey-press"_qs, u"--hotkey-release"_qs}) {
        SCOPED_TRACE(argument.toStdString());
        const qint64 before = platform::KeyEventTime::monotonicNow().milliseconds;
        QProcess command;
        command.setProcessEnvironment(environment);
        command.start(QStringLiteral(TALVORO_PROGRAM), {argument});
        ASSERT_TRUE(command.waitForStarted(10000));
        // The command waits for this process's answer.
        while (command.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const qint64 after = platform::KeyEventTime::monotonicNow().milliseconds;
        EXPECT_EQ(command.exitCode(), 0) << command.readAll().toStdString();
        ASSERT_FALSE(seen.isEmpty());
        ASSERT_TRUE(seen.last().second.isValid()) << "the call carried no time";
        const qint64 ran = seen.last().second.toLongLong();
        EXPECT_GE(ran, before);
        EXPECT_LE(ran, after);
    }
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].first, AppNotification::hotkeyPressed);
    EXPECT_EQ(seen[1].first, AppNotification::hotkeyReleased);
    bus.unregisterObject(IntentsAdaptor::objectPath);
    bus.unregisterService(name);
}
