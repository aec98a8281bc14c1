// The composition root's pages: the services only pages use (the history's records and export,
// the players, the Power Mode and AI Models pages' sources, the settings backup and the
// Settings page's model), what every main content reads, and the page sources the page table
// builds each content's pages over.
#include "Shell/Application.h"

#include "Audio/AudioDeviceManager.h"
#include "Audio/MediaController.h"
#include "Audio/PlaybackController.h"
#include "Audio/SoundManager.h"
#include "Dictation/AudioFileTranscriptionManager.h"
#include "Dictation/AudioFileTranscriptionService.h"
#include "Dictation/DictationParts.h"
#include "Dictation/WhisperModelWarmupCoordinator.h"
#include "Dictation/WhisperState.h"
#include "Hotkeys/HotkeyManager.h"
#include "Models/SettingsSchema.h"
#include "Platform/FileChooser.h"
#include "Platform/FileReveal.h"
#include "Platform/MachineFacts.h"
#include "Platform/PersistentStore.h"
#include "Platform/Settings.h"
#include "PowerMode/EmojiManager.h"
#include "PowerMode/PowerModeManager.h"
#include "Services/AIEnhancementService.h"
#include "Services/AIService.h"
#include "Services/AnnouncementsService.h"
#include "Services/AudioCleanupManager.h"
#include "Services/DictionaryManager.h"
#include "Services/RetentionSettings.h"
#include "Services/WordReplacementManager.h"
#include "Services/CloudTranscription/CustomModelManager.h"
#include "Services/ExperimentalFeatures.h"
#include "Services/ImportExportService.h"
#include "Services/PasteSettings.h"
#include "Services/TalvoroCSVExportService.h"
#include "Services/TranscriptionAutoCleanupService.h"
#include "Services/TranscriptionHistory.h"
#include "Shell/MainContentSources.h"
#include "Shell/MenuBarManager.h"
#include "Shell/PowerModePageSources.h"
#include "Shell/SettingsShellAdapter.h"
#include "Shell/UpdaterViewModel.h"
#include "Views/AIModels/ModelLibraryViewModel.h"
#include "Views/History/AudioPlayerViewModel.h"
#include "Views/PageRegistry.h"
#include "Views/PageTable.h"
#include "Views/PowerMode/PowerModePageModel.h"
#include "Views/Settings/DataPrivacySettingsModel.h"
#include "Views/Settings/SettingsPageModel.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace talvoro {

namespace {

// Until the Power Mode engine exists, its stored configurations are read here: a JSON array
// under "powerModeConfigurationsV2" whose entries carry "isEnabled".
bool anyStoredPowerModeEnabled(platform::Settings &settings)
{
    const auto stored = settings.value(settings::powerModeConfigurations);
    if (!stored)
        return false;
    const QByteArray json =
        stored->typeId() == QMetaType::QByteArray ? stored->toByteArray() : stored->toString().toUtf8();
    const QJsonArray configurations = QJsonDocument::fromJson(json).array();
    for (const QJsonValue &configuration : configurations) {
        if (configuration.toObject().value(QStringLiteral("isEnabled")).toBool())
            return true;
    }
    return false;
}
} // namespace

void TalvoroApp::computePowerModeFlag()
{
    auto &settings = m_env.platform.settings;
    m_powerModeUIFlag = std::make_unique<BoolSetting>(settings, settings::powerModeUIFlag);
    if (m_powerModeUIFlag->isStored())
        return;
    const bool anyEnabled =
        m_env.anyPowerModeEnabled ? m_env.anyPowerModeEnabled() : anyStoredPowerModeEnabled(settings);
    m_powerModeUIFlag->setValue(anyEnabled);
    trace(QStringLiteral("powerModeUIFlag"));
}

void TalvoroApp::buildPageServices()
{
    auto &platform = m_env.platform;
    auto &settings = platform.settings;
    // The history cards' players: the default output, re-transcription with the current model.
    m_playbackSources = std::make_unique<views::PlaybackSources>(views::PlaybackSources{
        platform.clock, platform.audioPlayers, *m_retranscriptions,
        [](const QString &path) { platform::revealInFileManager(path); }});
    // The Power Mode page's services over the dictation's models and the desktop entries.
    m_powerModeModels = std::make_unique<CatalogueModelSource>(m_dictation->catalogue());
    m_powerModeServices = std::make_unique<views::PowerModeServices>(
        views::PowerModeServices{platform.settings, platform.clock, *m_powerModes, *m_powerModeModels, *m_aiService,
                                 *m_enhancementService, *m_emojis, platform.installedApplications});
    // The History page's records on the main context (deletion removes recordings only inside
    // the controller's recordings folder) and its CSV export.
    m_history =
        std::make_unique<TranscriptionHistory>(m_container->mainContext(), m_dictation->session().recordingsDirectory());
    m_fileChooser = platform::makeFileDialogChooser();
    m_csvExport = std::make_unique<TalvoroCSVExportService>(*m_fileChooser);
    // The AI Models page works on the dictation's model catalogue and stores.
    m_modelLibrary = std::make_unique<views::ModelLibrarySources>(views::ModelLibrarySources{
        settings,
        platform.notificationCenter,
        platform.clock,
        platform.secrets,
        platform.openPanel,
        m_dictation->catalogue(),
        m_dictation->whisperPrompt(),
        m_dictation->localModels(),
        m_dictation->parakeetModels(),
        m_dictation->voiceActivityModel(),
        *m_warmup,
        *m_customModels,
        *m_aiService,
        m_dictation->language(),
        m_dictation->switches(),
    });
}

ImportExportService &TalvoroApp::settingsBackup()
{
    if (!m_settingsBackup) {
        auto &settings = m_env.platform.settings;
        auto &platform = m_env.platform;
        m_settingsShell = std::make_unique<SettingsShellAdapter>(
            *m_menuBarManager, *m_whisperState, m_dictation->catalogue(), *m_updaterViewModel, *m_announcements);
        m_vocabularyBackup = std::make_unique<ManagedVocabularyBackupAccess>(settings, *m_dictionary, *m_replacementRules);
        m_settingsBackup = std::make_unique<ImportExportService>(SettingsBackupSources{
            settings,
            platform.globalShortcuts,
            platform.loginItem,
            *m_enhancementService,
            *m_powerModes,
            *m_emojis,
            *m_customModels,
            *m_hotkeyManager,
            *m_sounds,
            *m_media,
            *m_playback,
            *m_vocabularyBackup,
            *m_settingsShell,
            QCoreApplication::applicationVersion(),
            m_dictation->switches(),
            *m_pasteSettings,
            *m_experimentalFeatures,
            *m_retention,
        });
    }
    return *m_settingsBackup;
}

SettingsPageModel *TalvoroApp::settingsPageModel()
{
    if (!m_settingsPageModel && m_hotkeyManager) {
        auto &backup = settingsBackup();
        auto &platform = m_env.platform;
        m_settingsPageModel = std::make_unique<SettingsPageModel>(SettingsPageModel::Sources{
            platform.settings,
            platform.globalShortcuts,
            platform.loginItem,
            platform.notificationCenter,
            *m_fileChooser,
            *m_hotkeyManager,
            *m_sounds,
            *m_media,
            *m_playback,
            *m_powerModes,
            backup,
            *m_settingsShell,
            *m_pasteSettings,
            *m_experimentalFeatures,
            *m_hasCompletedOnboarding,
            *m_powerModeUIFlag,
        });
    }
    return m_settingsPageModel.get();
}

void TalvoroApp::buildPageSources()
{
    m_setupSource = std::make_unique<DictationSetupSource>(m_whisperState.get(), m_hotkeyManager.get());
    m_machineFacts = platform::makeLinuxMachineFacts();
    m_supportActions = std::make_unique<ShellSupportActions>(*m_systemInfo, m_env.platform.urlOpener);
    if (m_container) {
        m_metricsSources = std::make_unique<views::MetricsSources>(views::MetricsSources{
            m_container->mainContext(), m_env.platform.clock, *m_machineFacts, *m_supportActions});
        m_dataPrivacySources = std::make_unique<DataPrivacySources>(DataPrivacySources{
            *m_retention, *m_transcriptCleanup, *m_audioCleanup, m_container->mainContext()});
    }
}

views::SessionSources TalvoroApp::sessionSources() const
{
    const platform::PlatformServices &platform = m_env.platform;
    return {platform.session, platform.backends, m_hotkeyManager.get(), &platform.keys};
}

// The main content's pages over the application's services: the page table makes one entry for
// each page whose services are there (the others show a placeholder).
PageSources TalvoroApp::pageSources()
{
    auto &platform = m_env.platform;
    PageSources sources{platform.notificationCenter, platform.settings, platform.permissions, m_setupSource.get()};
    sources.history = m_history.get();
    sources.csvExport = m_csvExport.get();
    sources.clock = &platform.clock;
    sources.modelLibrary = m_modelLibrary.get();
    sources.metrics = m_metricsSources.get();
    sources.powerMode = m_powerModeServices.get();
    sources.enhancement = m_enhancementService.get();
    sources.ai = m_aiService.get();
    sources.fileTranscription = m_fileTranscription.get();
    sources.openPanel = &platform.openPanel;
    sources.playback = m_playbackSources.get();
    sources.audioDevices = m_audioDevices.get();
    sources.dataPrivacy = m_dataPrivacySources.get();
    sources.windowMenu = m_windowMenu.get();
    sources.settingsPage = settingsPageModel();
    sources.session = sessionSources();
    sources.dictation = m_dictation ? &m_dictation->session() : nullptr;
    sources.dictionary = m_dictionary.get();
    sources.wordReplacements = m_replacementRules.get();
    return sources;
}

PageRegistry *TalvoroApp::makePageRegistry(ContentViewModel &content, const PageSources &sources)
{
    auto *pages = new PageRegistry(&content);
    addPages(*pages, content, sources);
    return pages;
}

} // namespace talvoro
