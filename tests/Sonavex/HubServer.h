#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the model-store tests. It answers one request per
// connection from its own thread, so the code under test may block the test thread.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

namespace sonavex::test {

struct HubRequest {
    QByteArray method;
    QByteArray target; // as sent: origin form "/a/b" or absolute form through a proxy
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray &name) const;
    // The path of the target, without scheme and authority.
    QByteArray path() const;
};

struct HubResponse {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Content-Length to announce; -1: the body's size. A larger value and a closed
    // connection make a truncated answer.
    qint64 announcedLength = -1;
    // No Content-Length: the body ends when the connection closes.
    bool closeDelimited = false;
    // After the body, up to this many filler bytes ('f') while the client reads them (an
    // endless body, bounded); then the connection stays silent for stallAfter before it
    // closes.
    qint64 fillerBytes = 0;
    int stallAfterMs = 0;

    static HubResponse text(int status, const QByteArray &body = {})
    {
        HubResponse r;
        r.status = status;
        r.body = body;
        return r;
    }
};

class HubServer {
public:
    using Handler = std::function<HubResponse(const HubRequest &)>;
    explicit HubServer(Handler handler);
    ~HubServer();

    quint16 port() const { return m_port; }
    QString baseUrl() const;
    QList<HubRequest> requests() const;
    QList<QByteArray> requestedPaths() const;
    // Bytes of filler sent so far, over all answers.
    qint64 fillerSent() const { return m_fillerSent; }

private:
    void run();
    void serve(int fd);

    Handler m_handler;
    int m_listenFd = -1;
    quint16 m_port = 0;
    bool sendAll(int fd, const char *data, qsizetype size);

    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_fillerSent{0};
    std::thread m_thread;
    mutable QMutex m_mutex;
    QList<HubRequest> m_requests;
};

} // namespace sonavex::test
