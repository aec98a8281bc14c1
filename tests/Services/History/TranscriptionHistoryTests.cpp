#include "HistoryTestSupport.h"

#include "Services/TranscriptionHistory.h"

#include <QFile>
#include <QSignalSpy>
#include <QUrl>

#include <sqlite3.h>

#include <set>

using namespace talvoro;
using namespace talvoro::testing;

namespace {

QStringList texts(const QList<std::shared_ptr<Transcription>> &records)
{
    QStringList result;
    for (const auto &record : records)
        result << record->text();
    return result;
}

// Every page of a search, in order, as their sizes and texts.
struct Paged {
    QList<int> sizes;
    QList<bool> mayHaveMore;
    QStringList texts;
};

Paged allPages(TranscriptionHistory &history, const QString &search)
{
    Paged paged;
    std::optional<platform::KeysetCursor> cursor;
    for (int guard = 0; guard < 100; ++guard) {
        auto page = history.fetchPage(search, cursor);
        EXPECT_TRUE(page) << (page ? "" : page.error().message.toStdString());
        if (!page)
            break;
        paged.sizes << int(page->records.size());
        paged.mayHaveMore << page->mayHaveMore;
        paged.texts << texts(page->records);
        if (!page->mayHaveMore)
            break;
        cursor = page->next;
    }
    return paged;
}

class TranscriptionHistoryTest : public ::testing::Test {
protected:
    HistoryStoreFixture store;
};

} // namespace

TEST_F(TranscriptionHistoryTest, PagesOfTwentyNewestFirstUntilAShortPage)
{
    struct Case {
        int records;
        QList<int> sizes;
    };
    for (const Case &c : {Case{0, {0}}, Case{20, {20, 0}}, Case{45, {20, 20, 5}}}) {
        HistoryStoreFixture fresh;
        fresh.fill(c.records);
        TranscriptionHistory history(fresh.context(), fresh.recordingsFolder());
        const Paged paged = allPages(history, {});
        EXPECT_EQ(paged.sizes, c.sizes) << c.records;
        QList<bool> expectedMore;
        for (int size : c.sizes)
            expectedMore << (size == TranscriptionHistory::pageSize);
        EXPECT_EQ(paged.mayHaveMore, expectedMore) << c.records;
        QStringList newestFirst;
        for (int i = c.records - 1; i >= 0; --i)
            newestFirst << QStringLiteral("Record %1").arg(i);
        EXPECT_EQ(paged.texts, newestFirst) << c.records;
    }
}

TEST_F(TranscriptionHistoryTest, RecordsOfOneTimestampAcrossAPageBoundaryAreAllShownOnce)
{
    // Records 15 to 24 share one timestamp, so the first page ends inside that group.
    const QDateTime shared = HistoryStoreFixture::base().addSecs(1000);
    for (int i = 0; i < 30; ++i) {
        const QDateTime at = (i >= 15 && i < 25) ? shared : HistoryStoreFixture::base().addSecs(i < 15 ? i : 2000 + i);
        store.context().insert(historyRecord(QStringLiteral("Record %1").arg(i), at));
    }
    ASSERT_TRUE(store.context().save());
    TranscriptionHistory history(store.context(), store.recordingsFolder());

    const Paged paged = allPages(history, {});
    EXPECT_EQ(paged.sizes, (QList<int>{20, 10}));
    EXPECT_EQ(std::set<QString>(paged.texts.begin(), paged.texts.end()).size(), 30u);
    // Within the shared timestamp, the later row comes first.
    EXPECT_LT(paged.texts.indexOf(QStringLiteral("Record 24")), paged.texts.indexOf(QStringLiteral("Record 15")));
}

TEST_F(TranscriptionHistoryTest, SearchIgnoresCaseAndAccentsInTextAndEnhancedText)
{
    const QDateTime t = HistoryStoreFixture::base();
    const QList<std::pair<QString, std::optional<QString>>> records{
        {QStringLiteral("Café au lait"), std::nullopt},
        {QStringLiteral("cafe racer"), QStringLiteral("Motorbike")},
        {QStringLiteral("CAFE NOIR"), std::nullopt},
        {QStringLiteral("Nothing here"), QStringLiteral("We met at the café")},
        {QStringLiteral("Die Straße"), std::nullopt},
        {QStringLiteral("100% sure"), std::nullopt},
        {QStringLiteral("under_score"), std::nullopt},
        {QStringLiteral("Tschüß, Søren"), std::nullopt},
        {QStringLiteral("Ｆｕｌｌ width"), std::nullopt},
        {QStringLiteral("NoSpaces"), QStringLiteral("nospaces")},
    };
    for (int i = 0; i < records.size(); ++i)
        store.context().insert(historyRecord(records.at(i).first, t.addSecs(i), records.at(i).second));
    ASSERT_TRUE(store.context().save());
    TranscriptionHistory history(store.context(), store.recordingsFolder());

    struct Case {
        QString search;
        QStringList expected; // newest first
    };
    const QList<Case> cases{
        {QStringLiteral("cafe"),
         {QStringLiteral("Nothing here"), QStringLiteral("CAFE NOIR"), QStringLiteral("cafe racer"),
          QStringLiteral("Café au lait")}},
        {QStringLiteral("CAFÉ"),
         {QStringLiteral("Nothing here"), QStringLiteral("CAFE NOIR"), QStringLiteral("cafe racer"),
          QStringLiteral("Café au lait")}},
        {QStringLiteral("motorBIKE"), {QStringLiteral("cafe racer")}}, // enhanced text only
        {QStringLiteral("strasse"), {QStringLiteral("Die Straße")}},
        {QStringLiteral("soren"), {QStringLiteral("Tschüß, Søren")}},
        {QStringLiteral("full"), {QStringLiteral("Ｆｕｌｌ width")}},
        {QStringLiteral("%"), {QStringLiteral("100% sure")}}, // no wildcard
        {QStringLiteral("_"), {QStringLiteral("under_score")}},
        {QStringLiteral("' OR 1=1 --"), {}},
        {QStringLiteral("  "), {}},
    };
    for (const Case &c : cases) {
        auto page = history.fetchPage(c.search);
        ASSERT_TRUE(page) << c.search.toStdString();
        EXPECT_EQ(texts(page->records), c.expected) << c.search.toStdString();
    }
    // A single space is a search: only records holding a space in either text.
    auto spaced = history.fetchPage(QStringLiteral(" "));
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->records.size(), records.size() - 2);
    EXPECT_FALSE(texts(spaced->records).contains(QStringLiteral("NoSpaces")));
    EXPECT_FALSE(texts(spaced->records).contains(QStringLiteral("under_score")));
}

TEST_F(TranscriptionHistoryTest, SearchFollowsEditedTextsAndFindsRecordsOfAStoreWithoutFoldedColumns)
{
    // A store written before the search kept folded texts: same table, no hidden columns.
    store.container.reset();
    QFile::remove(store.storePath());
    platform::EntitySchema older = Transcription::schema();
    older.indexes.clear();
    older.searchColumns.clear();
    {
        auto container = platform::ModelContainer::open({store.storePath(), {&older}});
        ASSERT_TRUE(container);
    }
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(store.storePath().toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "INSERT INTO Transcription (id, text, timestamp, duration) VALUES "
                               "('6F1D2C3B-0000-4000-8000-000000000001', 'Olá, São Paulo', 1709993107000, 1.0)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    store.open();
    TranscriptionHistory history(store.context(), store.recordingsFolder());
    auto old = history.fetchPage(QStringLiteral("sao paulo"));
    ASSERT_TRUE(old);
    ASSERT_EQ(old->records.size(), 1);

    // An edited text is searched as it is now.
    old->records.first()->setText(QStringLiteral("Lisboa"));
    old->records.first()->setEnhancedText(QStringLiteral("Porto"));
    ASSERT_TRUE(store.context().save());
    for (const auto &[search, found] : {std::pair{QStringLiteral("sao"), false}, {QStringLiteral("LISBOA"), true},
                                        {QStringLiteral("porto"), true}}) {
        auto page = history.fetchPage(search);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->records.size(), found ? 1 : 0) << search.toStdString();
    }
}

TEST_F(TranscriptionHistoryTest, MatchingRowsCoverEveryMatchNotOnlyTheFirstPage)
{
    store.fill(45);
    TranscriptionHistory history(store.context(), store.recordingsFolder());
    auto all = history.matchingRowIds({});
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 45);
    // "Record 1", "Record 10" … "Record 19": eleven matches.
    auto some = history.matchingRowIds(QStringLiteral("record 1"));
    ASSERT_TRUE(some);
    EXPECT_EQ(some->size(), 11);
    auto records = history.records(*some);
    ASSERT_TRUE(records);
    EXPECT_EQ(texts(*records).first(), QStringLiteral("Record 19"));
    EXPECT_EQ(texts(*records).last(), QStringLiteral("Record 1"));
}

TEST_F(TranscriptionHistoryTest, DeletionRemovesOnlyRegularRecordingFilesInsideTheRecordingsFolder)
{
    const QString inside = store.recordingsFolder() + QStringLiteral("/A.wav");
    const QString outside = store.dir.filePath(QStringLiteral("elsewhere.wav"));
    const QString subfolder = store.recordingsFolder() + QStringLiteral("/sub");
    const QString link = store.recordingsFolder() + QStringLiteral("/link.wav");
    for (const QString &path : {inside, outside}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    ASSERT_TRUE(QDir().mkpath(subfolder));
    ASSERT_TRUE(QFile::link(outside, link));
    const auto url = [](const QString &path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); };

    const QList<std::optional<QString>> addresses{
        url(inside),
        url(outside),
        url(store.recordingsFolder() + QStringLiteral("/missing.wav")),
        url(subfolder),
        url(link),
        url(store.recordingsFolder() + QStringLiteral("/../elsewhere.wav")),
        QStringLiteral("https://example.invalid/A.wav"),
        QStringLiteral("not a url"),
        std::nullopt,
    };
    QList<qint64> rows;
    QList<std::shared_ptr<Transcription>> records;
    for (int i = 0; i < addresses.size(); ++i) {
        auto record = historyRecord(QStringLiteral("Record %1").arg(i), HistoryStoreFixture::base().addSecs(i),
                                    std::nullopt, addresses.at(i));
        store.context().insert(record);
        records << record;
    }
    ASSERT_TRUE(store.context().save());
    for (const auto &record : records)
        rows << record->persistentRowId();

    TranscriptionHistory history(store.context(), store.recordingsFolder());
    QSignalSpy saved(&store.context(), &platform::ModelContext::didSave);
    auto deleted = history.deleteRecords(rows);
    ASSERT_TRUE(deleted) << deleted.error().message.toStdString();
    EXPECT_EQ(*deleted, addresses.size());
    EXPECT_EQ(saved.count(), 1); // one transaction for all of them

    EXPECT_FALSE(QFile::exists(inside));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFileInfo(subfolder).isDir());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    auto left = store.context().fetchCount<Transcription>();
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, 0);
    for (const auto &record : records)
        EXPECT_TRUE(record->isDeleted());
}

TEST_F(TranscriptionHistoryTest, AFailedDeletionDeletesNothingAndKeepsTheRecording)
{
    store.open(50); // a short wait for the write lock
    const QString recording = store.recordingsFolder() + QStringLiteral("/B.wav");
    {
        QFile file(recording);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto record = historyRecord(QStringLiteral("Keep me"), HistoryStoreFixture::base(), std::nullopt,
                                QUrl::fromLocalFile(recording).toString());
    store.context().insert(record);
    ASSERT_TRUE(store.context().save());
    TranscriptionHistory history(store.context(), store.recordingsFolder());

    // Another process holds the store's write lock.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(store.storePath().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto deleted = history.deleteRecords({record->persistentRowId()});
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_FALSE(deleted);
    EXPECT_TRUE(QFile::exists(recording));
    EXPECT_FALSE(record->isDeleted());
    auto left = store.context().fetchCount<Transcription>();
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, 1);
}

TEST_F(TranscriptionHistoryTest, NewestRecordIdFollowsInsertionsAndDeletions)
{
    auto records = store.fill(3);
    TranscriptionHistory history(store.context(), store.recordingsFolder());
    EXPECT_EQ(history.newestRecordId(), records.last()->id());
    QSignalSpy changed(&history, &TranscriptionHistory::newestRecordIdChanged);

    // An older record changes nothing; a newer one is announced.
    store.context().insert(historyRecord(QStringLiteral("old"), HistoryStoreFixture::base().addDays(-1)));
    ASSERT_TRUE(store.context().save());
    EXPECT_EQ(changed.count(), 0);
    auto newer = historyRecord(QStringLiteral("new"), HistoryStoreFixture::base().addDays(1));
    store.context().insert(newer);
    ASSERT_TRUE(store.context().save());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(history.newestRecordId(), newer->id());

    ASSERT_TRUE(history.deleteRecords({newer->persistentRowId()}));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(history.newestRecordId(), records.last()->id());

    QList<qint64> rest;
    for (const auto &row : *store.context().fetchRowIds<Transcription>())
        rest << row;
    ASSERT_TRUE(history.deleteRecords(rest));
    EXPECT_TRUE(history.newestRecordId().isNull());
}
