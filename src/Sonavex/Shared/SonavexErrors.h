#pragma once
// The file, network and decoding errors of the Sonavex model store. They stand in for the
// platform errors that the store passes on unchanged; each carries an English description.

#include <QString>

#include <stdexcept>

namespace sonavex {

class SonavexError : public std::runtime_error {
public:
    explicit SonavexError(const QString &description)
        : std::runtime_error(description.toStdString()),
          m_description(description)
    {}
    QString localizedDescription() const { return m_description; }

private:
    QString m_description;
};

// A file-system failure. The codes follow the usual file error kinds.
class FileError : public SonavexError {
public:
    enum class Code {
        fileNoSuchFile,      // nothing at the path
        fileReadCorruptFile, // something is there but not in the expected form
        fileWriteUnknown,    // a folder or file could not be created, moved or copied
        fileReadUnknown,     // a file could not be read
        fileLocking,         // the repository lock could not be taken
    };
    FileError(Code code, const QString &path, const QString &description)
        : SonavexError(description),
          m_code(code),
          m_path(path)
    {}
    Code code() const { return m_code; }
    QString filePath() const { return m_path; }

private:
    Code m_code;
    QString m_path;
};

// A failure of a request to the model hub.
class URLError : public SonavexError {
public:
    enum class Code {
        badServerResponse, // an answer other than the accepted status
        timedOut,
        cannotConnectToHost,
        networkConnectionLost,
        cancelled,
        badURL, // the address cannot be formed (or a listed path is unsafe)
        unknown,
    };
    URLError(Code code, const QString &url, const QString &description)
        : SonavexError(description),
          m_code(code),
          m_url(url)
    {}
    Code code() const { return m_code; }
    QString url() const { return m_url; }

    static URLError badServerResponse(const QString &url, int status)
    {
        return URLError(Code::badServerResponse, url,
                        QStringLiteral("The server returned a bad response (HTTP %1) for %2") .arg(status).arg(url));
    }

private:
    Code m_code;
    QString m_url;
};

// A listing body that is not a valid array of listing records.
class DecodingError : public SonavexError {
public:
    using SonavexError::SonavexError;
};

// A fetched file whose size differs from the listing; it is not moved into place.
class DownloadSizeMismatchError : public SonavexError {
public:
    DownloadSizeMismatchError(const QString &path, qint64 actual, qint64 expected)
        : SonavexError(
              QStringLiteral("Downloaded file size mismatch for %1: got %2, expected %3") .arg(path).arg(actual).arg(
                  expected)),
              m_path(path),
              m_actual(actual),
              m_expected(expected)
    {}
    QString path() const { return m_path; }
    qint64 actualSize() const { return m_actual; }
    qint64 expectedSize() const { return m_expected; }

private:
    QString m_path;
    qint64 m_actual;
    qint64 m_expected;
};

// A fetched file whose SHA-256 differs from the listing's; it is not moved into place.
class DownloadChecksumMismatchError : public SonavexError {
public:
    DownloadChecksumMismatchError(const QString &path, const QString &actual, const QString &expected)
        : SonavexError(QStringLiteral("Downloaded file checksum mismatch for %1: got SHA-256 %2, expected %3")
                           .arg(path, actual, expected)),
          m_path(path)
    {}
    QString path() const { return m_path; }

private:
    QString m_path;
};

} // namespace sonavex
