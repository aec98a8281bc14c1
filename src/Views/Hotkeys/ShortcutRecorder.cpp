/*
 * Turns Qt key presses into a stored shortcut for one name. startRecording() switches global
 * shortcuts off; stopRecording(), or the destructor, switches them on again. keyPressed() sorts a
 * press in order: modifiers alone wait, plain Escape, Backspace and Delete act as commands, an
 * unusable combination leaves a message and recording goes on, and a valid one is stored. The
 * shortcut itself lives in GlobalShortcuts, which must outlive the recorder.
 */
#include "Views/Hotkeys/ShortcutRecorder.h"

#include "Platform/GlobalShortcuts.h"

#include <Qt>

namespace talvoro {

using namespace platform;

ShortcutRecorder::ShortcutRecorder(platform::GlobalShortcuts &shortcuts, QObject *parent)
    : QObject(parent),
      m_shortcuts(shortcuts)
{
    // m_name is read when the signal arrives, so a rename needs no new connection.
    connect(&m_shortcuts, &GlobalShortcuts::shortcutChanged, this, [this](const QString &name) {
        if (name == m_name)
            emit shortcutChanged();
    });
}

ShortcutRecorder::~ShortcutRecorder()
{
    // Without this, a recorder destroyed while recording would leave global shortcuts switched
    // off.
    if (m_recording)
        m_shortcuts.setEnabled(true);
}

void ShortcutRecorder::setName(const QString &name)
{
    if (name == m_name)
        return;
    // Ends a recording begun under the old name, so the next key press cannot be stored under the
    // new one.
    stopRecording();
    m_name = name;
    emit nameChanged();
    emit shortcutChanged();
}

QString ShortcutRecorder::shortcutText() const
{
    const auto s = m_shortcuts.shortcut(m_name);
    return s ? s->displayText() : QString();
}

bool ShortcutRecorder::hasShortcut() const
{
    return m_shortcuts.shortcut(m_name).has_value();
}

void ShortcutRecorder::startRecording()
{
    if (m_recording || m_name.isEmpty())
        return;
    m_recording = true;
    m_shortcuts.setEnabled(false);
    setMessage(QStringLiteral("Press a key combination"));
    emit isRecordingChanged();
}

void ShortcutRecorder::stopRecording()
{
    if (!m_recording)
        return;
    m_recording = false;
    m_shortcuts.setEnabled(true);
    emit isRecordingChanged();
}

void ShortcutRecorder::clear()
{
    stopRecording();
    m_shortcuts.reset(m_name);
    setMessage({});
}

bool ShortcutRecorder::keyPressed(int qtKey, int qtModifiers)
{
    if (!m_recording)
        return false;
    // Alt becomes OptionModifier and Meta becomes CommandModifier. Bits not tested here, such as
    // Qt::KeypadModifier, are dropped.
    Modifiers mods = NoModifier;
    if (qtModifiers & Qt::ControlModifier)
        mods |= ControlModifier;
    if (qtModifiers & Qt::AltModifier)
        mods |= OptionModifier;
    if (qtModifiers & Qt::MetaModifier)
        mods |= CommandModifier;
    if (qtModifiers & Qt::ShiftModifier)
        mods |= ShiftModifier;

    switch (qtKey) {
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Shift:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_AltGr:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true; // waiting for the key that goes with them
    default:
        break;
    }
    // Only the bare key is a command: Shift+Escape has a modifier set and goes on to the checks
    // below.
    if (mods == NoModifier && qtKey == Qt::Key_Escape) {
        stopRecording();
        setMessage({});
        return true;
    }
    if (mods == NoModifier && (qtKey == Qt::Key_Backspace || qtKey == Qt::Key_Delete)) {
        clear();
        return true;
    }
    const auto code = keys::keyCodeForQtKey(qtKey);
    if (!code) {
        setMessage(QStringLiteral("This key cannot be used in a shortcut."));
        return true;
    }
    // A lone key or Shift+key would take ordinary typing away; function keys may stand alone.
    if (!(mods & (ControlModifier | OptionModifier | CommandModifier)) && !keys::isFunctionKey(*code)) {
        setMessage(QStringLiteral("Use Ctrl, Alt or Super with this key."));
        return true;
    }
    const Shortcut shortcut(*code, mods);
    // A combination used elsewhere is still stored, and the message names the other users. The
    // recorder's own name is taken out, so pressing its present shortcut again is no conflict.
    QStringList others = m_shortcuts.namesUsing(shortcut);
    others.removeAll(m_name);
    stopRecording();
    m_shortcuts.setShortcut(m_name, shortcut);
    setMessage(others.isEmpty() ? QString()
                                : QStringLiteral("Also used by \"%1\".").arg(others.join(QStringLiteral("\", \""))));
    return true;
}

void ShortcutRecorder::setMessage(const QString &message)
{
    if (message == m_message)
        return;
    m_message = message;
    emit messageChanged();
}

} // namespace talvoro
