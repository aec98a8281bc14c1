#pragma once

#include "Models/TranscriptionModel.h"
#include "Platform/Log.h"
#include "Services/CloudTranscription/CloudRequestSupport.h"
#include "Services/CloudTranscription/CloudTranscriptionError.h"

#include <QUrl>

#include <QCoroTask>

namespace talvoro {

// Gemini's generate-content request: a fixed instruction and the whole WAV file inline as Base64;
// the transcript is the first part of the first answer, trimmed. The key is the secret-store
// entry "GeminiAPIKey", sent in "x-goog-api-key".
class GeminiTranscriptionService {
public:
    explicit GeminiTranscriptionService(cloud::CloudContext context);

    QCoro::Task<CloudTranscriptionResult> transcribe(QUrl audioURL, TranscriptionModel model);

private:
    cloud::CloudContext m_context;
    platform::Logger m_logger;
};

} // namespace talvoro
