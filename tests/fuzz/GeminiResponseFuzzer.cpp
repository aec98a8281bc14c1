// Answers of Gemini's generate-content endpoint to a transcription request.
#include "FuzzSupport.h"
#include "QuietPlatform.h"

#include "Services/CloudTranscription/GeminiTranscriptionService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace talvoro;
    const auto decoded = GeminiTranscriptionService::decodeResponse(fuzz::bytes(data, size));
    // A refused body has no transcript, and the reason (logged as it is) is one line.
    if (!decoded.failure.isEmpty() && decoded.firstText)
        std::abort();
    if (decoded.failure.contains(QLatin1Char('\n')) || decoded.failure.contains(QLatin1Char('\r')))
        std::abort();
    return 0;
}
