#include "Dictation/DictationRecovery.h"

#include "Models/Transcription.h"
#include "Platform/AtomicFile.h"
#include "Platform/AudioFileInfo.h"
#include "Platform/Log.h"
#include "Platform/WavWriter.h"
#include "Dictation/AudioFileTranscriptionManager.h"
#include "Dictation/AudioFileTranscriptionService.h"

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
// The marker holds one file name.
constexpr qint64 maximumMarkerBytes = 4096;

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
    if (const auto failure =
            platform::writeOwnFile(recording.dir().filePath(markerFileName), recording.fileName().toUtf8()))
        logger().warning(QStringLiteral("The recording in progress could not be noted: ") + *failure);
}

void DictationRecovery::markRecordingStopped(const QString &recordingsFolder)
{
    QFile::remove(QDir(recordingsFolder).filePath(markerFileName));
}

void DictationRecovery::markTranscriptionStarted(const QString &recordingsFolder, const QUuid &record)
{
    const QString marker =
        QDir(recordingsFolder).filePath(transcriptionMarkerPrefix + record.toString(QUuid::WithoutBraces).toUpper());
    if (const auto failure = platform::writeOwnFile(marker, QByteArray()))
        logger().warning(QStringLiteral("The transcription in progress could not be noted: ") + *failure);
}

void DictationRecovery::markTranscriptionFinished(const QString &recordingsFolder, const QUuid &record)
{
    QFile::remove(QDir(recordingsFolder).filePath(transcriptionMarkerPrefix +
                                                  record.toString(QUuid::WithoutBraces).toUpper()));
}

DictationRecovery::Outcome DictationRecovery::recover(platform::ModelContext &context, const QString &recordingsFolder)
{
    Outcome outcome;
    const auto &columns = Transcription::schema().columns;
    const QString status = columns[Transcription::TranscriptionStatusField].name;
    const QString audio = columns[Transcription::AudioFileURLField].name;
    const QString idColumn = columns[Transcription::IdField].name;
    const QDir folder(recordingsFolder);
    // The markers whose work is handled; they go once that is stored.
    QStringList handledMarkers;
    std::optional<QString> removeAfterSave;

    // The records whose transcription was running.
    const QStringList transcriptionMarkers =
        folder.entryList({transcriptionMarkerPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : transcriptionMarkers) {
        const QUuid id = QUuid::fromString(name.mid(transcriptionMarkerPrefix.size()));
        if (id.isNull()) {
            handledMarkers.append(name); // names nothing
            continue;
        }
        platform::FetchDescriptor cutOff;
        cutOff.predicate = platform::Predicate::equal(idColumn, QVariant::fromValue(id)) &&
                           platform::Predicate::equal(status, rawValue(TranscriptionStatus::pending));
        auto rows = context.fetch<Transcription>(cutOff);
        if (!rows) {
            logger().error(QStringLiteral("Unfinished transcriptions could not be read: ") + rows.error().description());
            continue; // the marker stays for the next start
        }
        for (const auto &record : rows.value()) {
            // The transcript had arrived and was stored (the program stopped during the
            // enhancement or the paste): it is the dictation's result and is never replaced.
            if (!record->text().isEmpty() || record->transcriptionModelName()) {
                record->setTranscriptionStatus(TranscriptionStatus::completed);
                ++outcome.transcriptsKept;
                continue;
            }
            record->setText(stoppedDuringTranscription);
            record->setTranscriptionStatus(TranscriptionStatus::failed);
            ++outcome.pendingMarkedFailed;
        }
        handledMarkers.append(name);
    }

    // The recording that was being made.
    std::optional<QString> path;
    bool recordingHandled = true;
    const auto marker = platform::readRegularFile(folder.filePath(markerFileName), maximumMarkerBytes);
    if (!marker && marker.error().kind != platform::FileReadError::Kind::Missing)
        logger().warning(QStringLiteral("The note of the recording in progress cannot be read: ") +
                         marker.error().message());
    if (marker) {
        // Only a plain file name of the folder counts.
        const QString name = QString::fromUtf8(marker.value()).trimmed();
        if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QStringLiteral("..") &&
            name != QStringLiteral("."))
            path = folder.filePath(name);
    }
    if (path) {
        const QString url = QUrl::fromLocalFile(*path).toString(QUrl::FullyEncoded);
        platform::FetchDescriptor owner;
        owner.predicate = platform::Predicate::equal(audio, url);
        const auto owners = context.fetchCount<Transcription>(owner);
        const QFileInfo file(*path);
        if (!owners) {
            logger().error(QStringLiteral("The recording in progress could not be looked up: ") +
                           owners.error().description());
            recordingHandled = false;
        } else if (owners.value() == 0 && file.isFile() && !file.isSymLink()) {
            if (file.size() > wavHeaderBytes) {
                completeWavHeader(*path);
                const double duration = platform::wavDurationSeconds(*path).value_or(0.0);
                // Made when the record would have been: at the end of the recording.
                auto record = Transcription::make(file.lastModified(), stoppedDuringRecording, duration, std::nullopt,
                                                  std::optional<QString>(url), std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt, TranscriptionStatus::failed);
                context.insert(record);
                outcome.recordingGotRecord = true;
            } else {
                // Cut off before any audio arrived: nothing to keep, and no record will ever name it.
                removeAfterSave = *path;
            }
        }
    }

    if (outcome.pendingMarkedFailed > 0 || outcome.transcriptsKept > 0 || outcome.recordingGotRecord) {
        if (auto saved = context.save(); !saved) {
            logger().error(QStringLiteral("The interrupted dictations could not be stored: ") +
                           saved.error().description());
            return outcome; // the markers stay, so the next start tries again
        }
        logger().notice(QStringLiteral("Interrupted dictations kept: %1 transcript(s), %2 unfinished transcription(s), "
                                       "%3 recording(s)")
                            .arg(outcome.transcriptsKept)
                            .arg(outcome.pendingMarkedFailed)
                            .arg(outcome.recordingGotRecord ? 1 : 0));
    }
    // Copies of media files and recordings that a file transcription or a re-transcription
    // made for a record it never stored (the program stopped midway): no record will ever name
    // them. One the store cannot be asked about stays.
    for (const QString &prefix : {AudioTranscriptionManager::copyPrefix, AudioTranscriptionService::copyPrefix}) {
        const QFileInfoList copies = folder.entryInfoList({prefix + QStringLiteral("*.wav")}, QDir::Files);
        for (const QFileInfo &copy : copies) {
            if (copy.isSymLink() || !copy.fileName().startsWith(prefix))
                continue;
            platform::FetchDescriptor named;
            named.predicate = platform::Predicate::equal(
                audio, QUrl::fromLocalFile(copy.filePath()).toString(QUrl::FullyEncoded));
            const auto owners = context.fetchCount<Transcription>(named);
            if (!owners) {
                logger().error(QStringLiteral("A transcription's copy could not be looked up: ") +
                               owners.error().description());
                continue;
            }
            if (owners.value() == 0 && QFile::remove(copy.filePath())) {
                ++outcome.unstoredCopiesRemoved;
                logger().notice(QStringLiteral("Removed a copy no record holds: ") + copy.fileName());
            }
        }
    }
    if (removeAfterSave) {
        if (QFile::remove(*removeAfterSave)) {
            outcome.emptyRecordingRemoved = true;
            logger().notice(QStringLiteral("A recording cut off before any audio was removed"));
        } else {
            recordingHandled = false;
        }
    }
    for (const QString &name : std::as_const(handledMarkers))
        QFile::remove(folder.filePath(name));
    if (recordingHandled)
        markRecordingStopped(recordingsFolder);
    return outcome;
}

} // namespace talvoro
