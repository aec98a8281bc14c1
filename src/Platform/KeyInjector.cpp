#include "Platform/KeyInjector.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <mutex>

namespace talvoro::platform {

namespace {

class X11KeyInjector final : public KeyInjector {
public:
    X11KeyInjector()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        int event = 0, error = 0, major = 0, minor = 0;
        m_hasXTest = XTestQueryExtension(m_display, &event, &error, &major, &minor);
    }
    ~X11KeyInjector() override
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool isTrusted() const override { return m_display && m_hasXTest; }

    bool sendPaste() override
    {
        if (!isTrusted())
            return false;
        const KeyCode control = XKeysymToKeycode(m_display, XK_Control_L);
        const KeyCode v = XKeysymToKeycode(m_display, XK_v);
        if (!control || !v)
            return false;
        XTestFakeKeyEvent(m_display, control, True, CurrentTime);
        XTestFakeKeyEvent(m_display, v, True, CurrentTime);
        XTestFakeKeyEvent(m_display, v, False, CurrentTime);
        XTestFakeKeyEvent(m_display, control, False, CurrentTime);
        XFlush(m_display);
        return true;
    }

    bool sendReturn() override
    {
        if (!isTrusted())
            return false;
        const KeyCode enter = XKeysymToKeycode(m_display, XK_Return);
        if (!enter)
            return false;
        XTestFakeKeyEvent(m_display, enter, True, CurrentTime);
        XTestFakeKeyEvent(m_display, enter, False, CurrentTime);
        XFlush(m_display);
        return true;
    }

    bool hasFocusedWindow() const override
    {
        if (!m_display)
            return false;
        Window focus = None;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        return focus != None && focus != PointerRoot;
    }

private:
    Display *m_display = nullptr;
    bool m_hasXTest = false;
};

} // namespace

std::shared_ptr<KeyInjector> makeX11KeyInjector()
{
    return std::make_shared<X11KeyInjector>();
}

} // namespace talvoro::platform
