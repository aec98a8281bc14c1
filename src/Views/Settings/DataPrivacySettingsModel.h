#pragma once

#include "Platform/TaskScope.h"
#include "Services/AudioCleanupManager.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace talvoro {

namespace platform {
class ModelContext;
} // namespace platform

class RetentionSettings;
class TranscriptionAutoCleanupService;

// One choice of a retention picker: its label and the stored value.
struct RetentionOption {
    Q_GADGET
    QML_VALUE_TYPE(retentionOption)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(qint64 value MEMBER value)
public:
    QString label;
    qint64 value = 0;
    bool operator==(const RetentionOption &) const = default;
};

// What the Data & Privacy section works on: the owner of both rules' settings, the two
// retention services and the store's main context, which both services work on.
struct DataPrivacySources {
    RetentionSettings &retention;
    TranscriptionAutoCleanupService &transcripts;
    AudioCleanupManager &recordings;
    platform::ModelContext &context;
};

// The Data & Privacy section of the Settings page: the two retention rules' switches and
// periods (handed to their owner at once; the services read them at their next run, and the
// recording cleanup follows the transcript switch itself), the transcript sweep on request,
// and the recording cleanup on request: analysis, confirmation, deletion of the analysed
// list, report.
//
// One model per showing of the section: the run and alert state starts afresh each time.
class DataPrivacySettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main content makes one for each showing of the section")
    Q_PROPERTY(bool isTranscriptionCleanupEnabled READ isTranscriptionCleanupEnabled WRITE
                   setTranscriptionCleanupEnabled NOTIFY settingsChanged)
    Q_PROPERTY(bool isAudioCleanupEnabled READ isAudioCleanupEnabled WRITE setAudioCleanupEnabled NOTIFY settingsChanged)
    // In menu order; the index is that of the stored value, -1 for a value that is none of
    // the options (the picker then shows none chosen).
    Q_PROPERTY(QList<talvoro::RetentionOption> transcriptRetentionOptions READ transcriptRetentionOptions CONSTANT)
    Q_PROPERTY(QList<talvoro::RetentionOption> audioRetentionOptions READ audioRetentionOptions CONSTANT)
    Q_PROPERTY(int transcriptRetentionIndex READ transcriptRetentionIndex NOTIFY settingsChanged)
    Q_PROPERTY(int audioRetentionIndex READ audioRetentionIndex NOTIFY settingsChanged)
    // The recording run: analysing or deleting, the button's text.
    Q_PROPERTY(bool isPerformingCleanup READ isPerformingCleanup NOTIFY runChanged)
    Q_PROPERTY(QString audioRunButtonText READ audioRunButtonText NOTIFY runChanged)
    // The three alerts and their texts.
    Q_PROPERTY(bool showTranscriptCleanupResult READ showTranscriptCleanupResult NOTIFY runChanged)
    Q_PROPERTY(bool isShowingConfirmation READ isShowingConfirmation NOTIFY runChanged)
    Q_PROPERTY(QStringList confirmationLines READ confirmationLines NOTIFY runChanged)
    Q_PROPERTY(bool offersDeletion READ offersDeletion NOTIFY runChanged)
    Q_PROPERTY(QString deleteButtonTitle READ deleteButtonTitle NOTIFY runChanged)
    Q_PROPERTY(bool showResultAlert READ showResultAlert NOTIFY runChanged)
    Q_PROPERTY(QString resultMessage READ resultMessage NOTIFY runChanged)
public:
    explicit DataPrivacySettingsModel(const DataPrivacySources &sources, QObject *parent = nullptr);

    bool isTranscriptionCleanupEnabled() const;
    void setTranscriptionCleanupEnabled(bool enabled);
    bool isAudioCleanupEnabled() const;
    void setAudioCleanupEnabled(bool enabled);
    qint64 transcriptionRetentionMinutes() const;
    qint64 audioRetentionPeriod() const;
    QList<RetentionOption> transcriptRetentionOptions() const;
    QList<RetentionOption> audioRetentionOptions() const;
    int transcriptRetentionIndex() const;
    int audioRetentionIndex() const;
    // A picker's choice by its index; any other index changes nothing.
    Q_INVOKABLE void chooseTranscriptRetention(int index);
    Q_INVOKABLE void chooseAudioRetention(int index);

    bool isPerformingCleanup() const { return m_isPerformingCleanup; }
    QString audioRunButtonText() const;
    bool showTranscriptCleanupResult() const { return m_showTranscriptCleanupResult; }
    bool isShowingConfirmation() const { return m_isShowingConfirmation; }
    QStringList confirmationLines() const;
    bool offersDeletion() const { return m_cleanupInfo.fileCount > 0; }
    QString deleteButtonTitle() const;
    bool showResultAlert() const { return m_showResultAlert; }
    QString resultMessage() const { return resultText(m_cleanupResult); }
    // The "Cleanup Complete" message of a deletion's counts.
    static QString resultText(const AudioCleanupManager::CleanupResult &result);
    const AudioCleanupManager::CleanupInfo &cleanupInfo() const { return m_cleanupInfo; }

    // "Run Transcript Cleanup Now": one sweep, then the "Transcript Cleanup" alert.
    Q_INVOKABLE void runTranscriptCleanup();
    // "Run Cleanup Now": the analysis, then the "Audio Cleanup" confirmation.
    Q_INVOKABLE void analyzeAudioCleanup();
    // The confirmation's delete button: the analysed list's recordings, then "Cleanup Complete".
    Q_INVOKABLE void confirmAudioCleanup();
    Q_INVOKABLE void cancelAudioCleanup();
    Q_INVOKABLE void dismissTranscriptCleanupResult();
    Q_INVOKABLE void dismissResultAlert();

signals:
    void settingsChanged();
    void runChanged();

private:
    QString periodText() const;

    RetentionSettings &m_retention;
    TranscriptionAutoCleanupService &m_transcripts;
    AudioCleanupManager &m_recordings;
    platform::ModelContext &m_context;
    bool m_isPerformingCleanup = false;
    bool m_showTranscriptCleanupResult = false;
    bool m_isShowingConfirmation = false;
    bool m_showResultAlert = false;
    AudioCleanupManager::CleanupInfo m_cleanupInfo;
    AudioCleanupManager::CleanupResult m_cleanupResult;
    platform::TaskScope m_tasks;
};

} // namespace talvoro
