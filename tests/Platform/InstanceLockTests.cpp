#include "Platform/InstanceLock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using talvoro::platform::InstanceLock;

// One holder at a time, named to the next; the lock goes with its holder, and a file left
// behind by an ended one locks nothing.
TEST(InstanceLock, OneHolderAtATimeAndALeftoverFileLocksNothing)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(QStringLiteral("data/com.tamsek.Talvoro"));

    // What an instance that ended without a word leaves: the file, with its id.
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile leftover(folder + QLatin1Char('/') + QLatin1String(InstanceLock::fileName));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write("999999\n");
    }
    InstanceLock first(folder);
    ASSERT_EQ(first.acquire(), InstanceLock::Outcome::Held) << first.errorText().toStdString();

    InstanceLock second(folder);
    EXPECT_EQ(second.acquire(), InstanceLock::Outcome::HeldElsewhere);
    EXPECT_EQ(second.holderProcessId(), qint64(::getpid()));

    first.release();
    EXPECT_EQ(second.acquire(), InstanceLock::Outcome::Held);
    EXPECT_EQ(first.acquire(), InstanceLock::Outcome::HeldElsewhere);
}

// Where no lock can be made the program runs without one: that is not another instance.
TEST(InstanceLock, AFolderThatRefusesTheLockIsNotAnotherInstance)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    struct Case {
        const char *name;
        QString folder;
    };
    QFile blocker(home.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const Case &c : {Case{"a file where the folder should be", blocker.fileName() + QStringLiteral("/data")}}) {
        SCOPED_TRACE(c.name);
        InstanceLock lock(c.folder);
        EXPECT_EQ(lock.acquire(), InstanceLock::Outcome::Unavailable);
        EXPECT_FALSE(lock.errorText().isEmpty());
    }
}

// Anything but a file of our own at the lock's name is refused, with the path and the reason:
// the id is never written through a link into another file, and no start runs unlocked.
TEST(InstanceLock, AnythingButAFileOfOurOwnAtItsNameIsRefusedWithTheReason)
{
    using Kind = InstanceLock::Refusal::Kind;
    struct Case {
        const char *name;
        std::function<void(const QString &lockPath, const QString &other)> make;
        Kind kind;
        const char *reason;
    };
    const auto writeOther = [](const QString &other) {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("someone else's\n");
    };
    const Case cases[] = {
        {"a symbolic link to another file",
         [&](const QString &lock, const QString &other) {
             writeOther(other);
             ASSERT_TRUE(QFile::link(other, lock));
         },
         Kind::SymbolicLink, "is a symbolic link"},
        {"a dangling symbolic link",
         [](const QString &lock, const QString &other) { ASSERT_TRUE(QFile::link(other, lock)); }, Kind::SymbolicLink,
         "is a symbolic link"},
        {"a hard link to another file",
         [&](const QString &lock, const QString &other) {
             writeOther(other);
             ASSERT_EQ(::link(QFile::encodeName(other).constData(), QFile::encodeName(lock).constData()), 0);
         },
         Kind::HardLinked, "has 2 names (a hard link to another file)"},
        {"a folder", [](const QString &lock, const QString &) { ASSERT_TRUE(QDir().mkpath(lock)); }, Kind::Folder,
         "is a folder"},
        {"a FIFO",
         [](const QString &lock, const QString &) { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0); },
         Kind::NotRegularFile, "is a FIFO"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString folder = home.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString lockPath = folder + QLatin1Char('/') + QLatin1String(InstanceLock::fileName);
        const QString other = home.filePath(QStringLiteral("other"));
        c.make(lockPath, other);

        InstanceLock lock(folder);
        ASSERT_EQ(lock.acquire(), InstanceLock::Outcome::Refused);
        ASSERT_TRUE(lock.refusal());
        EXPECT_EQ(lock.refusal()->kind, c.kind);
        EXPECT_EQ(lock.refusal()->path, lockPath);
        EXPECT_TRUE(lock.errorText().startsWith(lockPath + QLatin1Char(' ') + QLatin1String(c.reason)))
            << lock.errorText().toStdString();
        // Asked again, the same answer: a refused start took no lock.
        InstanceLock again(folder);
        EXPECT_EQ(again.acquire(), InstanceLock::Outcome::Refused);
        // The other file is as it was.
        QFile file(other);
        if (file.open(QIODevice::ReadOnly))
            EXPECT_EQ(file.readAll(), QByteArray("someone else's\n"));
    }
}
