#pragma once

#include <QList>

#include <chrono>

namespace talvoro::platform {

// The key events this process sends to the X server itself (XTest), so that the global input
// does not take them for the user's: XInput2 reports them like any other key. A paste's Ctrl
// press is then no press of a Left Control hotkey, and letting go of a held Super for a
// keystroke, and pressing it again after, is no tap of it. The key injector and the global
// input of one desktop share one; the injector notes its modifier keys, the only ones the
// global input reports.
class SyntheticKeys {
public:
    // Notes a key event about to be sent: an X key code, down or up.
    void willSend(unsigned int keycode, bool down);
    // Whether a key event just seen is one of ours: the oldest such event noted less than a
    // second ago is taken off the list (the server sends nothing for some of them, such as a
    // press of a key its device already has down, so unmatched ones expire).
    bool takeIfOurs(unsigned int keycode, bool down);

private:
    void forgetExpired();

    struct Sent {
        unsigned int keycode;
        bool down;
        std::chrono::steady_clock::time_point at;
    };
    QList<Sent> m_sent;
};

} // namespace talvoro::platform
