#pragma once

#include "Platform/Clock.h"
#include "Platform/FrontApplication.h"
#include "Platform/HeldKeys.h"
#include "Platform/KeyInjector.h"
#include "Platform/Settings.h"
#include "Platform/SystemClipboard.h"
#include "Platform/TaskScope.h"
#include "Dictation/DictationSession.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <list>
#include <memory>

namespace talvoro {

// How the window in front is made to paste.
struct PasteStyle {
    platform::PasteKeys keys = platform::PasteKeys::controlV;
    // The window pastes the PRIMARY selection (xterm and its kind): the text is offered there
    // too, beside the clipboard.
    bool usesPrimarySelection = false;

    bool operator==(const PasteStyle &) const = default;

    // From the window's WM_CLASS (class or instance, letter case ignored): terminals paste with
    // Ctrl+Shift+V, xterm-like ones with Shift+Insert from PRIMARY, everything else with Ctrl+V.
    static PasteStyle forWindow(const QString &windowClass, const QString &windowInstance);
};

// Delivers finished text into the front application: puts it on the clipboard, sends the
// window's paste keys (or runs the configured paste command), and puts the earlier clipboard
// back 0.6 s later. With "type the text" on it types the text key by key instead and leaves
// the clipboard alone. When nothing can be sent the transcript stays on the clipboard, so it
// is never lost.
//
// Its keys wait until the user's keys are up (the dictation key of a tap that stopped the
// recording may still be down when a fast engine has answered), for at most 1 s; after that
// they go anyway, and the key injector lets go of held modifiers for the keystroke where the
// platform allows it.
class CursorPaster final : public DictationPaster {
public:
    enum class Outcome { pasted, leftOnClipboard };

    // The paste command as an argument vector, run without a shell.
    // Types the text instead of pasting it (for windows where no paste shortcut works). The
    // paste command, when on, comes first.
    static QStringList defaultPasteCommand();
    static constexpr int restoreDelayMs = 600;
    static constexpr std::chrono::milliseconds longestKeyWait{1000};
    static constexpr std::chrono::milliseconds keyWaitStep{15};

    using Snapshot = platform::SystemClipboard::Snapshot; // (MIME type, data), in order

    // `front` tells the window in front; without one every window gets Ctrl+V. `clipboard` is
    // the session's clipboard (the compositor's in a Wayland session); without one, Qt's.
    CursorPaster(platform::Settings &settings, platform::Clock &clock, platform::KeyInjector &keys,
                 platform::FrontApplicationSource *front = nullptr, platform::SystemClipboard *clipboard = nullptr);
    ~CursorPaster();

    // Which keys the user holds (the hotkey layer, built after the paster); none: no wait.
    void setHeldKeys(const platform::HeldKeys *keys) { m_heldKeys = keys; }

    // Returns once the paste was sent (a paste command has ended; it runs without blocking
    // the main thread, at most 3 s).
    QCoro::Task<Outcome> pasteAtCursor(QString text);
    void pressEnter() override;
    QCoro::Task<bool> pasteText(QString text) override;

    // Qt's clipboard (or the PRIMARY selection) as it is, and put back.
    static Snapshot takeSnapshot(bool primarySelection = false);
    static void restoreSnapshot(const Snapshot &snapshot, bool primarySelection = false);

    bool hasPendingRestore() const { return m_pendingRestore && m_pendingRestore->isActive(); }

private:
    PasteStyle frontWindowStyle() const;
    QCoro::Task<bool> pasteUsingCommand();
    // Returns once the user's keys are up, or after longestKeyWait.
    QCoro::Task<> waitForKeysUp();

    platform::Settings &m_settings;
    platform::Clock &m_clock;
    platform::KeyInjector &m_keys;
    platform::FrontApplicationSource *m_front;
    const platform::HeldKeys *m_heldKeys = nullptr;
    std::list<quint64> m_keyWaits; // the pastes waiting for the keys, first come first
    quint64 m_nextKeyWait = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // for a wait given up after us
    std::shared_ptr<platform::SystemClipboard> m_ownClipboard; // Qt's, when none was given
    platform::SystemClipboard *m_clipboard;
    platform::Clock::TimerHandle m_pendingRestore;
    Snapshot m_pendingSnapshot;
    std::optional<Snapshot> m_pendingPrimary; // set when PRIMARY was taken over
    platform::TaskScope m_tasks;
};

// Whether a paste can land: true without the right to send keys (the answer errs on the side
// of pasting), false when no window has the focus.
struct PasteEligibilityService {
    static bool isPastePossible(platform::KeyInjector &keys);
};

} // namespace talvoro
