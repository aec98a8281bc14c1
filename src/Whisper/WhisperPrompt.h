#pragma once

#include "Platform/NotificationCenter.h"
#include "Platform/Settings.h"

#include <QObject>
#include <QString>

namespace talvoro {

// The whisper initial prompt of the selected language. Creation reads "TranscriptionPrompt",
// the user's per-language prompts ("CustomLanguagePrompts") and "SelectedLanguage" (absent:
// "en"), stores the prompt in force under "TranscriptionPrompt" and posts "promptDidChange";
// a "languageDidChange" recomputes it.
class WhisperPrompt : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString transcriptionPrompt READ transcriptionPrompt NOTIFY transcriptionPromptChanged)
public:
    static inline const QString promptKey = QStringLiteral("TranscriptionPrompt");
    static inline const QString customPromptsKey = QStringLiteral("CustomLanguagePrompts");
    static inline const QString languageKey = QStringLiteral("SelectedLanguage");

    explicit WhisperPrompt(platform::Settings &settings = platform::Settings::shared(),
                           platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter(),
                           QObject *parent = nullptr);

    QString transcriptionPrompt() const { return m_transcriptionPrompt; }

signals:
    void transcriptionPromptChanged();

private:
    void updateTranscriptionPrompt();

    platform::Settings &m_settings;
    platform::NotificationCenter &m_center;
    QString m_transcriptionPrompt;
};

} // namespace talvoro
