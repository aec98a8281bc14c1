#include "Dictation/RunningDictationChoices.h"

#include "Dictation/DictationChain.h"
#include "Dictation/TranscriptionLanguage.h"
#include "Dictation/WhisperPrompt.h"
#include "Services/AIEnhancementService.h"

namespace talvoro {

namespace {

// A dictation whose options a choice can still change (not yet the stage it concerns).
bool inProgress(const DictationRun &dictation)
{
    return !dictation.ended && !dictation.cancelled && dictation.options.has_value();
}

} // namespace

RunningDictationChoices::RunningDictationChoices(std::function<DictationRun &()> current,
                                                 AIEnhancementService *enhancement, const WhisperPrompt *whisperPrompt)
    : m_current(std::move(current)),
      m_enhancement(enhancement),
      m_whisperPrompt(whisperPrompt)
{}

DictationRun *RunningDictationChoices::beforeEnhancement() const
{
    DictationRun &dictation = m_current();
    return inProgress(dictation) && !dictation.enhancementBegun ? &dictation : nullptr;
}

void RunningDictationChoices::setEnhancementEnabled(bool enabled)
{
    DictationRun *dictation = beforeEnhancement();
    if (!dictation)
        return;
    DictationOptions &options = *dictation->options;
    options.enhancementEnabled = enabled;
    // Switched on without a prompt of its own: the user's selection (the switch has just
    // selected the first prompt when there was none).
    if (enabled && !options.enhancement.promptId && m_enhancement)
        options.enhancement.promptId = m_enhancement->selectedPromptId();
}

void RunningDictationChoices::setPrompt(const QUuid &promptId)
{
    DictationRun *dictation = beforeEnhancement();
    if (!dictation || promptId.isNull())
        return;
    DictationOptions &options = *dictation->options;
    options.enhancementEnabled = true;
    options.enhancement.promptId = promptId;
}

void RunningDictationChoices::setLanguage(const QString &language)
{
    DictationRun &dictation = m_current();
    if (!inProgress(dictation) || dictation.transcriptionBegun || language.isEmpty())
        return;
    DictationOptions &options = *dictation.options;
    // A model that takes English only stays on English.
    if (TranscriptionLanguage::takesEnglishOnly(options.transcriptionModel))
        return;
    options.transcription.language = language;
    if (m_whisperPrompt)
        options.transcription.prompt = m_whisperPrompt->getLanguagePrompt(language);
}

} // namespace talvoro
