#pragma once
// What the model store needs of an HTTP client: one GET request run to its end while the
// calling thread waits, the answer handed over on that thread, head first and then the body
// piece by piece. The library has no HTTP stack of its own; the program that links it
// installs one (DownloadUtils::TransportInstallation).

#include "Sonavex/Shared/SonavexErrors.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace sonavex {

// Stops the transfers that carry it. Copies share one flag; cancel() may be called from any
// thread. A cancelled transfer ends with URLError::Code::cancelled.
class DownloadCancellation {
public:
    DownloadCancellation();

    void cancel();
    bool isCancelled() const;

    // Runs callback on the cancelling thread when the flag is set, or at once when it already
    // is, for as long as the returned handle lives. The callback must not touch this object.
    using Subscription = std::shared_ptr<void>;
    [[nodiscard]] Subscription onCancel(std::function<void()> callback) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct ProxyServer {
    QString host;
    int port = 0;
    bool operator==(const ProxyServer &) const = default;
};

struct TransportRequest {
    QUrl url;
    // The longest the exchange may go without a byte arriving; no limit on the whole.
    std::chrono::milliseconds stallTimeout{30000};
    HttpHeaders headers;
    // HTTP proxies for http and https addresses; none: the program's default.
    std::optional<ProxyServer> httpProxy;
    std::optional<ProxyServer> httpsProxy;
    std::optional<DownloadCancellation> cancellation;
};

// Called on the thread that made the request, one call at a time, before get() returns.
class TransportReceiver {
public:
    virtual ~TransportReceiver() = default;
    // The status and headers of the final answer (redirects are followed), before any of
    // its body. False: the body is not wanted; the transport stops reading it and get()
    // returns the status without a failure.
    virtual bool begin(int status, const HttpHeaders &headers) = 0;
    // The next piece of a wanted body. False stops the transfer.
    virtual bool write(const QByteArray &piece) = 0;
};

struct TransportOutcome {
    int status = 0;                        // 0 when no HTTP answer arrived
    std::optional<URLError::Code> failure; // set when no complete answer arrived
    QString errorText;                     // describes the failure, in English
    bool stoppedByReceiver = false;        // write() returned false
};

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Runs one GET request to its end; blocks the calling thread meanwhile.
    virtual TransportOutcome get(const TransportRequest &request, TransportReceiver &receiver) = 0;
    // Ends the running requests as cancelled and refuses new ones.
    virtual void close() = 0;
};

} // namespace sonavex
