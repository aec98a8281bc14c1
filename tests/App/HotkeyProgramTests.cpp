#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include "Platform/PulseAudio/PulseTestSupport.h"
#include "Support/ProcessSignals.h"

#include <csignal>

// The real program under the test X server: its default dictation key (Right Super) shows the
// recorder, and the program still quits cleanly afterwards. With the recorder shown (its start
// sound asked for, its recording under way), the program holds one connection to the sound
// server, and every stream it has is on that one.
TEST(ProgramHotkeys, RightSuperTogglesTheRecorderAndQuitStaysClean)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY)";
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        GTEST_SKIP() << "xdotool is not installed";

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("TALVORO_LOG_STDERR"), QStringLiteral("1"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(TALVORO_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));

    QString errors;
    auto readUntil = [&](const QString &needle, int ms) {
        QElapsedTimer timer;
        timer.start();
        while (!errors.contains(needle) && timer.elapsed() < ms && program.state() == QProcess::Running) {
            program.waitForReadyRead(100);
            errors += QString::fromUtf8(program.readAllStandardError());
        }
        return errors.contains(needle);
    };
    // The key is pressed once the program watches it.
    ASSERT_TRUE(readUntil(QStringLiteral("Watching the dictation keys"), 30000)) << errors.toStdString();

    QProcess::execute(xdotool, {QStringLiteral("key"), QStringLiteral("Super_R")});
    EXPECT_TRUE(readUntil(QStringLiteral("Showing mini recorder"), 10000)) << errors.toStdString();

    if (!qEnvironmentVariableIsEmpty("TALVORO_TEST_PULSE")) {
        using namespace talvoro::audiotest;
        const qint64 pid = program.processId();
        QList<QJsonObject> clients;
        QElapsedTimer waited;
        waited.start();
        while ((clients = clientsOfProcess(pid)).isEmpty() && waited.elapsed() < 10000)
            QTest::qWait(50);
        QStringList names;
        for (const QJsonObject &one : clients)
            names << one.value(QStringLiteral("properties")).toObject().value(QStringLiteral("application.name")).toString();
        ASSERT_EQ(clients.size(), 1) << "the program's connections to the sound server: "
                                     << names.join(QStringLiteral(", ")).toStdString();
        const QString client = QString::number(clients.first().value(QStringLiteral("index")).toInt());
        for (const QString kind : {QStringLiteral("sink-inputs"), QStringLiteral("source-outputs")}) {
            for (const QJsonObject &stream : pactlList(kind)) {
                if (processOf(stream) == QString::number(pid))
                    EXPECT_EQ(stream.value(QStringLiteral("client")).toString(), client) << kind.toStdString();
            }
        }
    }

    ASSERT_TRUE(talvoro::testing::signalProgram(program, SIGTERM)) << "the program had ended";
    ASSERT_TRUE(program.waitForFinished(15000));
    errors += QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
}
