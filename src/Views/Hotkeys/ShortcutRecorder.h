#pragma once

#include "Platform/Shortcut.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace talvoro {

namespace platform {
class GlobalShortcuts;
}

// The shortcut recorder control of the settings page, without its look: it shows the
// combination stored for one name, and while recording takes the next key combination the
// user presses in the field (global shortcuts are paused meanwhile, so that the current
// combination does not fire instead). Escape stops recording, Backspace or Delete clears.
class ShortcutRecorder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page's shortcut model makes the recorders over the named shortcuts")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString shortcutText READ shortcutText NOTIFY shortcutChanged)
    Q_PROPERTY(bool hasShortcut READ hasShortcut NOTIFY shortcutChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
public:
    explicit ShortcutRecorder(platform::GlobalShortcuts &shortcuts, QObject *parent = nullptr);
    ~ShortcutRecorder() override;

    QString name() const { return m_name; }
    void setName(const QString &name);
    QString shortcutText() const;
    bool hasShortcut() const;
    bool isRecording() const { return m_recording; }
    QString message() const { return m_message; }

    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void clear();
    // A key press in the field while recording (Qt key and keyboard modifiers, as QML's
    // KeyEvent gives them). Returns whether the event was taken.
    Q_INVOKABLE bool keyPressed(int qtKey, int qtModifiers);

signals:
    void nameChanged();
    void shortcutChanged();
    void isRecordingChanged();
    void messageChanged();

private:
    void setMessage(const QString &message);
    platform::GlobalShortcuts &m_shortcuts;
    QString m_name;
    bool m_recording = false;
    QString m_message;
};

} // namespace talvoro
