#include "Platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

namespace {

using talvoro::platform::LinkPolicy;
using talvoro::platform::writeFileAtomically;

// What a regular file holds (a FIFO or a device is never opened).
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A file of another user's: as root the file is handed to "nobody"; as anyone else it cannot be
// made (false).
bool giveToAnotherUser(const QString &path)
{
    return ::geteuid() == 0 && ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
}

} // namespace

// The user's link to a regular file of their own (a dotfile manager's, relative, or through a
// second link) is read through when the caller follows links, within the same bound; a write
// through it replaces that file in one step, in its own folder, and the link stays as it was.
// Without FollowUserLink the link is refused for reading and writing alike.
TEST(UserLink, AFileOfTheUsersOwnIsReadAndReplacedThroughTheLinkThatStays)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString dotfiles = home.filePath(QStringLiteral("dotfiles"));
    const QString config = home.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(dotfiles) && QDir().mkpath(config));
    const QString target = dotfiles + QStringLiteral("/settings.json");
    writeFile(target, "the user's own");
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const QString link = config + QStringLiteral("/settings.json");
    ASSERT_EQ(::symlink("../dotfiles/settings.json", QFile::encodeName(link).constData()), 0);
    const QString second = config + QStringLiteral("/second.json");
    ASSERT_TRUE(QFile::link(link, second));

    for (const QString &name : {link, second}) {
        SCOPED_TRACE(name.toStdString());
        const auto read = readRegularFile(name, 100, LinkPolicy::FollowUserLink);
        ASSERT_TRUE(read) << read.error().message().toStdString();
        EXPECT_EQ(read.value(), contentOf(target));
        const auto small = readRegularFile(name, 5, LinkPolicy::FollowUserLink);
        ASSERT_FALSE(small);
        EXPECT_EQ(small.error().kind, FileReadError::Kind::TooLarge);
        const auto refused = readRegularFile(name, 100);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), name + QStringLiteral(" is a symbolic link"));
        EXPECT_EQ(writeFileAtomically(name, "refused", false, LinkPolicy::Refuse),
                  std::optional<QString>(QStringLiteral("it is a symbolic link")));
    }
    EXPECT_EQ(contentOf(target), QByteArray("the user's own"));

    const QByteArray written = "written through " + QByteArray::number(qint64(::getpid()));
    ASSERT_EQ(writeFileAtomically(second, written, /*ownerOnly=*/true, LinkPolicy::FollowUserLink), std::nullopt);
    EXPECT_EQ(contentOf(target), written);
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(QFile::symLinkTarget(second), link);
    char text[64] = {};
    ASSERT_GT(::readlink(QFile::encodeName(link).constData(), text, sizeof text - 1), 0);
    EXPECT_STREQ(text, "../dotfiles/settings.json");
    // No temporary file is left in either folder.
    EXPECT_EQ(entriesOf(config), (QStringList{QStringLiteral("second.json"), QStringLiteral("settings.json")}));
    EXPECT_EQ(entriesOf(dotfiles), QStringList{QStringLiteral("settings.json")});
}

// A link to anything but a regular file of the user's own is refused for reading (at once, never
// waiting on a FIFO or opening a device) and for writing, and nothing on either side changes.
TEST(UserLink, ALinkToAnythingElseIsRefusedAndNothingChanges)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString fifo = home.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = home.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString others = home.filePath(QStringLiteral("others.json"));
    writeFile(others, "another user's");
    const bool otherUser = giveToAnotherUser(others);
    struct Case {
        const char *name;
        QString target; // what the link names
        const char *reason;
    };
    const QList<Case> cases = {
        {"a FIFO", fifo, "is a symbolic link to a FIFO"},
        {"a folder", folder, "is a symbolic link to a folder"},
        {"a device", QStringLiteral("/dev/zero"), "is a symbolic link to a device"},
        {"another user's file", others, "is a symbolic link to another user's file (uid 65534)"},
        {"nothing", home.filePath(QStringLiteral("missing.json")), "is a symbolic link to nothing"},
        {"a loop of links", home.filePath(QStringLiteral("loop-b")), "is a symbolic link in a loop of links"},
    };
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("loop-a")), home.filePath(QStringLiteral("loop-b"))));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.target == others && !otherUser)
            continue; // only root can make another user's file
        const QString link = home.filePath(QStringLiteral("loop-a"));
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(c.target, link));
        const QByteArray before = contentOf(c.target);
        auto reading = std::async(std::launch::async, [&link] {
            return readRegularFile(link, 1000, LinkPolicy::FollowUserLink);
        });
        if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            FAIL() << "the read waited";
        }
        const auto read = reading.get();
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, FileReadError::Kind::NotRegularFile);
        EXPECT_EQ(read.error().message(), link + QLatin1Char(' ') + QLatin1String(c.reason));

        const auto written = writeFileAtomically(link, "written", false, LinkPolicy::FollowUserLink);
        EXPECT_EQ(written, std::optional<QString>(QStringLiteral("it ") + QLatin1String(c.reason)));
        EXPECT_EQ(QFile::symLinkTarget(link), c.target);
        EXPECT_EQ(contentOf(c.target), before);
        EXPECT_TRUE(entriesOf(folder).isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("missing.json"))));
}

// A note the program keeps for itself is written only into a regular file at its own name: a link
// there (whatever it leads to), a FIFO, a folder or a device is refused at once and left as it was.
TEST(OwnFile, IsWrittenOnlyIntoARegularFileAtItsNameAndNeverWaits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    ASSERT_EQ(talvoro::platform::writeOwnFile(fresh, "note"), std::nullopt);
    EXPECT_EQ(contentOf(fresh), QByteArray("note"));
    EXPECT_EQ(QFileInfo(fresh).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    ASSERT_EQ(talvoro::platform::writeOwnFile(fresh, "ab"), std::nullopt); // a longer one before: replaced
    EXPECT_EQ(contentOf(fresh), QByteArray("ab"));

    const QString target = dir.filePath(QStringLiteral("target"));
    writeFile(target, "the user's");
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        const char *name;
        QString path;
        const char *reason;
    } cases[] = {
        {"a link", link, "it is a symbolic link"},
        {"a FIFO without a reader", fifo, "it is a FIFO"},
        {"a folder", folder, "it is a folder"},
        {"a device", QStringLiteral("/dev/null"), "it is a device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto writing = std::async(std::launch::async, [&c] { return talvoro::platform::writeOwnFile(c.path, "note"); });
        ASSERT_EQ(writing.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the write waited";
        EXPECT_EQ(writing.get(), std::optional<QString>(QLatin1String(c.reason)));
    }
    EXPECT_EQ(contentOf(target), QByteArray("the user's"));
    EXPECT_EQ(QFile::symLinkTarget(link), target);
    // A FIFO with a reader opens; it is still refused, and nothing is written into it.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(talvoro::platform::writeOwnFile(fifo, "note"), std::optional<QString>(QStringLiteral("it is a FIFO")));
    char byte;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
}
