#pragma once
// Shared helpers of the Sonavex tests: a log capture and a generated model hub.

#include "HubServer.h"

#include "Sonavex/Shared/AppLogger.h"

#include <QMap>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <optional>
#include <vector>

namespace sonavex::test {

// Captures every Sonavex log record while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QList<AppLogger::Record> records() const;
    // Messages of one category (all categories when empty).
    QStringList messages(const QString &category = QString()) const;
    QStringList messagesStartingWith(const QString &prefix) const;
    std::optional<AppLogger::Record> first(const QString &prefix) const;

private:
    mutable QMutex m_mutex;
    QList<AppLogger::Record> m_records;
};

// A model hub serving one or more repositories made of in-memory files. Listings are
// generated from the files (folders first-level only, as the hub does); any request can be
// answered differently through overrides.
class FakeHub {
public:
    struct File {
        QByteArray content;
        std::optional<qint64> listedSize; // size to list; default the content's
        bool lfs = false;                 // list with an "lfs" record holding the size
        std::optional<QByteArray> listedSha256; // SHA-256 to list; default the content's
    };

    FakeHub();
    // Adds a file of the repository identifier (for example "Kestrany/silero-vad-coreml").
    void addFile(const QString &repo, const QString &path, const QByteArray &content);
    void addFile(const QString &repo, const QString &path, const File &file);
    // Answer for a request path (exact match) instead of the generated one.
    void overridePath(const QByteArray &requestPath, const HubResponse &response);
    // Listing body for a folder ("" for the root) instead of the generated one.
    void overrideListing(const QString &repo, const QString &folder, const QByteArray &json);

    QString baseUrl() const { return m_server.baseUrl(); }
    HubServer &server() { return m_server; }
    QList<QByteArray> requestedPaths() const { return m_server.requestedPaths(); }
    int fileRequestCount() const;

    static QByteArray listingPath(const QString &repo, const QString &folder);
    static QByteArray filePath(const QString &repo, const QString &path);

private:
    HubResponse answer(const HubRequest &request);
    QByteArray listing(const QString &repo, const QString &folder) const;

    mutable QMutex m_mutex;
    QMap<QString, QMap<QString, File>> m_repos;
    QMap<QByteArray, HubResponse> m_overrides;
    HubServer m_server;
};

// A minimal ONNX graph: output = Identity(input), both float tensors of the given shape.
QByteArray identityOnnxModel(const QString &input = QStringLiteral("x"), const QString &output = QStringLiteral("y"), const std::vector<int64_t> &shape = {
                                                                                       1, 4});
// A compiled-model folder holding that graph and the marker file; false on a write error.
bool writeModelFolder(const QString &folder, const QByteArray &onnx, bool withMarker = true);

// Writes a generated audio file with ffmpeg; false when ffmpeg is missing or fails.
bool runFfmpeg(const QStringList &arguments);

} // namespace sonavex::test
