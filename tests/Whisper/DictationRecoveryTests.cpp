#include "Models/Transcription.h"
#include "Platform/AudioFileInfo.h"
#include "Platform/PersistentStore.h"
#include "Platform/WavWriter.h"
#include "Whisper/DictationRecovery.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

using namespace talvoro;

namespace {

struct Recovery : ::testing::Test {
    QTemporaryDir dir;
    QString recordings = dir.filePath(u"Recordings"_qs);
    std::unique_ptr<platform::ModelContainer> store;

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(recordings));
        store = open();
    }
    std::unique_ptr<platform::ModelContainer> open()
    {
        auto opened = platform::ModelContainer::open({dir.filePath(u"default.store"_qs), {&Transcription::schema()}});
        EXPECT_TRUE(opened.hasValue());
        return opened ? std::move(opened).value() : nullptr;
    }
    QList<std::shared_ptr<Transcription>> records(platform::ModelContainer &container)
    {
        platform::FetchDescriptor all;
        all.sortBy = {platform::SortDescriptor::forward(u"timestamp"_qs)};
        return container.mainContext().fetch<Transcription>(all).value();
    }
    void addRecord(const QString &text, TranscriptionStatus status, const std::optional<QString> &audio = {})
    {
        store->mainContext().insert(Transcription::make(QDateTime::currentDateTime(), text, 1.0, std::nullopt, audio, std::nullopt, std::nullopt,
                                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                        std::nullopt, std::nullopt, std::nullopt, status));
        ASSERT_TRUE(store->mainContext().save().hasValue());
    }
    // A recording cut off as a crash leaves it: two seconds of samples on disk, a header that
    // still names the first second only.
    QString cutOffRecording(const QString &name)
    {
        const QString path = QDir(recordings).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(platform::WavWriter::header(16000, 1, 32000));
        file.write(QByteArray(64000, '\x01'));
        return path;
    }
    void writeMarker(const QByteArray &content)
    {
        QFile marker(QDir(recordings).filePath(DictationRecovery::markerFileName));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(content);
    }
    bool markerExists() const { return QFile::exists(QDir(recordings).filePath(DictationRecovery::markerFileName)); }
};

} // namespace

TEST_F(Recovery, UnfinishedTranscriptionsAndTheRecordingInProgressAreKept)
{
    addRecord(u"done"_qs, TranscriptionStatus::completed);
    addRecord(QString(), TranscriptionStatus::pending);
    addRecord(u"Transcription Failed: earlier"_qs, TranscriptionStatus::failed);
    const QString recording = cutOffRecording(u"B6D1.wav"_qs);
    cutOffRecording(u"CANCELLED.wav"_qs); // dropped on purpose: not noted as in progress
    DictationRecovery::markRecordingStarted(recording);

    const auto outcome = DictationRecovery::recover(store->mainContext(), recordings);
    EXPECT_EQ(outcome.pendingMarkedFailed, 1);
    EXPECT_TRUE(outcome.recordingGotRecord);
    EXPECT_FALSE(markerExists());

    // Read back from the file, as the next start sees it.
    store.reset();
    auto reopened = open();
    const auto rows = records(*reopened);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]->transcriptionStatus(), u"completed"_qs);
    EXPECT_EQ(rows[1]->text(), DictationRecovery::stoppedDuringTranscription);
    EXPECT_EQ(rows[1]->transcriptionStatus(), u"failed"_qs);
    EXPECT_EQ(rows[2]->text(), u"Transcription Failed: earlier"_qs);
    const auto &kept = rows[3];
    EXPECT_EQ(kept->text(), DictationRecovery::stoppedDuringRecording);
    EXPECT_EQ(kept->transcriptionStatus(), u"failed"_qs);
    EXPECT_EQ(kept->audioFileURL(), QUrl::fromLocalFile(recording).toString(QUrl::FullyEncoded));
    EXPECT_LE(qAbs(kept->timestamp().msecsTo(QFileInfo(recording).lastModified())), 1000);
    // The header now names every sample on disk.
    EXPECT_NEAR(kept->duration(), 2.0, 1e-9);
    EXPECT_NEAR(platform::wavDurationSeconds(recording).value_or(0), 2.0, 1e-9);

    // Nothing more at the next start.
    const auto second = DictationRecovery::recover(reopened->mainContext(), recordings);
    EXPECT_EQ(second.pendingMarkedFailed, 0);
    EXPECT_FALSE(second.recordingGotRecord);
    EXPECT_EQ(records(*reopened).size(), 4);
}

TEST_F(Recovery, MarkersThatNameNoNewRecordingAddNothing)
{
    const QString owned = cutOffRecording(u"OWNED.wav"_qs);
    addRecord(u"stored at the stop"_qs, TranscriptionStatus::completed,
              QUrl::fromLocalFile(owned).toString(QUrl::FullyEncoded));
    QFile outside(dir.filePath(u"outside.wav"_qs));
    ASSERT_TRUE(QFile::copy(owned, outside.fileName()));
    QFile empty(QDir(recordings).filePath(u"EMPTY.wav"_qs));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.write(platform::WavWriter::header(16000, 1, 0));
    empty.close();

    const QByteArray markers[] = {"OWNED.wav", "../outside.wav", "EMPTY.wav", "MISSING.wav", ""};
    for (const QByteArray &marker : markers) {
        SCOPED_TRACE(marker.constData());
        writeMarker(marker);
        EXPECT_FALSE(DictationRecovery::recover(store->mainContext(), recordings).recordingGotRecord);
        EXPECT_FALSE(markerExists());
        EXPECT_EQ(records(*store).size(), 1);
    }
}
