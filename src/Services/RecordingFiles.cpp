#include "Services/RecordingFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace talvoro::RecordingFiles {

namespace {
std::optional<QString> localPath(const QString &audioFileURL)
{
    const QUrl url(audioFileURL, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
} // namespace

std::optional<QString> removableRecording(const QString &recordingsFolder, const QString &audioFileURL)
{
    const auto path = localPath(audioFileURL);
    if (!path || recordingsFolder.isEmpty())
        return std::nullopt;
    const QFileInfo file(*path);
    if (file.isSymLink() || !file.isFile())
        return std::nullopt;
    const QString folder = QFileInfo(recordingsFolder).canonicalFilePath();
    const QString canonical = file.canonicalFilePath();
    if (folder.isEmpty() || canonical.isEmpty() || !canonical.startsWith(folder + QLatin1Char('/')))
        return std::nullopt;
    return canonical;
}

bool recordingExists(const std::optional<QString> &audioFileURL)
{
    if (!audioFileURL)
        return false;
    const auto path = localPath(*audioFileURL);
    return path && QFileInfo::exists(*path);
}

} // namespace talvoro::RecordingFiles
