#include "Platform/KeyInjector.h"
#include "Platform/SyntheticKeys.h"
#include "Platform/TaskScope.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <QCoroTimer>
#include <QHash>
#include <QList>

#include <algorithm>
#include <chrono>
#include <vector>

namespace talvoro::platform {

namespace {

// The keysym that types one character: Latin-1 keysyms are the code points themselves,
// every other character has the Unicode keysym 0x01000000 + its code point. Other control
// characters than line feed and tab give 0 (they are not typed).
KeySym keysymFor(uint c)
{
    if (c == 0x0a)
        return XK_Return;
    if (c == 0x09)
        return XK_Tab;
    if (c < 0x20 || (c >= 0x7f && c < 0xa0))
        return 0;
    if (c <= 0xff)
        return KeySym(c);
    return KeySym(0x01000000 | c);
}

// The keys whose being held changes what another key types or does.
bool isModifierKeysym(KeySym sym)
{
    switch (sym) {
    case XK_Shift_L:
    case XK_Shift_R:
    case XK_Control_L:
    case XK_Control_R:
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
    case XK_ISO_Level3_Shift:
    case XK_ISO_Level5_Shift:
    case XK_Mode_switch:
        return true;
    default:
        return false;
    }
}

class X11KeyInjector final : public KeyInjector {
public:
    explicit X11KeyInjector(std::shared_ptr<SyntheticKeys> synthetic)
        : m_synthetic(std::move(synthetic))
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        int event = 0, error = 0, major = 0, minor = 0;
        m_hasXTest = XTestQueryExtension(m_display, &event, &error, &major, &minor);
    }
    ~X11KeyInjector() override
    {
        if (!m_display)
            return;
        // A text being typed as the injector goes gives back the key codes it borrowed.
        if (!m_lent.isEmpty())
            Keymap(m_display).release(m_lent);
        XCloseDisplay(m_display);
    }

    bool isTrusted() const override { return m_display && m_hasXTest; }

    bool sendPaste(PasteKeys keys) override
    {
        if (!isTrusted())
            return false;
        QList<KeySym> modifiers;
        KeySym key = XK_v;
        switch (keys) {
        case PasteKeys::controlV:
            modifiers = {XK_Control_L};
            break;
        case PasteKeys::controlShiftV:
            modifiers = {XK_Control_L, XK_Shift_L};
            break;
        case PasteKeys::shiftInsert:
            modifiers = {XK_Shift_L};
            key = XK_Insert;
            break;
        }
        QList<KeyCode> held;
        for (const KeySym modifier : modifiers) {
            const KeyCode code = XKeysymToKeycode(m_display, modifier);
            if (!code)
                return false;
            held.append(code);
        }
        const KeyCode code = XKeysymToKeycode(m_display, key);
        if (!code)
            return false;
        const QList<KeyCode> letGo = letGoOfHeldModifiers(held);
        for (const KeyCode modifier : held)
            fake(modifier, true);
        fake(code, true);
        fake(code, false);
        for (auto it = held.crbegin(); it != held.crend(); ++it)
            fake(*it, false);
        pressAgain(letGo);
        XFlush(m_display);
        return true;
    }

    bool sendReturn() override
    {
        if (!isTrusted())
            return false;
        const KeyCode enter = XKeysymToKeycode(m_display, XK_Return);
        if (!enter)
            return false;
        const QList<KeyCode> letGo = letGoOfHeldModifiers({});
        fake(enter, true);
        fake(enter, false);
        pressAgain(letGo);
        XFlush(m_display);
        return true;
    }

    QCoro::Task<bool> typeText(QString text) override
    {
        if (!isTrusted())
            co_return false;
        Keymap map(m_display);
        if (map.perKeycode == 0)
            co_return false;
        const KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
        XkbStateRec state{};
        XkbGetState(m_display, XkbUseCoreKbd, &state);
        const int group = state.group;
        const bool capsLock = (state.locked_mods & LockMask) != 0;

        struct Press {
            KeyCode code;
            bool shifted;
        };
        const QList<uint> characters = text.toUcs4();
        bool typedAll = true;
        qsizetype next = 0;
        // The text goes in runs: each borrows spare key codes for the characters the layout
        // lacks, as many as there are spare codes, and gives them back after its keys.
        while (next < characters.size()) {
            QHash<KeySym, KeyCode> lent;
            std::vector<Press> presses;
            for (; next < characters.size(); ++next) {
                const KeySym keysym = keysymFor(characters[next]);
                if (!keysym)
                    continue;
                KeyCode code = 0;
                bool shifted = false;
                if (map.find(keysym, group, code, shifted)) {
                    if (capsLock) {
                        KeySym lower = 0, upper = 0;
                        XConvertCase(keysym, &lower, &upper);
                        if (lower != upper)
                            shifted = !shifted;
                    }
                    if (shifted && !shift) {
                        typedAll = false;
                        continue;
                    }
                    presses.push_back({code, shifted});
                } else if (const auto it = lent.constFind(keysym); it != lent.cend()) {
                    presses.push_back({*it, false});
                } else if (map.spare.isEmpty()) {
                    typedAll = false;
                } else if (lent.size() == map.spare.size()) {
                    break; // the next run starts here
                } else {
                    const KeyCode spare = map.spare[lent.size()];
                    lent.insert(keysym, spare);
                    presses.push_back({spare, false});
                }
            }
            if (!lent.isEmpty()) {
                map.lend(lent);
                m_lent = lent;
                // Applications read the changed keyboard map when they handle its notice, not
                // when it is sent: they get time for it before the keys and after them.
                co_await m_tasks.guard(QCoro::sleepFor(mappingSettleTime));
            }
            const QList<KeyCode> letGo = letGoOfHeldModifiers({});
            for (const Press &press : presses) {
                if (press.shifted)
                    fake(shift, true);
                fake(press.code, true);
                fake(press.code, false);
                if (press.shifted)
                    fake(shift, false);
            }
            pressAgain(letGo);
            XSync(m_display, False);
            if (!lent.isEmpty()) {
                co_await m_tasks.guard(QCoro::sleepFor(mappingSettleTime));
                map.release(lent);
                m_lent.clear();
            }
        }
        co_return typedAll;
    }

    bool hasFocusedWindow() const override
    {
        if (!m_display)
            return false;
        Window focus = None;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        return focus != None && focus != PointerRoot;
    }

private:
    void fake(KeyCode code, bool down)
    {
        if (m_synthetic && isModifierKeysym(XkbKeycodeToKeysym(m_display, code, 0, 0)))
            m_synthetic->willSend(code, down);
        XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
    }

    // The modifier keys the server has down (the user still holds the dictation key, or
    // another), except `keep`, let go of: a keystroke sent now would carry them. They are
    // pressed again after it (pressAgain), so the server has them down as before and the
    // user's own release of them later comes through as usual.
    QList<KeyCode> letGoOfHeldModifiers(const QList<KeyCode> &keep)
    {
        char keymap[32] = {};
        XQueryKeymap(m_display, keymap);
        QList<KeyCode> held;
        for (int code = 8; code < 256; ++code) {
            if (!(keymap[code / 8] & (1 << (code % 8))) || keep.contains(KeyCode(code)))
                continue;
            if (isModifierKeysym(XkbKeycodeToKeysym(m_display, KeyCode(code), 0, 0)))
                held.append(KeyCode(code));
        }
        for (const KeyCode code : held)
            fake(code, false);
        return held;
    }
    void pressAgain(const QList<KeyCode> &letGo)
    {
        for (auto it = letGo.crbegin(); it != letGo.crend(); ++it)
            fake(*it, true);
    }

    // The core keyboard mapping, read once per typed text.
    struct Keymap {
        Display *display;
        int minCode = 0, maxCode = 0, perKeycode = 0;
        std::vector<KeySym> symbols;
        QList<KeyCode> spare; // codes without any keysym

        explicit Keymap(Display *d)
            : display(d)
        {
            XDisplayKeycodes(display, &minCode, &maxCode);
            KeySym *table = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &perKeycode);
            if (!table) {
                perKeycode = 0;
                return;
            }
            symbols.assign(table, table + std::size_t(maxCode - minCode + 1) * std::size_t(perKeycode));
            XFree(table);
            for (int code = minCode; code <= maxCode; ++code) {
                bool empty = true;
                for (int i = 0; i < perKeycode && empty; ++i)
                    empty = at(code, i) == NoSymbol;
                if (empty)
                    spare.append(KeyCode(code));
            }
        }
        KeySym at(int code, int index) const
        {
            return symbols[std::size_t(code - minCode) * std::size_t(perKeycode) + std::size_t(index)];
        }
        // The key that gives the keysym in the active group without (then with) Shift.
        bool find(KeySym keysym, int group, KeyCode &code, bool &shifted) const
        {
            for (const int level : {0, 1}) {
                const int index = 2 * group + level;
                if (index >= perKeycode)
                    continue;
                for (int c = minCode; c <= maxCode; ++c) {
                    if (at(c, index) == keysym) {
                        code = KeyCode(c);
                        shifted = level == 1;
                        return true;
                    }
                }
            }
            return false;
        }
        // Every level of every group of a lent code gives its keysym, so neither Shift, Caps
        // Lock nor the layout group changes what the key types. One request for all of them,
        // so applications read the changed map once.
        void lend(const QHash<KeySym, KeyCode> &lent) { change(lent, false); }
        void release(const QHash<KeySym, KeyCode> &lent) { change(lent, true); }
        void change(const QHash<KeySym, KeyCode> &lent, bool release)
        {
            int low = maxCode, high = minCode;
            for (const KeyCode code : lent) {
                low = std::min(low, int(code));
                high = std::max(high, int(code));
            }
            std::vector<KeySym> rows;
            rows.reserve(std::size_t(high - low + 1) * std::size_t(perKeycode));
            for (int code = low; code <= high; ++code) {
                const KeySym *keysym = nullptr;
                for (auto it = lent.cbegin(); it != lent.cend() && !keysym; ++it) {
                    if (int(it.value()) == code)
                        keysym = &it.key();
                }
                for (int i = 0; i < perKeycode; ++i)
                    rows.push_back(keysym ? (release ? KeySym(NoSymbol) : *keysym) : at(code, i));
            }
            XChangeKeyboardMapping(display, low, perKeycode, rows.data(), high - low + 1);
            XSync(display, False);
        }
    };

    static constexpr std::chrono::milliseconds mappingSettleTime{100};

    Display *m_display = nullptr;
    bool m_hasXTest = false;
    std::shared_ptr<SyntheticKeys> m_synthetic;
    QHash<KeySym, KeyCode> m_lent; // borrowed by the text being typed, until it gives them back
    TaskScope m_tasks;
};

} // namespace

std::shared_ptr<KeyInjector> makeX11KeyInjector(std::shared_ptr<SyntheticKeys> synthetic)
{
    return std::make_shared<X11KeyInjector>(std::move(synthetic));
}

} // namespace talvoro::platform
