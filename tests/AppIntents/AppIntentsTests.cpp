#include "AppIntents/AppIntents.h"
#include "Notifications/AppNotifications.h"
#include "Platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QProcess>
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
