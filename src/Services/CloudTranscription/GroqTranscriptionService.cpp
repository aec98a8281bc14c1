#include "Services/CloudTranscription/GroqTranscriptionService.h"

#include "Services/CloudTranscription/CloudRequestSupport.h"
#include "Services/CloudTranscription/OpenAIStyleTranscription.h"

namespace talvoro {

GroqTranscriptionService::GroqTranscriptionService()
    : m_logger(QStringLiteral("GroqService"))
{}

QCoro::Task<CloudTranscriptionResult> GroqTranscriptionService::transcribe(QUrl audioURL, TranscriptionModel model)
{
    const QString key = co_await cloud::readApiKey(QStringLiteral("GROQAPIKey"));
    if (key.isEmpty())
        co_return CloudTranscriptionError::missingAPIKey();
    const auto url =
        cloud::endpoint(cloud::baseAddress(cloud::groqAddress), QStringLiteral("/openai/v1/audio/transcriptions"));
    if (!url)
        co_return CloudTranscriptionError::dataEncodingError();

    cloud::OpenAIStyleExchange exchange{*url, key, model.name(), QStringLiteral("Groq"), true};
    co_return co_await cloud::runOpenAIStyleTranscription(std::move(exchange), std::move(audioURL), &m_logger);
}

} // namespace talvoro
