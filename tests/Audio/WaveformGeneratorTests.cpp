#include "Audio/WaveformGenerator.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace talvoro;

// Point sampling at frames 0, step, 2 × step, …, scaled so the loudest point is 1.
TEST(WaveformGenerator, PointsAreTakenAtEveryStepAndScaledToTheLoudest)
{
    // Silent: 200 zeros, no division by zero.
    const QList<float> silent = WaveformGenerator::fromSamples(std::vector<float>(48000, 0.0f));
    ASSERT_EQ(silent.size(), 200);
    EXPECT_TRUE(std::all_of(silent.cbegin(), silent.cend(), [](float p) { return p == 0.0f; }));

    // Fewer frames than points: one point per frame, the rest stay 0.
    const QList<float> shortFile = WaveformGenerator::fromSamples({0.1f, -0.4f, 0.2f});
    ASSERT_EQ(shortFile.size(), 200);
    EXPECT_FLOAT_EQ(shortFile[0], 0.25f);
    EXPECT_FLOAT_EQ(shortFile[1], 1.0f);
    EXPECT_FLOAT_EQ(shortFile[2], 0.5f);
    EXPECT_EQ(shortFile[3], 0.0f);

    // Exactly 200 × n frames: the points stand at frames 0, n, 2n, …; the frames between do
    // not count, however loud.
    const int n = 7;
    std::vector<float> frames(200 * n, 0.9f);
    for (int i = 0; i < 200; ++i)
        frames[size_t(i * n)] = -float(i + 1) / 400.0f;
    const QList<float> points = WaveformGenerator::fromSamples(frames);
    ASSERT_EQ(points.size(), 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_NEAR(points[i], float(i + 1) / 200.0f, 1e-6) << i;
    EXPECT_FLOAT_EQ(*std::max_element(points.cbegin(), points.cend()), 1.0f);
}

TEST(WaveformGenerator, UnreadableFileGivesNoPoints)
{
    QTemporaryDir dir;
    EXPECT_TRUE(WaveformGenerator::generateWaveformSamples(dir.filePath(QStringLiteral("missing.wav"))).isEmpty());
    QFile text(dir.filePath(QStringLiteral("notes.wav")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a wave file at all");
    text.close();
    EXPECT_TRUE(WaveformGenerator::generateWaveformSamples(text.fileName()).isEmpty());
}
