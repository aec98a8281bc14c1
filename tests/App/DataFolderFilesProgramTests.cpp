// The real program with things that are not its files where it keeps them: FIFOs are refused
// at once and the start goes on; anything but a file of its own at the lock's name stops the
// start with the reason; a settings file that is the user's link to a file of their own is
// read through the link and stays a link.

#include "Platform/InstanceLock.h"
#include "Platform/Settings.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace programrun;

namespace {

bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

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
        {"a socket", [](const QString &lock, const QString &) { return makeSocket(lock); }, "is a socket"},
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

// The settings file kept with the user's dotfiles, linked into the config folder: the program
// reads it through the link (onboarding done, so the main window and not the first-run flow),
// sets nothing aside, and the link and the user's file are still there, with the settings, after
// it ran.
TEST(DataFolderFiles, ASettingsFileLinkedToTheUsersOwnIsReadThroughAndStaysALink)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString dotfile = home.filePath(QStringLiteral("dotfiles/talvoro/settings.json"));
    {
        auto settings = talvoro::platform::Settings::makeFileStore(dotfile);
        settings->setBool(QStringLiteral("hasCompletedOnboarding"), true);
        settings->setString(QStringLiteral("CustomModelName"), QStringLiteral("my-model"));
    }
    const QString config = home.filePath(QStringLiteral("config/com.tamsek.talvoro"));
    ASSERT_TRUE(QDir().mkpath(config));
    const QString link = config + QStringLiteral("/settings.json");
    ASSERT_EQ(::symlink("../../dotfiles/talvoro/settings.json", QFile::encodeName(link).constData()), 0);

    const auto env = privateEnvironment(home);
    Program program(env);
    bool mainWindow = false;
    bool onboarding = false;
    const bool started = program.waitFor([&] {
        mainWindow = onScreen(env) && !windowTitled(QStringLiteral("Talvoro")).isEmpty();
        onboarding = onScreen(env) && !windowTitled(QStringLiteral("Talvoro Onboarding")).isEmpty();
        return program.storeOpened() && (!onScreen(env) || mainWindow || onboarding);
    });
    EXPECT_EQ(program.stop(), 0) << program.errors().toStdString();
    ASSERT_TRUE(started) << program.errors().toStdString();
    EXPECT_FALSE(onboarding) << "the user is back at onboarding";
    EXPECT_EQ(mainWindow, onScreen(env));
    // Neither set aside ("The settings file … was moved") nor refused a write.
    EXPECT_FALSE(program.errors().contains(QStringLiteral("The settings file"))) << program.errors().toStdString();
    EXPECT_FALSE(program.errors().contains(QStringLiteral("Could not write the settings file")))
        << program.errors().toStdString();

    EXPECT_EQ(QDir(config).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("settings.json")});
    EXPECT_EQ(QFile::symLinkTarget(link), QFileInfo(dotfile).absoluteFilePath());
    auto settings = talvoro::platform::Settings::makeFileStore(dotfile);
    EXPECT_FALSE(settings->loadProblem());
    EXPECT_EQ(settings->optionalBool(QStringLiteral("hasCompletedOnboarding")), true);
    EXPECT_EQ(settings->optionalString(QStringLiteral("CustomModelName")), QStringLiteral("my-model"));
}
