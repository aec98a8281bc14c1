#include "Services/CloudTranscription/CloudTranscriptionService.h"

#include "Services/CloudTranscription/DeepgramTranscriptionService.h"
#include "Services/CloudTranscription/ElevenLabsTranscriptionService.h"
#include "Services/CloudTranscription/GeminiTranscriptionService.h"
#include "Services/CloudTranscription/GroqTranscriptionService.h"
#include "Services/CloudTranscription/MistralTranscriptionService.h"
#include "Services/CloudTranscription/OpenAICompatibleTranscriptionService.h"

namespace talvoro {

namespace {

template<typename Client>
Client &lazily(std::mutex &mutex, std::unique_ptr<Client> &member, const cloud::CloudContext &context)
{
    std::lock_guard lock(mutex);
    if (!member)
        member = std::make_unique<Client>(context);
    return *member;
}

} // namespace

CloudTranscriptionService::CloudTranscriptionService(cloud::CloudContext context)
    : m_context(std::move(context))
{}
CloudTranscriptionService::~CloudTranscriptionService() = default;

GroqTranscriptionService &CloudTranscriptionService::groqService()
{
    return lazily(m_mutex, m_groqService, m_context);
}
ElevenLabsTranscriptionService &CloudTranscriptionService::elevenLabsService()
{
    return lazily(m_mutex, m_elevenLabsService, m_context);
}
DeepgramTranscriptionService &CloudTranscriptionService::deepgramService()
{
    return lazily(m_mutex, m_deepgramService, m_context);
}
MistralTranscriptionService &CloudTranscriptionService::mistralService()
{
    return lazily(m_mutex, m_mistralService, m_context);
}
GeminiTranscriptionService &CloudTranscriptionService::geminiService()
{
    return lazily(m_mutex, m_geminiService, m_context);
}
OpenAICompatibleTranscriptionService &CloudTranscriptionService::openAICompatibleService()
{
    return lazily(m_mutex, m_openAICompatibleService, m_context);
}

QCoro::Task<CloudTranscriptionResult> CloudTranscriptionService::transcribeAudio(QUrl audioURL,
                                                                                 TranscriptionModel model)
{
    switch (model.provider()) {
    case ModelProvider::groq:
        co_return co_await m_tasks.guard(groqService().transcribe(std::move(audioURL), std::move(model)));
    case ModelProvider::elevenLabs:
        co_return co_await m_tasks.guard(elevenLabsService().transcribe(std::move(audioURL), std::move(model)));
    case ModelProvider::deepgram:
        co_return co_await m_tasks.guard(deepgramService().transcribe(std::move(audioURL), std::move(model)));
    case ModelProvider::mistral:
        co_return co_await m_tasks.guard(mistralService().transcribe(std::move(audioURL), std::move(model)));
    case ModelProvider::gemini:
        co_return co_await m_tasks.guard(geminiService().transcribe(std::move(audioURL), std::move(model)));
    case ModelProvider::custom: {
        const CustomCloudModel *custom = model.as<CustomCloudModel>();
        if (!custom)
            co_return CloudTranscriptionError::unsupportedProvider();
        CustomCloudModel copy = *custom;
        // The key as its owner holds it now: the record handed in may be older than the key.
        if (m_context.customModelKeys) {
            const QString key = co_await m_tasks.guard(m_context.customModelKeys->apiKeyForRequest(copy.id()));
            copy = copy.withApiKey(key);
        }
        co_return co_await m_tasks.guard(openAICompatibleService().transcribe(std::move(audioURL), std::move(copy)));
    }
    case ModelProvider::local:
    case ModelProvider::parakeet:
    case ModelProvider::nativeApple:
        break;
    }
    co_return CloudTranscriptionError::unsupportedProvider();
}

QCoro::Task<TranscriptionResult> CloudTranscriptionService::transcribe(QUrl audioURL, TranscriptionModel model)
{
    CloudTranscriptionResult result = co_await m_tasks.guard(transcribeAudio(std::move(audioURL), std::move(model)));
    if (result)
        co_return std::move(result).value();
    co_return TranscriptionError{result.error().localizedDescription(), result.error()};
}

QCoro::Task<TranscriptionResult> CloudTranscriptionService::transcribeWithOptions(QUrl audioURL,
                                                                                  TranscriptionModel model,
                                                                                  TranscriptionOptions options,
                                                                                  platform::CancellationToken)
{
    cloud::CloudContext context = m_context;
    context.options = std::move(options);
    auto once = std::make_unique<CloudTranscriptionService>(std::move(context));
    CloudTranscriptionResult result =
        co_await m_tasks.guard(once->transcribeAudio(std::move(audioURL), std::move(model)));
    if (result)
        co_return std::move(result).value();
    co_return TranscriptionError{result.error().localizedDescription(), result.error()};
}

GroqTranscriptionService *CloudTranscriptionService::existingGroqService() const
{
    std::lock_guard lock(m_mutex);
    return m_groqService.get();
}
ElevenLabsTranscriptionService *CloudTranscriptionService::existingElevenLabsService() const
{
    std::lock_guard lock(m_mutex);
    return m_elevenLabsService.get();
}
DeepgramTranscriptionService *CloudTranscriptionService::existingDeepgramService() const
{
    std::lock_guard lock(m_mutex);
    return m_deepgramService.get();
}
MistralTranscriptionService *CloudTranscriptionService::existingMistralService() const
{
    std::lock_guard lock(m_mutex);
    return m_mistralService.get();
}
GeminiTranscriptionService *CloudTranscriptionService::existingGeminiService() const
{
    std::lock_guard lock(m_mutex);
    return m_geminiService.get();
}
OpenAICompatibleTranscriptionService *CloudTranscriptionService::existingOpenAICompatibleService() const
{
    std::lock_guard lock(m_mutex);
    return m_openAICompatibleService.get();
}

int CloudTranscriptionService::createdClientCount() const
{
    std::lock_guard lock(m_mutex);
    return int(bool(m_groqService)) + int(bool(m_elevenLabsService)) + int(bool(m_deepgramService)) +
           int(bool(m_mistralService)) + int(bool(m_geminiService)) + int(bool(m_openAICompatibleService));
}

} // namespace talvoro
