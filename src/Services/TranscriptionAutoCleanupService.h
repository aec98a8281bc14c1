#pragma once

#include "Platform/Log.h"
#include "Models/SettingsSchema.h"
#include "Platform/NotificationCenter.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace talvoro {

namespace platform {
class Clock;
class ModelContext;
} // namespace platform

class RetentionSettings;

// Deletes whole history records, with their recordings, once they are older than the
// retention period ("TranscriptionRetentionMinutes", default 1440), or each completed
// dictation at once when the period is below 1 minute; only while
// "IsTranscriptionCleanupEnabled" is on. The settings are read from their owner at every use.
//
// While monitoring it follows "transcriptionCompleted"; a sweep runs when monitoring starts
// (switch on), after each completed dictation (period of a minute or more) and on request.
// A recording is removed only when it is a regular file inside the recordings folder; a record
// whose link names anything else is deleted and the file left where it is. Main thread only.
class TranscriptionAutoCleanupService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 defaultRetentionMinutes = settings::transcriptionRetentionMinutes.defaultValue;

    TranscriptionAutoCleanupService(RetentionSettings &retention, platform::NotificationCenter &center,
                                    platform::Clock &clock, QString recordingsFolder, QObject *parent = nullptr);
    ~TranscriptionAutoCleanupService() override;

    // Keeps the context, follows completed dictations, and sweeps once (on a later turn of
    // the event loop) when the switch is on.
    void startMonitoring(platform::ModelContext &context);
    // Stops following completed dictations; the context stays for the next start.
    void stopMonitoring();
    bool isMonitoring() const { return m_token != 0; }
    // One sweep with the given context (which deletes nothing while the switch is off).
    QCoro::Task<> runManualCleanup(platform::ModelContext &context);

    // Records strictly older than this go: `now` less the period (negative periods count as
    // 0); a period reaching before the start of time gives nothing (no record is that old).
    static std::optional<QDateTime> cutoff(const QDateTime &now, qint64 minutes);

signals:
    // A sweep's main-thread step has run (tests and the settings section wait on it).
    void sweepFinished(int deletedRecords);

private:
    void handleTranscriptionCompleted(const platform::Notification &notification);
    void scheduleSweep();
    void sweepOldTranscriptions(platform::ModelContext &context);
    bool isEnabled() const;
    qint64 retentionMinutes() const;

    RetentionSettings &m_retention;
    platform::NotificationCenter &m_center;
    platform::Clock &m_clock;
    QString m_recordingsFolder;
    QPointer<platform::ModelContext> m_modelContext;
    platform::NotificationCenter::Token m_token = 0;
    platform::Logger m_logger{QStringLiteral("TranscriptionAutoCleanupService")};
};

} // namespace talvoro
