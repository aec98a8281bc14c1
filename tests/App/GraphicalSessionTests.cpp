#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Outcome {
    bool finished = false;
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString errors;
};

Outcome startWith(const QProcessEnvironment &env)
{
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TALVORO_PROGRAM), {});
    Outcome outcome;
    if (!program.waitForStarted(10000))
        return outcome;
    outcome.finished = program.waitForFinished(20000);
    if (!outcome.finished) {
        program.kill();
        program.waitForFinished(5000);
    }
    outcome.exitCode = program.exitCode();
    outcome.status = program.exitStatus();
    outcome.errors = QString::fromLocal8Bit(program.readAllStandardError());
    return outcome;
}

} // namespace

// Started where no window can be shown, the program says so in one line and ends with an
// ordinary failure, not with Qt's abort.
TEST(GraphicalSession, WithoutADisplayTheProgramSaysItNeedsOne)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    auto base = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        base.remove(QString::fromLatin1(name));
    base.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    base.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    base.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));

    struct Case {
        const char *display;
        const char *expected;
    };
    const Case cases[] = {
        {nullptr, "needs a graphical session: DISPLAY is not set"},
        {":4711", "the display :4711 does not answer"},
    };
    for (const Case &c : cases) {
        auto env = base;
        if (c.display)
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        const Outcome outcome = startWith(env);
        SCOPED_TRACE(c.expected);
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, QProcess::NormalExit);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_TRUE(outcome.errors.contains(QString::fromLatin1(c.expected))) << outcome.errors.toStdString();
        EXPECT_EQ(outcome.errors.trimmed().count(QLatin1Char('\n')), 0) << outcome.errors.toStdString();
    }
}
