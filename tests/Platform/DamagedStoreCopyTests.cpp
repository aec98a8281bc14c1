// Copying what still reads of a damaged store file: the file is only read and its own SQL never
// runs, the work is bounded by counted steps, and a stop leaves the fresh store as it was.

#include "Models/Transcription.h"
#include "Platform/PersistentStore.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace talvoro;
using namespace talvoro::platform;

namespace {

constexpr int storedRecords = 60;

QByteArray hashOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

// A closed store of `count` records "Record <i>".
void makeStore(const QString &path, int count)
{
    auto store = ModelContainer::open({path, {&Transcription::schema()}});
    ASSERT_TRUE(store) << store.error().message.toStdString();
    for (int i = 0; i < count; ++i)
        (*store)->mainContext().insert(Transcription::make(QDateTime::fromSecsSinceEpoch(1'700'000'000 + i),
                                                           QStringLiteral("Record %1").arg(i), 1.0, std::nullopt,
                                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                           std::nullopt, std::nullopt));
    ASSERT_TRUE((*store)->mainContext().save());
}

void runSql(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    // One file, as a damaged store is found.
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

// The table's columns as SQL, with one of them replaced.
QString columnsWith(const QString &name, const QString &definition)
{
    QStringList columns;
    for (const Column &column : Transcription::schema().columns)
        columns << (column.name == name ? definition : QLatin1Char('"') + column.name + QLatin1Char('"'));
    return columns.join(QStringLiteral(", "));
}

QString columnNamesWithout(const QString &name)
{
    QStringList columns;
    for (const Column &column : Transcription::schema().columns)
        if (column.name != name)
            columns << QLatin1Char('"') + column.name + QLatin1Char('"');
    return columns.join(QStringLiteral(", "));
}

qint64 rowsIn(const QString &path)
{
    auto reader = StoreReader::open(path);
    if (!reader)
        return -1;
    auto rows = (*reader)->count(Transcription::schema());
    return rows ? *rows : -1;
}

// A fresh, empty store to copy into.
QString freshStore(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("fresh.store"));
    QFile::remove(path);
    EXPECT_TRUE(ModelContainer::open({path, {&Transcription::schema()}}));
    return path;
}

} // namespace

// Damaged files whose schema puts something else where the table was, or around it. None of
// their own SQL runs: what is not the program's own table is not read (nothing copied, and
// how much was lost is unknown), what is stays readable through its own pages, and a small
// budget of steps is never used up, so a query of the file that ran would show here instead
// of hanging. The file is left exactly as it was, with no journal made beside it.
TEST(DamagedStoreCopy, TheFilesOwnSqlNeverRuns)
{
    const QString pk = QStringLiteral("\"_pk\" INTEGER PRIMARY KEY AUTOINCREMENT");
    const auto rebuilt = [&](const QString &definition, const QString &filled) {
        return QStringLiteral("ALTER TABLE Transcription RENAME TO Old; CREATE TABLE Transcription (%1); "
                              "INSERT INTO Transcription (%2) SELECT %2 FROM Old; DROP TABLE Old;")
            .arg(definition, filled);
    };
    const QString allNames = QStringLiteral("\"_pk\", ") + columnNamesWithout(QString());
    struct Case {
        const char *name;
        QString sql;
        bool tableRead; // the program's table is still there to read
    };
    const QList<Case> cases = {
        {"the table replaced by an endless recursive view",
         QStringLiteral("DROP TABLE Transcription; CREATE VIEW Transcription AS WITH RECURSIVE r(n) AS (SELECT 1 "
                        "UNION ALL SELECT n + 1 FROM r) SELECT n AS _pk, randomblob(100000) AS text FROM r ORDER BY n"),
         false},
        {"the table renamed, a view of it under its name",
         QStringLiteral("ALTER TABLE Transcription RENAME TO Hidden; CREATE VIEW Transcription AS SELECT * FROM Hidden"),
         false},
        {"a virtual table in its place",
         QStringLiteral("DROP TABLE Transcription; CREATE VIRTUAL TABLE Transcription USING fts5(_pk, text)"), false},
        {"its row id an ordinary column",
         rebuilt(QStringLiteral("\"_pk\" TEXT, ") + columnsWith(QString(), QString()), allNames), false},
        {"a generated column that would compute a huge text",
         rebuilt(pk + QStringLiteral(", ") +
                     columnsWith(QStringLiteral("text"),
                                 QStringLiteral("\"text\" AS (printf('%.*c', 200000000, 'x')) VIRTUAL")),
                 QStringLiteral("\"_pk\", ") + columnNamesWithout(QStringLiteral("text"))),
         true},
        {"an expression index and a trigger on it",
         QStringLiteral("CREATE INDEX Heavy ON Transcription (length(text) * 2); CREATE TRIGGER Busy AFTER INSERT ON "
                        "Transcription BEGIN SELECT count(*) FROM Transcription; END"),
         true},
    };
    RecoveryLimits limits;
    limits.steps = 20'000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString damaged = dir.filePath(QStringLiteral("damaged.store"));
        makeStore(damaged, storedRecords);
        runSql(damaged, c.sql);
        const QByteArray before = hashOf(damaged);
        const QString fresh = freshStore(dir);

        const auto copied =
            ModelContainer::copyReadableRecords(damaged, fresh, {&Transcription::schema()}, {}, limits);
        EXPECT_FALSE(copied.cutShort) << "the copy worked through its whole budget";
        EXPECT_FALSE(copied.cancelled);
        if (c.tableRead) {
            EXPECT_EQ(copied.copied, storedRecords);
            EXPECT_EQ(copied.unread, 0);
        } else {
            EXPECT_EQ(copied.copied, 0);
            EXPECT_FALSE(copied.unread.has_value());
        }
        EXPECT_EQ(rowsIn(fresh), copied.copied);
        EXPECT_EQ(hashOf(damaged), before);
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("damaged.store*")}, QDir::Files).join(u' '),
                  QStringLiteral("damaged.store"));
    }
}

// The copy ends when its steps are used up, keeps what it copied until then, and still counts
// the rest as not read (the table's row-id sequence says how many it handed out).
TEST(DamagedStoreCopy, ItStopsWhenItsStepsAreUsedUpAndCountsTheRest)
{
    constexpr int total = 2000;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString damaged = dir.filePath(QStringLiteral("damaged.store"));
    makeStore(damaged, total);
    for (const qint64 steps : {qint64(60), qint64(400), qint64(1500), qint64(1'000'000)}) {
        SCOPED_TRACE(steps);
        const QString fresh = freshStore(dir);
        RecoveryLimits limits;
        limits.steps = steps;
        const auto copied = ModelContainer::copyReadableRecords(damaged, fresh, {&Transcription::schema()}, {}, limits);
        EXPECT_EQ(copied.cutShort, steps < total);
        EXPECT_EQ(rowsIn(fresh), copied.copied);
        ASSERT_TRUE(copied.unread.has_value());
        EXPECT_EQ(copied.copied + *copied.unread, total);
        if (steps < total)
            EXPECT_LT(copied.copied, steps);
        else
            EXPECT_EQ(copied.copied, total);
    }
}

// A stop, however early or late it comes, ends the copy with nothing written into the fresh
// store: its file is as it was.
TEST(DamagedStoreCopy, AStopLeavesTheFreshStoreAsItWas)
{
    constexpr int total = 1500;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString damaged = dir.filePath(QStringLiteral("damaged.store"));
    makeStore(damaged, total);
    const QByteArray damagedBefore = hashOf(damaged);
    for (const int stopAfter : {0, 5, 200, 1400}) {
        SCOPED_TRACE(stopAfter);
        const QString fresh = freshStore(dir);
        const QByteArray freshBefore = hashOf(fresh);
        int polls = 0;
        const auto copied = ModelContainer::copyReadableRecords(damaged, fresh, {&Transcription::schema()},
                                                                [&] { return ++polls > stopAfter; });
        EXPECT_TRUE(copied.cancelled);
        EXPECT_EQ(copied.copied, 0);
        EXPECT_EQ(hashOf(fresh), freshBefore);
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("fresh.store*")}, QDir::Files).join(u' '),
                  QStringLiteral("fresh.store"));
        EXPECT_EQ(rowsIn(fresh), 0);
    }
    EXPECT_EQ(hashOf(damaged), damagedBefore);
}
