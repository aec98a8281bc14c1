#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

QProcessEnvironment privateEnvironment(const QTemporaryDir &home)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

} // namespace

TEST(Program, StartsAndExitsCleanlyOnSigterm)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    program.setProcessEnvironment(privateEnvironment(home));
    program.start(QStringLiteral(TALVORO_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Give it time to build its windows, then ask it to stop.
    program.waitForFinished(2000);
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

namespace {
struct Finished {
    bool exited = false;
    int exitCode = 0;
    QString errors;
};

Finished runUntilExit(const QProcessEnvironment &env)
{
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TALVORO_PROGRAM), {});
    Finished result;
    if (!program.waitForStarted(10000))
        return result;
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished(5000);
        return result;
    }
    result.exited = program.exitStatus() == QProcess::NormalExit;
    result.exitCode = program.exitCode();
    result.errors = QString::fromLocal8Bit(program.readAllStandardError());
    return result;
}
} // namespace

TEST(Program, StopsWithMessageWhenTheStoreIsNotADatabase)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(QStringLiteral("data/com.tamsek.talvoro"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile store(folder + QStringLiteral("/default.store"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    const QByteArray junk(4096, 'x');
    store.write(junk);
    store.close();

    const Finished run = runUntilExit(privateEnvironment(home));
    ASSERT_TRUE(run.exited) << "the program kept running without its store";
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Failed to create ModelContainer for Transcription: The store \"") +
                                                   store.fileName() + QStringLiteral("\" is not an SQLite database")))
                << run.errors.toStdString();
    // The unreadable file is left as it was.
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_EQ(store.readAll(), junk);
}

TEST(Program, StopsWithMessageWhenTheStoreFolderCannotBeMade)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QFile blocker(home.filePath(QStringLiteral("data")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the data folder should be
    blocker.close();

    const Finished run = runUntilExit(privateEnvironment(home));
    ASSERT_TRUE(run.exited) << "the program kept running without its store";
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Failed to create ModelContainer for Transcription: ")))
                << run.errors.toStdString();
}

namespace {
int modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}
} // namespace

TEST(Program, KeepsTheHistoryStoreToItsOwner)
{
    // A fresh data folder: the program makes the folder, the store and its journal files.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(QStringLiteral("data/com.tamsek.talvoro"));
    const QString store = folder + QStringLiteral("/default.store");
    QProcess program;
    program.setProcessEnvironment(privateEnvironment(home));
    program.start(QStringLiteral(TALVORO_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QElapsedTimer timer;
    timer.start();
    // The journal files exist while the store is open.
    while (!(QFile::exists(store + QStringLiteral("-wal")) && QFile::exists(store + QStringLiteral("-shm"))) &&
           timer.elapsed() < 60000 && program.state() == QProcess::Running)
        program.waitForFinished(50);
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    EXPECT_EQ(modeOf(folder), 0700);
    for (const QString &file : {store, store + QStringLiteral("-wal"), store + QStringLiteral("-shm")})
        EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
}

TEST(Program, AFileSizeLimitIsAnErrorNotASignal)
{
    // With writes limited to 16 KB (ulimit -f 32) the store cannot be set up: the program
    // says so and stops instead of being killed by SIGXFSZ.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    program.setProcessEnvironment(privateEnvironment(home));
    program.setChildProcessModifier([] {
        const struct rlimit limit {16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    program.start(QStringLiteral(TALVORO_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished(5000);
        FAIL() << "the program kept running without its store";
    }
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_NE(program.exitCode(), 0);
    EXPECT_TRUE(errors.contains(QStringLiteral("Failed to create ModelContainer for Transcription: ")))
        << errors.toStdString();
}
