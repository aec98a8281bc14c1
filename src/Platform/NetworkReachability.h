#pragma once

#include <memory>

namespace talvoro::platform {

// Whether the machine is connected to a network at all, as the system reports it. The HTTP
// client asks it after a request could not reach its server, to tell "no network" from a
// server that is down or a name that does not exist.
class NetworkReachability {
public:
    virtual ~NetworkReachability() = default;
    // True only when the system says there is no network; false when there is one, or when
    // the system cannot tell.
    virtual bool isOffline() const = 0;
};

// The system's view (Qt's network information: NetworkManager or the GLib network monitor).
// Main thread only; without such a service it never reports offline.
std::unique_ptr<NetworkReachability> makeSystemNetworkReachability();

// For tests: offline when told so.
class FakeNetworkReachability final : public NetworkReachability {
public:
    bool offline = false;
    bool isOffline() const override { return offline; }
};

} // namespace talvoro::platform
