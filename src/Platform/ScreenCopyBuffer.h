#pragma once

// The shared-memory buffer of a compositor's screen copy (wl_shm formats and sizes), apart
// from the protocol so that its bounds can be checked on their own.

#include "Platform/Expected.h"

#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace talvoro::platform {

// The image format whose bytes are those of the wl_shm format (all little-endian words);
// nothing for a format Talvoro does not read.
std::optional<QImage::Format> screenCopyImageFormat(std::uint32_t shmFormat);

// The bytes of the buffer a compositor asks for, or an error when it names no buffer Talvoro
// makes: a side of 0 or beyond 16384 pixels, rows shorter than their pixels or longer than a
// wl_shm buffer can have, or more than 1 GiB in all.
Expected<std::size_t, QString> screenCopyBufferSize(std::uint32_t width, std::uint32_t height, std::uint32_t stride);

// An image of our own of a filled buffer of `size` bytes (upside down when yInverted), or an
// error when the buffer is not what its description says or no image could be made of it.
Expected<QImage, QString> screenCopyImage(const uchar *pixels, std::size_t size, std::uint32_t shmFormat,
                                          std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                                          bool yInverted);

} // namespace talvoro::platform
