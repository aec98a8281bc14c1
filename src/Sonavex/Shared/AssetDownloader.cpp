#include "Sonavex/Shared/AssetDownloader.h"

#include "Sonavex/Shared/SonavexErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

namespace sonavex::AssetDownloader {

namespace {

double requestTimeout()
{
    return DownloadUtils::DownloadConfig::defaultConfig().timeout;
}

// The status of an answer: the HTTP status, or -1 when no HTTP response came back.
int statusOf(const DownloadSession::Result &result)
{
    return result.status > 0 ? result.status : -1;
}

void throwTransport(const QUrl &url, const DownloadSession::Result &result)
{
    throw URLError(URLError::Code(result.errorCode), DownloadUtils::redactedAddress(url), result.errorText);
}

} // namespace

QString Error::describe(Case c, const QString &description, int status)
{
    if (c == Case::emptyResponse)
        return QStringLiteral("Empty response while downloading ") + description;
    return QStringLiteral("Unexpected response (status ") + QString::number(status) +
           QStringLiteral(") while downloading ") + description;
}

const DataWriter &defaultDataWriter()
{
    static const DataWriter writer = [](const QByteArray &body, const QString &destination) {
        QSaveFile file(destination);
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
            throw FileError(FileError::Code::fileWriteUnknown, destination,
                            QStringLiteral("The file “%1” could not be written: %2").arg(destination,
                                                                                        file.errorString()));
        }
    };
    return writer;
}

const FileMover &defaultFileMover()
{
    static const FileMover mover = [](const QString &temporaryFile, const QString &destination) {
        if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
            if (!QFile::remove(destination)) {
                throw FileError(FileError::Code::fileWriteUnknown, destination,
                                QStringLiteral("The file “%1” could not be removed.").arg(destination));
            }
        }
        if (!QFile::rename(temporaryFile, destination)) {
            throw FileError(FileError::Code::fileWriteUnknown, destination,
                            QStringLiteral("The file “%1” could not be moved to “%2”.").arg(temporaryFile,
                                                                                            destination));
        }
    };
    return mover;
}

const AppLogger &defaultLogger()
{
    static const AppLogger log(QStringLiteral("AssetDownloader"));
    return log;
}

QString ensure(const Descriptor &descriptor, const DownloadSession &session, const AppLogger &logger)
{
    const QString destination = descriptor.destinationURL;
    if (descriptor.skipIfExists && QFileInfo::exists(destination))
        return destination;

    const QString folder = QFileInfo(destination).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        throw FileError(FileError::Code::fileWriteUnknown, folder,
                        QStringLiteral("The folder “%1” could not be created.").arg(folder));
    }

    logger.info(QStringLiteral("Downloading ") + descriptor.description + QStringLiteral("…"));

    if (descriptor.transferMode.kind() == TransferMode::Kind::data) {
        const DownloadSession::Result result =
            session.get(descriptor.remoteURL, requestTimeout(), nullptr, 0, descriptor.maxBytes);
        if (result.transportFailed)
            throwTransport(descriptor.remoteURL, result);
        const int status = statusOf(result);
        if (status < 200 || status >= 300)
            throw Error::invalidResponse(descriptor.description, status);
        if (result.body.isEmpty())
            throw Error::emptyResponse(descriptor.description);
        descriptor.transferMode.writer()(result.body, destination);
    } else {
        // The body goes to a temporary file beside the destination, removed again unless the
        // mover takes it.
        QTemporaryFile temporary(folder + QStringLiteral("/.download-XXXXXX"));
        if (!temporary.open()) {
            throw FileError(FileError::Code::fileWriteUnknown, folder,
                            QStringLiteral("A temporary file could not be made in “%1”: %2").arg(
                                folder, temporary.errorString()));
        }
        const DownloadSession::Result result =
            session.get(descriptor.remoteURL, requestTimeout(), &temporary, 0, descriptor.maxBytes);
        temporary.close();
        if (result.transportFailed)
            throwTransport(descriptor.remoteURL, result);
        const int status = statusOf(result);
        if (status < 200 || status >= 300)
            throw Error::invalidResponse(descriptor.description, status);
        if (result.bytesWritten == 0)
            throw Error::emptyResponse(descriptor.description);
        descriptor.transferMode.mover()(temporary.fileName(), destination);
        if (!QFileInfo::exists(temporary.fileName()))
            temporary.setAutoRemove(false);
    }

    logger.info(QStringLiteral("Cached ") + descriptor.description + QStringLiteral(" at ") + destination);
    return destination;
}

QByteArray fetchData(const QUrl &url, const QString &description, const DownloadSession &session,
                     const AppLogger &logger, qint64 maxBytes)
{
    logger.debug(QStringLiteral("Fetching ") + description + QStringLiteral(" from ") +
                 DownloadUtils::redactedAddress(url));
    const DownloadSession::Result result = session.get(url, requestTimeout(), nullptr, 0, maxBytes);
    if (result.transportFailed)
        throwTransport(url, result);
    const int status = statusOf(result);
    if (status < 200 || status >= 300)
        throw Error::invalidResponse(description, status);
    return result.body;
}

} // namespace sonavex::AssetDownloader
