#include "Shell/Application.h"

#include "AppIntents/AppIntents.h"
#include "Dictation/DictationParts.h"
#include "Dictation/LastTranscriptionService.h"
#include "Dictation/WhisperState.h"
#include "Hotkeys/HotkeyManager.h"
#include "Platform/MachineFacts.h"
#include "Platform/PersistentStore.h"
#include "Platform/FileChooser.h"
#include "Platform/NotificationCenter.h"
#include "Audio/AudioDeviceManager.h"
#include "Audio/MediaController.h"
#include "Audio/PlaybackController.h"
#include "Audio/SoundManager.h"
#include "Dictation/AudioFileTranscriptionManager.h"
#include "Dictation/AudioFileTranscriptionService.h"
#include "Dictation/WhisperModelWarmupCoordinator.h"
#include "Paste/CursorPaster.h"
#include "PowerMode/ActiveWindowService.h"
#include "PowerMode/BrowserURLService.h"
#include "PowerMode/EmojiManager.h"
#include "PowerMode/PowerModeManager.h"
#include "PowerMode/PowerModeSessionManager.h"
#include "Services/AIEnhancementService.h"
#include "Services/AIService.h"
#include "Services/AnnouncementsService.h"
#include "Services/AudioCleanupManager.h"
#include "Services/DictionaryManager.h"
#include "Services/RetentionSettings.h"
#include "Services/CloudTranscription/CustomModelManager.h"
#include "Services/ExperimentalFeatures.h"
#include "Services/HistoryStoreOpening.h"
#include "Services/ImportExportService.h"
#include "Services/PasteSettings.h"
#include "Services/SystemInfoService.h"
#include "Services/TalvoroCSVExportService.h"
#include "Services/TranscriptionAutoCleanupService.h"
#include "Services/TranscriptionHistory.h"
#include "Services/VADModelManager.h"
#include "Services/WordReplacementManager.h"
#include "Services/WordReplacementService.h"
#include "Shell/AppDelegate.h"
#include "Shell/MainContentSources.h"
#include "Shell/MainWindowScene.h"
#include "Shell/MenuBarExtra.h"
#include "Shell/MenuBarManager.h"
#include "Shell/PowerModePageSources.h"
#include "Shell/QuitShortcut.h"
#include "Shell/SettingsShellAdapter.h"
#include "Shell/ShellLog.h"
#include "Shell/UpdaterViewModel.h"
#include "Shell/WindowManager.h"
#include "Views/AIModels/ModelLibraryViewModel.h"
#include "Views/History/AudioPlayerViewModel.h"
#include "Views/MainWindowModel.h"
#include "Views/Notifications/AnnouncementManager.h"
#include "Views/Notifications/NotificationManager.h"
#include "Views/Onboarding/LocalModelSource.h"
#include "Views/Onboarding/OnboardingViewModel.h"
#include "Views/PowerMode/PowerModePageModel.h"
#include "Views/Recorder/RecorderWindowManagers.h"
#include "Views/Settings/DataPrivacySettingsModel.h"
#include "Views/Settings/SettingsPageModel.h"
#include "Views/WindowMenuModel.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TalvoroPlugin)

namespace talvoro {

platform::Logger &appLog()
{
    static platform::Logger logger(QStringLiteral("App"));
    return logger;
}

TalvoroApp::TalvoroApp(Environment environment, QObject *parent)
    : QObject(parent),
      m_env(std::move(environment))
{}

TalvoroApp::~TalvoroApp()
{
    // What a failed save still holds gets its last try.
    if (m_storeGuard)
        m_storeGuard->saveBeforeExit();
    // Windows and the tray go before the services they show.
    m_menuBarExtra.reset();
    if (m_sceneWindow)
        delete m_sceneWindow.data();
    m_engine.reset();
    m_setupSource.reset();
    m_onboarding.reset();
    m_onboardingModels.reset();
    m_windowModel.reset();
    m_scene.reset();
    m_settingsPageModel.reset();
    m_settingsBackup.reset();
    m_settingsShell.reset();
    // The triggers go before the dictation controller they drive, and the paste stops asking
    // them about the keys.
    if (m_paster)
        m_paster->setHeldKeys(nullptr);
    m_hotkeyManager.reset();
    m_recorderPanels.reset();
}

// The start-up, in its fixed order. Each step belongs to its area's builder: StoreBuilder.cpp
// (store and recovery), DictationBuilder.cpp (the dictation and the services below it),
// PagesBuilder.cpp (what only pages use) and WindowsBuilder.cpp (tray and windows).
std::optional<QString> TalvoroApp::start()
{
    // 1. The delegate and the onboarding's setting; nothing is read yet.
    buildDelegate();
    // 2. The two retention services: the recording cleanup, then the transcript retention.
    //    Making them starts nothing; the main content starts and stops them.
    buildRetention();
    // 3. The audio-model library logs under the application's subsystem + ".parakeet".
    setModelLibraryLogging();
    // 4. The Power Mode page flag, computed only while no value is stored.
    computePowerModeFlag();
    // 5.-6. The persistent store of history records. A file that cannot be opened is set aside
    //      and a fresh store opened; a locked one is waited for (the rest of start-up runs once
    //      it opens); start-up ends only when the store cannot be opened in its place.
    return openStore();
}

// Start-up from the opened store on.
void TalvoroApp::startWithStore()
{
    takeStore();
    // The long-lived services below the dictation, while the store's pages are checked.
    buildServices();
    // 7. The store's location, on every launch.
    printStoreLocation();
    // 8. The language-model service: provider, model and key choice from the stored settings.
    buildLanguageModels();
    // 9. The software-update view model.
    buildUpdater();
    // 10. The enhancement service, given the language-model service and the main context; the
    //     toasts, the paster and the announcements.
    buildEnhancement();
    buildFeedback();
    // What start-up had to set aside is told; the store's saves are guarded and a damaged file
    // is set aside before the dictation reads what a crash left in it.
    tellWhatWasSetAside();
    guardStore();
    // 11. The dictation controller, on the store's main context, with the enhancement service;
    //     the record of a dictation the last run cut off; what follows the dictation.
    buildDictation();
    recoverCutOffDictation();
    buildDictationFollowers();
    buildPageServices();
    // 12. The hotkey manager: the global triggers of the dictation controller.
    buildHotkeys();
    // 13. The menu-bar manager.
    buildMenuBarManager();
    // 14.-15. The active-window service joins the enhancement service; the recording state is
    //     reset once start-up has returned.
    finishDictation();
    // 16. The desktop intents are published, last.
    if (m_env.publishIntents)
        m_env.publishIntents();
    else if (!AppShortcuts::updateAppShortcutParameters(m_env.platform.notificationCenter))
        appLog().notice(QStringLiteral("The desktop intents are not published (no session bus)"));
    trace(QStringLiteral("intents"));
}

} // namespace talvoro
