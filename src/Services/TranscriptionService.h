#pragma once

#include "Models/TranscriptionModel.h"
#include "Platform/Expected.h"
#include "Platform/TaskScope.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <any>

namespace talvoro {

// Why an engine could not transcribe. message is what a failed transcription shows the user;
// detail holds the engine's own error value (for the cloud engine a CloudTranscriptionFailure)
// for callers that need the exact case.
struct TranscriptionError {
    QString message;
    std::any detail;

    template<typename T>
    const T *detailAs() const
    {
        return std::any_cast<T>(&detail);
    }
};

using TranscriptionResult = Expected<QString, TranscriptionError>;

// What one dictation transcribes with beside its model: the language code ("auto": detected)
// and the engine's initial prompt. The dictation resolves them when it starts; an engine given
// them reads neither from the settings store.
struct TranscriptionOptions {
    QString language;
    QString prompt;
    bool operator==(const TranscriptionOptions &) const = default;
};

// Every transcription engine (local whisper, Parakeet, the system recogniser, the cloud
// services). Owners call it on the main thread and await the text; the engine runs its long
// work off the main thread.
class TranscriptionService {
public:
    virtual ~TranscriptionService() = default;

    // Takes the audio file (a 16 kHz mono WAV file) and the model to transcribe with.
    virtual QCoro::Task<TranscriptionResult> transcribe(QUrl audioURL, TranscriptionModel model) = 0;
    // The same for a caller that may give up: an engine that can stop mid-way ends early
    // once the token is cancelled; the others run to their end.
    virtual QCoro::Task<TranscriptionResult> transcribeCancellable(QUrl audioURL, TranscriptionModel model,
                                                                   platform::CancellationToken cancellation)
    {
        (void)cancellation;
        co_return co_await transcribe(std::move(audioURL), std::move(model)); // unguarded: nothing after it
    }
    // The same with the dictation's own language and prompt. An engine that has neither (the
    // default) transcribes as above.
    virtual QCoro::Task<TranscriptionResult> transcribeWithOptions(QUrl audioURL, TranscriptionModel model,
                                                                   TranscriptionOptions options,
                                                                   platform::CancellationToken cancellation)
    {
        (void)options;
        co_return co_await transcribeCancellable(std::move(audioURL), std::move(model), // unguarded: nothing after it
                                                 std::move(cancellation));
    }
};

} // namespace talvoro
