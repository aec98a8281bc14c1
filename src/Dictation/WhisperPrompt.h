#pragma once

#include "Platform/Settings.h"

#include <QHash>
#include <QObject>
#include <QString>

namespace talvoro {

class TranscriptionLanguage;

// The whisper initial prompt: an example sentence in the transcription language that the
// engine imitates (the user's own prompt for that language, else a built-in greeting, else
// nothing). It is the prompt's one owner: every recomputation stores it under
// "TranscriptionPrompt" and then announces it (transcriptionPromptChanged), and a change of
// the transcription language (its owner's languageChanged) recomputes it. Everyone else reads the prompt here (or
// observes its signal) and never rebuilds it. Main thread only.
class WhisperPrompt : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString transcriptionPrompt READ transcriptionPrompt NOTIFY transcriptionPromptChanged)
public:

    WhisperPrompt(platform::Settings &settings, TranscriptionLanguage &language, QObject *parent = nullptr);

    QString transcriptionPrompt() const { return m_transcriptionPrompt; }

    // Recomputes the prompt for the language, stores and announces it.
    Q_INVOKABLE void updateTranscriptionPrompt();
    // The user's non-empty prompt for the code, else the built-in one, else "".
    Q_INVOKABLE QString getLanguagePrompt(const QString &language) const;
    // Keeps the prompt as the user's own for the code (an empty one brings the built-in back),
    // stores all of them and recomputes.
    Q_INVOKABLE void setCustomPrompt(const QString &prompt, const QString &language);

    // The built-in prompts by language code; "default" is the empty fallback.
    static const QHash<QString, QString> &languagePrompts();

signals:
    void transcriptionPromptChanged();
    void customPromptsChanged();

private:
    void loadCustomPrompts();
    void saveCustomPrompts();

    platform::Settings &m_settings;
    TranscriptionLanguage &m_language;
    QString m_transcriptionPrompt;
    QHash<QString, QString> m_customPrompts;
};

} // namespace talvoro
