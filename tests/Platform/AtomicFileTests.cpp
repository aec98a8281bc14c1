#include "Platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using talvoro::platform::FileReadError;
using talvoro::platform::readRegularFile;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

// Only a regular file within the bound is read; whatever else is at the name is refused at
// once with the reason, and a FIFO with no writer is never waited on.
TEST(ReadRegularFile, ReadsOnlyARegularFileWithinItsBoundAndNeverWaits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString regular = dir.filePath(QStringLiteral("regular.json"));
    writeFile(regular, QByteArray(100, 'a'));
    const QString empty = dir.filePath(QStringLiteral("empty"));
    writeFile(empty, {});
    const QString link = dir.filePath(QStringLiteral("link.json"));
    ASSERT_TRUE(QFile::link(regular, link));
    const QString dangling = dir.filePath(QStringLiteral("dangling.json"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nothing")), dangling));
    const QString fifo = dir.filePath(QStringLiteral("fifo.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.json"));
    ASSERT_TRUE(QDir().mkpath(folder));

    using Kind = FileReadError::Kind;
    struct Case {
        const char *name;
        QString path;
        qint64 maximum;
        std::optional<Kind> failure; // none: read whole
        const char *reason;
    };
    const Case cases[] = {
        {"a regular file", regular, 1000, std::nullopt, ""},
        {"a file of exactly the bound", regular, 100, std::nullopt, ""},
        {"an empty file", empty, 10, std::nullopt, ""},
        {"a file one byte over the bound", regular, 99, Kind::TooLarge, "is larger than 99 bytes"},
        {"nothing", dir.filePath(QStringLiteral("missing.json")), 1000, Kind::Missing, "cannot be opened: No such file or directory"},
        {"a symbolic link to a regular file", link, 1000, Kind::NotRegularFile, "is a symbolic link"},
        {"a dangling symbolic link", dangling, 1000, Kind::NotRegularFile, "is a symbolic link"},
        {"a FIFO without a writer", fifo, 1000, Kind::NotRegularFile, "is a FIFO"},
        {"a folder", folder, 1000, Kind::NotRegularFile, "is a folder"},
        {"a character device", QStringLiteral("/dev/zero"), 1000, Kind::NotRegularFile, "is a device"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto reading = std::async(std::launch::async, [&c] { return readRegularFile(c.path, c.maximum); });
        if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Let a reader stuck on the FIFO go before failing.
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            FAIL() << "the read waited";
        }
        const auto result = reading.get();
        if (!c.failure) {
            ASSERT_TRUE(result) << result.error().message().toStdString();
            QFile file(c.path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(result.value(), file.readAll());
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, *c.failure);
        EXPECT_EQ(result.error().path, c.path);
        EXPECT_EQ(result.error().message(), c.path + QLatin1Char(' ') + QLatin1String(c.reason));
    }
}
