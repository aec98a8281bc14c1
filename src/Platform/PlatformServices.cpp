#include "Platform/PlatformServices.h"

#include "Platform/Activation.h"
#include "Platform/AudioCapture.h"
#include "Platform/AudioSystem.h"
#include "Platform/BrowserTabReader.h"
#include "Platform/ClipboardManager.h"
#include "Platform/Clock.h"
#include "Platform/DesktopSession.h"
#include "Platform/DesktopApplications.h"
#include "Platform/EditablePanel.h"
#include "Platform/FloatingPanel.h"
#include "Platform/FrontApplication.h"
#include "Platform/GlobalInput.h"
#include "Platform/GlobalShortcuts.h"
#include "Platform/HttpClient.h"
#include "Platform/KWinFrontApplication.h"
#include "Platform/KeyInjector.h"
#include "Platform/LoginItem.h"
#include "Platform/NetworkReachability.h"
#include "Platform/MediaRemote.h"
#include "Platform/NotificationCenter.h"
#include "Platform/OpenPanel.h"
#include "Platform/OverlayWindow.h"
#include "Platform/PortalGlobalShortcuts.h"
#include "Platform/PortalKeyInjector.h"
#include "Platform/SyntheticKeys.h"
#include "Platform/PulseContext.h"
#include "Platform/SavePanel.h"
#include "Platform/SecretStore.h"
#include "Platform/Settings.h"
#include "Platform/SoundPlayer.h"
#include "Platform/SystemOutput.h"
#include "Platform/SystemClipboard.h"
#include "Platform/SystemPermissions.h"
#include "Platform/TaskScope.h"
#include "Platform/WaylandConnection.h"
#include "Platform/WaylandToplevels.h"
#include "Platform/WindowCapture.h"
#include "Platform/WindowPlacement.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace talvoro::platform {

namespace {
std::shared_ptr<WaylandConnection> waylandOf(const DesktopSession &session)
{
    return session.type == DesktopSession::Type::wayland ? connectToWayland(session.waylandDisplay) : nullptr;
}

std::shared_ptr<FrontApplicationSource> frontFor(SessionBackends::Front path,
                                                 const std::shared_ptr<WaylandToplevels> &toplevels)
{
    switch (path) {
    case SessionBackends::Front::foreignToplevel:
        return makeWaylandFrontApplicationSource(toplevels);
    case SessionBackends::Front::kwinScript:
        return std::make_shared<KWinFrontApplicationSource>();
    case SessionBackends::Front::x11:
        break;
    }
    return makeX11FrontApplicationSource();
}

std::shared_ptr<KeyInjector> keysFor(SessionBackends::Keys path, const std::shared_ptr<WaylandConnection> &wayland,
                                     Settings &settings, const std::shared_ptr<SyntheticKeys> &synthetic)
{
    switch (path) {
    case SessionBackends::Keys::virtualKeyboard:
        return makeWaylandKeyInjector(wayland);
    case SessionBackends::Keys::remoteDesktopPortal:
        return std::make_shared<PortalKeyInjector>(settings, makeX11KeyInjector(synthetic));
    case SessionBackends::Keys::xtest:
        break;
    }
    return makeX11KeyInjector(synthetic);
}

std::shared_ptr<SelectionReader> selectionFor(const SessionBackends &backends,
                                              const std::shared_ptr<WaylandConnection> &wayland,
                                              const std::shared_ptr<WaylandToplevels> &toplevels,
                                              const std::shared_ptr<FrontApplicationSource> &front)
{
    if (backends.selection != SessionBackends::Selection::dataControl)
        return makeX11SelectionReader();
    // Asked from inside the connection's event handlers: the window list as last reported
    // (the KWin script's source keeps its answer too).
    std::function<std::optional<quint64>()> frontWindow;
    if (toplevels) {
        frontWindow = WaylandToplevels::activatedWindowOf(toplevels);
    } else {
        frontWindow = [source = std::weak_ptr(front)]() -> std::optional<quint64> {
            const auto front = source.lock();
            const auto app = front ? front->frontmostApplication() : std::nullopt;
            return app ? std::optional(app->windowId) : std::nullopt;
        };
    }
    return makeWaylandSelectionReader(wayland, backends.clipboard, std::move(frontWindow));
}

// The front window's place comes from the compositor where it tells it (sway, Hyprland, KWin).
std::shared_ptr<WindowCapture> captureFor(SessionBackends::Screen path, const DesktopSession &session,
                                          const std::shared_ptr<WaylandToplevels> &toplevels,
                                          const std::shared_ptr<FrontApplicationSource> &front)
{
    switch (path) {
    case SessionBackends::Screen::screencopy:
        return makeWaylandScreenCapture(toplevels, front, windowPlacementForSession(session));
    case SessionBackends::Screen::screenshotPortal: {
        // KDE Plasma: the KWin script that tells the front window tells its place too.
        std::shared_ptr<WindowPlacementSource> placement = std::dynamic_pointer_cast<KWinFrontApplicationSource>(front);
        if (!placement)
            placement = windowPlacementForSession(session);
        return makePortalScreenshotCapture(front, QDBusConnection::sessionBus(),
                                           QStringLiteral("org.freedesktop.portal.Desktop"), 120000,
                                           portalScreenshotFolders(), std::move(placement));
    }
    case SessionBackends::Screen::x11:
        break;
    }
    return makeX11WindowCapture();
}
} // namespace

struct DesktopPlatform::Objects {
    DesktopSession session = DesktopSession::fromEnvironment();
    std::shared_ptr<WaylandConnection> wayland = waylandOf(session);
    SessionBackends backends = SessionBackends::choose(session, WaylandOffers::of(wayland.get()));
    std::shared_ptr<WaylandToplevels> toplevels =
        backends.front == SessionBackends::Front::foreignToplevel ? openWaylandToplevels(wayland) : nullptr;
    std::unique_ptr<Settings> settings = Settings::makeFileStore(Settings::defaultFilePath());
    NotificationCenter notificationCenter;
    std::shared_ptr<Clock> clock = makeSystemClock();
    std::shared_ptr<SecretStore> secrets = makeDesktopSecretStore();
    std::unique_ptr<NetworkReachability> reachability = makeSystemNetworkReachability();
    HttpClient http;
    std::shared_ptr<ApplicationActivation> activation = makeDesktopActivation();
    // The XTest keys our injector sends, which the global input does not take for the user's.
    std::shared_ptr<SyntheticKeys> syntheticKeys = std::make_shared<SyntheticKeys>();
    std::unique_ptr<GlobalInput> globalInput = makeX11GlobalInput({}, syntheticKeys);
    GlobalShortcuts globalShortcuts{*settings, *globalInput};
    std::shared_ptr<KeyInjector> keys = keysFor(backends.keys, wayland, *settings, syntheticKeys);
    std::shared_ptr<PortalGlobalShortcuts> shortcutsPortal =
        session.type == DesktopSession::Type::wayland ? std::make_shared<PortalGlobalShortcuts>() : nullptr;
    std::shared_ptr<SystemClipboard> clipboard = backends.clipboard == SessionBackends::Clipboard::qt
                                                     ? makeQtClipboard()
                                                     : makeWaylandClipboard(wayland, backends.clipboard);
    std::shared_ptr<LoginItem> loginItem = makeAutostartLoginItem();
    std::shared_ptr<SavePanel> savePanel = makeFileDialogSavePanel();
    std::unique_ptr<OpenPanel> openPanel = makeFileDialogOpenPanel();
    std::shared_ptr<UrlOpener> urlOpener = makeDesktopUrlOpener();
    std::shared_ptr<FloatingPanelFactory> floatingPanels = makeQuickPanelFactory();
    std::shared_ptr<EditablePanelFactory> editablePanels =
        makeQuickEditablePanelFactory(session.type == DesktopSession::Type::wayland);
    std::shared_ptr<OverlayWindowFactory> overlayWindows = makeQuickOverlayWindowFactory();
    // One connection to the sound server (each is a libpulse connection with an event thread
    // of its own) for the device list, the recordings, the output mute, the permission check,
    // the feedback sounds and the history's playback. It ends with these objects, before the
    // program's exit.
    std::shared_ptr<PulseContext> pulse = std::make_shared<PulseContext>();
    std::shared_ptr<SoundPlayerFactory> soundPlayers = makeSoundEffectFactory(pulse);
    std::shared_ptr<AudioSystem> audioSystem = makePulseAudioSystem(pulse);
    std::shared_ptr<AudioCaptureFactory> audioCapture = makePulseAudioCaptureFactory(pulse);
    std::shared_ptr<SystemOutput> systemOutput = makePulseSystemOutput(pulse, defaultMuteRecordPath());
    std::shared_ptr<SystemPermissions> permissions =
        makeDesktopSystemPermissions(*audioSystem, backends.keys != SessionBackends::Keys::xtest ? keys : nullptr,
                                     nullptr, backends.screen != SessionBackends::Screen::x11);
    std::shared_ptr<MediaRemote> mediaRemote = std::make_shared<MprisMediaRemote>();
    std::shared_ptr<FrontApplicationSource> frontApplications = frontFor(backends.front, toplevels);
    std::shared_ptr<SelectionReader> selection = selectionFor(backends, wayland, toplevels, frontApplications);
    std::shared_ptr<WindowCapture> windowCapture = captureFor(backends.screen, session, toplevels, frontApplications);
    std::shared_ptr<BrowserTabReader> browserTabs = makeAtSpiBrowserTabReader();
    std::shared_ptr<InstalledApplicationSource> installedApplications = makeDesktopApplicationSource();
    TaskScope tasks;
};

DesktopPlatform::DesktopPlatform()
    : m_objects(std::make_unique<Objects>())
{
    m_objects->http.setReachability(m_objects->reachability.get());
    // A copy from our windows (History, the transcript's copy button) reaches the compositor's
    // clipboard directly, in place of what a paste put back there.
    if (m_objects->backends.clipboard != SessionBackends::Clipboard::qt)
        ClipboardManager::setSessionClipboard(m_objects->clipboard);
    // The portal's keyboard is asked for at start: the desktop shows its dialog the first time
    // only, later starts bring the kept token.
    if (auto portalKeys = std::dynamic_pointer_cast<PortalKeyInjector>(m_objects->keys)) {
        m_objects->tasks.launch([](std::shared_ptr<PortalKeyInjector> keys) -> QCoro::Task<> {
            co_await keys->start(); // unguarded: owns the injector; nothing after it
        }(std::move(portalKeys)));
    }
    // The sound output a killed run left muted is given back at start, not at the first dictation.
    m_objects->tasks.launch([](std::shared_ptr<SystemOutput> output) -> QCoro::Task<> {
        auto restoring = QtConcurrent::run([output] { output->restoreLeftoverMute(); });
        co_await restoring; // unguarded: nothing runs after it; the work holds the output it uses
    }(m_objects->systemOutput));
    if (auto kwin = std::dynamic_pointer_cast<KWinFrontApplicationSource>(m_objects->frontApplications)) {
        m_objects->tasks.launch([](std::shared_ptr<KWinFrontApplicationSource> source) -> QCoro::Task<> {
            co_await source->start(); // unguarded: owns the source; nothing after it
        }(std::move(kwin)));
    }
}

DesktopPlatform::~DesktopPlatform()
{
    ClipboardManager::setSessionClipboard({});
}

PlatformServices DesktopPlatform::services()
{
    Objects &o = *m_objects;
    return PlatformServices{
        *o.settings,      o.notificationCenter, *o.clock,          *o.secrets,        o.http,
        *o.activation,    *o.globalInput,       o.globalShortcuts, *o.keys,           *o.loginItem,
        *o.savePanel,     *o.openPanel,         *o.urlOpener,      *o.floatingPanels, *o.editablePanels,
        *o.overlayWindows, *o.soundPlayers,     *o.audioSystem,    *o.audioCapture,   *o.systemOutput,
        *o.permissions,   o.mediaRemote,        o.frontApplications, o.browserTabs,
        o.installedApplications, o.clipboard,         o.shortcutsPortal, o.session,
        o.backends,       o.windowCapture,      o.selection,
        [pulse = o.pulse] { return makePulseAudioPlayer(pulse); },
        // The Wayland clipboard reads its text too.
        std::dynamic_pointer_cast<ClipboardTextReader>(o.clipboard),
    };
}

} // namespace talvoro::platform
