/*
 * Reports global shortcuts, modifier keys and mouse buttons of an X server over a private Xlib
 * connection. Shortcuts come from key grabs on the root window; modifiers and buttons come from
 * XInput 2 raw events, selected while the matching watch is on. Both arrive on one socket: a
 * notifier and the dispatcher's aboutToBlock lead to processPending, which hands events to
 * handleRawEvent and handleKey, and these emit the signals. Key codes pass through a cache that
 * holds until the keyboard mapping changes, when the grabs are also taken anew. The factory at the
 * end checks session, display and XInput version before it builds the object.
 */
#include "Platform/GlobalInput.h"
#include "Platform/Log.h"
#include "Platform/SyntheticKeys.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QSocketNotifier>

#include <unistd.h>

// Xlib last: its macros (None, Bool, KeyPress ...) clash with Qt names.
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace talvoro::platform {

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("GlobalInput"));
    return logger;
}

// Global because an Xlib error handler gets no user data. withXErrorsCaught resets it before each
// run, so a value is meaningful just after that run.
int g_lastXError = 0;
int recordXError(Display *, XErrorEvent *event)
{
    g_lastXError = event->error_code;
    return 0;
}

// Runs requests with X errors caught instead of ending the process; returns the first error
// code (0 when none).
template<typename F>
int withXErrorsCaught(Display *display, F &&requests)
{
    // Errors of earlier requests are let through to the previous handler here; the second sync
    // below waits until those of the given requests have arrived.
    XSync(display, False);
    g_lastXError = 0;
    auto *previous = XSetErrorHandler(recordXError);
    requests();
    XSync(display, False);
    XSetErrorHandler(previous);
    return g_lastXError;
}

// Takes over the display it is given and closes it in its destructor. Built by makeX11GlobalInput
// after its checks, hence the fixed answers about availability.
class X11GlobalInput : public GlobalInput {
public:
    X11GlobalInput(Display *display, int xiOpcode, std::shared_ptr<SyntheticKeys> synthetic);
    ~X11GlobalInput() override;

    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    void setModifierWatching(bool on) override;
    void setMouseWatching(bool on) override;
    bool grab(const Shortcut &shortcut) override;
    void ungrab(const Shortcut &shortcut) override;
    std::optional<Modifiers> heldModifiers() override;

private:
    struct Grab {
        // The key code and mask are stored as they were grabbed, because the ungrab has to name
        // the same values even after the keyboard mapping has changed.
        Shortcut shortcut;
        KeyCode keycode;
        unsigned int mask;
    };

    void selectRawEvents();
    void processPending();
    void handleRawEvent(XIRawEvent *event);
    void handleKey(const XKeyEvent &event, bool pressed);
    std::optional<std::uint16_t> macKeyCode(unsigned int keycode);
    unsigned int xMask(Modifiers modifiers) const;
    QList<unsigned int> lockVariants() const;
    void seedHeldModifiers();
    Modifiers watchedModifiers() const;
    bool pointerOverOwnWindow();
    void keyboardMappingChanged();
    void detectNumLockMask();

    Display *m_display;
    int m_xiOpcode;
    std::shared_ptr<SyntheticKeys> m_synthetic;
    Window m_root;
    Atom m_netWmPid;
    // The usual place of Num Lock, until detectNumLockMask has looked it up.
    unsigned int m_numLockMask = Mod2Mask;
    bool m_watchModifiers = false;
    bool m_watchMouse = false;
    QSocketNotifier *m_notifier = nullptr;
    QMetaObject::Connection m_aboutToBlock;
    // Keysym look-ups by X keycode, including keys that have no counterpart, so those are not
    // looked up again either.
    QHash<unsigned int, std::optional<std::uint16_t>> m_keyCache;
    // Keys rather than modifier bits: with both Shift keys down, letting go of one leaves the
    // other in the list and Shift still counts as held.
    QList<unsigned int> m_heldModifierKeys; // X keycodes
    QList<Grab> m_grabs;
    QHash<unsigned int, Shortcut> m_downGrabbed; // X keycode -> combination it pressed
};

X11GlobalInput::X11GlobalInput(Display *display, int xiOpcode, std::shared_ptr<SyntheticKeys> synthetic)
    : m_display(display),
      m_xiOpcode(xiOpcode),
      m_synthetic(std::move(synthetic)),
      m_root(DefaultRootWindow(display)),
      m_netWmPid(XInternAtom(display, "_NET_WM_PID", False))
{
    // A held key then gives presses without releases in between, so a hold is one press.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(m_display, True, &supported);

    detectNumLockMask();

    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { processPending(); });
    // Xlib may read events into its queue during a round trip; take them before sleeping.
    if (auto *dispatcher = QAbstractEventDispatcher::instance(thread()))
        m_aboutToBlock = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            // QueuedAlready counts without reading the socket. The notifier cannot announce these
            // events, as their bytes have already left the socket.
            if (XEventsQueued(m_display, QueuedAlready) > 0)
                processPending();
        });
    XFlush(m_display);
}

X11GlobalInput::~X11GlobalInput()
{
    // Cut before the display is closed, since the connected lambda uses it.
    disconnect(m_aboutToBlock);
    for (const auto &g : std::as_const(m_grabs))
        for (auto variant : lockVariants())
            XUngrabKey(m_display, g.keycode, g.mask | variant, m_root);
    XCloseDisplay(m_display);
}

void X11GlobalInput::setModifierWatching(bool on)
{
    if (on == m_watchModifiers)
        return;
    m_watchModifiers = on;
    // Keys already down when watching starts send no press event. Without the seed their release
    // would be dropped in handleRawEvent as that of an unknown key.
    if (on)
        seedHeldModifiers();
    selectRawEvents();
}

void X11GlobalInput::setMouseWatching(bool on)
{
    if (on == m_watchMouse)
        return;
    m_watchMouse = on;
    selectRawEvents();
}

// Sends the whole selection anew from the two flags, so turning one watch on or off keeps the
// other. With both off the mask is empty, which ends the selection.
void X11GlobalInput::selectRawEvents()
{
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (m_watchModifiers) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
    }
    if (m_watchMouse) {
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
    }
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(m_display, m_root, &mask, 1);
    XSync(m_display, False); // in force before anything that follows it
}

void X11GlobalInput::seedHeldModifiers()
{
    m_heldModifierKeys.clear();
    char keymap[32] = {};
    XQueryKeymap(m_display, keymap);
    // X keycodes run from 8 to 255 and the keymap holds one bit for each: keycode 50 is bit 2 of
    // byte 6.
    for (unsigned int kc = 8; kc < 256; ++kc) {
        if (!(keymap[kc / 8] & (1 << (kc % 8))))
            continue;
        const auto mac = macKeyCode(kc);
        if (mac && keys::modifierOfKeyCode(*mac) != NoModifier)
            m_heldModifierKeys.append(kc);
    }
}

// Relies on macKeyCode having cached the key before it entered the held list; a key that is not in
// the cache adds nothing.
Modifiers X11GlobalInput::watchedModifiers() const
{
    Modifiers held = NoModifier;
    for (auto kc : m_heldModifierKeys) {
        const auto it = m_keyCache.constFind(kc);
        if (it != m_keyCache.cend() && it.value())
            held |= keys::modifierOfKeyCode(*it.value());
    }
    return held;
}

std::optional<Modifiers> X11GlobalInput::heldModifiers()
{
    // The server's state, not the events read so far: a key let go a moment ago is up here
    // before its event has reached us.
    char keymap[32] = {};
    XQueryKeymap(m_display, keymap);
    Modifiers held = NoModifier;
    for (unsigned int kc = 8; kc < 256; ++kc) {
        if (!(keymap[kc / 8] & (1 << (kc % 8))))
            continue;
        // Modifiers outside shortcutModifierMask are dropped here, unlike in watchedModifiers.
        if (const auto mac = macKeyCode(kc))
            held |= keys::modifierOfKeyCode(*mac) & shortcutModifierMask;
    }
    return held;
}

std::optional<std::uint16_t> X11GlobalInput::macKeyCode(unsigned int keycode)
{
    const auto it = m_keyCache.constFind(keycode);
    if (it != m_keyCache.cend())
        return it.value();
    // Group 0 and level 0 give the unshifted symbol of the first layout, so the answer for a key
    // does not depend on the modifiers held at the moment.
    const KeySym sym = XkbKeycodeToKeysym(m_display, KeyCode(keycode), 0, 0);
    const auto mac = keys::keyCodeForKeysym(std::uint32_t(sym));
    m_keyCache.insert(keycode, mac);
    return mac;
}

void X11GlobalInput::processPending()
{
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == GenericEvent && event.xcookie.extension == m_xiOpcode) {
            // The body of an XInput event is not part of XEvent. It has to be fetched from Xlib
            // and released again, and the pointer must not be kept after handleRawEvent.
            if (XGetEventData(m_display, &event.xcookie)) {
                handleRawEvent(static_cast<XIRawEvent *>(event.xcookie.data));
                XFreeEventData(m_display, &event.xcookie);
            }
        } else if (event.type == KeyPress || event.type == KeyRelease) {
            handleKey(event.xkey, event.type == KeyPress);
        } else if (event.type == MappingNotify) {
            // Refreshes Xlib's own tables first, because keyboardMappingChanged looks keys up in
            // them.
            XRefreshKeyboardMapping(&event.xmapping);
            if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier)
                keyboardMappingChanged();
        }
    }
}

void X11GlobalInput::handleRawEvent(XIRawEvent *event)
{
    switch (event->evtype) {
    case XI_RawKeyPress:
    case XI_RawKeyRelease: {
        if (!m_watchModifiers)
            return;
        const bool pressed = event->evtype == XI_RawKeyPress;
        if (pressed && (event->flags & XIKeyRepeat))
            return;
        const auto kc = unsigned(event->detail);
        // Our own keystroke (a paste, held modifiers let go of for it) is not the user's.
        if (m_synthetic && m_synthetic->takeIfOurs(kc, pressed))
            return;
        const auto mac = macKeyCode(kc);
        if (!mac || keys::modifierOfKeyCode(*mac) == NoModifier)
            return;
        if (pressed) {
            // A press of a key known to be down, for instance from the seed, is not reported
            // twice.
            if (m_heldModifierKeys.contains(kc))
                return;
            m_heldModifierKeys.append(kc);
        } else {
            if (!m_heldModifierKeys.removeAll(kc))
                return;
        }
        // Sent after the held list has changed, so the modifiers in the event already include this
        // press or lack this release.
        emit modifierKeyChanged(ModifierKeyEvent{*mac, watchedModifiers(), KeyEventTime::xServer(event->time)});
        break;
    }
    case XI_RawButtonPress:
    case XI_RawButtonRelease: {
        if (!m_watchMouse)
            return;
        const int button = event->detail;
        if (button >= 4 && button <= 7)
            return; // wheel steps
        const bool pressed = event->evtype == XI_RawButtonPress;
        // The pointer query costs several round trips and is made for presses alone; releases
        // report false.
        emit mouseButton(button, pressed, pressed && pointerOverOwnWindow());
        break;
    }
    default:
        break;
    }
}

void X11GlobalInput::handleKey(const XKeyEvent &event, bool pressed)
{
    if (!pressed) {
        // Releases are matched by keycode without looking at the modifiers, because the user may
        // let go of Ctrl before the letter. The entry is removed before the signal goes out, and
        // the shortcut is copied first as erasing ends the iterator.
        const auto it = m_downGrabbed.find(event.keycode);
        if (it == m_downGrabbed.end())
            return;
        const Shortcut s = it.value();
        m_downGrabbed.erase(it);
        emit shortcutReleased(s);
        return;
    }
    if (m_downGrabbed.contains(event.keycode))
        return; // auto-repeat of a held combination
    // Caps Lock and Num Lock are masked out of the state. Ctrl+Shift with Num Lock on bit 16
    // arrives as 21, and 21 masked is 5, the value stored in the grab.
    const unsigned int relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
    for (const auto &g : std::as_const(m_grabs)) {
        if (g.keycode == event.keycode && g.mask == (event.state & relevant)) {
            m_downGrabbed.insert(event.keycode, g.shortcut);
            emit shortcutPressed(g.shortcut);
            return;
        }
    }
}

// Option maps to Mod1 and Command to Mod4. The four bits used here must stay the same as in
// handleKey's mask, or a grabbed key would not be recognised.
unsigned int X11GlobalInput::xMask(Modifiers modifiers) const
{
    unsigned int mask = 0;
    if (modifiers & ShiftModifier)
        mask |= ShiftMask;
    if (modifiers & ControlModifier)
        mask |= ControlMask;
    if (modifiers & OptionModifier)
        mask |= Mod1Mask;
    if (modifiers & CommandModifier)
        mask |= Mod4Mask;
    return mask;
}

// A grab matches the exact modifier state, so each shortcut needs one grab per combination of the
// two locks. With Num Lock on 16 the extra bits are 0, 2, 16 and 18.
QList<unsigned int> X11GlobalInput::lockVariants() const
{
    return {0u, unsigned(LockMask), m_numLockMask, unsigned(LockMask) | m_numLockMask};
}

// Grabs all lock variants or none. A shortcut already held gives true without a new request; a key
// missing from the keyboard or a variant refused by the server gives false.
bool X11GlobalInput::grab(const Shortcut &shortcut)
{
    for (const auto &g : std::as_const(m_grabs))
        if (g.shortcut == shortcut)
            return true;
    const auto sym = keys::keysymForKeyCode(shortcut.keyCode);
    const KeyCode kc = sym ? XKeysymToKeycode(m_display, KeySym(*sym)) : 0;
    if (!kc)
        return false; // no such key on this keyboard
    const unsigned int mask = xMask(shortcut.modifiers);
    const int error = withXErrorsCaught(m_display, [&] {
        for (auto variant : lockVariants())
            XGrabKey(m_display, kc, mask | variant, m_root, False, GrabModeAsync, GrabModeAsync);
    });
    // A single refused variant, say one another client holds, undoes the others, since otherwise
    // the shortcut would depend on the state of the locks. XUngrabKey releases this client's grabs
    // and leaves those of others alone.
    if (error) {
        for (auto variant : lockVariants())
            XUngrabKey(m_display, kc, mask | variant, m_root);
        XFlush(m_display);
        return false;
    }
    m_grabs.append(Grab{shortcut, kc, mask});
    return true;
}

void X11GlobalInput::ungrab(const Shortcut &shortcut)
{
    for (qsizetype i = 0; i < m_grabs.size(); ++i) {
        if (!(m_grabs[i].shortcut == shortcut))
            continue;
        for (auto variant : lockVariants())
            XUngrabKey(m_display, m_grabs[i].keycode, m_grabs[i].mask | variant, m_root);
        // Wait for the server: another client may take the combination right after this.
        XSync(m_display, False);
        m_grabs.removeAt(i);
        return;
    }
}

// Which modifier bit Num Lock sets, so grabs also work with it on.
void X11GlobalInput::detectNumLockMask()
{
    m_numLockMask = Mod2Mask;
    if (XModifierKeymap *map = XGetModifierMapping(m_display)) {
        const KeyCode numLock = XKeysymToKeycode(m_display, XK_Num_Lock);
        // The table has eight rows of max_keypermod keycodes. Num Lock in row 4 gives 1 << 4 = 16,
        // which is Mod2Mask; if it is in no row, the default stays.
        for (int mod = 0; mod < 8 && numLock; ++mod)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[mod * map->max_keypermod + k] == numLock)
                    m_numLockMask = 1u << mod;
        XFreeModifiermap(map);
    }
}

// Another layout may put the grabbed keys on other key codes: take them again.
void X11GlobalInput::keyboardMappingChanged()
{
    m_keyCache.clear();
    // A copy, because ungrab and grab both change m_grabs.
    const auto grabs = m_grabs;
    for (const auto &g : grabs)
        ungrab(g.shortcut);
    m_downGrabbed.clear();
    // Must run between the two loops: ungrab needs the old Num Lock bit to name the existing
    // grabs, and grab needs the new one.
    detectNumLockMask();
    for (const auto &g : grabs)
        grab(g.shortcut);
}

// Walks down from the root along the windows under the pointer until one states its process id,
// and compares that with our own. Frames of a window manager may carry no id, hence the descent,
// which gives up after ten levels. No further child under the pointer means false.
bool X11GlobalInput::pointerOverOwnWindow()
{
    const auto ownPid = static_cast<unsigned long>(::getpid());
    Window current = m_root;
    for (int depth = 0; depth < 10; ++depth) {
        Window rootReturn = 0, child = 0;
        int rx, ry, wx, wy;
        unsigned int mask;
        if (!XQueryPointer(m_display, current, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask) || !child)
            return false;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(m_display, child, m_netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            const bool own = format == 32 && count == 1 && *reinterpret_cast<unsigned long *>(data) == ownPid;
            XFree(data);
            return own;
        }
        if (data)
            XFree(data);
        current = child;
    }
    return false;
}

} // namespace

std::unique_ptr<GlobalInput> makeX11GlobalInput(const QByteArray &displayName, std::shared_ptr<SyntheticKeys> synthetic)
{
    // Logs the reason and also hands it to the returned object, so the caller gets a GlobalInput
    // in each failure case and not a null pointer.
    const auto unavailable = [](const QString &reason) {
        log().notice(reason);
        return makeUnavailableGlobalInput(reason);
    };
    // Under Wayland the X server (Xwayland) only sees keys meant for X windows.
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return unavailable(
            QStringLiteral(
            "Global hotkeys need an X11 session; Wayland does not let applications watch the "
            "keyboard. Bind the command \"talvoro --toggle-recorder\" to a shortcut in your "
            "desktop settings instead."));
    // Comes after the Wayland test, because DISPLAY is commonly set there too, for Xwayland.
    const QByteArray name = displayName.isEmpty() ? qgetenv("DISPLAY") : displayName;
    if (name.isEmpty())
        return unavailable(QStringLiteral("Global hotkeys need an X11 display, and none is set."));
    Display *display = XOpenDisplay(name.constData());
    if (!display)
        return unavailable(
            QStringLiteral("Global hotkeys are off: cannot open the X display %1.") .arg(QString::fromLocal8Bit(name)));
    int opcode = 0, event = 0, error = 0;
    // The version asked for goes in and the one the server agrees to comes out: 2.0 is refused
    // below, 2.1 and 2.2 pass. From 2.1 on raw events also arrive while another client holds a
    // grab.
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        XCloseDisplay(display);
        return unavailable(QStringLiteral("Global hotkeys are off: the X server lacks XInput 2.1."));
    }
    // The opcode is what processPending compares to tell XInput events from those of other
    // extensions. From here on the object owns the display; the failed check above closes it
    // itself.
    return std::make_unique<X11GlobalInput>(display, opcode, std::move(synthetic));
}

} // namespace talvoro::platform
