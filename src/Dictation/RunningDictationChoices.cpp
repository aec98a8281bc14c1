#include "Dictation/RunningDictationChoices.h"

#include "Dictation/DictationChain.h"
#include "Dictation/TranscriptionLanguage.h"
#include "Dictation/WhisperPrompt.h"
#include "Services/AIEnhancementService.h"

namespace talvoro {

namespace {

// A dictation in progress, its options resolved. (Each stage of its chain takes what it needs
// of them when it begins: a change after that reaches the stage no more.)
DictationRun *inProgress(DictationRun &dictation)
{
    return !dictation.ended && !dictation.cancelled && dictation.options.has_value() ? &dictation : nullptr;
}

} // namespace

RunningDictationChoices::RunningDictationChoices(std::function<DictationRun &()> current,
                                                 AIEnhancementService *enhancement, const WhisperPrompt *whisperPrompt)
    : m_current(std::move(current)),
      m_enhancement(enhancement),
      m_whisperPrompt(whisperPrompt)
{}

void RunningDictationChoices::setEnhancementEnabled(bool enabled)
{
    DictationRun *dictation = inProgress(m_current());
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
    DictationRun *dictation = inProgress(m_current());
    if (!dictation || promptId.isNull())
        return;
    DictationOptions &options = *dictation->options;
    options.enhancementEnabled = true;
    options.enhancement.promptId = promptId;
}

void RunningDictationChoices::setLanguage(const QString &language)
{
    DictationRun *dictation = inProgress(m_current());
    if (!dictation || language.isEmpty())
        return;
    DictationOptions &options = *dictation->options;
    // A model that takes English only stays on English.
    if (TranscriptionLanguage::takesEnglishOnly(options.transcriptionModel))
        return;
    options.transcription.language = language;
    if (m_whisperPrompt)
        options.transcription.prompt = m_whisperPrompt->getLanguagePrompt(language);
}

} // namespace talvoro
