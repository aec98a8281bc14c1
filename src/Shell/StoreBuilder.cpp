// The composition root's store and recovery: the history store's file and its opening (which
// may wait for another program), the problems start-up found in the files it read, the guard
// of the store's saves and file, and the record of a dictation the last run cut off; also the
// retention services, which work on the store.
#include "Shell/Application.h"

#include "Dictation/DictationRecovery.h"
#include "Dictation/WhisperState.h"
#include "Models/Transcription.h"
#include "Platform/DataFolder.h"
#include "Platform/PersistentStore.h"
#include "Platform/Settings.h"
#include "Services/AudioCleanupManager.h"
#include "Services/CloudTranscription/CustomModelManager.h"
#include "Services/HistoryStoreGuard.h"
#include "Services/HistoryStoreOpening.h"
#include "Services/RetentionSettings.h"
#include "Services/TranscriptionAutoCleanupService.h"
#include "Shell/ShellLog.h"

#include <cstdio>

namespace talvoro {

void TalvoroApp::buildRetention()
{
    auto &platform = m_env.platform;
    const QString recordingsFolder = WhisperState::recordingsFolder(WhisperState::defaultApplicationFolder());
    m_retention = std::make_unique<RetentionSettings>(platform.settings);
    m_audioCleanup = std::make_unique<AudioCleanupManager>(*m_retention, platform.clock, recordingsFolder);
    m_transcriptCleanup = std::make_unique<TranscriptionAutoCleanupService>(
        *m_retention, platform.notificationCenter, platform.clock, recordingsFolder);
    trace(QStringLiteral("cleanupServices"));
}

std::optional<QString> TalvoroApp::openStore()
{
    // What an earlier version kept in a second data folder (the store) moves into the one data
    // folder first, replacing nothing.
    if (m_env.storePath.isEmpty()) {
        const auto merged = platform::mergeFolderInto(platform::earlierDataFolder(), platform::applicationDataFolder());
        if (!merged.moved.isEmpty())
            appLog().notice(QStringLiteral("Moved into the data folder: ") + merged.moved.join(QStringLiteral(", ")));
        if (!merged.kept.isEmpty())
            appLog().warning(QStringLiteral("Left in %1 (the data folder has files of those names): %2")
                                 .arg(platform::earlierDataFolder(), merged.kept.join(QStringLiteral(", "))));
    }
    m_storePath = m_env.storePath.isEmpty() ? platform::ModelContainer::defaultStorePath() : m_env.storePath;
    platform::ModelConfiguration storeConfiguration{m_storePath, {&Transcription::schema()}, QStringLiteral("1.0.0")};
    storeConfiguration.ownsFolder = true;
    m_storeOpening = std::make_unique<HistoryStoreOpening>(storeConfiguration, m_env.platform.clock);
    const auto failure = [this] {
        return QStringLiteral("Failed to create ModelContainer for Transcription: ") +
               m_storeOpening->error().description();
    };
    m_storeOpening->start();
    switch (m_storeOpening->state()) {
    case HistoryStoreOpening::State::Failed:
        return failure();
    case HistoryStoreOpening::State::Waiting:
    case HistoryStoreOpening::State::Recovering:
        trace(m_storeOpening->state() == HistoryStoreOpening::State::Waiting ? QStringLiteral("waitingForStore")
                                                                             : QStringLiteral("recoveringStore"));
        connect(m_storeOpening.get(), &HistoryStoreOpening::opened, this, [this] {
            startWithStore();
            emit started();
        });
        connect(m_storeOpening.get(), &HistoryStoreOpening::failed, this,
                [this, failure] { emit startFailed(failure()); });
        return std::nullopt;
    case HistoryStoreOpening::State::NotStarted:
    case HistoryStoreOpening::State::Opened:
        break;
    }
    startWithStore();
    return std::nullopt;
}

bool TalvoroApp::isWaitingForStore() const
{
    return m_storeOpening && m_storeOpening->state() == HistoryStoreOpening::State::Waiting;
}

bool TalvoroApp::isRecoveringStore() const
{
    return m_storeOpening && m_storeOpening->state() == HistoryStoreOpening::State::Recovering;
}

void TalvoroApp::takeStore()
{
    m_container = m_storeOpening->takeContainer();
    // Its pages were checked before it was opened, or are checked now on another thread; the
    // first write waits for the answer.
    m_storeCheck = m_storeOpening->checkedPages()
                       ? QtFuture::makeReadyFuture(HistoryStoreGuard::CheckResult{})
                       : HistoryStoreGuard::checkInBackground(m_container->filePath());
    trace(QStringLiteral("store"));
}

void TalvoroApp::printStoreLocation() const
{
    if (m_container->filePath().isEmpty())
        return;
    const QByteArray line =
        QStringLiteral("\U0001F4BE History store location: %1\n").arg(m_container->filePath()).toUtf8();
    std::fputs(line.constData(), stdout);
    std::fflush(stdout);
}

void TalvoroApp::tellWhatWasSetAside()
{
    const ShowToast showToast = toasts();
    // A settings file that had to be set aside at start: what was kept and where it went.
    if (const auto problem = m_env.platform.settings.loadProblem()) {
        const QString kept = problem->keptCount > 0
                                 ? QStringLiteral("%1 settings that still read were kept.").arg(problem->keptCount)
                                 : QStringLiteral("None of its settings could be read.");
        const QString where = problem->setAsideAs.isEmpty()
                                  ? QStringLiteral("It could not be moved aside.")
                                  : QStringLiteral("The damaged file was moved to %1.").arg(problem->setAsideAs);
        showToast(QStringLiteral("The settings file %1 %2. %3 %4").arg(problem->filePath, problem->problem, where, kept),
                  ToastType::error, 15.0);
    }

    // A store file that could not be used went aside whole: where it is now, and how many of
    // its records were copied into the fresh store.
    if (const QString &aside = m_storeOpening->setAsidePath(); !aside.isEmpty())
        showToast(HistoryStoreGuard::setAsideMessage(aside, m_storeOpening->copiedRecords()), ToastType::error,
                  HistoryStoreGuard::setAsideMessageSeconds);

    // A list of custom cloud models that does not read: nothing of it is lost, and the user
    // learns why the models are missing.
    if (const auto &problem = m_customModels->loadProblem())
        showToast(QStringLiteral("Your custom cloud models could not be read (%1), so none are shown. The stored list "
                                 "is kept: it is set aside as \"customCloudModels.unreadable\" in the settings file "
                                 "before any change to the models.")
                      .arg(*problem),
                  ToastType::error, 15.0);
}

void TalvoroApp::guardStore()
{
    // The store's failed saves are told and tried again; a damaged file is set aside before the
    // dictation controller reads what a crash left in it (the check of its pages has run
    // beside the building of the services before).
    m_storeGuard = std::make_unique<HistoryStoreGuard>(*m_container, m_env.platform.clock, toasts());
    m_storeGuard->awaitCheck(m_storeCheck);
    m_storeGuard->waitForCheck();
}

void TalvoroApp::recoverCutOffDictation()
{
    // What a dictation cut off by the end of the last run left behind gets its record, looked
    // up in the store once the records of a damaged file found at start are copied in.
    const auto recover = [this] {
        DictationRecovery::recover(m_container->mainContext(), m_whisperState->recordingsDirectory());
    };
    if (m_storeGuard->isRecovering())
        connect(m_storeGuard.get(), &HistoryStoreGuard::storeReplaced, this, recover, Qt::SingleShotConnection);
    else
        recover();
    trace(QStringLiteral("recovery"));
}

} // namespace talvoro
