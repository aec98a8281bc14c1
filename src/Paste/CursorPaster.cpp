#include "Paste/CursorPaster.h"
#include "Models/SettingsSchema.h"

#include <QCoroProcess>
#include <QProcess>
#include <QStandardPaths>

namespace talvoro {

namespace {

// Terminal emulators by WM_CLASS class or instance, in lower case. Ctrl+V sends a control
// character there; these paste the clipboard with Ctrl+Shift+V.
const QStringList clipboardTerminals = {
    u"gnome-terminal"_qs, u"gnome-terminal-server"_qs, u"org.gnome.terminal"_qs, u"org.gnome.console"_qs,
    u"kgx"_qs, u"konsole"_qs, u"org.kde.konsole"_qs, u"yakuake"_qs, u"xfce4-terminal"_qs, u"lxterminal"_qs,
    u"mate-terminal"_qs, u"qterminal"_qs, u"terminator"_qs, u"tilix"_qs, u"com.gexperts.tilix"_qs,
    u"alacritty"_qs, u"kitty"_qs, u"wezterm"_qs, u"org.wezfurlong.wezterm"_qs, u"sakura"_qs,
    u"terminology"_qs, u"guake"_qs, u"tilda"_qs, u"cool-retro-term"_qs, u"deepin-terminal"_qs,
    u"io.elementary.terminal"_qs, u"foot"_qs, u"footclient"_qs, u"roxterm"_qs, u"termite"_qs,
    u"com.raggesilver.blackbox"_qs, u"contour"_qs, u"tabby"_qs, u"hyper"_qs, u"ptyxis"_qs,
    u"org.gnome.ptyxis"_qs,
};
// Terminals whose paste key, Shift+Insert, pastes the PRIMARY selection.
const QStringList primaryTerminals = {
    u"xterm"_qs, u"uxterm"_qs, u"urxvt"_qs, u"rxvt"_qs, u"urxvt-unicode"_qs,
    u"st"_qs, u"st-256color"_qs, u"stterm"_qs, u"eterm"_qs, u"aterm"_qs,
};

} // namespace

PasteStyle PasteStyle::forWindow(const QString &windowClass, const QString &windowInstance)
{
    for (const QString &name : {windowClass.toLower(), windowInstance.toLower()}) {
        if (name.isEmpty())
            continue;
        if (primaryTerminals.contains(name))
            return {platform::PasteKeys::shiftInsert, true};
        if (clipboardTerminals.contains(name))
            return {platform::PasteKeys::controlShiftV, false};
    }
    return {};
}

QStringList CursorPaster::defaultPasteCommand()
{
    return settings::pasteCommand.defaultValue;
}

CursorPaster::CursorPaster(platform::Settings &settings, platform::Clock &clock, platform::KeyInjector &keys,
                           platform::FrontApplicationSource *front, platform::SystemClipboard *clipboard)
    : m_settings(settings),
      m_clock(clock),
      m_keys(keys),
      m_front(front),
      m_ownClipboard(clipboard ? nullptr : platform::makeQtClipboard()),
      m_clipboard(clipboard ? clipboard : m_ownClipboard.get())
{}

CursorPaster::~CursorPaster()
{
    *m_alive = false;
    if (m_pendingRestore)
        m_pendingRestore->cancel();
}

CursorPaster::Snapshot CursorPaster::takeSnapshot(bool primarySelection)
{
    return platform::makeQtClipboard()->snapshot(primarySelection);
}

void CursorPaster::restoreSnapshot(const Snapshot &snapshot, bool primarySelection)
{
    platform::makeQtClipboard()->restore(snapshot, primarySelection);
}

QCoro::Task<bool> CursorPaster::pasteText(QString text)
{
    co_return co_await m_tasks.guard(pasteAtCursor(std::move(text))) == Outcome::pasted;
}

PasteStyle CursorPaster::frontWindowStyle() const
{
    if (!m_front)
        return {};
    const auto front = m_front->frontmostApplication();
    return front ? PasteStyle::forWindow(front->windowClass, front->windowInstance) : PasteStyle{};
}

QCoro::Task<> CursorPaster::waitForKeysUp()
{
    // Pastes asked for while an earlier one waits go after it, in their order. A paste whose
    // caller gives it up while it waits leaves the line.
    const quint64 ticket = m_nextKeyWait++;
    m_keyWaits.push_back(ticket);
    struct LeaveTheLine {
        std::list<quint64> &line;
        quint64 ticket;
        std::shared_ptr<bool> alive;
        ~LeaveTheLine()
        {
            if (*alive)
                line.remove(ticket);
        }
    } leave{m_keyWaits, ticket, m_alive};
    const auto deadline = m_clock.monotonicNow() + longestKeyWait;
    const auto held = [&] { return m_heldKeys && m_heldKeys->areKeysHeld() && m_clock.monotonicNow() < deadline; };
    while (m_keyWaits.front() != ticket || held())
        co_await m_tasks.guard(m_clock.sleep(keyWaitStep));
}

QCoro::Task<CursorPaster::Outcome> CursorPaster::pasteAtCursor(QString text)
{
    // Before anything else, so that pastes in a row keep their order and their clipboard.
    co_await m_tasks.guard(waitForKeysUp());
    const bool preserve = settings::preserveTranscriptInClipboard.get(m_settings);
    const bool useCommand = settings::usePasteCommand.get(m_settings);

    // Typing needs no clipboard: it stays as it is, unless the transcript is to be kept there.
    if (!useCommand && settings::typeTextInsteadOfPasting.get(m_settings)) {
        bool typed = false;
        if (m_keys.isTrusted())
            typed = co_await m_tasks.guard(m_keys.typeText(text));
        if (preserve || !typed)
            m_clipboard->setText(text);
        co_return typed ? Outcome::pasted : Outcome::leftOnClipboard;
    }

    const PasteStyle style = useCommand ? PasteStyle{} : frontWindowStyle();
    // Pastes in quick succession keep the clipboard from before the first of them.
    Snapshot snapshot;
    std::optional<Snapshot> primary;
    if (!preserve) {
        if (hasPendingRestore()) {
            m_pendingRestore->cancel();
            snapshot = m_pendingSnapshot;
            primary = m_pendingPrimary;
        } else {
            snapshot = m_clipboard->snapshot();
        }
        if (style.usesPrimarySelection && !primary)
            primary = m_clipboard->snapshot(true);
    }
    m_pendingRestore.reset();
    m_pendingSnapshot.clear();
    m_pendingPrimary.reset();

    // The clipboard takes the text before the keys are sent: a window that asks for it at
    // once must not get the old contents.
    m_clipboard->setText(text);
    if (style.usesPrimarySelection && m_clipboard->supportsSelection())
        m_clipboard->setText(text, true);

    bool sent = false;
    if (useCommand) {
        sent = co_await m_tasks.guard(pasteUsingCommand());
    } else {
        sent = m_keys.isTrusted() && m_keys.sendPaste(style.keys);
    }
    if (!sent)
        co_return Outcome::leftOnClipboard; // no restore: the transcript must stay reachable

    const bool restorePrimary = primary && !primary->isEmpty();
    if (!preserve && (!snapshot.isEmpty() || restorePrimary)) {
        m_pendingSnapshot = snapshot;
        m_pendingPrimary = primary;
        m_pendingRestore = m_clock.schedule(std::chrono::milliseconds(restoreDelayMs), [this] {
            const Snapshot saved = m_pendingSnapshot;
            const std::optional<Snapshot> savedPrimary = m_pendingPrimary;
            m_pendingSnapshot.clear();
            m_pendingPrimary.reset();
            m_pendingRestore.reset();
            m_clipboard->restore(saved);
            if (savedPrimary)
                m_clipboard->restore(*savedPrimary, true);
        });
    }
    co_return Outcome::pasted;
}

void CursorPaster::pressEnter()
{
    if (m_keys.isTrusted())
        m_keys.sendReturn();
}

QCoro::Task<bool> CursorPaster::pasteUsingCommand()
{
    const QStringList command = settings::pasteCommand.get(m_settings);
    if (command.isEmpty())
        co_return false;
    const QString program = QStandardPaths::findExecutable(command.first());
    if (program.isEmpty())
        co_return false;
    // The process is shared with the wait below, so an owner that goes meanwhile leaves it
    // to end on its own.
    auto process = std::make_shared<QProcess>();
    process->setProgram(program);
    process->setArguments(command.mid(1));
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    // unguarded: its own process, and nothing else, is touched after the wait
    const bool finished = co_await qCoro(process.get()).waitForFinished(std::chrono::milliseconds(3000));
    if (!finished) {
        process->kill();
        co_await qCoro(process.get()).waitForFinished(std::chrono::milliseconds(500)); // unguarded: nothing after it
        co_return false;
    }
    co_return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}

bool PasteEligibilityService::isPastePossible(platform::KeyInjector &keys)
{
    if (!keys.isTrusted())
        return true;
    return keys.hasFocusedWindow();
}

} // namespace talvoro
