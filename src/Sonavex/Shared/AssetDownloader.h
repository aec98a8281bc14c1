#pragma once
// Fetches one remote file into a local cache folder (ensure) or into memory (fetchData),
// through a model-store session. Both block the calling thread.
//
// A status outside 200-299, or an answer that is not an HTTP response, fails with
// AssetDownloader::Error. An empty body is never stored: ensure treats it as a failed
// download, so nothing is left behind that a later call would take for the file.

#include "Sonavex/DownloadUtils.h"
#include "Sonavex/Shared/AppLogger.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <stdexcept>

namespace sonavex {

namespace AssetDownloader {

class Error : public std::runtime_error {
public:
    enum class Case { invalidResponse, emptyResponse };

    static Error invalidResponse(const QString &description, int statusCode)
    {
        return Error(Case::invalidResponse, description, statusCode);
    }
    static Error emptyResponse(const QString &description) { return Error(Case::emptyResponse, description, 200); }

    Case errorCase() const { return m_case; }
    QString assetDescription() const { return m_description; }
    int statusCode() const { return m_status; }
    // "Unexpected response (status N) while downloading D" / "Empty response while downloading D".
    QString errorDescription() const { return describe(m_case, m_description, m_status); }

    static QString describe(Case c, const QString &description, int status);

private:
    Error(Case c, QString description, int status)
        : std::runtime_error(describe(c, description, status).toStdString()),
          m_case(c),
          m_description(std::move(description)),
          m_status(status)
    {}
    Case m_case;
    QString m_description;
    int m_status;
};

// Writes the body to the destination (data mode); may throw.
using DataWriter = std::function<void(const QByteArray &body, const QString &destination)>;
// Moves a fetched temporary file to the destination (file mode); may throw.
using FileMover = std::function<void(const QString &temporaryFile, const QString &destination)>;

// Atomic write: a temporary file beside the destination replaces it, so a reader sees the
// former file or the whole new one. Throws FileError.
const DataWriter &defaultDataWriter();
// Removes an existing destination, then moves the temporary file there. Throws FileError.
const FileMover &defaultFileMover();

class TransferMode {
public:
    enum class Kind { data, file };
    static TransferMode data(DataWriter writer = {}) { return TransferMode(Kind::data, std::move(writer), {}); }
    static TransferMode file(FileMover mover = {}) { return TransferMode(Kind::file, {}, std::move(mover)); }

    Kind kind() const { return m_kind; }
    const DataWriter &writer() const { return m_writer ? m_writer : defaultDataWriter(); }
    const FileMover &mover() const { return m_mover ? m_mover : defaultFileMover(); }

private:
    TransferMode(Kind kind, DataWriter writer, FileMover mover)
        : m_kind(kind),
          m_writer(std::move(writer)),
          m_mover(std::move(mover))
    {}
    Kind m_kind;
    DataWriter m_writer;
    FileMover m_mover;
};

// The most bytes an asset may have unless its kind sets another limit; a body or an
// announced length past the limit ends the transfer (URLError), nothing of it stored.
inline constexpr qint64 defaultMaxBytes = qint64(64) << 20;

struct Descriptor {
    QString description;    // the asset's name in messages, e.g. "vocab_index.json"
    QUrl remoteURL;
    QString destinationURL; // local file path
    bool skipIfExists = true;
    TransferMode transferMode = TransferMode::data();
    qint64 maxBytes = defaultMaxBytes;
};

// The messages' default logger: category "AssetDownloader", the default subsystem.
const AppLogger &defaultLogger();

// Makes the destination present: returns at once when it exists and skipIfExists is set;
// otherwise creates its folder, fetches the file and stores it. Returns the destination.
// Throws FileError (folder), URLError (transport), Error (status, empty body) and the
// writer's or mover's errors.
QString ensure(const Descriptor &descriptor, const DownloadSession &session = DownloadUtils::sharedSession(),
               const AppLogger &logger = defaultLogger());

// The body of a 2xx answer (possibly empty) of at most maxBytes; writes nothing. Throws
// URLError and Error.
QByteArray fetchData(const QUrl &url, const QString &description,
                     const DownloadSession &session = DownloadUtils::sharedSession(),
                     const AppLogger &logger = defaultLogger(), qint64 maxBytes = defaultMaxBytes);

} // namespace AssetDownloader

} // namespace sonavex
