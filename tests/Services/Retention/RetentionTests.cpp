#include "Models/Transcription.h"
#include "Models/SettingsSchema.h"
#include "Notifications/AppNotifications.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PersistentStore.h"
#include "Platform/Settings.h"
#include "Services/AudioCleanupManager.h"
#include "Services/RetentionSettings.h"
#include "Services/TranscriptionAutoCleanupService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <limits>

using namespace talvoro;
using namespace std::chrono_literals;

namespace {

struct Retention : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<platform::Settings> settings = platform::Settings::makeInMemory();
    RetentionSettings retention{*settings};
    platform::NotificationCenter center;
    // Europe/Berlin: summer time began on 30 March 2025 at 02:00 and ended on 26 October at 03:00.
    QTimeZone berlin{QByteArrayLiteral("Europe/Berlin")};
    platform::ManualClock clock{QDateTime(QDate(2025, 3, 30), QTime(12, 0), QTimeZone("Europe/Berlin")).toUTC()};
    std::unique_ptr<platform::ModelContainer> store;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(berlin.isValid());
        ASSERT_TRUE(QDir().mkpath(recordings()));
        auto opened = platform::ModelContainer::open({dir.filePath(u"default.store"_qs), {&Transcription::schema()}});
        ASSERT_TRUE(opened);
        store = std::move(opened).value();
    }

    QString recordings() const { return dir.filePath(u"Recordings"_qs); }
    platform::ModelContext &context() { return store->mainContext(); }

    QString file(const QString &path, int bytes = 3200)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
        return path;
    }

    // A record made `age` before now, with a recording in the folder (or at `path`).
    std::shared_ptr<Transcription> record(const QString &name, std::chrono::minutes age, bool withFile = true,
                                          std::optional<QString> path = std::nullopt)
    {
        std::optional<QString> link;
        if (withFile)
            link = QUrl::fromLocalFile(file(path.value_or(QDir(recordings()).filePath(name + u".wav"_qs))))
                       .toString(QUrl::FullyEncoded);
        auto r = Transcription::make(clock.now(), name, 1.0, std::nullopt, link, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt);
        r->setTimestamp(clock.now().addSecs(-std::chrono::duration_cast<std::chrono::seconds>(age).count()));
        context().insert(r);
        EXPECT_TRUE(context().save());
        return r;
    }

    QList<std::shared_ptr<Transcription>> all() { return context().fetch<Transcription>().value(); }

    QStringList names()
    {
        QStringList out;
        for (const auto &r : all())
            out << r->text();
        out.sort();
        return out;
    }

    QStringList linked()
    {
        QStringList out;
        for (const auto &r : all())
            if (r->audioFileURL())
                out << r->text();
        out.sort();
        return out;
    }
};

} // namespace

TEST_F(Retention, TranscriptSweepDeletesRecordsOlderThanThePeriodWithTheirFiles)
{
    TranscriptionAutoCleanupService service(retention, center, clock, recordings());
    const QString outside = file(dir.filePath(u"my-notes.wav"_qs));
    record(u"fresh"_qs, 59min);
    record(u"at cutoff"_qs, 60min);
    record(u"old"_qs, 61min);
    record(u"old, no file"_qs, 2h, false);
    record(u"old, outside"_qs, 3h, true, outside);
    record(u"old, file gone"_qs, 4h);
    QFile::remove(QDir(recordings()).filePath(u"old, file gone.wav"_qs));

    // Switched off: nothing goes, neither at the start nor on request.
    settings->setInt(settings::transcriptionRetentionMinutes, 60);
    service.startMonitoring(context());
    EXPECT_TRUE(service.isMonitoring());
    clock.advance(0ms);
    QCoro::waitFor(service.runManualCleanup(context()));
    EXPECT_EQ(names().size(), 6);

    settings->setBool(settings::isTranscriptionCleanupEnabled, true);
    QCoro::waitFor(service.runManualCleanup(context()));
    EXPECT_EQ(names(), (QStringList{u"at cutoff"_qs, u"fresh"_qs}));
    EXPECT_TRUE(QFile::exists(QDir(recordings()).filePath(u"fresh.wav"_qs)));
    EXPECT_FALSE(QFile::exists(QDir(recordings()).filePath(u"old.wav"_qs)));
    // A file outside the recordings folder is never removed, only forgotten with its record.
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(Retention, TranscriptPeriodsAndTheirEdges)
{
    struct Case {
        const char *name;
        std::optional<qint64> minutes;
        QStringList kept;
    };
    const qint64 huge = std::numeric_limits<qint64>::max();
    const Case cases[] = {
        {"absent: one day", std::nullopt, {u"an hour"_qs, u"now"_qs}},
        {"zero: everything before now", 0, {}},
        {"negative counts as zero", -5, {}},
        {"beyond the start of time", huge, {u"an hour"_qs, u"now"_qs, u"two days"_qs}},
        {"largest that does not overflow", huge / 60, {u"an hour"_qs, u"now"_qs, u"two days"_qs}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &r : all())
            context().remove(r);
        ASSERT_TRUE(context().save());
        record(u"now"_qs, 0min, false)->setTimestamp(clock.now().addMSecs(-1));
        record(u"an hour"_qs, 60min, false);
        record(u"two days"_qs, 48h, false);
        ASSERT_TRUE(context().save());
        settings->setBool(settings::isTranscriptionCleanupEnabled, true);
        if (c.minutes)
            settings->setInt(settings::transcriptionRetentionMinutes, *c.minutes);
        else
            settings->remove(settings::transcriptionRetentionMinutes);
        TranscriptionAutoCleanupService service(retention, center, clock, recordings());
        QCoro::waitFor(service.runManualCleanup(context()));
        EXPECT_EQ(names(), c.kept);
    }
}

TEST_F(Retention, CompletedDictationsWhileMonitoring)
{
    TranscriptionAutoCleanupService service(retention, center, clock, recordings());
    settings->setBool(settings::isTranscriptionCleanupEnabled, true);
    settings->setInt(settings::transcriptionRetentionMinutes, 0);
    const auto dictation = record(u"just dictated"_qs, 0min);
    const auto older = record(u"older"_qs, 10min);

    // Before monitoring: no context, nothing happens.
    center.post(AppNotification::transcriptionCompleted, dictation.get());
    EXPECT_EQ(names().size(), 2);

    // "Immediately": the completed record and its recording go at once, the sweep at the start
    // takes everything older than now.
    service.startMonitoring(context());
    center.post(AppNotification::transcriptionCompleted, dictation.get());
    EXPECT_EQ(names(), QStringList{u"older"_qs});
    EXPECT_FALSE(QFile::exists(QDir(recordings()).filePath(u"just dictated.wav"_qs)));
    clock.advance(0ms);
    EXPECT_TRUE(names().isEmpty());

    // A period of a minute or more: each completion sweeps, whatever the notice carries.
    settings->setInt(settings::transcriptionRetentionMinutes, 5);
    record(u"six minutes"_qs, 6min);
    record(u"four minutes"_qs, 4min);
    center.post(AppNotification::transcriptionCompleted, nullptr);
    clock.advance(0ms);
    EXPECT_EQ(names(), QStringList{u"four minutes"_qs});

    // Stopped: completions delete nothing.
    service.stopMonitoring();
    settings->setInt(settings::transcriptionRetentionMinutes, 0);
    const auto last = record(u"after stop"_qs, 0min);
    center.post(AppNotification::transcriptionCompleted, last.get());
    clock.advance(0ms);
    EXPECT_EQ(names().size(), 2);
}

TEST_F(Retention, RecordingCleanupCountsCalendarDaysAcrossDaylightSavingChanges)
{
    // 30 March 12:00 summer time: one calendar day back is 29 March 12:00 winter time, 23 hours ago.
    AudioCleanupManager manager(retention, clock, recordings(), berlin);
    settings->setBool(settings::isAudioCleanupEnabled, true);
    settings->setInt(settings::audioRetentionPeriod, 1);
    record(u"22.5 hours"_qs, 1350min);
    record(u"23 hours"_qs, 23h); // exactly at the cutoff: kept
    record(u"23.5 hours"_qs, 1410min);
    record(u"no file"_qs, 30h, false);
    EXPECT_EQ(AudioCleanupManager::cutoff(clock.now(), 1, berlin)->toUTC(), clock.now().addSecs(-23 * 3600));

    QCoro::waitFor(manager.runManualCleanup(context()));
    EXPECT_EQ(names().size(), 4); // records are never deleted
    EXPECT_EQ(linked(), (QStringList{u"22.5 hours"_qs, u"23 hours"_qs}));
    EXPECT_FALSE(QFile::exists(QDir(recordings()).filePath(u"23.5 hours.wav"_qs)));

    // 26 October 12:00 winter time: one calendar day back is 25 October 12:00 summer time, 25 hours ago.
    clock.setNow(QDateTime(QDate(2025, 10, 26), QTime(12, 0), berlin).toUTC());
    record(u"24.5 hours"_qs, 1470min);
    record(u"25.5 hours"_qs, 1530min);
    EXPECT_EQ(AudioCleanupManager::cutoff(clock.now(), 1, berlin)->toUTC(), clock.now().addSecs(-25 * 3600));
    QCoro::waitFor(manager.runManualCleanup(context()));
    EXPECT_TRUE(linked().contains(u"24.5 hours"_qs));
    EXPECT_FALSE(linked().contains(u"25.5 hours"_qs));
}

TEST_F(Retention, RecordingCleanupRemovesOnlyItsOwnFilesAndKeepsTheRecords)
{
    AudioCleanupManager manager(retention, clock, recordings(), berlin);
    const QString outside = file(dir.filePath(u"interview.wav"_qs));
    record(u"six days"_qs, 6 * 24h);
    record(u"eight days"_qs, 8 * 24h);
    record(u"outside"_qs, 9 * 24h, true, outside);
    record(u"vanished"_qs, 10 * 24h);
    QFile::remove(QDir(recordings()).filePath(u"vanished.wav"_qs));

    // The analysis reads no switch and changes nothing; the period absent, 0 or negative is 7 days.
    for (const std::optional<qint64> days : {std::optional<qint64>(), std::optional<qint64>(0),
                                             std::optional<qint64>(-3)}) {
        if (days)
            settings->setInt(settings::audioRetentionPeriod, *days);
        EXPECT_EQ(manager.retentionDays(), 7);
        const auto info = QCoro::waitFor(manager.getCleanupInfo(context()));
        EXPECT_EQ(info.fileCount, 1);
        EXPECT_EQ(info.totalSize, 3200);
        ASSERT_EQ(info.transcriptions.size(), 1);
        EXPECT_EQ(info.transcriptions.first()->text(), u"eight days"_qs);
    }

    // Switched off, a pass does nothing at all.
    int saves = 0;
    QObject::connect(&context(), &platform::ModelContext::didSave, [&] { ++saves; });
    QCoro::waitFor(manager.runManualCleanup(context()));
    EXPECT_EQ(linked().size(), 4);
    EXPECT_EQ(saves, 0);

    settings->setBool(settings::isAudioCleanupEnabled, true);
    qint64 deleted = -1;
    QObject::connect(&manager, &AudioCleanupManager::passFinished, [&](qint64 d, qint64) { deleted = d; });
    QCoro::waitFor(manager.runManualCleanup(context()));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(names().size(), 4);
    // The vanished file's record keeps its link for the next pass; the outside file stays on
    // disk and its record lets go of it.
    EXPECT_EQ(linked(), (QStringList{u"six days"_qs, u"vanished"_qs}));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_FALSE(QFile::exists(QDir(recordings()).filePath(u"eight days.wav"_qs)));

    // A pass that finds only vanished files does not save.
    QCoro::waitFor(manager.runManualCleanup(context()));
    EXPECT_EQ(saves, 1);
}

TEST_F(Retention, CleanupOfAGivenListAndTheDailyTimer)
{
    AudioCleanupManager manager(retention, clock, recordings(), berlin);
    const auto young = record(u"young"_qs, 1h);
    const auto deletedMeanwhile = record(u"deleted meanwhile"_qs, 1h);
    context().remove(deletedMeanwhile);
    ASSERT_TRUE(context().save());

    // Neither age nor switch is tested for a given list; deleted records are skipped.
    const auto none = QCoro::waitFor(manager.runCleanupForTranscriptions(context(), {}));
    EXPECT_EQ(none.deletedCount + none.errorCount, 0);
    const auto result = QCoro::waitFor(manager.runCleanupForTranscriptions(context(), {young, deletedMeanwhile}));
    EXPECT_EQ(result.deletedCount, 1);
    EXPECT_EQ(result.errorCount, 0);
    EXPECT_FALSE(young->audioFileURL());

    // Started twice: one timer, a pass at each start, then one a day.
    settings->setBool(settings::isAudioCleanupEnabled, true);
    int passes = 0;
    QObject::connect(&manager, &AudioCleanupManager::passFinished, [&] { ++passes; });
    manager.startAutomaticCleanup(context());
    manager.startAutomaticCleanup(context());
    EXPECT_TRUE(manager.isStarted());
    clock.advance(0ms);
    EXPECT_EQ(passes, 2);
    clock.advance(24h - 1ms);
    EXPECT_EQ(passes, 2);
    clock.advance(1ms);
    EXPECT_EQ(passes, 3);
    manager.stopAutomaticCleanup();
    manager.stopAutomaticCleanup();
    EXPECT_FALSE(manager.isStarted());
    clock.advance(48h);
    EXPECT_EQ(passes, 3);
}

// The recording cleanup gives way to the transcript deletion whoever turns its switch: the
// owner tells each change once, and the cleanup stops, holds or starts again over the context
// of its start, until it is stopped.
TEST_F(Retention, TheRecordingCleanupFollowsTheTranscriptSwitchOfItsOwner)
{
    AudioCleanupManager manager(retention, clock, recordings(), berlin);
    QSignalSpy told(&retention, &RetentionSettings::transcriptionCleanupEnabledChanged);
    retention.setAudioCleanupEnabled(true);
    retention.setTranscriptionCleanupEnabled(true);
    retention.setTranscriptionCleanupEnabled(true);
    ASSERT_EQ(told.count(), 1) << "an unchanged value is not told again";
    EXPECT_EQ(told.first().first().toBool(), true);

    manager.startAutomaticCleanup(context());
    EXPECT_FALSE(manager.isStarted()) << "held while the transcript deletion is on";
    settings->setBool(settings::isTranscriptionCleanupEnabled, false); // any writer of the key
    EXPECT_TRUE(manager.isStarted());
    retention.setTranscriptionCleanupEnabled(true);
    EXPECT_FALSE(manager.isStarted());
    retention.setAudioCleanupEnabled(false);
    retention.setTranscriptionCleanupEnabled(false);
    EXPECT_FALSE(manager.isStarted()) << "recording deletion is off: nothing starts";
    retention.setAudioCleanupEnabled(true);
    retention.setTranscriptionCleanupEnabled(true);
    retention.setTranscriptionCleanupEnabled(false);
    EXPECT_TRUE(manager.isStarted());
    manager.stopAutomaticCleanup();
    retention.setTranscriptionCleanupEnabled(true);
    retention.setTranscriptionCleanupEnabled(false);
    EXPECT_FALSE(manager.isStarted()) << "a stop forgets the context";
}

TEST(AudioCleanupManager, FileSizesInKilobytesMegabytesAndGigabytes)
{
    struct Case {
        qint64 bytes;
        const char *text;
    };
    const Case cases[] = {
        {0, "Zero KB"},           {1, "1 KB"},         {999, "1 KB"},          {1'000, "1 KB"},
        {12'345, "12 KB"},        {999'499, "999 KB"}, {1'500'000, "1.5 MB"},  {999'000'000, "999.0 MB"},
        {1'250'000'000, "1.25 GB"}, {3'000'000'000'000, "3,000.00 GB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AudioCleanupManager::formatFileSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

// Recordings no record names (a crash between a record's removal and its file's, or in the
// middle of a dictation) go at the next pass once they are a day old, whatever the switch
// says; nothing outside the folder, behind a link or a record's name is touched. The records
// are read in pages: the names on the last page count as much as those on the first.
TEST_F(Retention, RecordingsNoRecordNamesGoOnceADayOld)
{
    const auto written = [&](const QString &path, qint64 hoursAgo) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.setFileTime(clock.now().addSecs(-hoursAgo * 3600), QFileDevice::FileModificationTime));
        return path;
    };
    const QDir folder(recordings());
    const auto link = [](const QString &name) { return QUrl::fromLocalFile(name).toString(QUrl::FullyEncoded); };
    // More records than one page holds; the first and the last name old recordings.
    const int rows = AudioCleanupManager::unnamedRecordingPageSize * 2 + 100;
    for (int i = 0; i < rows; ++i) {
        const QString name = i == 0 ? u"FIRST.wav"_qs : i == rows - 1 ? u"LAST.wav"_qs : u"R%1.wav"_qs.arg(i);
        context().insert(Transcription::make(clock.now(), u"row"_qs, 1.0, std::nullopt, link(folder.filePath(name)),
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    }
    // A record whose folder has moved since still names its file.
    context().insert(Transcription::make(clock.now(), u"moved"_qs, 1.0, std::nullopt,
                                         link(dir.filePath(u"old-folder/Recordings/MOVED.wav"_qs)), std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt));
    ASSERT_TRUE(context().save());
    const QString outside = written(file(dir.filePath(u"outside.wav"_qs)), 48);
    ASSERT_TRUE(QFile::link(outside, folder.filePath(u"LINKED.wav"_qs)));
    ASSERT_TRUE(folder.mkpath(u"sub"_qs));

    struct Case {
        QString name;
        qint64 hoursOld;
        bool stays;
    };
    const Case cases[] = {
        {u"ORPHAN.wav"_qs, 25, false},
        {u"transcribed_ORPHAN.WAV"_qs, 30, false},
        {u"YOUNG-ORPHAN.wav"_qs, 23, true},
        {u"FIRST.wav"_qs, 48, true},
        {u"LAST.wav"_qs, 48, true},
        {u"MOVED.wav"_qs, 48, true},
        {u".hidden.wav"_qs, 48, true},
        {u"notes.txt"_qs, 48, true},
        {u"sub/DEEP.wav"_qs, 48, true},
    };
    for (const Case &c : cases)
        written(file(folder.filePath(c.name)), c.hoursOld);

    settings->setBool(settings::isAudioCleanupEnabled, false);
    AudioCleanupManager manager(retention, clock, recordings(), berlin);
    std::optional<qint64> removed;
    QObject::connect(&manager, &AudioCleanupManager::unnamedRecordingsRemoved, &manager,
                     [&](qint64 count) { removed = count; });
    manager.startAutomaticCleanup(context());
    for (int turn = 0; turn < 20 && !removed; ++turn)
        clock.advance(1ms);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 2);
    for (const Case &c : cases)
        EXPECT_EQ(QFileInfo::exists(folder.filePath(c.name)), c.stays) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo(folder.filePath(u"LINKED.wav"_qs)).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_EQ(context().fetchCount<Transcription>().value(), rows + 1);
    manager.stopAutomaticCleanup();
}
