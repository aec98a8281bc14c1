#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <utility>

namespace talvoro {

class AIEnhancementService;

// Trigger words: a prompt's trigger word spoken at the very start or the very end of a
// dictation switches the enhancement on with that prompt for this one dictation, and is cut
// out of the text the language model gets. The result goes into that dictation's own
// enhancement choice; the user's switch and selection are never touched, so nothing needs
// putting back however the dictation ends. Case is ignored (Unicode lower case on both sides);
// a word never matches part of a longer word.
class PromptDetectionService {
public:
    struct PromptDetectionResult {
        bool shouldEnableAI = false;
        std::optional<QUuid> selectedPromptId;
        QString processedText;
        std::optional<QString> detectedTriggerWord;
    };

    // The first prompt (in stored order) whose trigger word stands at an end of the text wins.
    // Changes nothing.
    PromptDetectionResult analyzeText(const QString &text, const AIEnhancementService &service) const;

    // The remainder after the word at the start of the text (punctuation and blanks after it
    // removed, first letter in upper case), or nothing when the text does not start with it.
    static std::optional<QString> stripLeadingTriggerWord(const QString &text, const QString &triggerWord);
    // The text before the word at its end (final marks and the separators before the word
    // removed, first letter in upper case), or nothing.
    static std::optional<QString> stripTrailingTriggerWord(const QString &text, const QString &triggerWord);
    // Longest word first; the end of the text is tried for every word before the start is
    // tried for any; a word found at one end is also cut from the other. (word, text) or nothing.
    static std::optional<std::pair<QString, QString>> detectAndStripTriggerWord(const QString &text,
                                                                                const QStringList &triggerWords);
    // The text with this one word cut from either end, or nothing.
    static std::optional<QString> stripTriggerWord(const QString &text, const QString &triggerWord);
};

} // namespace talvoro
