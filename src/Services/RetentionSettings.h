#pragma once

#include <QObject>

namespace talvoro {

namespace platform {
class Settings;
} // namespace platform

// The four retention settings and their one writer: whether whole history records are deleted
// ("IsTranscriptionCleanupEnabled") and after how many minutes ("TranscriptionRetentionMinutes",
// 0: each dictation at once), whether recordings alone are deleted ("IsAudioCleanupEnabled") and
// after how many days ("AudioRetentionPeriod"). The values are read from the store at every call;
// each change of a value (whoever wrote the key) is told once by its typed signal, a write of an
// unchanged value by none. Main thread only.
class RetentionSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isTranscriptionCleanupEnabled READ isTranscriptionCleanupEnabled WRITE
                   setTranscriptionCleanupEnabled NOTIFY transcriptionCleanupEnabledChanged)
    Q_PROPERTY(qint64 transcriptionRetentionMinutes READ transcriptionRetentionMinutes WRITE
                   setTranscriptionRetentionMinutes NOTIFY transcriptionRetentionMinutesChanged)
    Q_PROPERTY(bool isAudioCleanupEnabled READ isAudioCleanupEnabled WRITE setAudioCleanupEnabled NOTIFY
                   audioCleanupEnabledChanged)
    Q_PROPERTY(qint64 audioRetentionPeriod READ audioRetentionPeriod WRITE setAudioRetentionPeriod NOTIFY
                   audioRetentionPeriodChanged)
public:
    explicit RetentionSettings(platform::Settings &settings, QObject *parent = nullptr);

    bool isTranscriptionCleanupEnabled() const;
    void setTranscriptionCleanupEnabled(bool enabled);
    qint64 transcriptionRetentionMinutes() const;
    void setTranscriptionRetentionMinutes(qint64 minutes);
    bool isAudioCleanupEnabled() const;
    void setAudioCleanupEnabled(bool enabled);
    // Days, as stored (a value below 1 is the recording cleanup's to read as its default).
    qint64 audioRetentionPeriod() const;
    void setAudioRetentionPeriod(qint64 days);

signals:
    void transcriptionCleanupEnabledChanged(bool enabled);
    void transcriptionRetentionMinutesChanged(qint64 minutes);
    void audioCleanupEnabledChanged(bool enabled);
    void audioRetentionPeriodChanged(qint64 days);

private:
    void follow(const QString &key);

    platform::Settings &m_settings;
    // The values last told, to tell only changes (the store announces every write).
    bool m_transcriptionCleanupEnabled;
    qint64 m_transcriptionRetentionMinutes;
    bool m_audioCleanupEnabled;
    qint64 m_audioRetentionPeriod;
};

} // namespace talvoro
