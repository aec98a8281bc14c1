#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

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
