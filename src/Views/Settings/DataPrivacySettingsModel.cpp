/*
 * Connects two retention rules and two on-request cleanups to the settings view. Setters write
 * straight to the shared retention object, whose change signals come back as settingsChanged, so
 * no copy of a setting is held here. The recording cleanup moves through flags:
 * analyzeAudioCleanup() fills m_cleanupInfo and opens the confirmation, confirmAudioCleanup()
 * hands that list to the deletion, and each step is announced by runChanged. The transcript sweep
 * shares none of these flags. Both run as coroutines launched on m_tasks.
 */
#include "Views/Settings/DataPrivacySettingsModel.h"

#include "Platform/PersistentStore.h"
#include "Services/RetentionSettings.h"
#include "Services/TranscriptionAutoCleanupService.h"

namespace talvoro {

namespace {

// The unit of value depends on the table: minutes for transcripts, days for recordings.
struct Option {
    const char *label;
    qint64 value;
};
// In minutes, so 3 days is 3 × 1440 = 4320. The position of an entry is the index the picker sends
// back, so reordering changes what an index means.
constexpr Option transcriptOptions[] = {
    {"Immediately", 0}, {"1 hour", 60}, {"1 day", 1440}, {"3 days", 4320}, {"7 days", 10080},
};
// In days, the unit periodText() prints.
constexpr Option audioOptions[] = {
    {"1 day", 1}, {"3 days", 3}, {"7 days", 7}, {"14 days", 14}, {"30 days", 30},
};

// Taking the array by reference lets N be deduced, so a table can grow without a separate count to
// maintain.
template <std::size_t N>
QList<RetentionOption> optionList(const Option (&options)[N])
{
    QList<RetentionOption> list;
    for (const Option &option : options)
        list.append({QString::fromLatin1(option.label), option.value});
    return list;
}

// Matches exactly and never rounds to a neighbour: 1440 in the transcript table gives 2, while
// 2880 gives -1.
template <std::size_t N>
int indexOf(const Option (&options)[N], qint64 value)
{
    for (std::size_t i = 0; i < N; ++i)
        if (options[i].value == value)
            return int(i);
    return -1;
}

} // namespace

DataPrivacySettingsModel::DataPrivacySettingsModel(const DataPrivacySources &sources, QObject *parent)
    : QObject(parent),
      m_retention(sources.retention),
      m_transcripts(sources.transcripts),
      m_recordings(sources.recordings),
      m_context(sources.context)
{
    // All four signals feed one notifier, so a change to any setting, including one made
    // elsewhere, makes the view read both switches and both indexes again.
    connect(&m_retention, &RetentionSettings::transcriptionCleanupEnabledChanged, this,
            &DataPrivacySettingsModel::settingsChanged);
    connect(&m_retention, &RetentionSettings::transcriptionRetentionMinutesChanged, this,
            &DataPrivacySettingsModel::settingsChanged);
    connect(&m_retention, &RetentionSettings::audioCleanupEnabledChanged, this,
            &DataPrivacySettingsModel::settingsChanged);
    connect(&m_retention, &RetentionSettings::audioRetentionPeriodChanged, this,
            &DataPrivacySettingsModel::settingsChanged);
}

bool DataPrivacySettingsModel::isTranscriptionCleanupEnabled() const
{
    return m_retention.isTranscriptionCleanupEnabled();
}

void DataPrivacySettingsModel::setTranscriptionCleanupEnabled(bool enabled)
{
    m_retention.setTranscriptionCleanupEnabled(enabled);
}

bool DataPrivacySettingsModel::isAudioCleanupEnabled() const
{
    return m_retention.isAudioCleanupEnabled();
}

void DataPrivacySettingsModel::setAudioCleanupEnabled(bool enabled)
{
    m_retention.setAudioCleanupEnabled(enabled);
}

qint64 DataPrivacySettingsModel::transcriptionRetentionMinutes() const
{
    return m_retention.transcriptionRetentionMinutes();
}

qint64 DataPrivacySettingsModel::audioRetentionPeriod() const
{
    return m_retention.audioRetentionPeriod();
}

QList<RetentionOption> DataPrivacySettingsModel::transcriptRetentionOptions() const
{
    return optionList(transcriptOptions);
}

QList<RetentionOption> DataPrivacySettingsModel::audioRetentionOptions() const
{
    return optionList(audioOptions);
}

int DataPrivacySettingsModel::transcriptRetentionIndex() const
{
    return indexOf(transcriptOptions, transcriptionRetentionMinutes());
}

int DataPrivacySettingsModel::audioRetentionIndex() const
{
    return indexOf(audioOptions, audioRetentionPeriod());
}

void DataPrivacySettingsModel::chooseTranscriptRetention(int index)
{
    // The lower bound matters because -1 is a legitimate index here, meaning no option is chosen.
    // With five entries, 4 stores 10080, while -1 and 5 store nothing.
    if (index >= 0 && index < int(std::size(transcriptOptions)))
        m_retention.setTranscriptionRetentionMinutes(transcriptOptions[index].value);
}

void DataPrivacySettingsModel::chooseAudioRetention(int index)
{
    if (index >= 0 && index < int(std::size(audioOptions)))
        m_retention.setAudioRetentionPeriod(audioOptions[index].value);
}

QString DataPrivacySettingsModel::audioRunButtonText() const
{
    return m_isPerformingCleanup ? QStringLiteral("Analyzing...") : QStringLiteral("Run Cleanup Now");
}

QString DataPrivacySettingsModel::periodText() const
{
    const qint64 period = audioRetentionPeriod();
    return QString::number(period) + (period > 1 ? QStringLiteral(" days") : QStringLiteral(" day"));
}

QStringList DataPrivacySettingsModel::confirmationLines() const
{
    // The same test as offersDeletion(), so the deletion text and the offer to delete appear
    // together. The count is made a string first because the arg() overload that fills %1 and %2
    // in one pass takes strings.
    if (m_cleanupInfo.fileCount > 0)
        return {QStringLiteral("This will delete %1 audio files older than %2.")
                    .arg(QString::number(m_cleanupInfo.fileCount), periodText()),
                QStringLiteral("Total size to be freed: ") + AudioCleanupManager::formatFileSize(m_cleanupInfo.totalSize),
                QStringLiteral("The text transcripts will be preserved.")};
    return {QStringLiteral("No audio files found that are older than %1.").arg(periodText())};
}

QString DataPrivacySettingsModel::deleteButtonTitle() const
{
    return QStringLiteral("Delete %1 Files").arg(m_cleanupInfo.fileCount);
}

QString DataPrivacySettingsModel::resultText(const AudioCleanupManager::CleanupResult &result)
{
    // Failures are mentioned only when there are some: 5 deleted and 2 failed gives "Successfully
    // deleted 5 audio files. Failed to delete 2 files."
    QString message = QStringLiteral("Successfully deleted %1 audio files.").arg(result.deletedCount);
    if (result.errorCount > 0)
        message += QStringLiteral(" Failed to delete %1 files.").arg(result.errorCount);
    return message;
}

// The coroutine lambda takes self as a parameter instead of capturing this: parameters are copied
// into the coroutine frame, while captures would die with the temporary lambda at the end of the
// launch statement. The other two launches follow the same pattern.
void DataPrivacySettingsModel::runTranscriptCleanup()
{
    // Each press starts a further sweep; the alert shows once it has finished.
    m_tasks.launch([](DataPrivacySettingsModel *self) -> QCoro::Task<> {
        co_await self->m_tasks.guard(self->m_transcripts.runManualCleanup(self->m_context));
        self->m_showTranscriptCleanupResult = true;
        emit self->runChanged();
    }(this));
}

void DataPrivacySettingsModel::analyzeAudioCleanup()
{
    // The flag covers both analysis and deletion, so a new analysis cannot replace m_cleanupInfo
    // while a deletion is working from it.
    if (m_isPerformingCleanup)
        return;
    // Set before the launch, so a second press during the run already finds it true.
    m_isPerformingCleanup = true;
    emit runChanged();
    m_tasks.launch([](DataPrivacySettingsModel *self) -> QCoro::Task<> {
        auto info = co_await self->m_tasks.guard(self->m_recordings.getCleanupInfo(self->m_context));
        // The new counts are stored before the confirmation flag is raised, and one runChanged
        // then publishes everything together. The confirmation opens even when nothing was found;
        // it then shows a single line and offers no deletion.
        self->m_cleanupInfo = std::move(info);
        self->m_isPerformingCleanup = false;
        self->m_isShowingConfirmation = true;
        emit self->runChanged();
    }(this));
}

void DataPrivacySettingsModel::confirmAudioCleanup()
{
    // With an empty result this returns before the flag is cleared, so such a confirmation stays
    // open until cancelAudioCleanup().
    if (!m_isShowingConfirmation || m_cleanupInfo.fileCount <= 0 || m_isPerformingCleanup)
        return;
    m_isShowingConfirmation = false;
    m_isPerformingCleanup = true;
    emit runChanged();
    m_tasks.launch([](DataPrivacySettingsModel *self) -> QCoro::Task<> {
        // The list of the analysis that opened the confirmation; nothing is looked up again.
        auto result = co_await self->m_tasks.guard(self->m_recordings.runCleanupForTranscriptions(self->m_context,
                                                                              self->m_cleanupInfo.transcriptions));
        // The counts must be in place before the signal, since resultMessage() builds its text
        // from m_cleanupResult on each read.
        self->m_cleanupResult = result;
        self->m_isPerformingCleanup = false;
        self->m_showResultAlert = true;
        emit self->runChanged();
    }(this));
}

void DataPrivacySettingsModel::cancelAudioCleanup()
{
    if (!m_isShowingConfirmation)
        return;
    // Only closes the confirmation; m_cleanupInfo keeps its contents until the next analysis
    // overwrites them.
    m_isShowingConfirmation = false;
    emit runChanged();
}

void DataPrivacySettingsModel::dismissTranscriptCleanupResult()
{
    if (!m_showTranscriptCleanupResult)
        return;
    m_showTranscriptCleanupResult = false;
    emit runChanged();
}

void DataPrivacySettingsModel::dismissResultAlert()
{
    if (!m_showResultAlert)
        return;
    // Hides the alert but keeps the counts, so resultMessage() still returns the last report.
    m_showResultAlert = false;
    emit runChanged();
}

} // namespace talvoro
