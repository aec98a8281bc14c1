#include "Whisper/WhisperPrompt.h"

#include "Platform/NotificationNames.h"

namespace talvoro {

WhisperPrompt::WhisperPrompt(platform::Settings &settings, platform::NotificationCenter &center, QObject *parent)
    : QObject(parent), m_settings(settings), m_center(center)
{
    m_transcriptionPrompt = m_settings.stringValue(promptKey);
    updateTranscriptionPrompt();
    m_center.addObserver(platform::NotificationName::languageDidChange, this,
                         [this](const platform::Notification &) { updateTranscriptionPrompt(); });
}

void WhisperPrompt::updateTranscriptionPrompt()
{
    const QString language = m_settings.stringValue(languageKey, QStringLiteral("en"));
    const auto custom = m_settings.stringMapValue(customPromptsKey);
    if (const auto it = custom.constFind(language); it != custom.constEnd())
        m_transcriptionPrompt = it.value();
    m_settings.setString(promptKey, m_transcriptionPrompt);
    emit transcriptionPromptChanged();
    m_center.post(platform::NotificationName::promptDidChange);
}

} // namespace talvoro
