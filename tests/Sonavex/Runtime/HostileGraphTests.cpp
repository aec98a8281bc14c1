// Graphs that load cleanly and are hostile only at prediction: every operator checks what it is
// given before it touches memory or does arithmetic that could leave its type, and nothing but
// the runtime's own error leaves a prediction.
#include "Support/HostileOnnxGraphs.h"
#include "Support/OnnxGraphWriter.h"

#include "Sonavex/Runtime/MLModel.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>
#include <limits>

using namespace sonavex;
using namespace talvoro::testing;

namespace {

MLDictionaryFeatureProvider feeds(const std::vector<std::pair<QString, MLMultiArray>> &inputs)
{
    QMap<QString, MLFeatureValue> features;
    for (const auto &[name, array] : inputs)
        features.insert(name, MLFeatureValue(array));
    return MLDictionaryFeatureProvider(features);
}

} // namespace

TEST(HostileGraphs, EachPredictionFailsWithTheRuntimesError)
{
    for (const HostileOnnxGraph &graph : hostileOnnxGraphs()) {
        SCOPED_TRACE(graph.name);
        std::shared_ptr<MLModel> model;
        try {
            model = MLModel::loadFromBytes(graph.model);
        } catch (const MLModelError &e) {
            ADD_FAILURE() << "refused at load: " << e.what();
            continue;
        }
        try {
            model->prediction(feeds(graph.inputs));
            ADD_FAILURE() << "predicted";
        } catch (const MLModelError &e) {
            EXPECT_EQ(e.code(), MLModelErrorCode::predictionFailed) << e.what();
            EXPECT_NE(std::string(e.what()).find(graph.error), std::string::npos) << e.what();
        }
    }
}

// Integer arithmetic at the ends of its range wraps around as two's complement does, and values
// that no integer holds become the nearest bound where a float is made an integer, instead of
// the undefined behaviour of C++ (which the sanitizer build reports).
TEST(HostileGraphs, IntegerArithmeticWrapsAndConversionsSaturate)
{
    using namespace onnxgraph;
    constexpr double lowest = std::numeric_limits<int32_t>::min(), highest = std::numeric_limits<int32_t>::max();
    const QByteArray graph =
        model(node("Div", {"a", "minusOne"}, {"quotient"}) + node("Neg", {"a"}, {"negated"}) +
              node("Add", {"b", "one"}, {"sum"}) + node("Mul", {"b", "b"}, {"product"}) +
              node("Mod", {"a", "minusOne"}, {"remainder"}) +
              node("Range", {"start", "limit", "delta"}, {"range"}) +
              initializer("minusOne", kInt32, {1}, QByteArray("\xff\xff\xff\xff", 4)) +
              initializer("one", kInt32, {1}, QByteArray("\x01\x00\x00\x00", 4)) +
              initializer("limit", kFloat, {}, floats({-3e38f})) + initializer("delta", kFloat, {}, floats({1e-30f})) +
              input("a", kInt32, {1}) + input("b", kInt32, {1}) + input("start", kFloat, {}) +
              output("quotient", kInt32) + output("negated", kInt32) + output("sum", kInt32) +
              output("product", kInt32) + output("remainder", kInt32) + output("range"));
    const auto model = MLModel::loadFromBytes(graph);
    MLDictionaryFeatureProvider out;
    try {
        out = model->prediction(feeds({{"a", intArray({1}, {lowest})},
                                       {"b", intArray({1}, {highest})},
                                       {"start", floatArray({}, {0})}}));
    } catch (const MLModelError &e) {
        FAIL() << e.what();
    }
    EXPECT_EQ(out.multiArray(QStringLiteral("quotient"))[0], lowest);
    EXPECT_EQ(out.multiArray(QStringLiteral("negated"))[0], lowest);
    EXPECT_EQ(out.multiArray(QStringLiteral("sum"))[0], lowest);
    EXPECT_EQ(out.multiArray(QStringLiteral("product"))[0], 1);
    EXPECT_EQ(out.multiArray(QStringLiteral("remainder"))[0], 0);
    // A range that runs the other way from its delta, by more steps than any integer holds, is empty.
    EXPECT_EQ(out.multiArray(QStringLiteral("range")).count(), 0);
}

// An empty tensor's other lengths may be long (here 32768 × 32768 rows of nothing). Operators
// that looped over the rows of their empty result, or of an empty input, took a second or more
// per node that way, so a small file of such nodes held a prediction for minutes; each now gives
// its empty result at once. The chains below (1024 nodes each) would take hours otherwise.
TEST(HostileGraphs, EmptyTensorsCostNothingWhateverTheirOtherLengths)
{
    using namespace onnxgraph;
    // Tensor attributes (type 4) of one value.
    const QByteArray zero = field(1, QByteArray("value")) + field(5, tensor("", kInt64, {1}, int64s({0}))) + field(20, 4);
    const QByteArray one = field(1, QByteArray("value")) + field(5, tensor("", kFloat, {1}, floats({1}))) + field(20, 4);
    struct Case {
        const char *op;
        std::function<QByteArray(const QByteArray &, const QByteArray &)> node;
        QByteArray constants;
    };
    const Case cases[] = {
        {"Softmax", [](const QByteArray &in, const QByteArray &out) {
             return node("Softmax", {in}, {out}, {intAttribute("axis", 2)});
         }},
        {"CumSum", [](const QByteArray &in, const QByteArray &out) { return node("CumSum", {in, "axis"}, {out}); },
         initializer("axis", kInt64, {}, int64s({2}))},
        {"Concat", [](const QByteArray &in, const QByteArray &out) {
             return node("Concat", {in, in}, {out}, {intAttribute("axis", 2)});
         }},
        {"Split", [](const QByteArray &in, const QByteArray &out) {
             return node("Split", {in}, {out, out + "b"}, {intAttribute("axis", 2)});
         }},
        {"TopK", [](const QByteArray &in, const QByteArray &out) {
             return node("TopK", {in, "k"}, {out, out + "i"}, {intAttribute("axis", 2)});
         },
         initializer("k", kInt64, {1}, int64s({0}))},
        {"Gather", [](const QByteArray &in, const QByteArray &out) {
             return node("Gather", {in, "indices"}, {out}, {intAttribute("axis", 1)});
         },
         node("ConstantOfShape", {"count"}, {"indices"}, {zero}) + initializer("count", kInt64, {1}, int64s({32768}))},
        // One long axis before the empty one narrowed and widened in turn.
        {"Resize", [](const QByteArray &in, const QByteArray &out) {
             return node("Resize", {in, "", "", in.mid(1).toInt() % 2 == 0 ? "narrow" : "wide"}, {out});
         },
         initializer("narrow", kInt64, {4}, int64s({32768, 16384, 0, 1})) +
             initializer("wide", kInt64, {4}, int64s({32768, 32768, 0, 1}))},
        // Batches of matrices of no rows, against their own weights each.
        {"MatMul", [](const QByteArray &in, const QByteArray &out) { return node("MatMul", {in, "w"}, {out}); },
         node("ConstantOfShape", {"weights"}, {"w"}, {one}) + initializer("weights", kInt64, {3}, int64s({32768, 1, 1}))},
    };
    const std::vector<int64_t> shape = {32768, 32768, 0, 1};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        QByteArray parts = node("Expand", {"x", "shape"}, {"v0"}) +
                           initializer("shape", kInt64, {4}, int64s({32768, 32768, 0, 1})) + c.constants;
        constexpr int nodes = 1024;
        for (int i = 0; i < nodes; ++i)
            parts += c.node("v" + QByteArray::number(i), i == nodes - 1 ? QByteArray("y") : "v" + QByteArray::number(i + 1));
        const auto model = MLModel::loadFromBytes(onnxgraph::model(parts + input("x", kFloat, {1, 1, 0, 1}) + output("y")));
        MLDictionaryFeatureProvider out;
        try {
            out = model->prediction(feeds({{"x", floatArray({1, 1, 0, 1})}}));
        } catch (const MLModelError &e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(out.multiArray(QStringLiteral("y")).shape(), shape);
    }

    // A file that once took a minute: Resize of an axis of 0 after two long ones, again and
    // again, refused at its last node for an axis of 0 made longer; now refused at once. (Kept as
    // a seed of the predicting fuzz target.)
    QFile seed(QStringLiteral(TALVORO_SOURCE_DIR "/tests/fuzz/regressions/onnx_predict/"
                              "resize-empty-dimension-after-long-axes.onnx"));
    ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
    const auto resizes = MLModel::loadFromBytes(seed.readAll());
    try {
        resizes->prediction(feeds({{"x", floatArray({1, 1, 2, 2, 0})}}));
        ADD_FAILURE() << "predicted";
    } catch (const MLModelError &e) {
        EXPECT_NE(std::string(e.what()).find("cannot resize an empty dimension"), std::string::npos) << e.what();
    }
}
