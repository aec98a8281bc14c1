#include "CursorPaster.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QCoroProcess>
#include <QProcess>
#include <QStandardPaths>

namespace talvoro {

QStringList CursorPaster::defaultPasteCommand()
{
    return {u"xdotool"_qs, u"key"_qs, u"--clearmodifiers"_qs, u"ctrl+v"_qs};
}

CursorPaster::CursorPaster(platform::Settings &settings, platform::Clock &clock, platform::KeyInjector &keys)
    : m_settings(settings),
      m_clock(clock),
      m_keys(keys)
{}

CursorPaster::~CursorPaster()
{
    if (m_pendingRestore)
        m_pendingRestore->cancel();
}

CursorPaster::Snapshot CursorPaster::takeSnapshot()
{
    Snapshot snapshot;
    auto *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data)
        return snapshot;
    for (const QString &format : data->formats()) {
        const QByteArray bytes = data->data(format);
        if (!bytes.isNull())
            snapshot.append({format, bytes});
    }
    return snapshot;
}

void CursorPaster::restoreSnapshot(const Snapshot &snapshot)
{
    auto *clipboard = QGuiApplication::clipboard();
    if (!clipboard || snapshot.isEmpty())
        return;
    auto *data = new QMimeData;
    for (const auto &[format, bytes] : snapshot)
        data->setData(format, bytes);
    clipboard->setMimeData(data, QClipboard::Clipboard);
}

QCoro::Task<bool> CursorPaster::pasteText(QString text)
{
    co_return co_await pasteAtCursor(std::move(text)) == Outcome::pasted;
}

QCoro::Task<CursorPaster::Outcome> CursorPaster::pasteAtCursor(QString text)
{
    const auto alive = m_tasks.guard();
    auto *clipboard = QGuiApplication::clipboard();
    const bool preserve = m_settings.boolValue(preserveKey, false);

    // Pastes in quick succession keep the clipboard from before the first of them.
    Snapshot snapshot;
    if (!preserve) {
        if (hasPendingRestore()) {
            m_pendingRestore->cancel();
            snapshot = m_pendingSnapshot;
        } else {
            snapshot = takeSnapshot();
        }
    }
    m_pendingRestore.reset();
    m_pendingSnapshot.clear();

    if (clipboard) {
        auto *data = new QMimeData;
        data->setText(text);
        clipboard->setMimeData(data, QClipboard::Clipboard);
    }

    bool sent = false;
    if (m_settings.boolValue(useCommandKey, false)) {
        sent = co_await pasteUsingCommand();
        if (!alive)
            co_return sent ? Outcome::pasted : Outcome::leftOnClipboard;
    } else {
        sent = pasteUsingCommandV();
    }
    if (!sent)
        co_return Outcome::leftOnClipboard; // no restore: the transcript must stay reachable

    if (!preserve && !snapshot.isEmpty()) {
        m_pendingSnapshot = snapshot;
        m_pendingRestore = m_clock.schedule(std::chrono::milliseconds(restoreDelayMs), [this] {
            const Snapshot saved = m_pendingSnapshot;
            m_pendingSnapshot.clear();
            m_pendingRestore.reset();
            restoreSnapshot(saved);
        });
    }
    co_return Outcome::pasted;
}

void CursorPaster::pressEnter()
{
    if (m_keys.isTrusted())
        m_keys.sendReturn();
}

bool CursorPaster::pasteUsingCommandV()
{
    if (!m_keys.isTrusted())
        return false;
    return m_keys.sendPaste();
}

QCoro::Task<bool> CursorPaster::pasteUsingCommand()
{
    const QStringList command = m_settings.stringListValue(commandKey, defaultPasteCommand());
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
    const bool finished = co_await qCoro(process.get()).waitForFinished(std::chrono::milliseconds(3000));
    if (!finished) {
        process->kill();
        co_await qCoro(process.get()).waitForFinished(std::chrono::milliseconds(500));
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
