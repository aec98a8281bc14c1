// A real voice-activity model shipped by an npm package, run over a real speech recording.
#include "RuntimeTestSupport.h"

#include "Sonavex/Runtime/MLModel.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace sonavex;

namespace {

constexpr int64_t kChunk = 512; // 32 ms at 16 kHz

// The folder that holds silero_vad_v5.onnx: $TALVORO_SILERO_VAD_DIR, else the test cache
// that scripts/run-tests fills with npm.
QString sileroFolder()
{
    const QString fromEnv = qEnvironmentVariable("TALVORO_SILERO_VAD_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QStringLiteral(TALVORO_BINARY_DIR "/test-cache/silero-vad");
}

// Lays the ONNX file out as a model folder the way the model store keeps it.
QString makeModelFolder(const QTemporaryDir &dir, const QString &onnxFile)
{
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("silero-vad.mlmodelc"));
    QDir().mkpath(folder);
    QFile marker(QDir(folder).filePath(QStringLiteral("coremldata.bin")));
    marker.open(QIODevice::WriteOnly);
    marker.write("onnx");
    QFile::copy(onnxFile, QDir(folder).filePath(QStringLiteral("model.onnx")));
    return folder;
}

constexpr int64_t kContext = 64; // the model reads the last 64 samples of the previous chunk first

struct Detector {
    std::shared_ptr<MLModel> model;
    MLMultiArray audio{{1, kContext + kChunk}, MLMultiArrayDataType::float32};
    std::vector<float> window = std::vector<float>(size_t(kContext + kChunk), 0.0f);
    MLMultiArray state{{2, 1, 128}, MLMultiArrayDataType::float32};
    MLMultiArray rate{{}, MLMultiArrayDataType::int32};

    explicit Detector(std::shared_ptr<MLModel> m)
        : model(std::move(m))
    {
        rate.setValue(0, 16000);
    }

    float step(const float *samples)
    {
        std::copy(window.end() - kContext, window.end(), window.begin());
        std::copy(samples, samples + kChunk, window.begin() + kContext);
        audio.assign(window.data(), kContext + kChunk);
        const auto out = model->prediction(MLDictionaryFeatureProvider::fromArrays(
            {{QStringLiteral("input"), audio}, {QStringLiteral("state"), state}, {QStringLiteral("sr"), rate}}));
        state = out.multiArray(QStringLiteral("stateN")).copy();
        return float(out.multiArray(QStringLiteral("output"))[0]);
    }
};

class SileroVad : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString onnx = QDir(sileroFolder()).filePath(QStringLiteral("silero_vad_v5.onnx"));
        if (!QFileInfo::exists(onnx))
            GTEST_SKIP() << "Skipped: the Silero VAD model from npm is not in " << sileroFolder().toStdString()
                         << " (scripts/run-tests fetches it)";
        const QString wav = QStringLiteral(TALVORO_TESTDATA_DIR "/jfk.wav");
        int rate = 0;
        speech = runtimetest::readWavMono(wav, &rate);
        if (speech.empty())
            GTEST_SKIP() << "Skipped: " << wav.toStdString() << " is missing";
        ASSERT_EQ(rate, 16000);
        model =
            MLModel::load(makeModelFolder(dir, onnx), MLModelConfiguration{MLComputeUnits::cpuAndNeuralEngine, true});
    }

    QTemporaryDir dir;
    std::vector<float> speech;
    std::shared_ptr<MLModel> model;
};

} // namespace

TEST_F(SileroVad, DescribesTheRealModel)
{
    const auto inputs = model->modelDescription().inputDescriptionsByName();
    ASSERT_TRUE(inputs.contains(QStringLiteral("input")));
    ASSERT_TRUE(inputs.contains(QStringLiteral("state")));
    EXPECT_EQ(inputs.value(QStringLiteral("state")).multiArrayConstraint.shape, (std::vector<int64_t>{2, -1, 128}));
    EXPECT_EQ(inputs.value(QStringLiteral("sr")).multiArrayConstraint.dataType, MLMultiArrayDataType::int32);
    EXPECT_TRUE(model->modelDescription().outputDescriptionsByName().contains(QStringLiteral("stateN")));
}

TEST_F(SileroVad, SpeechIsProbableAndTheSilenceAroundItIsNot)
{
    // One second of silence, the recording, one second of silence.
    std::vector<float> signal(16000, 0.0f);
    signal.insert(signal.end(), speech.begin(), speech.end());
    signal.insert(signal.end(), 16000, 0.0f);
    Detector vad(model);
    std::vector<float> probabilities;
    for (size_t at = 0; at + kChunk <= signal.size(); at += kChunk)
        probabilities.push_back(vad.step(signal.data() + at));
    const size_t leadChunks = 16000 / kChunk; // chunks wholly inside the leading silence
    const size_t speechEnd = (16000 + speech.size()) / kChunk;
    auto fractionAbove = [&](size_t from, size_t to, float threshold) {
        const auto n = std::count_if(probabilities.begin() + long(from), probabilities.begin() + long(to),
                                     [&](float p) { return p > threshold; });
        return double(n) / double(to - from);
    };
    const float leadMax = *std::max_element(probabilities.begin(), probabilities.begin() + long(leadChunks));
    EXPECT_LT(leadMax, 0.1f);
    const float tailMax = *std::max_element(probabilities.begin() + long(speechEnd + 4), probabilities.end());
    EXPECT_LT(tailMax, 0.2f);
    // "And so my fellow Americans" begins within the first half second of the recording.
    const float openingMax =
        *std::max_element(probabilities.begin() + long(leadChunks), probabilities.begin() + long(leadChunks + 40));
    EXPECT_GT(openingMax, 0.9f);
    // Across the speech most chunks are confidently speech (the recording has short pauses).
    EXPECT_GT(fractionAbove(leadChunks, speechEnd, 0.5f), 0.6);
    EXPECT_GT(fractionAbove(leadChunks, speechEnd, 0.9f), 0.5);
}

TEST_F(SileroVad, CoroutinePredictionMatchesTheSynchronousOne)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    MLMultiArray audio({1, kContext + kChunk}, MLMultiArrayDataType::float32);
    audio.assign(speech.data() + 16000, kContext + kChunk);
    MLMultiArray rate({}, MLMultiArrayDataType::int32);
    rate.setValue(0, 16000);
    const auto input = MLDictionaryFeatureProvider::fromArrays(
        {{QStringLiteral("input"), audio},
          {QStringLiteral("state"), MLMultiArray({2, 1, 128}, MLMultiArrayDataType::float32)},
           {QStringLiteral("sr"), rate}});
    const float expected = float(model->prediction(input).multiArray(QStringLiteral("output"))[0]);
    float got = -1;
    bool done = false;
    auto task = [&]() -> QCoro::Task<void> {
        const auto out = co_await model->predictionAsync(input);
        got = float(out.multiArray(QStringLiteral("output"))[0]);
        done = true;
        QCoreApplication::quit();
    };
    auto running = task();
    QTimer::singleShot(30000, [] { QCoreApplication::quit(); });
    if (!done)
        QCoreApplication::exec();
    ASSERT_TRUE(done);
    EXPECT_FLOAT_EQ(got, expected);
}
