#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

// A headless sway session of a test's own, with the lines of its configuration the test gives
// (key bindings that run our command line), and a session bus both it and the test can use.
namespace onboardingrun {

// A session bus that also lets in the sway session's user: sway runs its bindings' commands as
// that user, and they must reach the program under test. Stopped with the object.
class SharedSessionBus {
public:
    SharedSessionBus();
    ~SharedSessionBus();
    SharedSessionBus(const SharedSessionBus &) = delete;
    SharedSessionBus &operator=(const SharedSessionBus &) = delete;

    // Empty while it runs, else why it does not.
    const QString &error() const { return m_error; }
    QString address() const { return QStringLiteral("unix:path=") + m_socket; }

private:
    QString m_folder;
    QString m_socket;
    QProcess m_daemon;
    QString m_error;
};

// sway with XWayland, run as the user of the test desktop's sway (sway refuses root), with the
// configuration `lines`. Its bindings' commands run with `commandEnvironment` added to sway's
// own. Its XWayland lets this process's user in, so the program under test can be started on
// it as the README says (QT_QPA_PLATFORM=xcb, DISPLAY its XWayland). Stopped with the object.
class PrivateSway {
public:
    PrivateSway(const QStringList &lines, const QMap<QString, QString> &commandEnvironment);
    ~PrivateSway();
    PrivateSway(const PrivateSway &) = delete;
    PrivateSway &operator=(const PrivateSway &) = delete;

    const QString &error() const { return m_error; }
    const QString &waylandSocket() const { return m_waylandSocket; }
    const QString &swaySocket() const { return m_swaySocket; }
    const QString &xDisplay() const { return m_xDisplay; }
    // What sway printed (its log), for a failure's message.
    QString log();

private:
    QString m_folder;
    QProcess m_sway;
    QString m_error;
    QString m_waylandSocket, m_swaySocket, m_xDisplay;
    QString m_log;
};

} // namespace onboardingrun
