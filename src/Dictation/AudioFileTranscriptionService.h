#pragma once

#include "Models/Transcription.h"
#include "Models/TranscriptionModel.h"
#include "Platform/Expected.h"
#include "Platform/Log.h"
#include "Platform/TaskScope.h"
#include "Services/PromptDetectionService.h"
#include "Dictation/FileTranscriptionParts.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace talvoro {

// Transcribes a stored recording again with a given model into a new history record: the
// engine of the model's provider reads the recording as it is, the text takes the dictation's
// stages and is enhanced with the user's settings (a trigger word switches the enhancement on
// with its prompt for this run alone, the user's settings untouched), and the recording is copied byte for byte to
// "retranscribed_<UUID>.wav" in the recordings folder for the new record, which is stored
// pending and names no Power Mode configuration. The record the recording belongs to is never
// changed. Made for one use by whoever asks (the player card, the retry action); main thread.
class AudioTranscriptionService : public QObject {
    Q_OBJECT
public:
    // Why a re-transcription stored nothing. kind says where it stopped; description is the
    // English message (the engine's, the file system's or the store's where they have one).
    struct Failure {
        enum class Kind { noAudioFile, transcriptionFailed, modelNotLoaded, invalidAudioFormat, copyFailed, saveFailed };
        Kind kind = Kind::transcriptionFailed;
        QString description;
    };
    using Result = Expected<std::shared_ptr<Transcription>, Failure>;
    static inline const QString copyPrefix = QStringLiteral("retranscribed_");

    // A cancelled ownerLifetime means whoever runs the service is gone: the run then ends at
    // its next wait without touching the parts, as when the service goes.
    explicit AudioTranscriptionService(FileTranscriptionParts parts, platform::CancellationToken ownerLifetime = {},
                                       QObject *parent = nullptr);

    bool isTranscribing() const { return m_isTranscribing; }
    // The kind of the last failure; kept until the service goes.
    std::optional<Failure::Kind> currentError() const { return m_currentError; }

    // The new record, inserted and saved; or why nothing was stored (then no copy is left).
    QCoro::Task<Result> retranscribeAudio(QUrl audioURL, TranscriptionModel model);

signals:
    void isTranscribingChanged();
    void currentErrorChanged();

private:
    void setTranscribing(bool transcribing);
    Failure fail(Failure failure);

    FileTranscriptionParts m_parts;
    PromptDetectionService m_promptDetection;
    platform::Logger m_logger{QStringLiteral("AudioTranscriptionService")};
    bool m_isTranscribing = false;
    std::optional<Failure::Kind> m_currentError;
    platform::TaskScope m_tasks;
};

// Runs re-transcriptions for callers that may go before a run ends (the player card, the
// retry action): each run has a service of its own and stores its record whatever becomes of
// its caller. Lives as long as the application's dictation.
class RetranscriptionRunner {
public:
    using Done = std::function<void(const AudioTranscriptionService::Result &)>;

    explicit RetranscriptionRunner(FileTranscriptionParts parts);

    // The model chosen for dictation, with which recordings are transcribed again.
    std::optional<TranscriptionModel> currentModel() const;
    // Starts one re-transcription and returns; `done` gets its result on the main thread.
    void run(QUrl audioURL, TranscriptionModel model, Done done);
    int runningCount() const { return m_tasks.runningCount(); }

private:
    FileTranscriptionParts m_parts;
    platform::TaskScope m_tasks;
};

} // namespace talvoro
