#pragma once

// The real program in a home of its own, driven from outside as a user's desktop would: its
// settings file written before a start, its recorder toggled through `talvoro
// --toggle-recorder` (the desktop intent over the session bus), the test microphone's
// recording watched on disk, and the program stopped with SIGTERM or killed with SIGKILL.

#include "Models/SettingsSchema.h"
#include "Platform/Settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>

namespace talvoro::programtest {

class ProgramDriver {
public:
    ProgramDriver()
    {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        m_env.insert(QStringLiteral("TALVORO_LOG_STDERR"), QStringLiteral("1"));
        // The program does not mute the test desktop's sound while it records: a kill in the
        // middle of a recording would leave it muted for the tests after it.
        settings::isSystemMuteEnabled.set(*settings(), false);
    }
    ~ProgramDriver() { stop(); }

    // What a test needs of the session: an X server, the session bus and the test microphone.
    static QString missingDesktop()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return QStringLiteral("needs an X server ($DISPLAY)");
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            return QStringLiteral("needs a session bus");
        if (qEnvironmentVariableIsEmpty("TALVORO_TEST_PULSE"))
            return QStringLiteral("needs the test sound server (TALVORO_TEST_PULSE)");
        return {};
    }

    // The environment the program starts with (to be changed before start()).
    QProcessEnvironment &environment() { return m_env; }

    QString settingsPath() const
    {
        return m_home.filePath(QStringLiteral("config/com.tamsek.talvoro/settings.json"));
    }
    // The settings file as the program last wrote it (read afresh each time).
    std::unique_ptr<platform::Settings> settings() const { return platform::Settings::makeFileStore(settingsPath()); }
    QString recordingsFolder() const
    {
        return m_home.filePath(QStringLiteral("data/com.tamsek.Talvoro/Recordings"));
    }

    // Starts the program and waits until it has reset its recorder at launch.
    ::testing::AssertionResult start()
    {
        m_errors.clear();
        m_program = std::make_unique<QProcess>();
        m_program->setProcessEnvironment(m_env);
        m_program->start(QStringLiteral(TALVORO_PROGRAM), {});
        if (!m_program->waitForStarted(10000))
            return ::testing::AssertionFailure() << "the program did not start";
        if (!waitFor([&] { return errors().contains(QStringLiteral("Resetting recording state on launch")); }))
            return ::testing::AssertionFailure() << "no launch: " << errors().toStdString();
        return ::testing::AssertionSuccess();
    }

    // `talvoro --toggle-recorder`, once: the running instance published its intents at the end
    // of its start-up, before it reset its recorder (which start() waits for).
    ::testing::AssertionResult toggleRecorder()
    {
        m_recordingsBeforeToggle = QDir(recordingsFolder()).entryList({QStringLiteral("*.wav")}, QDir::Files);
        QProcess command;
        command.setProcessEnvironment(m_env);
        command.start(QStringLiteral(TALVORO_PROGRAM), {QStringLiteral("--toggle-recorder")});
        if (!command.waitForFinished(30000)) {
            command.kill();
            command.waitForFinished(5000);
            return ::testing::AssertionFailure() << "--toggle-recorder did not end";
        }
        const QString said = QString::fromUtf8(command.readAllStandardOutput() + command.readAllStandardError());
        if (command.exitStatus() == QProcess::NormalExit && command.exitCode() == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "--toggle-recorder: " << said.toStdString() << errors().toStdString();
    }

    // The recording of the dictation now under way, once it holds this much audio: a file that
    // was not there at the last toggle (an earlier run's recording, read again at a start, may
    // be the newest one on disk).
    ::testing::AssertionResult waitForRecording(double seconds = 0.5)
    {
        const qint64 bytes = 44 + qint64(seconds * 16000) * 2;
        const bool recorded = waitFor([&] {
            const auto files = QDir(recordingsFolder()).entryInfoList({QStringLiteral("*.wav")}, QDir::Files, QDir::Time);
            for (const QFileInfo &file : files)
                if (!m_recordingsBeforeToggle.contains(file.fileName()))
                    return file.size() >= bytes;
            return false;
        });
        if (!recorded)
            return ::testing::AssertionFailure() << "no recording: " << errors().toStdString();
        return ::testing::AssertionSuccess();
    }

    // Runs the event loop until done() holds or the program has gone (at most 60 s).
    bool waitFor(const std::function<bool()> &done)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (!isRunning() || waited.elapsed() > 60000)
                return done();
            QTest::qWait(50);
            readErrors();
        }
        return true;
    }

    bool isRunning() const { return m_program && m_program->state() == QProcess::Running; }
    // The running program's process id (0 when none runs).
    qint64 processId() const { return isRunning() ? m_program->processId() : 0; }

    // SIGKILL: the program gets no chance to tidy up.
    void kill()
    {
        signal(SIGKILL);
        if (m_program)
            m_program->waitForFinished(10000);
    }

    // SIGTERM, as the session does at logout.
    void stop()
    {
        if (!isRunning())
            return;
        signal(SIGTERM);
        if (!m_program->waitForFinished(15000)) {
            m_program->kill();
            m_program->waitForFinished(5000);
        }
        readErrors();
    }

    QString errors()
    {
        readErrors();
        return m_errors;
    }

private:
    void signal(int number)
    {
        if (!isRunning())
            return;
        const qint64 pid = m_program->processId();
        ASSERT_GT(pid, 0);
        ::kill(static_cast<pid_t>(pid), number);
    }
    void readErrors()
    {
        if (m_program)
            m_errors += QString::fromUtf8(m_program->readAllStandardError());
    }

    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_program;
    QString m_errors;
    QStringList m_recordingsBeforeToggle; // the recordings on disk when the recorder was last toggled
};

} // namespace talvoro::programtest
