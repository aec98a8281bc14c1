#pragma once

#include <QString>

struct _XDisplay;

// The dictation key as a user's keyboard gives it, held for as long as a test says while the
// event loop runs.
namespace onboardingrun {

// Right Super on the X server, through XTest by its own key code (xdotool's keydown of a
// right modifier may press the left one too). Let go of at the end if a test left it down.
class RightSuperOnX11 {
public:
    RightSuperOnX11();
    ~RightSuperOnX11();
    RightSuperOnX11(const RightSuperOnX11 &) = delete;
    RightSuperOnX11 &operator=(const RightSuperOnX11 &) = delete;

    bool isOpen() const { return m_display != nullptr && m_code != 0; }
    // Down, held for holdMs, up.
    void tap(int holdMs);

private:
    void set(bool down);

    _XDisplay *m_display = nullptr;
    unsigned int m_code = 0;
    bool m_down = false;
};

// Super+Space through a virtual keyboard of the Wayland session at `socket` (Super down,
// Space down, held for holdMs, Space up, Super up): the compositor's own key bindings see them
// as a user's. Empty when the keys were sent, else what went wrong.
QString tapSuperSpaceOnWayland(const QString &socket, int holdMs);

} // namespace onboardingrun
