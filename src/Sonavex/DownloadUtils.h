#pragma once
// The model store: the shared download session with the environment's proxy, the hub's
// listing records, repository and file downloads into the local model cache, and model
// loading with one recovery attempt.
//
// Every operation is synchronous and blocks the calling thread (run them off the main thread)
// while the installed transport does the network work elsewhere. Listings and files from the
// hub are untrusted: every listed path must stay inside the repository folder.

#include "Sonavex/HttpTransport.h"
#include "Sonavex/ModelNames.h"
#include "Sonavex/Runtime/MLModel.h"
#include "Sonavex/Shared/AppLogger.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QFile;

namespace sonavex {

// One HTTP session: a proxy configuration shared by every request made through it. Requests
// go through the installed transport and carry the calling thread's cancellation.
class DownloadSession {
public:
    // Keys of the proxy dictionary (the names of the usual network proxy settings).
    static inline const QString httpsEnableKey = QStringLiteral("HTTPSEnable");
    static inline const QString httpsProxyKey = QStringLiteral("HTTPSProxy");
    static inline const QString httpsPortKey = QStringLiteral("HTTPSPort");
    static inline const QString httpEnableKey = QStringLiteral("HTTPEnable");
    static inline const QString httpProxyKey = QStringLiteral("HTTPProxy");
    static inline const QString httpPortKey = QStringLiteral("HTTPPort");

    // No proxy dictionary: requests use the process's default proxy settings.
    explicit DownloadSession(std::optional<QVariantMap> proxyDictionary = std::nullopt);

    const std::optional<QVariantMap> &proxyDictionary() const { return m_proxy; }

    struct Result {
        int status = 0;          // 0 when no HTTP answer arrived (also for a non-HTTP address)
        QByteArray body;         // in-memory requests only
        QByteArray contentRange; // the answer's Content-Range header
        qint64 bytesWritten = 0; // bytes written to the sink
        bool transportFailed = false;
        bool tooLarge = false;   // the body (or its announced length) passed maxBodyBytes
        int errorCode = 0; // URLError::Code when transportFailed (cancelled when cancelled)
        QString errorText;
    };

    // One GET request, waiting for the whole answer; the time-out is the idle time of the
    // transfer. With a sink, a 200 body replaces the sink's contents and a 206 body (when
    // rangeStart > 0 and the answer's range starts there) is appended; other bodies are
    // discarded unread. Without a sink the body is kept in memory. Either way a body (or a
    // Content-Length) past maxBodyBytes ends the transfer as failed.
    Result get(const QUrl &url, double timeoutSeconds, QFile *sink = nullptr, qint64 rangeStart = 0,
               qint64 maxBodyBytes = 64ll * 1024 * 1024) const;

private:
    std::optional<QVariantMap> m_proxy;
};

class DownloadUtils {
public:
    DownloadUtils() = default;

    // ---- listing records ----
    struct LFSInfo {
        qint64 size = 0;
        std::optional<QString> sha256;
        std::optional<QString> oid;
        std::optional<qint64> pointerSize;
    };
    struct RepoFile {
        QString type;
        QString path;
        qint64 size = 0;
        std::optional<LFSInfo> lfs;
    };
    // Decodes a whole listing body; any invalid entry fails the whole listing (DecodingError),
    // and so does a body over maxListingBytes or nested deeper than maxListingDepth.
    static QList<RepoFile> decodeListing(const QByteArray &body);
    static constexpr qint64 maxListingBytes = qint64(4) << 20;
    static constexpr int maxListingDepth = 64;
    // The largest file the store fetches; a listing that names a larger one is refused.
    static constexpr qint64 maxFileBytes = qint64(8) << 30;
    // "type", "path", "size", then "lfs"; absent optional values are left out.
    static QByteArray encode(const RepoFile &file);

    // ---- session and helpers ----
    struct DownloadConfig {
        double timeout = 1800;
        static const DownloadConfig &defaultConfig();
    };

    // The process-wide session, made at first use from "https_proxy" / "http_proxy".
    static const DownloadSession &sharedSession();

    // Makes `transport` carry every request of the model store while it lives, then puts
    // the one before back and closes this one. Without any, requests fail at once
    // (URLError cannotConnectToHost).
    class TransportInstallation {
    public:
        explicit TransportInstallation(std::shared_ptr<HttpTransport> transport);
        ~TransportInstallation();
        TransportInstallation(const TransportInstallation &) = delete;
        TransportInstallation &operator=(const TransportInstallation &) = delete;

    private:
        std::shared_ptr<HttpTransport> m_transport;
        std::shared_ptr<HttpTransport> m_previous;
    };
    static std::shared_ptr<HttpTransport> transport();

    // While it lives, every request the calling thread makes through a session carries
    // `cancellation`: a cancelled download ends with URLError cancelled, its ".download" file
    // kept for resuming. Scopes nest; the innermost one counts.
    class CancellationScope {
    public:
        explicit CancellationScope(DownloadCancellation cancellation);
        ~CancellationScope();
        CancellationScope(const CancellationScope &) = delete;
        CancellationScope &operator=(const CancellationScope &) = delete;

    private:
        std::optional<DownloadCancellation> m_previous;
    };
    static std::optional<DownloadCancellation> currentCancellation();
    // Replaces the shared session (tests); null restores the environment's.
    static void setSharedSessionOverride(std::shared_ptr<DownloadSession> session);

    // The proxy dictionary of the environment, or none. getenv is injectable for tests.
    static std::optional<QVariantMap>
    configureProxySettings(const std::function<QByteArray(const char *)> &getenv = {});
    static std::optional<QVariantMap> parseProxyURL(const QString &value, const QString &type);

    // The hub's base address: the value set here (the application's setting), else the
    // environment variable "SONAVEX_HUB_URL", else the public hub.
    static QString hubBaseUrl();
    static void setHubBaseUrl(const QString &baseUrl);
    static inline const QString defaultHubBaseUrl = QStringLiteral("https://huggingface.co");

    // An address as logs and messages show it: a user name and password in it replaced by
    // "REDACTED".
    static QString redactedAddress(const QUrl &url);

    static QString formatBytes(qint64 bytes);
    using ProgressHandler = std::function<void(double fraction)>;
    static ProgressHandler createProgressHandler(const QString &path, qint64 size);

    // ---- downloads ----
    static QSet<QString> getRequiredModelNames(Repo repo) { return ModelNames::getRequiredModelNames(repo); }
    static bool isEssentialFile(const QString &path);
    // A listed path is usable only when it is relative, non-empty, free of "." and ".."
    // components, empty components, backslashes and control characters.
    static bool isSafeRepoPath(const QString &path);

    static void downloadRepo(Repo repo, const QString &modelsRoot);
    static QList<RepoFile> listRepoFiles(Repo repo, const QString &path = QString());
    static void downloadModelDirectory(Repo repo, const QString &dirPath, const QString &repoFolder);
    // Fetches one listed file into destination through "<destination>.download" (resumed with
    // a Range request when one is there). It reaches its name only with the listed size and,
    // when the listing gives one, the listed SHA-256 (DownloadSizeMismatchError,
    // DownloadChecksumMismatchError); a body longer than listed ends the transfer.
    static void downloadFile(Repo repo, const QString &path, const QString &destination, qint64 expectedSize,
                             const DownloadConfig &config, const ProgressHandler &progressHandler = {},
                             const std::optional<QString> &expectedSha256 = std::nullopt);
    static void performChunkedDownload(const QUrl &url, const QString &partialPath, qint64 startByte,
                                       qint64 expectedSize, const DownloadConfig &config,
                                       const ProgressHandler &progressHandler = {});

    // ---- model loading ----
    using LoadedModels = QMap<QString, std::shared_ptr<MLModel>>;
    // Ensures the repository is in the cache below `directory` (downloading it when its
    // folder is missing), checks and loads every named compiled model with one configuration,
    // and on any failure deletes the repository folder and tries once more. Only the second
    // attempt's error reaches the caller. Loads of one repository into one models root run one
    // at a time, across threads and processes (a lock file beside the repository folder).
    static LoadedModels loadModels(Repo repo, const QStringList &modelNames, const QString &directory,
                                   MLComputeUnits computeUnits = MLComputeUnits::cpuAndNeuralEngine);

    static QUrl listingUrl(Repo repo, const QString &path);
    static QUrl fileUrl(Repo repo, const QString &path);

    // The same for a repository named by its identifier ("owner/name"), such as one a setting
    // names. Only identifiers that pass isSafeRepositoryId reach the network (URLError badURL).
    static bool isSafeRepositoryId(const QString &repository);
    static QUrl listingUrl(const QString &repository, const QString &path);
    static QUrl fileUrl(const QString &repository, const QString &path);
    static QList<RepoFile> listRepoFiles(const QString &repository, const QString &path = QString());
    static void downloadFile(const QString &repository, const QString &path, const QString &destination,
                             qint64 expectedSize, const DownloadConfig &config,
                             const ProgressHandler &progressHandler = {},
                             const std::optional<QString> &expectedSha256 = std::nullopt);
    // The listed SHA-256 of an entry (its "lfs" record's), lower-case; none when not listed.
    static std::optional<QString> listedSha256(const RepoFile &file);

    // Serialises work on one repository folder below a models root, between threads of this
    // process and between processes (a lock file beside the folder, which a deletion of the
    // folder leaves alone). Throws FileError (fileLocking) when the lock cannot be had.
    class RepositoryLock {
    public:
        RepositoryLock(const QString &modelsRoot, const QString &folderName);
        ~RepositoryLock();
        RepositoryLock(const RepositoryLock &) = delete;
        RepositoryLock &operator=(const RepositoryLock &) = delete;

    private:
        int m_fd = -1;
    };

    static const AppLogger &logger();

private:
    static LoadedModels loadModelsOnce(Repo repo, const QStringList &modelNames, const QString &directory,
                                       MLComputeUnits computeUnits);
};

} // namespace sonavex
