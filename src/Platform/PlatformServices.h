#pragma once

#include "Platform/AudioPlayer.h"
#include "Platform/DesktopSession.h"

#include <memory>

namespace talvoro::platform {

class ApplicationActivation;
class AudioCaptureFactory;
class AudioSystem;
class BrowserTabReader;
class ClipboardTextReader;
class Clock;
class EditablePanelFactory;
class FloatingPanelFactory;
class FrontApplicationSource;
class GlobalInput;
class GlobalShortcuts;
class HttpClient;
class InstalledApplicationSource;
class KeyInjector;
class LoginItem;
class MediaRemote;
class NotificationCenter;
class OpenPanel;
class OverlayWindowFactory;
class SavePanel;
class SecretStore;
class Settings;
class PortalGlobalShortcuts;
class SelectionReader;
class SoundPlayerFactory;
class SystemClipboard;
class SystemOutput;
class SystemPermissions;
class UrlOpener;
class WindowCapture;

// The platform objects of one running application, made once and handed down: the program's
// entry makes the desktop's own (DesktopPlatform), tests make the same set over doubles. The
// objects outlive everything they are handed to.
struct PlatformServices {
    Settings &settings;
    NotificationCenter &notificationCenter;
    Clock &clock;
    SecretStore &secrets;
    HttpClient &http;
    ApplicationActivation &activation;
    GlobalInput &globalInput;
    GlobalShortcuts &globalShortcuts;
    KeyInjector &keys;
    LoginItem &loginItem;
    SavePanel &savePanel;
    OpenPanel &openPanel;
    UrlOpener &urlOpener;
    FloatingPanelFactory &floatingPanels;
    EditablePanelFactory &editablePanels;
    OverlayWindowFactory &overlayWindows;
    SoundPlayerFactory &soundPlayers;
    AudioSystem &audioSystem;
    AudioCaptureFactory &audioCapture;
    SystemOutput &systemOutput;
    SystemPermissions &permissions;
    std::shared_ptr<MediaRemote> mediaRemote;
    std::shared_ptr<FrontApplicationSource> frontApplications;
    std::shared_ptr<BrowserTabReader> browserTabs;
    // The desktop entries the application picker offers, and their icons.
    std::shared_ptr<InstalledApplicationSource> installedApplications;
    // The clipboard the paste uses; null: Qt's.
    std::shared_ptr<SystemClipboard> clipboard = nullptr;
    // The desktop portal's global shortcuts, in a Wayland session; null elsewhere.
    std::shared_ptr<PortalGlobalShortcuts> shortcutsPortal = nullptr;
    // The session and the paths chosen for it (an X11 session's when left out).
    DesktopSession session = {};
    SessionBackends backends = {};
    // The enhancement's screen context and selected text as this session reaches them; null:
    // the X server's.
    std::shared_ptr<WindowCapture> windowCapture = nullptr;
    std::shared_ptr<SelectionReader> selection = nullptr;
    // The players of the history's recordings; null: none (a card shows the stored length and
    // plays nothing).
    AudioPlayerFactory audioPlayers = nullptr;
    // The clipboard's text for the enhancement's context, where the session reads it apart
    // from Qt (a compositor's data-control clipboard); null: Qt's clipboard.
    std::shared_ptr<ClipboardTextReader> clipboardText = nullptr;
};

// The desktop's own platform objects: the settings file, the Secret Service, X11 input and
// windows (or, in a Wayland session, the compositor's keyboard, clipboard and window list where
// it offers them), the sound server, the session bus. Made once by the program's entry, after the
// QApplication.
class DesktopPlatform {
public:
    DesktopPlatform();
    ~DesktopPlatform();
    DesktopPlatform(const DesktopPlatform &) = delete;
    DesktopPlatform &operator=(const DesktopPlatform &) = delete;

    PlatformServices services();

private:
    struct Objects;
    std::unique_ptr<Objects> m_objects;
};

} // namespace talvoro::platform
