// A keyboard of the Wayland session for the tests: presses and releases evdev key codes through
// the virtual-keyboard protocol, as a user's keyboard would reach the compositor (its key
// bindings see them). Steps from the command line, in order:
//   down <code>   the key goes down        up <code>   the key goes up
//   wait <ms>     nothing happens for that long
// The modifier state follows the keys through the default keymap (Super down: Mod4), and the
// compositor has taken each step before the next one starts. Exit status 0 when every step was
// sent, 1 otherwise.

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

wl_seat *g_seat = nullptr;
zwp_virtual_keyboard_manager_v1 *g_manager = nullptr;

void global(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    if (!std::strcmp(interface, wl_seat_interface.name) && !g_seat)
        g_seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (!std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name))
        g_manager = static_cast<zwp_virtual_keyboard_manager_v1 *>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}
void globalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

uint32_t nowMs()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int fail(const char *what)
{
    std::fprintf(stderr, "wayland_virtual_keyboard: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return fail("cannot connect to $WAYLAND_DISPLAY");
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!g_seat || !g_manager)
        return fail("the compositor offers no seat or no virtual keyboard");

    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap *keymap = context ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!keymap)
        return fail("no default keymap");
    xkb_state *state = xkb_state_new(keymap);
    char *text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("virtual-keyboard-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != ssize_t(size))
        return fail("cannot hand over the keymap");
    std::free(text);

    zwp_virtual_keyboard_v1 *keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g_manager, g_seat);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
    close(fd);
    if (wl_display_roundtrip(display) < 0)
        return fail("the compositor refused the keyboard");

    for (int i = 1; i < argc; i += 2) {
        const std::string step = argv[i];
        if (i + 1 >= argc)
            return fail("a step lacks its value");
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (step == "wait") {
            std::this_thread::sleep_for(std::chrono::milliseconds(value));
            continue;
        }
        if (step != "down" && step != "up")
            return fail("unknown step");
        const bool down = step == "down";
        zwp_virtual_keyboard_v1_key(keyboard, nowMs(), uint32_t(value),
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        xkb_state_update_key(state, xkb_keycode_t(value + 8), down ? XKB_KEY_DOWN : XKB_KEY_UP);
        zwp_virtual_keyboard_v1_modifiers(keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                                          xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
        if (wl_display_roundtrip(display) < 0)
            return fail("the connection broke");
    }
    zwp_virtual_keyboard_v1_destroy(keyboard);
    wl_display_roundtrip(display);
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    wl_display_disconnect(display);
    return 0;
}
