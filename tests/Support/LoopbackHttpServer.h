#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace talvoro::testing {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One part of a multipart/form-data request body.
struct MultipartField {
    QByteArray name;
    QByteArray fileName;    // empty for a plain field
    QByteArray contentType; // empty when the part had none
    HeaderList headers;
    QByteArray data;
};

// A request as the server received it.
struct RecordedRequest {
    QByteArray method;
    QString path;      // decoded path without the query
    QByteArray target; // the request target as sent ("/v1/x?a=b"; the whole address through a proxy)
    QUrlQuery query;
    HeaderList headers; // in the order and case sent
    QByteArray body;    // a chunked body is already joined

    QByteArray header(const QByteArray &name) const; // case-insensitive; empty if absent
    bool hasHeader(const QByteArray &name) const;
    // The parts of a multipart/form-data body (empty if the body is not one).
    QList<MultipartField> multipart() const;
    std::optional<MultipartField> field(const QByteArray &name) const;
    QJsonDocument json() const;
};

// What the server answers to a request.
struct ScriptedResponse {
    int status = 200;
    HeaderList headers; // Content-Length and Connection are added unless given
    QByteArray body;
    std::chrono::milliseconds delay{0}; // wait before the status line

    // Streamed body: when chunks is not empty it replaces body; the chunks go out one by one
    // with chunkDelay before each but the first, with Transfer-Encoding: chunked when chunked
    // is true, else with a Content-Length of their total.
    QList<QByteArray> chunks;
    std::chrono::milliseconds chunkDelay{0};
    bool chunked = true;

    // Sends only this many bytes of the body (Content-Length still promises all of it), then
    // closes the connection.
    std::optional<qsizetype> truncateAfter;
    // Closes the connection without any answer (after delay).
    bool dropConnection = false;
    // No Content-Length: the body ends when the server closes the connection (with
    // truncateAfter, a cut answer that looks whole to the client).
    bool closeDelimited = false;
    // After the body, this many filler bytes ('f') as fast as the client reads them (an
    // endless body, bounded; counted in the announced length unless closeDelimited). Stops
    // when the client goes; fillerSent, when given, counts what went out.
    qint64 fillerBytes = 0;
    std::shared_ptr<std::atomic<qint64>> fillerSent;

    static ScriptedResponse text(int status, const QByteArray &body);
    static ScriptedResponse json(int status, const QByteArray &body);
    static ScriptedResponse json(int status, const QJsonDocument &body);
};

// A small HTTP/1.1 server on 127.0.0.1 with a random port, standing in for cloud services.
//
// It runs on its own thread with its own event loop, so it answers while the test thread
// blocks (a QProcess::waitForFinished, a nested event loop of a QCoro::waitFor, a plain
// blocking call); route set-up and the request record are thread-safe. It listens from
// construction to destruction.
//
// Routes are matched by method ("*": any) and path (exact, or a prefix when the path ends in
// "*"); the first matching route wins, in the order added. A route given several responses
// answers with them in turn and then repeats the last one. Requests without a route get 404
// with the body "no route". Keep-alive connections and chunked request bodies are supported.
class LoopbackHttpServer {
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest &)>;

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    quint16 port() const;
    QUrl baseUrl() const;                        // "http://127.0.0.1:<port>"
    QUrl url(const QString &pathAndQuery) const; // baseUrl() + "/v1/x?y=z"

    void on(const QByteArray &method, const QString &path, ScriptedResponse response);
    void on(const QByteArray &method, const QString &path, QList<ScriptedResponse> responses);
    // The handler runs on the server thread for each request of the route.
    void on(const QByteArray &method, const QString &path, Handler handler);
    void clearRoutes();

    QList<RecordedRequest> requests() const;
    int requestCount() const;
    RecordedRequest lastRequest() const; // an empty one if there was none
    void clearRequests();

    // Runs the calling thread's event loop until count requests have arrived or the time is up.
    bool waitForRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    struct Core;
    std::unique_ptr<Core> m_core;
};

} // namespace talvoro::testing
