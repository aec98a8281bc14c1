// The composition root's dictation: the services below it (sounds, media, devices, Power Mode,
// models), the language-model and enhancement services, the toasts and the paster, the
// dictation's parts with the WhisperState that joins them, what follows the dictation (the
// recorder overlay, media files, the actions on the newest record) and the hotkeys.
#include "Shell/Application.h"

#include "Audio/AudioDeviceManager.h"
#include "Audio/MediaController.h"
#include "Audio/PlaybackController.h"
#include "Audio/Recorder.h"
#include "Audio/SoundManager.h"
#include "Dictation/AudioFileTranscriptionManager.h"
#include "Dictation/AudioFileTranscriptionService.h"
#include "Dictation/DictationParts.h"
#include "Dictation/LastTranscriptionService.h"
#include "Dictation/MicrophoneRecorder.h"
#include "Dictation/WhisperModelWarmupCoordinator.h"
#include "Dictation/WhisperState.h"
#include "Hotkeys/HotkeyManager.h"
#include "Paste/CursorPaster.h"
#include "Platform/PersistentStore.h"
#include "Platform/Settings.h"
#include "Platform/SwayConfig.h"
#include "Platform/SystemClipboard.h"
#include "Shell/ShellLog.h"
#include "PowerMode/ActiveWindowService.h"
#include "PowerMode/BrowserURLService.h"
#include "PowerMode/EmojiManager.h"
#include "PowerMode/PowerModeManager.h"
#include "PowerMode/PowerModeSessionManager.h"
#include "Services/AIEnhancementService.h"
#include "Services/AIService.h"
#include "Services/AnnouncementsService.h"
#include "Services/CloudTranscription/CustomModelManager.h"
#include "Services/ExperimentalFeatures.h"
#include "Services/PasteSettings.h"
#include "Services/ScreenCaptureService.h"
#include "Services/SelectedTextService.h"
#include "Services/SystemInfoService.h"
#include "Services/VADModelManager.h"
#include "Services/DictionaryManager.h"
#include "Services/WordReplacementManager.h"
#include "Services/WordReplacementService.h"
#include "Shell/WindowManager.h"
#include "Sonavex/Shared/AppLogger.h"
#include "Views/Notifications/AnnouncementManager.h"
#include "Views/Notifications/NotificationManager.h"
#include "Views/Recorder/RecorderWindowManagers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace talvoro {

namespace {

// How a desktop key binding starts this program: its name when that is what $PATH finds, else
// its full path.
QString commandName()
{
    const QString self = QCoreApplication::applicationFilePath();
    const QString name = QFileInfo(self).fileName();
    const QString found = QStandardPaths::findExecutable(name);
    return !found.isEmpty() && QFileInfo(found).canonicalFilePath() == QFileInfo(self).canonicalFilePath() ? name : self;
}
} // namespace

void TalvoroApp::setModelLibraryLogging()
{
    // Set before any of the audio-model library's loggers is made.
    sonavex::AppLogger::setDefaultSubsystem(QString::fromLatin1(platform::Logger::appSubsystem) +
                                            QStringLiteral(".parakeet"));
    trace(QStringLiteral("logSubsystem"));
}

void TalvoroApp::buildServices()
{
    auto &platform = m_env.platform;
    auto &settings = platform.settings;
    m_sounds = std::make_unique<SoundManager>(platform.soundPlayers, settings);
    m_media = std::make_unique<MediaController>(platform.systemOutput, settings);
    m_playback = std::make_unique<PlaybackController>(platform.mediaRemote, settings, platform.clock);
    m_experimentalFeatures = std::make_unique<ExperimentalFeatures>(settings, *m_playback);
    m_audioDevices = std::make_unique<AudioDeviceManager>(platform.audioSystem, settings, platform.notificationCenter);
    m_powerModeSessions = std::make_unique<PowerModeSessionManager>(settings, platform.notificationCenter);
    m_powerModes = std::make_unique<PowerModeManager>(settings);
    m_browserURLs = std::make_unique<BrowserURLService>(platform.browserTabs, platform.frontApplications);
    m_activeWindow = std::make_unique<ActiveWindowService>(platform.frontApplications, *m_powerModes,
                                                           *m_browserURLs);
    m_emojis = std::make_unique<EmojiManager>(settings);
    m_customModels = std::make_unique<CustomModelManager>(settings, platform.secrets);
    m_wordReplacements = std::make_unique<WordReplacementService>(settings);
    m_replacementRules = std::make_unique<WordReplacementManager>(settings);
    m_dictionary = std::make_unique<DictionaryManager>(settings, platform.clock);
    m_vadModels = std::make_unique<VADModelManager>();
    m_warmup = std::make_unique<WhisperModelWarmupCoordinator>(settings, *m_vadModels);
    QPointer<CustomModelManager> customModels(m_customModels.get());
    SystemInfoService::Sources report;
    report.customModels = [customModels] {
        return customModels ? customModels->customModels() : QList<CustomCloudModel>();
    };
    m_systemInfo = std::make_unique<SystemInfoService>(settings, std::move(report));
    m_windows = std::make_unique<WindowManager>(platform.activation);
}

void TalvoroApp::buildLanguageModels()
{
    auto &platform = m_env.platform;
    m_aiService = std::make_unique<AIService>(platform.settings, platform.secrets, platform.notificationCenter,
                                              platform.http);
}

void TalvoroApp::buildEnhancement()
{
    auto &platform = m_env.platform;
    AIEnhancementEnvironment enhancement;
    enhancement.settings = &platform.settings;
    enhancement.clock = &platform.clock;
    enhancement.notificationCenter = &platform.notificationCenter;
    enhancement.httpClient = &platform.http;
    if (auto selection = platform.selection)
        enhancement.fetchSelectedText = [selection] { return SelectedTextService::fetchSelectedText(*selection); };
    if (auto clipboard = platform.clipboardText)
        enhancement.readClipboard = [clipboard] { return clipboard->clipboardText(); };
    if (auto capture = platform.windowCapture)
        enhancement.makeScreenCaptureService = [capture] { return std::make_unique<ScreenCaptureService>(capture); };
    m_enhancementService =
        std::make_unique<AIEnhancementService>(m_aiService.get(), &m_container->mainContext(), std::move(enhancement));
    trace(QStringLiteral("enhancementService"));
}

void TalvoroApp::buildFeedback()
{
    auto &platform = m_env.platform;
    // The toasts (an error toast plays the Escape sound) and the paster of the dictation.
    m_notifications = std::make_unique<NotificationManager>(platform.floatingPanels, platform.clock);
    m_notifications->setErrorSoundPlayer(escapeSound());
    m_pasteSettings = std::make_unique<PasteSettings>(platform.settings);
    m_paster = std::make_unique<CursorPaster>(platform.settings, platform.clock, platform.keys,
                                             platform.frontApplications.get(), platform.clipboard.get());
    // The announcement feed shows its cards in the announcement panel.
    m_announcementPanel = std::make_unique<AnnouncementManager>(platform.floatingPanels, platform.urlOpener);
    QPointer<AnnouncementManager> cards(m_announcementPanel.get());
    m_announcements = std::make_unique<AnnouncementsService>(
        platform.settings, platform.clock, platform.http,
        [cards](const QString &title, const std::optional<QString> &description, const std::optional<QUrl> &link,
                std::function<void()> onDismiss) {
            if (cards)
                cards->showAnnouncement(title, description, link, std::move(onDismiss));
        });
}

ShowToast TalvoroApp::toasts() const
{
    QPointer<NotificationManager> toasts(m_notifications.get());
    return [toasts](const QString &title, ToastType type, double seconds) {
        if (toasts)
            toasts->showNotification(title, static_cast<NotificationManager::NotificationType>(int(type)), seconds);
    };
}

std::function<void()> TalvoroApp::escapeSound() const
{
    QPointer<SoundManager> sounds(m_sounds.get());
    return [sounds] {
        if (sounds)
            sounds->playEscSound();
    };
}

void TalvoroApp::buildDictation()
{
    auto &platform = m_env.platform;
    auto &settings = platform.settings;
    const ShowToast showToast = toasts();
    QPointer<SoundManager> sounds(m_sounds.get());
    WhisperStateEnvironment dictation;
    dictation.settings = &settings;
    dictation.clock = &m_env.platform.clock;
    dictation.notificationCenter = &m_env.platform.notificationCenter;
    dictation.secretStore = &platform.secrets;
    dictation.http = &platform.http;
    dictation.paster = m_paster.get();
    dictation.wordReplacements = m_wordReplacements.get();
    dictation.powerModeManager = m_powerModes.get();
    dictation.activeWindowService = m_activeWindow.get();
    dictation.sessionManager = m_powerModeSessions.get();
    dictation.warmup = m_warmup.get();
    dictation.vadModels = m_vadModels.get();
    QPointer<CustomModelManager> customModels(m_customModels.get());
    // The model lists carry no keys: the dispatcher asks the store for a key when it sends.
    dictation.customModels = [customModels] {
        QList<CustomCloudModel> models;
        if (customModels)
            for (const CustomCloudModel &model : customModels->customModels())
                models.append(model.withApiKey(QString()));
        return models;
    };
    dictation.customModelKeys = m_customModels.get();
    dictation.makeRecorder = [this, &platform, showToast]() -> std::unique_ptr<DictationRecorder> {
        return std::make_unique<MicrophoneRecorder>(
            Recorder::Dependencies{*m_audioDevices, *m_media, *m_playback, platform.audioCapture, platform.audioSystem,
                                   platform.settings, platform.clock, platform.notificationCenter},
            showToast);
    };
    dictation.playStartSound = [sounds] {
        if (sounds)
            sounds->playStartSound();
    };
    dictation.playStopSound = [sounds] {
        if (sounds)
            sounds->playStopSound();
    };
    dictation.playEscSound = escapeSound();
    dictation.showToast = showToast;
    // The dictation's parts are made here and handed to the WhisperState that joins them; the
    // services below are wired to the parts themselves.
    auto dictationParts =
        DictationParts::make(m_container->mainContext(), m_enhancementService.get(), std::move(dictation));
    m_dictation = dictationParts.get();
    m_whisperState = std::make_unique<WhisperState>(std::move(dictationParts));
}

void TalvoroApp::buildDictationFollowers()
{
    auto &platform = m_env.platform;
    auto &settings = platform.settings;
    const ShowToast showToast = toasts();
    // The recorder overlay follows the dictation session.
    m_recorderPanels = std::make_unique<RecorderPanelController>(
        m_dictation->session(), m_enhancementService.get(), &m_dictation->recorder(),
        RecorderOverlayEnvironment{platform.overlayWindows, platform.clock, platform.notificationCenter, *m_powerModes});
    // Media files and stored recordings take the dictation's chain (its engines, model,
    // text stages and enhancement) with the user's settings; the actions on the newest record
    // use the same.
    const FileTranscriptionParts fileParts{settings,
                                           platform.clock,
                                           platform.notificationCenter,
                                           m_container->mainContext(),
                                           m_dictation->catalogue(),
                                           m_dictation->engines(),
                                           *m_wordReplacements,
                                           m_enhancementService.get(),
                                           m_dictation->session().recordingsDirectory()};
    m_fileTranscription = std::make_unique<AudioTranscriptionManager>(fileParts);
    m_retranscriptions = std::make_unique<RetranscriptionRunner>(fileParts);
    m_lastTranscription = std::make_unique<LastTranscriptionService>(LastTranscriptionParts{
        m_container->mainContext(), platform.clock, *m_paster, *m_retranscriptions, showToast, {},
        [session = &m_dictation->session()](bool copied) { session->reportCopy(copied); }});
}

void TalvoroApp::buildHotkeys()
{
    auto &platform = m_env.platform;
    auto &settings = platform.settings;
    const ShowToast showToast = toasts();
    HotkeyEnvironment hotkeys;
    hotkeys.settings = &settings;
    hotkeys.clock = &m_env.platform.clock;
    hotkeys.input = &platform.globalInput;
    hotkeys.shortcuts = &platform.globalShortcuts;
    hotkeys.powerMode = m_powerModes.get();
    hotkeys.center = &platform.notificationCenter;
    hotkeys.portal = platform.shortcutsPortal.get();
    if (platform.backends.hotkeys == platform::SessionBackends::Hotkeys::compositorBinding) {
        hotkeys.desktopKeyBinding = platform::HotkeyCommands::forDesktop(platform.session.desktop, commandName());
        appLog().info(QStringLiteral("The desktop's own key binding runs Talvoro's commands (desktop: %1)")
                          .arg(platform.session.desktop.isEmpty() ? QStringLiteral("unknown")
                                                                  : platform.session.desktop));
        // sway tells which key its configuration binds to our commands, and whether it keeps
        // its default command on the key the instructions name.
        const QString swaySocket = qEnvironmentVariable("SWAYSOCK");
        if (platform.session.desktop == u"sway" && !swaySocket.isEmpty()) {
            const platform::HotkeyCommands &binding = *hotkeys.desktopKeyBinding;
            const QStringList commands{binding.press, binding.toggle};
            hotkeys.readDesktopBindingKey = [swaySocket, commands] {
                return platform::readSwayBoundKey(swaySocket, commands);
            };
            hotkeys.readDesktopKeyTaken = [swaySocket, key = binding.desktopKey, taken = binding.takenKeyCommand] {
                return platform::readSwayKeyRuns(swaySocket, key, taken);
            };
        }
    }
    hotkeys.playEscSound = escapeSound();
    hotkeys.lastTranscription = m_lastTranscription.get();
    // "Press ESC again": true only for the moment, so it goes ahead of any toast waiting.
    QPointer<NotificationManager> toastPanel(m_notifications.get());
    hotkeys.showInfoToast = [toastPanel](const QString &title, double seconds) {
        if (toastPanel)
            toastPanel->showNotification(title, NotificationManager::NotificationType::info, seconds, {},
                                         NotificationManager::Order::atOnce);
    };
    m_hotkeyManager = std::make_unique<HotkeyManager>(m_dictation->session(), std::move(hotkeys));
    // The paste waits for the keys the hotkeys see to be up.
    m_paster->setHeldKeys(m_hotkeyManager.get());
    trace(QStringLiteral("hotkeyManager"));
}

void TalvoroApp::finishDictation()
{
    // The active-window service keeps the enhancement service (joins with its making), then
    // the dictation controller.
    m_activeWindow->configure(m_enhancementService.get());

    // The recording state is reset on the main thread after start-up has returned
    // (WhisperState::resetOnLaunch()).
    QPointer<TalvoroApp> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            self->trace(QStringLiteral("resetOnLaunch"));
            if (self->m_whisperState)
                self->m_dictation->session().launch(self->m_dictation->session().resetOnLaunch());
        },
        Qt::QueuedConnection);
}

} // namespace talvoro
