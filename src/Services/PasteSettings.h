#pragma once

#include <QObject>

namespace talvoro {

namespace platform {
class Settings;
}

// The paste's three switches: keep the transcript on the clipboard, paste by running the paste
// command, and type the text key by key. The one writer of these settings; every change of a
// stored value is announced, whoever caused it. The paster reads the stored values when it
// pastes.
class PasteSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool preserveTranscriptInClipboard READ preserveTranscriptInClipboard WRITE
                   setPreserveTranscriptInClipboard NOTIFY preserveTranscriptInClipboardChanged)
    Q_PROPERTY(bool usePasteCommand READ usePasteCommand WRITE setUsePasteCommand NOTIFY usePasteCommandChanged)
    Q_PROPERTY(bool typeTextInsteadOfPasting READ typeTextInsteadOfPasting WRITE setTypeTextInsteadOfPasting NOTIFY
                   typeTextInsteadOfPastingChanged)
public:
    explicit PasteSettings(platform::Settings &settings, QObject *parent = nullptr);

    bool preserveTranscriptInClipboard() const;
    void setPreserveTranscriptInClipboard(bool on);
    bool usePasteCommand() const;
    void setUsePasteCommand(bool on);
    bool typeTextInsteadOfPasting() const;
    void setTypeTextInsteadOfPasting(bool on);

signals:
    void preserveTranscriptInClipboardChanged(bool on);
    void usePasteCommandChanged(bool on);
    void typeTextInsteadOfPastingChanged(bool on);

private:
    void follow(const QString &key);

    platform::Settings &m_settings;
    bool m_preserve;
    bool m_useCommand;
    bool m_typeText;
};

} // namespace talvoro
