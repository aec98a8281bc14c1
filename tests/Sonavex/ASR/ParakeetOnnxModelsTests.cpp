// Generated model sets in the public ONNX export's layout as the recogniser's model set: the
// whole recogniser on them against the text PyTorch decodes from the same weights, the split of
// the fused decoder and joint, and the files a set must have.
#include "Support/ArrayFiles.h"
#include "Support/GeneratedParakeetModels.h"

#include "Sonavex/ASR/AsrManager.h"
#include "Sonavex/ASR/ParakeetOnnxModels.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sonavex;
using talvoro::testing::generatedParakeetModels;

namespace {

// Shared set-up for tests on the generated sets. The sets themselves are only read; a test that
// needs damaged files works on a copy in a temporary folder.
class ParakeetOnnxModelSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto &models = generatedParakeetModels();
        // Asked before the problem text is checked, because a skipped generation also carries its
        // reason there and would otherwise count as a failure.
        if (models.skipped)
            GTEST_SKIP() << "Skipped: " << models.problem.toStdString();
        ASSERT_TRUE(models.problem.isEmpty()) << models.problem.toStdString();
        MLModel::setMaxThreadCount(2); // several test programs share the machine
    }
    static const talvoro::testing::GeneratedParakeetModels &generated() { return generatedParakeetModels(); }

    // A copy of a generated set's files of one precision, to damage.
    static QString copySet(const QTemporaryDir &dir, ParakeetOnnxPrecision precision)
    {
        const QString target = dir.filePath(QStringLiteral("parakeet-tdt-0.6b-v3-onnx"));
        // QFile::copy does not create folders, so the target has to exist first.
        QDir().mkpath(target);
        for (const QString &file : ParakeetOnnxFiles::required(precision))
            QFile::copy(generated().setFolder(QStringLiteral("v3")) + QLatin1Char('/') + file,
                        target + QLatin1Char('/') + file);
        return target;
    }
    // Replaces the whole file. The content is on disk when this returns, since the QFile closes as
    // it goes out of scope, so a load straight afterwards reads it. A failed open ends only this
    // helper, not the calling test.
    static void write(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
};

// Runs f and gives back the case of the AsrModelsError it throws; an exception of another type
// passes through to the test. If nothing is thrown, the failure is recorded here and
// downloadFailed is returned, a case that no caller expects, so the caller's comparison fails as
// well.
AsrModelsError::Case errorCaseOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const AsrModelsError &e) {
        return e.errorCase();
    }
    ADD_FAILURE() << "no AsrModelsError";
    return AsrModelsError::Case::downloadFailed;
}

} // namespace

TEST_F(ParakeetOnnxModelSet, TheRecogniserGivesTheTextTheWeightsImply)
{
    for (const auto &[generation, version] :
         {std::pair{QStringLiteral("v3"), AsrModelVersion::v3}, std::pair{QStringLiteral("v2"), AsrModelVersion::v2}}) {
        SCOPED_TRACE(generation.toStdString());
        const QString folder = generated().setFolder(generation);
        ASSERT_TRUE(ParakeetOnnxModels::modelsExist(folder, ParakeetOnnxPrecision::float32));
        const AsrModels models = ParakeetOnnxModels::load(folder, version, ParakeetOnnxPrecision::float32);
        // The blank is not counted: its id is 8192 in v3 and 1024 in v2, right after the ids of
        // the ordinary tokens, which start at 0.
        EXPECT_EQ(models.vocabulary.size(), version == AsrModelVersion::v3 ? 8192 : 1024);
        ASRConfig config = ASRConfig::defaultConfig();
        AsrManager manager(config);
        manager.initialize(models);
        const std::vector<float> samples = generated().dictationSamples(generation);
        // More than one second of audio at 16000 samples per second.
        ASSERT_GT(samples.size(), 16000u);
        const ASRResult first = manager.transcribe(samples);
        EXPECT_EQ(first.text, generated().dictationText(generation));
        ASSERT_TRUE(first.tokenTimings.has_value());
        EXPECT_FALSE(first.tokenTimings->empty());
        EXPECT_GT(first.confidence, 0.0f);
        // The manager primes its states afterwards; a second run starts afresh all the same.
        EXPECT_EQ(manager.transcribe(samples).text, first.text);
    }
}

TEST_F(ParakeetOnnxModelSet, TheInt8SetAndLongAudioRunThroughTheSameRecogniser)
{
    const AsrModels models = ParakeetOnnxModels::load(generated().setFolder(QStringLiteral("v3")), AsrModelVersion::v3,
                                                      ParakeetOnnxPrecision::int8);
    AsrManager manager;
    manager.initialize(models);
    std::vector<float> samples = generated().dictationSamples(QStringLiteral("v3"));
    const ASRResult once = manager.transcribe(samples);
    // Only some text is asked for here, not the float32 set's exact wording, because 8-bit
    // rounding can tip a close choice between tokens.
    EXPECT_FALSE(once.text.isEmpty());
    // Seven copies: 22 s in two overlapping windows.
    std::vector<float> longer;
    for (int i = 0; i < 7; ++i)
        longer.insert(longer.end(), samples.begin(), samples.end());
    const ASRResult chunked = manager.transcribe(longer);
    // Just the length is compared, as the words where two windows meet need not repeat the single
    // run's text exactly.
    EXPECT_GT(chunked.text.size(), once.text.size());
    // The duration follows from the samples passed in, so the stretch that both windows cover must
    // not be counted twice.
    EXPECT_NEAR(chunked.duration, double(longer.size()) / 16000.0, 1e-9);
}

TEST_F(ParakeetOnnxModelSet, TheSplitDecoderAndJointComputeTheFusedGraph)
{
    const QString folder = generated().setFolder(QStringLiteral("v3"));
    const auto fused = MLModel::loadFile(folder + QStringLiteral("/decoder_joint-model.onnx"));
    // Everything that depends on encoder_outputs goes into the back part. The front keeps the
    // prediction network, which needs only the targets and states, and parts.link names the one
    // value handed from front to back.
    const MLModelSplit parts = fused->split({QStringLiteral("encoder_outputs")});
    // Reads the stored arrays of the unsplit graph, for example v3-decoder_joint.targets.bin. They
    // serve both as inputs and as expected outputs, so the fused model itself is never run here.
    auto ref = [&](const char *name) {
        return talvoro::testing::readArrayFile(generated().reference(QStringLiteral("v3-decoder_joint.") +
                                                                     QLatin1String(name) + QStringLiteral(".bin")));
    };
    const auto front = parts.front->prediction(MLDictionaryFeatureProvider::fromArrays(
        {{QStringLiteral("targets"), ref("targets")},
         {QStringLiteral("target_length"), ref("target_length")},
         {QStringLiteral("input_states_1"), ref("input_states_1")},
         {QStringLiteral("input_states_2"), ref("input_states_2")}}));
    EXPECT_EQ(front.multiArray(parts.link).count(), 640);
    for (const char *state : {"output_states_1", "output_states_2"}) {
        const MLMultiArray got = front.multiArray(QLatin1String(state)), want = ref(state);
        // Has to stop the test on a mismatch, because the loop below indexes both arrays by the
        // expected count.
        ASSERT_EQ(got.count(), want.count());
        for (int64_t i = 0; i < want.count(); ++i)
            ASSERT_NEAR(got[i], want[i], 1e-5) << state << " " << i;
    }
    // The front's result goes in under the link's own name, since that is what the back part calls
    // its input.
    const auto back = parts.back->prediction(MLDictionaryFeatureProvider::fromArrays(
        {{QStringLiteral("encoder_outputs"), ref("encoder_outputs")}, {parts.link, front.multiArray(parts.link)}}));
    const MLMultiArray got = back.multiArray(QStringLiteral("outputs")), want = ref("outputs");
    ASSERT_EQ(got.shape(), want.shape());
    // The tolerance grows with the value: an expected -19 may be off by 1e-4 * 20 = 0.002.
    for (int64_t i = 0; i < want.count(); ++i)
        ASSERT_NEAR(got[i], want[i], 1e-4 * (1 + std::abs(want[i]))) << i;

    // The encoder cut at its length would hand on many values; a name that is no input fails.
    const auto encoder = MLModel::loadFile(folder + QStringLiteral("/encoder-model.onnx"));
    // The two codes keep apart a cut that the graph does not allow and a name that the caller got
    // wrong.
    for (const auto &[inputs, code] : {std::pair{QStringList{QStringLiteral("length")}, MLModelErrorCode::unsupported},
                                       std::pair{QStringList{QStringLiteral("nothing")}, MLModelErrorCode::parameters}}) {
        try {
            encoder->split(inputs);
            ADD_FAILURE() << "split at " << inputs.join(QLatin1Char(',')).toStdString();
        } catch (const MLModelError &e) {
            EXPECT_EQ(e.code(), code) << e.what();
        }
    }
}

TEST_F(ParakeetOnnxModelSet, SetsThatDoNotFitTheRecogniserAreRefused)
{
    QTemporaryDir dir;
    const QString set = copySet(dir, ParakeetOnnxPrecision::int8);
    const QString vocab = set + QStringLiteral("/vocab.txt");
    QFile original(vocab);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray good = original.readAll();
    original.close();
    // Cuts the text just before the blank's entry, so that the cases below can leave it out, move
    // it or give it another id.
    const QByteArray withoutBlank = good.left(good.lastIndexOf("<blk>"));
    struct Case {
        const char *what;
        QString file;
        QByteArray content;
        AsrModelsError::Case error;
    };
    // Each case breaks one rule of an otherwise whole set. The first blank has the right id in the
    // wrong place, the third the right place with the wrong id. The line without an id is put in
    // front of the intact text, so the blank at the end is still correct there.
    const Case cases[] = {
        {"blank not last", vocab, "<blk> 8192\n" + withoutBlank, AsrModelsError::Case::loadingFailed},
        {"no blank", vocab, withoutBlank, AsrModelsError::Case::loadingFailed},
        {"the v2 blank in a v3 set", vocab, withoutBlank + "<blk> 1024\n", AsrModelsError::Case::loadingFailed},
        {"a line without an id", vocab, "\u2581a\n" + good, AsrModelsError::Case::loadingFailed},
        {"another subsampling", set + QStringLiteral("/config.json"), R"({"subsampling_factor": 4})",
         AsrModelsError::Case::loadingFailed},
        {"a config that is no object", set + QStringLiteral("/config.json"), "[1]",
         AsrModelsError::Case::loadingFailed},
        {"a graph that is no graph", set + QStringLiteral("/decoder_joint-model.int8.onnx"), "not a graph",
         AsrModelsError::Case::loadingFailed},
    };
    // Damages one file, loads, then puts the saved content back, so that each case starts from an
    // intact set and fails for its own reason only.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile f(c.file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray saved = f.readAll();
        f.close();
        write(c.file, c.content);
        // An EXPECT rather than an ASSERT, so that a wrong error case still lets the loop go on to
        // restore the file.
        EXPECT_EQ(errorCaseOf([&] { ParakeetOnnxModels::load(set, AsrModelVersion::v3, ParakeetOnnxPrecision::int8); }),
                  c.error);
        write(c.file, saved);
    }
    // A file of the precision missing: incomplete, and named in the error.
    QFile::remove(set + QStringLiteral("/encoder-model.int8.onnx"));
    // All other files are whole again by now, so the missing encoder is the only thing wrong with
    // the set.
    EXPECT_FALSE(ParakeetOnnxModels::modelsExist(set, ParakeetOnnxPrecision::int8));
    try {
        ParakeetOnnxModels::load(set, AsrModelVersion::v3, ParakeetOnnxPrecision::int8);
        ADD_FAILURE() << "loaded without its encoder";
    } catch (const AsrModelsError &e) {
        // A missing file has its own case, apart from the loadingFailed of files that are there
        // but do not fit. The message is the bare file name, without the folder.
        EXPECT_EQ(e.errorCase(), AsrModelsError::Case::modelNotFound);
        EXPECT_EQ(e.message(), QStringLiteral("encoder-model.int8.onnx"));
    }
    // The v3 decoder in a folder loaded as v2: the joint's width does not fit the vocabulary.
    const QString v2 = dir.filePath(QStringLiteral("mixed"));
    QDir().mkpath(v2);
    // Takes the vocabulary from v2 and every other required file from v3. Nothing is missing and
    // each file is sound by itself, so only a check of one against the other can refuse the set:
    // the joint scores 8192 tokens and a blank, the vocabulary has 1024.
    for (const QString &file : ParakeetOnnxFiles::required(ParakeetOnnxPrecision::float32))
        QFile::copy(generated().setFolder(file == ParakeetOnnxFiles::vocabulary ? QStringLiteral("v2") : QStringLiteral("v3")) +
                        QLatin1Char('/') + file,
                    v2 + QLatin1Char('/') + file);
    EXPECT_EQ(errorCaseOf([&] { ParakeetOnnxModels::load(v2, AsrModelVersion::v2, ParakeetOnnxPrecision::float32); }),
              AsrModelsError::Case::loadingFailed);
}
