#include "Views/PowerMode/AppIconProvider.h"

#include "Platform/DesktopApplications.h"

#include <QUrl>

namespace talvoro::views {

AppIconProvider::AppIconProvider(std::shared_ptr<platform::InstalledApplicationSource> applications)
    : QQuickImageProvider(QQuickImageProvider::Image),
      m_applications(std::move(applications))
{}

QImage AppIconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QSize wanted = requestedSize.isValid() ? requestedSize : QSize(64, 64);
    QImage image = m_applications ? m_applications->icon(QUrl::fromPercentEncoding(id.toUtf8()), wanted) : QImage();
    if (size)
        *size = image.size();
    return image;
}

} // namespace talvoro::views
