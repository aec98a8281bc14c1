// The screen context's image through the desktop portal's screenshot (GNOME, KDE Plasma).
#include "Platform/FrontApplication.h"
#include "Platform/PortalRequest.h"
#include "Platform/WindowCapture.h"
#include "Platform/WindowPlacement.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace talvoro::platform {

namespace {

const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
// A screenshot larger than this (about 8K by 8K) is not decoded.
constexpr int maximumImageMegabytes = 256;
// A file's URI is no longer than this (a path of PATH_MAX bytes, each escaped).
constexpr qsizetype maximumUriLength = 16384;
// The portal's file is ours to remove only when it was written for this request.
constexpr qint64 fileClockSlackMs = 2000;

// What the portal's file is, read without following a link: a regular file of ours, and when
// it was made (the earlier of its birth, where the file system keeps it, and its last change:
// a file the portal wrote for us has both after the request).
struct FileFacts {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 madeMs = 0;
    bool operator==(const FileFacts &) const = default;
};

std::optional<FileFacts> ownRegularFile(const QString &path)
{
    struct statx facts {};
    if (statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW,
              STATX_TYPE | STATX_UID | STATX_INO | STATX_MTIME | STATX_BTIME, &facts) != 0)
        return std::nullopt;
    if (!S_ISREG(facts.stx_mode) || facts.stx_uid != ::geteuid())
        return std::nullopt;
    const auto ms = [](const statx_timestamp &t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
    const qint64 made = (facts.stx_mask & STATX_BTIME) ? std::min(ms(facts.stx_btime), ms(facts.stx_mtime))
                                                       : ms(facts.stx_mtime);
    return FileFacts{makedev(facts.stx_dev_major, facts.stx_dev_minor), ino_t(facts.stx_ino), made};
}

// The portal's file is ours to remove only when the portal made it for this request: a PNG
// made since we asked, a regular file of ours (not a link), directly in one of the folders the
// portal saves its screenshots in. Anything else it may name (a file of the user's elsewhere)
// stays.
std::optional<FileFacts> madeForRequest(const QFileInfo &file, qint64 askedMs, const QStringList &folders)
{
    if (file.suffix().compare(u"png", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    const bool inFolder = !folder.isEmpty() && std::any_of(folders.cbegin(), folders.cend(), [&](const QString &f) {
        return QFileInfo(f).canonicalFilePath() == folder;
    });
    if (!inFolder)
        return std::nullopt;
    const auto facts = ownRegularFile(file.absoluteFilePath());
    if (!facts || facts->madeMs < askedMs - fileClockSlackMs)
        return std::nullopt;
    return facts;
}

struct Decoded {
    QImage image;
    QString error;
};

Decoded decode(const QString &path)
{
    QImageReader reader(path);
    reader.setAllocationLimit(maximumImageMegabytes);
    QImage image = reader.read();
    if (image.isNull())
        return {{}, QStringLiteral("The portal's screenshot could not be read: ") + reader.errorString()};
    return {image.convertToFormat(QImage::Format_RGB32), {}};
}

class PortalScreenshotCapture final : public WindowCapture {
public:
    PortalScreenshotCapture(std::shared_ptr<FrontApplicationSource> front, QDBusConnection bus, QString service,
                            int timeoutMs, QStringList screenshotFolders,
                            std::shared_ptr<WindowPlacementSource> placement)
        : m_front(std::move(front)),
          m_bus(std::move(bus)),
          m_service(std::move(service)),
          m_timeoutMs(timeoutMs),
          m_folders(std::move(screenshotFolders)),
          m_placement(std::move(placement))
    {}

    std::optional<FrontWindowInfo> frontWindow() override
    {
        // The whole screen is taken, so a front window the session cannot name still has its
        // text read.
        const auto app = m_front ? m_front->frontmostApplication() : std::nullopt;
        if (!app)
            return FrontWindowInfo{};
        const QString owner = !app->localizedName.isEmpty() ? app->localizedName : app->bundleIdentifier;
        return FrontWindowInfo{app->windowTitle, owner, quint32(app->windowId)};
    }

    QCoro::Task<Expected<WindowImage, QString>> captureWindow(quint32) override
    {
        const qint64 asked = QDateTime::currentMSecsSinceEpoch();
        QVariantMap options;
        options.insert(QStringLiteral("interactive"), false);
        options.insert(QStringLiteral("modal"), false);
        QList<QVariant> arguments;
        arguments << QVariant(QString()); // no parent window
        // unguarded: nothing of the capture runs after it; the portal's file goes also when it went
        const QPair<uint, QVariantMap> answer = co_await callPortalRequest(
            m_bus, m_service, screenshotInterface, QStringLiteral("Screenshot"), arguments, options, m_timeoutMs);
        switch (answer.first) {
        case 0:
            break;
        case 1:
            co_return QStringLiteral("The screenshot was cancelled in the desktop's dialog.");
        case 2:
            co_return QStringLiteral("The desktop did not allow Talvoro's screenshot.");
        default:
            co_return QStringLiteral("The desktop portal took no screenshot (is xdg-desktop-portal running?).");
        }
        const QUrl url(portalString(answer.second, QStringLiteral("uri"), maximumUriLength).value_or(QString()));
        if (!url.isLocalFile())
            co_return QStringLiteral("The desktop portal's answer names no local screenshot file.");
        const QFileInfo file(url.toLocalFile());
        if (file.isSymLink() || !file.isFile())
            co_return QStringLiteral("The desktop portal's screenshot file is not there.");
        const QString path = file.absoluteFilePath();
        const auto made = madeForRequest(file, asked, m_folders);
        auto decoding = QtConcurrent::run(decode, path);
        Decoded decoded = co_await decoding; // unguarded: as above, the file goes in any case
        // The portal saved the screen into its folder for this request only: it goes again, so
        // that each dictation leaves no screenshot behind (the same file still, not one put in
        // its place meanwhile).
        if (made && ownRegularFile(path) == made)
            ::unlink(QFile::encodeName(path).constData());
        if (decoded.image.isNull())
            co_return decoded.error;
        // The front window's part of the screen where the desktop tells where it is.
        std::optional<WindowPlacement> placed;
        if (const std::shared_ptr<WindowPlacementSource> placement = m_placement)
            placed = co_await placement->frontWindowPlacement(); // unguarded: owns the source, nothing of ours after
        const auto app = m_front ? m_front->frontmostApplication() : std::nullopt;
        if (placed && app && placed->title == app->windowTitle) {
            if (const auto area = imageAreaOf(placed->window, placed->desktop, decoded.image.size()))
                co_return WindowImage{decoded.image.copy(*area), false};
        }
        co_return WindowImage{std::move(decoded.image), true};
    }

private:
    std::shared_ptr<FrontApplicationSource> m_front;
    QDBusConnection m_bus;
    QString m_service;
    int m_timeoutMs;
    QStringList m_folders;
    std::shared_ptr<WindowPlacementSource> m_placement;
};

} // namespace

QStringList portalScreenshotFolders()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        return {};
    return {pictures, QDir(pictures).filePath(QStringLiteral("Screenshots"))};
}

std::shared_ptr<WindowCapture> makePortalScreenshotCapture(std::shared_ptr<FrontApplicationSource> front,
                                                           QDBusConnection bus, QString service, int timeoutMs,
                                                           QStringList screenshotFolders,
                                                           std::shared_ptr<WindowPlacementSource> placement)
{
    return std::make_shared<PortalScreenshotCapture>(std::move(front), std::move(bus), std::move(service), timeoutMs,
                                                     std::move(screenshotFolders), std::move(placement));
}

} // namespace talvoro::platform
