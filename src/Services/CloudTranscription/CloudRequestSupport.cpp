#include "Services/CloudTranscription/CloudRequestSupport.h"
#include "Models/SettingsSchema.h"

#include "Platform/SecretStore.h"
#include "Platform/Settings.h"

#include <QCoroSignal>
#include <QFutureWatcher>
#include <QFile>
#include <QHostAddress>
#include <QStringDecoder>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>


namespace talvoro::cloud {

namespace {

const platform::Logger &log()
{
    static const platform::Logger logger(QStringLiteral("CloudTranscription"));
    return logger;
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

} // namespace

QString baseAddress(const CloudContext &context, const ServiceAddress &address)
{
    return address.get(context.settings);
}

bool isPermittedAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

std::optional<QUrl> parseServiceAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    if (!isPermittedAddress(url))
        return std::nullopt;
    return url;
}

std::optional<QUrl> endpoint(const QString &base, const QString &pathAndQuery)
{
    // A base address is scheme, host and port; a trailing slash would double the path's own.
    QString root = base;
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return parseServiceAddress(root + pathAndQuery);
}

QString encodeComponent(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QByteArray makeBoundary(const CloudContext &context)
{
    if (context.boundaryMaker)
        return context.boundaryMaker();
    return "Boundary-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

QCoro::Task<std::optional<QByteArray>> readAudioFile(QUrl audioURL)
{
    if (!audioURL.isLocalFile())
        co_return std::nullopt;
    const QString path = audioURL.toLocalFile();
    QFutureWatcher<std::optional<QByteArray>> watcher;
    const auto future = QtConcurrent::run([path]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
        return bytes;
    });
    watcher.setFuture(future);
    // The watcher reports through this thread's event loop, so the wait is set up in time.
    if (!future.isFinished())
        co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    co_return future.result();
}

QCoro::Task<QString> readApiKey(const CloudContext &context, QString entry)
{
    const auto result = co_await platform::readMovingFromSettings(entry, context.secrets, context.settings);
    if (!result.ok()) {
        if (result.error->kind != platform::SecretStoreError::Kind::NotFound)
            log().warning(
                QStringLiteral("Could not read the key entry %1: %2") .arg(entry, platform::describe(*result.error)));
        co_return QString();
    }
    co_return result.value.value_or(QString());
}

QString selectedLanguage(const CloudContext &context)
{
    if (context.options)
        return context.options->language;
    return settings::selectedLanguage.get(context.settings);
}

QString transcriptionPrompt(const CloudContext &context)
{
    if (context.options)
        return context.options->prompt;
    return settings::transcriptionPrompt.get(context.settings);
}

QByteArray openAIStyleBody(const QByteArray &audio, const QString &fileName, const QString &modelName,
                           const QString &language, const QString &prompt, const QByteArray &boundary)
{
    platform::MultipartBody body;
    body.boundary = boundary;
    body.parts.append({"file", fileName.toUtf8(), "audio/wav", audio});
    body.parts.append({"model", {}, {}, modelName.toUtf8()});
    if (language != QLatin1String("auto") && !language.isEmpty())
        body.parts.append({"language", {}, {}, language.toUtf8()});
    if (!prompt.isEmpty())
        body.parts.append({"prompt", {}, {}, prompt.toUtf8()});
    body.parts.append({"response_format", {}, {}, "json"});
    body.parts.append({"temperature", {}, {}, "0"});
    return body.encode();
}

QString audioFileName(const QUrl &audioURL)
{
    return audioURL.fileName(QUrl::FullyDecoded);
}

std::optional<QString> utf8Text(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

platform::HttpRequest makeRequest(const CloudContext &context, const QUrl &url)
{
    platform::HttpRequest request;
    request.method = QStringLiteral("POST");
    request.url = url;
    // The longest wait for further data, not a limit on the whole upload of a long recording.
    request.setStallTimeout(context.requestTimeout);
    return request;
}

QCoro::Task<platform::HttpResponse> send(const CloudContext &context, platform::HttpRequest request)
{
    co_return co_await context.http.send(std::move(request));
}

HttpTransportFailure transportFailure(const platform::HttpResponse &response)
{
    return HttpTransportFailure{response.transportError, platform::loggableText(response.errorDescription())};
}

bool isNotHttpResponse(const platform::HttpResponse &response)
{
    return !response.isTransportError() && response.status <= 0;
}

QString badServerResponseDescription()
{
    return QStringLiteral("The server did not answer with an HTTP response.");
}

} // namespace talvoro::cloud
