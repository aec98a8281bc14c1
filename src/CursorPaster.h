#pragma once

#include "Platform/Clock.h"
#include "Platform/KeyInjector.h"
#include "Platform/Settings.h"
#include "Platform/TaskScope.h"
#include "Whisper/DictationSession.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace talvoro {

// Delivers finished text into the front application: puts it on the clipboard, sends
// Ctrl+V (or runs the configured paste command), and puts the earlier clipboard back 0.6 s
// later. When no paste can be sent the transcript stays on the clipboard, so it is never lost.
class CursorPaster final : public DictationPaster {
public:
    enum class Outcome { pasted, leftOnClipboard };

    static inline const QString preserveKey = QStringLiteral("preserveTranscriptInClipboard");
    static inline const QString useCommandKey = QStringLiteral("UseAppleScriptPaste");
    // The paste command as an argument vector, run without a shell.
    static inline const QString commandKey = QStringLiteral("PasteCommand");
    static QStringList defaultPasteCommand();
    static constexpr int restoreDelayMs = 600;

    using Snapshot = QList<QPair<QString, QByteArray>>; // (MIME type, data), in order

    CursorPaster(platform::Settings &settings, platform::Clock &clock, platform::KeyInjector &keys);
    ~CursorPaster();

    // Returns once the paste was sent (a paste command has ended; it runs without blocking
    // the main thread, at most 3 s).
    QCoro::Task<Outcome> pasteAtCursor(QString text);
    void pressEnter() override;
    QCoro::Task<bool> pasteText(QString text) override;

    static Snapshot takeSnapshot();
    static void restoreSnapshot(const Snapshot &snapshot);

    bool hasPendingRestore() const { return m_pendingRestore && m_pendingRestore->isActive(); }

private:
    bool pasteUsingCommandV();
    QCoro::Task<bool> pasteUsingCommand();

    platform::Settings &m_settings;
    platform::Clock &m_clock;
    platform::KeyInjector &m_keys;
    platform::Clock::TimerHandle m_pendingRestore;
    Snapshot m_pendingSnapshot;
    platform::TaskScope m_tasks;
};

// Whether a paste can land: true without the right to send keys (the answer errs on the side
// of pasting), false when no window has the focus.
struct PasteEligibilityService {
    static bool isPastePossible(platform::KeyInjector &keys);
};

} // namespace talvoro
