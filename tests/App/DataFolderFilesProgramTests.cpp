// The real program with things that are not its files where it keeps them: FIFOs are refused
// at once and the start goes on; anything but a file of its own at the lock's name stops the
// start with the reason.

#include "Platform/InstanceLock.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using namespace programrun;

namespace {

bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

} // namespace

TEST(DataFolderFiles, FifosWhereTheProgramKeepsItsFilesAreRefusedAndTheStartGoesOn)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString data = home.filePath(QStringLiteral("data/com.tamsek.Talvoro"));
    const QString config = home.filePath(QStringLiteral("config/com.tamsek.talvoro"));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/Recordings")));
    ASSERT_TRUE(QDir().mkpath(config));
    const QString settings = config + QStringLiteral("/settings.json");
    const QString muted = data + QStringLiteral("/muted-outputs.json");
    const QString marker = data + QStringLiteral("/Recordings/.recording");
    for (const QString &path : {settings, muted, marker})
        ASSERT_TRUE(makeFifo(path)) << path.toStdString();

    Program program(privateEnvironment(home));
    // Each FIFO is named in the log, and the start reaches the recording state's reset.
    const QStringList expected = {
        settings + QStringLiteral(" cannot be read (is a FIFO)"),
        QStringLiteral("The record of the muted outputs cannot be read: ") + muted + QStringLiteral(" is a FIFO"),
        QStringLiteral("The note of the recording in progress cannot be read: ") + marker + QStringLiteral(" is a FIFO"),
        QStringLiteral("Resetting recording state on launch"),
    };
    const bool started = program.waitFor([&] {
        return std::all_of(expected.cbegin(), expected.cend(),
                           [&](const QString &line) { return program.errors().contains(line); });
    });
    for (const QString &line : expected)
        EXPECT_TRUE(program.errors().contains(line)) << line.toStdString() << "\n" << program.errors().toStdString();
    ASSERT_TRUE(started);
    EXPECT_TRUE(program.running());
    EXPECT_EQ(program.stop(), 0) << program.errors().toStdString();
}

TEST(DataFolderFiles, AnythingButALockFileOfItsOwnStopsTheStartWithTheReason)
{
    struct Case {
        const char *name;
        std::function<bool(const QString &lock, const QString &other)> make;
        const char *reason;
    };
    const auto writeOther = [](const QString &other) {
        QFile file(other);
        return file.open(QIODevice::WriteOnly) && file.write("keep\n") == 5;
    };
    const Case cases[] = {
        {"a symbolic link",
         [&](const QString &lock, const QString &other) { return writeOther(other) && QFile::link(other, lock); },
         "is a symbolic link"},
        {"a hard link",
         [&](const QString &lock, const QString &other) {
             return writeOther(other) &&
                    ::link(QFile::encodeName(other).constData(), QFile::encodeName(lock).constData()) == 0;
         },
         "has 2 names"},
        {"a folder", [](const QString &lock, const QString &) { return QDir().mkpath(lock); }, "is a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString data = home.filePath(QStringLiteral("data/com.tamsek.Talvoro"));
        ASSERT_TRUE(QDir().mkpath(data));
        const QString lock = data + QLatin1Char('/') + QLatin1String(talvoro::platform::InstanceLock::fileName);
        const QString other = home.filePath(QStringLiteral("other"));
        ASSERT_TRUE(c.make(lock, other));

        const auto env = privateEnvironment(home);
        Program program(env);
        bool dialogShown = false;
        if (onScreen(env)) {
            const QString title = QStringLiteral("Talvoro cannot lock its data folder");
            QString dialog;
            dialogShown = program.waitFor([&] { return !(dialog = windowTitled(title)).isEmpty(); });
            if (dialogShown)
                pressKeyIn(dialog, QStringLiteral("Return"));
        }
        ASSERT_TRUE(program.waitForExit()) << "it ran without the lock: " << program.errors().toStdString();
        EXPECT_EQ(program.exitCode(), EXIT_FAILURE);
        EXPECT_TRUE(program.errors().contains(lock + QLatin1Char(' ') + QLatin1String(c.reason)))
            << program.errors().toStdString();
        if (onScreen(env))
            EXPECT_TRUE(dialogShown) << "the user was told on standard error only";
        EXPECT_FALSE(program.storeOpened());
        QFile file(other);
        if (file.open(QIODevice::ReadOnly))
            EXPECT_EQ(file.readAll(), QByteArray("keep\n"));
    }
}
