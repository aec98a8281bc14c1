#pragma once

#include "Models/Transcription.h"
#include "Models/SettingsSchema.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace talvoro {

namespace platform {
class ModelContext;
} // namespace platform

class RetentionSettings;

// Deletes the recordings of history records older than the audio retention period
// ("AudioRetentionPeriod" in days, below 1 or absent: 7) and keeps the records and their text:
// a record whose recording was removed loses its link. Automatic passes (one when started,
// then one a day) delete only while "IsAudioCleanupEnabled" is on; the analysis measures what a
// pass would remove, and a given list (an analysis's) can be cleaned on request.
//
// The age is calendar days in the given time zone: the cutoff keeps the wall-clock time of
// day across a change of daylight-saving time. A recording is removed only when it is a
// regular file inside the recordings folder; a link to anything else that exists is cleared
// without touching the file. The settings are read from their owner at every use. Main thread
// only.
//
// The automatic passes give way to the transcript deletion, which removes recordings with their
// records: while "IsTranscriptionCleanupEnabled" is on they are held (a start only keeps the
// context); turning it on stops them, turning it off while "IsAudioCleanupEnabled" is on starts
// them again over the kept context. A stop forgets the context.
//
// Every automatic pass (whatever the switch) also removes the recordings no record names: WAV
// files directly in the recordings folder, not hidden, not links, last written more than a day
// ago, whose file name no record's recording has (a crash between a record's removal and its
// file's, a file written by an interrupted dictation). The records are read a page per turn
// of the event loop, so a large history never holds the main thread for long.
class AudioCleanupManager : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 defaultRetentionDays = settings::audioRetentionPeriod.defaultValue;
    static constexpr std::chrono::milliseconds cleanupCheckInterval{86'400'000};
    // How old a recording no record names must be before it goes.
    static constexpr qint64 unnamedRecordingAgeSeconds = 86'400;
    // Records read per turn of the event loop while looking for unnamed recordings.
    static constexpr int unnamedRecordingPageSize = 500;

    struct CleanupInfo {
        qint64 fileCount = 0;
        qint64 totalSize = 0; // bytes
        QList<std::shared_ptr<Transcription>> transcriptions;
    };
    struct CleanupResult {
        qint64 deletedCount = 0;
        qint64 errorCount = 0;
    };

    AudioCleanupManager(RetentionSettings &retention, platform::Clock &clock, QString recordingsFolder,
                        QTimeZone timeZone = QTimeZone::systemTimeZone(), QObject *parent = nullptr);
    ~AudioCleanupManager() override;

    // One pass on a later turn of the event loop, then one every day after this start (held
    // while the transcript deletion is on, see above).
    void startAutomaticCleanup(platform::ModelContext &context);
    void stopAutomaticCleanup();
    bool isStarted() const { return m_timer != nullptr; }

    // The recordings an automatic pass would remove (the switch is not read); changes nothing.
    QCoro::Task<CleanupInfo> getCleanupInfo(platform::ModelContext &context);
    // One automatic pass now (nothing while the switch is off).
    QCoro::Task<> runManualCleanup(platform::ModelContext &context);
    // Removes the recordings of the given records (no test of age, period or switch); records
    // deleted meanwhile are skipped.
    QCoro::Task<CleanupResult> runCleanupForTranscriptions(platform::ModelContext &context,
                                                           QList<std::shared_ptr<Transcription>> transcriptions);

    // The size in kilobytes, megabytes or gigabytes (1000-based, as file sizes are shown).
    static QString formatFileSize(qint64 bytes);
    // `days` calendar days before `now` in the time zone; none when the calendar gives none.
    static std::optional<QDateTime> cutoff(const QDateTime &now, qint64 days, const QTimeZone &zone);
    qint64 retentionDays() const;

signals:
    // An automatic pass has run (tests wait on it).
    void passFinished(qint64 deletedCount, qint64 errorCount);
    // A look for recordings no record names has ended; `removedCount` of them were removed.
    void unnamedRecordingsRemoved(qint64 removedCount);

private:
    void schedulePasses(platform::ModelContext &context);
    void followTranscriptSwitch(bool transcriptCleanupEnabled);
    void performCleanup(platform::ModelContext &context);
    std::optional<QList<std::shared_ptr<Transcription>>> oldRecordings(platform::ModelContext &context,
                                                                       QString *error);
    // `changed`: a record lost its link (the context then needs a save).
    CleanupResult removeRecordings(const QList<std::shared_ptr<Transcription>> &records, bool *changed);
    // The look for recordings no record names: the candidates, then one page of records per turn.
    struct UnnamedSweep;
    void startUnnamedSweep(platform::ModelContext &context);
    void continueUnnamedSweep(QPointer<platform::ModelContext> context);
    void finishUnnamedSweep();
    // A recording of the folder no record may name: old enough, a plain WAV file, no link.
    bool isUnnamedCandidate(const QFileInfo &file) const;

    RetentionSettings &m_retention;
    platform::Clock &m_clock;
    QString m_recordingsFolder;
    QTimeZone m_timeZone;
    platform::Clock::TimerHandle m_timer;
    QPointer<platform::ModelContext> m_context; // from the start, until the stop
    platform::Logger m_logger{QStringLiteral("AudioCleanupManager")};
    std::unique_ptr<UnnamedSweep> m_sweep;
};

} // namespace talvoro
