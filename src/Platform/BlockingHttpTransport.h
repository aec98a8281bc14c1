#pragma once

#include "Sonavex/HttpTransport.h"

#include <QThread>

#include <memory>
#include <mutex>
#include <set>

namespace talvoro::platform {

// The audio-model library's requests over our HTTP client. The library's model store runs on
// worker threads and waits for each answer; here each request runs on a network thread of
// this object's own (one HttpClient per proxy setting, made there) while the caller sleeps
// until the next piece of the answer arrives and handles it on its own thread. No event loop
// runs inside another, and no request waits for the main thread.
class BlockingHttpTransport final : public sonavex::HttpTransport {
public:
    BlockingHttpTransport();
    // Closes, then stops the network thread. No request is running any more: each caller
    // holds the transport while it waits.
    ~BlockingHttpTransport() override;
    BlockingHttpTransport(const BlockingHttpTransport &) = delete;
    BlockingHttpTransport &operator=(const BlockingHttpTransport &) = delete;

    // From any thread but the network thread.
    sonavex::TransportOutcome get(const sonavex::TransportRequest &request,
                                  sonavex::TransportReceiver &receiver) override;
    void close() override;

private:
    struct Exchange;
    class Network;
    void abort(const std::shared_ptr<Exchange> &exchange);

    QThread m_thread;
    Network *m_network = nullptr; // lives on m_thread and goes when it ends
    std::mutex m_mutex;
    bool m_closed = false;
    std::set<std::shared_ptr<Exchange>> m_running;
};

} // namespace talvoro::platform
