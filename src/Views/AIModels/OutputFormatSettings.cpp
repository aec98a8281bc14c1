#include "Views/AIModels/OutputFormatSettings.h"

#include "Platform/Settings.h"
#include "Views/AIModels/LanguageSelection.h"
#include "Whisper/VoiceActivityModelStore.h"
#include "Whisper/WhisperPrompt.h"

namespace talvoro::views {

OutputFormatSettings::OutputFormatSettings(platform::Settings &settings, WhisperPrompt &prompt,
                                           VoiceActivityModelStore &voiceActivity,
                                           std::function<void()> fetchVoiceActivityModel, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_prompt(prompt),
      m_voiceActivity(voiceActivity),
      m_fetchVoiceActivityModel(std::move(fetchVoiceActivityModel))
{
    connect(&m_settings, &platform::Settings::keyChanged, this, [this](const QString &key) {
        if (key == LanguageSelection::languageKey) {
            emit languageChanged();
            emit promptChanged();
            // An open editor follows the language; what was typed is dropped.
            if (m_isEditing)
                setEditorText(m_prompt.getLanguagePrompt(selectedLanguage()));
        } else if (key == trailingSpaceKey || key == textFormattingKey || key == vadKey) {
            emit switchesChanged();
        }
    });
    connect(&m_prompt, &WhisperPrompt::customPromptsChanged, this, &OutputFormatSettings::promptChanged);
    connect(&m_voiceActivity, &VoiceActivityModelStore::downloadChanged, this,
            &OutputFormatSettings::voiceActivityModelChanged);
    connect(&m_voiceActivity, &VoiceActivityModelStore::installedChanged, this,
            &OutputFormatSettings::voiceActivityModelChanged);
}

QString OutputFormatSettings::selectedLanguage() const
{
    return m_settings.stringValue(LanguageSelection::languageKey, QStringLiteral("en"));
}

QString OutputFormatSettings::displayedPrompt() const
{
    return m_prompt.getLanguagePrompt(selectedLanguage());
}

void OutputFormatSettings::setEditorText(const QString &text)
{
    if (m_editorText == text)
        return;
    m_editorText = text;
    emit editorTextChanged();
}

void OutputFormatSettings::editOrSave()
{
    if (!m_isEditing) {
        setEditorText(m_prompt.getLanguagePrompt(selectedLanguage()));
        m_isEditing = true;
    } else {
        m_prompt.setCustomPrompt(m_editorText, selectedLanguage());
        m_isEditing = false;
        emit promptChanged();
    }
    emit editingChanged();
}

void OutputFormatSettings::discardEdit()
{
    setEditorText(QString());
    if (m_isEditing) {
        m_isEditing = false;
        emit editingChanged();
    }
}

bool OutputFormatSettings::appendTrailingSpace() const
{
    return m_settings.boolValue(trailingSpaceKey, true);
}

void OutputFormatSettings::setAppendTrailingSpace(bool on)
{
    m_settings.setBool(trailingSpaceKey, on);
}

bool OutputFormatSettings::isTextFormattingEnabled() const
{
    return m_settings.boolValue(textFormattingKey, true);
}

void OutputFormatSettings::setTextFormattingEnabled(bool on)
{
    m_settings.setBool(textFormattingKey, on);
}

bool OutputFormatSettings::isVADEnabled() const
{
    return m_settings.boolValue(vadKey, true);
}

void OutputFormatSettings::setVADEnabled(bool on)
{
    m_settings.setBool(vadKey, on);
}

bool OutputFormatSettings::isVoiceActivityModelInstalled() const
{
    return m_voiceActivity.isInstalled();
}

bool OutputFormatSettings::isDownloadingVoiceActivityModel() const
{
    return m_voiceActivity.isDownloading();
}

double OutputFormatSettings::voiceActivityModelProgress() const
{
    return m_voiceActivity.progress();
}

void OutputFormatSettings::downloadVoiceActivityModel()
{
    if (m_fetchVoiceActivityModel)
        m_fetchVoiceActivityModel();
}

} // namespace talvoro::views
