// A Wayland client that takes the clipboard through the wlroots data-control protocol and answers
// its readers badly, for the Wayland session's tests:
//   wayland_clipboard_source <silent|flood|text|trickle> <types> <log> [primary]
// It offers plain text (under two names), HTML, a PNG image and more made-up types, <types> in
// all, prints "ready" once the clipboard (with "primary": the PRIMARY selection) is its own, and
// writes each type it is asked for to <log>, a line each. "silent" sends nothing and keeps the
// reader waiting; "flood" sends data without end; "text" sends "kept text" for the plain text
// and nothing for the rest; "trickle" sends one byte at once and one more every 0.9 s, without
// end. It ends when another client takes the selection or it is stopped.
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Mode { silent, flood, text, trickle };

struct State {
    Mode mode = Mode::silent;
    FILE *log = nullptr;
    wl_seat *seat = nullptr;
    zwlr_data_control_manager_v1 *manager = nullptr;
    std::vector<int> waiting;  // readers kept waiting
    std::vector<int> flooding; // readers sent data without end
    std::vector<int> trickling; // readers sent a byte now and then
    bool cancelled = false;
};

void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *state = static_cast<State *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !state->seat)
        state->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        state->manager = static_cast<zwlr_data_control_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, version < 2 ? version : 2));
}
void onGlobalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

void onSend(void *data, zwlr_data_control_source_v1 *, const char *type, int fd)
{
    auto *state = static_cast<State *>(data);
    std::fprintf(state->log, "%s\n", type);
    std::fflush(state->log);
    const bool text = std::strcmp(type, "text/plain;charset=utf-8") == 0 || std::strcmp(type, "UTF8_STRING") == 0;
    if (state->mode == Mode::flood) {
        state->flooding.push_back(fd);
    } else if (state->mode == Mode::trickle) {
        if (write(fd, "t", 1) < 0)
            std::perror("write");
        state->trickling.push_back(fd);
    } else if (state->mode == Mode::text && text) {
        const char answer[] = "kept text";
        if (write(fd, answer, sizeof answer - 1) < 0)
            std::perror("write");
        close(fd);
    } else {
        state->waiting.push_back(fd);
    }
}
void onCancelled(void *data, zwlr_data_control_source_v1 *)
{
    static_cast<State *>(data)->cancelled = true;
}
const zwlr_data_control_source_v1_listener sourceListener{onSend, onCancelled};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    std::signal(SIGPIPE, SIG_IGN);
    State state;
    state.mode = std::strcmp(argv[1], "flood") == 0     ? Mode::flood
                 : std::strcmp(argv[1], "text") == 0    ? Mode::text
                 : std::strcmp(argv[1], "trickle") == 0 ? Mode::trickle
                                                        : Mode::silent;
    const bool primary = argc > 4 && std::strcmp(argv[4], "primary") == 0;
    const int types = std::atoi(argv[2]);
    state.log = std::fopen(argv[3], "w");
    wl_display *display = wl_display_connect(nullptr);
    if (!display || !state.log)
        return 1;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &state);
    wl_display_roundtrip(display);
    if (!state.seat || !state.manager)
        return 1;

    zwlr_data_control_source_v1 *source = zwlr_data_control_manager_v1_create_data_source(state.manager);
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, &state);
    std::vector<std::string> offered{"text/plain;charset=utf-8", "UTF8_STRING", "text/html", "image/png"};
    for (int i = int(offered.size()); i < types; ++i)
        offered.push_back("application/x-talvoro-test-" + std::to_string(i));
    for (const std::string &type : offered)
        zwlr_data_control_source_v1_offer(source, type.c_str());
    zwlr_data_control_device_v1 *device = zwlr_data_control_manager_v1_get_data_device(state.manager, state.seat);
    if (primary)
        zwlr_data_control_device_v1_set_primary_selection(device, source);
    else
        zwlr_data_control_device_v1_set_selection(device, source);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);

    static char flood[65536];
    std::memset(flood, 'x', sizeof flood);
    using Clock = std::chrono::steady_clock;
    constexpr auto trickleEvery = std::chrono::milliseconds(900);
    auto nextTrickle = Clock::now() + trickleEvery;
    while (!state.cancelled) {
        wl_display_flush(display);
        if (Clock::now() >= nextTrickle) {
            // A reader that went away is let go.
            std::erase_if(state.trickling, [](int fd) {
                if (write(fd, "t", 1) == 1)
                    return false;
                close(fd);
                return true;
            });
            nextTrickle += trickleEvery;
        }
        std::vector<pollfd> fds{{wl_display_get_fd(display), POLLIN, 0}};
        for (const int fd : state.flooding)
            fds.push_back({fd, POLLOUT, 0});
        const auto untilTrickle =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextTrickle - Clock::now()).count();
        if (poll(fds.data(), fds.size(), int(std::max<long long>(untilTrickle, 0)) + 1) <= 0)
            continue;
        if ((fds[0].revents & POLLIN) && wl_display_dispatch(display) < 0)
            return 1;
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLOUT | POLLERR | POLLHUP)))
                continue;
            if (write(fds[i].fd, flood, sizeof flood) < 0) {
                close(fds[i].fd);
                std::erase(state.flooding, fds[i].fd);
            }
        }
    }
    return 0;
}
