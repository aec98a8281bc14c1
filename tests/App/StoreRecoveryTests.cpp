// The real program with its history store in trouble at start: a file that cannot be used, a
// store another program holds locked, and a second instance on the same data folder that
// cannot reach the first one.

#include "Models/Transcription.h"
#include "Platform/PersistentStore.h"
#include "Platform/WavWriter.h"
#include "Dictation/DictationRecovery.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

#include <csignal>
#include <sqlite3.h>

using talvoro::Transcription;

namespace {

using namespace programrun;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A closed store with a few hundred records.
QByteArray storeOfRecords(const QString &folder)
{
    const QString path = folder + QStringLiteral("/records.store");
    {
        auto store = talvoro::platform::ModelContainer::open({path, {&Transcription::schema()}});
        EXPECT_TRUE(store);
        if (!store)
            return {};
        for (int i = 0; i < 400; ++i)
            store.value()->mainContext().insert(Transcription::make(
                QDateTime::currentDateTime().addSecs(-i), QStringLiteral("Old record %1 ").arg(i).repeated(20), 2.0,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, talvoro::TranscriptionStatus::completed));
        EXPECT_TRUE(store.value()->mainContext().save());
    }
    const QByteArray bytes = readFile(path);
    QFile::remove(path);
    return bytes;
}

qint64 storedRows(const QString &path)
{
    auto reader = talvoro::platform::StoreReader::open(path);
    if (!reader)
        return -1;
    auto rows = (*reader)->count(Transcription::schema());
    return rows ? *rows : -1;
}

const QString waitingTitle = QStringLiteral("Talvoro: waiting for the history store");
const QString recoveringTitle = QStringLiteral("Talvoro: recovering the history store");

void runSql(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // The store's search triggers fold the texts they index; plain text is enough here.
    sqlite3_create_function_v2(
        db, "tv_fold", -1, SQLITE_UTF8, nullptr,
        [](sqlite3_context *context, int, sqlite3_value **args) { sqlite3_result_value(context, args[0]); }, nullptr,
        nullptr, nullptr);
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

QByteArray hashOf(const QString &path)
{
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256);
}

} // namespace

// A store file the program cannot use, as a user's disk or another program leaves it: the
// program starts, the whole file is kept beside a fresh store under a name that says when, and
// the message names it in full. Nothing asks the user to move files by hand.
TEST(StoreRecovery, AnUnusableStoreGoesAsideWholeAndTheProgramStartsOnAFreshOne)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QByteArray sound = storeOfRecords(scratch.path());
    ASSERT_GT(sound.size(), 40 * 4096);
    const auto lastPage = [&](char fill) {
        return QByteArray(sound).replace(sound.size() - 4096, 4096, QByteArray(4096, fill));
    };
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const QList<Case> cases = {
        {"not SQLite", QByteArray(4096, 'x')},
        {"the header zeroed", QByteArray(sound).replace(0, 100, QByteArray(100, '\0'))},
        {"cut to half its length", sound.left(sound.size() / 2)},
        {"the last page overwritten", lastPage('\xA5')},
        {"the last page zeroed", lastPage('\0')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString folder = home.filePath(QStringLiteral("data/com.tamsek.Talvoro"));
        const QString store = folder + QStringLiteral("/default.store");
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            QFile file(store);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        const auto setAside = [&] {
            return QDir(folder).entryList({QStringLiteral("default.store.damaged-*")}, QDir::Files);
        };
        Program program(privateEnvironment(home));
        const bool started = program.waitFor([&] {
            return program.storeOpened() && !setAside().isEmpty() && program.errors().contains(setAside().first());
        });
        EXPECT_TRUE(program.running());
        EXPECT_EQ(program.stop(), 0) << program.errors().toStdString();
        ASSERT_TRUE(started) << program.errors().toStdString();

        // Only the file and its own journal files went aside, the file unchanged.
        const QStringList aside = setAside();
        ASSERT_FALSE(aside.isEmpty());
        for (const QString &name : aside)
            EXPECT_TRUE(name.startsWith(aside.first())) << name.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^default\\.store\\.damaged-\\d{8}-\\d{6}$"))
                        .match(aside.first())
                        .hasMatch())
            << aside.first().toStdString();
        EXPECT_EQ(readFile(folder + QLatin1Char('/') + aside.first()), c.bytes);
        // The fresh store is sound; it holds what still read of the old one, never more.
        auto fresh = talvoro::platform::ModelContainer::open({store, {&Transcription::schema()}});
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(fresh.value()->checkIntegrity()->isEmpty());
        EXPECT_LE(*fresh.value()->mainContext().fetchCount<Transcription>(), 400);
    }
}

// A store of 2,000 dictations with some pages in the middle overwritten: the program starts
// with a fresh store that holds nearly all of them, each with its recording, says how many
// were copied and how many could not be read, and leaves the damaged file as it found it.
TEST(StoreRecovery, TheRecordsThatStillReadAreInTheFreshStoreWithTheirRecordings)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(QStringLiteral("data/com.tamsek.Talvoro"));
    const QString store = folder + QStringLiteral("/default.store");
    ASSERT_TRUE(QDir().mkpath(folder));
    constexpr int total = 2000;
    {
        auto made = talvoro::platform::ModelContainer::open({store, {&Transcription::schema()}});
        ASSERT_TRUE(made);
        for (int i = 0; i < total; ++i)
            made.value()->mainContext().insert(Transcription::make(
                QDateTime::currentDateTime().addSecs(-i), QStringLiteral("Old dictation %1").arg(i), 2.0, std::nullopt,
                QUrl::fromLocalFile(folder + QStringLiteral("/Recordings/%1.wav").arg(i)).toString(QUrl::FullyEncoded),
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, talvoro::TranscriptionStatus::completed));
        ASSERT_TRUE(made.value()->mainContext().save());
    }
    QByteArray bytes = readFile(store);
    const qint64 pages = bytes.size() / 4096;
    ASSERT_GE(pages, 60);
    for (const qint64 page : {pages / 3, pages / 2, pages / 2 + 1})
        bytes.replace(page * 4096, 4096, QByteArray(4096, '\xA5'));
    {
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    const QByteArray damagedHash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);

    const QRegularExpression counts(
        QStringLiteral("(\\d+) records that still read were copied from \"[^\"]+\"; (\\d+) could not be read"));
    Program program(privateEnvironment(home));
    QRegularExpressionMatch told;
    const bool started = program.waitFor([&] {
        told = counts.match(program.errors());
        return program.storeOpened() && told.hasMatch();
    });
    EXPECT_TRUE(program.running());
    EXPECT_EQ(program.stop(), 0) << program.errors().toStdString();
    ASSERT_TRUE(started) << program.errors().toStdString();

    const QStringList aside = QDir(folder).entryList({QStringLiteral("default.store.damaged-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
    EXPECT_TRUE(program.errors().contains(aside.first()));
    EXPECT_EQ(QCryptographicHash::hash(readFile(folder + QLatin1Char('/') + aside.first()), QCryptographicHash::Sha256),
              damagedHash);

    const qint64 copied = told.captured(1).toLongLong();
    const qint64 unread = told.captured(2).toLongLong();
    EXPECT_GT(unread, 0);
    EXPECT_GE(copied, total * 9 / 10);
    EXPECT_EQ(copied + unread, total);
    auto fresh = talvoro::platform::ModelContainer::open({store, {&Transcription::schema()}});
    ASSERT_TRUE(fresh);
    const auto records = fresh.value()->mainContext().fetch<Transcription>();
    ASSERT_TRUE(records);
    EXPECT_EQ(records->size(), copied);
    for (const auto &record : *records) {
        const QString number = record->text().section(QLatin1Char(' '), 2);
        EXPECT_EQ(record->audioFileURL(),
                  QUrl::fromLocalFile(folder + QStringLiteral("/Recordings/%1.wav").arg(number)).toString(QUrl::FullyEncoded))
            << record->text().toStdString();
    }
}

// A store whose table was replaced by a view with an endless recursive query, as a damaged or
// hostile file may hold: the recovery reads only the program's own tables and never runs the
// file's SQL, so the program starts within moments with a fresh store, says that nothing could
// be copied and that how many records were lost is not known, and keeps the file as it was.
TEST(StoreRecovery, ATableReplacedByARecursiveViewIsNotRunAndTheProgramStarts)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(QStringLiteral("data/com.tamsek.Talvoro"));
    const QString store = folder + QStringLiteral("/default.store");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(storeOfRecords(folder));
    }
    runSql(store, "DROP TABLE Transcription; CREATE VIEW Transcription AS WITH RECURSIVE r(n) AS (SELECT 1 UNION "
                  "ALL SELECT n + 1 FROM r) SELECT n AS _pk, randomblob(4096) AS text FROM r ORDER BY n");
    const QByteArray damaged = hashOf(store);

    Program program(privateEnvironment(home));
    QElapsedTimer took;
    took.start();
    const QString told = QStringLiteral("0 records that still read were copied from");
    const bool started = program.waitFor([&] { return program.storeOpened() && program.errors().contains(told); });
    const qint64 elapsed = took.elapsed();
    EXPECT_TRUE(program.running());
    EXPECT_EQ(program.stop(), 0) << program.errors().toStdString();
    ASSERT_TRUE(started) << program.errors().toStdString();
    EXPECT_LT(elapsed, 5000) << "the start hung on the file's own query";
    EXPECT_TRUE(program.errors().contains(told + QStringLiteral(" \"")) &&
                program.errors().contains(QStringLiteral("the rest could not be read")))
        << program.errors().toStdString();

    // The file as it was (with the journal files its opening made beside it).
    const QStringList aside = QDir(folder).entryList({QStringLiteral("default.store.damaged-*")}, QDir::Files);
    ASSERT_FALSE(aside.isEmpty());
    for (const QString &name : aside)
        EXPECT_TRUE(name == aside.first() || name == aside.first() + QStringLiteral("-wal") ||
                    name == aside.first() + QStringLiteral("-shm"))
            << name.toStdString();
    EXPECT_EQ(hashOf(folder + QLatin1Char('/') + aside.first()), damaged);
    EXPECT_EQ(storedRows(store), 0);
}

// A SIGTERM while what still reads of a damaged store is being copied: the program ends at once
// and nothing is written into either file: the damaged store is where it was, as it was, and
// no fresh store is left beside it. The next start copies it all.
TEST(StoreRecovery, ASigtermWhileRecoveringEndsTheProgramAndChangesNothing)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const auto env = privateEnvironment(home);
    const QString folder = home.filePath(QStringLiteral("data/com.tamsek.Talvoro"));
    const QString store = folder + QStringLiteral("/default.store");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        auto made = talvoro::platform::ModelContainer::open({store, {&Transcription::schema()}});
        ASSERT_TRUE(made);
    }
    // Enough rows that the copy takes a while; then a page of them overwritten.
    constexpr qint64 total = 300000;
    runSql(store, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000) "
                  "INSERT INTO Transcription (id, text, timestamp, duration, transcriptionStatus) "
                  "SELECT printf('%08X-0000-4000-8000-%012X', i, i), 'Dictation ' || i, 1700000000000 + i, 1.0, "
                  "'completed' FROM n");
    {
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(file.size() / 4096 / 3 * 4096));
        ASSERT_EQ(file.write(QByteArray(4096, '\xA5')), 4096);
    }
    const QByteArray damaged = hashOf(store);
    const auto storeFiles = [&] { return QDir(folder).entryList({QStringLiteral("default.store*")}, QDir::Files); };

    {
        Program program(env);
        QString window = QStringLiteral("none");
        const bool copying = program.waitFor([&] {
            if (!program.errors().contains(QStringLiteral("What still reads of it is copied into a fresh store")))
                return false;
            if (onScreen(env))
                window = windowTitled(recoveringTitle); // shown once the copy takes a moment
            return !window.isEmpty();
        });
        QElapsedTimer took;
        took.start();
        const int status = program.stop();
        const qint64 elapsed = took.elapsed();
        ASSERT_TRUE(copying) << program.errors().toStdString();
        ASSERT_FALSE(program.errors().contains(QStringLiteral("records that still read were copied")))
            << "the copy ended before the signal came";
        EXPECT_EQ(status, 0) << program.errors().toStdString();
        EXPECT_LT(elapsed, 5000) << "the copy held up the end";
        EXPECT_FALSE(program.storeOpened());
    }
    EXPECT_EQ(storeFiles(), QStringList{QStringLiteral("default.store")});
    EXPECT_EQ(hashOf(store), damaged);

    Program again(env);
    const QRegularExpression counts(
        QStringLiteral("(\\d+) records that still read were copied from \"[^\"]+\"; (\\d+) could not be read"));
    QRegularExpressionMatch told;
    const bool recovered = again.waitFor([&] {
        told = counts.match(again.errors());
        return again.storeOpened() && told.hasMatch();
    });
    EXPECT_EQ(again.stop(), 0) << again.errors().toStdString();
    ASSERT_TRUE(recovered) << again.errors().toStdString();
    EXPECT_EQ(told.captured(1).toLongLong() + told.captured(2).toLongLong(), total);
    EXPECT_GT(told.captured(1).toLongLong(), total * 9 / 10);
}

// Another program holds the store's lock when Talvoro starts: it says it waits (a window and a
// line on standard error) instead of failing, and opens the store once the lock is gone, with
// every record in it.
TEST(StoreRecovery, WaitsForALockedStoreAndOpensItOnceFree)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(QStringLiteral("data/com.tamsek.Talvoro"));
    const QString store = folder + QStringLiteral("/default.store");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray records = storeOfRecords(folder);
    {
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(records);
    }
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(store).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    const auto env = privateEnvironment(home);
    Program program(env);
    const bool toldWaiting = program.waitFor([&] {
        return program.errors().contains(QStringLiteral("Waiting for the history store")) &&
               (!onScreen(env) || !windowTitled(waitingTitle).isEmpty());
    });
    EXPECT_TRUE(toldWaiting) << program.errors().toStdString();
    EXPECT_FALSE(program.storeOpened());
    EXPECT_TRUE(program.running());

    sqlite3_close(other);
    const bool opened =
        program.waitFor([&] { return program.storeOpened() && (!onScreen(env) || windowTitled(waitingTitle).isEmpty()); });
    EXPECT_TRUE(program.running());
    EXPECT_EQ(program.stop(), 0) << program.errors().toStdString();
    ASSERT_TRUE(opened) << program.errors().toStdString();
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.damaged-*")}).isEmpty());
    EXPECT_EQ(storedRows(store), 400);
}

// While it waits, the user can still quit: the window's Quit, or a signal.
TEST(StoreRecovery, QuittingWhileWaitingForTheStoreEndsTheProgram)
{
    for (const bool byWindow : {true, false}) {
        SCOPED_TRACE(byWindow ? "the window's Quit" : "SIGTERM");
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const auto env = privateEnvironment(home);
        if (byWindow && !onScreen(env))
            continue; // the window needs an X server
        const QString folder = home.filePath(QStringLiteral("data/com.tamsek.Talvoro"));
        const QString store = folder + QStringLiteral("/default.store");
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            auto made = talvoro::platform::ModelContainer::open({store, {&Transcription::schema()}});
            ASSERT_TRUE(made);
        }
        sqlite3 *other = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(store).constData(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

        Program program(env);
        QString window;
        const bool waiting = program.waitFor([&] {
            if (!program.errors().contains(QStringLiteral("Waiting for the history store")))
                return false;
            window = onScreen(env) ? windowTitled(waitingTitle) : QStringLiteral("none");
            return !window.isEmpty();
        });
        if (waiting && byWindow) {
            pressKeyIn(window, QStringLiteral("Return")); // Quit is the window's default button
            EXPECT_TRUE(program.waitForExit());
        }
        const int status = program.stop();
        sqlite3_close(other);
        ASSERT_TRUE(waiting) << program.errors().toStdString();
        EXPECT_EQ(status, 0) << program.errors().toStdString();
        EXPECT_FALSE(program.storeOpened());
    }
}

// Two instances on one data folder, each in a desktop session of its own (two session buses),
// so the second cannot hand its start to the first. The second says so and ends, and leaves
// the first one's running recording alone: no start-up recovery turns it into a failed record
// while it is still being made.
TEST(StoreRecovery, ASecondInstanceThatCannotReachTheFirstEndsAndLeavesItsRecordingAlone)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const auto env = privateEnvironment(home);
    const QString folder = home.filePath(QStringLiteral("data/com.tamsek.Talvoro"));
    Program first(env);
    // Its start-up recovery has run once the recording state is reset.
    ASSERT_TRUE(first.waitFor([&] {
        return first.errors().contains(QStringLiteral("Resetting recording state on launch"));
    })) << first.errors().toStdString();

    // As the first instance leaves things while it records.
    const QString recordings = folder + QStringLiteral("/Recordings");
    ASSERT_TRUE(QDir().mkpath(recordings));
    const QString recording = recordings + QStringLiteral("/RECORDING.wav");
    QByteArray wav = talvoro::platform::WavWriter::header(16000, 1, 0);
    wav += QByteArray(32000, '\x01');
    {
        QFile file(recording);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wav);
    }
    talvoro::DictationRecovery::markRecordingStarted(recording);
    const QString marker = recordings + QLatin1Char('/') + talvoro::DictationRecovery::markerFileName;
    const QByteArray markerBytes = readFile(marker);
    ASSERT_FALSE(markerBytes.isEmpty());

    // A session bus of its own for the second start, with no services to start.
    QTemporaryDir busFolder;
    ASSERT_TRUE(busFolder.isValid());
    const QString config = busFolder.filePath(QStringLiteral("bus.conf"));
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(busFolder.path())
                       .toUtf8());
    }
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted(10000));
    QString address;
    QElapsedTimer waited;
    waited.start();
    while (address.isEmpty() && waited.elapsed() < 20000 && bus.state() == QProcess::Running) {
        bus.waitForReadyRead(100);
        if (bus.canReadLine())
            address = QString::fromUtf8(bus.readLine()).trimmed();
    }
    ASSERT_FALSE(address.isEmpty()) << bus.readAllStandardError().toStdString();

    auto otherSession = env;
    otherSession.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    Program second(otherSession);
    const QString dialogTitle = QStringLiteral("Talvoro is already running");
    bool dialogShown = false;
    if (onScreen(otherSession)) {
        QString dialog;
        dialogShown = second.waitFor([&] { return !(dialog = windowTitled(dialogTitle)).isEmpty(); });
        if (dialogShown)
            pressKeyIn(dialog, QStringLiteral("Return"));
    }
    const bool ended = second.waitForExit();
    const int secondStatus = second.stop();
    const qint64 busPid = bus.processId();
    if (busPid > 0)
        ::kill(static_cast<pid_t>(busPid), SIGTERM);
    bus.waitForFinished(10000);

    EXPECT_TRUE(first.running()) << first.errors().toStdString();
    const int firstStatus = first.stop();
    ASSERT_TRUE(ended) << "the second instance kept running: " << second.errors().toStdString();
    EXPECT_EQ(secondStatus, EXIT_FAILURE);
    EXPECT_TRUE(second.errors().contains(QStringLiteral("Talvoro is already running with the data folder ") +
                                         QDir::toNativeSeparators(folder)))
        << second.errors().toStdString();
    if (onScreen(otherSession))
        EXPECT_TRUE(dialogShown) << "the user was told on standard error only";
    EXPECT_FALSE(second.storeOpened());
    EXPECT_EQ(firstStatus, 0) << first.errors().toStdString();

    // The recording and its marker are as the first instance left them, and no record was made.
    EXPECT_EQ(readFile(marker), markerBytes);
    EXPECT_EQ(readFile(recording), wav);
    EXPECT_EQ(storedRows(folder + QStringLiteral("/default.store")), 0);
}
