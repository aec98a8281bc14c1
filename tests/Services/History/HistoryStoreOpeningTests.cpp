// The history store at start, whatever its file holds: a file that cannot be used goes aside
// whole and the program goes on with a fresh store; a locked one is waited for; only a store
// that cannot be replaced stops the start.

#include "Services/History/HistoryTestSupport.h"

#include "Platform/Clock.h"
#include "Services/HistoryStoreGuard.h"
#include "Services/HistoryStoreOpening.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QUrl>

#include <functional>

#include <sqlite3.h>

using namespace talvoro;
using namespace talvoro::testing;
using namespace std::chrono_literals;

namespace {

constexpr qint64 pageSize = 4096;
constexpr int storedRecords = 150;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The bytes of a closed store of some pages: records with long texts (overflow pages), the
// search table and the indexes.
const QByteArray &soundStore()
{
    static const QByteArray bytes = [] {
        HistoryStoreFixture store;
        for (int i = 0; i < storedRecords; ++i) {
            const QString text = QStringLiteral("Record %1 ").arg(i).repeated(i % 10 == 0 ? 600 : 12);
            store.context().insert(historyRecord(text, HistoryStoreFixture::base().addSecs(i)));
        }
        EXPECT_TRUE(store.context().save());
        store.container.reset();
        return readFile(store.storePath());
    }();
    return bytes;
}

platform::ModelConfiguration configuration(const QString &path)
{
    platform::ModelConfiguration c{path, {&Transcription::schema()}};
    c.ownsFolder = true;
    return c;
}

struct Toasts {
    QStringList shown;
    ShowToast show()
    {
        return [this](const QString &title, ToastType, double) { shown.append(title); };
    }
};

// Lets a copy from a damaged file end: it runs on another thread, and its result is taken on
// this one. (A bound against a hang, not a measure of time.)
void settle(const std::function<bool()> &copying)
{
    QElapsedTimer waited;
    waited.start();
    while (copying() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
void settle(HistoryStoreOpening &opening)
{
    settle([&] { return opening.state() == HistoryStoreOpening::State::Recovering; });
}

// The pages of a table in a closed store: its root, and its leaves in the order of its rows.
struct TablePages {
    qint64 root = 0;
    QList<qint64> leaves;
};
TablePages pagesOf(const QString &path, const char *table)
{
    TablePages pages;
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT pageno, pagetype, path FROM dbstat WHERE name = ? ORDER BY path", -1,
                                 &stmt, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const qint64 page = sqlite3_column_int64(stmt, 0);
        const QByteArray type(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
        const QByteArray at(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 2)));
        if (at == "/")
            pages.root = page;
        if (type == "leaf")
            pages.leaves.append(page);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return pages;
}

// The bytes of a store with the given pages (numbered from 1) overwritten with noise.
QByteArray withPagesOverwritten(QByteArray bytes, const QList<qint64> &pages, quint32 seed)
{
    QRandomGenerator random(seed);
    for (const qint64 page : pages)
        for (qint64 at = (page - 1) * pageSize; at < page * pageSize; ++at)
            bytes[at] = char(random.bounded(256));
    return bytes;
}

qint64 storedCount(const QString &path)
{
    auto reader = platform::StoreReader::open(path);
    if (!reader)
        return -1;
    auto count = (*reader)->count(Transcription::schema());
    return count ? *count : -1;
}

} // namespace

// A store damaged page by page, in each kind of damage, and cut short, zeroed or replaced: the
// start always ends on a store that takes the next dictation. The damaged file is either sound
// enough to pass the check with every record, or it is found before anything writes to it and
// kept whole beside the fresh store, which holds the records that still read (the user is told
// the whole path and the counts at opening: Startup's tests).
TEST(HistoryStoreOpening, EveryDamagedStoreFileGoesAsideWholeAndTheStartGoesOnWithAFreshOne)
{
    const QByteArray sound = soundStore();
    ASSERT_EQ(sound.size() % pageSize, 0);
    const int pages = int(sound.size() / pageSize);
    ASSERT_GE(pages, 30);

    struct Case {
        QString name;
        QByteArray bytes;
        // Zeros at the end of a long text's last page are text to SQLite: only damage to the
        // structure can be found.
        bool structural = true;
    };
    QList<Case> cases;
    QRandomGenerator random(51);
    for (int page = 0; page < pages; ++page) {
        QByteArray noise(pageSize, Qt::Uninitialized);
        for (auto &byte : noise)
            byte = char(random.bounded(256));
        cases.append({QStringLiteral("page %1 random").arg(page), QByteArray(sound).replace(page * pageSize, pageSize, noise)});
        cases.append({QStringLiteral("page %1 zeros").arg(page),
                      QByteArray(sound).replace(page * pageSize, pageSize, QByteArray(pageSize, '\0')), false});
    }
    cases.append({QStringLiteral("cut to half"), sound.left(sound.size() / 2)});
    cases.append({QStringLiteral("cut by one page"), sound.left(sound.size() - pageSize)});
    cases.append({QStringLiteral("cut inside the header"), sound.left(60)});
    cases.append({QStringLiteral("cut inside a page"), sound.left(5 * pageSize + 1234)});
    cases.append({QStringLiteral("header zeroed"), QByteArray(sound).replace(0, 100, QByteArray(100, '\0'))});
    cases.append({QStringLiteral("not SQLite"), QByteArray("Talvoro history\n").repeated(600)});
    cases.append({QStringLiteral("another program's database header"),
                  QByteArray(sound).replace(0, 16, QByteArray("SQLite format 2\0", 16))});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("default.store"));
        writeFile(path, c.bytes);

        platform::ManualClock clock;
        HistoryStoreOpening opening(configuration(path), clock);
        opening.start();
        settle(opening);
        ASSERT_EQ(opening.state(), HistoryStoreOpening::State::Opened) << opening.error().description().toStdString();
        auto container = opening.takeContainer();
        ASSERT_TRUE(container);

        // The rest of the start, as the program runs it: the page check, then a dictation.
        Toasts toasts;
        HistoryStoreGuard guard(*container, clock, toasts.show());
        guard.awaitCheck(HistoryStoreGuard::checkInBackground(path));
        guard.waitForCheck();
        container->mainContext().insert(historyRecord(QStringLiteral("new dictation"), HistoryStoreFixture::base()));
        (void)container->mainContext().save(); // a damaged file found only here is replaced first
        clock.advance(0ms);
        settle([&] { return guard.isRecovering(); });
        EXPECT_FALSE(guard.hasUnsavedRecords());

        const QString aside = !opening.setAsidePath().isEmpty() ? opening.setAsidePath() : guard.setAsidePath();
        EXPECT_TRUE(!aside.isEmpty() || !c.structural) << "damaged pages were kept in use";
        if (aside.isEmpty()) {
            // Damage that no check of the pages can see (inside a record's text, which SQLite
            // keeps no checksum of): the store stays, and every record reads.
            EXPECT_TRUE(container->checkIntegrity()->isEmpty());
            const auto records = container->mainContext().fetch<Transcription>();
            ASSERT_TRUE(records) << records.error().description().toStdString();
            EXPECT_EQ(records->size(), storedRecords + 1);
            continue;
        }
        container.reset();
        // Found at opening, before the store was opened for writing: nothing was written to
        // the file or beside it.
        EXPECT_TRUE(guard.setAsidePath().isEmpty()) << "found only once the store was open";
        EXPECT_TRUE(aside.startsWith(path + QStringLiteral(".damaged-"))) << aside.toStdString();
        EXPECT_EQ(readFile(aside), c.bytes) << "the file was changed on its way aside";
        EXPECT_FALSE(QFileInfo::exists(aside + QStringLiteral("-wal")));
        ASSERT_TRUE(opening.copiedRecords());
        const auto copied = *opening.copiedRecords();
        EXPECT_LE(copied.copied, storedRecords);
        if (copied.unread)
            EXPECT_GE(copied.copied + *copied.unread, storedRecords);
        EXPECT_EQ(storedCount(path), copied.copied + 1);
    }
}

// A store of 2,000 dictations of which a few pages in the middle were overwritten: the start
// sets it aside untouched and goes on with a fresh store that holds every record that still
// reads, each with its recording, and the notice says how many were copied and how many not.
TEST(HistoryStoreOpening, TheRecordsThatStillReadAreCopiedIntoTheFreshStore)
{
    constexpr int total = 2000;
    QByteArray sound;
    QHash<QString, QString> recordingOf; // text -> audio link
    {
        HistoryStoreFixture store;
        for (int i = 0; i < total; ++i) {
            const QString text = QStringLiteral("Dictation number %1 about the weather").arg(i);
            const QString audio = QUrl::fromLocalFile(store.recordingsFolder() + QStringLiteral("/%1.wav").arg(i))
                                      .toString(QUrl::FullyEncoded);
            recordingOf.insert(text, audio);
            store.context().insert(historyRecord(text, HistoryStoreFixture::base().addSecs(i), std::nullopt, audio));
        }
        ASSERT_TRUE(store.context().save());
        store.container.reset();
        sound = readFile(store.storePath());
    }
    const int pages = int(sound.size() / pageSize);
    ASSERT_GE(pages, 100);
    QByteArray damaged = sound;
    QRandomGenerator random(59);
    for (const int page : {pages * 2 / 5, pages / 2, pages / 2 + 1, pages * 3 / 5}) {
        for (qint64 at = page * pageSize; at < (page + 1) * pageSize; ++at)
            damaged[at] = char(random.bounded(256));
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    writeFile(path, damaged);
    const QByteArray damagedHash = QCryptographicHash::hash(damaged, QCryptographicHash::Sha256);

    platform::ManualClock clock;
    HistoryStoreOpening opening(configuration(path), clock);
    opening.start();
    EXPECT_EQ(opening.state(), HistoryStoreOpening::State::Recovering);
    // Until the copy is done the damaged file stays where it is, as it was.
    EXPECT_EQ(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256), damagedHash);
    settle(opening);
    ASSERT_EQ(opening.state(), HistoryStoreOpening::State::Opened) << opening.error().description().toStdString();
    auto container = opening.takeContainer();
    const QString aside = opening.setAsidePath();
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_EQ(QCryptographicHash::hash(readFile(aside), QCryptographicHash::Sha256), damagedHash);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("default.store.damaged-*")}, QDir::Files),
              QStringList{QFileInfo(aside).fileName()});

    ASSERT_TRUE(opening.copiedRecords());
    const auto copied = *opening.copiedRecords();
    ASSERT_TRUE(copied.unread);
    EXPECT_GT(*copied.unread, 0);
    EXPECT_GE(copied.copied, total * 9 / 10);
    EXPECT_EQ(copied.copied + *copied.unread, total);

    // Every copied record is the one that was stored, with its recording, and it is found.
    const auto records = container->mainContext().fetch<Transcription>();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), copied.copied);
    for (const auto &record : *records) {
        ASSERT_TRUE(recordingOf.contains(record->text())) << record->text().toStdString();
        EXPECT_EQ(record->audioFileURL(), recordingOf.value(record->text()));
    }
    platform::FetchDescriptor search;
    search.predicate = platform::Predicate::searchMatches(records->first()->text());
    const auto found = container->mainContext().fetchCount<Transcription>(search);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, 1);

    const QString notice = HistoryStoreGuard::setAsideMessage(aside, opening.copiedRecords());
    EXPECT_TRUE(notice.contains(aside)) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("%1 transcriptions").arg(copied.copied))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("%1 could not be read").arg(*copied.unread))) << notice.toStdString();

    // The fresh store takes the next dictation after them.
    container->mainContext().insert(historyRecord(QStringLiteral("new dictation"), HistoryStoreFixture::base()));
    EXPECT_TRUE(container->mainContext().save());
    container.reset();
    EXPECT_EQ(storedCount(path), copied.copied + 1);
    EXPECT_EQ(QCryptographicHash::hash(readFile(aside), QCryptographicHash::Sha256), damagedHash);
}

// The counts the notice gives are true for each kind of damage: a damaged page in the middle
// costs the row ids it spans; when the end of the table does not read, the rest is counted by
// the table's row-id sequence, and when that is damaged too (or the table is not there) the
// notice says that how many were lost is not known. "Nothing was lost" only when nothing was.
TEST(HistoryStoreOpening, TheNoticeCountsOnlyWhatCanBeKnown)
{
    constexpr int total = 2000;
    QByteArray sound;
    {
        HistoryStoreFixture store;
        for (int i = 0; i < total; ++i)
            store.context().insert(
                historyRecord(QStringLiteral("Dictation %1 about the weather").arg(i), HistoryStoreFixture::base()));
        ASSERT_TRUE(store.context().save());
        store.container.reset();
        sound = readFile(store.storePath());
    }
    QTemporaryDir pagesDir;
    const QString soundPath = pagesDir.filePath(QStringLiteral("sound.store"));
    writeFile(soundPath, sound);
    const TablePages table = pagesOf(soundPath, "Transcription");
    const TablePages sequence = pagesOf(soundPath, "sqlite_sequence");
    ASSERT_GE(table.leaves.size(), 10);
    ASSERT_GT(table.root, 0);
    ASSERT_GT(sequence.root, 0);
    const qint64 middle = table.leaves.at(table.leaves.size() / 2);
    const qint64 last = table.leaves.constLast();

    struct Case {
        const char *name;
        QByteArray bytes;
        enum { Counted, Unknown } counts;
        bool someCopied;
    };
    const QList<Case> cases = {
        {"a page of rows in the middle", withPagesOverwritten(sound, {middle}, 1), Case::Counted, true},
        {"a page in the middle and the row-id sequence", withPagesOverwritten(sound, {middle, sequence.root}, 2),
         Case::Counted, true},
        {"the last page of rows", withPagesOverwritten(sound, {last}, 3), Case::Counted, true},
        {"the last page of rows and the row-id sequence", withPagesOverwritten(sound, {last, sequence.root}, 4),
         Case::Unknown, true},
        {"the table's root page", withPagesOverwritten(sound, {table.root}, 5), Case::Counted, false},
        {"the table's root page and the row-id sequence", withPagesOverwritten(sound, {table.root, sequence.root}, 6),
         Case::Unknown, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("default.store"));
        writeFile(path, c.bytes);
        platform::ManualClock clock;
        HistoryStoreOpening opening(configuration(path), clock);
        opening.start();
        settle(opening);
        ASSERT_EQ(opening.state(), HistoryStoreOpening::State::Opened) << opening.error().description().toStdString();
        ASSERT_TRUE(opening.copiedRecords());
        const auto copied = *opening.copiedRecords();
        EXPECT_FALSE(copied.cutShort);
        EXPECT_EQ(copied.copied > 0, c.someCopied) << copied.copied;
        EXPECT_EQ(storedCount(path), copied.copied);
        const QString notice = HistoryStoreGuard::setAsideMessage(opening.setAsidePath(), copied);
        switch (c.counts) {
        case Case::Counted:
            ASSERT_TRUE(copied.unread);
            EXPECT_GT(*copied.unread, 0);
            EXPECT_EQ(copied.copied + *copied.unread, total);
            EXPECT_TRUE(notice.contains(QStringLiteral("%1 could not be read.").arg(*copied.unread)))
                << notice.toStdString();
            break;
        case Case::Unknown:
            EXPECT_FALSE(copied.unread) << *copied.unread;
            EXPECT_TRUE(notice.contains(c.someCopied ? QStringLiteral("how many is not known.")
                                                     : QStringLiteral("How many it held is not known.")))
                << notice.toStdString();
            break;
        }
        EXPECT_FALSE(notice.contains(QStringLiteral("Nothing was lost"))) << notice.toStdString();
    }
}

// Only a store that a fresh one cannot replace stops the start, and nothing is moved then.
TEST(HistoryStoreOpening, AStoreThatCannotBeReplacedFailsAndIsLeftAlone)
{
    struct Case {
        const char *name;
        std::function<QString(const QTemporaryDir &)> prepare; // the store path
    };
    const QList<Case> cases = {
        {"a folder where the file should be",
         [](const QTemporaryDir &dir) {
             const QString path = dir.filePath(QStringLiteral("default.store"));
             QDir().mkpath(path + QStringLiteral("/inside"));
             return path;
         }},
        {"a file where its folder should be",
         [](const QTemporaryDir &dir) {
             writeFile(dir.filePath(QStringLiteral("data")), "not a folder");
             return dir.filePath(QStringLiteral("data/default.store"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = c.prepare(dir);
        platform::ManualClock clock;
        HistoryStoreOpening opening(configuration(path), clock);
        QSignalSpy failed(&opening, &HistoryStoreOpening::failed);
        opening.start();
        EXPECT_EQ(opening.state(), HistoryStoreOpening::State::Failed);
        EXPECT_EQ(failed.count(), 1);
        EXPECT_TRUE(opening.error().description().contains(path)) << opening.error().description().toStdString();
        EXPECT_TRUE(opening.setAsidePath().isEmpty());
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::AllEntries).size(), 0);
        EXPECT_FALSE(opening.takeContainer());
    }
}

// Another connection holds the store's lock when the program starts: the opening waits, tries
// again on its clock while the lock stays, and opens the very same file once it is gone.
TEST(HistoryStoreOpening, ALockedStoreIsWaitedForAndOpenedOnceFree)
{
    struct Case {
        const char *name;
        const char *lock;
    };
    const QList<Case> cases = {
        {"a write transaction", "BEGIN IMMEDIATE"},
        {"an exclusive lock that keeps readers out",
         "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM Transcription WHERE 0; COMMIT; BEGIN EXCLUSIVE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HistoryStoreFixture store;
        store.fill(3);
        store.container.reset();
        sqlite3 *other = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(store.storePath()).constData(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, c.lock, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);

        platform::ManualClock clock;
        HistoryStoreOpening opening(configuration(store.storePath()), clock);
        QSignalSpy opened(&opening, &HistoryStoreOpening::opened);
        QSignalSpy states(&opening, &HistoryStoreOpening::stateChanged);
        opening.start();
        EXPECT_EQ(opening.state(), HistoryStoreOpening::State::Waiting) << opening.error().description().toStdString();
        EXPECT_TRUE(opening.error().isLocked());
        for (int i = 0; i < 3; ++i) {
            clock.advance(HistoryStoreOpening::retryInterval);
            EXPECT_EQ(opening.state(), HistoryStoreOpening::State::Waiting);
        }
        EXPECT_EQ(states.count(), 1); // told once, not at every try

        sqlite3_close(other); // ends the transaction and the lock
        clock.advance(HistoryStoreOpening::retryInterval);
        ASSERT_EQ(opening.state(), HistoryStoreOpening::State::Opened) << opening.error().description().toStdString();
        EXPECT_EQ(opened.count(), 1);
        EXPECT_TRUE(opening.setAsidePath().isEmpty());
        auto container = opening.takeContainer();
        ASSERT_TRUE(container);
        EXPECT_EQ(*container->mainContext().fetchCount<Transcription>(), 3);
        EXPECT_EQ(clock.pendingCount(), 0);
    }
}
