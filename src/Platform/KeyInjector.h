#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

namespace talvoro::platform {

// The key combinations that make an application paste.
enum class PasteKeys {
    controlV,      // most applications
    controlShiftV, // terminals (Ctrl+V is a control character there)
    shiftInsert,   // xterm and terminals like it: pastes the PRIMARY selection
};

// Synthetic key presses into whatever window has the focus (XTest on X11). "Trusted" means
// the desktop lets this process send them: an X server with the XTest extension.
class KeyInjector {
public:
    virtual ~KeyInjector() = default;
    virtual bool isTrusted() const = 0;
    // The modifiers down, the key down and up, the modifiers up (in reverse order).
    virtual bool sendPaste(PasteKeys keys = PasteKeys::controlV) = 0;
    virtual bool sendReturn() = 0;
    // Types the text key by key, as if the user typed it: characters the keyboard layout
    // lacks are mapped for the moment to spare key codes, which are freed afterwards. Line
    // feeds are Return and tabs Tab. Runs with lent codes wait a moment before and after
    // their keys, for the applications to read the changed map. False when not everything
    // could be typed (untrusted, or no spare key code for a character that needs one); the
    // text may then be typed in part.
    virtual QCoro::Task<bool> typeText(QString text) = 0;
    // Whether some window of any application has the input focus.
    virtual bool hasFocusedWindow() const = 0;
    // Whether the keys reach a Wayland session's native windows, not only X clients (XTest
    // reaches XWayland's windows only).
    virtual bool reachesNativeWindows() const { return false; }
};

class SyntheticKeys;

// XTest on the display in $DISPLAY; untrusted when there is none (Wayland without X, a
// server without XTest). A keystroke goes out without the modifier keys the server has down
// (the user still holding the dictation key): they are let go of before it and pressed again
// after it. Every key event it sends is noted in `synthetic`, for the global input.
std::shared_ptr<KeyInjector> makeX11KeyInjector(std::shared_ptr<SyntheticKeys> synthetic = {});

// An injector that records what it is asked to send.
class FakeKeyInjector final : public KeyInjector {
public:
    bool trusted = true;
    bool focused = true;
    bool native = false;
    int pastes = 0, returns = 0;
    PasteKeys lastPasteKeys = PasteKeys::controlV;
    QString typed;

    bool isTrusted() const override { return trusted; }
    bool sendPaste(PasteKeys keys) override
    {
        ++pastes;
        lastPasteKeys = keys;
        return trusted;
    }
    bool sendReturn() override
    {
        ++returns;
        return trusted;
    }
    QCoro::Task<bool> typeText(QString text) override
    {
        if (!trusted)
            co_return false;
        typed += text;
        co_return true;
    }
    bool hasFocusedWindow() const override { return focused; }
    bool reachesNativeWindows() const override { return native && trusted; }
};

} // namespace talvoro::platform
