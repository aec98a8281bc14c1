#pragma once

#include "Models/TranscriptionModel.h"
#include "Platform/Log.h"
#include "Services/CloudTranscription/CloudRequestSupport.h"
#include "Services/CloudTranscription/CloudTranscriptionError.h"

#include <QUrl>

#include <QCoroTask>

namespace talvoro {

// Deepgram's listen endpoint for recorded audio: the WAV file as the raw body, the options in
// the query. The key is the secret-store entry "DeepgramAPIKey".
class DeepgramTranscriptionService {
public:
    explicit DeepgramTranscriptionService(cloud::CloudContext context);

    QCoro::Task<CloudTranscriptionResult> transcribe(QUrl audioURL, TranscriptionModel model);

private:
    cloud::CloudContext m_context;
    platform::Logger m_logger;
};

} // namespace talvoro
