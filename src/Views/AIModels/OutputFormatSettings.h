#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace talvoro {
class DictationSwitches;
class TranscriptionLanguage;
class VoiceActivityModelStore;
class WhisperPrompt;
} // namespace talvoro

namespace talvoro::views {

// The output-format panel of the model library: the whisper prompt of the selected language
// shown or edited (Edit / Save; no cancel), and the three switches "AppendTrailingSpace",
// "IsTextFormattingEnabled" and "IsVADEnabled" (true when absent), each handed at once to the
// switches' owner. The language and the switches follow their owners' signals. While the editor is open a change of the language replaces its text with the new
// language's prompt. Main thread only.
class OutputFormatSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model library makes it")
    Q_PROPERTY(QString selectedLanguage READ selectedLanguage NOTIFY languageChanged)
    // The prompt of the selected language, as the display shows it.
    Q_PROPERTY(QString displayedPrompt READ displayedPrompt NOTIFY promptChanged)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY editingChanged)
    Q_PROPERTY(QString editorText READ editorText WRITE setEditorText NOTIFY editorTextChanged)
    Q_PROPERTY(bool appendTrailingSpace READ appendTrailingSpace WRITE setAppendTrailingSpace NOTIFY switchesChanged)
    Q_PROPERTY(bool isTextFormattingEnabled READ isTextFormattingEnabled WRITE setTextFormattingEnabled NOTIFY
                   switchesChanged)
    Q_PROPERTY(bool isVADEnabled READ isVADEnabled WRITE setVADEnabled NOTIFY switchesChanged)
    // The voice-activity model that the switch needs.
    Q_PROPERTY(bool isVoiceActivityModelInstalled READ isVoiceActivityModelInstalled NOTIFY voiceActivityModelChanged)
    Q_PROPERTY(bool isDownloadingVoiceActivityModel READ isDownloadingVoiceActivityModel NOTIFY
                   voiceActivityModelChanged)
    Q_PROPERTY(double voiceActivityModelProgress READ voiceActivityModelProgress NOTIFY voiceActivityModelChanged)
public:

    // fetchVoiceActivityModel: starts the model's download.
    OutputFormatSettings(TranscriptionLanguage &language, DictationSwitches &switches, WhisperPrompt &prompt,
                         VoiceActivityModelStore &voiceActivity, std::function<void()> fetchVoiceActivityModel,
                         QObject *parent = nullptr);

    QString selectedLanguage() const;
    QString displayedPrompt() const;
    bool isEditing() const { return m_isEditing; }
    QString editorText() const { return m_editorText; }
    void setEditorText(const QString &text);

    bool appendTrailingSpace() const;
    void setAppendTrailingSpace(bool on);
    bool isTextFormattingEnabled() const;
    void setTextFormattingEnabled(bool on);
    bool isVADEnabled() const;
    void setVADEnabled(bool on);

    bool isVoiceActivityModelInstalled() const;
    bool isDownloadingVoiceActivityModel() const;
    double voiceActivityModelProgress() const;
    Q_INVOKABLE void downloadVoiceActivityModel();

    // Edit: the editor opens with the prompt on display. Save: the text is stored as typed for
    // the selected language and the display returns.
    Q_INVOKABLE void editOrSave();
    // The panel was closed: an open editor goes without saving.
    void discardEdit();

signals:
    void languageChanged();
    void promptChanged();
    void editingChanged();
    void editorTextChanged();
    void switchesChanged();
    void voiceActivityModelChanged();

private:
    TranscriptionLanguage &m_language;
    DictationSwitches &m_switches;
    WhisperPrompt &m_prompt;
    VoiceActivityModelStore &m_voiceActivity;
    std::function<void()> m_fetchVoiceActivityModel;
    bool m_isEditing = false;
    QString m_editorText;
};

} // namespace talvoro::views
