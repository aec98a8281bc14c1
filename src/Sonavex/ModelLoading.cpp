#include "Sonavex/DownloadUtils.h"

#include "Sonavex/Shared/SonavexErrors.h"
#include "Sonavex/Shared/SystemInfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace sonavex {

namespace {

QString describe(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const SonavexError *>(&error))
        return e->localizedDescription();
    if (const auto *e = dynamic_cast<const MLModelError *>(&error))
        return e->localizedDescription();
    return QString::fromUtf8(error.what());
}

// The full description of an error, with its kind, for the failure log.
QString fullDescription(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const FileError *>(&error))
        return QStringLiteral("FileError(code: %1, path: %2): %3").arg(int(e->code())).arg(e->filePath(), e->localizedDescription());
    if (const auto *e = dynamic_cast<const MLModelError *>(&error))
        return QStringLiteral("MLModelError(code: %1): %2").arg(int(e->code())).arg(e->localizedDescription());
    return describe(error);
}

void createModelsRoot(const QString &root)
{
    if (QFileInfo(root).isDir())
        return;
    if (!QDir().mkpath(root)) {
        throw FileError(FileError::Code::fileWriteUnknown, root,
                        QStringLiteral("The folder “%1” could not be created.").arg(root));
    }
}

} // namespace

// Each lock opens its own file description, so threads of one process exclude each other too.
DownloadUtils::RepositoryLock::RepositoryLock(const QString &modelsRoot, const QString &folderName)
{
    const QString path = modelsRoot + QStringLiteral("/.") + folderName + QStringLiteral(".lock");
    const QByteArray encoded = QFile::encodeName(path);
    m_fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        throw FileError(FileError::Code::fileLocking, path,
                        QStringLiteral("The model cache lock “%1” could not be opened: %2")
                            .arg(path, QString::fromLocal8Bit(strerror(errno))));
    }
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        const int err = errno;
        ::close(m_fd);
        throw FileError(FileError::Code::fileLocking, path,
                        QStringLiteral("The model cache lock “%1” could not be taken: %2")
                            .arg(path, QString::fromLocal8Bit(strerror(err))));
    }
}

DownloadUtils::RepositoryLock::~RepositoryLock()
{
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
}

DownloadUtils::LoadedModels DownloadUtils::loadModels(Repo repo, const QStringList &modelNames,
                                                      const QString &directory, MLComputeUnits computeUnits)
{
    SystemInfo::logOnce(logger());
    const QString root = QDir::cleanPath(directory);
    createModelsRoot(root);
    const RepositoryLock lock(root, repo.folderName());
    try {
        return loadModelsOnce(repo, modelNames, root, computeUnits);
    } catch (const std::exception &error) {
        // A cancelled download is no damage to recover from: it stops here, with what it
        // fetched kept.
        if (const auto *urlError = dynamic_cast<const URLError *>(&error);
            urlError && urlError->code() == URLError::Code::cancelled)
            throw;
        logger().warning(QStringLiteral("First load failed: ") + describe(error));
        logger().info(QStringLiteral("Deleting cache and re-downloading…"));
        QDir(root + QLatin1Char('/') + repo.folderName()).removeRecursively();
    }
    return loadModelsOnce(repo, modelNames, root, computeUnits);
}

DownloadUtils::LoadedModels DownloadUtils::loadModelsOnce(Repo repo, const QStringList &modelNames,
                                                          const QString &directory, MLComputeUnits computeUnits)
{
    SystemInfo::logOnce(logger());
    createModelsRoot(directory);

    const QString repoFolder = directory + QLatin1Char('/') + repo.folderName();
    const QFileInfo repoInfo(repoFolder);
    if (!repoInfo.exists() && !repoInfo.isSymLink()) {
        logger().info(QStringLiteral("Models not found in cache at ") + repoFolder);
        downloadRepo(repo, directory);
    } else {
        logger().info(QStringLiteral("Found ") + repo.folderName() + QStringLiteral(" locally, no download needed"));
    }

    MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    LoadedModels models;

    for (const QString &name : modelNames) {
        const QString modelPath = repoFolder + QLatin1Char('/') + name;
        const QFileInfo modelInfo(modelPath);
        if (!modelInfo.exists()) {
            throw FileError(FileError::Code::fileNoSuchFile, modelPath,
                            QStringLiteral("Model file not found: ") + name);
        }
        try {
            if (!modelInfo.isDir()) {
                throw FileError(FileError::Code::fileReadCorruptFile, modelPath,
                                QStringLiteral("Model path is not a directory: ") + name);
            }
            const QString marker = modelPath + QStringLiteral("/coremldata.bin");
            if (!QFileInfo::exists(marker)) {
                logger().error(QStringLiteral("Missing coremldata.bin in ") + name);
                throw FileError(FileError::Code::fileReadCorruptFile, marker,
                                QStringLiteral("Missing coremldata.bin in model: ") + name);
            }
            QElapsedTimer timer;
            timer.start();
            std::shared_ptr<MLModel> model = MLModel::load(modelPath, configuration);
            const double elapsedMs = double(timer.nsecsElapsed()) / 1e6;
            models.insert(name, std::move(model));
            logger().info(QStringLiteral("Compiled model ") + name +
                                         QStringLiteral(" in ") + QString::asprintf("%.2f", elapsedMs) +
                                                        QStringLiteral(" ms :: ") + SystemInfo::summary());
        } catch (const std::exception &error) {
            logger().error(QStringLiteral("Failed to load model ") + name +
                                          QStringLiteral(": ") + fullDescription(error));
            const QDir folder(repoFolder);
            if (folder.exists()) {
                QStringList quoted;
                for (const QString &entry :
                     folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                    quoted << QLatin1Char('"') + entry + QLatin1Char('"');
                logger().error(QStringLiteral("Model directory contents: [") + quoted.join(QStringLiteral(", ")) +
                                                                                           QLatin1Char(']'));
            }
            throw;
        }
    }
    return models;
}

} // namespace sonavex
