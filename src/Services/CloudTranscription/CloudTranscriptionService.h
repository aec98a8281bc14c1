#pragma once

#include "Platform/TaskScope.h"
#include "Services/CloudTranscription/CloudRequestSupport.h"
#include "Services/CloudTranscription/CloudTranscriptionError.h"
#include "Services/TranscriptionService.h"

#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <mutex>

namespace talvoro {

class GroqTranscriptionService;
class ElevenLabsTranscriptionService;
class DeepgramTranscriptionService;
class MistralTranscriptionService;
class GeminiTranscriptionService;
class OpenAICompatibleTranscriptionService;

// The engine for every model served by a cloud speech service: hands the audio file and the
// model to the client of the model's provider, creating each client the first time it is
// needed. Each owner (dictation, file transcription, re-transcription) has its own dispatcher;
// dispatchers share nothing.
class CloudTranscriptionService : public TranscriptionService {
public:
    explicit CloudTranscriptionService(cloud::CloudContext context);
    ~CloudTranscriptionService() override;

    // The text exactly as the client returned it, or the client's error unchanged;
    // unsupportedProvider for a local provider or a custom model that is no CustomCloudModel.
    // A custom model's key comes from the context's key source when it has one.
    QCoro::Task<CloudTranscriptionResult> transcribeAudio(QUrl audioURL, TranscriptionModel model);

    // The same as an engine: the error carries the CloudTranscriptionFailure as its detail.
    QCoro::Task<TranscriptionResult> transcribe(QUrl audioURL, TranscriptionModel model) override;
    // With the dictation's language and prompt: its own clients, made for this one request.
    QCoro::Task<TranscriptionResult> transcribeWithOptions(QUrl audioURL, TranscriptionModel model,
                                                           TranscriptionOptions options,
                                                           platform::CancellationToken cancellation) override;

    // The clients created so far (for tests).
    GroqTranscriptionService *existingGroqService() const;
    ElevenLabsTranscriptionService *existingElevenLabsService() const;
    DeepgramTranscriptionService *existingDeepgramService() const;
    MistralTranscriptionService *existingMistralService() const;
    GeminiTranscriptionService *existingGeminiService() const;
    OpenAICompatibleTranscriptionService *existingOpenAICompatibleService() const;
    int createdClientCount() const;

private:
    GroqTranscriptionService &groqService();
    ElevenLabsTranscriptionService &elevenLabsService();
    DeepgramTranscriptionService &deepgramService();
    MistralTranscriptionService &mistralService();
    GeminiTranscriptionService &geminiService();
    OpenAICompatibleTranscriptionService &openAICompatibleService();

    cloud::CloudContext m_context;
    // Guards the one-time creation of each client.
    mutable std::mutex m_mutex;
    std::unique_ptr<GroqTranscriptionService> m_groqService;
    std::unique_ptr<ElevenLabsTranscriptionService> m_elevenLabsService;
    std::unique_ptr<DeepgramTranscriptionService> m_deepgramService;
    std::unique_ptr<MistralTranscriptionService> m_mistralService;
    std::unique_ptr<GeminiTranscriptionService> m_geminiService;
    std::unique_ptr<OpenAICompatibleTranscriptionService> m_openAICompatibleService;
    platform::TaskScope m_tasks; // last: its coroutines end before the members they use go
};

} // namespace talvoro
