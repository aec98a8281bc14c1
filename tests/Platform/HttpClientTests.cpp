#include <gtest/gtest.h>

#include "Platform/HttpClient.h"
#include "Platform/NetworkReachability.h"
#include "Support/LoopbackHttpServer.h"

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>
#include <QTemporaryDir>

using namespace talvoro::platform;
using namespace talvoro::testing;
using namespace std::chrono_literals;

namespace {

HttpResponse sendNow(HttpClient &client, HttpRequest request)
{
    return QCoro::waitFor(client.send(std::move(request)));
}

} // namespace

TEST(HttpClient, SendsRequestsAndReturnsStatusHeadersAndBody)
{
    LoopbackHttpServer server;
    server.on("POST", QStringLiteral("/v1/chat"), ScriptedResponse::json(200, QByteArray(R"({"ok":true})")));
    server.on("GET", QStringLiteral("/missing"), ScriptedResponse::json(404, QByteArray(R"({"error":"nope"})")));
    HttpClient client;

    auto request =
        HttpRequest::post(server.url(QStringLiteral("/v1/chat?stream=false")), "application/json", R"({"model":"m"})");
    request.setHeader("Authorization", "Bearer sk-test");
    const auto ok = sendNow(client, request);
    ASSERT_TRUE(ok.isSuccess()) << ok.errorDescription().toStdString();
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.header("content-type"), "application/json");
    EXPECT_EQ(ok.body, R"({"ok":true})");
    EXPECT_TRUE(ok.json().object().value(QStringLiteral("ok")).toBool());

    const auto recorded = server.lastRequest();
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.path, QStringLiteral("/v1/chat"));
    EXPECT_EQ(recorded.query.queryItemValue(QStringLiteral("stream")), QStringLiteral("false"));
    EXPECT_EQ(recorded.header("authorization"), "Bearer sk-test");
    EXPECT_EQ(recorded.json().object().value(QStringLiteral("model")).toString(), QStringLiteral("m"));

    // An HTTP error is an answer: status and body, no transport error.
    const auto missing = sendNow(client, HttpRequest::get(server.url(QStringLiteral("/missing"))));
    EXPECT_FALSE(missing.isSuccess());
    EXPECT_FALSE(missing.isTransportError());
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"error":"nope"})");
    EXPECT_EQ(missing.errorDescription(), QStringLiteral(R"(HTTP 404: {"error":"nope"})"));

    // Scripted sequences: first a server error, then success.
    server.on("GET", QStringLiteral("/flaky"), QList<ScriptedResponse>{ScriptedResponse::text(503, "busy"),
                                                                       ScriptedResponse::text(200, "fine")});
    EXPECT_EQ(sendNow(client, HttpRequest::get(server.url(QStringLiteral("/flaky")))).status, 503);
    EXPECT_EQ(sendNow(client, HttpRequest::get(server.url(QStringLiteral("/flaky")))).body, "fine");
    EXPECT_EQ(sendNow(client, HttpRequest::get(server.url(QStringLiteral("/flaky")))).body, "fine");
    EXPECT_EQ(server.requestCount(), 5);
}

TEST(HttpClient, TransportFailuresAreTyped)
{
    LoopbackHttpServer server;
    ScriptedResponse slow = ScriptedResponse::text(200, "late");
    slow.delay = 3s;
    server.on("GET", QStringLiteral("/slow"), slow);
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    server.on("GET", QStringLiteral("/drop"), dropped);
    ScriptedResponse truncated = ScriptedResponse::text(200, QByteArray(1000, 'x'));
    truncated.truncateAfter = 10;
    server.on("GET", QStringLiteral("/truncated"), truncated);
    HttpClient client;

    // The request's own time-out.
    auto request = HttpRequest::get(server.url(QStringLiteral("/slow")));
    request.timeout = 150ms;
    const auto timedOut = sendNow(client, request);
    EXPECT_EQ(timedOut.transportError, HttpResponse::TransportError::TimedOut);
    EXPECT_EQ(timedOut.status, 0);
    EXPECT_FALSE(timedOut.errorDescription().isEmpty());

    const auto drop = sendNow(client, HttpRequest::get(server.url(QStringLiteral("/drop"))));
    EXPECT_EQ(drop.transportError, HttpResponse::TransportError::ConnectionClosed) << drop.errorText.toStdString();

    const auto cut = sendNow(client, HttpRequest::get(server.url(QStringLiteral("/truncated"))));
    EXPECT_TRUE(cut.isTransportError()) << cut.status << " " << cut.body.size();

    // A port nobody listens on.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const auto refused =
        sendNow(client, HttpRequest::get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort))));
    EXPECT_EQ(refused.transportError, HttpResponse::TransportError::ConnectionRefused);

    // Cancellation.
    HttpCancellation cancellation;
    auto cancellable = HttpRequest::get(server.url(QStringLiteral("/slow")));
    cancellable.cancellation = &cancellation;
    QTimer::singleShot(50, &cancellation, &HttpCancellation::cancel);
    EXPECT_EQ(sendNow(client, cancellable).transportError, HttpResponse::TransportError::Cancelled);
}

TEST(HttpClient, AServerNotReachedWhileOfflineIsNotConnected)
{
    LoopbackHttpServer server;
    server.on("GET", QStringLiteral("/"), ScriptedResponse::text(200, "here"));
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    HttpClient client;
    FakeNetworkReachability reachability;
    client.setReachability(&reachability);
    // A remote name, sent to the closed port: refused, as an unplugged machine fails to reach it.
    client.setHostOverride(QStringLiteral("api.example.com"),
                           QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)));
    client.setHostOverride(QStringLiteral("up.example.com"), server.baseUrl());
    const QUrl remote(QStringLiteral("https://api.example.com/v1"));
    const QUrl local(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
    using T = HttpResponse::TransportError;
    struct Case {
        const char *what;
        bool offline;
        QUrl url;
        T expected;
    } cases[] = {
        {"offline, remote server", true, remote, T::NotConnected},
        {"online, remote server", false, remote, T::ConnectionRefused},
        {"offline, a server on this machine", true, local, T::ConnectionRefused},
        {"offline, but the answer came", true, QUrl(QStringLiteral("https://up.example.com/")), T::None},
    };
    // Requests without a body and uploads (which go out on connections of their own) alike.
    for (const bool upload : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (upload ? ", upload" : ""));
            reachability.offline = c.offline;
            const auto response =
                sendNow(client, upload ? HttpRequest::post(c.url, "text/plain", "words") : HttpRequest::get(c.url));
            if (upload && c.expected == T::None)
                continue; // the server answers only GET
            EXPECT_EQ(response.transportError, c.expected) << response.errorText.toStdString();
            if (c.expected == T::NotConnected)
                EXPECT_TRUE(response.errorDescription().startsWith(
                    QStringLiteral("The computer is not connected to the internet.")));
        }
    }
}

TEST(HttpClient, HostOverridesSendCloudRequestsToLoopback)
{
    LoopbackHttpServer server;
    server.on("POST", QStringLiteral("/stub/openai/v1/audio/transcriptions"),
                                     ScriptedResponse::json(200, QByteArray("{}")));
    HttpClient client;
    QUrl base = server.baseUrl();
    base.setPath(QStringLiteral("/stub"));
    client.setHostOverride(QStringLiteral("API.example.com"), base);
    EXPECT_EQ(client.resolve(QUrl(QStringLiteral("https://api.example.com/openai/v1/audio/transcriptions?x=1"))),
                             QUrl(base.toString() + QStringLiteral("/openai/v1/audio/transcriptions?x=1")));
    EXPECT_EQ(client.resolve(QUrl(QStringLiteral("https://other.example/a"))),
                             QUrl(QStringLiteral("https://other.example/a")));

    // The process-wide form, for programs started by tests; only loopback targets count.
    qputenv("TALVORO_HTTP_HOST_OVERRIDES",
            "api.groq.example=http://127.0.0.1:9/groq; api.evil.example=https://mirror.example.invalid/");
    HttpClient fromEnvironment;
    qunsetenv("TALVORO_HTTP_HOST_OVERRIDES");
    EXPECT_EQ(fromEnvironment.resolve(QUrl(QStringLiteral("https://api.groq.example/v1/x"))),
                                      QUrl(QStringLiteral("http://127.0.0.1:9/groq/v1/x")));
    EXPECT_EQ(fromEnvironment.resolve(QUrl(QStringLiteral("https://api.evil.example/v1/x"))),
                                      QUrl(QStringLiteral("https://api.evil.example/v1/x")));

    // A multipart upload arrives byte for byte.
    MultipartBody form;
    form.boundary = MultipartBody::makeBoundary();
    form.parts.append({"model", {}, {}, "whisper-large-v3"});
    const QByteArray audio("RIFF\x00\x00\x00\x00WAVE\r\n--not-a-boundary", 29);
    form.parts.append({"file", "audio \"1\".wav", "audio/wav", audio});
    HttpRequest upload;
    upload.method = QStringLiteral("POST");
    upload.url = QUrl(QStringLiteral("https://api.example.com/openai/v1/audio/transcriptions"));
    upload.setMultipartBody(form);
    const auto response = sendNow(client, upload);
    ASSERT_TRUE(response.isSuccess()) << response.errorDescription().toStdString();

    const auto recorded = server.lastRequest();
    EXPECT_TRUE(recorded.header("Content-Type").startsWith("multipart/form-data; boundary=TalvoroBoundary"));
    const auto fields = recorded.multipart();
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].name, "model");
    EXPECT_EQ(fields[0].data, "whisper-large-v3");
    EXPECT_EQ(fields[1].name, "file");
    EXPECT_EQ(fields[1].fileName, "audio %221%22.wav");
    EXPECT_EQ(fields[1].contentType, "audio/wav");
    EXPECT_EQ(fields[1].data, audio);
}

TEST(HttpClient, MultipartEncodingIsExact)
{
    MultipartBody form;
    form.boundary = "B";
    form.parts.append({"language", {}, {}, "en"});
    form.parts.append({"file", "a.wav", "audio/wav", "DATA"});
    EXPECT_EQ(form.contentType(), "multipart/form-data; boundary=B");
    EXPECT_EQ(form.encode(), QByteArray("--B\r\n"
                                        "Content-Disposition: form-data; name=\"language\"\r\n\r\n"
                                        "en\r\n"
                                        "--B\r\n"
                                        "Content-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n"
                                        "Content-Type: audio/wav\r\n\r\n"
                                        "DATA\r\n"
                                        "--B--\r\n"));
    EXPECT_NE(MultipartBody::makeBoundary(), MultipartBody::makeBoundary());
}

TEST(HttpClient, DownloadsStreamToTheFileWithProgress)
{
    LoopbackHttpServer server;
    QList<QByteArray> chunks;
    QByteArray whole;
    for (int i = 0; i < 4; ++i) {
        chunks << QByteArray(64 * 1024, char('a' + i));
        whole += chunks.last();
    }
    ScriptedResponse streamed;
    streamed.chunks = chunks;
    streamed.chunked = false;    // with a Content-Length, so the length is checked
    streamed.chunkDelay = 120ms; // Qt reports progress at most about every 200 ms
    server.on("GET", QStringLiteral("/model.bin"), streamed);
    ScriptedResponse chunked;
    chunked.chunks = chunks;
    server.on("GET", QStringLiteral("/chunked.bin"), chunked);
    ScriptedResponse cut = ScriptedResponse::text(200, whole);
    cut.truncateAfter = 100000;
    server.on("GET", QStringLiteral("/cut.bin"), cut);
    server.on("GET", QStringLiteral("/gone.bin"), ScriptedResponse::text(410, "gone"));

    QTemporaryDir dir;
    HttpClient client;
    QList<QPair<qint64, qint64>> progress;
    const QString target = dir.filePath(QStringLiteral("models/model.bin"));
    const auto ok = QCoro::waitFor(client.download(HttpRequest::get(server.url(QStringLiteral("/model.bin"))), target,
                                                                    [&](qint64 received, qint64 total) {
                                                                        progress.append({received, total});
                                                                    }));
    ASSERT_TRUE(ok.isSuccess()) << ok.errorDescription().toStdString();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), whole);
    EXPECT_FALSE(QFile::exists(target + QStringLiteral(".part")));
    ASSERT_GE(progress.size(), 2);
    EXPECT_EQ(progress.last().first, whole.size());
    EXPECT_EQ(progress.last().second, whole.size());
    EXPECT_EQ(server.lastRequest().header("Accept-Encoding"), "identity");

    // Model hosts answer with a redirect to the file.
    ScriptedResponse redirect = ScriptedResponse::text(302, "moved");
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/chunked.bin")));
    server.on("GET", QStringLiteral("/resolve/model.bin"), redirect);
    const QString redirected = dir.filePath(QStringLiteral("redirected.bin"));
    const auto viaRedirect =
        QCoro::waitFor(client.download(HttpRequest::get(server.url(QStringLiteral("/resolve/model.bin"))), redirected));
    ASSERT_TRUE(viaRedirect.isSuccess()) << viaRedirect.errorDescription().toStdString();
    EXPECT_EQ(QFileInfo(redirected).size(), whole.size());

    const QString chunkedTarget = dir.filePath(QStringLiteral("chunked.bin"));
    ASSERT_TRUE(QCoro::waitFor(
        client.download(HttpRequest::get(server.url(QStringLiteral("/chunked.bin"))), chunkedTarget)).isSuccess());
    EXPECT_EQ(QFileInfo(chunkedTarget).size(), whole.size());

    // A download cut short or refused leaves neither the file nor the part file.
    for (const char *path : {"/cut.bin", "/gone.bin"}) {
        SCOPED_TRACE(path);
        const QString failedTarget = dir.filePath(QStringLiteral("failed.bin"));
        const auto failed =
            QCoro::waitFor(client.download(HttpRequest::get(server.url(QString::fromLatin1(path))), failedTarget));
        EXPECT_FALSE(failed.isSuccess());
        EXPECT_FALSE(QFile::exists(failedTarget));
        EXPECT_FALSE(QFile::exists(failedTarget + QStringLiteral(".part")));
        if (QByteArray(path) == "/gone.bin") {
            EXPECT_EQ(failed.status, 410);
            EXPECT_EQ(failed.body, "gone");
        }
    }
    // A failed download keeps the file that was there before.
    {
        QFile existing(target);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("old");
    }
    EXPECT_FALSE(
        QCoro::waitFor(client.download(HttpRequest::get(server.url(QStringLiteral("/cut.bin"))), target)).isSuccess());
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
}

TEST(HttpClient, IdleTimeoutStopsAStalledDownload)
{
    LoopbackHttpServer server;
    ScriptedResponse stalled;
    stalled.chunks = {QByteArray(1000, 'a'), QByteArray(1000, 'b')};
    stalled.chunkDelay = 5s;
    server.on("GET", QStringLiteral("/stall"), stalled);
    QTemporaryDir dir;
    HttpClient client;
    auto request = HttpRequest::get(server.url(QStringLiteral("/stall")));
    request.setStallTimeout(200ms);
    const auto result = QCoro::waitFor(client.download(request, dir.filePath(QStringLiteral("x"))));
    EXPECT_EQ(result.transportError, HttpResponse::TransportError::TimedOut);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.part"))));

    // A slow but steady answer that takes longer than the limit in all is not stalled.
    ScriptedResponse steady;
    steady.chunks = {"a", "b", "c", "d", "e", "f"};
    steady.chunkDelay = 80ms;
    server.on("GET", QStringLiteral("/steady"), steady);
    auto steadyRequest = HttpRequest::get(server.url(QStringLiteral("/steady")));
    steadyRequest.setStallTimeout(250ms);
    const auto steadyResult = QCoro::waitFor(client.send(steadyRequest));
    ASSERT_TRUE(steadyResult.isSuccess()) << steadyResult.errorDescription().toStdString();
    EXPECT_EQ(steadyResult.body, "abcdef");
}

TEST(LoopbackHttpServer, RecordsRequestsAndAnswersWhileTheTestThreadBlocks)
{
    LoopbackHttpServer server;
    server.on("*", QStringLiteral("/echo/*"), [](const RecordedRequest &r) {
                  return ScriptedResponse::text(201, r.method + ' ' + r.path.toUtf8() + ' ' + r.body);
              });
    EXPECT_NE(server.port(), 0);
    HttpClient client;
    HttpRequest put;
    put.method = QStringLiteral("PUT");
    put.url = server.url(QStringLiteral("/echo/a/b"));
    put.body = "payload";
    const auto response = sendNow(client, put);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "PUT /echo/a/b payload");
    EXPECT_EQ(sendNow(client, HttpRequest::get(server.url(QStringLiteral("/nothing")))).status, 404);

    // A large upload (minutes of audio) arrives whole.
    QByteArray large(6 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 7);
    put.body = large;
    EXPECT_EQ(sendNow(client, put).status, 201);
    EXPECT_EQ(server.lastRequest().body, large);

    // A blocking child process reaches the server too.
    QProcess curlLike;
    curlLike.start(QStringLiteral("bash"),
        {QStringLiteral("-c"), QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/%1; printf 'GET /echo/raw HTTP/1.1\\r\\nHost: x\\r\\nConnection: close\\r\\n\\r\\n' >&3; cat <&3")
                                                  .arg(server.port())});
    ASSERT_TRUE(curlLike.waitForFinished(10000));
    EXPECT_TRUE(curlLike.readAllStandardOutput().contains("GET /echo/raw"));
    EXPECT_TRUE(server.waitForRequests(4, 1s));
    server.clearRequests();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(HttpClient, AnswersLargerThanTheRequestsKindAllowsFail)
{
    LoopbackHttpServer server;
    const QByteArray limitSized(64 * 1024, 'a');
    server.on("GET", QStringLiteral("/exact"), ScriptedResponse::text(200, limitSized));
    server.on("GET", QStringLiteral("/over"), ScriptedResponse::text(200, limitSized + 'b'));
    server.on("GET", QStringLiteral("/error-over"), ScriptedResponse::text(500, limitSized + limitSized));
    ScriptedResponse endless;
    endless.chunks = QList<QByteArray>(40, QByteArray(16 * 1024, 'c')); // chunked: no length to go by
    server.on("GET", QStringLiteral("/chunked"), endless);
    HttpClient client;

    auto request = [&](const char *path) {
        HttpRequest r = HttpRequest::get(server.url(QString::fromLatin1(path)));
        r.maxResponseBytes = limitSized.size();
        return r;
    };
    const auto exact = sendNow(client, request("/exact"));
    ASSERT_TRUE(exact.isSuccess()) << exact.errorDescription().toStdString();
    EXPECT_EQ(exact.body.size(), limitSized.size());
    for (const char *path : {"/over", "/error-over", "/chunked"}) {
        const auto refused = sendNow(client, request(path));
        EXPECT_EQ(refused.transportError, HttpResponse::TransportError::Other) << path;
        EXPECT_TRUE(refused.body.isEmpty()) << path;
        EXPECT_EQ(refused.errorText, QStringLiteral("The answer is larger than 65536 bytes.")) << path;
    }
    // The default kind, a service's answer, takes far more.
    EXPECT_EQ(sendNow(client, HttpRequest::get(server.url(QStringLiteral("/chunked")))).body.size(), 40 * 16 * 1024);
}

// A hostile server: every download ends at its bound, long before the server runs out of
// filler, and keeps nothing of a refused body.
TEST(HttpClient, DownloadsEndAtTheirSizeBounds)
{
    LoopbackHttpServer server;
    constexpr qint64 filler = qint64(1) << 30;
    auto sent = std::make_shared<std::atomic<qint64>>(0);
    auto endless = [&](int status, bool closeDelimited) {
        ScriptedResponse r = ScriptedResponse::text(status, "x");
        r.closeDelimited = closeDelimited;
        r.fillerBytes = filler;
        r.fillerSent = sent;
        return r;
    };
    ScriptedResponse huge = ScriptedResponse::text(200, QByteArray(1000, 'x'));
    huge.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("100000000000000")));
    server.on("GET", QStringLiteral("/endless"), endless(200, true));
    server.on("GET", QStringLiteral("/announced"), endless(200, false));
    server.on("GET", QStringLiteral("/huge"), huge);
    server.on("GET", QStringLiteral("/error"), endless(404, true));

    struct Case {
        const char *path;
        DownloadOptions options;
        int status; // 0: a transport error
    };
    auto sized = [](qint64 expected, qint64 max) {
        DownloadOptions options;
        options.expectedSize = expected;
        options.maxBytes = max;
        return options;
    };
    const QList<Case> cases = {
        {"/endless", sized(100, DownloadLimit::model), 0},
        {"/endless", sized(-1, 1 << 20), 0},
        {"/announced", sized(-1, 1 << 20), 0},
        {"/huge", DownloadOptions{}, 0},
        {"/error", DownloadOptions{}, 404},
    };
    QTemporaryDir dir;
    HttpClient client;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        *sent = 0;
        const QString target = dir.filePath(QStringLiteral("file.bin"));
        auto request = HttpRequest::get(server.url(QString::fromLatin1(c.path)));
        request.setStallTimeout(30s);
        const auto result = QCoro::waitFor(client.download(request, target, {}, c.options));
        EXPECT_FALSE(result.isSuccess());
        EXPECT_EQ(result.status, c.status) << result.errorDescription().toStdString();
        if (c.status == 404) {
            // The error keeps its status and what was kept of its body.
            EXPECT_FALSE(result.isTransportError());
            EXPECT_EQ(result.body.size(), 1 << 20);
        } else {
            EXPECT_EQ(result.transportError, HttpResponse::TransportError::Other);
        }
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_FALSE(QFile::exists(target + QStringLiteral(".part")));
        EXPECT_LT(sent->load(), filler / 8);
    }
}

TEST(HttpClient, AKnownSizeMakesACutDownloadFailAndTheNextOneResumes)
{
    LoopbackHttpServer server;
    QByteArray whole;
    for (int i = 0; i < 300000; ++i)
        whole += char('a' + i % 23);
    // No Content-Length, and the connection closes halfway: only the known size tells.
    ScriptedResponse cut = ScriptedResponse::text(200, whole);
    cut.closeDelimited = true;
    cut.truncateAfter = 120000;
    ScriptedResponse rest = ScriptedResponse::text(206, whole.mid(120000));
    rest.headers.append(qMakePair(QByteArray("Content-Range"),
                                  "bytes 120000-" + QByteArray::number(whole.size() - 1) + '/' +
                                      QByteArray::number(whole.size())));
    server.on("GET", QStringLiteral("/model.bin"), QList<ScriptedResponse>{cut, rest});

    QTemporaryDir dir;
    HttpClient client;
    const QString target = dir.filePath(QStringLiteral("model.bin"));
    DownloadOptions options;
    options.expectedSize = whole.size();
    options.resume = true;
    const auto first = QCoro::waitFor(client.download(HttpRequest::get(server.url(QStringLiteral("/model.bin"))),
                                                      target, {}, options));
    EXPECT_FALSE(first.isSuccess());
    EXPECT_EQ(first.transportError, HttpResponse::TransportError::ConnectionClosed) << first.errorText.toStdString();
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(QFileInfo(target + QStringLiteral(".part")).size(), 120000);

    QList<QPair<qint64, qint64>> progress;
    const auto second = QCoro::waitFor(client.download(HttpRequest::get(server.url(QStringLiteral("/model.bin"))),
                                                       target,
                                                       [&](qint64 received, qint64 total) {
                                                           progress.append({received, total});
                                                       },
                                                       options));
    ASSERT_TRUE(second.isSuccess()) << second.errorDescription().toStdString();
    EXPECT_EQ(server.lastRequest().header("Range"), "bytes=120000-");
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), whole);
    EXPECT_FALSE(QFile::exists(target + QStringLiteral(".part")));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), qMakePair(qint64(whole.size()), qint64(whole.size())));

    // A server that ignores the range sends the whole file again, which replaces the part.
    server.clearRoutes();
    server.on("GET", QStringLiteral("/model.bin"), QList<ScriptedResponse>{cut, ScriptedResponse::text(200, whole)});
    QFile::remove(target);
    EXPECT_FALSE(QCoro::waitFor(client.download(HttpRequest::get(server.url(QStringLiteral("/model.bin"))), target,
                                                {}, options))
                     .isSuccess());
    ASSERT_TRUE(QCoro::waitFor(client.download(HttpRequest::get(server.url(QStringLiteral("/model.bin"))), target, {},
                                               options))
                    .isSuccess());
    QFile again(target);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), whole);
}
