#pragma once

#include "Services/ParakeetTranscriptionService.h"
#include "Services/TranscriptionService.h"

#include <QPointer>
#include <QString>

namespace talvoro {

class WhisperState;

// The on-device whisper engine for models of the provider "local". It loads the model named by
// the dictation into a whisper context on its first transcription.
//
// Until the on-device engine is joined here, every transcription fails with the controller's
// "Failed to load the transcription model." (the record is kept as "failed", nothing is lost).
class LocalTranscriptionService : public TranscriptionService {
public:
    LocalTranscriptionService(QString modelsDirectory, WhisperState *whisperState);

    QCoro::Task<TranscriptionResult> transcribe(QUrl audioURL, TranscriptionModel model) override;

    const QString &modelsDirectory() const { return m_modelsDirectory; }

private:
    QString m_modelsDirectory;
    WhisperState *m_whisperState;   // not owned; the controller owns this service
};

// The system speech recogniser path; there is no system recogniser on the Linux desktop, so
// it always reports that it cannot transcribe.
class NativeAppleTranscriptionService : public TranscriptionService {
public:
    NativeAppleTranscriptionService() = default;
    QCoro::Task<TranscriptionResult> transcribe(QUrl audioURL, TranscriptionModel model) override;
};

} // namespace talvoro
