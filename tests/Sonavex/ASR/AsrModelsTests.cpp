/*
 * Checks how a model set is named, located, loaded and fetched, using real files on disk. Each
 * fixture test works on its own copy of the generated v3 set inside a temporary folder, so it can
 * overwrite or delete files without touching the set the whole process shares. The hub address is
 * redirected before the copy is made, which turns a fetch attempt into a failure instead of a
 * download. The name and configuration checks need no models and run without the fixture.
 */
#include "AsrTestSupport.h"

#include "Sonavex/ASR/AsrModels.h"
#include "Sonavex/DownloadUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sonavex;
using namespace sonavex::asrtest;

namespace {
const QString v3Folder = QStringLiteral("parakeet-tdt-0.6b-v3-coreml");
const QString v2Folder = QStringLiteral("parakeet-tdt-0.6b-v2-coreml");

// Stops at the first entry that can't be created or copied and returns false. QFile::copy doesn't
// overwrite, so the target must not already hold the same files. A source folder that doesn't
// exist gives the iterator nothing, and the result is still true.
bool copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The iterator's paths start with `from`, so cutting its length leaves the relative part
        // with its slash: from "/m", "/m/a/b" becomes to + "/a/b".
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(path, target))
            return false;
    }
    return true;
}

// Has to return void, because ASSERT_TRUE leaves through a plain return. A failed open ends only
// this helper, and the calling test carries on. The file is closed when `f` goes out of scope, so
// the bytes are on disk before the caller loads them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class AsrModelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        bool skipped = false;
        // An empty folder means there is nothing to copy: missing Python packages skip the test,
        // any other reason fails it.
        if (scriptedModelsFolder(why, skipped).isEmpty()) {
            if (skipped)
                GTEST_SKIP() << why.toStdString();
            FAIL() << why.toStdString();
        }
        // No test here may reach a hub.
        DownloadUtils::setHubBaseUrl(QStringLiteral("http://127.0.0.1:9"));
        repo = root.filePath(v3Folder);
        ASSERT_TRUE(copyTree(modelSetFolder(v3Folder), repo));
    }
    // The address is set through a static call and so outlives the fixture. It is put back to
    // empty for the tests that follow in the same process.
    void TearDown() override { DownloadUtils::setHubBaseUrl(QString()); }

    // Deletes the copied set when the fixture is destroyed, so every test starts from an undamaged
    // copy.
    QTemporaryDir root;
    QString repo;
};
} // namespace

TEST(AsrModelNames, VersionsFoldersAndConfigurations)
{
    EXPECT_EQ(asrRepo(AsrModelVersion::v2).folderName(), v2Folder);
    EXPECT_EQ(asrRepo(AsrModelVersion::v3).folderName(), v3Folder);
    // The folder name is matched whatever its case and anywhere in the path, not just at the end.
    EXPECT_EQ(AsrModels::inferredVersion(QStringLiteral("/x/PARAKEET-TDT-0.6B-V3-COREML/y")), AsrModelVersion::v3);
    // A path naming both generations, v3 in the parent and v2 in the last folder, must resolve to
    // v2.
    EXPECT_EQ(AsrModels::inferredVersion(QStringLiteral("/a/") + v3Folder + QStringLiteral("/") + v2Folder),
                                         AsrModelVersion::v2);
    EXPECT_FALSE(AsrModels::inferredVersion(QStringLiteral("/tmp/models")));
    EXPECT_TRUE(
        AsrModels::defaultCacheDirectory(AsrModelVersion::v2).endsWith(QStringLiteral("/Sonavex/Models/") + v2Folder));
    EXPECT_EQ(AsrModels::describeComputeUnits(3), QStringLiteral("cpuAndNeuralEngine"));
    EXPECT_EQ(AsrModels::describeComputeUnits(7), QStringLiteral("unknown(7)"));
    EXPECT_EQ(AsrModels::defaultConfiguration().computeUnits, MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(AsrModels::defaultConfiguration().allowLowPrecisionAccumulationOnGPU);

    // qgetenv returns an empty array both for an unset and for an empty variable, so `hadCi` is
    // needed to restore the right one of the two.
    const QByteArray ci = qgetenv("CI");
    const bool hadCi = qEnvironmentVariableIsSet("CI");
    qunsetenv("CI");
    EXPECT_EQ(AsrModels::optimizedConfiguration(ANEOptimizer::ModelType::encoder).computeUnits,
              MLComputeUnits::cpuAndNeuralEngine);
    // The variable now exists but holds no text, and cpuOnly is still expected: its presence
    // counts, not its value.
    qputenv("CI", "");
    EXPECT_EQ(AsrModels::optimizedConfiguration(ANEOptimizer::ModelType::joint, false).computeUnits,
              MLComputeUnits::cpuOnly);
    EXPECT_FALSE(
        AsrModels::optimizedConfiguration(ANEOptimizer::ModelType::joint, false).allowLowPrecisionAccumulationOnGPU);
    if (hadCi)
        qputenv("CI", ci);
    else
        qunsetenv("CI");

    EXPECT_EQ(AsrModelsError::modelNotFound(QStringLiteral("a"), QStringLiteral("/p")).localizedDescription(),
                                            QStringLiteral("ASR model 'a' not found at: /p"));
    EXPECT_EQ(AsrModelsError::modelCompilationFailed(
        QStringLiteral("m")).localizedDescription(),
        QStringLiteral("Failed to compile ASR models: m. Try deleting the models and re-downloading."));
}

TEST_F(AsrModelsTest, LoadsFromTheSiblingFolderOfTheGeneration)
{
    // The folder "anything" is never created. Only its parent matters, since the set is looked up
    // next to it under the generation's own folder name.
    const AsrModels models = AsrModels::load(root.filePath(QStringLiteral("anything")), std::nullopt);
    EXPECT_EQ(models.version, AsrModelVersion::v3);
    ASSERT_TRUE(models.preprocessor && models.encoder && models.decoder && models.joint);
    // With no configuration passed in, the preprocessor is kept on the CPU while the encoder and
    // the set's reported configuration use the default units.
    EXPECT_EQ(models.preprocessor->configuration().computeUnits, MLComputeUnits::cpuOnly);
    EXPECT_EQ(models.encoder->configuration().computeUnits, MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(models.configuration.computeUnits, MLComputeUnits::cpuAndNeuralEngine);
    // 23 numeric keys (an empty text included); the key "x" is skipped.
    EXPECT_EQ(models.vocabulary.size(), 23);
    EXPECT_EQ(models.vocabulary.value(7883), QStringLiteral("."));
    EXPECT_TRUE(models.usesSplitFrontend());
    EXPECT_TRUE(AsrModels::modelsExist(repo));
}

TEST_F(AsrModelsTest, VocabularyShapes)
{
    const QString vocab = repo + QStringLiteral("/parakeet_vocab.json");
    struct Case {
        const char *name;
        QByteArray json;
        int entries; // -1: the load fails with loadingFailed
    };
    // One numeric value discards the whole map, the valid "0" entry included, while a non-numeric
    // key costs only itself. An array parses but gives no entries; a scalar or broken text throws.
    const std::vector<Case> cases{
        {"keys 0, x, 2", R"({"0":"a","x":"b","2":"c"})", 2},
        {"a numeric value empties it", R"({"0":"a","1":5})", 0},
        {"top-level array", R"(["a","b"])", 0},
        {"not JSON", "vocabulary", -1},
        {"top-level scalar", "12", -1},
    };
    for (const Case &c : cases) {
        writeFile(vocab, c.json);
        try {
            const auto v = AsrModels::loadVocabulary(repo, AsrModelVersion::v3);
            // Also catches a case that should have thrown, because a size never equals -1. The
            // handler below makes the opposite check for a case that should have loaded.
            EXPECT_EQ(v.size(), c.entries) << c.name;
        } catch (const AsrModelsError &e) {
            EXPECT_EQ(c.entries, -1) << c.name;
            EXPECT_EQ(e.errorCase(), AsrModelsError::Case::loadingFailed) << c.name;
            EXPECT_EQ(e.localizedDescription(), QStringLiteral("Failed to load ASR models: Vocabulary parsing failed"));
        }
    }
    // A numeric value does not stop the load.
    writeFile(vocab, R"({"0":"a","1":5})");
    EXPECT_TRUE(AsrModels::load(repo, std::nullopt).vocabulary.isEmpty());

    // Without the vocabulary file the set no longer counts as present, and the load names the
    // missing file and its full path.
    QFile::remove(vocab);
    EXPECT_FALSE(AsrModels::modelsExist(repo, AsrModelVersion::v3));
    try {
        AsrModels::load(repo, std::nullopt);
        FAIL() << "loaded without a vocabulary";
    } catch (const AsrModelsError &e) {
        EXPECT_EQ(e.errorCase(), AsrModelsError::Case::modelNotFound);
        EXPECT_EQ(e.message(), QStringLiteral("parakeet_vocab.json"));
        EXPECT_EQ(e.path(), vocab);
    }
}

TEST_F(AsrModelsTest, DownloadOfACompleteFolderUsesNoNetwork)
{
    // The hub address leads nowhere: only a folder already complete can succeed.
    EXPECT_EQ(AsrModels::download(repo, false), repo);
    // Succeeds because the folder is still complete, so this has to come before the forced
    // download at the end, which empties it.
    const AsrModels models = AsrModels::downloadAndLoad(repo, std::nullopt);
    EXPECT_EQ(models.version, AsrModelVersion::v3);
    // A v2 request for the same parent finds nothing and cannot fetch it.
    EXPECT_ANY_THROW(AsrModels::download(root.filePath(v2Folder), false, AsrModelVersion::v2));
    // Forced: the folder goes first, then the fetch fails.
    EXPECT_ANY_THROW(AsrModels::download(repo, true));
    // The missing encoder shows that the old files were removed before the fetch failed. Nothing
    // after this point can load from `repo`.
    EXPECT_FALSE(QFileInfo::exists(repo + QStringLiteral("/Encoder.mlmodelc")));
}
