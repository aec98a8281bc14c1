#include "AppIntents/AppIntents.h"

#include "Notifications/AppNotifications.h"
#include "Platform/SingleInstance.h"

#include <QCoreApplication>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>

#include <cstdio>

namespace talvoro {

IntentResult ToggleMiniRecorderIntent::perform(platform::NotificationCenter &center) const
{
    center.post(AppNotification::toggleMiniRecorder);
    return {QStringLiteral("Talvoro recorder toggled")};
}

IntentResult DismissMiniRecorderIntent::perform(platform::NotificationCenter &center) const
{
    center.post(AppNotification::dismissMiniRecorder);
    return {QStringLiteral("Talvoro recorder dismissed")};
}

QString errorDescription(IntentError error)
{
    switch (error) {
    case IntentError::appNotAvailable:
        return QStringLiteral("Talvoro app is not available");
    case IntentError::serviceNotAvailable:
        return QStringLiteral("Talvoro recording service is not available");
    }
    return {};
}

std::vector<AppShortcut> AppShortcuts::appShortcuts()
{
    const QString name = applicationNameToken;
    return {
        {AppShortcut::Intent::toggleMiniRecorder,
         QStringLiteral("Toggle Recorder"),
                        QStringLiteral("mic.circle"),
                                       {u"Toggle "_qs + name + u" recorder"_qs, u"Start "_qs + name + u" recording"_qs,
                                        u"Stop "_qs + name + u" recording"_qs, u"Toggle recorder in "_qs + name,
                                        u"Start recording in "_qs + name, u"Stop recording in "_qs + name}},
         {AppShortcut::Intent::dismissMiniRecorder,
          QStringLiteral("Dismiss Recorder"),
                         QStringLiteral("xmark.circle"),
                                        {u"Dismiss "_qs + name + u" recorder"_qs,
                                         u"Cancel "_qs + name + u" recording"_qs, u"Close "_qs + name + u" recorder"_qs,
                                         u"Hide "_qs + name + u" recorder"_qs}},
         };
}

bool AppShortcuts::updateAppShortcutParameters(platform::NotificationCenter &center)
{
    auto connection = QDBusConnection::sessionBus();
    if (!connection.isConnected())
        return false;
    return IntentsAdaptor::registerOn(connection, QCoreApplication::instance(), center);
}

IntentsAdaptor::IntentsAdaptor(QObject *parent, platform::NotificationCenter &center)
    : QDBusAbstractAdaptor(parent),
      m_center(center)
{}

bool IntentsAdaptor::registerOn(QDBusConnection connection, QObject *owner, platform::NotificationCenter &center)
{
    if (!owner || !connection.isConnected())
        return false;
    // The adaptor lives on a child object of its own so the owner's other D-Bus faces stay apart.
    auto *holder = new QObject(owner);
    holder->setObjectName(QStringLiteral("TalvoroIntents"));
    new IntentsAdaptor(holder, center);
    if (!connection.registerObject(objectPath, holder)) {
        delete holder;
        return false;
    }
    // The well-known name belongs to the single-instance guard on the same connection.
    return true;
}

QString IntentsAdaptor::ToggleRecorder()
{
    return ToggleMiniRecorderIntent{}.perform(m_center).dialog;
}

QString IntentsAdaptor::DismissRecorder()
{
    return DismissMiniRecorderIntent{}.perform(m_center).dialog;
}

QString IntentsAdaptor::HotkeyPress()
{
    m_center.post(AppNotification::hotkeyPressed);
    return QStringLiteral("Talvoro hotkey pressed");
}

QString IntentsAdaptor::HotkeyRelease()
{
    m_center.post(AppNotification::hotkeyReleased);
    return QStringLiteral("Talvoro hotkey released");
}

QString IntentsAdaptor::HotkeyPressAt(qlonglong monotonicMilliseconds)
{
    m_center.post(AppNotification::hotkeyPressed, nullptr,
                  {{AppNotificationKey::monotonicMilliseconds, monotonicMilliseconds}});
    return QStringLiteral("Talvoro hotkey pressed");
}

QString IntentsAdaptor::HotkeyReleaseAt(qlonglong monotonicMilliseconds)
{
    m_center.post(AppNotification::hotkeyReleased, nullptr,
                  {{AppNotificationKey::monotonicMilliseconds, monotonicMilliseconds}});
    return QStringLiteral("Talvoro hotkey released");
}

QStringList IntentsAdaptor::Shortcuts()
{
    QStringList lines;
    for (const auto &shortcut : AppShortcuts::appShortcuts()) {
        for (const auto &phrase : shortcut.phrases) {
            QString text = phrase;
            lines << shortcut.shortTitle + u": "_qs + text.replace(AppShortcuts::applicationNameToken, u"Talvoro"_qs);
        }
    }
    return lines;
}

QList<QPair<QString, QString>> intentCommandSwitches()
{
    return {
        {u"toggle-recorder"_qs, u"Start or stop a dictation in the running Talvoro."_qs},
        {u"hotkey-press"_qs, u"The dictation key went down (for a desktop key binding): a tap starts hands-free "
                             u"dictation, a hold is push-to-talk."_qs},
        {u"hotkey-release"_qs, u"The dictation key went up (for a desktop key binding)."_qs},
        {u"dismiss-recorder"_qs, u"Close the recorder of the running Talvoro."_qs},
    };
}

int runIntentCommand(const QStringList &arguments, platform::KeyEventTime startedAt)
{
    QString method;
    bool timed = false; // the key's own time travels with the call
    if (arguments.contains(u"--toggle-recorder"_qs)) {
        method = QStringLiteral("ToggleRecorder");
    } else if (arguments.contains(u"--dismiss-recorder"_qs)) {
        method = QStringLiteral("DismissRecorder");
    } else if (arguments.contains(u"--hotkey-press"_qs)) {
        method = QStringLiteral("HotkeyPressAt");
        timed = true;
    } else if (arguments.contains(u"--hotkey-release"_qs)) {
        method = QStringLiteral("HotkeyReleaseAt");
        timed = true;
    } else {
        return -1;
    }
    auto connection = QDBusConnection::sessionBus();
    auto call = QDBusMessage::createMethodCall(platform::SingleInstance::defaultServiceName(),
                                               IntentsAdaptor::objectPath, IntentsAdaptor::interfaceName, method);
    if (timed)
        call << qlonglong(startedAt.milliseconds);
    QDBusReply<QString> reply = connection.call(call, QDBus::Block, 5000);
    if (!reply.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(errorDescription(IntentError::appNotAvailable)));
        return 1;
    }
    std::printf("%s\n", qPrintable(reply.value()));
    return 0;
}

} // namespace talvoro
