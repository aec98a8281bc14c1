#pragma once
// What the fuzz targets share: quiet logs and the input as a file for readers that take a path.
//
// A target calls the reader the way the program does and catches only the errors that reader
// documents; anything else escaping (std::bad_alloc, another exception) ends the run, as do
// the sanitizers' reports, and libFuzzer keeps the input.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace fuzz {

inline void dropQtMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

// Qt's own warnings about malformed input say nothing a finding needs.
inline void quietQt()
{
    qInstallMessageHandler(dropQtMessages);
}

// One file per process, rewritten for every input: under /dev/shm when it exists.
inline std::string inputFile(const uint8_t *data, size_t size, const char *suffix = "")
{
    static const std::string base = [] {
        const char *folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(folder) + "/talvoro-fuzz-" + std::to_string(::getpid());
    }();
    const std::string path = base + suffix;
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
    return path;
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace fuzz
