#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace talvoro::platform {

// One HTTP request. Headers keep their order and case as given.
struct HttpRequest {
    QString method = QStringLiteral("GET");
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds timeout{30000};   // whole exchange; 0 means none

    void setHeader(const QByteArray &name, const QByteArray &value);
};

// What came back. transportError is set when no HTTP answer arrived (refused, dropped,
// timed out, TLS failure); then status is 0.
struct HttpResponse {
    enum class TransportError { None, TimedOut, ConnectionRefused, HostNotFound, ConnectionClosed,
                                Tls, Cancelled, Other };
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    TransportError transportError = TransportError::None;
    QString errorText;        // a description of the transport error, in English

    bool isSuccess() const { return transportError == TransportError::None && status >= 200 && status < 300; }
    QByteArray header(const QByteArray &name) const;   // case-insensitive
};

// Multipart/form-data bodies built byte for byte (cloud upload requests depend on the form).
struct MultipartPart {
    QByteArray name;
    QByteArray fileName;      // empty: a plain field
    QByteArray contentType;   // empty: none written
    QByteArray data;
};
struct MultipartBody {
    QByteArray boundary;      // chosen by the caller; makeBoundary() gives a random one
    QList<MultipartPart> parts;
    QByteArray contentType() const;   // "multipart/form-data; boundary=..."
    QByteArray encode() const;
    static QByteArray makeBoundary();
};

// The one HTTP client of the application, over Qt Network, with coroutines. Must be used
// from a thread with an event loop (normally the main thread); the network work itself is
// asynchronous. Every request has an explicit time-out. Base addresses of services are
// settings, so tests point them at a loopback server.
class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    static HttpClient &shared();

    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Downloads to a file: the body is written to "<path>.part" and renamed to path only on a
    // 2xx answer whose length matches Content-Length when the server sent one. progress gets
    // (received, total or -1).
    using Progress = std::function<void(qint64 received, qint64 total)>;
    QCoro::Task<HttpResponse> download(HttpRequest request, QString destinationPath,
                                       Progress progress = {});

    QNetworkAccessManager &manager() { return m_manager; }

private:
    QNetworkAccessManager m_manager;
};

} // namespace talvoro::platform
