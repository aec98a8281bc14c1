#include "Views/Permissions/SessionCapabilitiesModel.h"

#include "Platform/KeyInjector.h"
#include "Services/HotkeySettings.h"

namespace talvoro::views {

namespace {

using State = SessionCapabilitiesModel::State;
using Backends = platform::SessionBackends;

SessionCapabilityEntry entry(const char *kind, const char *title, const char *icon, State state, QString path,
                             QString detail)
{
    static const char *const names[] = {"ready", "needsSetup", "limited", "unavailable"};
    static const char *const texts[] = {"Works", "Needs one step", "Limited", "Not available"};
    return {QString::fromLatin1(kind), QString::fromLatin1(title), QString::fromLatin1(icon),
            QString::fromLatin1(names[int(state)]), QString::fromLatin1(texts[int(state)]), std::move(path),
            std::move(detail)};
}

SessionCapabilityEntry hotkey(const Backends &backends, const SessionCapabilitiesModel::Facts &facts)
{
    if (backends.hotkeys == Backends::Hotkeys::x11)
        return entry("hotkey", "Dictation hotkey", "command", State::ready, u"The X server's key grabs"_qs,
                     u"Choose the keys on the Settings page."_qs);
    if (facts.portalShortcutBound)
        return entry("hotkey", "Dictation hotkey", "command", State::ready, u"The desktop's global shortcuts"_qs,
                     SessionCapabilitiesModel::portalShortcutText(facts.portalShortcutTrigger));
    if (!facts.desktopBindingKey.isEmpty())
        return entry("hotkey", "Dictation hotkey", "command", State::ready, u"Your desktop's own key binding"_qs,
                     SessionCapabilitiesModel::desktopBindingText(facts.desktopBindingKey));
    return entry("hotkey", "Dictation hotkey", "command", State::needsSetup, u"Your desktop's own key binding"_qs,
                 u"This desktop lets no application take a key for itself. Bind a key in its settings to run "
                 u"Talvoro's command; the Settings page shows the command and where to put it."_qs);
}

// The paste keys and typing go the same way; the words differ.
SessionCapabilityEntry keys(bool typing, const Backends &backends, const SessionCapabilitiesModel::Facts &facts)
{
    const char *kind = typing ? "typing" : "pasteKeys";
    const char *title = typing ? "Type the Text" : "Paste at the cursor";
    const char *icon = typing ? "keyboard" : "doc.on.clipboard";
    const QString what = typing ? u"Typed text"_qs : u"The paste keys (Ctrl+V, Ctrl+Shift+V in terminals)"_qs;
    const QString reach = typing ? u" reaches "_qs : u" reach "_qs;
    const QString instead = typing ? u"Type the Text cannot type into other windows; transcripts stay on the clipboard."_qs
                                   : u"Transcripts stay on the clipboard for you to paste."_qs;
    switch (backends.keys) {
    case Backends::Keys::xtest:
        if (facts.keysWork)
            return entry(kind, title, icon, State::ready, u"XTest"_qs,
                         what + reach + u"the window in front."_qs);
        return entry(kind, title, icon, State::unavailable, u"XTest"_qs,
                     u"The X server offers no XTest. "_qs + instead);
    case Backends::Keys::virtualKeyboard:
        if (facts.keysWork)
            return entry(kind, title, icon, State::ready, u"The compositor's virtual keyboard"_qs,
                         what + reach + u"native Wayland and XWayland windows."_qs);
        return entry(kind, title, icon, State::unavailable, u"The compositor's virtual keyboard"_qs,
                     u"The compositor did not give Talvoro its virtual keyboard. "_qs + instead);
    case Backends::Keys::remoteDesktopPortal:
        if (facts.keysReachNative)
            return entry(kind, title, icon, State::ready, u"The desktop portal's remote-desktop keyboard"_qs,
                         what + reach + u"every window. The desktop keeps your permission for later starts."_qs);
        if (facts.keysWork)
            return entry(kind, title, icon, State::needsSetup, u"XTest until the desktop allows its keyboard"_qs,
                         what + reach +
                             u"XWayland windows only. Allow Talvoro's remote-desktop request in the desktop's "
                             u"dialog (asked at start, once) to reach native windows too."_qs);
        return entry(kind, title, icon, State::unavailable, u"The desktop portal's remote-desktop keyboard"_qs,
                     u"The desktop has not allowed its keyboard and there is no X server. Allow Talvoro's "
                     u"remote-desktop request at the next start. "_qs +
                         instead);
    }
    return {};
}

SessionCapabilityEntry clipboard(const platform::DesktopSession &session, const Backends &backends)
{
    const char *kind = "clipboard";
    const char *title = "Clipboard";
    const char *icon = "doc.on.doc";
    const QString restored = u" Your clipboard is put back after each paste."_qs;
    switch (backends.clipboard) {
    case Backends::Clipboard::extDataControl:
    case Backends::Clipboard::dataControl:
        return entry(kind, title, icon, State::ready,
                     backends.clipboard == Backends::Clipboard::extDataControl
                         ? u"The compositor's data-control protocol"_qs
                         : u"The compositor's data-control protocol (wlroots)"_qs,
                     u"Native windows read the new text at once."_qs + restored);
    case Backends::Clipboard::qt:
        break;
    }
    if (session.type == platform::DesktopSession::Type::wayland)
        return entry(kind, title, icon, State::ready, u"XWayland's clipboard, bridged by the compositor"_qs,
                     u"The compositor hands the text on to native windows."_qs + restored);
    return entry(kind, title, icon, State::ready, u"The X clipboard"_qs, restored.trimmed());
}

SessionCapabilityEntry front(const platform::DesktopSession &session, const Backends &backends)
{
    const char *kind = "frontApplication";
    const char *title = "Application in front";
    const char *icon = "rectangle.on.rectangle";
    const QString use = u" Power Mode matches it, and terminals get their own paste keys."_qs;
    switch (backends.front) {
    case Backends::Front::foreignToplevel:
        return entry(kind, title, icon, State::ready, u"The compositor's window list"_qs,
                     u"The application id and title of native and XWayland windows are known."_qs + use);
    case Backends::Front::kwinScript:
        return entry(kind, title, icon, State::ready, u"A KWin script"_qs,
                     u"KWin reports each window you activate, native or XWayland."_qs + use);
    case Backends::Front::x11:
        break;
    }
    if (session.type == platform::DesktopSession::Type::wayland)
        return entry(kind, title, icon, State::limited, u"XWayland's windows only"_qs,
                     u"This desktop tells no application which native window is in front: Power Mode and the "
                     u"terminals' paste keys see XWayland windows only; native windows get the defaults."_qs);
    return entry(kind, title, icon, State::ready, u"The X server's active window"_qs, use.trimmed());
}

SessionCapabilityEntry selectedText(const platform::DesktopSession &session, const Backends &backends)
{
    const char *kind = "selectedText";
    const char *title = "Selected text context";
    const char *icon = "text.word.spacing";
    if (backends.selection == Backends::Selection::dataControl)
        return entry(kind, title, icon, State::ready,
                     backends.clipboard == Backends::Clipboard::extDataControl
                         ? u"The compositor's primary selection (data-control)"_qs
                         : u"The compositor's primary selection (wlroots data-control)"_qs,
                     u"Text you select in the window in front, native or XWayland, goes with the enhancement "
                     u"request; a selection left behind in another window does not."_qs);
    if (session.type == platform::DesktopSession::Type::wayland)
        return entry(kind, title, icon, State::limited, u"XWayland's windows only"_qs,
                     u"This desktop lets no application read the selection of native windows: only text selected "
                     u"in XWayland windows goes with the enhancement request."_qs);
    return entry(kind, title, icon, State::ready, u"The X server's PRIMARY selection"_qs,
                 u"Text you select in the window in front goes with the enhancement request."_qs);
}

SessionCapabilityEntry screenContext(const platform::DesktopSession &session, const Backends &backends)
{
    const char *kind = "screenContext";
    const char *title = "Screen context";
    const char *icon = "camera.viewfinder";
    const QString recognised = u" Its text is recognised on this computer with Tesseract."_qs;
    switch (backends.screen) {
    case Backends::Screen::screencopy:
        return entry(kind, title, icon, State::ready, u"The compositor's screen copy (wlr-screencopy)"_qs,
                     u"With screen context on, the window in front is read when a recording starts: its part "
                     u"of the screen where the compositor tells where it is (sway, Hyprland), else the whole "
                     u"screen showing it."_qs +
                         recognised);
    case Backends::Screen::screenshotPortal:
        return entry(kind, title, icon, State::ready, u"The desktop portal's screenshot"_qs,
                     u"With screen context on, the desktop takes a screenshot when a recording starts, cut to "
                     u"the window in front where the desktop tells where it is (KDE Plasma), else of the whole "
                     u"screen; it may ask you once to allow it. The screenshot file is removed once read."_qs +
                         recognised);
    case Backends::Screen::x11:
        break;
    }
    if (session.type == platform::DesktopSession::Type::wayland)
        return entry(kind, title, icon, State::limited, u"XWayland's windows only"_qs,
                     u"This desktop lets no application capture native windows: screen context reads XWayland "
                     u"windows only."_qs);
    return entry(kind, title, icon, State::ready, u"The X server's window image"_qs,
                 u"With screen context on, the window in front is read when a recording starts."_qs + recognised);
}

} // namespace

SessionCapabilitiesModel::SessionCapabilitiesModel(SessionSources sources, QObject *parent)
    : QObject(parent),
      m_sources(std::move(sources))
{
    if (m_sources.hotkeys) {
        connect(m_sources.hotkeys, &HotkeySettings::portalShortcutChanged, this, &SessionCapabilitiesModel::update);
        connect(m_sources.hotkeys, &HotkeySettings::desktopBindingKeyChanged, this, &SessionCapabilitiesModel::update);
    }
    refresh();
}

QString SessionCapabilitiesModel::desktopBindingText(const QString &key)
{
    return u"Your desktop's configuration runs Talvoro's command on: "_qs + key +
           u". Tap it to start and stop, hold it to talk."_qs;
}

QString SessionCapabilitiesModel::portalShortcutText(const QString &trigger)
{
    if (trigger.isEmpty())
        return u"The desktop took Talvoro's dictation shortcut but names no key for it yet: choose one in "
               u"the desktop's keyboard settings."_qs;
    return u"The desktop runs Talvoro's dictation shortcut on: "_qs + trigger +
           u". Tap it to start and stop, hold it to talk; change the key in the desktop's settings."_qs;
}

QString SessionCapabilitiesModel::sessionName() const
{
    const QString desktop = m_sources.session.desktop;
    switch (m_sources.session.type) {
    case platform::DesktopSession::Type::wayland:
        return desktop.isEmpty() ? u"Wayland session"_qs : u"Wayland session (%1)"_qs.arg(desktop);
    case platform::DesktopSession::Type::x11:
        return desktop.isEmpty() ? u"X11 session"_qs : u"X11 session (%1)"_qs.arg(desktop);
    case platform::DesktopSession::Type::none:
        break;
    }
    return u"No graphical session"_qs;
}

void SessionCapabilitiesModel::refresh()
{
    if (HotkeySettings *hotkeys = m_sources.hotkeys; hotkeys && shown())
        hotkeys->refreshDesktopBinding();
    update();
}

void SessionCapabilitiesModel::update()
{
    Facts facts;
    if (HotkeySettings *hotkeys = m_sources.hotkeys) {
        facts.portalShortcutBound = hotkeys->isPortalShortcutBound();
        facts.portalShortcutTrigger = hotkeys->portalShortcutTrigger();
        facts.desktopBindingKey = hotkeys->desktopBindingKey();
    }
    if (platform::KeyInjector *keys = m_sources.keys) {
        facts.keysWork = keys->isTrusted();
        facts.keysReachNative = keys->reachesNativeWindows();
    }
    QList<SessionCapabilityEntry> capabilities = describe(m_sources.session, m_sources.backends, facts);
    if (capabilities == m_capabilities)
        return;
    m_capabilities = std::move(capabilities);
    emit capabilitiesChanged();
}

QList<SessionCapabilityEntry> SessionCapabilitiesModel::describe(const platform::DesktopSession &session,
                                                                 const platform::SessionBackends &backends,
                                                                 const Facts &facts)
{
    return {hotkey(backends, facts),          keys(false, backends, facts),    keys(true, backends, facts),
            clipboard(session, backends),     front(session, backends),        selectedText(session, backends),
            screenContext(session, backends)};
}

} // namespace talvoro::views
