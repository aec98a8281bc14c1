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

    QProcess program;
    program.setProcessEnvironment(privateEnvironment(home));
    program.start(QStringLiteral(TALVORO_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished(5000);
        FAIL() << "the program kept running without its store";
    }
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.exitCode(), 0);
    EXPECT_TRUE(errors.contains(QStringLiteral("Failed to create ModelContainer for Transcription: ")))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("default.store"))) << errors.toStdString();
    // The unreadable file is left as it was.
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_EQ(store.readAll(), junk);
}
