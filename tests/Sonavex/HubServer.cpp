/*
 * Runs a loopback HTTP server on a background thread that the constructor starts and the
 * destructor joins. run() accepts one connection at a time and hands it to serve(), which reads
 * the request head, records it, asks the handler for an answer and sends it through sendAll(). The
 * recorded requests are shared with the test thread under m_mutex, while the stop flag and the
 * filler count are atomics. Connections are served in turn, so a stalled answer holds up the next
 * client.
 */
#include "HubServer.h"

#include <QMutexLocker>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sonavex::test {

// The first match wins when a name is repeated; an absent header gives a null QByteArray.
QByteArray HubRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

QByteArray HubRequest::path() const
{
    const int scheme = target.indexOf("://");
    if (scheme < 0)
        return target;
    const int slash = target.indexOf('/', scheme + 3);
    return slash < 0 ? QByteArray("/") : target.mid(slash);
}

HubServer::HubServer(Handler handler)
    : m_handler(std::move(handler))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(m_listenFd, 16);
    // Port 0 let the kernel choose a free port, so the real number has to be read back.
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Started last, so the thread finds the socket already listening.
    m_thread = std::thread([this] { run(); });
}

HubServer::~HubServer()
{
    // The flag must be set before the join, and the descriptor is closed only after it, so run()
    // never polls a closed socket.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listenFd);
}

QString HubServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QList<HubRequest> HubServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QList<QByteArray> HubServer::requestedPaths() const
{
    QList<QByteArray> paths;
    for (const HubRequest &r : requests())
        paths << r.path();
    return paths;
}

void HubServer::run()
{
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        // The 50 ms timeout bounds how long an idle server takes to notice m_stop.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        serve(fd);
        ::close(fd);
    }
}

void HubServer::serve(int fd)
{
    QByteArray data;
    char chunk[4096];
    // Bounded wait for the request head (2 s of silence ends the connection).
    while (!data.contains("\r\n\r\n")) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            return;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return;
        data.append(chunk, n);
        if (data.size() > 1 << 20)
            return;
    }
    const QByteArray head = data.left(data.indexOf("\r\n\r\n"));
    const QList<QByteArray> lines = head.split('\n');
    // trimmed() drops the '\r' that the split on '\n' leaves, and value() turns missing parts into
    // empty strings.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    HubRequest request;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    {
        // The lock ends before the handler runs, because a handler that calls requests() would
        // otherwise deadlock on the non-recursive mutex.
        QMutexLocker lock(&m_mutex);
        m_requests.append(request);
    }
    const HubResponse response = m_handler(request);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    // Filler bytes are not counted here. A 10-byte body announced as 100 leaves the client waiting
    // for 90 more.
    const qint64 length = response.announcedLength >= 0 ? response.announcedLength : response.body.size();
    if (!response.closeDelimited)
        out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    out += "Connection: close\r\n";
    for (const auto &h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "\r\n";
    out += response.body;
    bool open = sendAll(fd, out.constData(), out.size());
    static const QByteArray filler(64 * 1024, 'f');
    for (qint64 left = response.fillerBytes; open && left > 0;) {
        const qint64 n = std::min<qint64>(left, filler.size());
        open = sendAll(fd, filler.constData(), n);
        // A block counts only once it has gone out whole.
        if (open) {
            left -= n;
            m_fillerSent += n;
        }
    }
    // Silent, until the client gives up and closes.
    for (int waited = 0; open && waited < response.stallAfterMs && !m_stop; waited += 50) {
        pollfd closed{fd, POLLIN, 0};
        if (::poll(&closed, 1, 50) > 0 && ::read(fd, chunk, sizeof chunk) <= 0)
            break;
    }
    ::shutdown(fd, SHUT_WR);
    // Let the client read everything before the close.
    pollfd pd{fd, POLLIN, 0};
    // Closing with unread input can reset the connection and cost the client the end of the
    // answer, so input is drained until end of stream or 200 ms of silence.
    while (::poll(&pd, 1, 200) > 0 && ::read(fd, chunk, sizeof chunk) > 0) {}
}

// Sends while the client takes the bytes; false once it has gone, stopped reading for
// 5 s, or the server is stopping.
bool HubServer::sendAll(int fd, const char *data, qsizetype size)
{
    int idle = 0;
    while (size > 0) {
        if (m_stop)
            return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0) {
            if (++idle > 50)
                return false;
            continue;
        }
        if (p.revents & (POLLERR | POLLHUP))
            return false;
        // MSG_NOSIGNAL turns a vanished client into an error instead of SIGPIPE; MSG_DONTWAIT
        // keeps a full buffer from blocking past the m_stop check.
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            return false;
        }
        // Progress restarts the count, so only consecutive silent polls add up to the limit.
        idle = 0;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace sonavex::test
