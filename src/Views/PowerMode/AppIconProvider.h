#pragma once

#include <QQuickImageProvider>

#include <memory>

namespace talvoro {

namespace platform {
class InstalledApplicationSource;
}

namespace views {

// Application icons for QML, by desktop-file id: "image://appicon/<percent-encoded id>". An
// id that is not installed, or has no icon, gives no image (the view draws its fallback).
// Requests are answered on the main thread (the Image items stay synchronous).
class AppIconProvider final : public QQuickImageProvider {
public:
    static inline const QString providerId = QStringLiteral("appicon");

    explicit AppIconProvider(std::shared_ptr<platform::InstalledApplicationSource> applications);
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    std::shared_ptr<platform::InstalledApplicationSource> m_applications;
};

} // namespace views
} // namespace talvoro
