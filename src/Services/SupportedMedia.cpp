#include "Services/SupportedMedia.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

namespace talvoro {

const QSet<QString> &SupportedMedia::extensions()
{
    static const QSet<QString> set{
        QStringLiteral("wav"),  QStringLiteral("mp3"),  QStringLiteral("m4a"),
                                                                       QStringLiteral("aiff"), QStringLiteral("mp4"),  QStringLiteral("mov"),
                                                                                                                                      QStringLiteral("aac"),  QStringLiteral("flac"), QStringLiteral("caf")};
    return set;
}

const QStringList &SupportedMedia::contentTypes()
{
    static const QStringList types{QStringLiteral("audio"), QStringLiteral("video")};
    return types;
}

namespace {
bool belongsToMediaType(const QString &mimeName)
{
    const auto slash = mimeName.indexOf(QLatin1Char('/'));
    return slash > 0 && SupportedMedia::contentTypes().contains(mimeName.left(slash));
}
} // namespace

bool SupportedMedia::isSupported(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    return isSupportedPath(url.toLocalFile());
}

bool SupportedMedia::isSupportedPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QString name = info.fileName();
    const auto dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? name.mid(dot + 1).toLower() : QString();
    if (!extension.isEmpty() && extensions().contains(extension))
        return true;

    if (!info.exists() || !info.isFile())
        return false;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    if (!type.isValid() || type.isDefault())
        return false;
    if (belongsToMediaType(type.name()))
        return true;
    const QStringList ancestors = type.allAncestors();
    for (const QString &ancestor : ancestors) {
        if (belongsToMediaType(ancestor))
            return true;
    }
    for (const QString &alias : type.aliases()) {
        if (belongsToMediaType(alias))
            return true;
    }
    return false;
}

} // namespace talvoro
