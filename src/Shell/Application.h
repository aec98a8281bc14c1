#pragma once

#include "Notifications/Toast.h"
#include "Platform/PlatformServices.h"
#include "Services/HistoryStoreGuard.h"
#include "Services/SettingsAccessors.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QQmlApplicationEngine;
class QWindow;

namespace talvoro {

namespace platform {
class FileChooser;
class MachineFacts;
class ModelContainer;
class SoftwareUpdater;
} // namespace platform

namespace views {
struct PlaybackSources;
struct PowerModeServices;
struct SessionSources;
}
class ActiveWindowService;
class AIEnhancementService;
class CatalogueModelSource;
class AIService;
class AudioCleanupManager;
class AudioDeviceManager;
struct DataPrivacySources;
class AudioTranscriptionManager;
class BrowserURLService;
class CustomModelManager;
class HistoryStoreGuard;
class HistoryStoreOpening;
class EmojiManager;
class ExperimentalFeatures;
class LastTranscriptionService;
class MediaController;
class PasteSettings;
class PlaybackController;
class PowerModeManager;
class PowerModeSessionManager;
class RetranscriptionRunner;
class SoundManager;
class SystemInfoService;
class TranscriptionAutoCleanupService;
class RetentionSettings;
class VADModelManager;
class WhisperModelWarmupCoordinator;
class WindowManager;
class WordReplacementService;
class WordReplacementManager;
class DictionaryManager;
class AnnouncementManager;
class AnnouncementsService;
class AppDelegate;
class TalvoroCSVExportService;
class TranscriptionHistory;
class ContentViewModel;
class PageRegistry;
struct PageSources;
class CursorPaster;
class DictationSetupSource;
class NotificationManager;
class RecorderPanelController;
class DictationParts;
class WhisperState;
class HotkeyManager;
class ImportExportService;
struct MainContentSteps;
class MainWindowModel;
class MainWindowScene;
class MenuBarExtra;
class MenuBarManager;
class SettingsPageModel;
class SettingsShellAdapter;
class ManagedVocabularyBackupAccess;
class ShellSupportActions;
class QuitShortcut;
class WindowMenuModel;
class UpdaterViewModel;
namespace views {
class LocalModelSource;
class OnboardingViewModel;
struct MetricsSources;
}

namespace views {
struct ModelLibrarySources;
}

// Builds the application object graph, runs the event loop and returns the exit status.
int runApplication(int argc, char **argv);

// `talvoro --help` / `--help-all` / `--version`: prints and returns the exit status, without a
// graphical session. -1 when the arguments ask for neither.
int runCommandLineInformation(int argc, char **argv);

// The application object, the one composition root: opens the store and builds the long-lived
// services in a fixed order (start()), then shows the scenes: the main window and the tray item
// (showScenes()). It owns the services for the life of the process; there is no termination
// step. Application.cpp orders the start-up; each area's builder (StoreBuilder.cpp,
// DictationBuilder.cpp, PagesBuilder.cpp, WindowsBuilder.cpp) makes that area's objects, and
// Process.cpp runs the process around it.
class TalvoroApp : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("Hotkeys/HotkeyManager.h")
    Q_MOC_INCLUDE("Shell/MainWindowScene.h")
    Q_MOC_INCLUDE("Shell/MenuBarManager.h")
    Q_MOC_INCLUDE("Shell/UpdaterViewModel.h")
    Q_PROPERTY(talvoro::MainWindowScene *scene READ scene CONSTANT)
    Q_PROPERTY(talvoro::MenuBarManager *menuBarManager READ menuBarManager CONSTANT)
    Q_PROPERTY(talvoro::UpdaterViewModel *updaterViewModel READ updaterViewModel CONSTANT)
    Q_PROPERTY(talvoro::HotkeyManager *hotkeyManager READ hotkeyManager CONSTANT)
public:
    struct Environment {
        // The platform objects every service is built over.
        platform::PlatformServices platform;
        // Makes the software-update layer (the feed updater by default).
        std::function<std::unique_ptr<platform::SoftwareUpdater>()> makeUpdater;
        // Whether any Power Mode configuration is enabled; reads the Power Mode store.
        std::function<bool()> anyPowerModeEnabled;
        // The store file; empty: "default.store" in the application's data folder.
        QString storePath;
        // Wires what the main content starts and stops to the services; empty: the
        // application's own services (the announcement feed and, as they come, the cleanups
        // and the model unloading). The update check is always wired.
        std::function<void(MainContentSteps &)> wireMainContentSteps;
        // Publishes the desktop intents (last step of start-up); empty: the D-Bus intents.
        std::function<void()> publishIntents;
    };

    explicit TalvoroApp(Environment environment, QObject *parent = nullptr);
    ~TalvoroApp() override;

    // The start-up, in its fixed order. Returns the message to print when the store cannot be
    // opened; the application must then exit with a failure status. While another program
    // holds the store locked, it returns nothing with isWaitingForStore() true, and while what
    // still reads of a damaged store is copied into a fresh one (on another thread), with
    // isRecoveringStore() true: the rest of start-up runs once the store opens, then started()
    // (or startFailed() with the message when the store turns out not to open).
    std::optional<QString> start();
    bool isWaitingForStore() const;
    bool isRecoveringStore() const;

    // Shows the scenes: the tray item, and the main window unless the application runs
    // menu-bar-only with a tray to live in (and onboarding is done).
    void showScenes();

    // Requests from a second start.
    void handleReopen();
    void handleOpenFiles(const QList<QUrl> &files);

    AppDelegate *appDelegate() const { return m_appDelegate.get(); }
    MainWindowScene *scene() const { return m_scene.get(); }
    MenuBarManager *menuBarManager() const { return m_menuBarManager.get(); }
    UpdaterViewModel *updaterViewModel() const { return m_updaterViewModel.get(); }
    MenuBarExtra *menuBarExtra() const { return m_menuBarExtra.get(); }
    WindowMenuModel *windowMenu() const { return m_windowMenu.get(); }
    BoolSetting &hasCompletedOnboarding() { return *m_hasCompletedOnboarding; }
    // The one owners of settings that have no service of their own beside them.
    BoolSetting *powerModeUIFlag() const { return m_powerModeUIFlag.get(); }
    PasteSettings *pasteSettings() const { return m_pasteSettings.get(); }
    ExperimentalFeatures *experimentalFeatures() const { return m_experimentalFeatures.get(); }
    AnnouncementsService *announcements() const { return m_announcements.get(); }
    QQmlApplicationEngine *engine() const { return m_engine.get(); }
    platform::ModelContainer *container() const { return m_container.get(); }
    // The history store's file, once start() has chosen it.
    const QString &storePath() const { return m_storePath; }
    WhisperState *whisperState() const { return m_whisperState.get(); }
    // The dictation's parts (made in start(), held by the WhisperState).
    DictationParts *dictation() const { return m_dictation; }
    RecorderPanelController *recorderPanels() const { return m_recorderPanels.get(); }
    HotkeyManager *hotkeyManager() const { return m_hotkeyManager.get(); }
    AIService *aiService() const { return m_aiService.get(); }
    PowerModeManager *powerModeManager() const { return m_powerModes.get(); }
    AIEnhancementService *enhancementService() const { return m_enhancementService.get(); }
    AudioCleanupManager *audioCleanup() const { return m_audioCleanup.get(); }
    TranscriptionAutoCleanupService *transcriptCleanup() const { return m_transcriptCleanup.get(); }
    AudioTranscriptionManager *fileTranscription() const { return m_fileTranscription.get(); }
    LastTranscriptionService *lastTranscription() const { return m_lastTranscription.get(); }
    NotificationManager *notifications() const { return m_notifications.get(); }
    // The Settings page's model and the settings backup, made on first need.
    SettingsPageModel *settingsPageModel();
    ImportExportService &settingsBackup();
    // The scene's main window, made on first need.
    QQuickWindow *sceneWindow() const { return m_sceneWindow; }
    QQuickWindow *ensureSceneWindow();

    // The steps of start() that ran, in order (diagnostics and tests).
    const QStringList &startupTrace() const { return m_trace; }

signals:
    // Start-up that waited for the store has ended.
    void started();
    void startFailed(const QString &message);

private:
    // Start-up from the opened store on (steps 6 to 16), in the order of its steps; each step is
    // its area's, defined in that area's builder.
    void startWithStore();

    // Store and recovery (StoreBuilder.cpp): the retention services; the store's file and its
    // opening (nothing or the failure's message, as start() returns it); the opened store and
    // the check of its pages; what start-up had to set aside, told; the guard of the store;
    // the record of a dictation the last run cut off.
    void buildRetention();
    std::optional<QString> openStore();
    void takeStore();
    void printStoreLocation() const;
    void tellWhatWasSetAside();
    void guardStore();
    void recoverCutOffDictation();

    // The dictation (DictationBuilder.cpp): the audio-model library's log; the long-lived
    // services below the dictation; the language-model and enhancement services; the toasts,
    // the paster and the announcements; the dictation's parts and their WhisperState; what
    // follows the dictation; the hotkeys; the last joins. toasts() and escapeSound() hand the
    // toasts and the Escape sound to those who use them (nothing once those are gone).
    void setModelLibraryLogging();
    void buildServices();
    void buildLanguageModels();
    void buildEnhancement();
    void buildFeedback();
    ShowToast toasts() const;
    std::function<void()> escapeSound() const;
    void buildDictation();
    void buildDictationFollowers();
    void buildHotkeys();
    void finishDictation();

    // Pages (PagesBuilder.cpp): the Power Mode page's flag; the services only pages use; what
    // every main content's pages read, made with the engine.
    void computePowerModeFlag();
    void buildPageServices();
    void buildPageSources();

    // Tray and windows (WindowsBuilder.cpp): the delegate and the onboarding's setting, the software
    // update, the menu-bar manager; the scenes, the engine and the windows below.
    void buildDelegate();
    void buildUpdater();
    void buildMenuBarManager();
    QList<QWindow *> mainWindows() const;
    std::unique_ptr<QQuickWindow> buildMainContentWindow();
    // The session, its paths, the hotkeys and the keys, for the pages that describe them.
    views::SessionSources sessionSources() const;
    void ensureEngine();
    // What one main content and its pages are built over: the application's services.
    PageSources pageSources();
    // The pages of a content (owned by it), from the page table over those sources.
    PageRegistry *makePageRegistry(ContentViewModel &content, const PageSources &sources);
    void trace(const QString &step) { m_trace.append(step); }

    Environment m_env;
    QStringList m_trace;
    QString m_storePath;

    // Fields in declaration order. Services of areas not built yet have no field; their
    // place in start() says where each is created.
    std::unique_ptr<AppDelegate> m_appDelegate;
    std::unique_ptr<RetentionSettings> m_retention;                       // the two retention rules' settings
    std::unique_ptr<AudioCleanupManager> m_audioCleanup;                  // the recording cleanup
    std::unique_ptr<TranscriptionAutoCleanupService> m_transcriptCleanup; // the transcript retention
    std::unique_ptr<HistoryStoreOpening> m_storeOpening; // the store's opening at start (it may wait)
    std::unique_ptr<platform::ModelContainer> m_container;
    // Keeps the records that a failed save could not write, and replaces a damaged store.
    std::unique_ptr<HistoryStoreGuard> m_storeGuard;
    // The check of the store's pages, run beside the building of the services.
    QFuture<HistoryStoreGuard::CheckResult> m_storeCheck;
    // The long-lived services below the dictation, each made once and handed down.
    std::unique_ptr<SoundManager> m_sounds;                      // the feedback sounds
    std::unique_ptr<MediaController> m_media;                    // output mute while recording
    std::unique_ptr<PlaybackController> m_playback;              // other players paused while recording
    std::unique_ptr<ExperimentalFeatures> m_experimentalFeatures; // the experimental features switch
    std::unique_ptr<AudioDeviceManager> m_audioDevices;          // the input device choice
    std::unique_ptr<PowerModeSessionManager> m_powerModeSessions; // Power Mode settings in force
    std::unique_ptr<PowerModeManager> m_powerModes;              // the Power Mode configurations
    std::unique_ptr<BrowserURLService> m_browserURLs;            // the front browser tab's address
    std::unique_ptr<ActiveWindowService> m_activeWindow;         // Power Mode at recording start
    std::unique_ptr<EmojiManager> m_emojis;                      // the Power Mode emoji set
    std::unique_ptr<CustomModelManager> m_customModels;          // the user's cloud models
    std::unique_ptr<WordReplacementService> m_wordReplacements;  // the replacement rules
    std::unique_ptr<WordReplacementManager> m_replacementRules;  // the rules' one store (and their switch)
    std::unique_ptr<DictionaryManager> m_dictionary;             // the vocabulary's one store
    std::unique_ptr<VADModelManager> m_vadModels;                // the installed voice-activity model
    std::unique_ptr<WhisperModelWarmupCoordinator> m_warmup;     // warm-up of downloaded models
    std::unique_ptr<SystemInfoService> m_systemInfo;             // the support report
    std::unique_ptr<WindowManager> m_windows;                    // the main windows' look
    std::unique_ptr<AIService> m_aiService;                     // the language-model service (outlives its users)
    std::unique_ptr<AIEnhancementService> m_enhancementService; // the AI enhancement service
    std::unique_ptr<NotificationManager> m_notifications;       // the toasts
    std::unique_ptr<AnnouncementManager> m_announcementPanel;   // the announcement card
    std::unique_ptr<AnnouncementsService> m_announcements;      // the announcement feed
    std::unique_ptr<PasteSettings> m_pasteSettings;             // the paste's switches
    std::unique_ptr<CursorPaster> m_paster;                     // paste into the front application
    DictationParts *m_dictation = nullptr;                      // the dictation's parts (the WhisperState holds them)
    std::unique_ptr<WhisperState> m_whisperState;               // the dictation and its models
    std::unique_ptr<RecorderPanelController> m_recorderPanels;  // the recorder overlay
    std::unique_ptr<AudioTranscriptionManager> m_fileTranscription; // media files into records
    std::unique_ptr<RetranscriptionRunner> m_retranscriptions;      // recordings transcribed again
    std::unique_ptr<LastTranscriptionService> m_lastTranscription;  // actions on the newest record
    std::unique_ptr<views::PlaybackSources> m_playbackSources;      // the history cards' players
    std::unique_ptr<HotkeyManager> m_hotkeyManager;             // the dictation hotkeys
    // The Power Mode page's services: the model lists and the installed applications.
    std::unique_ptr<CatalogueModelSource> m_powerModeModels;
    std::unique_ptr<views::PowerModeServices> m_powerModeServices;
    std::unique_ptr<TranscriptionHistory> m_history;            // the History page's records
    std::unique_ptr<platform::FileChooser> m_fileChooser;       // the services' file dialogs
    std::unique_ptr<TalvoroCSVExportService> m_csvExport;       // the History page's export
    std::unique_ptr<UpdaterViewModel> m_updaterViewModel;
    // The window's menu of the tray's entries: before the menu-bar manager, whose window's content reads it.
    std::unique_ptr<WindowMenuModel> m_windowMenu;
    std::unique_ptr<MenuBarManager> m_menuBarManager;
    std::unique_ptr<BoolSetting> m_hasCompletedOnboarding;
    std::unique_ptr<BoolSetting> m_powerModeUIFlag; // whether the Power Mode page is listed
    // The Settings page and the settings backup (made on first need).
    std::unique_ptr<SettingsShellAdapter> m_settingsShell;
    std::unique_ptr<ManagedVocabularyBackupAccess> m_vocabularyBackup;
    std::unique_ptr<ImportExportService> m_settingsBackup;
    // The AI Models page's services (made with the dictation controller).
    std::unique_ptr<views::ModelLibrarySources> m_modelLibrary;
    std::unique_ptr<SettingsPageModel> m_settingsPageModel;

    // The scenes.
    std::unique_ptr<MainWindowScene> m_scene;
    std::unique_ptr<MainWindowModel> m_windowModel;      // the main window's face of the scene
    std::unique_ptr<DictationSetupSource> m_setupSource; // what every main content's set-up test reads
    // What every Dashboard reads: the history, the machine facts and the support actions.
    std::unique_ptr<platform::MachineFacts> m_machineFacts;
    std::unique_ptr<ShellSupportActions> m_supportActions;
    std::unique_ptr<views::MetricsSources> m_metricsSources;
    // What every Settings page's Data & Privacy section works on.
    std::unique_ptr<DataPrivacySources> m_dataPrivacySources;
    // The first-run flow: its model and the model step's source.
    std::unique_ptr<views::LocalModelSource> m_onboardingModels;
    std::unique_ptr<views::OnboardingViewModel> m_onboarding;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_sceneWindow;
    std::unique_ptr<MenuBarExtra> m_menuBarExtra;
    std::unique_ptr<QuitShortcut> m_quitShortcut;
};

} // namespace talvoro
