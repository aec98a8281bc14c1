#include "Sonavex/Diarizer/SpeakerManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace sonavex;

namespace {

// A 256-value embedding pointing along axis `axis` (plus a little of axis `tilt`).
std::vector<float> along(int axis, float tilt = 0, int tiltAxis = 255)
{
    std::vector<float> e(256, 0.0f);
    e[size_t(axis)] = 1;
    e[size_t(tiltAxis)] += tilt;
    return e;
}

// The distance of along(0, tilt) from along(0).
float distanceFor(float tilt)
{
    return SpeakerManager::cosineDistance(along(0), along(0, tilt));
}

Speaker known(const QString &id, int axis = 0)
{
    return Speaker(id, std::nullopt, along(axis));
}

} // namespace

TEST(SpeakerManagerTest, FoundingAndShortSegments)
{
    SpeakerManager db;
    EXPECT_FALSE(db.assignSpeaker(along(0), 0.5f));
    EXPECT_EQ(db.speakerCount(), 0);
    for (size_t length : {0, 255, 257})
        EXPECT_FALSE(db.assignSpeaker(std::vector<float>(length, 1.0f), 5));
    EXPECT_EQ(db.nextSpeakerId(), 1);

    const auto first = db.assignSpeaker(along(0), 1.0f);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, QStringLiteral("1"));
    EXPECT_EQ(first->name, QStringLiteral("Speaker 1"));
    EXPECT_EQ(first->rawEmbeddings.size(), 1u);
    EXPECT_EQ(db.nextSpeakerId(), 2);
    // A short segment close to a known speaker is still assigned to it.
    EXPECT_EQ(db.assignSpeaker(along(0, 0.01f), 0.2f)->id, QStringLiteral("1"));
    // Stored speakers without a usable embedding are never the closest.
    SpeakerManager odd;
    odd.upsertSpeaker(QStringLiteral("x"), std::vector<float>(256, 0.0f), 1);
    odd.upsertSpeaker(QStringLiteral("y"), std::vector<float>(12, 1.0f), 1);
    EXPECT_EQ(odd.assignSpeaker(along(0), 1)->id, QStringLiteral("1"));
}

TEST(SpeakerManagerTest, ThresholdEdges)
{
    // Thresholds placed exactly on measured distances.
    const float near = distanceFor(0.5f), far = distanceFor(1.0f);
    ASSERT_LT(near, far);
    {
        SpeakerManager db(far, near);
        db.assignSpeaker(along(0), 5);
        const Speaker before = *db.getSpeaker(QStringLiteral("1"));
        // At the speaker threshold: not assigned, a new speaker instead.
        EXPECT_EQ(db.assignSpeaker(along(0, 1.0f), 5)->id, QStringLiteral("2"));
        // Below it but at the embedding threshold: only duration and update time move.
        db.reset();
        db.assignSpeaker(along(0), 5);
        const auto updated = db.assignSpeaker(along(0, 0.5f), 3);
        EXPECT_EQ(updated->id, QStringLiteral("1"));
        EXPECT_EQ(updated->duration, 8);
        EXPECT_EQ(updated->updateCount, 1);
        EXPECT_EQ(updated->rawEmbeddings.size(), 1u);
        EXPECT_EQ(updated->currentEmbedding, before.currentEmbedding);
    }
    {
        SpeakerManager db(far, std::nextafter(near, 1.0f));
        db.assignSpeaker(along(0), 5);
        // Below the embedding threshold: the speaker is refined.
        const auto refined = db.assignSpeaker(along(0, 0.5f), 3);
        EXPECT_EQ(refined->updateCount, 2);
        EXPECT_EQ(refined->rawEmbeddings.size(), 2u);
        EXPECT_NE(refined->currentEmbedding, along(0));
        // ... unless the embedding's norm is 0.1 or less: then nothing changes.
        std::vector<float> weak = along(0, 0.5f);
        for (float &x : weak)
            x *= 0.05f;
        const auto untouched = db.assignSpeaker(weak, 3);
        EXPECT_EQ(untouched->updateCount, 2);
        EXPECT_EQ(untouched->duration, refined->duration);
    }
}

TEST(SpeakerManagerTest, IdsKnownSpeakersAndInsertions)
{
    SpeakerManager db;
    Speaker small(QStringLiteral("4"), std::nullopt, std::vector<float>(128, 1.0f));
    db.initializeKnownSpeakers(
        {known(QStringLiteral("3")), known(QStringLiteral("abc"), 1), known(QStringLiteral("10"), 2), small});
    EXPECT_EQ(db.nextSpeakerId(), 11);
    EXPECT_EQ(db.speakerCount(), 3);

    // Known speakers never bring the counter below an id in use.
    db.initializeKnownSpeakers({known(QStringLiteral("2"), 3)});
    EXPECT_EQ(db.nextSpeakerId(), 11);
    EXPECT_EQ(db.assignSpeaker(along(9), 5)->id, QStringLiteral("11"));
    EXPECT_EQ(db.getSpeaker(QStringLiteral("10"))->currentEmbedding, along(2));

    SpeakerManager inserted;
    inserted.upsertSpeaker(QStringLiteral("7"), along(0), 1);
    EXPECT_EQ(inserted.assignSpeaker(along(5), 5)->id, QStringLiteral("8"));
    inserted.upsertSpeaker(QStringLiteral("name"), along(6), 1);
    EXPECT_EQ(inserted.nextSpeakerId(), 9);
    EXPECT_EQ(inserted.getSpeaker(QStringLiteral("name"))->name, QStringLiteral("name"));
    const Speaker named(QStringLiteral("p"), QStringLiteral("Pat"), along(7));
    inserted.upsertSpeaker(named);
    EXPECT_EQ(inserted.getSpeaker(QStringLiteral("p"))->name, QStringLiteral("p"));

    // Updating an existing record without dates: updatedAt becomes now, name and creation stay.
    const Speaker before = *inserted.getSpeaker(QStringLiteral("7"));
    inserted.upsertSpeaker(QStringLiteral("7"), along(1), 4, {}, 6);
    const Speaker after = *inserted.getSpeaker(QStringLiteral("7"));
    EXPECT_EQ(after.name, before.name);
    EXPECT_EQ(after.createdAt, before.createdAt);
    EXPECT_GE(after.updatedAt, before.updatedAt);
    EXPECT_EQ(after.updateCount, 6);
    EXPECT_EQ(after.duration, 4);

    // At the largest id the counter saturates and never overwrites the record that holds it.
    SpeakerManager top;
    top.upsertSpeaker(QStringLiteral("9223372036854775807"), along(0), 1);
    EXPECT_EQ(top.nextSpeakerId(), std::numeric_limits<int64_t>::max());
    EXPECT_FALSE(top.assignSpeaker(along(3), 5));
    EXPECT_EQ(top.getSpeaker(QStringLiteral("9223372036854775807"))->currentEmbedding, along(0));
}

TEST(SpeakerManagerTest, ListsResetMovesAndStats)
{
    SpeakerManager db;
    EXPECT_EQ(db.getGlobalSpeakerStats(), SpeakerManager::GlobalStats{});
    for (int i = 0; i < 10; ++i)
        db.assignSpeaker(along(i), 5);
    const std::vector<QString> sorted{"1", "10", "2", "3", "4", "5", "6", "7", "8", "9"};
    EXPECT_EQ(db.speakerIds(), sorted);
    EXPECT_EQ(db.getCurrentSpeakerNames(), sorted);
    EXPECT_EQ(db.getAllSpeakers().size(), 10u);
    EXPECT_EQ(db.sendableSpeakers().size(), 10u);

    const QUuid segment = db.getSpeaker(QStringLiteral("1"))->rawEmbeddings[0].segmentId;
    EXPECT_FALSE(db.reassignSegment(segment, QStringLiteral("1"), QStringLiteral("99")));
    EXPECT_FALSE(db.reassignSegment(QUuid::createUuid(), QStringLiteral("1"), QStringLiteral("2")));
    EXPECT_TRUE(db.reassignSegment(segment, QStringLiteral("1"), QStringLiteral("2")));
    EXPECT_TRUE(db.getSpeaker(QStringLiteral("1"))->rawEmbeddings.empty());
    EXPECT_EQ(db.getSpeaker(QStringLiteral("2"))->rawEmbeddings.back().segmentId, segment);
    EXPECT_EQ(db.getSpeaker(QStringLiteral("1"))->currentEmbedding, along(0));

    SpeakerManager two;
    two.upsertSpeaker(QStringLiteral("a"), along(0), 1.5f, {}, 1);
    two.upsertSpeaker(QStringLiteral("b"), along(1), 2.0f, {RawEmbedding{}}, 3);
    const auto stats = two.getGlobalSpeakerStats();
    EXPECT_EQ(stats.totalSpeakers, 2);
    EXPECT_EQ(stats.totalDuration, 3.5f);
    EXPECT_FLOAT_EQ(stats.averageConfidence, 0.2f);
    EXPECT_EQ(stats.speakersWithHistory, 1);
    two.upsertSpeaker(QStringLiteral("a"), along(0), 1.5f, {}, 21);
    EXPECT_EQ(two.getGlobalSpeakerStats().averageConfidence, 1.0f);
    two.upsertSpeaker(QStringLiteral("a"), along(0), 1.5f, {}, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(two.getGlobalSpeakerStats().averageConfidence, 1.0f); // the sum saturates

    db.reset();
    EXPECT_EQ(db.speakerCount(), 0);
    EXPECT_EQ(db.assignSpeaker(along(0), 5)->id, QStringLiteral("1"));
}

// Readers and writers at once: every assignment is one exclusive step, so each embedding
// founds exactly one speaker and no id is handed out twice. (Run under ThreadSanitizer too.)
TEST(SpeakerManagerTest, ConcurrentReadersAndWriters)
{
    SpeakerManager db;
    constexpr int writers = 4, perWriter = 40;
    std::atomic<bool> done{false};
    std::atomic<int64_t> reads{0};
    std::vector<std::thread> threads;
    // Readers run until the writers are done, yielding between reads (steady readers could
    // otherwise hold the writers off for long on a loaded machine), and at most 20,000 times.
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000 && !done; ++i) {
                const auto all = db.getAllSpeakers();
                for (const auto &[id, speaker] : all)
                    EXPECT_EQ(speaker.id, id);
                db.speakerIds();
                db.getGlobalSpeakerStats();
                db.getSpeaker(QStringLiteral("1"));
                db.sendableSpeakers();
                ++reads;
                std::this_thread::yield();
            }
        });
    std::vector<std::thread> writing;
    for (int w = 0; w < writers; ++w)
        writing.emplace_back([&, w] {
            for (int i = 0; i < perWriter; ++i) {
                const int axis = (w * perWriter + i) % 160;
                // Founds or refines the speaker of this axis; a repeat lands on the same one.
                db.assignSpeaker(along(axis), 2.5f);
                db.assignSpeaker(along(axis, 0.01f, axis + 1), 2.5f);
                if (i % 10 == 0)
                    db.upsertSpeaker(QStringLiteral("extra-%1").arg(w), along(200 + w), 1);
                db.setSpeakerThreshold(0.65f);
            }
        });
    for (auto &t : writing)
        t.join();
    done = true;
    for (auto &t : threads)
        t.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(db.speakerCount(), 160 + writers);
    EXPECT_EQ(db.nextSpeakerId(), 161);
    int64_t refinements = 0;
    for (const auto &[id, speaker] : db.getAllSpeakers())
        if (!id.startsWith(QStringLiteral("extra")))
            refinements += speaker.updateCount;
    EXPECT_EQ(refinements, 160 + writers * perWriter * 2 - 160);
}
