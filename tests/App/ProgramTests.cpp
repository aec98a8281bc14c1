#include "Models/Transcription.h"
#include "Models/SettingsSchema.h"
#include "Platform/PersistentStore.h"
#include "Platform/Settings.h"
#include "PowerMode/PowerModeSessionManager.h"
#include "Platform/WavWriter.h"
#include "Dictation/DictationRecovery.h"
#include "Support/ProcessSignals.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>

namespace settings = talvoro::settings;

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

namespace {
std::atomic<int> signalsToTheTests{0};
void countSignal(int)
{
    ++signalsToTheTests;
}
} // namespace

// A program that has ended has the id 0, and kill(0, …) reaches the test runner's whole group:
// the tests' signals go only to a program that still runs.
TEST(Program, SignalsReachOnlyAProgramThatStillRuns)
{
    struct sigaction counting {};
    counting.sa_handler = countSignal;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGUSR1, &counting, &before), 0);
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForFinished(10000));
    EXPECT_FALSE(talvoro::testing::signalProgram(ended, SIGUSR1));
    EXPECT_FALSE(talvoro::testing::signalProcess(0, SIGUSR1));
    EXPECT_FALSE(talvoro::testing::signalProcess(-1, 0));
    ::sigaction(SIGUSR1, &before, nullptr);
    EXPECT_EQ(signalsToTheTests.load(), 0);

    QProcess running;
    running.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(running.waitForStarted(10000));
    EXPECT_TRUE(talvoro::testing::signalProgram(running, SIGTERM));
    ASSERT_TRUE(running.waitForFinished(10000));
    EXPECT_EQ(running.exitStatus(), QProcess::CrashExit);
}

namespace {
// The program's environment with its log on standard error.
QProcessEnvironment loggingEnvironment(const QTemporaryDir &home)
{
    auto env = privateEnvironment(home);
    env.insert(QStringLiteral("TALVORO_LOG_STDERR"), QStringLiteral("1"));
    return env;
}

// Reads the program's log (started with loggingEnvironment) until its start-up is over: its
// windows are built, the work queued at start has run and the dictation keys are watched (at
// most 30 s, or until it ends). What it logged is added to errors.
bool waitForStartUp(QProcess &program, QString &errors)
{
    const QString over = QStringLiteral("Watching the dictation keys");
    QElapsedTimer waited;
    waited.start();
    while (!errors.contains(over) && program.state() == QProcess::Running && waited.elapsed() < 30000) {
        program.waitForReadyRead(100);
        errors += QString::fromUtf8(program.readAllStandardError());
    }
    return errors.contains(over);
}
} // namespace

TEST(Program, StartsAndExitsCleanlyOnSigterm)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    program.setProcessEnvironment(loggingEnvironment(home));
    program.start(QStringLiteral(TALVORO_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Once its start-up is over, it is asked to stop.
    QString errors;
    ASSERT_TRUE(waitForStartUp(program, errors)) << errors.toStdString();
    talvoro::testing::signalProgram(program, SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

namespace {
struct Finished {
    bool exited = false;
    int exitCode = 0;
    QString errors;
    bool onScreen = false;    // it ran on an X server
    bool dialogShown = false; // the start-up failure dialog appeared
};

QString xdotool(const QStringList &arguments)
{
    QProcess run;
    run.start(QStringLiteral("xdotool"), arguments);
    run.waitForFinished(30000);
    return QString::fromLatin1(run.readAllStandardOutput()).trimmed();
}

// The id of the top-level window of that title, if one is mapped. (Qt's hidden client-leader
// window carries the program's name as its title too: activating it fails after a long wait,
// and a key sent then goes wherever the focus happens to be.)
QString windowTitled(const QString &title)
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QLatin1Char('^') + title + QLatin1Char('$')})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .value(0);
}

// Activates the window and, once it has the keyboard focus, presses key in it once; false when
// the focus never came (within 20 s, or the program ended).
bool pressInWindow(const QProcess &program, const QString &window, const QString &key)
{
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    QElapsedTimer waited;
    waited.start();
    while (xdotool({QStringLiteral("getwindowfocus")}) != window) {
        if (program.state() != QProcess::Running || waited.elapsed() > 20000)
            return false;
        QThread::yieldCurrentThread();
    }
    xdotool({QStringLiteral("key"), key});
    return true;
}

// Runs the program until it exits by itself (at most 20 s). A start-up failure dialog it shows
// on the way is noted and closed with Return, as a user would.
Finished runUntilExit(const QProcessEnvironment &env, const std::function<void()> &childSetup = {})
{
    QProcess program;
    program.setProcessEnvironment(env);
    if (childSetup)
        program.setChildProcessModifier(childSetup);
    program.start(QStringLiteral(TALVORO_PROGRAM), {});
    Finished result;
    if (!program.waitForStarted(10000))
        return result;
    const bool onScreen = env.value(QStringLiteral("QT_QPA_PLATFORM")) != QStringLiteral("offscreen");
    QElapsedTimer waited;
    waited.start();
    // Return is pressed once, when the dialog has the focus.
    while (!program.waitForFinished(100)) {
        if (waited.elapsed() > 20000) {
            program.kill();
            program.waitForFinished(5000);
            return result;
        }
        if (!onScreen || result.dialogShown)
            continue;
        const QString dialog = windowTitled(QStringLiteral("Talvoro cannot start"));
        if (dialog.isEmpty())
            continue;
        result.dialogShown = true;
        pressInWindow(program, dialog, QStringLiteral("Return"));
    }
    result.exited = program.exitStatus() == QProcess::NormalExit;
    result.exitCode = program.exitCode();
    result.errors = QString::fromLocal8Bit(program.readAllStandardError());
    result.onScreen = onScreen;
    return result;
}
} // namespace

// A folder where the store's file should be: no fresh store can take its place, so the
// program says why and stops, and leaves the folder as it was.
TEST(Program, StopsWithMessageWhenAFolderStandsWhereTheStoreShouldBe)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString store = home.filePath(QStringLiteral("data/com.tamsek.Talvoro/default.store"));
    ASSERT_TRUE(QDir().mkpath(store + QStringLiteral("/inside")));

    const Finished run = runUntilExit(privateEnvironment(home));
    ASSERT_TRUE(run.exited) << "the program kept running without its store";
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Failed to create ModelContainer for Transcription: The store \"") +
                                                   store + QStringLiteral("\" is a folder")))
                << run.errors.toStdString();
    if (run.onScreen)
        EXPECT_TRUE(run.dialogShown) << "the failure was told on standard error only";
    EXPECT_TRUE(QFileInfo::exists(store + QStringLiteral("/inside")));
}

// A signal while the failure dialog waits for its OK ends the program, as it does at any
// other time.
TEST(Program, ASignalEndsTheStoreFailureDialog)
{
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "the dialog needs an X server";
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        // A folder where the store should be: a failure no fresh store can mend.
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("data/com.tamsek.Talvoro/default.store"))));

        QProcess program;
        program.setProcessEnvironment(privateEnvironment(home));
        program.start(QStringLiteral(TALVORO_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        QElapsedTimer waited;
        waited.start();
        // The id as first found: a search while other windows come and go can miss it once.
        QString dialog;
        while ((dialog = windowTitled(QStringLiteral("Talvoro cannot start"))).isEmpty() && waited.elapsed() < 20000 &&
               !program.waitForFinished(100)) {
        }
        ASSERT_EQ(program.state(), QProcess::Running) << "no dialog: " << program.readAllStandardError().toStdString();
        ASSERT_FALSE(dialog.isEmpty());
        talvoro::testing::signalProgram(program, signal);
        const bool ended = program.waitForFinished(10000);
        if (!ended) {
            program.kill();
            program.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << "the dialog stayed after the signal: " << program.readAllStandardError().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), EXIT_FAILURE); // the start failed, as when the dialog is closed
    }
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
    if (run.onScreen)
        EXPECT_TRUE(run.dialogShown);
}

// What a run killed during a dictation left behind, under an earlier version's second data
// folder: the next start moves the store into the one data folder and keeps both dictations as
// failed records, to be transcribed again.
TEST(Program, AStartMovesTheOldStoreAndKeepsInterruptedDictations)
{
    using talvoro::DictationRecovery;
    using talvoro::Transcription;
    using talvoro::TranscriptionStatus;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QUuid cutOffId;
    const QString oldFolder = home.filePath(QStringLiteral("data/com.tamsek.talvoro"));
    const QString folder = home.filePath(QStringLiteral("data/com.tamsek.Talvoro"));
    {
        ASSERT_TRUE(QDir().mkpath(oldFolder));
        auto store = talvoro::platform::ModelContainer::open(
            {oldFolder + QStringLiteral("/default.store"), {&Transcription::schema()}});
        ASSERT_TRUE(store.hasValue());
        auto cutOff = Transcription::make(
            QDateTime::currentDateTime(), QString(), 2.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, TranscriptionStatus::pending);
        cutOffId = cutOff->id();
        store.value()->mainContext().insert(cutOff);
        // A finished file transcription, stored as "pending" as those are.
        store.value()->mainContext().insert(Transcription::make(
            QDateTime::currentDateTime().addSecs(-60), QStringLiteral("from a file"), 2.0, std::nullopt,
            QStringLiteral("file:///tmp/transcribed_X.wav"), QStringLiteral("Large v3"), std::nullopt, std::nullopt,
            0.5, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, TranscriptionStatus::pending));
        ASSERT_TRUE(store.value()->mainContext().save().hasValue());
    }
    const QString recordings = folder + QStringLiteral("/Recordings");
    ASSERT_TRUE(QDir().mkpath(recordings));
    DictationRecovery::markTranscriptionStarted(recordings, cutOffId);
    const QString recording = recordings + QStringLiteral("/CUT-OFF.wav");
    {
        QFile wav(recording);
        ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
        wav.write(talvoro::platform::WavWriter::header(16000, 1, 0)); // the header of a recording just begun
        wav.write(QByteArray(48000, '\x02'));
    }
    DictationRecovery::markRecordingStarted(recording);

    const QString marker = recordings + QLatin1Char('/') + DictationRecovery::markerFileName;
    // Two runs, each ended by SIGTERM once its start-up (and the recovery in it) is over.
    for (int run = 0; run < 2; ++run) {
        QProcess program;
        program.setProcessEnvironment(loggingEnvironment(home));
        program.start(QStringLiteral(TALVORO_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        QString errors;
        ASSERT_TRUE(waitForStartUp(program, errors)) << errors.toStdString();
        talvoro::testing::signalProgram(program, SIGTERM);
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_FALSE(QFile::exists(marker));
        EXPECT_TRUE(QDir(recordings).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden).isEmpty());
    }

    EXPECT_FALSE(QFileInfo::exists(oldFolder));
    auto store = talvoro::platform::ModelContainer::open({folder + QStringLiteral("/default.store"),
                                                           {&Transcription::schema()}});
    ASSERT_TRUE(store.hasValue());
    talvoro::platform::FetchDescriptor all;
    all.sortBy = {talvoro::platform::SortDescriptor::forward(QStringLiteral("timestamp"))};
    auto rows = store.value()->mainContext().fetch<Transcription>(all).value();
    ASSERT_EQ(rows.size(), 3);
    // The finished result survives both starts untouched.
    EXPECT_EQ(rows.first()->text(), QStringLiteral("from a file"));
    EXPECT_EQ(rows.first()->transcriptionStatus(), QStringLiteral("pending"));
    rows.removeFirst();
    QStringList texts;
    for (const auto &row : rows) {
        EXPECT_EQ(row->transcriptionStatus(), QStringLiteral("failed"));
        texts << row->text();
    }
    texts.sort();
    QStringList expected{DictationRecovery::stoppedDuringRecording, DictationRecovery::stoppedDuringTranscription};
    expected.sort();
    EXPECT_EQ(texts, expected);
    const auto kept = std::find_if(rows.cbegin(), rows.cend(), [](const auto &row) { return row->audioFileURL(); });
    ASSERT_NE(kept, rows.cend());
    EXPECT_EQ(QUrl(*(*kept)->audioFileURL()).toLocalFile(), recording);
    EXPECT_NEAR((*kept)->duration(), 1.5, 1e-6);
}

// An earlier version was killed while a Power Mode was in force: the next start puts the
// settings it replaced back, and only then lets go of the record of them; the language it
// wrote for a user who never chose one goes, and the configuration it noted as active no longer
// names later dictations.
TEST(Program, PutsBackWhatAPowerModeChangedBeforeACrash)
{
    using talvoro::PowerModeSession;
    using talvoro::PowerModeSessionManager;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString settingsFile = home.filePath(QStringLiteral("config/com.tamsek.talvoro/settings.json"));
    {
        auto settings = talvoro::platform::Settings::makeFileStore(settingsFile);
        // As the Power Mode left them.
        settings->setBool(QStringLiteral("isAIEnhancementEnabled"), true);
        settings->setBool(QStringLiteral("useScreenCaptureContext"), true);
        settings->setString(QStringLiteral("SelectedLanguage"), QStringLiteral("de"));
        settings->setString(settings::activeConfigurationId, QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001"));
        PowerModeSession session; // the user had set no language
        session.startTime = QDateTime::currentDateTimeUtc();
        settings->setData(settings::powerModeActiveSession,
                          QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact));
    }
    QProcess program;
    program.setProcessEnvironment(loggingEnvironment(home));
    program.start(QStringLiteral(TALVORO_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QString errors;
    ASSERT_TRUE(waitForStartUp(program, errors)) << errors.toStdString();
    // The recovery has run once the session's record has left the file (read as bytes: a
    // settings store opened here could set aside a file caught mid-write).
    const auto recorded = [&] {
        QFile file(settingsFile);
        return !file.open(QIODevice::ReadOnly) || file.readAll().contains(settings::powerModeActiveSession.name);
    };
    QElapsedTimer waited;
    waited.start();
    while (recorded() && program.state() == QProcess::Running && waited.elapsed() < 30000)
        program.waitForFinished(20);
    ASSERT_EQ(program.state(), QProcess::Running) << errors.toStdString();
    talvoro::testing::signalProgram(program, SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));

    auto settings = talvoro::platform::Settings::makeFileStore(settingsFile);
    EXPECT_FALSE(settings->contains(settings::powerModeActiveSession));
    EXPECT_FALSE(settings->boolValue(QStringLiteral("isAIEnhancementEnabled"), true));
    EXPECT_FALSE(settings->boolValue(QStringLiteral("useScreenCaptureContext"), true));
    EXPECT_FALSE(settings->contains(QStringLiteral("SelectedLanguage")));
    EXPECT_FALSE(settings->contains(settings::activeConfigurationId));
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
    const QString folder = home.filePath(QStringLiteral("data/com.tamsek.Talvoro"));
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
    talvoro::testing::signalProgram(program, SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
}

TEST(Program, AFileSizeLimitIsAnErrorNotASignal)
{
    // With writes limited to 16 KB (ulimit -f 32) the store cannot be set up: the program
    // says so and stops instead of being killed by SIGXFSZ.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const Finished run = runUntilExit(privateEnvironment(home), [] {
        const struct rlimit limit {16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_TRUE(run.exited) << "the program kept running without its store, or a signal ended it: "
                            << run.errors.toStdString();
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Failed to create ModelContainer for Transcription: ")))
        << run.errors.toStdString();
}

TEST(Program, OpensMediaDecodingMatrixAndTextRecognitionLibrariesOnlyWhenNeeded)
{
    // Up to its first window the program decodes no media file, multiplies no matrix and reads
    // no screen text: FFmpeg, OpenBLAS and Tesseract (and all that they bring) stay unopened.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    program.setProcessEnvironment(loggingEnvironment(home));
    program.start(QStringLiteral(TALVORO_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Its first window is built once its start-up is over.
    QString errors;
    ASSERT_TRUE(waitForStartUp(program, errors)) << errors.toStdString();
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libQt6Core")); // the file lists the program's libraries
    for (const char *library : {"libavformat", "libavcodec", "libswresample", "libavutil", "libopenblas", "libtesseract"})
        EXPECT_FALSE(mapped.contains(library)) << library;
    talvoro::testing::signalProgram(program, SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
}

namespace {
// Polls until `done` holds or the program ends (at most 30 s).
bool waitWhileRunning(QProcess &program, const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (program.state() != QProcess::Running || waited.elapsed() > 30000)
            return false;
        program.waitForFinished(100);
    }
    return true;
}

void stop(QProcess &program)
{
    talvoro::testing::signalProgram(program, SIGTERM);
    if (!program.waitForFinished(15000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}
} // namespace

// A store whose last page was overwritten: the program starts, sets the damaged file aside,
// says so, and the record it makes at start (for a recording a crash cut off) goes into a
// fresh store instead of failing as "malformed", beside the old records that still read.
TEST(Program, ADamagedStoreIsSetAsideAndNewRecordsGoIntoAFreshOne)
{
    using talvoro::DictationRecovery;
    using talvoro::Transcription;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(QStringLiteral("data/com.tamsek.Talvoro"));
    const QString storePath = folder + QStringLiteral("/default.store");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Recordings")));
    {
        auto store = talvoro::platform::ModelContainer::open({storePath, {&Transcription::schema()}});
        ASSERT_TRUE(store.hasValue());
        for (int i = 0; i < 400; ++i)
            store.value()->mainContext().insert(Transcription::make(
                QDateTime::currentDateTime().addSecs(-i), QStringLiteral("Old record %1 ").arg(i).repeated(20), 2.0,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, talvoro::TranscriptionStatus::completed));
        ASSERT_TRUE(store.value()->mainContext().save().hasValue());
    }
    qint64 damagedSize = 0;
    {
        QFile file(storePath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        damagedSize = file.size();
        ASSERT_TRUE(file.seek(file.size() - 4096));
        ASSERT_EQ(file.write(QByteArray(4096, '\xA5')), 4096);
    }
    const QString recording = folder + QStringLiteral("/Recordings/CUT-OFF.wav");
    {
        QFile wav(recording);
        ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
        wav.write(talvoro::platform::WavWriter::header(16000, 1, 0));
        wav.write(QByteArray(48000, '\x02'));
    }
    DictationRecovery::markRecordingStarted(recording);

    QProcess program;
    program.setProcessEnvironment(privateEnvironment(home));
    program.start(QStringLiteral(TALVORO_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto setAside = [&] {
        return QDir(folder).entryList({QStringLiteral("default.store.damaged-*")}, QDir::Files);
    };
    const auto freshRows = [&]() -> qint64 {
        auto reader = talvoro::platform::StoreReader::open(storePath);
        if (!reader)
            return -1;
        auto rows = (*reader)->count(Transcription::schema(),
                                     talvoro::platform::Predicate::isNotNull(QStringLiteral("audioFileURL")));
        return rows ? *rows : -1;
    };
    const bool done = waitWhileRunning(program, [&] { return !setAside().isEmpty() && freshRows() >= 1; });
    const bool running = program.state() == QProcess::Running;
    if (running)
        stop(program);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    ASSERT_TRUE(done && running) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("damaged"))) << errors.toStdString();

    // The damaged file is kept whole beside the fresh store; the fresh store is sound and holds
    // the old records that still read and the new record, naming the cut-off recording.
    // The file, and the journal files that went aside with it.
    const QStringList aside = setAside();
    ASSERT_FALSE(aside.isEmpty());
    for (const QString &name : aside)
        EXPECT_TRUE(name == aside.first() || name == aside.first() + QStringLiteral("-wal") ||
                    name == aside.first() + QStringLiteral("-shm"))
            << name.toStdString();
    EXPECT_EQ(QFileInfo(folder + QLatin1Char('/') + aside.first()).size(), damagedSize);
    auto store = talvoro::platform::ModelContainer::open({storePath, {&Transcription::schema()}});
    ASSERT_TRUE(store.hasValue());
    EXPECT_TRUE(store.value()->checkIntegrity()->isEmpty());
    const auto rows = store.value()->mainContext().fetch<Transcription>().value();
    ASSERT_GE(rows.size(), 2);
    EXPECT_LE(rows.size(), 401);
    QStringList recordings;
    for (const auto &row : rows) {
        if (row->audioFileURL())
            recordings << QUrl(*row->audioFileURL()).toLocalFile();
        else
            EXPECT_TRUE(row->text().startsWith(QStringLiteral("Old record "))) << row->text().toStdString();
    }
    EXPECT_EQ(recordings, QStringList{recording});
}

// A settings file cut off in the middle: the program keeps every setting before the cut (so
// a finished onboarding stays finished), writes them back, keeps the damaged file beside it and
// names it.
TEST(Program, ATruncatedSettingsFileKeepsTheSettingsThatStillRead)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString configFolder = home.filePath(QStringLiteral("config/com.tamsek.talvoro"));
    ASSERT_TRUE(QDir().mkpath(configFolder));
    const QString settingsPath = configFolder + QStringLiteral("/settings.json");
    const QByteArray whole =
        "{\n    \"format\": \"com.tamsek.talvoro.settings\",\n    \"values\": {\n"
        "        \"CustomModelName\": {\n            \"type\": \"string\",\n            \"value\": \"my-model\"\n        },\n"
        "        \"hasCompletedOnboarding\": {\n            \"type\": \"bool\",\n            \"value\": true\n        },\n"
        "        \"zzLast\": {\n            \"type\": \"string\",\n            \"value\": \"cut off here\"\n        }\n"
        "    },\n    \"version\": 1\n}\n";
    const QByteArray truncated = whole.left(whole.indexOf("cut off"));
    {
        QFile file(settingsPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(truncated);
    }
    QProcess program;
    program.setProcessEnvironment(loggingEnvironment(home));
    program.start(QStringLiteral(TALVORO_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto aside = [&] {
        return QDir(configFolder).entryList({QStringLiteral("settings.json.corrupt-*")}, QDir::Files);
    };
    // Its start-up over, the settings it kept are written back.
    QString errors;
    ASSERT_TRUE(waitForStartUp(program, errors)) << errors.toStdString();
    EXPECT_TRUE(waitWhileRunning(program, [&] { return !aside().isEmpty() && QFile::exists(settingsPath); }));
    ASSERT_EQ(program.state(), QProcess::Running) << errors.toStdString();
    stop(program);
    errors += QString::fromLocal8Bit(program.readAllStandardError());

    ASSERT_EQ(aside().size(), 1);
    QFile kept(configFolder + QLatin1Char('/') + aside().first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), truncated);
    EXPECT_TRUE(errors.contains(kept.fileName())) << errors.toStdString();
    auto settings = talvoro::platform::Settings::makeFileStore(settingsPath);
    EXPECT_EQ(settings->optionalBool(QStringLiteral("hasCompletedOnboarding")), true);
    EXPECT_EQ(settings->optionalString(QStringLiteral("CustomModelName")), QStringLiteral("my-model"));
    EXPECT_FALSE(settings->loadProblem());
}

// Ctrl+Q quits the program from its window, in the first-run flow and in the main content,
// with no tray on the desktop to offer Quit.
TEST(Program, CtrlQQuitsFromItsWindowWithoutATray)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server ($DISPLAY)";
    struct Case {
        bool onboardingDone;
        QString title;
    };
    for (const Case &c : {Case{false, QStringLiteral("Talvoro Onboarding")}, Case{true, QStringLiteral("Talvoro")}}) {
        SCOPED_TRACE(c.title.toStdString());
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        {
            auto settings = talvoro::platform::Settings::makeFileStore(
                home.filePath(QStringLiteral("config/com.tamsek.talvoro/settings.json")));
            settings->setBool(QStringLiteral("hasCompletedOnboarding"), c.onboardingDone);
        }
        QProcess program;
        program.setProcessEnvironment(privateEnvironment(home));
        program.start(QStringLiteral(TALVORO_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        QString window;
        QElapsedTimer waited;
        waited.start();
        while (window.isEmpty() && waited.elapsed() < 20000 && !program.waitForFinished(200))
            window = windowTitled(c.title);
        ASSERT_FALSE(window.isEmpty()) << program.readAllStandardError().toStdString();
        // One press, once the window has the focus.
        ASSERT_TRUE(pressInWindow(program, window, QStringLiteral("ctrl+q")))
            << "the window never got the focus: " << program.readAllStandardError().toStdString();
        const bool ended = program.waitForFinished(20000);
        if (!ended) {
            talvoro::testing::signalProgram(program, SIGTERM);
            program.waitForFinished(10000);
        }
        ASSERT_TRUE(ended) << "Ctrl+Q left the program running";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    }
}
