#include "Services/TranscriptionAutoCleanupService.h"
#include "Models/SettingsSchema.h"

#include "Models/Transcription.h"
#include "Notifications/AppNotifications.h"
#include "Platform/Clock.h"
#include "Platform/PersistentStore.h"
#include "Services/RetentionSettings.h"
#include "Services/RecordingFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QUrl>

#include <limits>

namespace talvoro {

TranscriptionAutoCleanupService::TranscriptionAutoCleanupService(RetentionSettings &retention,
                                                                 platform::NotificationCenter &center,
                                                                 platform::Clock &clock, QString recordingsFolder,
                                                                 QObject *parent)
    : QObject(parent),
      m_retention(retention),
      m_center(center),
      m_clock(clock),
      m_recordingsFolder(std::move(recordingsFolder))
{}

TranscriptionAutoCleanupService::~TranscriptionAutoCleanupService()
{
    stopMonitoring();
}

bool TranscriptionAutoCleanupService::isEnabled() const
{
    return m_retention.isTranscriptionCleanupEnabled();
}

qint64 TranscriptionAutoCleanupService::retentionMinutes() const
{
    return m_retention.transcriptionRetentionMinutes();
}

std::optional<QDateTime> TranscriptionAutoCleanupService::cutoff(const QDateTime &now, qint64 minutes)
{
    constexpr qint64 maximum = std::numeric_limits<qint64>::max();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const qint64 clamped = std::max<qint64>(minutes, 0);
    // Saturating: minutes of a restored backup can be any number.
    const qint64 spanMs = clamped > maximum / 60000 ? maximum : clamped * 60000;
    if (nowMs >= 0 && spanMs > nowMs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(nowMs - spanMs, Qt::UTC);
}

void TranscriptionAutoCleanupService::startMonitoring(platform::ModelContext &context)
{
    m_modelContext = &context;
    if (m_token == 0)
        m_token = m_center.addObserver(AppNotification::transcriptionCompleted, this,
                                       [this](const platform::Notification &n) { handleTranscriptionCompleted(n); });
    if (isEnabled())
        scheduleSweep();
}

void TranscriptionAutoCleanupService::stopMonitoring()
{
    if (m_token == 0)
        return;
    m_center.removeObserver(m_token);
    m_token = 0;
}

QCoro::Task<> TranscriptionAutoCleanupService::runManualCleanup(platform::ModelContext &context)
{
    sweepOldTranscriptions(context);
    co_return;
}

void TranscriptionAutoCleanupService::scheduleSweep()
{
    // On a later turn of the event loop, with the context stored then.
    m_clock.schedule(
        platform::Clock::Duration(0),
        [this] {
            if (m_modelContext)
                sweepOldTranscriptions(*m_modelContext);
        },
        this);
}

void TranscriptionAutoCleanupService::handleTranscriptionCompleted(const platform::Notification &notification)
{
    if (!isEnabled())
        return;
    if (retentionMinutes() >= 1) {
        if (m_modelContext)
            scheduleSweep();
        return;
    }
    // Immediate deletion of the dictation that just completed.
    auto *record = qobject_cast<Transcription *>(notification.object);
    if (!record || !m_modelContext) {
        m_logger.error(QStringLiteral("Invalid transcription or missing model context"));
        return;
    }
    if (const std::optional<QString> link = record->audioFileURL()) {
        if (const auto path = RecordingFiles::removableRecording(m_recordingsFolder, *link)) {
            QFile file(*path);
            if (!file.remove())
                m_logger.error(QStringLiteral("Failed to delete audio file: ") + file.errorString());
        } else if (!RecordingFiles::recordingExists(link)) {
            m_logger.error(QStringLiteral("Failed to delete audio file: the file does not exist"));
        } else {
            m_logger.notice(QStringLiteral("The recording lies outside the recordings folder; it is left in place"));
        }
    }
    m_modelContext->remove(std::static_pointer_cast<platform::PersistentModel>(record->shared_from_this()));
    if (auto saved = m_modelContext->save(); !saved)
        m_logger.error(QStringLiteral("Failed to save after transcription deletion: ") + saved.error().description());
}

void TranscriptionAutoCleanupService::sweepOldTranscriptions(platform::ModelContext &context)
{
    if (!isEnabled())
        return;
    const std::optional<QDateTime> before = cutoff(m_clock.now(), retentionMinutes());
    int deleted = 0;
    if (before) {
        platform::FetchDescriptor descriptor;
        descriptor.predicate = platform::Predicate::less(QStringLiteral("timestamp"), *before);
        auto fetched = context.fetch<Transcription>(descriptor);
        if (!fetched) {
            m_logger.error(QStringLiteral("Failed during transcription cleanup: ") + fetched.error().description());
            return;
        }
        for (const auto &record : fetched.value()) {
            // A failed removal only leaves the file; the record goes all the same.
            if (const std::optional<QString> link = record->audioFileURL())
                if (const auto path = RecordingFiles::removableRecording(m_recordingsFolder, *link))
                    QFile::remove(*path);
            context.remove(record);
            ++deleted;
        }
        if (deleted > 0) {
            if (auto saved = context.save(); !saved)
                m_logger.error(QStringLiteral("Failed during transcription cleanup: ") + saved.error().description());
        }
    }
    emit sweepFinished(deleted);
}

} // namespace talvoro
