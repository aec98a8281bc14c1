// The graphs of the public Parakeet ONNX export, generated at a small size with random weights
// (float32 and int8), single STFT and DFT nodes and quantised layers: the model runtime against
// PyTorch's outputs and against ONNX Runtime on the same inputs.
#include "Support/ArrayFiles.h"
#include "Support/GeneratedParakeetModels.h"

#include "Sonavex/Runtime/MLModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace sonavex;
using talvoro::testing::generatedParakeetModels;

namespace {

// How close two outputs must be.
enum class Closeness {
    // Each element within 1e-4 * (1 + |expected|).
    elementwise,
    // Each element within 1e-4 of the output's largest magnitude: Fourier transforms spread the
    // rounding of a float implementation over all bins.
    scaled,
    // Dynamic quantisation rounds activations to 8 bits at run time, so a value that lies on a
    // rounding boundary can go either way with a float difference of one unit in the last place,
    // and the step carries on through the later layers. Within 2 % RMS (the quantisation itself
    // moves the output by about 8 % from the float graph's) and 5 % of the largest magnitude.
    quantised,
};

struct GraphCase {
    const char *name;   // for messages
    const char *model;  // path below the generated folder
    const char *prefix; // reference file prefix
    std::vector<const char *> inputs, outputs;
    Closeness closeness;
};

const GraphCase kGraphs[] = {
    {"front end", "parakeet-tdt-0.6b-v3-onnx/nemo128.onnx", "nemo128", {"waveforms", "waveforms_lens"},
     {"features", "features_lens"}, Closeness::elementwise},
    {"encoder float32", "parakeet-tdt-0.6b-v3-onnx/encoder-model.onnx", "encoder", {"audio_signal", "length"},
     {"outputs", "encoded_lengths"}, Closeness::elementwise},
    {"encoder int8", "parakeet-tdt-0.6b-v3-onnx/encoder-model.int8.onnx", "encoder-int8", {"audio_signal", "length"},
     {"outputs", "encoded_lengths"}, Closeness::quantised},
    {"v3 decoder and joint float32", "parakeet-tdt-0.6b-v3-onnx/decoder_joint-model.onnx", "v3-decoder_joint",
     {"encoder_outputs", "targets", "target_length", "input_states_1", "input_states_2"},
     {"outputs", "prednet_lengths", "output_states_1", "output_states_2"}, Closeness::elementwise},
    {"v3 decoder and joint int8", "parakeet-tdt-0.6b-v3-onnx/decoder_joint-model.int8.onnx", "v3-decoder_joint-int8",
     {"encoder_outputs", "targets", "target_length", "input_states_1", "input_states_2"},
     {"outputs", "prednet_lengths", "output_states_1", "output_states_2"}, Closeness::elementwise},
    {"v2 decoder and joint float32", "parakeet-tdt-0.6b-v2-onnx/decoder_joint-model.onnx", "v2-decoder_joint",
     {"encoder_outputs", "targets", "target_length", "input_states_1", "input_states_2"},
     {"outputs", "prednet_lengths", "output_states_1", "output_states_2"}, Closeness::elementwise},
    {"v2 decoder and joint int8", "parakeet-tdt-0.6b-v2-onnx/decoder_joint-model.int8.onnx", "v2-decoder_joint-int8",
     {"encoder_outputs", "targets", "target_length", "input_states_1", "input_states_2"},
     {"outputs", "prednet_lengths", "output_states_1", "output_states_2"}, Closeness::elementwise},
};

class ParakeetOnnxGraphs : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto &models = generatedParakeetModels();
        if (models.skipped)
            GTEST_SKIP() << "Skipped: " << models.problem.toStdString();
        ASSERT_TRUE(models.problem.isEmpty()) << models.problem.toStdString();
        m_folder = models.folder;
        MLModel::setMaxThreadCount(2); // several test programs share the machine
    }

    std::shared_ptr<MLModel> load(const QString &relative) const
    {
        const QString path = m_folder + QLatin1Char('/') + relative;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return MLModel::loadFromBytes(f.readAll(), QFileInfo(path).absolutePath());
    }
    QString reference(const QString &prefix, const char *name) const
    {
        return m_folder + QStringLiteral("/reference/") + prefix + QLatin1Char('.') + QLatin1String(name) +
               QStringLiteral(".bin");
    }
    MLDictionaryFeatureProvider run(const MLModel &model, const QString &prefix,
                                    const std::vector<const char *> &inputs) const
    {
        QMap<QString, MLFeatureValue> features;
        for (const char *name : inputs)
            features.insert(QLatin1String(name), MLFeatureValue(talvoro::testing::readArrayFile(reference(prefix, name))));
        return model.prediction(MLDictionaryFeatureProvider(features));
    }
    static void expectClose(const MLMultiArray &actual, const MLMultiArray &expected, Closeness closeness)
    {
        ASSERT_FALSE(actual.isNull());
        ASSERT_EQ(actual.shape(), expected.shape());
        double largest = 0, squares = 0, errorSquares = 0;
        for (int64_t k = 0; k < expected.count(); ++k) {
            largest = std::max(largest, std::abs(expected[k]));
            squares += expected[k] * expected[k];
            errorSquares += (actual[k] - expected[k]) * (actual[k] - expected[k]);
        }
        const double bound = closeness == Closeness::quantised ? 0.05 * largest : 1e-4 * std::max(1.0, largest);
        double worst = 0;
        int64_t at = 0;
        for (int64_t k = 0; k < expected.count(); ++k) {
            const double e = expected[k], a = actual[k];
            const double excess = closeness == Closeness::elementwise ? std::abs(a - e) / (1.0 + std::abs(e)) * 1e4
                                                                      : std::abs(a - e) / bound;
            if (!(excess <= worst)) { // NaN counts as worst
                worst = excess;
                at = k;
            }
        }
        EXPECT_LE(worst, 1.0) << "element " << at << ": got " << actual[at] << ", expected " << expected[at];
        if (closeness == Closeness::quantised && squares > 0)
            EXPECT_LE(std::sqrt(errorSquares / squares), 0.02) << "relative RMS error";
    }
    struct OperatorCase {
        QString name;
        QByteArray input;
        Closeness closeness;
    };
    // Single-operator graphs: STFT, DFT and quantised layers.
    std::vector<OperatorCase> operatorCases() const
    {
        QFile f(m_folder + QStringLiteral("/reference/operator_cases.txt"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        std::vector<OperatorCase> cases;
        for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList parts = line.split(QLatin1Char(' '));
            cases.push_back({parts.value(0), parts.value(1).toLatin1(),
                             parts.value(2) == QLatin1String("scaled") ? Closeness::scaled : Closeness::elementwise});
        }
        return cases;
    }
    QString m_folder;
};

} // namespace

// On each matrix kernel the runtime has for products with constant weights (a processor without
// one runs the next it has), the kernel being chosen when a model loads.
TEST_F(ParakeetOnnxGraphs, ExportedGraphsMatchPyTorch)
{
    for (const char *kernel : {"avx512", "avx2", "blas"}) {
        SCOPED_TRACE(kernel);
        qputenv("SONAVEX_GEMM", kernel);
        for (const GraphCase &c : kGraphs) {
            SCOPED_TRACE(c.name);
            const auto model = load(QLatin1String(c.model));
            const auto out = run(*model, QLatin1String(c.prefix), c.inputs);
            for (const char *name : c.outputs) {
                SCOPED_TRACE(name);
                expectClose(out.multiArray(QLatin1String(name)),
                            talvoro::testing::readArrayFile(reference(QLatin1String(c.prefix), name)), c.closeness);
            }
        }
    }
    qunsetenv("SONAVEX_GEMM");
}

TEST_F(ParakeetOnnxGraphs, FourierTransformsAndQuantisedLayersMatchPyTorch)
{
    const auto cases = operatorCases();
    ASSERT_GE(cases.size(), 12u);
    for (const OperatorCase &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto model = load(QStringLiteral("reference/") + c.name + QStringLiteral(".onnx"));
        const auto out = run(*model, c.name, {c.input.constData()});
        expectClose(out.multiArray(QStringLiteral("output")), talvoro::testing::readArrayFile(reference(c.name, "output")),
                    c.closeness);
    }
}

TEST_F(ParakeetOnnxGraphs, ExportedGraphsAndSingleOperatorsMatchOnnxRuntime)
{
    QTemporaryDir scratch;
    struct Run {
        QString name, model, prefix;
        std::vector<const char *> inputs, outputs;
        Closeness closeness;
    };
    std::vector<Run> runs;
    for (const GraphCase &c : kGraphs)
        runs.push_back({QLatin1String(c.name), QLatin1String(c.model), QLatin1String(c.prefix), c.inputs, c.outputs,
                        c.closeness});
    const auto cases = operatorCases();
    for (const OperatorCase &c : cases)
        runs.push_back({c.name, QStringLiteral("reference/") + c.name + QStringLiteral(".onnx"), c.name,
                        {c.input.constData()}, {"output"}, c.closeness});
    for (const Run &r : runs) {
        SCOPED_TRACE(r.name.toStdString());
        QStringList named;
        for (const char *input : r.inputs)
            named << QLatin1String(input) + QLatin1Char('=') + reference(r.prefix, input);
        const QString outFolder = scratch.filePath(r.prefix);
        bool unavailable = false;
        const QString problem =
            talvoro::testing::runOnnxRuntime(m_folder + QLatin1Char('/') + r.model, named, outFolder, unavailable);
        if (unavailable)
            GTEST_SKIP() << "Skipped: " << problem.toStdString();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        const auto model = load(r.model);
        const auto out = run(*model, r.prefix, r.inputs);
        for (const char *name : r.outputs) {
            SCOPED_TRACE(name);
            expectClose(out.multiArray(QLatin1String(name)),
                        talvoro::testing::readArrayFile(outFolder + QLatin1Char('/') + QLatin1String(name) +
                                                   QStringLiteral(".bin")),
                        r.closeness);
        }
    }
}
