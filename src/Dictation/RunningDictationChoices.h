#pragma once

#include "Dictation/DictationChoices.h"

#include <QPointer>

#include <functional>

namespace talvoro {

class AIEnhancementService;
class WhisperPrompt;
struct DictationRun;

// The choices of the dictation a session shows (DictationChoices over its current DictationRun):
// a choice goes into that dictation's own options while it runs (neither dismissed nor
// cancelled, its options resolved); its chain takes them for each stage as the stage begins,
// so a choice reaches the stages not yet begun. Nothing here writes the user's settings; the
// user's selected prompt is read for an enhancement switched on without a prompt of its own.
// Main thread only.
class RunningDictationChoices final : public DictationChoices {
public:
    // current: the session's current dictation (never null while the session lives).
    RunningDictationChoices(std::function<DictationRun &()> current, AIEnhancementService *enhancement,
                            const WhisperPrompt *whisperPrompt);

    void setEnhancementEnabled(bool enabled) override;
    void setPrompt(const QUuid &promptId) override;
    void setLanguage(const QString &language) override;

private:
    std::function<DictationRun &()> m_current;
    QPointer<AIEnhancementService> m_enhancement;
    const WhisperPrompt *m_whisperPrompt;
};

} // namespace talvoro
