#include "HotkeyTaps.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace onboardingrun {

namespace {
// The keys' evdev codes.
constexpr int leftMeta = 125;
constexpr int space = 57;
} // namespace

RightSuperOnX11::RightSuperOnX11()
    : m_display(XOpenDisplay(nullptr))
{
    if (m_display)
        m_code = XKeysymToKeycode(m_display, XK_Super_R);
}

RightSuperOnX11::~RightSuperOnX11()
{
    if (!m_display)
        return;
    if (m_down)
        set(false);
    XCloseDisplay(m_display);
}

void RightSuperOnX11::set(bool down)
{
    XTestFakeKeyEvent(m_display, m_code, down ? True : False, CurrentTime);
    XSync(m_display, False);
    m_down = down;
}

void RightSuperOnX11::tap(int holdMs)
{
    set(true);
    QTest::qWait(holdMs);
    set(false);
}

QString tapSuperSpaceOnWayland(const QString &socket, int holdMs)
{
    QProcess keyboard;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    keyboard.setProcessEnvironment(environment);
    const QString down = QStringLiteral("down"), up = QStringLiteral("up");
    keyboard.start(QStringLiteral(TALVORO_WAYLAND_VIRTUAL_KEYBOARD),
                   {down, QString::number(leftMeta), down, QString::number(space), QStringLiteral("wait"),
                    QString::number(holdMs), up, QString::number(space), up, QString::number(leftMeta)});
    // The event loop runs while the keys are held: the program under test is this process.
    QElapsedTimer waited;
    waited.start();
    while (keyboard.state() != QProcess::NotRunning && waited.elapsed() < holdMs + 10000)
        QTest::qWait(10);
    if (keyboard.state() != QProcess::NotRunning) {
        keyboard.kill();
        keyboard.waitForFinished(5000);
        return QStringLiteral("the virtual keyboard did not end");
    }
    if (keyboard.exitStatus() != QProcess::NormalExit || keyboard.exitCode() != 0)
        return QString::fromUtf8(keyboard.readAllStandardError());
    return {};
}

} // namespace onboardingrun
