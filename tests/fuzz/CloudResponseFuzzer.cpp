// Answers of the cloud and local AI services: transcription answers (OpenAI style, with and
// without Groq's metadata) and Ollama's model lists and generations.
#include "QuietPlatform.h"

#include "Services/CloudTranscription/OpenAIStyleTranscription.h"
#include "Services/OllamaService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace talvoro;
    const QByteArray body = fuzz::bytes(data, size);
    cloud::decodeTranscriptionResponse(body, false);
    cloud::decodeTranscriptionResponse(body, true);
    OllamaService::decodeModelsResponse(body);
    OllamaService::decodeGenerateResponse(body);
    // What reaches a log line of an answer is one line.
    const QString line = platform::loggableText(QString::fromUtf8(body));
    if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
        std::abort();
    return 0;
}
