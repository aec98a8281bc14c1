/*
 * Drives DownloadUtils against a loopback HTTP server and checks what it leaves on disk, what
 * error it throws and what requests it sends. A test scripts the server's answers by method and
 * path, then lists or downloads; the fixture has already pointed the hub address and the shared
 * session at that server. Those two settings are static state of DownloadUtils, so they are put
 * back after each test. The cancelling and closing tests serve a deliberately slow body to a
 * worker thread, wait until part of it is on disk, and then interrupt it.
 */
#include "Platform/BlockingHttpTransport.h"
#include "Sonavex/DownloadUtils.h"
#include "Sonavex/Shared/SonavexErrors.h"
#include "Support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <thread>

using namespace talvoro::platform;
using namespace talvoro::testing;
using namespace std::chrono_literals;
using sonavex::DownloadCancellation;
using sonavex::DownloadSession;
using sonavex::DownloadUtils;
using sonavex::Repo;
using sonavex::URLError;

namespace {

// Asked of Repo instead of being spelled out, so the paths scripted on the server follow the
// repository the downloads name.
const QString repository = Repo(Repo::vad).remotePath();
const QString weights = QStringLiteral("model.mlmodelc/weights/weight.bin");

QString listingPath()
{
    return QStringLiteral("/api/models/") + repository + QStringLiteral("/tree/main");
}

QString filePath(const QString &path)
{
    return QLatin1Char('/') + repository + QStringLiteral("/resolve/main/") + path;
}

// A file that cannot be opened reads as empty, just like an empty one. Callers therefore compare
// with content that is not empty, so a missing file fails the comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The letters step by 7 and shift by one more every 4096 bytes, so a lost or repeated piece shows
// up in a comparison. Byte 0 is 'a', byte 1 is 'h', and byte 4096 is 'v' (28673 % 26 = 21). Moving
// the data by 64 KiB changes every letter by 24 places modulo 26, which a plain 26-letter cycle of
// equal blocks would not guarantee.
QByteArray patterned(int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char('a' + (i * 7 + i / 4096) % 26);
    return out;
}

// Waits on a condition another thread makes true, with a generous limit.
template<typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // limit of zero. It runs on the calling thread while the other thread is still working, so it
    // must not read that thread's plain variables; the tests here look at a file's size instead.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A slow answer: the whole file in 64 KiB pieces, one every two seconds (a minute in all);
// a request for the rest from some byte on gets it at once as partial content.
ScriptedResponse slowOrRest(const RecordedRequest &request, const QByteArray &content)
{
    const QByteArray range = request.header("Range");
    // For "bytes=131072-" the number lies between offset 6 and the dash, giving 131072. With
    // content of 1966080 bytes the answer is then 206 with "bytes 131072-1966079/1966080": the
    // last position is inclusive, hence size minus one.
    if (range.startsWith("bytes=")) {
        const qint64 start = range.mid(6, range.indexOf('-') - 6).toLongLong();
        ScriptedResponse rest = ScriptedResponse::text(206, content.mid(start));
        rest.headers.append(qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(start) + '-' +
                                                                       QByteArray::number(content.size() - 1) + '/' +
                                                                       QByteArray::number(content.size())));
        return rest;
    }
    ScriptedResponse slow;
    for (qsizetype at = 0; at < content.size(); at += 64 * 1024)
        slow.chunks.append(content.mid(at, 64 * 1024));
    slow.chunkDelay = 2s;
    slow.chunked = false;
    return slow;
}

// Gives each test its own server, temporary folder and download session. TearDown runs before the
// members are destroyed, so DownloadUtils no longer holds the server's address once the server is
// gone.
class ModelStoreTransport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        DownloadUtils::setSharedSessionOverride(std::make_shared<DownloadSession>());
        DownloadUtils::setHubBaseUrl(server.baseUrl().toString());
    }
    void TearDown() override
    {
        DownloadUtils::setHubBaseUrl(QString());
        DownloadUtils::setSharedSessionOverride(nullptr);
    }

    QString destination(const QString &name) const { return dir.filePath(name); }

    LoopbackHttpServer server;
    QTemporaryDir dir;
};

} // namespace

// Checks a listing, a redirected download and a chunked body, first on the main thread and then on
// a worker. The queued call is the probe: it would run as soon as this thread processed events, so
// the flag staying false shows that no nested event loop ran during the waits.
TEST_F(ModelStoreTransport, ListsAndDownloadsWithoutRunningTheCallersEventLoop)
{
    const QByteArray content = patterned(300 * 1024);
    server.on("GET", listingPath(),
              ScriptedResponse::json(200, R"([{"type":"directory","path":"model.mlmodelc","size":0},)"
                                          R"({"type":"file","path":"config.json","size":2}])"));
    // Hubs hand files out from another address.
    ScriptedResponse moved = ScriptedResponse::text(302, "moved");
    moved.headers.append(qMakePair(QByteArray("Location"), QByteArray("/cdn/weight.bin")));
    server.on("GET", filePath(weights), moved);
    ScriptedResponse streamed;
    // 300 KiB in steps of 100 KiB makes three pieces, sent 20 ms apart, so the body arrives over
    // several reads.
    for (int at = 0; at < content.size(); at += 100 * 1024)
        streamed.chunks.append(content.mid(at, 100 * 1024));
    streamed.chunkDelay = 20ms;
    server.on("GET", QStringLiteral("/cdn/weight.bin"), streamed);

    // A call queued for this thread stays queued while it waits for the network.
    bool queuedCallRan = false;
    QMetaObject::invokeMethod(
        qApp, [&] { queuedCallRan = true; }, Qt::QueuedConnection);

    const auto entries = DownloadUtils::listRepoFiles(Repo::vad);
    // The directory entry counts too, and the order of the answer is kept: config.json is at index
    // 1.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].path, QStringLiteral("config.json"));
    // Nothing here creates the folder "main"; the download has to make it.
    DownloadUtils::downloadFile(Repo::vad, weights,
                                destination(QStringLiteral("main/weight.bin")), content.size(),
                                            DownloadUtils::DownloadConfig::defaultConfig());
    EXPECT_EQ(readFile(destination(QStringLiteral("main/weight.bin"))), content);
    EXPECT_FALSE(queuedCallRan);

    // The same from a worker thread while this one blocks in join().
    std::optional<QString> workerError;
    std::thread worker([&] {
        try {
            DownloadUtils::downloadFile(Repo::vad, weights,
                                        destination(QStringLiteral("worker/weight.bin")), content.size(),
                                                    DownloadUtils::DownloadConfig::defaultConfig());
        } catch (const sonavex::SonavexError &e) {
            workerError = e.localizedDescription();
        }
    });
    // While this thread sits in join() it can deliver no events, so a transport that needed the
    // main thread would hang here. The join also makes it valid to read workerError without a
    // lock.
    worker.join();
    // The streamed message is evaluated only when the check fails, so an empty workerError is not
    // dereferenced.
    EXPECT_FALSE(workerError.has_value()) << workerError->toStdString();
    EXPECT_EQ(readFile(destination(QStringLiteral("worker/weight.bin"))), content);
    EXPECT_FALSE(QFileInfo::exists(destination(QStringLiteral("worker/weight.bin.download"))));
    EXPECT_FALSE(queuedCallRan);

    // Delivers the queued call at last, proving that it was pending all along. It must also run
    // before the test returns, because it writes to a local variable by reference.
    QCoreApplication::processEvents();
    EXPECT_TRUE(queuedCallRan);
}

TEST_F(ModelStoreTransport, AnswersOtherThanOkAreBadServerResponses)
{
    server.on("GET", filePath(QStringLiteral("config.json")), ScriptedResponse::text(404, "Entry not found"));
    server.on("GET", listingPath(), ScriptedResponse::text(500, "busy"));

    try {
        // The size passed, 15, is exactly the length of "Entry not found". The error body would
        // pass a check of size alone, so the status has to be what rejects it, and neither the
        // target nor a partial file may appear.
        DownloadUtils::downloadFile(
            Repo::vad, QStringLiteral("config.json"), destination(QStringLiteral("config.json")), 15,
                                                                  DownloadUtils::DownloadConfig::defaultConfig());
        ADD_FAILURE() << "no error";
    } catch (const URLError &e) {
        EXPECT_EQ(e.code(), URLError::Code::badServerResponse);
        EXPECT_TRUE(e.localizedDescription().contains(QLatin1String("HTTP 404")));
    }
    EXPECT_FALSE(QFileInfo::exists(destination(QStringLiteral("config.json"))));
    EXPECT_FALSE(QFileInfo::exists(destination(QStringLiteral("config.json.download"))));

    try {
        DownloadUtils::listRepoFiles(Repo::vad);
        ADD_FAILURE() << "no error";
    } catch (const URLError &e) {
        EXPECT_EQ(e.code(), URLError::Code::badServerResponse);
    }
}

// Follows one partial file through cancelling and resuming. The body is 30 pieces of 64 KiB, so
// the transfer is far from finished when the first bytes reach the disk.
TEST_F(ModelStoreTransport, ACancelledDownloadStopsAndResumesLater)
{
    const QByteArray content = patterned(30 * 64 * 1024);
    server.on("GET", filePath(weights), [&](const RecordedRequest &r) { return slowOrRest(r, content); });
    const QString target = destination(QStringLiteral("weight.bin"));
    const QString partial = target + QStringLiteral(".download");

    DownloadCancellation cancellation;
    std::optional<URLError::Code> failure;
    std::thread worker([&] {
        // The scope is opened on the thread that downloads, while cancel() is called from the main
        // thread.
        const DownloadUtils::CancellationScope scope(cancellation);
        try {
            DownloadUtils::downloadFile(Repo::vad, weights, target, content.size(),
                                        DownloadUtils::DownloadConfig::defaultConfig());
        } catch (const URLError &e) {
            failure = e.code();
        }
    });
    // Cancelling before any byte is on disk would leave nothing to resume, so the test waits for
    // the partial file to grow first.
    ASSERT_TRUE(eventually([&] { return QFileInfo(partial).size() > 0; }));
    cancellation.cancel();
    worker.join();

    EXPECT_EQ(failure, URLError::Code::cancelled);
    EXPECT_FALSE(QFileInfo::exists(target));
    // Taken after the join, when the worker no longer writes. The size must lie strictly between
    // nothing and the whole, and it is the offset the resumed request has to name.
    const qint64 kept = QFileInfo(partial).size();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, content.size());

    // Cancelled before it starts: nothing is sent.
    const int requestsBefore = server.requestCount();
    {
        // The cancellation object stays cancelled after its first use, so opening a scope on it
        // again fails the listing at once. The braces end the scope before the download below.
        const DownloadUtils::CancellationScope scope(cancellation);
        try {
            DownloadUtils::listRepoFiles(Repo::vad);
            ADD_FAILURE() << "no error";
        } catch (const URLError &e) {
            EXPECT_EQ(e.code(), URLError::Code::cancelled);
        }
    }
    EXPECT_EQ(server.requestCount(), requestsBefore);

    // Outside the scope the next download asks for the rest only.
    DownloadUtils::downloadFile(Repo::vad, weights, target, content.size(),
                                DownloadUtils::DownloadConfig::defaultConfig());
    EXPECT_EQ(readFile(target), content);
    // Had 65536 bytes been kept, the header would be "bytes=65536-". Together with the content
    // check this shows that the rest was appended to the partial file and not written over it.
    EXPECT_EQ(server.lastRequest().header("Range"), "bytes=" + QByteArray::number(kept) + '-');
}

TEST_F(ModelStoreTransport, ClosingTheTransportEndsItsRequests)
{
    const QByteArray content = patterned(30 * 64 * 1024);
    server.on("GET", filePath(weights), [&](const RecordedRequest &r) { return slowOrRest(r, content); });
    server.on("GET", listingPath(), ScriptedResponse::json(200, "[]"));
    const QString target = destination(QStringLiteral("weight.bin"));

    // The test keeps its own reference, so the transport object outlives the installation and can
    // still be called after being closed.
    auto transport = std::make_shared<BlockingHttpTransport>();
    auto installation = std::make_unique<DownloadUtils::TransportInstallation>(transport);
    std::optional<URLError::Code> failure;
    std::thread worker([&] {
        try {
            DownloadUtils::downloadFile(Repo::vad, weights, target, content.size(),
                                        DownloadUtils::DownloadConfig::defaultConfig());
        } catch (const URLError &e) {
            failure = e.code();
        }
    });
    ASSERT_TRUE(eventually([&] { return QFileInfo(target + QStringLiteral(".download")).size() > 0; }));
    // As when the program ends during a download.
    installation.reset();
    worker.join();
    EXPECT_EQ(failure, URLError::Code::cancelled);

    // A closed transport refuses at once; the one installed before carries requests again.
    class Nothing final : public sonavex::TransportReceiver {
        bool begin(int, const sonavex::HttpHeaders &) override { return true; }
        bool write(const QByteArray &) override { return true; }
    } nothing;
    sonavex::TransportRequest request;
    request.url = server.url(listingPath());
    EXPECT_EQ(transport->get(request, nothing).failure, URLError::Code::cancelled);
    EXPECT_TRUE(DownloadUtils::listRepoFiles(Repo::vad).isEmpty());
}

TEST_F(ModelStoreTransport, ProxyFromTheEnvironmentCarriesTheRequests)
{
    // The hub's host does not resolve; only the proxy (this server) can answer.
    qputenv("http_proxy", server.baseUrl().toString().toUtf8());
    const auto proxy = DownloadUtils::configureProxySettings();
    // Unset before the assertion, so a failure does not leave the variable to later tests. From
    // here on the proxy is known only through the value handed to the session.
    qunsetenv("http_proxy");
    ASSERT_TRUE(proxy.has_value());
    DownloadUtils::setSharedSessionOverride(std::make_shared<DownloadSession>(proxy));
    DownloadUtils::setHubBaseUrl(QStringLiteral("http://models.hub.invalid"));
    server.on("GET", listingPath(), ScriptedResponse::json(200, R"([{"type":"file","path":"config.json","size":2}])"));
    server.on("GET", filePath(QStringLiteral("config.json")), ScriptedResponse::json(200, "{}"));

    EXPECT_EQ(DownloadUtils::listRepoFiles(Repo::vad).size(), 1);
    DownloadUtils::downloadFile(Repo::vad, QStringLiteral("config.json"),
                                                          destination(QStringLiteral("config.json")), 2,
                                                                      DownloadUtils::DownloadConfig::defaultConfig());
    EXPECT_EQ(readFile(destination(QStringLiteral("config.json"))), "{}");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    // A client sends the full URL as the request target to a proxy, but only the path to the
    // server itself. The absolute form is thus the proof that the proxy was used.
    EXPECT_EQ(requests[0].target, "http://models.hub.invalid" + listingPath().toUtf8());
    EXPECT_EQ(requests[1].target, "http://models.hub.invalid" + filePath(QStringLiteral("config.json")).toUtf8());
}
