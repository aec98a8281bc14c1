#include "Platform/ScreenCopyBuffer.h"

#include <limits>

#include <wayland-client-protocol.h>

namespace talvoro::platform {

namespace {
constexpr std::uint64_t maximumSide = 16384;
// Larger copies than this are not read (a broken answer, not a screen).
constexpr std::uint64_t maximumBytes = maximumSide * maximumSide * 4;
} // namespace

std::optional<QImage::Format> screenCopyImageFormat(std::uint32_t shmFormat)
{
    switch (shmFormat) {
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888: // the alpha of a screen means nothing here
        return QImage::Format_RGB32;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
        return QImage::Format_RGBX8888;
    default:
        return std::nullopt;
    }
}

Expected<std::size_t, QString> screenCopyBufferSize(std::uint32_t width, std::uint32_t height, std::uint32_t stride)
{
    // All in 64 bits: a width of 2^30 pixels times 4 bytes is 0 in 32.
    const std::uint64_t rowBytes = std::uint64_t(width) * 4;
    const std::uint64_t size = std::uint64_t(stride) * height;
    if (width == 0 || height == 0 || width > maximumSide || height > maximumSide || stride < rowBytes ||
        stride > std::uint64_t(std::numeric_limits<std::int32_t>::max()) || size > maximumBytes)
        return QStringLiteral("The compositor named a screen copy of an impossible size.");
    return std::size_t(size);
}

Expected<QImage, QString> screenCopyImage(const uchar *pixels, std::size_t size, std::uint32_t shmFormat,
                                          std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                                          bool yInverted)
{
    const auto format = screenCopyImageFormat(shmFormat);
    const auto wanted = screenCopyBufferSize(width, height, stride);
    if (!pixels || !format || !wanted || wanted.value() > size)
        return QStringLiteral("The compositor's screen copy is not the buffer it named.");
    const QImage view(pixels, int(width), int(height), qsizetype(stride), *format);
    // A copy of our own: the view's pixels go with the buffer (a conversion to the format the
    // view already has would share them).
    QImage result = *format == QImage::Format_RGB32 ? view.copy() : view.convertToFormat(QImage::Format_RGB32);
    if (result.isNull())
        return QStringLiteral("No memory for the image of the screen copy.");
    if (yInverted)
        result.mirror(false, true);
    return result;
}

} // namespace talvoro::platform
