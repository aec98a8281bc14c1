#include "Services/AudioCleanupManager.h"
#include "Models/SettingsSchema.h"

#include "Platform/AtomicFile.h"
#include "Platform/PersistentStore.h"
#include "Services/RetentionSettings.h"
#include "Services/RecordingFiles.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

namespace talvoro {

namespace {
QString fileNameOf(const QString &link)
{
    return QUrl(link).fileName();
}
} // namespace

AudioCleanupManager::AudioCleanupManager(RetentionSettings &retention, platform::Clock &clock,
                                         QString recordingsFolder, QTimeZone timeZone, QObject *parent)
    : QObject(parent),
      m_retention(retention),
      m_clock(clock),
      m_recordingsFolder(std::move(recordingsFolder)),
      m_timeZone(std::move(timeZone))
{
    connect(&m_retention, &RetentionSettings::transcriptionCleanupEnabledChanged, this,
            &AudioCleanupManager::followTranscriptSwitch);
    m_logger.info(QStringLiteral("AudioCleanupManager initialized"));
}

struct AudioCleanupManager::UnnamedSweep {
    // File name → path of every candidate; a name found in a record leaves the list.
    QHash<QString, QString> candidates;
    std::optional<platform::KeysetCursor> after;
};

AudioCleanupManager::~AudioCleanupManager()
{
    if (m_timer)
        m_timer->cancel();
}

qint64 AudioCleanupManager::retentionDays() const
{
    const qint64 days = m_retention.audioRetentionPeriod();
    return days < 1 ? defaultRetentionDays : days;
}

std::optional<QDateTime> AudioCleanupManager::cutoff(const QDateTime &now, qint64 days, const QTimeZone &zone)
{
    // Calendar days, not days of 86,400 s: the time of day stays across a daylight-saving change.
    const QDateTime local = zone.isValid() ? now.toTimeZone(zone) : now;
    const QDateTime result = local.addDays(-days);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

QString AudioCleanupManager::formatFileSize(qint64 bytes)
{
    const QLocale locale(QLocale::English);
    if (bytes <= 0)
        return QStringLiteral("Zero KB");
    if (bytes < 1'000'000)
        return locale.toString(std::max<qint64>(1, (bytes + 500) / 1000)) + QStringLiteral(" KB");
    if (bytes < 1'000'000'000)
        return locale.toString(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
    return locale.toString(double(bytes) / 1e9, 'f', 2) + QStringLiteral(" GB");
}

void AudioCleanupManager::startAutomaticCleanup(platform::ModelContext &context)
{
    m_context = &context;
    if (m_retention.isTranscriptionCleanupEnabled()) {
        m_logger.info(QStringLiteral("Transcript cleanup is enabled; automatic audio cleanup waits"));
        if (m_timer)
            m_timer->cancel();
        m_timer.reset();
        return;
    }
    schedulePasses(context);
}

void AudioCleanupManager::schedulePasses(platform::ModelContext &context)
{
    m_logger.info(QStringLiteral("Starting automatic audio cleanup"));
    if (m_timer)
        m_timer->cancel();
    QPointer<platform::ModelContext> target(&context);
    const auto pass = [this, target] {
        if (target)
            performCleanup(*target);
    };
    m_clock.schedule(platform::Clock::Duration(0), pass, this);
    m_timer = m_clock.scheduleRepeating(cleanupCheckInterval, pass, this);
    m_logger.info(QStringLiteral("Automatic cleanup scheduled"));
}

void AudioCleanupManager::stopAutomaticCleanup()
{
    m_logger.info(QStringLiteral("Stopping automatic audio cleanup"));
    if (m_timer)
        m_timer->cancel();
    m_timer.reset();
    m_context.clear();
}

void AudioCleanupManager::followTranscriptSwitch(bool transcriptCleanupEnabled)
{
    if (!m_context)
        return; // not started: the next start reads the switch
    if (transcriptCleanupEnabled) {
        if (m_timer)
            m_timer->cancel();
        m_timer.reset();
        m_logger.info(QStringLiteral("Transcript cleanup enabled; automatic audio cleanup stopped"));
    } else if (m_retention.isAudioCleanupEnabled()) {
        schedulePasses(*m_context);
    }
}

std::optional<QList<std::shared_ptr<Transcription>>> AudioCleanupManager::oldRecordings(platform::ModelContext &context,
                                                                                        QString *error)
{
    const auto before = cutoff(m_clock.now(), retentionDays(), m_timeZone);
    if (!before) {
        m_logger.error(QStringLiteral("Failed to calculate cutoff date"));
        return QList<std::shared_ptr<Transcription>>{};
    }
    m_logger.info(QStringLiteral("Cutoff date for audio cleanup: ") + before->toUTC().toString(Qt::ISODate));
    platform::FetchDescriptor descriptor;
    descriptor.predicate = platform::Predicate::less(QStringLiteral("timestamp"), *before) &&
                           platform::Predicate::isNotNull(QStringLiteral("audioFileURL"));
    auto fetched = context.fetch<Transcription>(descriptor);
    if (!fetched) {
        *error = fetched.error().description();
        return std::nullopt;
    }
    return fetched.value();
}

AudioCleanupManager::CleanupResult AudioCleanupManager::removeRecordings(const QList<std::shared_ptr<Transcription>> &records,
                                                                       bool *changed)
{
    CleanupResult result;
    *changed = false;
    for (const auto &record : records) {
        if (!record || record->isDeleted() || !record->modelContext())
            continue; // deleted since it was listed
        const std::optional<QString> link = record->audioFileURL();
        // Nothing there: the link stays, so the next pass looks again.
        if (!link || !RecordingFiles::recordingExists(link))
            continue;
        const auto path = RecordingFiles::removableRecording(m_recordingsFolder, *link);
        if (!path) {
            // Not a recording of ours: the record lets go of it, the file stays where it is.
            m_logger.notice(QStringLiteral("Not a file in the recordings folder, link cleared: ") + fileNameOf(*link));
            record->setAudioFileURL(std::nullopt);
            *changed = true;
            continue;
        }
        QFile file(*path);
        if (file.remove()) {
            record->setAudioFileURL(std::nullopt);
            *changed = true;
            ++result.deletedCount;
            m_logger.debug(QStringLiteral("Deleted audio file: ") + fileNameOf(*link));
        } else {
            ++result.errorCount;
            m_logger.error(QStringLiteral("Failed to delete audio file %1: %2").arg(fileNameOf(*link), file.errorString()));
        }
    }
    return result;
}

bool AudioCleanupManager::isUnnamedCandidate(const QFileInfo &file) const
{
    if (file.isSymLink() || !file.isFile() || file.fileName().startsWith(QLatin1Char('.')) ||
        !file.fileName().endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive))
        return false;
    const QDateTime written = file.lastModified();
    return written.isValid() && written.secsTo(m_clock.now()) > unnamedRecordingAgeSeconds;
}

void AudioCleanupManager::startUnnamedSweep(platform::ModelContext &context)
{
    if (m_sweep || m_recordingsFolder.isEmpty())
        return; // one look at a time
    const QDir folder(m_recordingsFolder);
    // The recording a dictation is writing right now is never a candidate.
    QString inProgress;
    {
        const auto marker = platform::readRegularFile(folder.filePath(QStringLiteral(".recording")), 4096);
        if (marker)
            inProgress = QString::fromUtf8(marker.value()).trimmed();
    }
    auto sweep = std::make_unique<UnnamedSweep>();
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QFileInfo &file : files)
        if (file.fileName() != inProgress && isUnnamedCandidate(file))
            sweep->candidates.insert(file.fileName(), file.absoluteFilePath());
    if (sweep->candidates.isEmpty()) {
        emit unnamedRecordingsRemoved(0);
        return;
    }
    m_sweep = std::move(sweep);
    continueUnnamedSweep(QPointer<platform::ModelContext>(&context));
}

void AudioCleanupManager::continueUnnamedSweep(QPointer<platform::ModelContext> context)
{
    if (!m_sweep)
        return;
    if (!context) {
        m_sweep.reset(); // the store went: nothing is removed on a half-read history
        return;
    }
    platform::FetchDescriptor page;
    page.predicate = platform::Predicate::isNotNull(QStringLiteral("audioFileURL"));
    page.fetchLimit = unnamedRecordingPageSize;
    page.startAfter = m_sweep->after;
    auto fetched = context->fetch<Transcription>(page);
    if (!fetched) {
        m_logger.error(QStringLiteral("Looking for recordings no record names failed: ") +
                       fetched.error().description());
        m_sweep.reset();
        emit unnamedRecordingsRemoved(0);
        return;
    }
    // By name: a record whose folder was moved still keeps its file.
    for (const auto &record : std::as_const(fetched.value()))
        if (const auto link = record->audioFileURL())
            m_sweep->candidates.remove(QUrl(*link).fileName());
    if (fetched->size() < unnamedRecordingPageSize || m_sweep->candidates.isEmpty()) {
        finishUnnamedSweep();
        return;
    }
    m_sweep->after = platform::KeysetCursor::of(*fetched->constLast(), {});
    m_clock.schedule(
        platform::Clock::Duration(0), [this, context] { continueUnnamedSweep(context); }, this);
}

void AudioCleanupManager::finishUnnamedSweep()
{
    const auto sweep = std::move(m_sweep);
    qint64 removed = 0;
    const QString folder = QFileInfo(m_recordingsFolder).canonicalFilePath();
    for (auto it = sweep->candidates.cbegin(); it != sweep->candidates.cend(); ++it) {
        // Looked at again: still a plain old file directly inside the folder.
        const QFileInfo file(it.value());
        if (folder.isEmpty() || !isUnnamedCandidate(file) || file.canonicalPath() != folder)
            continue;
        if (QFile::remove(it.value())) {
            ++removed;
            m_logger.debug(QStringLiteral("Deleted a recording no record names: ") + it.key());
        } else {
            m_logger.error(QStringLiteral("Failed to delete a recording no record names: ") + it.key());
        }
    }
    if (removed > 0)
        m_logger.notice(QStringLiteral("Deleted %1 recording(s) no record names").arg(removed));
    emit unnamedRecordingsRemoved(removed);
}

void AudioCleanupManager::performCleanup(platform::ModelContext &context)
{
    m_logger.info(QStringLiteral("Performing audio cleanup"));
    // Recordings no record names can never be reached, whatever the retention says.
    startUnnamedSweep(context);
    const qint64 days = retentionDays();
    if (!m_retention.isAudioCleanupEnabled()) {
        m_logger.info(QStringLiteral("Audio cleanup is disabled, skipping"));
        emit passFinished(0, 0);
        return;
    }
    m_logger.info(QStringLiteral("Audio retention period: %1 days").arg(days));
    QString error;
    const auto records = oldRecordings(context, &error);
    if (!records) {
        m_logger.error(QStringLiteral("Error during audio cleanup: ") + error);
        emit passFinished(0, 0);
        return;
    }
    m_logger.info(QStringLiteral("Found %1 transcriptions with audio files to clean up").arg(records->size()));
    bool changed = false;
    const CleanupResult result = removeRecordings(*records, &changed);
    if (changed) {
        if (auto saved = context.save(); !saved)
            m_logger.error(QStringLiteral("Error during audio cleanup: ") + saved.error().description());
        else
            m_logger.info(QStringLiteral("Cleanup complete. Deleted %1 files. Failed: %2")
                              .arg(result.deletedCount)
                              .arg(result.errorCount));
    }
    emit passFinished(result.deletedCount, result.errorCount);
}

QCoro::Task<AudioCleanupManager::CleanupInfo> AudioCleanupManager::getCleanupInfo(platform::ModelContext &context)
{
    m_logger.info(QStringLiteral("Analyzing potential audio cleanup"));
    CleanupInfo info;
    QString error;
    const auto records = oldRecordings(context, &error);
    if (!records) {
        m_logger.error(QStringLiteral("Error analyzing files for cleanup: ") + error);
        co_return info;
    }
    for (const auto &record : *records) {
        const std::optional<QString> link = record->audioFileURL();
        const auto path = link ? RecordingFiles::removableRecording(m_recordingsFolder, *link) : std::nullopt;
        if (!path)
            continue; // missing, or not a recording a pass would remove
        const QFileInfo file(*path);
        info.totalSize += file.size();
        ++info.fileCount;
        info.transcriptions.append(record);
    }
    m_logger.info(QStringLiteral("Found %1 files eligible for cleanup, totaling %2")
                      .arg(info.fileCount)
                      .arg(formatFileSize(info.totalSize)));
    co_return info;
}

QCoro::Task<> AudioCleanupManager::runManualCleanup(platform::ModelContext &context)
{
    performCleanup(context);
    co_return;
}

QCoro::Task<AudioCleanupManager::CleanupResult>
AudioCleanupManager::runCleanupForTranscriptions(platform::ModelContext &context,
                                                 QList<std::shared_ptr<Transcription>> transcriptions)
{
    m_logger.info(QStringLiteral("Running cleanup for %1 specific transcriptions").arg(transcriptions.size()));
    bool changed = false;
    const CleanupResult result = removeRecordings(transcriptions, &changed);
    if (changed) {
        if (auto saved = context.save(); !saved)
            m_logger.error(QStringLiteral("Error saving model context after cleanup: ") + saved.error().description());
        else
            m_logger.info(QStringLiteral("Cleanup complete. Deleted %1 files. Failed: %2")
                              .arg(result.deletedCount)
                              .arg(result.errorCount));
    }
    co_return result;
}

} // namespace talvoro
