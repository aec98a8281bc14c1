/*
 * Checks the array cache's bookkeeping and the array helpers around it. Arrays are filed under
 * shape and element type together; pre-warming or returning arrays fills a list, and taking one
 * empties it again. The number kept under a key depends on how many keys share the cache's limit,
 * so the tests set up the other keys first. The last test covers padded strides, views on existing
 * storage and passing one model's output on under another input name.
 */
#include "Sonavex/ASR/ANEOptimizer.h"
#include "Sonavex/ASR/MLArrayCache.h"

#include <gtest/gtest.h>

using namespace sonavex;

namespace {
const auto f32 = MLMultiArrayDataType::float32;
const std::vector<int64_t> kShape{1, 240000};
} // namespace

TEST(MLArrayCache, MissPrewarmAndLastStoredFirst)
{
    MLArrayCache cache;
    cache.getArray(kShape, f32);
    // A miss still hands out an array but leaves no key behind.
    EXPECT_FALSE(cache.hasKey(kShape, f32));
    cache.prewarm({{kShape, f32}, {{1}, MLMultiArrayDataType::int32}, {{1, 1}, MLMultiArrayDataType::int32}});
    ASSERT_EQ(cache.storedCount(kShape, f32), 5);
    std::vector<const void *> taken;
    // Five takes use up the list and the sixth is a miss; the key stays, with an empty list.
    for (int i = 0; i < 6; ++i)
        taken.push_back(cache.getArray(kShape, f32).dataPointer());
    EXPECT_TRUE(cache.hasKey(kShape, f32));
    EXPECT_EQ(cache.storedCount(kShape, f32), 0);
    // Pre-warming again replaces the list.
    cache.prewarm({{kShape, f32}});
    EXPECT_EQ(cache.storedCount(kShape, f32), 5);
    cache.clear();
    EXPECT_EQ(cache.keyCount(), 0);

    std::vector<std::pair<std::vector<int64_t>, MLMultiArrayDataType>> thirty;
    for (int i = 1; i <= 30; ++i)
        thirty.push_back({{i}, f32});
    cache.prewarm(thirty);
    // Thirty shapes leave three arrays each, as 100 / 30 rounded down gives; with three shapes
    // that share would be 33, yet the count above stayed at five.
    EXPECT_EQ(cache.storedCount({7}, f32), 3);
}

TEST(MLArrayCache, ReturnedArraysKeepTheShareAndAreZeroed)
{
    MLArrayCache cache;
    // Three further keys must exist first, since the share of the {4} arrays is worked out over
    // four keys.
    for (int i = 1; i <= 3; ++i)
        cache.returnArray(ANEOptimizer::createANEAlignedArray({i}, MLMultiArrayDataType::int32));
    for (int i = 0; i < 24; ++i)
        cache.returnArray(MLMultiArray({4}, f32));
    ASSERT_EQ(cache.keyCount(), 4);
    MLMultiArray extra({4}, f32);
    // Filled with 3 so that old content would show if this array were handed out without being
    // zeroed.
    extra.fill(3);
    cache.returnArray(extra); // the 25th: kept (share 100 / 4 = 25)
    EXPECT_EQ(cache.storedCount({4}, f32), 25);
    cache.returnArray(MLMultiArray({4}, f32)); // the 26th: dropped
    EXPECT_EQ(cache.storedCount({4}, f32), 25);
    EXPECT_EQ(cache.getArray({4}, f32).toFloatVector(), (std::vector<float>(4, 0.0f)));

    MLArrayCache ints;
    MLMultiArray values({2}, MLMultiArrayDataType::int32);
    values.fill(9);
    ints.returnArray(values);
    // Unlike the float32 array above, an int32 array comes back with its old content, so a caller
    // has to overwrite it.
    EXPECT_EQ(ints.getArray({2}, MLMultiArrayDataType::int32).value(1), 9.0);
    // With a limit of 0 a returned array is not kept.
    MLArrayCache none(0);
    none.returnArray(values);
    EXPECT_EQ(none.storedCount({2}, MLMultiArrayDataType::int32), 0);
}

TEST(MLArrayCache, Float16Arrays)
{
    MLArrayCache cache;
    MLMultiArray source({1, 8}, f32);
    source.setValue(3, 1.5);
    // The source's shape wins over the requested {99}. The value 1.5 has an exact float16 form, so
    // it can be compared without a tolerance.
    const MLMultiArray h = cache.getFloat16Array({99}, &source);
    EXPECT_EQ(h.shape(), (std::vector<int64_t>{1, 8}));
    EXPECT_EQ(h.dataType(), MLMultiArrayDataType::float16);
    EXPECT_EQ(h.value(3), 1.5);
    MLMultiArray ints({2}, MLMultiArrayDataType::int32);
    try {
        cache.getFloat16Array({2}, &ints);
        FAIL() << "no failure";
    } catch (const ANEOptimizerError &e) {
        EXPECT_EQ(e.code(), -3);
        EXPECT_EQ(e.localizedDescription(), "Input must be float32");
    }
    EXPECT_EQ(cache.getFloat16Array({3}).dataType(), MLMultiArrayDataType::float16);
}

TEST(ANEOptimizerViews, StridesViewsAndChainedFeatures)
{
    EXPECT_EQ(ANEOptimizer::calculateOptimalStrides({2, 1, 640}), (std::vector<int64_t>{640, 640, 1}));
    // 112 is the next multiple of 16 after 100, while 640 is already 40 * 16 and needs no padding.
    EXPECT_EQ(ANEOptimizer::calculateOptimalStrides({1, 100}, MLMultiArrayDataType::float16),
              (std::vector<int64_t>{112, 1}));
    for (auto type :
         {ANEOptimizer::ModelType::encoder, ANEOptimizer::ModelType::decoder, ANEOptimizer::ModelType::joint})
        EXPECT_EQ(ANEOptimizer::optimalComputeUnits(type), MLComputeUnits::cpuAndNeuralEngine);

    MLMultiArray source({1, 128}, MLMultiArrayDataType::float32);
    // Each element holds its own index, so a value read through a view tells which source element
    // it came from: row 1, column 0 is 1 * 32 + 0 = 32.
    for (int i = 0; i < 128; ++i)
        source.setValue(i, i);
    const MLMultiArray view = ANEOptimizer::createZeroCopyView(source, {4, 32});
    EXPECT_EQ(view.strides(), (std::vector<int64_t>{32, 1}));
    EXPECT_EQ(view.dataPointer(), source.dataPointer());
    EXPECT_EQ(view.value({1, 0}), 32);
    try {
        // Starting at element 1, the 128 elements would end one past the source.
        ANEOptimizer::createZeroCopyView(source, {4, 32}, 1);
        FAIL() << "a view past the source was made";
    } catch (const ANEOptimizerError &e) {
        EXPECT_EQ(e.code(), -2);
        EXPECT_EQ(e.localizedDescription(), QStringLiteral("View exceeds source array bounds"));
    }
    // Padded rows would reach past the source although the element count fits.
    EXPECT_THROW(ANEOptimizer::createZeroCopyView(source, {2, 20}, 80), ANEOptimizerError);
    // One row from 100 ends at element 119 of 128. Padding after the last row does not count,
    // whereas two rows of 20 from 80 put the second at 112 and end at 131.
    EXPECT_EQ(ANEOptimizer::createZeroCopyView(source, {1, 20}, 100).value(0), 100);

    ZeroCopyFeatureProvider provider({{QStringLiteral("encoder"), MLFeatureValue(source)}});
    EXPECT_FALSE(ZeroCopyFeatureProvider::chain(provider, QStringLiteral("missing"), QStringLiteral("x")));
    // The new provider offers the array under the new name only, and it is the same array, not a
    // copy.
    const auto chained = ZeroCopyFeatureProvider::chain(provider, QStringLiteral("encoder"), QStringLiteral("input"));
    ASSERT_TRUE(chained);
    EXPECT_EQ(chained->featureNames(), QStringList{QStringLiteral("input")});
    EXPECT_TRUE(chained->featureValue(QStringLiteral("input"))->multiArrayValue().isSameArray(source));
}
