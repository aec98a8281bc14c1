#include "Services/PromptDetectionService.h"

#include "Platform/IcuRegex.h"
#include "Services/AIEnhancementService.h"
#include "Services/TextUnits.h"

#include <algorithm>

namespace talvoro {

namespace {

QString cleaned(const QString &text, const QString &pattern)
{
    QString result = platform::IcuRegex::replaceAll(text, pattern, QString()).value_or(text);
    result = TextUnits::trimmed(result);
    return TextUnits::capitalizedFirst(result);
}

const QString leadingSeparators = QStringLiteral("^[,\\.!\\?;:\\s]+");
const QString trailingSeparators = QStringLiteral("[,\\.!\\?;:\\s]+$");

} // namespace

std::optional<QString> PromptDetectionService::stripLeadingTriggerWord(const QString &text, const QString &triggerWord)
{
    const QString trimmedText = TextUnits::trimmed(text);
    const QString word = TextUnits::trimmed(triggerWord);
    if (word.isEmpty())
        return std::nullopt;
    if (!TextUnits::lowercased(trimmedText).startsWith(TextUnits::lowercased(word)))
        return std::nullopt;
    const qsizetype end = TextUnits::offsetAfterCharacters(trimmedText, TextUnits::characterCount(word));
    if (TextUnits::isLetterOrNumberAt(trimmedText, end))
        return std::nullopt; // only the beginning of a longer word
    if (end >= trimmedText.size())
        return QString();
    return cleaned(trimmedText.mid(end), leadingSeparators);
}

std::optional<QString> PromptDetectionService::stripTrailingTriggerWord(const QString &text, const QString &triggerWord)
{
    QString trimmedText = TextUnits::trimmed(text);
    static const QString marks = QStringLiteral(",.!?;:");
    while (!trimmedText.isEmpty() && marks.contains(trimmedText.back()))
        trimmedText.chop(1);
    const QString word = TextUnits::trimmed(triggerWord);
    if (word.isEmpty())
        return std::nullopt;
    if (!TextUnits::lowercased(trimmedText).endsWith(TextUnits::lowercased(word)))
        return std::nullopt;
    const qsizetype begin = TextUnits::offsetOfLastCharacters(trimmedText, TextUnits::characterCount(word));
    if (TextUnits::isLetterOrNumberBefore(trimmedText, begin))
        return std::nullopt; // only the end of a longer word
    if (begin <= 0)
        return QString();
    return cleaned(trimmedText.left(begin), trailingSeparators);
}

std::optional<std::pair<QString, QString>>
PromptDetectionService::detectAndStripTriggerWord(const QString &text, const QStringList &triggerWords)
{
    QStringList words;
    for (const QString &word : triggerWords) {
        const QString trimmed = TextUnits::trimmed(word);
        if (!trimmed.isEmpty())
            words.append(trimmed);
    }
    std::stable_sort(words.begin(), words.end(), [](const QString &a, const QString &b) {
        return TextUnits::characterCount(a) > TextUnits::characterCount(b);
    });
    for (const QString &word : words) {
        if (auto rest = stripTrailingTriggerWord(text, word)) {
            if (auto both = stripLeadingTriggerWord(*rest, word))
                return std::pair{word, *both};
            return std::pair{word, *rest};
        }
    }
    for (const QString &word : words) {
        if (auto rest = stripLeadingTriggerWord(text, word)) {
            if (auto both = stripTrailingTriggerWord(*rest, word))
                return std::pair{word, *both};
            return std::pair{word, *rest};
        }
    }
    return std::nullopt;
}

std::optional<QString> PromptDetectionService::stripTriggerWord(const QString &text, const QString &triggerWord)
{
    if (auto found = detectAndStripTriggerWord(text, {triggerWord}))
        return found->second;
    return std::nullopt;
}

PromptDetectionService::PromptDetectionResult
PromptDetectionService::analyzeText(const QString &text, const AIEnhancementService &service) const
{
    PromptDetectionResult result;
    result.processedText = text;
    for (const auto &prompt : service.allPrompts()) {
        if (prompt.triggerWords.isEmpty())
            continue;
        if (auto found = detectAndStripTriggerWord(text, prompt.triggerWords)) {
            result.shouldEnableAI = true;
            result.selectedPromptId = prompt.id;
            result.detectedTriggerWord = found->first;
            result.processedText = found->second;
            return result;
        }
    }
    return result;
}

} // namespace talvoro
