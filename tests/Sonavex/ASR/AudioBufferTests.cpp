/*
 * Pins how the sample ring moves its read and write positions when samples are appended, taken,
 * peeked at or cleared, using rings of four slots so that wrapping can be followed by hand.
 * Appends move the write position, takes move the read position, and peeking leaves the unread
 * samples in place. An absent result means a take was refused, which differs from an empty one.
 */
#include "Sonavex/ASR/AudioBuffer.h"

#include <gtest/gtest.h>

using namespace sonavex;

namespace {
using Samples = std::vector<float>;
}

TEST(AudioBufferTest, TakesWrapAroundTheRing)
{
    AudioBuffer buffer(4);
    buffer.append({1, 2, 3});
    EXPECT_EQ(buffer.getChunk(2), Samples({1, 2}));
    buffer.append({4, 5});
    EXPECT_EQ(buffer.availableSamples(), 3);
    // The 3 still lies in slot 2, the 4 went to slot 3 and the 5 wrapped to slot 0, so reading and
    // writing both stop at slot 1.
    EXPECT_EQ(buffer.getChunk(3), Samples({3, 4, 5})); // slot 3, then 0 and 1
    EXPECT_EQ(buffer.availableSamples(), 0);
    EXPECT_EQ(buffer.readPosition(), 1);
    EXPECT_EQ(buffer.writePosition(), 1);
}

TEST(AudioBufferTest, OverflowDropsOnlyTheOldestExcess)
{
    AudioBuffer buffer(4);
    buffer.append({1, 2, 3});
    // Three unread plus two new make five for four slots, so only the 1 is given up.
    buffer.append({4, 5});
    EXPECT_EQ(buffer.peekAvailable(), Samples({2, 3, 4, 5}));
    EXPECT_FLOAT_EQ(buffer.utilization(), 100.0f);
    EXPECT_EQ(buffer.getChunk(4), Samples({2, 3, 4, 5}));

    // Exactly the capacity fits; one more fails and changes nothing.
    AudioBuffer exact(4);
    exact.append({1, 2, 3, 4});
    EXPECT_FLOAT_EQ(exact.utilization(), 100.0f);
    AudioBuffer small(4);
    small.append({9});
    try {
        // A single append larger than the whole ring is refused instead of trimmed, and the 9
        // stored before must survive it.
        small.append({1, 2, 3, 4, 5});
        FAIL() << "five samples fitted into four slots";
    } catch (const AudioBufferError &e) {
        EXPECT_EQ(e.localizedDescription(), QStringLiteral("Audio buffer overflow - not enough space for new samples"));
    }
    EXPECT_EQ(small.peekAvailable(), Samples({9}));
    EXPECT_EQ(small.writePosition(), 1);
    small.append({});
    EXPECT_EQ(small.availableSamples(), 1);
}

TEST(AudioBufferTest, FullAndPartialTakes)
{
    struct Row {
        const char *name;
        int64_t requested;
        bool allowPartial;
        // No value stands for a refused take; asking for zero samples succeeds with an empty list.
        std::optional<Samples> expected;
        int64_t left;
    } rows[] = {
        {"all unread", 3, false, Samples{1, 2, 3}, 0},
        {"one more than unread", 4, false, std::nullopt, 3},
        {"nothing", 0, false, Samples{}, 3},
        {"negative", -1, true, std::nullopt, 3},
        {"partial allowed", 5, true, Samples{1, 2, 3}, 0},
        {"partial refused", 5, false, std::nullopt, 3},
        {"enough, partial allowed", 2, true, Samples{1, 2}, 1},
    };
    for (const Row &row : rows) {
        AudioBuffer buffer(4);
        buffer.append({1, 2, 3});
        const int64_t readBefore = buffer.readPosition();
        EXPECT_EQ(buffer.getChunkWithPartial(row.requested, row.allowPartial), row.expected) << row.name;
        EXPECT_EQ(buffer.availableSamples(), row.left) << row.name;
        if (!row.expected || row.expected->empty())
            EXPECT_EQ(buffer.readPosition(), readBefore) << row.name;
    }
    AudioBuffer empty(4);
    EXPECT_EQ(empty.getChunkWithPartial(5, true), std::nullopt);
    EXPECT_EQ(empty.getChunk(1), std::nullopt);
}

TEST(AudioBufferTest, PeekClearUtilizationAndHistory)
{
    AudioBuffer buffer(4);
    buffer.append({1, 2, 3});
    EXPECT_EQ(buffer.peekAvailable(), buffer.peekAvailable());
    EXPECT_FLOAT_EQ(buffer.utilization(), 75.0f);
    buffer.clear();
    EXPECT_EQ(buffer.availableSamples(), 0);
    EXPECT_TRUE(buffer.peekAvailable().empty());
    buffer.append({7});
    // Without the reset, three samples and this one would have brought the position round to 0.
    EXPECT_EQ(buffer.writePosition(), 1); // from slot 0 again

    // The take history keeps ten records on both kinds of take.
    for (int i = 0; i < 12; ++i) {
        // The 7 still unread makes the first take a full one; the other eleven find a single
        // sample and are partial.
        buffer.append({1});
        buffer.getChunkWithPartial(2, true);
    }
    EXPECT_EQ(buffer.historyCount(), AudioBuffer::historyLimit);
    for (int i = 0; i < 12; ++i) {
        buffer.append({1});
        buffer.getChunk(1);
    }
    EXPECT_EQ(buffer.historyCount(), AudioBuffer::historyLimit);
}
