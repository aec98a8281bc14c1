// The real program dictating with a custom cloud model on loopback, stopped in the middle: by
// SIGKILL, SIGTERM or SIGINT while an enhancement whose language model never answers waits (the
// transcript that had arrived is in the history, and the next start keeps it), or dismissed
// with `--dismiss-recorder` while a slow transcription runs (its text is kept, never typed).

#include "Models/SettingsSchema.h"
#include "Models/Transcription.h"
#include "Models/TranscriptionModel.h"
#include "Platform/PersistentStore.h"
#include "Platform/Settings.h"
#include "Support/LoopbackHttpServer.h"
#include "Dictation/DictationRecovery.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtDBus/QDBusConnection>

#include <algorithm>
#include <csignal>
#include <functional>

namespace settings = talvoro::settings;
using talvoro::testing::LoopbackHttpServer;
using talvoro::testing::RecordedRequest;
using talvoro::testing::ScriptedResponse;
using namespace std::chrono_literals;

namespace {

const QString transcript = QStringLiteral("Ask not what your country can do for you.");

QProcessEnvironment programEnvironment(const QTemporaryDir &home)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("TALVORO_LOG_STDERR"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Polls until `done` holds, while the program runs (at most `ms`).
bool waitWhileRunning(QProcess &program, const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (program.state() != QProcess::Running || waited.elapsed() > ms)
            return false;
        program.waitForFinished(50);
    }
    return true;
}

void signalProgram(QProcess &program, int signal)
{
    const qint64 pid = program.processId();
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), signal);
}

void stopProgram(QProcess &program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    signalProgram(program, SIGTERM);
    if (!program.waitForFinished(15000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

// `talvoro --toggle-recorder` (or another command) against the running instance, once its
// launch is over (its intents are published before it resets its recorder); true when it
// answered.
bool toggleRecorder(const QProcessEnvironment &env, const QString &argument = QStringLiteral("--toggle-recorder"))
{
    QProcess command;
    command.setProcessEnvironment(env);
    command.start(QStringLiteral(TALVORO_PROGRAM), {argument});
    return command.waitForFinished(30000) && command.exitStatus() == QProcess::NormalExit && command.exitCode() == 0;
}

struct Rows {
    bool read = false;
    QList<std::shared_ptr<talvoro::Transcription>> records;
};

Rows storedRows(const QString &storePath)
{
    Rows rows;
    auto store = talvoro::platform::ModelContainer::open({storePath, {&talvoro::Transcription::schema()}});
    if (!store)
        return rows;
    auto fetched = store.value()->mainContext().fetch<talvoro::Transcription>();
    if (!fetched)
        return rows;
    rows.read = true;
    rows.records = fetched.value();
    return rows;
}

} // namespace

TEST(ProgramStoppedDuringEnhancement, KeepsTheTranscriptThatHadArrived)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no D-Bus session bus for the recorder command";
    if (qEnvironmentVariableIsEmpty("TALVORO_TEST_PULSE"))
        GTEST_SKIP() << "TALVORO_TEST_PULSE is not set: no test sound server to record from";

    // The speech service answers at once; the language model takes the request and never answers.
    LoopbackHttpServer speech;
    speech.on("POST", QStringLiteral("/v1/audio/transcriptions"),
              ScriptedResponse::json(200, QJsonDocument(QJsonObject{{QStringLiteral("text"), transcript}})));
    LoopbackHttpServer llm;
    llm.on("GET", QStringLiteral("/api/tags"),
           ScriptedResponse::json(200, QByteArray(R"({"models":[{"name":"mistral"}]})")));
    ScriptedResponse stalled = ScriptedResponse::json(200, QByteArray(R"({"response":"too late"})"));
    stalled.delay = std::chrono::minutes(10);
    llm.on("POST", QStringLiteral("/api/generate"), stalled);
    const auto enhancementAsked = [&] {
        const auto requests = llm.requests();
        return std::any_of(requests.cbegin(), requests.cend(),
                           [](const RecordedRequest &r) { return r.path == QStringLiteral("/api/generate"); });
    };

    struct Case {
        const char *name;
        int signal;
    };
    for (const Case &c : {Case{"SIGKILL", SIGKILL}, Case{"SIGTERM", SIGTERM}, Case{"SIGINT", SIGINT}}) {
        SCOPED_TRACE(c.name);
        llm.clearRequests();
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        {
            auto stored = talvoro::platform::Settings::makeFileStore(
                home.filePath(QStringLiteral("config/com.tamsek.talvoro/settings.json")));
            settings::hasCompletedOnboarding.set(*stored, true);
            settings::enableAnnouncements.set(*stored, false);
            settings::isSoundFeedbackEnabled.set(*stored, false);
            settings::isSystemMuteEnabled.set(*stored, false);
            const talvoro::CustomCloudModel model(QUuid::createUuid(), QStringLiteral("loopback-speech"),
                                                  QStringLiteral("Loopback Speech"), QString(),
                                                  speech.url(QStringLiteral("/v1/audio/transcriptions")).toString(),
                                                  QString(), QStringLiteral("whisper-1"));
            settings::customCloudModels.set(
                *stored, QJsonDocument(talvoro::CustomCloudModel::listToJson({model})).toJson(QJsonDocument::Compact));
            settings::currentTranscriptionModel.set(*stored, model.name());
            settings::isAIEnhancementEnabled.set(*stored, true);
            settings::selectedAIProvider.set(*stored, QStringLiteral("Ollama"));
            settings::ollamaBaseURL.set(*stored, llm.baseUrl().toString());
        }
        const QString folder = home.filePath(QStringLiteral("data/com.tamsek.Talvoro"));
        const QString storePath = folder + QStringLiteral("/default.store");
        const QString recordings = folder + QStringLiteral("/Recordings");
        const auto env = programEnvironment(home);

        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TALVORO_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        QString log;
        const auto readLog = [&] {
            log += QString::fromUtf8(program.readAllStandardError());
            return log.toStdString();
        };
        const auto logged = [&](const QString &line) {
            readLog();
            return log.contains(line);
        };
        ASSERT_TRUE(waitWhileRunning(program, [&] { return logged(QStringLiteral("Resetting recording state on launch")); }))
            << log.toStdString();

        // Dictate: start, wait for half a second of audio on disk, stop.
        ASSERT_TRUE(toggleRecorder(env));
        const auto recordedBytes = [&] {
            const QFileInfoList files = QDir(recordings).entryInfoList({QStringLiteral("*.wav")}, QDir::Files);
            return files.isEmpty() ? qint64(0) : files.first().size();
        };
        ASSERT_TRUE(waitWhileRunning(program, [&] { return recordedBytes() > 44 + 16000; })) << readLog();
        ASSERT_TRUE(toggleRecorder(env));
        ASSERT_TRUE(waitWhileRunning(program, enhancementAsked)) << readLog();

        // Stopped while the language model is asked: the transcript is already stored.
        signalProgram(program, c.signal);
        ASSERT_TRUE(program.waitForFinished(15000));
        Rows rows = storedRows(storePath);
        ASSERT_TRUE(rows.read);
        ASSERT_EQ(rows.records.size(), 1) << readLog();
        EXPECT_EQ(rows.records.first()->text().toStdString(), transcript.toStdString());

        // The next start finishes the record with it, and does not replace it.
        QProcess next;
        next.setProcessEnvironment(env);
        next.start(QStringLiteral(TALVORO_PROGRAM), {});
        ASSERT_TRUE(next.waitForStarted(10000));
        const auto unfinished = [&] {
            return QDir(recordings)
                .entryList({talvoro::DictationRecovery::transcriptionMarkerPrefix + QLatin1Char('*')},
                           QDir::Files | QDir::Hidden);
        };
        const bool recovered = waitWhileRunning(next, [&] { return unfinished().isEmpty(); });
        stopProgram(next);
        ASSERT_TRUE(recovered) << QString::fromUtf8(next.readAllStandardError()).toStdString();
        rows = storedRows(storePath);
        ASSERT_TRUE(rows.read);
        ASSERT_EQ(rows.records.size(), 1);
        EXPECT_EQ(rows.records.first()->text().toStdString(), transcript.toStdString());
        EXPECT_EQ(rows.records.first()->transcriptionStatus().value_or(QString()).toStdString(), "completed");
        EXPECT_EQ(rows.records.first()->enhancedText(), std::nullopt);
    }
}

// Dismissed while the speech service takes its time: the transcript that arrives afterwards is
// kept in the history, and nothing is typed or pasted into whatever window is in front then.
TEST(ProgramStoppedDuringEnhancement, ADismissalDuringTheTranscriptionKeepsTheTextAndPastesNothing)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no D-Bus session bus for the recorder command";
    if (qEnvironmentVariableIsEmpty("TALVORO_TEST_PULSE"))
        GTEST_SKIP() << "TALVORO_TEST_PULSE is not set: no test sound server to record from";

    LoopbackHttpServer speech;
    ScriptedResponse slow =
        ScriptedResponse::json(200, QJsonDocument(QJsonObject{{QStringLiteral("text"), transcript}}).toJson());
    slow.delay = 3s;
    speech.on("POST", QStringLiteral("/v1/audio/transcriptions"), slow);

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    {
        auto stored = talvoro::platform::Settings::makeFileStore(
            home.filePath(QStringLiteral("config/com.tamsek.talvoro/settings.json")));
        settings::hasCompletedOnboarding.set(*stored, true);
        settings::enableAnnouncements.set(*stored, false);
        settings::isSoundFeedbackEnabled.set(*stored, false);
        settings::isSystemMuteEnabled.set(*stored, false);
        const talvoro::CustomCloudModel model(QUuid::createUuid(), QStringLiteral("loopback-speech"),
                                              QStringLiteral("Loopback Speech"), QString(),
                                              speech.url(QStringLiteral("/v1/audio/transcriptions")).toString(),
                                              QString(), QStringLiteral("whisper-1"));
        settings::customCloudModels.set(
            *stored, QJsonDocument(talvoro::CustomCloudModel::listToJson({model})).toJson(QJsonDocument::Compact));
        settings::currentTranscriptionModel.set(*stored, model.name());
    }
    const QString folder = home.filePath(QStringLiteral("data/com.tamsek.Talvoro"));
    const QString storePath = folder + QStringLiteral("/default.store");
    const QString recordings = folder + QStringLiteral("/Recordings");
    auto env = programEnvironment(home);
    env.insert(QStringLiteral("TALVORO_LOG_LEVEL"), QStringLiteral("info"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TALVORO_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QString log;
    const auto readLog = [&] {
        log += QString::fromUtf8(program.readAllStandardError());
        return log.toStdString();
    };
    ASSERT_TRUE(waitWhileRunning(program, [&] {
        readLog();
        return log.contains(QStringLiteral("Resetting recording state on launch"));
    })) << log.toStdString();

    ASSERT_TRUE(toggleRecorder(env));
    const auto recordedBytes = [&] {
        const QFileInfoList files = QDir(recordings).entryInfoList({QStringLiteral("*.wav")}, QDir::Files);
        return files.isEmpty() ? qint64(0) : files.first().size();
    };
    ASSERT_TRUE(waitWhileRunning(program, [&] { return recordedBytes() > 44 + 16000; })) << readLog();
    ASSERT_TRUE(toggleRecorder(env));
    ASSERT_TRUE(waitWhileRunning(program, [&] { return speech.requestCount() > 0; })) << readLog();
    ASSERT_TRUE(toggleRecorder(env, QStringLiteral("--dismiss-recorder")));

    // The text arrives after the dismissal and is stored.
    const auto completed = [&] {
        const Rows rows = storedRows(storePath);
        return rows.read && rows.records.size() == 1 &&
               rows.records.first()->transcriptionStatus().value_or(QString()) == QStringLiteral("completed");
    };
    ASSERT_TRUE(waitWhileRunning(program, completed)) << readLog();
    // Well past the paste's delay: no paste was sent, nor scheduled.
    waitWhileRunning(program, [] { return false; }, 2000);
    EXPECT_EQ(program.state(), QProcess::Running) << readLog();
    stopProgram(program);
    readLog();
    EXPECT_FALSE(log.contains(QStringLiteral("Pasting the transcript"))) << log.toStdString();
    const Rows rows = storedRows(storePath);
    ASSERT_TRUE(rows.read);
    ASSERT_EQ(rows.records.size(), 1);
    EXPECT_EQ(rows.records.first()->text().toStdString(), transcript.toStdString());
}
