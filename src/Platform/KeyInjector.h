#pragma once

#include <memory>

namespace talvoro::platform {

// Synthetic key presses into whatever window has the focus (XTest on X11). "Trusted" means
// the desktop lets this process send them: an X server with the XTest extension.
class KeyInjector {
public:
    virtual ~KeyInjector() = default;
    virtual bool isTrusted() const = 0;
    // Control down, V down, V up, Control up; Control is held for the first three.
    virtual bool sendPaste() = 0;
    virtual bool sendReturn() = 0;
    // Whether some window of any application has the input focus.
    virtual bool hasFocusedWindow() const = 0;
};

// XTest on the display in $DISPLAY; untrusted when there is none (Wayland without X, a
// server without XTest).
std::shared_ptr<KeyInjector> makeX11KeyInjector();

} // namespace talvoro::platform
