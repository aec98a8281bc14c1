#include "Sonavex/Diarizer/DiarizerError.h"
#include "Sonavex/Shared/ANEMemory.h"

#include <gtest/gtest.h>

using namespace sonavex;

TEST(ANEMemory, PaddedStridesAndAllocation)
{
    using DT = MLMultiArrayDataType;
    struct Case {
        std::vector<int64_t> shape;
        DT type;
        std::vector<int64_t> strides;
        int64_t elements;
        size_t bytes;
    };
    const std::vector<Case> cases = {
        {{1, 4160}, DT::float32, {4160, 1}, 4160, 16640}, {{3, 10}, DT::float32, {16, 1}, 48, 192},
        {{1, 1}, DT::float16, {16, 1}, 16, 64},           {{10}, DT::float32, {1}, 10, 64},
        {{2, 3, 10}, DT::float32, {48, 16, 1}, 96, 384},  {{}, DT::float32, {}, 0, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.shape));
        EXPECT_EQ(ANEMemoryUtils::calculateOptimalStrides(c.shape), c.strides);
        EXPECT_EQ(ANEMemoryUtils::paddedElementCount(c.shape), c.elements);
        EXPECT_EQ(ANEMemoryUtils::allocationBytes(c.shape, c.type), c.bytes);
        if (!c.shape.empty()) {
            const MLMultiArray array = ANEMemoryUtils::createAlignedArray(c.shape, c.type);
            EXPECT_TRUE(ANEMemoryUtils::isANEAligned(array));
            EXPECT_EQ(array.strides(), c.strides);
            EXPECT_EQ(array.value(array.count() - 1), 0.0);
            ANEMemoryUtils::prefetchForANE(array);
            ANEMemoryUtils::prefetchToNeuralEngine(array);
        }
    }
    EXPECT_EQ(ANEMemoryUtils::getElementSize(DT::float16), 2);
    EXPECT_EQ(ANEMemoryUtils::getElementSize(DT::float64), 8);
    EXPECT_EQ(ANEMemoryUtils::getElementSize(DT::int32), 4);
}

TEST(ANEMemory, PoolReusesArraysByKeyShapeAndType)
{
    ANEMemoryOptimizer optimizer;
    MLMultiArray a = optimizer.getPooledBuffer(QStringLiteral("k"), {1, 128}, MLMultiArrayDataType::float32);
    a.setValue(3, 7.0);
    MLMultiArray b = optimizer.getPooledBuffer(QStringLiteral("k"), {1, 128}, MLMultiArrayDataType::float32);
    EXPECT_TRUE(a.isSameArray(b));
    EXPECT_EQ(b.value(3), 7.0); // contents are what the last user left
    MLMultiArray c = optimizer.getPooledBuffer(QStringLiteral("k"), {1, 64}, MLMultiArrayDataType::float32);
    EXPECT_FALSE(c.isSameArray(a));
    EXPECT_EQ(c.value(3), 0.0);
    EXPECT_EQ(a.value(3), 7.0); // the replaced array still works for its holders
    MLMultiArray d = optimizer.getPooledBuffer(QStringLiteral("k"), {1, 64}, MLMultiArrayDataType::float16);
    EXPECT_FALSE(d.isSameArray(c));
    EXPECT_EQ(optimizer.pooledBufferCount(), 1);
    optimizer.clearBufferPool();
    EXPECT_EQ(optimizer.pooledBufferCount(), 0);
    EXPECT_THROW(optimizer.createAlignedArray({-1}, MLMultiArrayDataType::float32), DiarizerError);
}

TEST(ANEMemory, CopiesAndViews)
{
    ANEMemoryOptimizer optimizer;
    std::vector<float> source(5000);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = float(i) + 1.0f;

    MLMultiArray dest = optimizer.createAlignedArray({1, 4160}, MLMultiArrayDataType::float32);
    optimizer.optimizedCopy(source, dest);
    EXPECT_EQ(dest.value(4159), 4160.0);
    dest.fill(0);
    optimizer.optimizedCopy(source, dest, 100);
    EXPECT_EQ(dest.value(99), 0.0);
    EXPECT_EQ(dest.value(100), 1.0);
    EXPECT_EQ(dest.value(4159), 4060.0);
    dest.fill(-1);
    optimizer.optimizedCopy(std::span<const float>(source.data(), 10), dest);
    EXPECT_EQ(dest.value(9), 10.0);
    EXPECT_EQ(dest.value(10), -1.0);
    optimizer.optimizedCopy(source, dest, 5000); // past the end: nothing
    EXPECT_EQ(dest.value(4159), -1.0);

    MLMultiArray half = optimizer.createAlignedArray({4}, MLMultiArrayDataType::float16);
    optimizer.optimizedCopy(source, half);
    EXPECT_EQ(half.value(0), 0.0);

    MLMultiArray rows = optimizer.createAlignedArray({4, 256}, MLMultiArrayDataType::float32);
    for (int64_t i = 0; i < rows.count(); ++i)
        rows.setValue(i, double(i));
    MLMultiArray view;
    {
        MLMultiArray temporarySource = rows;
        view = optimizer.createZeroCopyView(temporarySource, {256}, 768);
    }
    rows = MLMultiArray(); // the view keeps its storage alive
    EXPECT_EQ(view.value(0), 768.0);
    EXPECT_EQ(view.value(255), 1023.0);

    MLMultiArray again = optimizer.createAlignedArray({4, 256}, MLMultiArrayDataType::float32);
    EXPECT_THROW(optimizer.createZeroCopyView(again, {256}, 1024), DiarizerError);
    EXPECT_THROW(optimizer.createZeroCopyView(again, {256}, -1), DiarizerError);
    MLMultiArray twenty = optimizer.createAlignedArray({20}, MLMultiArrayDataType::float32);
    // Padded strides [16, 1] address element 25 of a 20-element source.
    try {
        optimizer.createZeroCopyView(twenty, {2, 10});
        ADD_FAILURE() << "no error";
    } catch (const DiarizerError &e) {
        EXPECT_EQ(e.code(), DiarizerError::Code::invalidArrayBounds);
        EXPECT_EQ(e.errorDescription(), QStringLiteral("Array bounds exceeded for zero-copy view."));
    }
    EXPECT_THROW(ANEMemoryUtils::createZeroCopyView(twenty, 15, {10}), ANEMemoryUtils::ANEMemoryException);
    EXPECT_NO_THROW(ANEMemoryUtils::createZeroCopyView(twenty, 0, {2, 10}, std::vector<int64_t>{10, 1}));
}

TEST(ANEMemory, FeatureProviders)
{
    MLMultiArray w({1, 4}, MLMultiArrayDataType::float32);
    MLMultiArray m({1, 4}, MLMultiArrayDataType::float32);
    MLDictionaryFeatureProvider output;
    output.insert(QStringLiteral("segments"), MLFeatureValue(w));
    EXPECT_FALSE(ZeroCopyDiarizerFeatureProvider::chain(output, QStringLiteral("missing"), QStringLiteral("x")));
    QMap<QString, MLFeatureValue> extra;
    extra.insert(QStringLiteral("x"), MLFeatureValue(m));
    extra.insert(QStringLiteral("y"), MLFeatureValue(m));
    const auto chained =
        ZeroCopyDiarizerFeatureProvider::chain(output, QStringLiteral("segments"), QStringLiteral("x"), extra);
    ASSERT_TRUE(chained);
    EXPECT_EQ(chained->featureNames(), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_TRUE(chained->featureValue(QStringLiteral("x"))->multiArrayValue().isSameArray(w));
    EXPECT_FALSE(chained->featureValue(QStringLiteral("z")));

    const auto batch = ZeroCopyDiarizerFeatureProvider::batchProvider({w, w, w}, {m, m});
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[1].featureNames(), (QStringList{QStringLiteral("mask"), QStringLiteral("waveform")}));
}
