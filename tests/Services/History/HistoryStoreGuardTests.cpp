// The history store's failures as the user meets them: a locked store, a full disk and a
// damaged file each tell the user once, keep the record and write it when the store takes it.

#include "Services/History/HistoryTestSupport.h"

#include "Platform/Clock.h"
#include "Services/HistoryStoreGuard.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>

#include <csignal>
#include <sqlite3.h>
#include <sys/resource.h>

using namespace talvoro;
using namespace talvoro::testing;
using namespace std::chrono_literals;

namespace {

struct Toasts {
    QList<std::pair<QString, ToastType>> shown;
    ShowToast show()
    {
        return [this](const QString &title, ToastType type, double) { shown.append({title, type}); };
    }
};

QStringList storedTexts(const QString &path)
{
    auto store = platform::ModelContainer::open({path, {&Transcription::schema()}});
    EXPECT_TRUE(store);
    QStringList texts;
    if (!store)
        return texts;
    const auto fetched = (*store)->mainContext().fetch<Transcription>();
    EXPECT_TRUE(fetched);
    if (fetched)
        for (const auto &record : *fetched)
            texts << record->text();
    return texts;
}

// A store of a few hundred records whose last page is then overwritten.
void makeDamagedStore(HistoryStoreFixture &store)
{
    for (int i = 0; i < 400; ++i)
        store.context().insert(historyRecord(QStringLiteral("Record %1 ").arg(i).repeated(20),
                                             HistoryStoreFixture::base().addSecs(i)));
    ASSERT_TRUE(store.context().save());
    store.container.reset();
    QFile file(store.storePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(file.size() - 4096));
    ASSERT_EQ(file.write(QByteArray(4096, '\xA5')), 4096);
    file.close();
    store.open(250);
}

} // namespace

TEST(HistoryStoreGuard, ALockedStoreIsToldOnceAndTheRecordIsSavedWhenItIsFree)
{
    HistoryStoreFixture store;
    store.open(100);
    platform::ManualClock clock;
    Toasts toasts;
    HistoryStoreGuard guard(*store.container, clock, toasts.show());

    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(store.storePath()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    store.context().insert(historyRecord(QStringLiteral("dictated while locked"), HistoryStoreFixture::base()));
    EXPECT_FALSE(store.context().save());
    ASSERT_EQ(toasts.shown.size(), 1);
    EXPECT_TRUE(toasts.shown[0].first.contains(QStringLiteral("locked"))) << toasts.shown[0].first.toStdString();
    // Still locked at the next try: kept, and not told again.
    clock.advance(HistoryStoreGuard::retryInterval);
    EXPECT_TRUE(guard.hasUnsavedRecords());
    EXPECT_EQ(toasts.shown.size(), 1);

    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    clock.advance(HistoryStoreGuard::retryInterval);
    EXPECT_FALSE(guard.hasUnsavedRecords());
    ASSERT_EQ(toasts.shown.size(), 2);
    EXPECT_EQ(toasts.shown[1].second, ToastType::success);
    EXPECT_EQ(storedTexts(store.storePath()), QStringList{QStringLiteral("dictated while locked")});
}

// Writes that fail as on a full disk (a file size limit, its signal ignored): the user is told,
// the record waits and goes in once writes succeed again.
TEST(HistoryStoreGuard, AFullDiskIsToldAndTheRecordIsSavedWhenThereIsRoom)
{
    HistoryStoreFixture store;
    platform::ManualClock clock;
    Toasts toasts;
    HistoryStoreGuard guard(*store.container, clock, toasts.show());

    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = before;
    limit.rlim_cur = rlim_t(QFileInfo(store.storePath()).size());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    store.context().insert(historyRecord(QStringLiteral("long ").repeated(40000), HistoryStoreFixture::base()));
    auto saved = store.context().save();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    std::signal(SIGXFSZ, previous);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().isDiskFull()) << saved.error().message.toStdString();
    ASSERT_EQ(toasts.shown.size(), 1);
    EXPECT_TRUE(toasts.shown[0].first.contains(QStringLiteral("disk is full"))) << toasts.shown[0].first.toStdString();
    EXPECT_EQ(toasts.shown[0].second, ToastType::error);

    clock.advance(HistoryStoreGuard::retryInterval);
    EXPECT_FALSE(guard.hasUnsavedRecords());
    EXPECT_EQ(storedTexts(store.storePath()).size(), 1);
}

// A damaged store, found by the check at start or by a failing write: the file goes aside, a
// fresh store takes what still reads of it (copied off this thread, as at start), the user is
// told where the file went and how many records were copied, and the new record is written
// into the fresh store after them.
TEST(HistoryStoreGuard, ADamagedStoreIsSetAsideAndTheFreshOneTakesWhatStillReads)
{
    constexpr int total = 400;
    for (const bool checkedAtStart : {true, false}) {
        SCOPED_TRACE(checkedAtStart ? "found by the check at start" : "found by a failing write");
        HistoryStoreFixture store;
        makeDamagedStore(store);
        ASSERT_TRUE(store.container);
        platform::ManualClock clock;
        Toasts toasts;
        HistoryStoreGuard guard(*store.container, clock, toasts.show());
        QSignalSpy replaced(&guard, &HistoryStoreGuard::storeReplaced);
        if (checkedAtStart) {
            guard.checkNow();
            EXPECT_FALSE(guard.setAsidePath().isEmpty());
        }
        store.context().insert(historyRecord(QStringLiteral("new dictation"), HistoryStoreFixture::base()));
        store.context().save(); // fails on the damaged file, or waits for the copy
        clock.advance(0ms);
        EXPECT_TRUE(guard.isRecovering());
        EXPECT_TRUE(guard.hasUnsavedRecords());
        ASSERT_TRUE(replaced.wait(60000)) << "the copy did not end";
        EXPECT_FALSE(guard.isRecovering());
        EXPECT_FALSE(guard.hasUnsavedRecords());
        ASSERT_FALSE(guard.setAsidePath().isEmpty());
        EXPECT_TRUE(QFile::exists(guard.setAsidePath()));

        ASSERT_TRUE(guard.copiedRecords());
        const auto copied = *guard.copiedRecords();
        EXPECT_GT(copied.copied, total / 2);
        if (copied.unread)
            EXPECT_EQ(copied.copied + *copied.unread, total);
        ASSERT_FALSE(toasts.shown.isEmpty());
        const QString told = toasts.shown.last().first;
        EXPECT_TRUE(told.contains(guard.setAsidePath())) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("%1 transcriptions that still read were copied").arg(copied.copied)))
            << told.toStdString();
        store.container.reset();
        const QStringList texts = storedTexts(store.storePath());
        EXPECT_EQ(texts.size(), copied.copied + 1);
        EXPECT_EQ(texts.count(QStringLiteral("new dictation")), 1);
        EXPECT_EQ(QSet<QString>(texts.cbegin(), texts.cend()).size(), texts.size()) << "a record was copied twice";
    }
}
