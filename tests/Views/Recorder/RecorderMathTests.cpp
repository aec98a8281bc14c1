// The recorder overlay's pure parts: level bars, progress dots, panel frames, the notch
// outline, the emoji test and the popover placement.

#include "Views/Recorder/AudioVisualizer.h"
#include "Views/Recorder/RecorderMetrics.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace talvoro;
using Bars = AudioVisualizerBars;

namespace {

Bars::Heights all(double value)
{
    return Bars::filled(value);
}

TEST(LevelBars, LevelIsClampedThenThresholded)
{
    const struct {
        float level;
        double expected;
    } cases[] = {
        {-0.5f, 0.0}, {0.0f, 0.0}, {0.3f, 0.0}, {0.29f, 0.0},
        {0.65f, 0.5}, {1.0f, 1.0}, {3.0f, 1.0}, {std::numeric_limits<float>::quiet_NaN(), 1.0},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(Bars::thresholdedLevel(c.level), c.expected, 1e-6) << "level " << c.level;
}

TEST(LevelBars, PositionFactorPeaksAtTheSeventhBarAndIsNotSymmetric)
{
    const double expected[] = {0.6, 0.667, 0.733, 0.8, 0.867, 0.933, 1.0, 0.933, 0.867, 0.8, 0.733, 0.667};
    for (int i = 0; i < Bars::barCount; ++i)
        EXPECT_NEAR(Bars::positionFactor(i), expected[i], 0.001) << "bar " << i;
}

TEST(LevelBars, QuietOrNegativeLevelsKeepEveryTargetAtRest)
{
    for (float level : {0.3f, 0.1f, -2.0f}) {
        Bars bars;
        const auto motions = bars.updateBars(level, all(1.9));
        for (int i = 0; i < Bars::barCount; ++i) {
            // 0.3 in single precision lies a hair above 0.3: the target moves by < 1e-6.
            EXPECT_NEAR(bars.targetHeights[size_t(i)], 5.0, 1e-6);
            EXPECT_DOUBLE_EQ(bars.barHeights[size_t(i)], 5.0);
            EXPECT_EQ(motions[size_t(i)], Bars::Motion::none);
        }
    }
}

TEST(LevelBars, RisingMovesThirtyPercentFallingSixtyWithTheirOwnSprings)
{
    Bars bars;
    // Full level from rest: bar 6 aims at 5 + 27 * 1 * 1 = 32 and its smoothed target moves
    // 30 % of the way; bar 0 aims at 5 + 27 * 0.6 = 21.2.
    auto motions = bars.updateBars(1.0f, all(1.0));
    EXPECT_NEAR(bars.targetHeights[6], 5 + 0.3 * 27, 1e-9);
    EXPECT_NEAR(bars.barHeights[6], bars.targetHeights[6], 1e-9);
    EXPECT_EQ(motions[6], Bars::Motion::rise);
    EXPECT_NEAR(bars.targetHeights[0], 5 + 0.3 * 16.2, 1e-9);

    // Silence next: the target (5) lies below the smoothed one, which moves 60 % of the way.
    const double before = bars.targetHeights[6];
    motions = bars.updateBars(0.0f, all(1.0));
    EXPECT_NEAR(bars.targetHeights[6], before * 0.4 + 5 * 0.6, 1e-9);
    EXPECT_EQ(motions[6], Bars::Motion::fall);
}

TEST(LevelBars, SmallChangesLeaveTheDrawnHeightAlone)
{
    Bars bars;
    // Level 0.31 with the lowest sensitivity: a target of about 5.08, smoothed to 5.02.
    const auto motions = bars.updateBars(0.31f, all(0.2));
    EXPECT_GT(bars.targetHeights[6], 5.0);
    EXPECT_DOUBLE_EQ(bars.barHeights[6], 5.0);
    EXPECT_EQ(motions[6], Bars::Motion::none);
}

TEST(LevelBars, TargetsAreNotClampedToTheMaximumHeight)
{
    Bars bars;
    for (int step = 0; step < 200; ++step)
        bars.updateBars(1.0f, all(1.9));
    EXPECT_NEAR(bars.targetHeights[6], 5 + 27 * 1.9, 0.6);
    EXPECT_GT(bars.barHeights[6], Bars::maxHeight);
}

TEST(LevelBars, RandomMultipliersStayInTheClosedRange)
{
    QRandomGenerator random(7);
    double low = 10, high = 0;
    for (int draw = 0; draw < 500; ++draw)
        for (double m : Bars::randomMultipliers(random)) {
            low = std::min(low, m);
            high = std::max(high, m);
        }
    EXPECT_GE(low, 0.2);
    EXPECT_LE(high, 1.9);
    EXPECT_LT(low, 0.25); // the draws spread over the range
    EXPECT_GT(high, 1.85);
}

TEST(LevelBars, ModelStepsOnMeterChangesOnlyWhileActiveAndResetsOtherwise)
{
    AudioVisualizerModel model;
    model.setMultiplierSource([] { return all(1.0); });
    int changes = 0;
    QObject::connect(&model, &AudioVisualizerModel::barsChanged, [&] { ++changes; });

    model.setActive(true); // turning active does nothing by itself
    EXPECT_EQ(changes, 0);
    model.setMeter(1.0, 1.0);
    EXPECT_EQ(changes, 1);
    EXPECT_GT(model.bars().barHeights[6], 5.0);
    EXPECT_EQ(model.motionOf(6), AudioVisualizerModel::Rise);

    model.setMeter(1.0, 1.0); // the same value: no step
    EXPECT_EQ(changes, 1);

    model.setActive(false); // deactivation returns every bar to rest
    EXPECT_EQ(changes, 2);
    EXPECT_DOUBLE_EQ(model.bars().barHeights[6], 5.0);
    EXPECT_EQ(model.motionOf(6), AudioVisualizerModel::Reset);

    model.setMeter(0.9, 0.9); // a change while inactive resets too
    EXPECT_EQ(changes, 3);
    EXPECT_DOUBLE_EQ(model.bars().targetHeights[6], 5.0);
}

TEST(ProgressDots, StepOneToFiveLitThenNoneInASixTickCycle)
{
    int dot = 0; // one lit dot when the row comes into view
    QList<int> lit;
    for (int tick = 0; tick < 12; ++tick) {
        dot = RecorderMetrics::nextProgressDot(dot);
        lit.append(dot + 1);
    }
    EXPECT_EQ(lit, (QList<int>{2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1}));
}

TEST(RecorderMetricsTest, BarScaleFollowsTheMenuBarHeightWithoutLowerBound)
{
    EXPECT_DOUBLE_EQ(RecorderMetrics::barVerticalScale(std::nullopt), 1.0);
    const struct {
        double height, scale;
    } cases[] = {{40, 1}, {33, 1}, {24, 0.64}, {8, 0}, {4, -0.16}};
    for (const auto &c : cases)
        EXPECT_NEAR(RecorderMetrics::barVerticalScale(c.height), c.scale, 1e-9) << c.height;
}

TEST(RecorderMetricsTest, MiniPanelSits24AboveTheFreeAreaCentred)
{
    EXPECT_EQ(RecorderMetrics::miniPanelFrame(std::nullopt), QRect(0, 0, 184, 40));
    RecorderScreen plain{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)};
    EXPECT_EQ(RecorderMetrics::miniPanelFrame(plain), QRect(548, 736, 184, 40));
    RecorderScreen dock{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 752)}; // a 48-pixel bottom panel
    EXPECT_EQ(RecorderMetrics::miniPanelFrame(dock), QRect(548, 688, 184, 40));
    RecorderScreen side{QRect(1280, 0, 1920, 1080), QRect(1344, 0, 1856, 1080)}; // a left panel, second screen
    EXPECT_EQ(RecorderMetrics::miniPanelFrame(side), QRect(1344 + 928 - 92, 1016, 184, 40));
}

TEST(RecorderMetricsTest, NotchPanelHangsFromTheTopCentre)
{
    const auto none = RecorderMetrics::notchWindowMetrics(std::nullopt);
    EXPECT_EQ(none.frame, QRect(0, 0, 280, 24));

    RecorderScreen flat{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)};
    EXPECT_EQ(RecorderMetrics::notchWindowMetrics(flat).frame, QRect(460, 0, 360, 24));
    EXPECT_DOUBLE_EQ(RecorderMetrics::notchMenuBarHeight(flat), 24);
    EXPECT_DOUBLE_EQ(RecorderMetrics::exactNotchWidth(flat), 200);

    RecorderScreen topBar = flat; // a 32-pixel desktop top bar
    topBar.statusBarThickness = 32;
    EXPECT_EQ(RecorderMetrics::notchWindowMetrics(topBar).frame, QRect(460, 0, 360, 32));

    RecorderScreen notched = flat; // a screen that reports insets
    notched.safeAreaInsets = QMarginsF(12, 38, 0, 0);
    const auto metrics = RecorderMetrics::notchWindowMetrics(notched);
    EXPECT_EQ(metrics.frame, QRect(548, 0, 184, 38));
    EXPECT_DOUBLE_EQ(RecorderMetrics::exactNotchWidth(notched), 24);
    EXPECT_DOUBLE_EQ(RecorderMetrics::notchMenuBarHeight(notched), 38);

    notched.safeAreaInsets = QMarginsF(0, 38, 0, 0); // notched but no left inset
    EXPECT_EQ(RecorderMetrics::notchWindowMetrics(notched).frame.width(), 360);
    EXPECT_DOUBLE_EQ(RecorderMetrics::notchMenuBarHeight(std::nullopt), 24);
}

TEST(NotchShapeTest, TopRadiusAndTheUnevenFlares)
{
    const struct {
        double bottom, top;
    } radii[] = {{10, 5}, {15, 5}, {15.5, 10.5}, {20, 15}};
    for (const auto &r : radii)
        EXPECT_DOUBLE_EQ(RecorderMetrics::notchTopCornerRadius(r.bottom), r.top) << r.bottom;

    const QRectF rect(0, 0, 360, 24);
    const QPainterPath shape = RecorderMetrics::notchShapePath(rect);
    EXPECT_EQ(shape.boundingRect(), rect);
    // The body spans t..width - t below the flares.
    EXPECT_TRUE(shape.contains(QPointF(6, 12)));
    EXPECT_FALSE(shape.contains(QPointF(4, 12)));
    EXPECT_TRUE(shape.contains(QPointF(354, 12)));
    EXPECT_FALSE(shape.contains(QPointF(356, 12)));
    // The right flare reaches 10 down, the left one 5: not mirror-symmetric.
    EXPECT_TRUE(shape.contains(QPointF(355.5, 3)));
    EXPECT_FALSE(shape.contains(QPointF(4.5, 3)));
    // Rounded bottom corners.
    EXPECT_FALSE(shape.contains(QPointF(5.5, 23.5)));
    EXPECT_TRUE(shape.contains(QPointF(180, 23.5)));
}

TEST(RecorderMetricsTest, EmojiOrSymbolName)
{
    const struct {
        const char *icon;
        bool emoji;
    } cases[] = {
        {"\u2728", true},
        {"\U0001F1E9\U0001F1EA", true},
        {"\U0001F44D\U0001F3FD", true},
        {"checkmark.seal.fill", false},
        {"textbox", false},
        {"a.\u2728", false},
        {"x-\u2728", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecorderMetrics::isEmoji(QString::fromUtf8(c.icon)), c.emoji) << c.icon;
}

TEST(RecorderMetricsTest, PopoverGoesBelowItsButtonOrAboveWhenThereIsNoRoom)
{
    const QRect screen(0, 0, 1280, 800);
    // Notch button near the top: below it, centred on it.
    EXPECT_EQ(RecorderMetrics::popoverTopLeft(QRectF(476, 1, 22, 22), QSizeF(200, 120), screen), QPoint(387, 29));
    // Mini button near the bottom: above it.
    EXPECT_EQ(RecorderMetrics::popoverTopLeft(QRectF(562, 745, 28, 22), QSizeF(200, 120), screen), QPoint(476, 619));
    // Kept inside the screen at the edges.
    EXPECT_EQ(RecorderMetrics::popoverTopLeft(QRectF(0, 1, 22, 22), QSizeF(200, 120), screen).x(), 0);
    EXPECT_EQ(RecorderMetrics::popoverTopLeft(QRectF(1270, 1, 22, 22), QSizeF(200, 120), screen).x(), 1080);
}

} // namespace
