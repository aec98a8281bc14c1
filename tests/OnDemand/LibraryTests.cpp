#include "OnDemand/Library.h"

#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavutil/error.h>
// As the engines declare it.
void cblas_scopy(int n, const float *x, int incx, float *y, int incy);
}

namespace {

int g_opened = 0;
void *g_openedHandle = nullptr;

void countOpening(void *handle)
{
    ++g_opened;
    g_openedHandle = handle;
}

} // namespace

TEST(OnDemandLibrary, OpensAtItsFirstFunctionAndRunsItsHookOnce)
{
    ondemand::Library zlib("libz.so.1", countOpening);
    EXPECT_FALSE(zlib.isOpen());
    EXPECT_EQ(g_opened, 0);

    using Version = const char *(*)();
    const auto version = reinterpret_cast<Version>(zlib.function("zlibVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(zlib.isOpen());
    EXPECT_EQ(std::strncmp(version(), "1.", 2), 0) << version();
    EXPECT_EQ(g_opened, 1);
    EXPECT_NE(g_openedHandle, nullptr);

    EXPECT_NE(zlib.function("crc32"), nullptr);
    EXPECT_EQ(g_opened, 1);
}

TEST(OnDemandLibraryDeathTest, AMissingLibraryOrFunctionEndsTheProgramNamingIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *library;
        const char *function;
        const char *message;
    };
    const Case cases[] = {
        {"libtalvoro-not-installed.so.1", "anything", "Talvoro cannot open libtalvoro-not-installed.so.1"},
        {"libz.so.1", "no_such_function", "Talvoro cannot find no_such_function in libz.so.1"},
    };
    for (const Case &c : cases) {
        EXPECT_DEATH(
            {
                ondemand::Library library(c.library);
                library.function(c.function);
            },
            c.message)
            << c.library;
    }
}

TEST(OnDemandLibrary, TheForwardedLibrariesOpenWhenFirstCalled)
{
    // This program calls none of them before this test: each opens at its first function.
    for (ondemand::Library *library : {&ondemand::ffmpegUtilities(), &ondemand::openBlas()})
        EXPECT_FALSE(library->isOpen()) << library->fileName();

    char text[64] = {};
    EXPECT_EQ(av_strerror(AVERROR(ENOENT), text, sizeof text), 0);
    EXPECT_STRNE(text, "");
    EXPECT_TRUE(ondemand::ffmpegUtilities().isOpen());

    const float from[3] = {1, 2, 3};
    float to[3] = {};
    cblas_scopy(3, from, 1, to, 1);
    EXPECT_EQ(to[2], 3.0f);
    EXPECT_TRUE(ondemand::openBlas().isOpen());
}
