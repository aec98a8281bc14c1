#include "Support/LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <future>
#include <mutex>
#include <vector>

namespace talvoro::testing {

namespace {

QByteArray findHeader(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool hasHeaderIn(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

QByteArray dispositionParameter(const QByteArray &disposition, const char *name)
{
    const QRegularExpression re(QStringLiteral("(?:^|;)\\s*%1=\"([^\"]*)\"").arg(QLatin1String(name)),
                                               QRegularExpression::CaseInsensitiveOption);
    const auto match = re.match(QString::fromUtf8(disposition));
    return match.hasMatch() ? match.captured(1).toUtf8() : QByteArray();
}

HeaderList parseHeaderLines(const QList<QByteArray> &lines)
{
    HeaderList headers;
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return headers;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Records and responses.

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    return hasHeaderIn(headers, name);
}

QList<MultipartField> RecordedRequest::multipart() const
{
    QList<MultipartField> fields;
    const QByteArray contentType = header("Content-Type");
    if (!contentType.toLower().startsWith("multipart/"))
        return fields;
    const qsizetype at = contentType.toLower().indexOf("boundary=");
    if (at < 0)
        return fields;
    QByteArray boundary = contentType.mid(at + 9);
    if (const qsizetype semicolon = boundary.indexOf(';'); semicolon >= 0)
        boundary = boundary.left(semicolon);
    boundary = boundary.trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;

    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return fields;
    pos += delimiter.size();
    while (pos < body.size()) {
        if (body.mid(pos, 2) == "--")
            break;
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        const qsizetype next = body.indexOf("\r\n" + delimiter, pos);
        if (next < 0)
            break;
        const QByteArray part = body.mid(pos, next - pos);
        const qsizetype headerEnd = part.indexOf("\r\n\r\n");
        MultipartField field;
        if (headerEnd >= 0) {
            field.headers = parseHeaderLines(part.left(headerEnd).split('\n'));
            for (auto &h : field.headers)
                h.second = h.second.trimmed();
            field.data = part.mid(headerEnd + 4);
        } else if (part.startsWith("\r\n")) {
            field.data = part.mid(2);
        }
        const QByteArray disposition = findHeader(field.headers, "Content-Disposition");
        field.name = dispositionParameter(disposition, "name");
        field.fileName = dispositionParameter(disposition, "filename");
        field.contentType = findHeader(field.headers, "Content-Type");
        fields.append(field);
        pos = next + 2 + delimiter.size();
    }
    return fields;
}

std::optional<MultipartField> RecordedRequest::field(const QByteArray &name) const
{
    for (const auto &f : multipart())
        if (f.name == name)
            return f;
    return std::nullopt;
}

QJsonDocument RecordedRequest::json() const
{
    return QJsonDocument::fromJson(body);
}

ScriptedResponse ScriptedResponse::text(int status, const QByteArray &body)
{
    ScriptedResponse r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
    return r;
}

ScriptedResponse ScriptedResponse::json(int status, const QByteArray &body)
{
    ScriptedResponse r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return r;
}

ScriptedResponse ScriptedResponse::json(int status, const QJsonDocument &body)
{
    return json(status, body.toJson(QJsonDocument::Compact));
}

// ---------------------------------------------------------------------------------------------
// The server.

struct LoopbackHttpServer::Core {
    struct Route {
        QByteArray method;
        QString path;
        QList<ScriptedResponse> responses;
        Handler handler;
        int served = 0;
    };

    mutable std::mutex mutex;
    std::vector<Route> routes;
    QList<RecordedRequest> requests;

    std::unique_ptr<QThread> thread;
    quint16 port = 0;

    ScriptedResponse answer(const RecordedRequest &request)
    {
        Handler handler;
        ScriptedResponse response;
        bool found = false;
        {
            std::lock_guard lock(mutex);
            requests.append(request);
            for (auto &route : routes) {
                if (route.method != "*" && route.method.compare(request.method, Qt::CaseInsensitive) != 0)
                    continue;
                const bool prefix = route.path.endsWith(QLatin1Char('*'));
                if (prefix ? !request.path.startsWith(route.path.chopped(1)) : request.path != route.path)
                    continue;
                found = true;
                if (route.handler) {
                    handler = route.handler;
                } else if (!route.responses.isEmpty()) {
                    const int index = std::min<int>(route.served, int(route.responses.size()) - 1);
                    response = route.responses.at(index);
                }
                ++route.served;
                break;
            }
        }
        if (handler)
            return handler(request);
        if (!found)
            return ScriptedResponse::text(404, "no route");
        return response;
    }
};

namespace {

// One client connection: parses requests one at a time and writes the scripted answers.
class Connection : public QObject {
public:
    using Answer = std::function<ScriptedResponse(const RecordedRequest &)>;

    Connection(QTcpSocket *socket, Answer answer)
        : QObject(socket),
          m_socket(socket),
          m_answer(std::move(answer))
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] {
            m_buffer += m_socket->readAll();
            process();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void process()
    {
        while (!m_busy && m_socket->state() == QAbstractSocket::ConnectedState) {
            const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0) {
                if (m_buffer.size() > 1024 * 1024)
                    m_socket->abort();
                return;
            }
            const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            if (requestLine.size() < 3) {
                m_socket->abort();
                return;
            }
            RecordedRequest request;
            request.method = requestLine.at(0);
            request.target = requestLine.at(1);
            const QByteArray version = requestLine.at(2);
            request.headers = parseHeaderLines(lines.mid(1));
            // A request sent to us as a proxy names the whole address (absolute form).
            const bool absolute = request.target.startsWith("http://") || request.target.startsWith("https://");
            const QUrl target = QUrl::fromEncoded(absolute ? request.target : "http://127.0.0.1" + request.target);
            request.path = target.path();
            request.query = QUrlQuery(target);

            qsizetype consumed = headerEnd + 4;
            if (!m_continueSent && request.header("Expect").toLower() == "100-continue") {
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                m_continueSent = true;
            }
            if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
                qsizetype pos = consumed;
                QByteArray body;
                bool complete = false;
                for (;;) {
                    const qsizetype lineEnd = m_buffer.indexOf("\r\n", pos);
                    if (lineEnd < 0)
                        break;
                    bool ok = false;
                    QByteArray sizeText = m_buffer.mid(pos, lineEnd - pos);
                    if (const qsizetype semi = sizeText.indexOf(';'); semi >= 0)
                        sizeText = sizeText.left(semi);
                    const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
                    if (!ok) {
                        m_socket->abort();
                        return;
                    }
                    if (size == 0) {
                        const qsizetype trailerEnd = m_buffer.indexOf("\r\n\r\n", lineEnd);
                        if (m_buffer.mid(lineEnd, 4) == "\r\n\r\n") {
                            consumed = lineEnd + 4;
                            complete = true;
                        } else if (trailerEnd >= 0) {
                            consumed = trailerEnd + 4;
                            complete = true;
                        }
                        break;
                    }
                    if (m_buffer.size() < lineEnd + 2 + size + 2)
                        break;
                    body += m_buffer.mid(lineEnd + 2, size);
                    pos = lineEnd + 2 + size + 2;
                }
                if (!complete)
                    return;
                request.body = body;
            } else {
                const qsizetype length = request.header("Content-Length").trimmed().toLongLong();
                if (m_buffer.size() < consumed + length)
                    return;
                request.body = m_buffer.mid(consumed, length);
                consumed += length;
            }
            m_buffer.remove(0, consumed);
            m_continueSent = false;
            m_isHead = request.method == "HEAD";

            const QByteArray connectionHeader = request.header("Connection").toLower();
            m_keepAlive =
                version == "HTTP/1.1" ? !connectionHeader.contains("close") : connectionHeader.contains("keep-alive");
            m_busy = true;
            respond(m_answer(request));
        }
    }

    void respond(ScriptedResponse response)
    {
        if (response.delay.count() > 0) {
            const auto delay = response.delay;
            auto shared = std::make_shared<ScriptedResponse>(std::move(response));
            QTimer::singleShot(delay, this, [this, shared] { respondNow(*shared); });
        } else {
            respondNow(response);
        }
    }

    void respondNow(const ScriptedResponse &response)
    {
        if (response.dropConnection) {
            m_socket->disconnectFromHost();
            return;
        }
        const bool streamed = !response.chunks.isEmpty();
        const bool chunked = streamed && response.chunked;
        QByteArray fullBody = response.body;
        if (streamed) {
            fullBody.clear();
            for (const auto &c : response.chunks)
                fullBody += c;
        }
        const bool closeAfter = !m_keepAlive || response.truncateAfter.has_value() || response.closeDelimited;

        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        for (const auto &h : response.headers)
            head += h.first + ": " + h.second + "\r\n";
        if (chunked) {
            if (!hasHeaderIn(response.headers, "Transfer-Encoding"))
                head += "Transfer-Encoding: chunked\r\n";
        } else if (!hasHeaderIn(response.headers, "Content-Length") && !response.closeDelimited) {
            head += "Content-Length: " + QByteArray::number(fullBody.size() + response.fillerBytes) + "\r\n";
        }
        if (!hasHeaderIn(response.headers, "Connection"))
            head += closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
        head += "\r\n";
        m_socket->write(head);

        if (response.truncateAfter) {
            m_socket->write(fullBody.left(*response.truncateAfter));
            m_socket->flush();
            m_socket->disconnectFromHost();
            return;
        }
        if (response.fillerBytes > 0 && !m_isHead) {
            m_socket->write(fullBody);
            m_fillerLeft = response.fillerBytes;
            m_fillerSent = response.fillerSent;
            m_fillerClose = closeAfter;
            connect(m_socket, &QTcpSocket::bytesWritten, this, &Connection::pumpFiller);
            pumpFiller();
            return;
        }
        if (!streamed || m_isHead) {
            if (!m_isHead)
                m_socket->write(fullBody);
            finish(closeAfter);
            return;
        }
        auto chunks = std::make_shared<QList<QByteArray>>(response.chunks);
        sendChunk(chunks, 0, response.chunkDelay, chunked, closeAfter);
    }

    void sendChunk(std::shared_ptr<QList<QByteArray>> chunks, qsizetype index, std::chrono::milliseconds delay,
                   bool chunked, bool closeAfter)
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (index >= chunks->size()) {
            if (chunked)
                m_socket->write("0\r\n\r\n");
            finish(closeAfter);
            return;
        }
        const QByteArray &data = chunks->at(index);
        if (chunked) {
            if (!data.isEmpty())
                m_socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
        } else {
            m_socket->write(data);
        }
        m_socket->flush();
        if (index + 1 >= chunks->size() || delay.count() <= 0) {
            sendChunk(chunks, index + 1, delay, chunked, closeAfter);
        } else {
            QTimer::singleShot(delay, this, [this, chunks, index, delay, chunked, closeAfter] {
                sendChunk(chunks, index + 1, delay, chunked, closeAfter);
            });
        }
    }

    // Keeps a few pieces of filler queued while the client reads.
    void pumpFiller()
    {
        static const QByteArray piece(64 * 1024, 'f');
        while (m_fillerLeft > 0 && m_socket->state() == QAbstractSocket::ConnectedState &&
               m_socket->bytesToWrite() < 4 * piece.size()) {
            const qint64 n = std::min<qint64>(m_fillerLeft, piece.size());
            m_socket->write(piece.constData(), n);
            m_fillerLeft -= n;
            if (m_fillerSent)
                *m_fillerSent += n;
        }
        if (m_fillerLeft == 0) {
            disconnect(m_socket, &QTcpSocket::bytesWritten, this, &Connection::pumpFiller);
            m_fillerLeft = -1;
            finish(m_fillerClose);
        }
    }

    void finish(bool close)
    {
        m_socket->flush();
        if (close) {
            m_socket->disconnectFromHost();
            return;
        }
        m_busy = false;
        if (!m_buffer.isEmpty())
            QTimer::singleShot(0, this, [this] { process(); });
    }

    QTcpSocket *m_socket;
    Answer m_answer;
    QByteArray m_buffer;
    bool m_busy = false;
    bool m_keepAlive = true;
    bool m_continueSent = false;
    bool m_isHead = false;
    qint64 m_fillerLeft = -1;
    std::shared_ptr<std::atomic<qint64>> m_fillerSent;
    bool m_fillerClose = false;
};

} // namespace

LoopbackHttpServer::LoopbackHttpServer()
    : m_core(std::make_unique<Core>())
{
    // The server thread builds the listening socket, reports the port, runs its event loop
    // until quit() and closes everything before it ends.
    Core *core = m_core.get();
    std::promise<quint16> listening;
    auto ready = listening.get_future();
    core->thread = std::unique_ptr<QThread>(QThread::create([core, &listening] {
        QTcpServer server;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [core, &server] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                new Connection(socket, [core](const RecordedRequest &r) { return core->answer(r); });
        });
        const bool ok = server.listen(QHostAddress::LocalHost, 0);
        listening.set_value(ok ? server.serverPort() : 0);
        if (!ok)
            return;
        QEventLoop loop; // QThread::quit() ends it, also when called before it runs
        loop.exec();
        server.close();
        const auto sockets = server.findChildren<QTcpSocket *>();
        for (QTcpSocket *socket : sockets)
            socket->abort();
    }));
    core->thread->setObjectName(QStringLiteral("LoopbackHttpServer"));
    core->thread->start();
    core->port = ready.get();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_core->thread->quit();
    m_core->thread->wait();
}

quint16 LoopbackHttpServer::port() const
{
    return m_core->port;
}

QUrl LoopbackHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_core->port));
}

QUrl LoopbackHttpServer::url(const QString &pathAndQuery) const
{
    QString path = pathAndQuery;
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    return QUrl(baseUrl().toString() + path);
}

void LoopbackHttpServer::on(const QByteArray &method, const QString &path, ScriptedResponse response)
{
    on(method, path, QList<ScriptedResponse>{std::move(response)});
}

void LoopbackHttpServer::on(const QByteArray &method, const QString &path, QList<ScriptedResponse> responses)
{
    std::lock_guard lock(m_core->mutex);
    Core::Route route;
    route.method = method;
    route.path = path;
    route.responses = std::move(responses);
    m_core->routes.push_back(std::move(route));
}

void LoopbackHttpServer::on(const QByteArray &method, const QString &path, Handler handler)
{
    std::lock_guard lock(m_core->mutex);
    Core::Route route;
    route.method = method;
    route.path = path;
    route.handler = std::move(handler);
    m_core->routes.push_back(std::move(route));
}

void LoopbackHttpServer::clearRoutes()
{
    std::lock_guard lock(m_core->mutex);
    m_core->routes.clear();
}

QList<RecordedRequest> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->requests;
}

int LoopbackHttpServer::requestCount() const
{
    std::lock_guard lock(m_core->mutex);
    return int(m_core->requests.size());
}

RecordedRequest LoopbackHttpServer::lastRequest() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->requests.isEmpty() ? RecordedRequest{} : m_core->requests.constLast();
}

void LoopbackHttpServer::clearRequests()
{
    std::lock_guard lock(m_core->mutex);
    m_core->requests.clear();
}

bool LoopbackHttpServer::waitForRequests(int count, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (requestCount() < count) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

} // namespace talvoro::testing
