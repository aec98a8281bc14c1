#include "TestSupport.h"

#include "WhisperEngine/WhisperModel.h"

#include <cmath>
#include <functional>

using namespace whisperengine;
using namespace enginetest;

namespace {
// Largest absolute difference, relative to the largest reference magnitude.
double relativeError(const float *got, const std::vector<float> &want)
{
    double err = 0, scale = 1e-6;
    for (size_t i = 0; i < want.size(); ++i) {
        err = std::max(err, double(std::fabs(got[i] - want[i])));
        scale = std::max(scale, double(std::fabs(want[i])));
    }
    return err / scale;
}
} // namespace

// Encoder output and decoder logits of a random-weight model match a NumPy forward pass of the
// same (dequantised) weights, for every stored weight type. The decoder is fed in three steps
// so the later logits depend on the key/value cache.
TEST(Forward, EncoderAndDecoderMatchNumpyForEveryWeightType)
{
    REQUIRE_TINY_MODELS();
    const std::string dir = tinyModels();
    const std::vector<float> mel = readFloats(dir + "/mel.f32");
    const std::vector<float> tokenBits = readFloats(dir + "/tokens.i32");
    std::vector<int> tokens(tokenBits.size());
    std::memcpy(tokens.data(), tokenBits.data(), tokens.size() * 4);
    ThreadPool pool(3);
    for (const char *kind : {"f32", "f16", "q8_0", "q5_0", "q5_1"}) {
        SCOPED_TRACE(kind);
        const auto model = WhisperModel::load(dir + "/model-" + kind + ".bin");
        const int n = model->hparams().nTextState;
        const int nVocab = model->hparams().nVocab;
        ASSERT_EQ(mel.size(), size_t(80 * model->melFrames()));

        const std::vector<float> encoded = model->encode(pool, mel.data());
        const std::vector<float> wantEncoded = readFloats(dir + "/encoded-" + kind + ".f32");
        ASSERT_EQ(encoded.size(), wantEncoded.size());
        EXPECT_LT(relativeError(encoded.data(), wantEncoded), 1e-4);
        if (std::string(kind) != "f32") // the stored type really changes the numbers
            EXPECT_GT(relativeError(encoded.data(), readFloats(dir + "/encoded-f32.f32")), 1e-4);

        DecoderCache cache = model->newCache();
        model->setAudio(pool, encoded, cache);
        const std::vector<float> wantLogits = readFloats(dir + "/logits-" + kind + ".f32");
        ASSERT_EQ(wantLogits.size(), tokens.size() * size_t(nVocab));
        // Steps of 4, 1 and 3 tokens; the logits of every fed token are compared.
        size_t fed = 0;
        for (int step : {4, 1, 3}) {
            std::vector<int> rows(static_cast<size_t>(step));
            for (int i = 0; i < step; ++i)
                rows[size_t(i)] = i;
            const std::vector<float> logits = model->decode(pool, cache, tokens.data() + fed, step, rows);
            for (int i = 0; i < step; ++i) {
                const std::vector<float> want(wantLogits.begin() + long((fed + size_t(i)) * size_t(nVocab)),
                                              wantLogits.begin() + long((fed + size_t(i) + 1) * size_t(nVocab)));
                EXPECT_LT(relativeError(logits.data() + size_t(i) * size_t(nVocab), want), 1e-4)
                    << "token " << fed + size_t(i);
            }
            fed += size_t(step);
        }
        EXPECT_EQ(cache.length, int(tokens.size()));
        (void)n;
        // The text context is bounded.
        const int tooMany = model->hparams().nTextCtx;
        std::vector<int> filler(size_t(tooMany), 440);
        EXPECT_THROW(model->decode(pool, cache, filler.data(), tooMany, {0}), std::length_error);
    }
}

TEST(Forward, RejectsModelsWithMissingOrMisshapenTensors)
{
    REQUIRE_TINY_MODELS();
    WhisperFile good = readWhisperFile(tinyModels() + "/model-q8_0.bin");
    struct Case {
        const char *what;
        std::function<void(WhisperFile &)> change;
        const char *error;
    };
    const Case cases[] = {
        {"missing", [](WhisperFile &f) { f.tensors.erase("decoder.blocks.1.mlp.2.weight"); },
         "lacks tensor decoder.blocks.1.mlp.2.weight"},
        {"wrong shape",
         [](WhisperFile &f) {
             f.tensors["encoder.conv1.weight"].ne = {3, 40, 128, 1};
         },
         "encoder.conv1.weight has shape [3, 40, 128]"},
        {"wrong bias length",
         [](WhisperFile &f) {
             f.tensors["encoder.ln_post.bias"].ne = {63, 1, 1, 1};
         },
         "encoder.ln_post.bias"},
        {"vocabulary rows", [](WhisperFile &f) { f.hparams.nVocab = 51866; }, "decoder.token_embedding.weight"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WhisperFile f = good;
        c.change(f);
        try {
            WhisperModel::fromFile(std::move(f));
            ADD_FAILURE() << "loaded";
        } catch (const LoadError &e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    EXPECT_NO_THROW(WhisperModel::fromFile(std::move(good)));
}
