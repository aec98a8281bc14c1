// The model side on generated contract models: input sizes, per-chunk synthesis, the model
// cache and the model set with its download and warm-up.

#include "TtsTestSupport.h"

#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/KokoroModelCache.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Synthesize/KokoroSynthesizer.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Synthesize/ModelDimensions.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Synthesize/MultiArrayPool.h"
#include "Sonavex/TextToSpeech/TtsError.h"
#include "Sonavex/TextToSpeech/TtsModels.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sonavex;
using namespace sonavex::ttstest;
namespace K = sonavex::KokoroSynthesizer;
using Variant = ModelNames::TTS::Variant;

namespace {

// Fixture for the tests that need real model files. Its tests run only once the generator has
// produced its folder, so their bodies can load a model by name without asking whether it exists.
class TtsModelSide : public TtsTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because TearDown runs even after a skip or failure here, and
        // it puts back the HOME value that the base set-up saved.
        TtsTest::SetUp();
        QString why;
        bool skipped = false;
        // An empty folder means no models were generated. The skipped flag separates a machine
        // without Python or its packages, where the test is skipped, from a generator that broke,
        // where it fails. Both macros return from SetUp, and the test body is then not run.
        if (generatedModelsFolder(why, skipped).isEmpty()) {
            if (skipped)
                GTEST_SKIP() << why.toStdString();
            FAIL() << why.toStdString();
        }
    }
};

// Runs f and turns its outcome into text that a test can compare: the exception's message, or the
// fixed marker when nothing was thrown. Only exceptions derived from std::exception are caught;
// others go on to the test framework.
template<typename F>
QString failureText(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("(no failure)");
}

// Builds a cache that already holds one model, so a run with that variant needs no download. The
// test chooses the label freely: the same scripted model is registered as 5 s in one case and as
// 15 s in another.
std::shared_ptr<KokoroModelCache> cacheWith(Variant variant, std::shared_ptr<MLModel> model)
{
    auto cache = std::make_shared<KokoroModelCache>();
    cache->registerPreloadedModels(TtsModels({{variant, std::move(model)}}));
    return cache;
}

// Reference vector of the scripted model: [scale, stated length, 0, 0].
std::vector<float> scripted(float scale, float statedLength)
{
    return {scale, statedLength, 0, 0};
}

// Synthesizes one chunk with the given cache in force for the duration of the call. The chunk has
// no content but its text, "chunk", which the padding warning quotes; the ids are passed
// separately and decide the audio.
K::ChunkAudio run(const std::shared_ptr<KokoroModelCache> &cache, Variant variant, const std::vector<int32_t> &ids,
                  int64_t target, const std::vector<float> &reference)
{
    return K::withModelCache(cache, [&] {
        return K::synthesizeChunk(TextChunk({}, {}, {}, 0, 0, QStringLiteral("chunk")), ids, variant, target, reference);
    });
}

} // namespace

// Sizes are read from the model's own declaration where it has one, here 40 tokens and 8 reference
// values. The model that declares neither gets the fallbacks 124 and 256.
TEST_F(TtsModelSide, DeclaredInputSizes)
{
    const auto five = loadGenerated(QStringLiteral("kokoro/kokoro_21_5s.mlmodelc"));
    EXPECT_EQ(K::inferTokenLength(*five), 40);
    EXPECT_EQ(K::refDim(*five), 8);
    const auto open = loadGenerated(QStringLiteral("Undeclared.mlmodelc"));
    EXPECT_EQ(K::inferTokenLength(*open), 124);
    EXPECT_EQ(K::refDim(*open), 256);
    // This model fails when it predicts, yet its declared token length can still be read.
    const auto broken = loadGenerated(QStringLiteral("Broken.mlmodelc"));
    EXPECT_EQ(K::inferTokenLength(*broken), 10);
}

TEST_F(TtsModelSide, ChunkInputsFollowTheContract)
{
    const auto model = loadGenerated(QStringLiteral("Scripted.mlmodelc"));
    auto cache = cacheWith(Variant::fifteenSecond, model);
    LogLines logs;

    // Padding: [0, 5, 6, 0] then zeros, the mask over the four ids. Each token slot is 600
    // samples of (id + 1) · mask · scale.
    auto out = run(cache, Variant::fifteenSecond, {0, 5, 6, 0}, 100, scripted(0.5f, 60000));
    // 100 token slots of 600 samples give 60,000, which is also the stated length, so nothing is
    // cut off.
    ASSERT_EQ(out.samples.size(), 60000u);
    // At scale 0.5, id 0 gives (0 + 1) · 0.5 = 0.5, id 5 gives 3.0 and id 6 gives 3.5. Slot 4 is
    // padding: its id is 0 as well, but its mask is 0, so it is silent instead of 0.5.
    const float expected[] = {0.5f, 3.0f, 3.5f, 0.5f, 0.0f};
    // The first and the last sample of each slot are compared, so a shift by a single sample would
    // show.
    for (int slot = 0; slot < 5; ++slot) {
        EXPECT_FLOAT_EQ(out.samples[size_t(slot * 600)], expected[slot]) << slot;
        EXPECT_FLOAT_EQ(out.samples[size_t(slot * 600 + 599)], expected[slot]) << slot;
    }
    EXPECT_EQ(logs.count(QStringLiteral("input_ids length (4) below targetTokens=100 for chunk 'chunk'")), 1);
    EXPECT_GE(out.predictionSeconds, 0.0);

    // Truncation: 105 ids cut to 100, every mask position set; the warning leaves the text out.
    std::vector<int32_t> many(105, 3);
    // Marks the last id that survives the cut. The ids at 100 to 104 are dropped, and slot 99 must
    // read (9 + 1) · 1.0 = 10, which also shows that its mask is set.
    many[99] = 9;
    out = run(cache, Variant::fifteenSecond, many, 100, scripted(1.0f, 60000));
    EXPECT_FLOAT_EQ(out.samples[99 * 600], 10.0f);
    EXPECT_EQ(logs.count(QStringLiteral("input_ids length (105) exceeds targetTokens=100 — truncating")), 1);

    // The four arrays are back in the pool, the phase array zeroed.
    MultiArrayPool &pool = K::multiArrayPool();
    // Two int32 arrays of 100 tokens are the ids and the mask, and the float array of 4 has the
    // size of the reference vector. The counts are lower bounds because the pool is shared and
    // other runs may have left arrays of the same shape.
    EXPECT_GE(pool.freeCount({1, 100}, MLMultiArrayDataType::int32), 2);
    EXPECT_GE(pool.freeCount({1, 9}, MLMultiArrayDataType::float32), 1);
    EXPECT_GE(pool.freeCount({1, 4}, MLMultiArrayDataType::float32), 1);
}

// The sample count is settled in two steps: first the stated length, or the whole array when that
// is unusable, then the trim of the 5 s variant. At 24,000 samples a second the trim is 2,400
// samples and the guard 108,000, so 30,000 becomes 27,600 and 2,401 becomes 1.
TEST_F(TtsModelSide, ValidLengthAndShortVariantTrim)
{
    const auto model = loadGenerated(QStringLiteral("Scripted.mlmodelc"));
    const struct {
        Variant variant;
        float stated;
        size_t expected;
    } cases[] = {
        {Variant::fiveSecond, 30000, 27600},  // below the 4.5 s guard: 100 ms trimmed
        {Variant::fifteenSecond, 30000, 30000},
        {Variant::fiveSecond, 2000, 2000},    // the trim is not less than the length
        {Variant::fiveSecond, 2401, 1},
        {Variant::fifteenSecond, 0, 60000},   // no usable stated length: the whole array
        {Variant::fifteenSecond, -5, 60000},
        {Variant::fifteenSecond, 99999, 60000},
        {Variant::fiveSecond, 0, 57600},
    };
    // One model serves all the cases, so any difference between the two variants comes from the
    // label it is registered under and not from the audio.
    for (const auto &c : cases) {
        auto cache = cacheWith(c.variant, model);
        EXPECT_EQ(run(cache, c.variant, {0, 1, 0}, 100, scripted(0.5f, c.stated)).samples.size(), c.expected)
            << c.stated;
    }
    // 120,000 samples without a stated length: at the guard or above, nothing is trimmed.
    auto cache = cacheWith(Variant::fiveSecond, loadGenerated(QStringLiteral("NoLength.mlmodelc")));
    // 200 slots of 600 samples give 120,000, which is above the 108,000 of the guard, so the 5 s
    // variant keeps them all.
    EXPECT_EQ(run(cache, Variant::fiveSecond, {0, 1, 0}, 200, scripted(0.5f, 0)).samples.size(), 120000u);

    // What a stated length may be.
    EXPECT_EQ(K::audioLengthSamples(std::nullopt), 0);
    EXPECT_EQ(K::audioLengthSamples(MLFeatureValue::fromInt64(1234)), 1234);
    EXPECT_EQ(K::audioLengthSamples(MLFeatureValue::fromInt64(-4)), 0);
    // Fractions are cut off, not rounded: 99.9 states 99 samples.
    EXPECT_EQ(K::audioLengthSamples(MLFeatureValue::fromDouble(99.9)), 99);
    // Converting NaN, an infinity or a value beyond the integer range is undefined in C++, so such
    // values have to be turned into 0 before any conversion takes place.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e300})
        EXPECT_EQ(K::audioLengthSamples(MLFeatureValue::fromDouble(bad)), 0) << bad;
    // Text is not parsed, even when it holds digits.
    EXPECT_EQ(K::audioLengthSamples(MLFeatureValue::fromString(QStringLiteral("12"))), 0);
    // An array without elements has no first value to read and counts as no stated length.
    EXPECT_EQ(K::audioLengthSamples(MLFeatureValue(MLMultiArray({0}, MLMultiArrayDataType::int32))), 0);
}

TEST_F(TtsModelSide, OutputFailuresAndConstantSignal)
{
    LogLines logs;
    auto cache = cacheWith(Variant::fifteenSecond, loadGenerated(QStringLiteral("NoAudio.mlmodelc")));
    // Taken before the first failing run, because the pool is shared and the check below needs the
    // difference.
    const int64_t before = K::multiArrayPool().freeCount({1, 10}, MLMultiArrayDataType::int32);
    EXPECT_EQ(failureText([&] { run(cache, Variant::fifteenSecond, {0, 1, 0}, 10, scripted(1, 0)); }),
              QStringLiteral("Processing failed: Failed to extract 'audio' output. Features: [\"waveform\"]"));
    // The ids and the mask have to go back to the pool although the run ended in an exception.
    EXPECT_EQ(K::multiArrayPool().freeCount({1, 10}, MLMultiArrayDataType::int32), before + 2);

    cache = cacheWith(Variant::fifteenSecond, loadGenerated(QStringLiteral("Broken.mlmodelc")));
    EXPECT_FALSE(failureText([&] { run(cache, Variant::fifteenSecond, {0, 1, 0}, 10, scripted(1, 0)); })
                     .startsWith(QStringLiteral("(no failure)")));
    // The count has not moved since the previous failure: arrays kept by this failing run would
    // lower it, and additional ones left in the pool would raise it.
    EXPECT_EQ(K::multiArrayPool().freeCount({1, 10}, MLMultiArrayDataType::int32), before + 2);

    cache = cacheWith(Variant::fifteenSecond, loadGenerated(QStringLiteral("Scripted.mlmodelc")));
    // Scale 0 makes each sample 0 whatever the ids are, so minimum and maximum coincide.
    run(cache, Variant::fifteenSecond, {0, 1, 0}, 100, scripted(0.0f, 0));
    EXPECT_EQ(logs.count(QStringLiteral("Prediction produced constant signal (min=max=0.0).")), 1);
    // The three ids give 0.5, 1.0 and 0.5, and the 97 padded slots give 0, hence a range from 0 to
    // 1.
    run(cache, Variant::fifteenSecond, {0, 1, 0}, 100, scripted(0.5f, 60000));
    EXPECT_EQ(logs.count(QStringLiteral("Audio range: [0.0000, 1.0000]")), 1);

    // No model of the variant can be had: the cache's failure, before anything is rented.
    auto empty = std::make_shared<KokoroModelCache>();
    // The fixture has pointed HOME at a temporary folder and the hub at a local address, so the
    // cache finds no model on disk and cannot fetch one either.
    EXPECT_FALSE(failureText([&] { run(empty, Variant::fiveSecond, {0, 0}, 10, scripted(1, 0)); })
                     .startsWith(QStringLiteral("(no failure)")));
}

TEST_F(TtsModelSide, ModelSetDownloadOrderAndWarmUp)
{
    KokoroHub hub;
    ASSERT_TRUE(hub.addStandardRepository());
    useHub(hub);
    LogLines logs;

    // All variants: 5 s then 15 s, each warmed up.
    TtsModels all = TtsModels::download();
    EXPECT_EQ(all.availableVariants(), (std::set<Variant>{Variant::fiveSecond, Variant::fifteenSecond}));
    // Each message is cut to the length of the 15 s prefix, which removes the elapsed time. Only
    // the order of the lines matters here.
    QStringList warmUps;
    for (const QString &m : logs.messages(QStringLiteral("TtsModels")))
        warmUps << m.left(QStringLiteral("Warm-up completed for 15s").size());
    EXPECT_TRUE(warmUps.indexOf(QRegularExpression(QStringLiteral("^Warm-up completed for 5s.*"))) <
                warmUps.indexOf(QRegularExpression(QStringLiteral("^Warm-up completed for 15s.*"))));
    EXPECT_EQ(logs.count(QStringLiteral("Warm-up prediction failed")), 0);
    // The repository's top-level files came along.
    EXPECT_TRUE(QFileInfo::exists(kokoroDirectory() + QStringLiteral("/vocab_index.json")));
    // The hub does hold this voice file, so its absence shows that a model download leaves the
    // voices folder alone.
    EXPECT_FALSE(QFileInfo::exists(kokoroDirectory() + QStringLiteral("/voices/af_heart.json")));

    // A set asked for both: 15 s first. Asked for one: only that one, no new download.
    logs.clear();
    // The count is compared again at the end: neither of the next two downloads may list the
    // repository, as the files are already on disk.
    const int listings = hub.listingRequests();
    TtsModels::download(std::set<Variant>{Variant::fiveSecond, Variant::fifteenSecond});
    const QStringList lines = logs.messages(QStringLiteral("TtsModels"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Warm-up completed for 15s in ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Warm-up completed for 5s in ")));
    EXPECT_EQ(TtsModels::download(std::set<Variant>{Variant::fiveSecond}).availableVariants(),
              std::set<Variant>{Variant::fiveSecond});
    EXPECT_EQ(hub.listingRequests(), listings);
}

TEST_F(TtsModelSide, WarmUpFailureIsLoggedAndTheModelStillReturned)
{
    KokoroHub hub;
    QString why;
    bool skipped = false;
    const QString models = generatedModelsFolder(why, skipped);
    // The failing model is stored under the name of the 5 s variant, so it downloads and loads
    // like a good one and goes wrong only at the warm-up prediction.
    ASSERT_TRUE(copyFolder(models + QStringLiteral("/Broken.mlmodelc"), hub.folder() + QStringLiteral("/kokoro_21_5s.mlmodelc")));
    ASSERT_TRUE(copyFolder(models + QStringLiteral("/kokoro/kokoro_21_15s.mlmodelc"),
                           hub.folder() + QStringLiteral("/kokoro_21_15s.mlmodelc")));
    useHub(hub);
    LogLines logs;
    const TtsModels set = TtsModels::download(std::set<Variant>{Variant::fiveSecond});
    EXPECT_TRUE(set.model(Variant::fiveSecond));
    // Both lines are expected: a failed prediction is logged, and the completion line with the
    // elapsed time still follows it.
    EXPECT_EQ(logs.count(QStringLiteral("Warm-up prediction failed for variant 5s: ")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("Warm-up completed for 5s in ")), 1);
}

TEST_F(TtsModelSide, ModelCacheLoadsOnDemand)
{
    KokoroHub hub;
    ASSERT_TRUE(hub.addStandardRepository());
    useHub(hub);
    LogLines logs;

    // Only the 5 s variant registered: its sizes need no load; the 15 s model is fetched when
    // asked for.
    auto cache = cacheWith(Variant::fiveSecond, loadGenerated(QStringLiteral("kokoro/kokoro_21_5s.mlmodelc")));
    // Eight reference values and 40 tokens come from the registered model; the request count of 0
    // below proves that neither question touched the hub.
    EXPECT_EQ(cache->referenceEmbeddingDimension(), 8);
    EXPECT_EQ(cache->tokenLength(Variant::fiveSecond), 40);
    EXPECT_EQ(hub.server().requestCount(), 0);
    EXPECT_TRUE(cache->model(Variant::fifteenSecond));
    EXPECT_GT(hub.listingRequests(), 0);
    EXPECT_EQ(cache->tokenLength(Variant::fifteenSecond), 100);
    // The line names both variants, although one was registered by the test and only the other was
    // loaded.
    EXPECT_EQ(logs.count(QStringLiteral("Kokoro models ready: [15s, 5s]")), 1);

    // Everything ready: nothing downloaded, nothing logged.
    logs.clear();
    const int requests = hub.server().requestCount();
    cache->loadModelsIfNeeded(std::set<Variant>{});
    EXPECT_EQ(hub.server().requestCount(), requests);
    EXPECT_TRUE(logs.messages(QStringLiteral("KokoroModelCache")).isEmpty());

    // An empty cache asks for the 15 s variant first for the reference length.
    auto fresh = std::make_shared<KokoroModelCache>();
    EXPECT_EQ(fresh->referenceEmbeddingDimension(), 8);
    EXPECT_EQ(fresh->readyVariants(), std::set<Variant>{Variant::fifteenSecond});
    // Without a set, both variants are wanted. The 15 s model is ready by now, so this call adds
    // the 5 s one.
    fresh->loadModelsIfNeeded(std::nullopt);
    EXPECT_EQ(fresh->readyVariants(), (std::set<Variant>{Variant::fiveSecond, Variant::fifteenSecond}));
}
