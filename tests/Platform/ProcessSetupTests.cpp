#include "Platform/ProcessSetup.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace {

// The process's resident memory in bytes (/proc/self/statm: pages).
long long residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

} // namespace

TEST(ProcessSetup, FreedHeapMemoryGoesBackToTheSystem)
{
    // 64 MB in small blocks lives in the allocator's heap, not in mappings of its own; one block
    // allocated last keeps the heap's top in use, so freeing the rest returns nothing by itself.
    constexpr std::size_t blocks = 16384, size = 4096;
    std::vector<char *> memory;
    memory.reserve(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        memory.push_back(static_cast<char *>(std::malloc(size)));
        for (std::size_t at = 0; at < size; at += 512)
            memory.back()[at] = char(i);
    }
    char *top = static_cast<char *>(std::malloc(size));
    top[0] = 1;
    for (char *block : memory)
        std::free(block);
    const long long before = residentBytes();

    talvoro::platform::releaseFreedMemory();

    EXPECT_LT(residentBytes(), before - 32LL * 1024 * 1024);
    std::free(top);
}
