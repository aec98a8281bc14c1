#pragma once

namespace talvoro::platform {

// Whether the user holds keys that would join a synthetic keystroke sent now: a paste's Ctrl+V
// sent while the dictation key (Super) is down arrives as Ctrl+Super+V, which most fields take
// as no paste. The hotkey layer answers: it sees its own key's down and up (the X server's
// events, the desktop binding's press and release commands) and asks the platform which
// modifiers are down where it tells (X11).
class HeldKeys {
public:
    virtual ~HeldKeys() = default;
    // True while such keys are down; false once they are up, and where nothing tells.
    virtual bool areKeysHeld() const = 0;
};

// A double: held while `held` is set; counts the questions.
class FakeHeldKeys final : public HeldKeys {
public:
    bool held = false;
    mutable int asked = 0;
    bool areKeysHeld() const override
    {
        ++asked;
        return held;
    }
};

} // namespace talvoro::platform
