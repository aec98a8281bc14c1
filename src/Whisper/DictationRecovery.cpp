#include "Whisper/DictationRecovery.h"

#include "Models/Transcription.h"
#include "Platform/AudioFileInfo.h"
#include "Platform/Log.h"
#include "Platform/WavWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <optional>

namespace talvoro {

namespace {

const platform::Logger &logger()
{
    static const platform::Logger log(QStringLiteral("DictationRecovery"));
    return log;
}

constexpr int recordingSampleRate = 16000;
constexpr qint64 wavHeaderBytes = 44;

// The header of a recording cut off mid-way names the samples of its last update; continuing
// the file and closing it at once writes the sizes of everything on disk.
void completeWavHeader(const QString &path)
{
    platform::WavWriter writer;
    if (writer.open(path, recordingSampleRate, 1, true))
        writer.close();
}

} // namespace

void DictationRecovery::markRecordingStarted(const QString &recordingPath)
{
    const QFileInfo recording(recordingPath);
    QFile marker(recording.dir().filePath(markerFileName));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate) || marker.write(recording.fileName().toUtf8()) < 0)
        logger().warning(QStringLiteral("The recording in progress could not be noted: ") + marker.errorString());
}

void DictationRecovery::markRecordingStopped(const QString &recordingsFolder)
{
    QFile::remove(QDir(recordingsFolder).filePath(markerFileName));
}

DictationRecovery::Outcome DictationRecovery::recover(platform::ModelContext &context, const QString &recordingsFolder)
{
    Outcome outcome;
    const auto &columns = Transcription::schema().columns;
    const QString status = columns[Transcription::TranscriptionStatusField].name;
    const QString audio = columns[Transcription::AudioFileURLField].name;

    platform::FetchDescriptor pending;
    pending.predicate = platform::Predicate::equal(status, rawValue(TranscriptionStatus::pending));
    if (auto rows = context.fetch<Transcription>(pending)) {
        for (const auto &record : rows.value()) {
            record->setText(stoppedDuringTranscription);
            record->setTranscriptionStatus(TranscriptionStatus::failed);
            ++outcome.pendingMarkedFailed;
        }
    } else {
        logger().error(QStringLiteral("Unfinished transcriptions could not be read: ") + rows.error().description());
    }

    QFile marker(QDir(recordingsFolder).filePath(markerFileName));
    std::optional<QString> path;
    if (marker.open(QIODevice::ReadOnly)) {
        // Only a plain file name of the folder counts.
        const QString name = QString::fromUtf8(marker.read(4096)).trimmed();
        marker.close();
        if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QStringLiteral("..") &&
            name != QStringLiteral("."))
            path = QDir(recordingsFolder).filePath(name);
    }
    if (path) {
        const QString url = QUrl::fromLocalFile(*path).toString(QUrl::FullyEncoded);
        platform::FetchDescriptor owner;
        owner.predicate = platform::Predicate::equal(audio, url);
        const auto owners = context.fetchCount<Transcription>(owner);
        const QFileInfo file(*path);
        if (owners && owners.value() == 0 && file.isFile() && file.size() > wavHeaderBytes) {
            completeWavHeader(*path);
            const double duration = platform::wavDurationSeconds(*path).value_or(0.0);
            // Made when the record would have been: at the end of the recording.
            auto record = Transcription::make(file.lastModified(), stoppedDuringRecording, duration, std::nullopt, std::optional<QString>(url),
                                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                              TranscriptionStatus::failed);
            context.insert(record);
            outcome.recordingGotRecord = true;
        }
    }

    if (outcome.pendingMarkedFailed > 0 || outcome.recordingGotRecord) {
        if (auto saved = context.save(); !saved) {
            logger().error(QStringLiteral("The interrupted dictations could not be stored: ") +
                           saved.error().description());
            return outcome; // the marker stays, so the next start tries again
        }
        logger().notice(QStringLiteral("Interrupted dictations kept: %1 unfinished transcription(s), %2 recording(s)")
                            .arg(outcome.pendingMarkedFailed)
                            .arg(outcome.recordingGotRecord ? 1 : 0));
    }
    markRecordingStopped(recordingsFolder);
    return outcome;
}

} // namespace talvoro
