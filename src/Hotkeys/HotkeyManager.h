#pragma once

#include "Hotkeys/DictationControl.h"
#include "Platform/Clock.h"
#include "Platform/GlobalInput.h"
#include "Platform/HeldKeys.h"
#include "Platform/KeyEventTime.h"
#include "Platform/TaskScope.h"
#include "Services/HotkeySettings.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace talvoro {

namespace platform {
class GlobalShortcuts;
class NotificationCenter;
class PortalGlobalShortcuts;
class Settings;
} // namespace platform

class MiniRecorderShortcutManager;

// What the hotkey manager works with besides the dictation controller. Null platform members
// are taken from the process-wide instances; without the sound and the toast nothing is played
// or shown; the optional services may stay null.
struct HotkeyEnvironment {
    // Required.
    platform::Settings *settings = nullptr;
    platform::Clock *clock = nullptr;
    platform::GlobalInput *input = nullptr;
    platform::GlobalShortcuts *shortcuts = nullptr;
    // Optional.
    PowerModeControl *powerMode = nullptr;
    // Set in a session where the desktop's key binding runs our command line.
    std::optional<platform::HotkeyCommands> desktopKeyBinding;
    // Reads which key that binding uses from the desktop's configuration (sway); nothing when
    // no binding of our commands is found.
    std::function<QCoro::Task<std::optional<QString>>()> readDesktopBindingKey;
    // Reads whether the desktop's loaded configuration runs another command on the key the
    // instructions bind (desktopKeyBinding's takenKeyCommand); the instructions then say so.
    std::function<QCoro::Task<bool>()> readDesktopKeyTaken;
    // The desktop portal's global shortcuts (Wayland sessions): where it is offered, the
    // manager asks it to bind the dictation shortcut, whose key down and up then act like a
    // custom shortcut's.
    platform::PortalGlobalShortcuts *portal = nullptr;
    // Where a desktop key binding's presses arrive (hotkeyPressed / hotkeyReleased): they act
    // like a custom shortcut's key down and up.
    platform::NotificationCenter *center = nullptr;
    LastTranscriptionActions *lastTranscription = nullptr;
    // The Escape sound (plays only when sound feedback is on) and an info toast.
    std::function<void()> playEscSound;
    std::function<void(const QString &title, double seconds)> showInfoToast;
};

// Turns global input into dictation toggles: up to two trigger keys (a lone modifier key or
// a recorded custom shortcut), the middle mouse button, and the three last-transcription
// shortcuts. A press shorter than 1.7 s latches hands-free dictation until the next press; a
// longer hold is push-to-talk. The hold is measured between the key events' own times where
// their source gives them (the X server's event time, the time a `--hotkey-press` command ran),
// so a key handled late is still timed right, and a key up that reaches us before its key down
// (two commands racing) still ends that press. Owns the recorder-only shortcuts.
//
// It also tells the paste whether the dictation keys are still down (HeldKeys): its trigger
// between its down and up, and on X11 any shortcut modifier the server has down.
class HotkeyManager : public HotkeySettings, public platform::HeldKeys {
    Q_OBJECT
public:
    using HotkeyOption = talvoro::HotkeyOption;

    static constexpr double briefPressThreshold = 1.7;      // seconds
    static constexpr double shortcutCooldownInterval = 0.5; // seconds
    static constexpr qint64 defaultMiddleClickDelay = 200;  // milliseconds

    HotkeyManager(DictationControl &whisperState, HotkeyEnvironment environment = {}, QObject *parent = nullptr);
    ~HotkeyManager() override;

    HotkeyOption selectedHotkey1() const override { return m_selectedHotkey1; }
    HotkeyOption selectedHotkey2() const override { return m_selectedHotkey2; }
    bool isMiddleClickToggleEnabled() const override { return m_isMiddleClickToggleEnabled; }
    qint64 middleClickActivationDelay() const override { return m_middleClickActivationDelay; }
    void setSelectedHotkey1(HotkeyOption option) override;
    void setSelectedHotkey2(HotkeyOption option) override;
    void setMiddleClickToggleEnabled(bool enabled) override;
    void setMiddleClickActivationDelay(qint64 milliseconds) override;

    bool isShortcutConfigured() const;
    void updateShortcutStatus() override;

    std::optional<platform::HotkeyCommands> desktopKeyBinding() const override;

    // The portal's binding of the dictation shortcut is in force, and the key it reports.
    bool isPortalShortcutBound() const override { return m_portalBound; }
    QString portalShortcutTrigger() const override;
    QString desktopBindingKey() const override { return m_desktopBindingKey; }
    void refreshDesktopBinding() override;
    static inline const QString portalShortcutId = QStringLiteral("toggle-dictation");

    bool areKeysHeld() const override;

    bool isGlobalInputAvailable() const override;
    QString globalInputUnavailableReason() const override;

    // Whether the triggers are installed (100 ms after construction).
    bool isMonitoring() const { return m_setupDone; }
    MiniRecorderShortcutManager &miniRecorderShortcutManager() { return *m_miniRecorderShortcutManager; }

private:
    // A key down as kept until its key up: when it was handled (the clock's now) and when it
    // happened, where its source tells.
    struct KeyDown {
        QDateTime handled;
        std::optional<platform::KeyEventTime> happened;
    };
    using EventTime = std::optional<platform::KeyEventTime>;

    bool canProcessHotkeyAction() const;
    void setupHotkeyMonitoring();
    void setupModifierKeyMonitoring();
    void setupMiddleClickMonitoring();
    void setupCustomShortcutMonitoring();
    void removeAllMonitoring();
    void resetKeyStates();
    void handleModifierKeyEvent(const platform::ModifierKeyEvent &event);
    void processKeyPress(bool isKeyPressed, EventTime time);
    void requestToggle();
    void handleCustomShortcutKeyDown(EventTime time = {});
    void handleCustomShortcutKeyUp(EventTime time = {});
    void handleMouseButton(int button, bool pressed, bool overOwnWindow);
    double secondsSince(const QDateTime &then) const;
    // Seconds from a key down to now, or to the key event at `until` by the events' own times.
    double secondsSince(const KeyDown &down, EventTime until) const;

    HotkeyOption m_selectedHotkey1 = HotkeyOption::rightCommand;
    HotkeyOption m_selectedHotkey2 = HotkeyOption::none;
    bool m_isMiddleClickToggleEnabled = false;
    qint64 m_middleClickActivationDelay = defaultMiddleClickDelay;

    DictationControl &m_whisperState;
    HotkeyEnvironment m_env;
    std::unique_ptr<MiniRecorderShortcutManager> m_miniRecorderShortcutManager;

    QMetaObject::Connection m_modifierMonitor;
    QMetaObject::Connection m_mouseMonitor;
    platform::Clock::TimerHandle m_middleClickTask;
    platform::Clock::TimerHandle m_setupTask;
    QObject *m_customShortcutContext = nullptr; // owns this run's custom-shortcut handlers
    bool m_setupDone = false;
    bool m_portalBound = false;
    QString m_desktopBindingKey;
    bool m_desktopKeyTaken = false;
    quint64 m_desktopBindingReads = 0; // only the latest read's answer counts

    bool m_currentKeyState = false;
    std::optional<KeyDown> m_keyPressStartTime;
    bool m_isHandsFreeMode = false;
    platform::Clock::TimerHandle m_fnDebounceTask;
    std::optional<bool> m_pendingFnKeyState;
    std::optional<KeyDown> m_shortcutKeyPressStartTime;
    bool m_isShortcutHandsFreeMode = false;
    bool m_shortcutCurrentKeyState = false;
    std::optional<KeyDown> m_lastShortcutTriggerTime;
    EventTime m_lastShortcutRelease;    // the own time of the last key up that ended a press
    EventTime m_unmatchedShortcutRelease; // a key up that came with no key down: its own may follow
    platform::TaskScope m_tasks; // last: its coroutines end before the members they use go
};

} // namespace talvoro
