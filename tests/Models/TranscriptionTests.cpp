/*
 * Checks the status names and the record object: what a new record contains, which signals its
 * setters send and how its fields read through Qt's property system. Records come from a factory
 * that returns a shared pointer, and a helper fills in only time, text and duration. The tests
 * rely on each record being an object with its own id, so handles compare by identity and not by
 * content.
 */
#include "Models/Transcription.h"
#include "Platform/Clock.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSet>

using namespace talvoro;

namespace {
// Passes nullopt for the eleven optional fields and no status, so the "pending" seen on a new
// record comes from the factory. The default time is evaluated anew at each call.
std::shared_ptr<Transcription> bare(const QString &text, double duration,
                                    const QDateTime &timestamp = QDateTime::currentDateTimeUtc())
{
    return Transcription::make(timestamp, text, duration, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}
} // namespace

TEST(TranscriptionStatus, RawValuesMatchExactly)
{
    EXPECT_EQ(rawValue(TranscriptionStatus::pending), QStringLiteral("pending"));
    EXPECT_EQ(rawValue(TranscriptionStatus::completed), QStringLiteral("completed"));
    EXPECT_EQ(rawValue(TranscriptionStatus::failed), QStringLiteral("failed"));
    EXPECT_EQ(transcriptionStatusFromRawValue(QStringLiteral("failed")), TranscriptionStatus::failed);
    // Matching is exact: other case, a trailing space and the empty string are refused.
    for (const char *other : {"Pending", "", "done", "completed ", "FAILED"})
        EXPECT_FALSE(transcriptionStatusFromRawValue(QString::fromLatin1(other))) << other;
    EXPECT_EQ(toJson(TranscriptionStatus::completed), QJsonValue(QStringLiteral("completed")));
    EXPECT_EQ(transcriptionStatusFromJson(QJsonValue(QStringLiteral("pending"))), TranscriptionStatus::pending);
    EXPECT_FALSE(transcriptionStatusFromJson(QJsonValue(1)));
}

TEST(Transcription, NewRecordHasFreshIdCurrentTimeAndNothingElse)
{
    const QDateTime before = QDateTime::currentDateTime();
    auto r = bare(QString(), 2.0);
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_FALSE(r->id().isNull());
    // The bounds are in local time and the record's time is in UTC; QDateTime compares them as
    // instants, so the difference in zone does not matter.
    EXPECT_GE(r->timestamp(), before);
    EXPECT_LE(r->timestamp(), after);
    EXPECT_TRUE(r->text().isEmpty());
    EXPECT_EQ(r->duration(), 2.0);
    EXPECT_EQ(r->transcriptionStatus(), QStringLiteral("pending"));
    // One filled optional is enough to make the whole expression true and fail the check.
    EXPECT_FALSE(r->enhancedText() || r->audioFileURL() || r->transcriptionModelName() || r->aiEnhancementModelName() ||
                 r->promptName() || r->transcriptionDuration() || r->enhancementDuration() ||
                 r->aiRequestSystemMessage() || r->aiRequestUserMessage() || r->powerModeName() || r->powerModeEmoji());
    EXPECT_EQ(r->modelContext(), nullptr);

    // Identical arguments still make two records: different ids, unequal handles.
    auto twin = bare(QString(), 2.0);
    EXPECT_NE(twin->id(), r->id());
    EXPECT_NE(twin, r);
    QSet<Transcription *> selection{r.get(), twin.get(), r.get()};
    EXPECT_EQ(selection.size(), 2);
}

TEST(Transcription, EveryWriteNotifiesOnlyItsOwnField)
{
    auto r = bare(QStringLiteral("a"), 1.0);
    QSignalSpy text(r.get(), &Transcription::textChanged);
    QSignalSpy url(r.get(), &Transcription::audioFileURLChanged);
    QSignalSpy status(r.get(), &Transcription::transcriptionStatusChanged);

    // Writing an unchanged value still notifies, hence two signals for two equal writes; listeners
    // cannot take a signal as proof of a change.
    r->setText(QStringLiteral("same"));
    r->setText(QStringLiteral("same"));
    EXPECT_EQ(text.count(), 2);
    EXPECT_EQ(url.count(), 0);
    EXPECT_EQ(status.count(), 0);

    r->setAudioFileURL(QStringLiteral("file:///x.wav"));
    // Clearing an optional field notifies just as setting it does.
    r->setAudioFileURL(std::nullopt);
    EXPECT_EQ(url.count(), 2);
    EXPECT_FALSE(r->audioFileURL());
    EXPECT_EQ(r->text(), QStringLiteral("same"));
    EXPECT_EQ(text.count(), 2);

    r->setTranscriptionStatus(TranscriptionStatus::completed);
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(r->property("transcriptionStatus").toString(), QStringLiteral("completed"));
    // Optional fields read as undefined through the property system when absent.
    EXPECT_FALSE(r->property("enhancedText").isValid());
}

TEST(Transcription, AbsentStatusMatchesNoRawValue)
{
    auto r = bare(QString(), 0);
    // The spelled-out type picks the overload that takes optional text, the only way shown here to
    // clear the status; the other takes the enum.
    r->setTranscriptionStatus(std::optional<QString>());
    EXPECT_FALSE(r->transcriptionStatus());
    // An empty optional is unequal to every string, so a record without a status falls under none
    // of the three states.
    for (auto s : {TranscriptionStatus::pending, TranscriptionStatus::completed, TranscriptionStatus::failed})
        EXPECT_NE(r->transcriptionStatus(), rawValue(s));
}

TEST(Transcription, TimestampIsTheCallersClockTime)
{
    // The 890 milliseconds show that the time is kept unrounded.
    platform::ManualClock clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC));
    const auto r = bare(QStringLiteral("x"), 0, clock.now());
    EXPECT_EQ(r->timestamp(), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC));
}
