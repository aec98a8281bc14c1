// Mutation harness for the model loaders: a small valid whisper file and the real voice-activity
// file are damaged in many ways (bit flips, hostile integers in the headers, cuts, spliced
// bytes) and loaded. Every attempt must end in a LoadError or a usable model; nothing may read
// out of bounds (run the suite built with -DTALVORO_ENABLE_ASAN=ON to check that strictly).
// WHISPERENGINE_FUZZ_ITERATIONS sets the number of mutations per file (default 300).
#include "TestSupport.h"

#include "WhisperEngine/Whisper.h"

#include <climits>
#include <random>
#include <sstream>

using namespace whisperengine;
using namespace enginetest;

namespace {
struct SmallModel {
    std::string bytes;
    std::vector<size_t> fieldOffsets; // offsets of every structural integer
};

// A complete model with tiny dimensions (8 audio positions, 8 text positions, state 32).
SmallModel smallModel()
{
    SmallModel m;
    auto i32 = [&](int32_t v, bool structural = true) {
        if (structural)
            m.fieldOffsets.push_back(m.bytes.size());
        m.bytes.append(reinterpret_cast<const char *>(&v), 4);
    };
    const int32_t n = 32, vocab = 51865, audioCtx = 8, textCtx = 8, mels = 80;
    i32(int32_t(kGgmlMagic));
    for (int32_t v : {vocab, audioCtx, n, 2, 1, textCtx, n, 2, 1, mels, 1})
        i32(v);
    i32(mels);
    i32(201);
    for (int i = 0; i < mels * 201; ++i) {
        const float w = (i % 201 == i / 201) ? 1.0f : 0.0f;
        m.bytes.append(reinterpret_cast<const char *>(&w), 4);
    }
    i32(300);
    for (int i = 0; i < 300; ++i) {
        const std::string tok = i < 95 ? std::string(1, char(32 + i)) : "w" + std::to_string(i);
        i32(int32_t(tok.size()));
        m.bytes += tok;
    }
    std::mt19937 rng(5);
    std::normal_distribution<float> normal(0.0f, 0.2f);
    auto tensor = [&](const std::string &name, std::vector<int32_t> dims, TensorType type) {
        i32(int32_t(dims.size()));
        i32(int32_t(name.size()));
        i32(int32_t(type));
        int64_t count = 1;
        for (int32_t d : dims) {
            i32(d);
            count *= d;
        }
        m.bytes += name;
        for (int64_t i = 0; i < count / blockElements(type); ++i) {
            if (type == TensorType::F32) {
                const float v = normal(rng);
                m.bytes.append(reinterpret_cast<const char *>(&v), 4);
            } else if (type == TensorType::F16) {
                const uint16_t h = floatToHalf(normal(rng));
                m.bytes.append(reinterpret_cast<const char *>(&h), 2);
            } else {
                std::string block(blockBytes(type), '\0');
                for (char &c : block)
                    c = char(rng());
                const uint16_t d = floatToHalf(0.01f);
                std::memcpy(block.data(), &d, 2);
                m.bytes += block;
            }
        }
    };
    const TensorType types[] = {TensorType::Q8_0, TensorType::Q5_0, TensorType::Q5_1, TensorType::F16};
    int which = 0;
    auto linear = [&](const std::string &name, int32_t cols, int32_t rows) {
        tensor(name, {cols, rows}, types[which++ % 4]);
    };
    auto block = [&](const std::string &p, bool cross) {
        for (const char *a :
             cross ? std::vector<const char *>{"attn", "cross_attn"} : std::vector<const char *>{"attn"}) {
            const std::string pa = p + "." + a;
            tensor(pa + "_ln.weight", {n}, TensorType::F32);
            tensor(pa + "_ln.bias", {n}, TensorType::F32);
            linear(pa + ".query.weight", n, n);
            tensor(pa + ".query.bias", {n}, TensorType::F32);
            linear(pa + ".key.weight", n, n);
            linear(pa + ".value.weight", n, n);
            tensor(pa + ".value.bias", {n}, TensorType::F32);
            linear(pa + ".out.weight", n, n);
            tensor(pa + ".out.bias", {n}, TensorType::F32);
        }
        tensor(p + ".mlp_ln.weight", {n}, TensorType::F32);
        tensor(p + ".mlp_ln.bias", {n}, TensorType::F32);
        linear(p + ".mlp.0.weight", n, 4 * n);
        tensor(p + ".mlp.0.bias", {4 * n}, TensorType::F32);
        linear(p + ".mlp.2.weight", 4 * n, n);
        tensor(p + ".mlp.2.bias", {n}, TensorType::F32);
    };
    tensor("encoder.conv1.weight", {3, mels, n}, TensorType::F16);
    tensor("encoder.conv1.bias", {1, n}, TensorType::F32);
    tensor("encoder.conv2.weight", {3, n, n}, TensorType::F16);
    tensor("encoder.conv2.bias", {1, n}, TensorType::F32);
    tensor("encoder.positional_embedding", {n, audioCtx}, TensorType::F32);
    block("encoder.blocks.0", false);
    tensor("encoder.ln_post.weight", {n}, TensorType::F32);
    tensor("encoder.ln_post.bias", {n}, TensorType::F32);
    tensor("decoder.positional_embedding", {n, textCtx}, TensorType::F32);
    tensor("decoder.token_embedding.weight", {n, vocab}, TensorType::Q8_0);
    block("decoder.blocks.0", true);
    tensor("decoder.ln.weight", {n}, TensorType::F32);
    tensor("decoder.ln.bias", {n}, TensorType::F32);
    return m;
}

int iterations()
{
    const char *env = std::getenv("WHISPERENGINE_FUZZ_ITERATIONS");
    return env ? std::max(1, std::atoi(env)) : 300;
}

// One damaged copy of `bytes`.
std::string mutate(const std::string &bytes, const std::vector<size_t> &fields, std::mt19937 &rng)
{
    std::string out = bytes;
    auto pick = [&](size_t n) { return size_t(rng() % std::max<size_t>(n, 1)); };
    static const int32_t hostile[] = {0,   -1,   1,     2,     3,       4,       5,       31,      32,          33, 255,
                                      256, 1024, 51865, 65535, 1 << 20, 1 << 24, INT_MAX, INT_MIN, INT_MAX / 2, -32};
    const int rounds = 1 + int(rng() % 3);
    for (int r = 0; r < rounds && !out.empty(); ++r) {
        switch (rng() % 6) {
        case 0: // flip a bit in the first kilobytes, where the header and vocabulary live
            out[pick(std::min<size_t>(out.size(), 4096))] ^= char(1 << (rng() % 8));
            break;
        case 1: // flip a bit anywhere
            out[pick(out.size())] ^= char(1 << (rng() % 8));
            break;
        case 2: { // a hostile value in a structural field
            if (fields.empty())
                break;
            const size_t at = fields[pick(fields.size())];
            if (at + 4 <= out.size()) {
                const int32_t v = hostile[pick(std::size(hostile))];
                std::memcpy(out.data() + at, &v, 4);
            }
            break;
        }
        case 3: // cut
            out.resize(pick(out.size()));
            break;
        case 4: { // splice a stretch of the file over another place
            const size_t from = pick(out.size()), to = pick(out.size());
            const size_t len = std::min({size_t(1 + rng() % 64), out.size() - from, out.size() - to});
            std::memmove(out.data() + to, out.data() + from, len);
            break;
        }
        case 5: // insert junk
            out.insert(pick(out.size()), std::string(1 + rng() % 16, char(rng())));
            break;
        }
    }
    return out;
}
} // namespace

TEST(LoaderFuzz, DamagedWhisperFilesFailCleanlyOrLoad)
{
    const SmallModel model = smallModel();
    {
        std::istringstream in(model.bytes);
        auto m = WhisperModel::fromFile(readWhisperFile(in, model.bytes.size()));
        ThreadPool pool(2);
        const std::vector<float> mel(size_t(80 * m->melFrames()), 0.1f);
        EXPECT_EQ(m->encode(pool, mel.data()).size(), size_t(8 * 32));
    }
    std::mt19937 rng(20240601);
    ThreadPool pool(2);
    int loaded = 0, refused = 0;
    const int n = iterations();
    for (int i = 0; i < n; ++i) {
        const std::string bytes = mutate(model.bytes, model.fieldOffsets, rng);
        std::istringstream in(bytes);
        try {
            auto m = WhisperModel::fromFile(readWhisperFile(in, bytes.size()));
            ++loaded;
            // A model that loads must also run.
            const std::vector<float> mel(size_t(m->hparams().nMels) * size_t(m->melFrames()), 0.2f);
            const std::vector<float> enc = m->encode(pool, mel.data());
            DecoderCache cache = m->newCache();
            m->setAudio(pool, enc, cache);
            const int sot = m->vocab().special().sot;
            EXPECT_EQ(m->decode(pool, cache, &sot, 1, {0}).size(), size_t(m->hparams().nVocab));
        } catch (const LoadError &e) {
            ++refused;
            EXPECT_GT(std::strlen(e.what()), 5u);
        }
    }
    EXPECT_EQ(loaded + refused, n);
    EXPECT_GT(refused, n / 4); // the mutations do reach the checks
}

TEST(LoaderFuzz, DamagedVoiceActivityFilesFailCleanlyOrLoad)
{
    const std::string path = testdata("silero-v6.2.0-ggml.bin");
    REQUIRE_TESTDATA(path);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The structural integers: the header up to the first tensor (offset 166) and each tensor
    // header found by walking the file.
    std::vector<size_t> fields;
    for (size_t at = 4; at < 166; at += 4)
        fields.push_back(at);
    TempDir tmp;
    std::mt19937 rng(99);
    const std::vector<float> audio(16000, 0.01f);
    int refused = 0;
    const int n = std::max(1, iterations() / 3);
    for (int i = 0; i < n; ++i) {
        std::ofstream(tmp.file("vad.bin"), std::ios::binary | std::ios::trunc) << mutate(bytes, fields, rng);
        try {
            auto vad = VadContext::fromFile(tmp.file("vad.bin"));
            ASSERT_TRUE(vad->detectSpeech(audio.data(), int64_t(audio.size())));
            vad->segmentsFromProbabilities(defaultVadParams());
        } catch (const LoadError &) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}
