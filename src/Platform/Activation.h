#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <memory>

namespace talvoro::platform {

// How the application shows itself on the desktop. Regular: an ordinary application whose
// windows have taskbar entries. Accessory ("menu-bar-only"): the windows carry the
// skip-taskbar and skip-pager hints, so the application lives in its tray item; its windows
// still work when opened.
enum class ActivationPolicy { Regular, Accessory };

class ApplicationActivation {
public:
    virtual ~ApplicationActivation() = default;

    // Applies the policy to every top-level window now and to every window shown later.
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    virtual ActivationPolicy activationPolicy() const = 0;

    // Brings the application to the front, taking the focus from the application in front.
    virtual void activateIgnoringOtherApps() = 0;
    // Shows the window, raises it and gives it the keyboard focus.
    virtual void makeKeyAndOrderFront(QWindow *window) = 0;

};

// The desktop implementation: EWMH state hints on X11 (through Qt's own X connection),
// a plain record of the policy elsewhere.
std::shared_ptr<ApplicationActivation> makeDesktopActivation();

// Test double: records every call, touches no window.
class RecordingActivation : public ApplicationActivation {
public:
    struct Call {
        QString what; // "policy", "activate", "front"
        ActivationPolicy policy = ActivationPolicy::Regular;
        QPointer<QWindow> window;
    };

    void setActivationPolicy(ActivationPolicy policy) override;
    ActivationPolicy activationPolicy() const override { return m_policy; }
    void activateIgnoringOtherApps() override;
    void makeKeyAndOrderFront(QWindow *window) override;

    QList<Call> calls;
    // When set, makeKeyAndOrderFront also shows the window (scene tests watch visibility).
    bool showWindows = false;

private:
    ActivationPolicy m_policy = ActivationPolicy::Regular;
};

// X11 helpers, exposed for tests: whether the window's _NET_WM_STATE holds
// _NET_WM_STATE_SKIP_TASKBAR. False off X11.
bool windowSkipsTaskbar(QWindow *window);

} // namespace talvoro::platform
