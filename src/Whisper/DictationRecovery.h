#pragma once

#include "Platform/PersistentStore.h"

#include <QString>

namespace talvoro {

// Puts right at start what a dictation cut off by the end of the program (a crash, a kill)
// left behind, so that nothing is lost and both can be transcribed again: history records
// still "pending" are marked failed, and the recording that was being made when the program
// stopped gets a record of its own (its WAV header brought up to the samples on disk first).
// Runs before any dictation of this run can start.
class DictationRecovery {
public:
    // A file in the recordings folder naming the recording the dictation is writing: made
    // when the microphone starts, removed when it stops. A recording dropped on purpose (a
    // cancelled dictation) is not named there and gets no record.
    static inline const QString markerFileName = QStringLiteral(".recording");
    static void markRecordingStarted(const QString &recordingPath);
    static void markRecordingStopped(const QString &recordingsFolder);
    static inline const QString stoppedDuringTranscription =
        QStringLiteral("Transcription Failed: Talvoro stopped during the transcription.");
    static inline const QString stoppedDuringRecording =
        QStringLiteral("Transcription Failed: Talvoro stopped during the recording.");

    struct Outcome {
        int pendingMarkedFailed = 0;
        bool recordingGotRecord = false;
    };

    static Outcome recover(platform::ModelContext &context, const QString &recordingsFolder);
};

} // namespace talvoro
