/*
 * Runs the data and privacy section's model against real retention and cleanup services, with
 * in-memory settings and a record store and recordings folder inside a temporary directory. The
 * model, the services and the tests' direct writes meet in the same settings object, so a value
 * set through one is read back through another. A run started on the model does its work as the
 * event loop turns, so a test calls finish() before it reads the outcome. The clock stands still
 * at one instant, which makes record ages exact.
 */
#include "Models/Transcription.h"
#include "Models/SettingsSchema.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PersistentStore.h"
#include "Platform/Settings.h"
#include "Services/AudioCleanupManager.h"
#include "Services/RetentionSettings.h"
#include "Services/TranscriptionAutoCleanupService.h"
#include "Views/Settings/DataPrivacySettingsModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace talvoro;
using namespace std::chrono_literals;

namespace {

// The section over the two real retention services and a real store with recordings.
struct DataPrivacy : ::testing::Test {
    // Declared first and so destroyed last: the store and the services are gone before the folder
    // with their files is removed.
    QTemporaryDir dir;
    std::unique_ptr<platform::Settings> settings = platform::Settings::makeInMemory();
    RetentionSettings retention{*settings};
    platform::NotificationCenter center;
    // No test advances this clock. An age of 48 hours therefore means a timestamp of 31 May 2025,
    // 12:00 UTC, however long the test takes.
    platform::ManualClock clock{QDateTime(QDate(2025, 6, 2), QTime(12, 0), Qt::UTC)};
    std::unique_ptr<platform::ModelContainer> store;
    std::unique_ptr<TranscriptionAutoCleanupService> transcripts;
    std::unique_ptr<AudioCleanupManager> recordings;
    // Built from references to the two services and the store's context, so it is declared after
    // them and destroyed before them.
    std::unique_ptr<DataPrivacySources> sources;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(folder()));
        // The result is checked before its value is moved out. A failed assertion in SetUp() also
        // keeps the test body from running on a null store.
        auto opened = platform::ModelContainer::open({dir.filePath(u"default.store"_qs), {&Transcription::schema()}});
        ASSERT_TRUE(opened);
        store = std::move(opened).value();
        transcripts = std::make_unique<TranscriptionAutoCleanupService>(retention, center, clock, folder());
        // The zone is given as UTC, the same as the clock's, so day limits do not shift with the
        // zone of the machine that runs the test.
        recordings = std::make_unique<AudioCleanupManager>(retention, clock, folder(), QTimeZone::utc());
        sources = std::make_unique<DataPrivacySources>(
            DataPrivacySources{retention, *transcripts, *recordings, store->mainContext()});
    }

    QString folder() const { return dir.filePath(u"Recordings"_qs); }
    platform::ModelContext &context() { return store->mainContext(); }
    // Each call makes a new model over the same services. The tests hold it in a local variable,
    // so it is destroyed before the fixture's members.
    std::unique_ptr<DataPrivacySettingsModel> section()
    {
        return std::make_unique<DataPrivacySettingsModel>(*sources);
    }

    // A record made `age` before now with a recording of `bytes` in the recordings folder.
    void record(const QString &name, std::chrono::minutes age, int bytes = 2000)
    {
        const QString path = QDir(folder()).filePath(name + u".wav"_qs);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
        // Closing flushes the bytes, so the file has its full size on disk before a record links
        // to it and an analysis can add it up.
        f.close();
        // The link is stored as an encoded file URL, not as a path: the space in "two days.wav"
        // becomes "two%20days.wav". The name also serves as the transcript text, which lets
        // texts() tell the records apart.
        auto r = Transcription::make(clock.now(), name, 1.0, std::nullopt,
                                     QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded), std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt);
        // Moves the record back from the clock's present. For an age of two hours that is 7200
        // seconds, which gives 10:00 on the clock's day.
        r->setTimestamp(clock.now().addSecs(-std::chrono::duration_cast<std::chrono::seconds>(age).count()));
        context().insert(r);
        EXPECT_TRUE(context().save());
    }

    // With linkedOnly set, records whose recording link was removed are left out, so comparing
    // both forms shows whether a cleanup took the record or just its audio.
    QStringList texts(bool linkedOnly = false)
    {
        QStringList out;
        const auto records = context().fetch<Transcription>().value();
        for (const auto &r : records)
            if (!linkedOnly || r->audioFileURL())
                out << r->text();
        // The fetch asks for no order, so the texts are sorted to make comparisons with a fixed
        // list hold.
        out.sort();
        return out;
    }

    // Gives queued work ten turns of the event loop, because one step of a run may post the next.
    // It does not wait for events to arrive, so it suits work that is already queued in this
    // thread.
    static void finish()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(DataPrivacy, PickersAndSwitchesWriteTheSettingsTheServicesRead)
{
    auto model = section();
    // Nothing stored: both switches off, "1 day" and "7 days" shown.
    EXPECT_FALSE(model->isTranscriptionCleanupEnabled());
    EXPECT_FALSE(model->isAudioCleanupEnabled());
    // The same index means different periods in the two lists: entry 2 is 1440 minutes (1 day) for
    // transcripts and 7 days for recordings.
    EXPECT_EQ(model->transcriptRetentionIndex(), 2);
    EXPECT_EQ(model->audioRetentionIndex(), 2);
    // Showing a default must not store it, so the key is still absent after the index was read.
    EXPECT_FALSE(settings->contains(settings::transcriptionRetentionMinutes));

    struct Option {
        const char *label;
        qint64 value;
    };
    // Transcript periods are counted in minutes and recording periods in days, so "3 days" is 4320
    // in the first table and 3 in the second.
    const Option minutes[] = {{"Immediately", 0}, {"1 hour", 60}, {"1 day", 1440}, {"3 days", 4320}, {"7 days", 10080}};
    const Option days[] = {{"1 day", 1}, {"3 days", 3}, {"7 days", 7}, {"14 days", 14}, {"30 days", 30}};
    // Each choice is made through the model and read back from the settings. For recordings the
    // service is asked as well, which shows that it follows the stored value without being
    // rebuilt.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(model->transcriptRetentionOptions()[i].label, QString::fromLatin1(minutes[i].label));
        EXPECT_EQ(model->transcriptRetentionOptions()[i].value, minutes[i].value);
        model->chooseTranscriptRetention(i);
        EXPECT_EQ(settings->intValue(settings::transcriptionRetentionMinutes), minutes[i].value);
        EXPECT_EQ(model->transcriptRetentionIndex(), i);
        EXPECT_EQ(model->audioRetentionOptions()[i].label, QString::fromLatin1(days[i].label));
        model->chooseAudioRetention(i);
        EXPECT_EQ(settings->intValue(settings::audioRetentionPeriod), days[i].value);
        EXPECT_EQ(recordings->retentionDays(), days[i].value);
    }
    // Index 5 is one past the last option. The choice is ignored, and the 30 days stored by the
    // last turn of the loop remain.
    model->chooseAudioRetention(5);
    EXPECT_EQ(settings->intValue(settings::audioRetentionPeriod), 30);
    // A stored value that is no option (a restored backup's) is kept and shown as none.
    settings->setInt(settings::audioRetentionPeriod, 10);
    EXPECT_EQ(model->audioRetentionIndex(), -1);

    // The transcript switch turns the automatic recording cleanup off and on again; the
    // recording switch and the pickers start and stop nothing.
    model->setAudioCleanupEnabled(true);
    EXPECT_FALSE(recordings->isStarted());
    // Started by hand, since the switch above does not do it. Without this the next step would
    // have no running cleanup to stop.
    recordings->startAutomaticCleanup(context());
    model->setTranscriptionCleanupEnabled(true);
    EXPECT_TRUE(settings->boolValue(settings::isTranscriptionCleanupEnabled));
    EXPECT_FALSE(recordings->isStarted());
    EXPECT_TRUE(model->isAudioCleanupEnabled()) << "the recording rule keeps its setting";
    model->setTranscriptionCleanupEnabled(false);
    // Switching transcript deletion off restarts the recording cleanup because the recording
    // setting stayed on throughout.
    EXPECT_TRUE(recordings->isStarted());
    model->setTranscriptionCleanupEnabled(true);
    // The recording setting is turned off while transcript deletion is on, so the next switch-off
    // finds no recording rule to resume.
    model->setAudioCleanupEnabled(false);
    model->setTranscriptionCleanupEnabled(false);
    EXPECT_FALSE(recordings->isStarted()) << "recording deletion is off: nothing starts";
    // Switching off what is already off must not start the recording cleanup either.
    model->setTranscriptionCleanupEnabled(false);
    EXPECT_FALSE(recordings->isStarted());
}

TEST_F(DataPrivacy, TranscriptRunNowDeletesOldRecordsThenShowsItsAlert)
{
    record(u"ten minutes"_qs, 10min);
    record(u"two hours"_qs, 2h);
    record(u"two days"_qs, 48h);
    auto model = section();
    QSignalSpy runs(model.get(), &DataPrivacySettingsModel::runChanged);

    // Switched off, the sweep deletes nothing, and the alert says the same as ever.
    model->runTranscriptCleanup();
    finish();
    EXPECT_TRUE(model->showTranscriptCleanupResult());
    // "two days" is older than the default period of one day, so it is the switch, not the age,
    // that keeps it here.
    EXPECT_EQ(texts().size(), 3);
    model->dismissTranscriptCleanupResult();
    EXPECT_FALSE(model->showTranscriptCleanupResult());

    model->setTranscriptionCleanupEnabled(true);
    model->chooseTranscriptRetention(1); // 1 hour
    // With a 60-minute period the limit lies at 11:00. "ten minutes" is stamped 11:50 and stays,
    // while "two hours" at 10:00 and "two days" go.
    model->runTranscriptCleanup();
    finish();
    EXPECT_TRUE(model->showTranscriptCleanupResult());
    EXPECT_EQ(texts(), (QStringList{u"ten minutes"_qs}));
    // The sweep removes the recording along with the record, so no file is left without an owner.
    EXPECT_FALSE(QFile::exists(QDir(folder()).filePath(u"two hours.wav"_qs)));
    EXPECT_TRUE(QFile::exists(QDir(folder()).filePath(u"ten minutes.wav"_qs)));
    // A lower bound: further notifications are accepted, since the views just read the state
    // again.
    EXPECT_GE(runs.count(), 3);
}

TEST_F(DataPrivacy, RecordingRunNowAnalysesConfirmsDeletesAndReports)
{
    // The 7-day limit falls on 26 May, 12:00. This record is from 27 May and stays; the next two,
    // from 25 and 24 May, are past it.
    record(u"six days"_qs, 6 * 24h);
    record(u"eight days"_qs, 8 * 24h, 1500);
    record(u"nine days"_qs, 9 * 24h, 2500);
    auto model = section();
    model->setAudioCleanupEnabled(true);
    EXPECT_EQ(model->audioRunButtonText(), u"Run Cleanup Now"_qs);

    // The button reads "Analyzing..." while the analysis runs, and again while the deletion runs.
    QStringList buttonTexts;
    // The text is taken at each signal, so the expected list fixes the number of notifications as
    // well as their order. A run gives exactly two: one when it starts and one when it ends.
    QObject::connect(model.get(), &DataPrivacySettingsModel::runChanged, model.get(),
                     [&] { buttonTexts << model->audioRunButtonText(); });
    model->analyzeAudioCleanup();
    finish();
    EXPECT_EQ(buttonTexts, (QStringList{u"Analyzing..."_qs, u"Run Cleanup Now"_qs}));
    EXPECT_FALSE(model->isPerformingCleanup());
    ASSERT_TRUE(model->isShowingConfirmation());
    // The size is the sum of the two old files, 1500 + 2500 = 4000 bytes, shown as 4 KB in decimal
    // units. The six-day file's 2000 bytes are not counted.
    EXPECT_EQ(model->confirmationLines(),
              (QStringList{u"This will delete 2 audio files older than 7 days."_qs, u"Total size to be freed: 4 KB"_qs,
                           u"The text transcripts will be preserved."_qs}));
    EXPECT_TRUE(model->offersDeletion());
    EXPECT_EQ(model->deleteButtonTitle(), u"Delete 2 Files"_qs);
    EXPECT_EQ(texts(true).size(), 3) << "the analysis removes nothing";

    // Cancel closes the confirmation and keeps the analysis; a second analysis confirms again.
    model->cancelAudioCleanup();
    EXPECT_FALSE(model->isShowingConfirmation());
    EXPECT_EQ(model->cleanupInfo().fileCount, 2);
    model->analyzeAudioCleanup();
    finish();
    ASSERT_TRUE(model->isShowingConfirmation());

    // Drops the entries of both analyses, so that the list checked below belongs to the deletion
    // alone.
    buttonTexts.clear();
    model->confirmAudioCleanup();
    // The confirmation closes at once, before the event loop has run the deletion.
    EXPECT_FALSE(model->isShowingConfirmation());
    finish();
    EXPECT_EQ(buttonTexts, (QStringList{u"Analyzing..."_qs, u"Run Cleanup Now"_qs}));
    EXPECT_FALSE(model->isPerformingCleanup());
    ASSERT_TRUE(model->showResultAlert());
    EXPECT_EQ(model->resultMessage(), u"Successfully deleted 2 audio files."_qs);
    EXPECT_EQ(texts().size(), 3) << "the records keep their text";
    // The records past the limit lose their link and their file but stay in the store, in contrast
    // to the transcript sweep.
    EXPECT_EQ(texts(true), (QStringList{u"six days"_qs}));
    EXPECT_FALSE(QFile::exists(QDir(folder()).filePath(u"nine days.wav"_qs)));
    model->dismissResultAlert();
    EXPECT_FALSE(model->showResultAlert());

    // Nothing left to remove: one line, Cancel only, and the delete action does nothing.
    model->chooseAudioRetention(0); // 1 day
    // With a period of one day the remaining six-day recording counts as old. Cancelling leaves it
    // in place, so there is still a linked recording for the next analysis to judge.
    model->analyzeAudioCleanup();
    finish();
    model->cancelAudioCleanup();
    // Written straight to the settings, past the model. The message below names 7 days and finds
    // nothing, so the analysis works with the current value and not with that of the previous run.
    settings->setInt(settings::audioRetentionPeriod, 7);
    model->analyzeAudioCleanup();
    finish();
    EXPECT_EQ(model->confirmationLines(), (QStringList{u"No audio files found that are older than 7 days."_qs}));
    EXPECT_FALSE(model->offersDeletion());
    // Confirming an empty analysis must not lead to a result alert that reports zero files.
    model->confirmAudioCleanup();
    finish();
    EXPECT_FALSE(model->showResultAlert());
}

TEST_F(DataPrivacy, MessageTextsKeepTheirCountsAndUnits)
{
    record(u"two days"_qs, 48h);
    auto model = section();
    model->chooseAudioRetention(0); // 1 day: the unit is singular, the file count never is
    model->analyzeAudioCleanup();
    finish();
    // value(0) gives an empty string if there are no lines, so a missing message fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(model->confirmationLines().value(0), u"This will delete 1 audio files older than 1 day."_qs);
    EXPECT_EQ(model->deleteButtonTitle(), u"Delete 1 Files"_qs);

    // Removals that failed are reported beside the ones that worked.
    EXPECT_EQ(DataPrivacySettingsModel::resultText({3, 0}), u"Successfully deleted 3 audio files."_qs);
    // The first number counts deletions and the second failures. With {3, 0} the failure sentence
    // is left out; with {3, 2} it follows the success sentence.
    EXPECT_EQ(DataPrivacySettingsModel::resultText({3, 2}),
              u"Successfully deleted 3 audio files. Failed to delete 2 files."_qs);
}
