#include "Platform/PlatformServices.h"

#include "Platform/Activation.h"
#include "Platform/AudioCapture.h"
#include "Platform/AudioSystem.h"
#include "Platform/BrowserTabReader.h"
#include "Platform/Clock.h"
#include "Platform/DesktopApplications.h"
#include "Platform/EditablePanel.h"
#include "Platform/FloatingPanel.h"
#include "Platform/FrontApplication.h"
#include "Platform/GlobalInput.h"
#include "Platform/GlobalShortcuts.h"
#include "Platform/HttpClient.h"
#include "Platform/KeyInjector.h"
#include "Platform/LoginItem.h"
#include "Platform/NetworkReachability.h"
#include "Platform/MediaRemote.h"
#include "Platform/NotificationCenter.h"
#include "Platform/OpenPanel.h"
#include "Platform/OverlayWindow.h"
#include "Platform/PulseContext.h"
#include "Platform/SavePanel.h"
#include "Platform/SecretStore.h"
#include "Platform/Settings.h"
#include "Platform/SoundPlayer.h"
#include "Platform/SystemOutput.h"
#include "Platform/SystemPermissions.h"

namespace talvoro::platform {

struct DesktopPlatform::Objects {
    std::unique_ptr<Settings> settings = Settings::makeFileStore(Settings::defaultFilePath());
    NotificationCenter notificationCenter;
    std::shared_ptr<Clock> clock = makeSystemClock();
    std::shared_ptr<SecretStore> secrets = makeDesktopSecretStore();
    std::unique_ptr<NetworkReachability> reachability = makeSystemNetworkReachability();
    HttpClient http;
    std::shared_ptr<ApplicationActivation> activation = makeDesktopActivation();
    std::unique_ptr<GlobalInput> globalInput = makeX11GlobalInput();
    GlobalShortcuts globalShortcuts{*settings, *globalInput};
    std::shared_ptr<KeyInjector> keys = makeX11KeyInjector();
    std::shared_ptr<LoginItem> loginItem = makeAutostartLoginItem();
    std::shared_ptr<SavePanel> savePanel = makeFileDialogSavePanel();
    std::unique_ptr<OpenPanel> openPanel = makeFileDialogOpenPanel();
    std::shared_ptr<UrlOpener> urlOpener = makeDesktopUrlOpener();
    std::shared_ptr<FloatingPanelFactory> floatingPanels = makeQuickPanelFactory();
    std::shared_ptr<EditablePanelFactory> editablePanels = makeQuickEditablePanelFactory();
    std::shared_ptr<OverlayWindowFactory> overlayWindows = makeQuickOverlayWindowFactory();
    std::shared_ptr<SoundPlayerFactory> soundPlayers = makeSoundEffectFactory();
    // One connection to the sound server (each is a libpulse connection with an event thread
    // of its own) for the device list, the recordings, the output mute and the permission check.
    std::shared_ptr<PulseContext> pulse = std::make_shared<PulseContext>();
    std::shared_ptr<AudioSystem> audioSystem = makePulseAudioSystem(pulse);
    std::shared_ptr<AudioCaptureFactory> audioCapture = makePulseAudioCaptureFactory(pulse);
    std::shared_ptr<SystemOutput> systemOutput = makePulseSystemOutput(pulse);
    std::shared_ptr<SystemPermissions> permissions = makeDesktopSystemPermissions(*audioSystem);
    std::shared_ptr<MediaRemote> mediaRemote = std::make_shared<MprisMediaRemote>();
    std::shared_ptr<FrontApplicationSource> frontApplications = makeX11FrontApplicationSource();
    std::shared_ptr<BrowserTabReader> browserTabs = makeAtSpiBrowserTabReader();
    std::shared_ptr<InstalledApplicationSource> installedApplications = makeDesktopApplicationSource();
};

DesktopPlatform::DesktopPlatform()
    : m_objects(std::make_unique<Objects>())
{
    m_objects->http.setReachability(m_objects->reachability.get());
}

DesktopPlatform::~DesktopPlatform() = default;

PlatformServices DesktopPlatform::services()
{
    Objects &o = *m_objects;
    return PlatformServices{
        *o.settings,      o.notificationCenter, *o.clock,          *o.secrets,        o.http,
        *o.activation,    *o.globalInput,       o.globalShortcuts, *o.keys,           *o.loginItem,
        *o.savePanel,     *o.openPanel,         *o.urlOpener,      *o.floatingPanels, *o.editablePanels,
        *o.overlayWindows, *o.soundPlayers,     *o.audioSystem,    *o.audioCapture,   *o.systemOutput,
        *o.permissions,   o.mediaRemote,        o.frontApplications, o.browserTabs,
        o.installedApplications,
    };
}

} // namespace talvoro::platform
