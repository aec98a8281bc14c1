#pragma once

#include "Platform/KeyEventTime.h"
#include "Platform/NotificationCenter.h"

#include <QObject>
#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QtDBus/QDBusAbstractAdaptor>
#include <QtDBus/QDBusConnection>

#include <vector>

namespace talvoro {

// What an intent gives back to whoever ran it.
struct IntentResult {
    QString dialog;
};

// The two actions the desktop can run inside the running application without bringing it to
// the front (over D-Bus, from a desktop-entry action or `talvoro --toggle-recorder`).
struct ToggleMiniRecorderIntent {
    static inline const QString title = QStringLiteral("Toggle Talvoro Recorder");
    static inline const QString description =
        QStringLiteral("Start or stop the Talvoro mini recorder for voice transcription.");
    static constexpr bool openAppWhenRun = false;
    // Posts "toggleMiniRecorder"; the recorder acts on it asynchronously. Never fails.
    IntentResult perform(platform::NotificationCenter &center) const;
};

struct DismissMiniRecorderIntent {
    static inline const QString title = QStringLiteral("Dismiss Talvoro Recorder");
    static inline const QString description =
        QStringLiteral("Dismiss the Talvoro mini recorder and cancel any active recording.");
    static constexpr bool openAppWhenRun = false;
    IntentResult perform(platform::NotificationCenter &center) const;
};

// Declared for the intents' callers; nothing raises it.
enum class IntentError { appNotAvailable, serviceNotAvailable };
QString errorDescription(IntentError error);

// The published shortcuts with their phrases. "${applicationName}" stands for the name.
struct AppShortcut {
    enum class Intent { toggleMiniRecorder, dismissMiniRecorder };
    Intent intent;
    QString shortTitle;
    QString systemImageName;
    QStringList phrases;
};

struct AppShortcuts {
    static inline const QString applicationNameToken = QStringLiteral("${applicationName}");
    static std::vector<AppShortcut> appShortcuts();
    // Publishes the intents to the desktop: registers the D-Bus object below on the session
    // bus, posting to the centre. Called once at the end of start-up. Returns false when there
    // is no session bus.
    static bool updateAppShortcutParameters(platform::NotificationCenter &center);
};

// The session-bus face of the intents: object "/com/tamsek/Talvoro/Intents", interface
// "com.tamsek.Talvoro.Intents", under the running instance's well-known name
// (SingleInstance::defaultServiceName(): "com.tamsek.Talvoro" for the default profile).
class IntentsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tamsek.Talvoro.Intents")
public:
    static inline const QString objectPath = QStringLiteral("/com/tamsek/Talvoro/Intents");
    static inline const QString interfaceName = QStringLiteral("com.tamsek.Talvoro.Intents");

    // The intents post their notifications on the centre.
    IntentsAdaptor(QObject *parent, platform::NotificationCenter &center);

    // Registers an adaptor on `connection`; false when the object path is taken.
    static bool registerOn(QDBusConnection connection, QObject *owner, platform::NotificationCenter &center);

public slots:
    QString ToggleRecorder();
    QString DismissRecorder();
    // The dictation hotkey went down / up, for a desktop whose own key binding runs our
    // command line: a tap starts hands-free dictation (the next tap ends it), a hold is
    // push-to-talk.
    QString HotkeyPress();
    QString HotkeyRelease();
    // The same, with the time the key went down or up: the machine's monotonic clock in
    // milliseconds when the command ran. The hold is measured between these times, however
    // late (or in whichever order) the two calls arrive.
    QString HotkeyPressAt(qlonglong monotonicMilliseconds);
    QString HotkeyReleaseAt(qlonglong monotonicMilliseconds);
    QStringList Shortcuts();

private:
    platform::NotificationCenter &m_center;
};

// `talvoro --toggle-recorder` / `--dismiss-recorder` / `--hotkey-press` / `--hotkey-release`:
// runs the intent in the running application and prints its dialog. Returns the process exit status, or -1 when the
// arguments name no intent. `startedAt`: the monotonic clock when the command started, which
// the key's down and up carry to the running instance.
int runIntentCommand(const QStringList &arguments,
                     platform::KeyEventTime startedAt = platform::KeyEventTime::monotonicNow());

// The switches that run an intent in the running instance, with what each does, for
// `talvoro --help`.
QList<QPair<QString, QString>> intentCommandSwitches();

} // namespace talvoro
