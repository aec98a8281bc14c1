#pragma once

#include "Platform/GlobalInput.h"

#include <QList>

namespace talvoro::platform {

// Test double of GlobalInput: tests press keys and buttons with the methods below; grabs
// are recorded, and a press of a combination reaches shortcutPressed only while grabbed
// (otherwise it went to the front application, counted in passedThrough).
class FakeGlobalInput : public GlobalInput {
    Q_OBJECT
public:
    using GlobalInput::GlobalInput;

    bool isAvailable() const override { return available; }
    QString unavailableReason() const override { return available ? QString() : reason; }
    void setModifierWatching(bool on) override { watchingModifiers = on; }
    void setMouseWatching(bool on) override { watchingMouse = on; }
    bool grab(const Shortcut &shortcut) override;
    void ungrab(const Shortcut &shortcut) override;

    // The families of the modifier keys pressed and not released, while tellsHeldModifiers.
    std::optional<Modifiers> heldModifiers() override;

    bool isGrabbed(const Shortcut &shortcut) const { return grabs.contains(shortcut); }

    // Modifier key down/up, at the given event time if any; the held families are tracked like a
    // keyboard would.
    void pressModifier(std::uint16_t keyCode, std::optional<KeyEventTime> time = {});
    void releaseModifier(std::uint16_t keyCode, std::optional<KeyEventTime> time = {});
    // A raw flags-changed event, for states a keyboard cannot easily produce.
    void sendModifierEvent(std::uint16_t keyCode, Modifiers modifiers, std::optional<KeyEventTime> time = {});
    void pressButton(int button, bool overOwnWindow = false);
    void releaseButton(int button, bool overOwnWindow = false);
    // A key combination goes down / up: delivered when grabbed, else passed through.
    void pressShortcut(const Shortcut &shortcut);
    void releaseShortcut(const Shortcut &shortcut);

    bool available = true;
    QString reason = QStringLiteral("Global input is not available.");
    bool watchingModifiers = false;
    bool watchingMouse = false;
    bool tellsHeldModifiers = true;
    QList<Shortcut> grabs;        // one entry per grabbed combination
    QList<Shortcut> refusedGrabs; // grab() answers false for these
    int passedThrough = 0;

private:
    Modifiers heldFamilies() const;

    QList<std::uint16_t> m_heldModifierKeys;
};

} // namespace talvoro::platform
