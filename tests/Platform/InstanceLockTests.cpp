#include "Platform/InstanceLock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using talvoro::platform::InstanceLock;

namespace {

// A Unix socket bound at the path (the name stays after the socket is closed).
bool makeSocket(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(native.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

const char *const unwritableFolderVariable = "TALVORO_UNWRITABLE_LOCK_FOLDER";

// The lock in `folder`, whose file (holding "999999") cannot be opened for writing, is refused
// with the reason and the file is left as it was.
void expectRefusedAsUnwritable(const QString &folder)
{
    const QString lockPath = folder + QLatin1Char('/') + QLatin1String(InstanceLock::fileName);
    InstanceLock lock(folder);
    ASSERT_EQ(lock.acquire(), InstanceLock::Outcome::Refused) << lock.errorText().toStdString();
    ASSERT_TRUE(lock.refusal());
    EXPECT_EQ(lock.refusal()->kind, InstanceLock::Refusal::Kind::NotWritable);
    EXPECT_EQ(lock.refusal()->path, lockPath);
    EXPECT_EQ(lock.errorText(), lockPath + QStringLiteral(" cannot be opened for writing: Permission denied; "
                                                          "Talvoro cannot lock it. Remove it, then start Talvoro "
                                                          "again."));
    QFile file(lockPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("999999\n"));
}

} // namespace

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
        {"a socket", [](const QString &lock, const QString &) { ASSERT_TRUE(makeSocket(lock)); }, Kind::NotRegularFile,
         "is a socket"},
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

// An own lock file that this process cannot open for writing is refused with the reason: it could
// not be locked, and a start without the lock would share the folder. As root every file opens
// for writing, so the check then runs in a child as "nobody", over a folder of that user's.
TEST(InstanceLock, AnOwnLockFileThatCannotBeOpenedForWritingIsRefused)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString lockPath = folder + QLatin1Char('/') + QLatin1String(InstanceLock::fileName);
    {
        QFile file(lockPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("999999\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(lockPath).constData(), 0400), 0);
    if (::geteuid() != 0)
        return expectRefusedAsUnwritable(folder);
    for (const QString &path : {home.path(), folder, lockPath})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0) << path.toStdString();
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(unwritableFolderVariable), folder);
    env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/tmp"));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(99);
    });
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=InstanceLockAsOwner.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// The child of the test above, run as the lock file's owner.
TEST(InstanceLockAsOwner, RefusesItsOwnUnwritableLockFile)
{
    const QString folder = qEnvironmentVariable(unwritableFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by InstanceLock.AnOwnLockFileThatCannotBeOpenedForWritingIsRefused";
    expectRefusedAsUnwritable(folder);
}
