// How long a hostile model hub can keep a download going, and what it costs: one case per
// run, against a hub on loopback that answers with far more than it should (bounded to a few
// hundred megabytes, so that every case ends). Prints the time, what the client did and how
// much the hub got to send; run it under /usr/bin/time -v for the peak memory.
//
//   HostileDownloadBenchmark listing       60 MiB of '[' as the model store's file listing
//   HostileDownloadBenchmark oversized     a file listed as 100 bytes, sent as 300 MB
//   HostileDownloadBenchmark endless-error a 404 whose body runs for 1 GiB
//   HostileDownloadBenchmark huge-length   a Content-Length of 10^14 for a whisper-style download
#include "Platform/BlockingHttpTransport.h"
#include "Platform/HttpClient.h"
#include "Sonavex/DownloadUtils.h"
#include "Sonavex/Shared/SonavexErrors.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Answers every connection with head, then body, then up to filler more bytes while the
// client reads; a client that goes or stops reading for 5 s ends it.
class HostileHub {
public:
    HostileHub(QByteArray head, QByteArray body, qint64 filler)
        : m_head(std::move(head)),
          m_body(std::move(body)),
          m_filler(filler)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_fd, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~HostileHub()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    qint64 sent() const { return m_sent; }

private:
    bool sendAll(int fd, const char *data, qint64 size)
    {
        for (int idle = 0; size > 0 && !m_stop;) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0) {
                if (++idle > 50)
                    return false;
                continue;
            }
            const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) {
                if (n < 0 && errno == EAGAIN)
                    continue;
                return false;
            }
            idle = 0;
            data += n;
            size -= n;
            m_sent += n;
        }
        return size == 0;
    }
    void run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept(m_fd, nullptr, nullptr);
            char buffer[65536];
            QByteArray request;
            while (!request.contains("\r\n\r\n")) {
                pollfd r{fd, POLLIN, 0};
                if (::poll(&r, 1, 2000) <= 0)
                    break;
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, n);
            }
            bool open = sendAll(fd, m_head.constData(), m_head.size()) && sendAll(fd, m_body.constData(), m_body.size());
            static const QByteArray piece(1 << 16, 'f');
            for (qint64 left = m_filler; open && left > 0; left -= piece.size())
                open = sendAll(fd, piece.constData(), std::min<qint64>(left, piece.size()));
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
        }
    }

    QByteArray m_head, m_body;
    qint64 m_filler;
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::thread m_thread;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray which = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    auto transport = std::make_shared<talvoro::platform::BlockingHttpTransport>();
    sonavex::DownloadUtils::TransportInstallation installation(transport);
    sonavex::DownloadUtils::setSharedSessionOverride(std::make_shared<sonavex::DownloadSession>());
    QTemporaryDir dir;
    QElapsedTimer timer;
    QString outcome;
    qint64 sent = 0;

    if (which == "listing") {
        const QByteArray brackets(60 << 20, '[');
        HostileHub hub("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(brackets.size()) +
                           "\r\nConnection: close\r\n\r\n",
                       brackets, 0);
        sonavex::DownloadUtils::setHubBaseUrl(hub.base());
        timer.start();
        try {
            outcome = QStringLiteral("%1 entries").arg(sonavex::DownloadUtils::listRepoFiles(sonavex::Repo::vad).size());
        } catch (const std::exception &e) {
            outcome = QString::fromUtf8(e.what()).left(120);
        }
        sent = hub.sent();
    } else if (which == "oversized" || which == "endless-error") {
        const bool error = which == "endless-error";
        HostileHub hub(error ? "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n"
                             : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
                       "x", error ? (qint64(1) << 30) : 300'000'000);
        sonavex::DownloadUtils::setHubBaseUrl(hub.base());
        timer.start();
        try {
            sonavex::DownloadUtils::downloadFile(sonavex::Repo::vad, QStringLiteral("x.bin"),
                                                 dir.filePath(QStringLiteral("x.bin")), 100,
                                                 sonavex::DownloadUtils::DownloadConfig{30});
            outcome = QStringLiteral("downloaded");
        } catch (const std::exception &e) {
            outcome = QString::fromUtf8(e.what()).left(120);
        }
        sent = hub.sent();
    } else if (which == "huge-length") {
        HostileHub hub("HTTP/1.1 200 OK\r\nContent-Length: 100000000000000\r\nConnection: close\r\n\r\n", "x",
                       qint64(1) << 30);
        talvoro::platform::HttpClient client;
        auto request = talvoro::platform::HttpRequest::get(QUrl(hub.base() + QStringLiteral("/model.bin")));
        request.setStallTimeout(std::chrono::seconds(30));
        timer.start();
        const auto response = QCoro::waitFor(client.download(request, dir.filePath(QStringLiteral("model.bin"))));
        outcome = response.isSuccess() ? QStringLiteral("downloaded") : response.errorDescription().left(120);
        sent = hub.sent();
    } else {
        std::fprintf(stderr, "usage: %s listing|oversized|endless-error|huge-length\n", argv[0]);
        return 2;
    }
    std::printf("%s: %.2f s, hub sent %.1f MB: %s\n", which.constData(), timer.elapsed() / 1000.0, sent / 1e6,
                qPrintable(outcome));
    return 0;
}
