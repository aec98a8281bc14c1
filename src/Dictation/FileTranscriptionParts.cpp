#include "Dictation/FileTranscriptionParts.h"

#include "Services/AIEnhancementService.h"

namespace talvoro {

namespace {
std::optional<QString> someText(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}
} // namespace

std::shared_ptr<Transcription> makeFileTranscriptionRecord(const QDateTime &timestamp, const QString &text,
                                                           double duration, const QString &audioFileURL,
                                                           const QString &modelName, double transcriptionDuration)
{
    return Transcription::make(timestamp, text, duration, std::nullopt, audioFileURL, modelName, std::nullopt,
                               std::nullopt, transcriptionDuration, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, TranscriptionStatus::pending);
}

void recordEnhancement(Transcription &record, const EnhancementOutput &output, const AIEnhancementService &service)
{
    record.setEnhancedText(output.text);
    const AIService *ai = service.getAIService();
    record.setAiEnhancementModelName(output.modelName ? output.modelName
                                     : ai                ? std::optional<QString>(ai->currentModel())
                                                         : std::nullopt);
    record.setPromptName(output.promptName);
    record.setEnhancementDuration(output.duration);
    // The request's own messages: another enhancement may have sent its own since.
    record.setAiRequestSystemMessage(someText(output.sent.system));
    record.setAiRequestUserMessage(someText(output.sent.user));
}

} // namespace talvoro
