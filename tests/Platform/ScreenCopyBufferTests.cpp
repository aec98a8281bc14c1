// The buffer of a compositor's screen copy: the sizes a compositor may name, checked before a
// buffer is made, and the image made of a filled one.
#include "Platform/ScreenCopyBuffer.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <wayland-client-protocol.h>

using namespace talvoro;

TEST(ScreenCopyBuffer, OnlyASizeThatFitsIsMade)
{
    struct Case {
        const char *name;
        std::uint32_t width, height, stride;
        std::optional<std::size_t> size;
    };
    const Case cases[] = {
        {"an output", 1280, 800, 5120, 5120u * 800},
        {"padded rows", 1366, 768, 5504, 5504u * 768},
        {"the largest", 16384, 16384, 65536, std::size_t(65536) * 16384},
        {"rows shorter than their pixels", 1280, 800, 5116, std::nullopt},
        // 2^30 pixels of 4 bytes are 0 in 32 bits, which any row was longer than.
        {"a width whose row wraps in 32 bits", 1u << 30, 1, 4, std::nullopt},
        {"a width whose row is 0 in 32 bits", 1u << 30, 1, 0, std::nullopt},
        {"too wide", 16385, 1, 65540, std::nullopt},
        {"too high", 1, 16385, 4, std::nullopt},
        {"rows longer than a buffer's", 1, 1, 0x80000000u, std::nullopt},
        {"over the bound in all", 16384, 16384, 65540, std::nullopt},
        {"no width", 0, 800, 5120, std::nullopt},
        {"no height", 1280, 0, 5120, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto size = platform::screenCopyBufferSize(c.width, c.height, c.stride);
        EXPECT_EQ(size ? std::optional(size.value()) : std::nullopt, c.size) << c.name;
    }
}

// The image is the buffer's own copy, in our format, turned upright; a buffer shorter than it
// was said to be, or none, gives an error and no image.
TEST(ScreenCopyBuffer, TheImageIsOfTheFilledBuffer)
{
    // Two rows of two pixels in XBGR (bytes R, G, B, X), the second row padded, upside down.
    QByteArray bytes = QByteArray::fromHex("ff000000" "00ff0000" "eeeeeeee"
                                           "0000ff00" "ffffff00" "eeeeeeee");
    const auto *pixels = reinterpret_cast<const uchar *>(bytes.constData());
    const auto image = platform::screenCopyImage(pixels, size_t(bytes.size()), WL_SHM_FORMAT_XBGR8888, 2, 2, 12, true);
    ASSERT_TRUE(image) << image.error().toStdString();
    const QImage &shown = image.value();
    EXPECT_EQ(shown.format(), QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(0, 1), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(1, 1), qRgb(0, 255, 0));
    bytes.fill('\0');
    EXPECT_EQ(shown.pixel(0, 0), qRgb(0, 0, 255)); // not the buffer's pixels

    EXPECT_FALSE(platform::screenCopyImage(pixels, size_t(bytes.size()) - 1, WL_SHM_FORMAT_XBGR8888, 2, 2, 12, true));
    EXPECT_FALSE(platform::screenCopyImage(nullptr, 0, WL_SHM_FORMAT_XRGB8888, 2, 2, 12, false));
    EXPECT_FALSE(platform::screenCopyImage(pixels, size_t(bytes.size()), WL_SHM_FORMAT_RGB565, 2, 2, 12, false));
}
