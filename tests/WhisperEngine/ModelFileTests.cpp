/*
 * Reads whisper model files from disk and from memory and checks the parsed header, mel filters
 * and vocabulary, then the encoding, decoding and word splitting built on that vocabulary. Tests
 * on real files go through load, which parses a file and builds a Vocabulary from its tokens.
 * Tests of malformed input assemble bytes with FileBuilder and pass them to loadError, which turns
 * the reader's exception into text to compare.
 */
#include "WhisperEngine/ModelFile.h"
#include "WhisperEngine/Vocabulary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace whisperengine;

namespace {
std::string testdata(const char *name)
{
    return std::string(TALVORO_TESTDATA_DIR) + "/" + name;
}

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body and not
// in a helper that returns a value.
#define REQUIRE_TESTDATA(path)                                                                                         \
    if (!std::filesystem::exists(path))                                                                                \
    GTEST_SKIP() << "test data missing: " << (path)

struct LoadedVocab {
    WhisperFile file;
    Vocabulary vocab;
};

// The file is stored first, since the vocabulary is built from its tokens and its vocabulary size.
LoadedVocab load(const char *name)
{
    LoadedVocab v{readWhisperFile(testdata(name)), {}};
    v.vocab = Vocabulary(v.file.tokens, v.file.hparams.nVocab);
    return v;
}
} // namespace

TEST(ModelFile, ReadsHeaderFiltersAndVocabularyOfBothTinyFiles)
{
    REQUIRE_TESTDATA(testdata("ggml-tiny-vocab-only.bin"));
    struct Case {
        const char *file;
        int nVocab;
        bool multilingual;
        int eot, sot, transcribe, noTimestamps, tsBegin;
    };
    // The English-only vocabulary has one token fewer, and each of its special ids listed here is
    // one lower, for example 50256 instead of 50257 for the end of text.
    const Case cases[] = {
        {"ggml-tiny-vocab-only.bin", 51865, true, 50257, 50258, 50359, 50363, 50364},
        {"ggml-tiny.en-vocab-only.bin", 51864, false, 50256, 50257, 50358, 50362, 50363},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const LoadedVocab v = load(c.file);
        const WhisperHParams &h = v.file.hparams;
        EXPECT_EQ(h.nVocab, c.nVocab);
        EXPECT_EQ(h.nAudioCtx, 1500);
        EXPECT_EQ(h.nAudioState, 384);
        EXPECT_EQ(h.nAudioHead, 6);
        EXPECT_EQ(h.nAudioLayer, 4);
        EXPECT_EQ(h.nTextCtx, 448);
        EXPECT_EQ(h.nMels, 80);
        EXPECT_EQ(v.file.filters.nMel, 80);
        EXPECT_EQ(v.file.filters.nFft, 201);
        EXPECT_TRUE(v.file.tensors.empty());
        const SpecialTokens &s = v.vocab.special();
        EXPECT_EQ(s.multilingual, c.multilingual);
        EXPECT_EQ(s.eot, c.eot);
        EXPECT_EQ(s.sot, c.sot);
        EXPECT_EQ(s.transcribe, c.transcribe);
        EXPECT_EQ(s.noTimestamps, c.noTimestamps);
        EXPECT_EQ(s.timestampBegin, c.tsBegin);
        // Timestamps go in steps of 0.02 s, so 1500 steps make 30.00 s. In the multilingual file
        // 50364 + 1500 = 51864 is the last id of its 51865 tokens.
        EXPECT_EQ(v.vocab.tokenText(s.timestampBegin + 1500), "<|30.00|>");
        EXPECT_EQ(v.vocab.tokenText(s.eot), "<|endoftext|>");
        // Every mel filter has some weight and none is negative.
        for (int m = 0; m < 80; ++m) {
            // The weights are stored filter by filter, 201 values each, so bin k of filter m is at
            // m * 201 + k.
            float sum = 0;
            for (int k = 0; k < 201; ++k) {
                const float w = v.file.filters.weights[size_t(m * 201 + k)];
                EXPECT_GE(w, 0.0f);
                sum += w;
            }
            EXPECT_GT(sum, 0.0f) << "filter " << m;
        }
    }
}

TEST(ModelFile, LanguageTokensOfMultilingualModelOnly)
{
    REQUIRE_TESTDATA(testdata("ggml-tiny-vocab-only.bin"));
    const LoadedVocab multi = load("ggml-tiny-vocab-only.bin");
    EXPECT_EQ(multi.vocab.special().languageCount, 99);
    EXPECT_EQ(multi.vocab.languageToken("en"), 50259);
    EXPECT_EQ(multi.vocab.languageToken("de"), 50261);
    // The 99 language tokens are consecutive: 50259 + 99 - 1 = 50357, the last one.
    EXPECT_EQ(multi.vocab.languageToken("su"), 50357);
    EXPECT_EQ(multi.vocab.languageToken("yue"), -1); // only in the 100-language models
    EXPECT_EQ(multi.vocab.languageOfToken(50261), "de");
    EXPECT_EQ(multi.vocab.tokenText(50261), "<|de|>");
    const LoadedVocab en = load("ggml-tiny.en-vocab-only.bin");
    // An English-only model has no language tokens, so even its own language gives -1.
    EXPECT_EQ(en.vocab.languageToken("en"), -1);
    EXPECT_EQ(en.vocab.special().languageCount, 0);
}

TEST(Vocabulary, DecodesAndEncodesWithTheRealVocabulary)
{
    REQUIRE_TESTDATA(testdata("ggml-tiny-vocab-only.bin"));
    struct Case {
        const char *file;
        int the, hello, world;
        bool cjk;
    };
    for (const Case &c : {Case{"ggml-tiny-vocab-only.bin", 264, 15947, 1002, true},
                          Case{"ggml-tiny.en-vocab-only.bin", 262, 15496, 995, false}}) {
        SCOPED_TRACE(c.file);
        const LoadedVocab v = load(c.file);
        const Vocabulary &vocab = v.vocab;
        // Well-known single tokens of each vocabulary.
        EXPECT_EQ(vocab.find(" the"), c.the);
        EXPECT_EQ(vocab.find("Hello"), c.hello);
        EXPECT_EQ(vocab.find(" world"), c.world);
        // The space belongs to the token after it, which is why two words give two ids and no
        // separate one for the space.
        EXPECT_EQ(vocab.encode("Hello world"), (std::vector<int>{c.hello, c.world}));
        EXPECT_EQ(vocab.encode(" And so, my fellow Americans"),
                  (std::vector<int>{vocab.find(" And"), vocab.find(" so"), vocab.find(","), vocab.find(" my"),
                                    vocab.find(" fellow"), vocab.find(" Americans")}));
        // Round trips, including contractions, digits, non-ASCII text and odd spacing.
        std::vector<std::string> texts = {"It's 2024, we'll see.", "  two  spaces\nand a line", "don't", "x"};
        if (c.cjk)
            texts.push_back("日本語のテキスト, Grüße aus Köln — ok?");
        for (const std::string &text : texts) {
            const std::vector<int> ids = vocab.encode(text);
            EXPECT_FALSE(ids.empty());
            EXPECT_EQ(vocab.decode(ids), text);
        }
        // Special tokens are dropped from text unless asked for.
        const SpecialTokens &s = vocab.special();
        EXPECT_EQ(vocab.decode({s.sot, c.hello, s.timestampBegin + 50, c.world, s.eot}), "Hello world");
        // With the flag set a timestamp is written out: 50 steps of 0.02 s are 1.00 s.
        EXPECT_EQ(vocab.decode({s.timestampBegin + 50, c.hello}, true), "<|1.00|>Hello");
    }
}

TEST(Vocabulary, SplitsWordsLikeTheTokeniser)
{
    EXPECT_EQ(splitWords("Hello, world! It's 42."),
              (std::vector<std::string>{"Hello", ",", " world", "!", " It", "'s", " 42", "."}));
    // The last space of a run joins the word after it and the ones before form their own piece, so
    // three spaces split into two and one. At the end of the text, as in the next check, no word
    // follows and the run stays whole.
    EXPECT_EQ(splitWords("a   b"), (std::vector<std::string>{"a", "  ", " b"}));
    EXPECT_EQ(splitWords("end  "), (std::vector<std::string>{"end", "  "}));
    EXPECT_TRUE(splitWords("").empty());
}

namespace {
// A small whisper file in memory: header, filters, a three-token vocabulary, then tensors.
struct FileBuilder {
    std::string bytes;
    // Appends the value's bytes as they lie in memory, so the built file has the byte order of the
    // machine.
    void i32(int32_t v) { bytes.append(reinterpret_cast<const char *>(&v), 4); }
    void f32(float v) { bytes.append(reinterpret_cast<const char *>(&v), 4); }
    // A file is built by calling header, vocab and tensor in that order. Nothing is checked here,
    // so a test can write contradicting values: filterMels is separate from nMels to let the two
    // disagree.
    void header(int32_t nVocab = 51865, int32_t nMels = 80, int32_t filterMels = 80)
    {
        i32(int32_t(kGgmlMagic));
        // The order is that of the ggml whisper header: vocabulary size, then context, state,
        // heads and layers of the audio side and of the text side, then the mel count and the
        // weight type.
        for (int32_t v : {nVocab, 1500, 64, 2, 1, 448, 64, 2, 1, nMels, 1})
            i32(v);
        i32(filterMels);
        i32(201);
        for (int i = 0; i < filterMels * 201; ++i)
            f32(0.01f);
    }
    void vocab(std::initializer_list<std::string> tokens)
    {
        i32(int32_t(tokens.size()));
        for (const std::string &t : tokens) {
            i32(int32_t(t.size()));
            bytes += t;
        }
    }
    // dataBytes is not derived from dims and type, so a case can supply too little data for the
    // shape it declares.
    void tensor(const std::string &name, int32_t type, std::vector<int32_t> dims, size_t dataBytes)
    {
        i32(int32_t(dims.size()));
        i32(int32_t(name.size()));
        i32(type);
        for (int32_t d : dims)
            i32(d);
        bytes += name;
        bytes.append(dataBytes, '\0');
    }
};

// Returns the reader's message, or an empty string when the file loads. Other exception types are
// not caught here and fail the test that called it.
std::string loadError(const std::string &bytes)
{
    std::istringstream in(bytes);
    try {
        readWhisperFile(in, bytes.size());
    } catch (const LoadError &e) {
        return e.what();
    }
    return "";
}
} // namespace

TEST(ModelFile, RejectsCorruptAndHostileFilesWithClearErrors)
{
    struct Case {
        const char *what;
        std::function<void(FileBuilder &)> build;
        const char *error;
    };
    // Each case breaks one rule and keeps the rest plausible, so that the intended check is the
    // one that answers. The expected text is matched as a part of the message.
    const Case cases[] = {
        {"bad magic", [](FileBuilder &b) { b.i32(0x12345678); }, "bad magic"},
        {"empty file", [](FileBuilder &) {}, "bad magic"},
        {"huge vocabulary", [](FileBuilder &b) { b.header(1 << 30); }, "invalid n_vocab"},
        {"mel count differs", [](FileBuilder &b) { b.header(51865, 80, 128); }, "differs from n_mels"},
        {"token count above n_vocab",
         [](FileBuilder &b) {
             b.header();
             b.i32(60000);
         },
         "invalid vocabulary size"},
        {"token longer than the file",
         [](FileBuilder &b) {
             b.header();
             b.i32(1);
             b.i32(1000);
             b.bytes += "ab";
         },
         "truncated"},
        {"unknown tensor type",
         [](FileBuilder &b) {
             b.header();
             b.vocab({"a"});
             b.tensor("x", 2, {32}, 18);
         },
         "unsupported tensor type 2"},
        {"five dimensions",
         [](FileBuilder &b) {
             b.header();
             b.vocab({"a"});
             // Five dimensions of 1 hold one float, so the 4 bytes of data fit and the dimension
             // count alone is wrong.
             b.tensor("x", 0, {1, 1, 1, 1, 1}, 4);
         },
         "dimension count"},
        {"negative dimension",
         [](FileBuilder &b) {
             b.header();
             b.vocab({"a"});
             b.tensor("x", 0, {-4}, 0);
         },
         "invalid tensor dimension"},
        {"size overflow",
         [](FileBuilder &b) {
             b.header();
             b.vocab({"a"});
             // The product is 2^90, which wraps to 0 in 64 bits. Without an overflow check the
             // tensor would seem to need no data and match the 0 bytes given.
             b.tensor("x", 0, {1 << 30, 1 << 30, 1 << 30}, 0);
         },
         "too large"},
        {"data cut short",
         [](FileBuilder &b) {
             b.header();
             b.vocab({"a"});
             // 16 floats need 64 bytes, and 60 are there.
             b.tensor("x", 0, {16}, 60);
         },
         "truncated"},
        {"row not whole blocks",
         [](FileBuilder &b) {
             b.header();
             b.vocab({"a"});
             // Type 8 packs 32 values into a block of 34 bytes. 40 values are not a whole number
             // of blocks, although the 68 bytes would hold two.
             b.tensor("x", 8, {40}, 68);
         },
         "block size"},
        {"duplicate tensor",
         [](FileBuilder &b) {
             b.header();
             b.vocab({"a"});
             b.tensor("x", 0, {1}, 4);
             b.tensor("x", 0, {1}, 4);
         },
         "duplicate tensor x"},
        {"empty tensor name",
         [](FileBuilder &b) {
             b.header();
             b.vocab({"a"});
             b.tensor("", 0, {1}, 4);
         },
         "name length"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FileBuilder b;
        c.build(b);
        EXPECT_NE(loadError(b.bytes).find(c.error), std::string::npos) << loadError(b.bytes);
    }
    // The counterpart to the cases above: two rows of 32 values are one 34-byte block each, 68
    // bytes in all, and the file loads. It also shows that a vocabulary smaller than n_vocab is
    // accepted.
    FileBuilder good;
    good.header();
    good.vocab({"a", "b"});
    good.tensor("x", 8, {32, 2}, 68);
    EXPECT_EQ(loadError(good.bytes), "");
}

// Cuts at each of the first 100 bytes, then every 997 bytes to keep the run short. The file has no
// tensors, so its vocabulary reaches to the end and no cut can leave a complete file behind.
TEST(ModelFile, EveryTruncationOfARealFileFails)
{
    REQUIRE_TESTDATA(testdata("ggml-tiny.en-vocab-only.bin"));
    std::ifstream in(testdata("ggml-tiny.en-vocab-only.bin"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The uncut file has to load, or the failures below would prove nothing about the cuts.
    EXPECT_EQ(loadError(bytes), "");
    // Cuts inside the header, the filters and all along the vocabulary.
    for (size_t cut = 0; cut < bytes.size(); cut += (cut < 100 ? 1 : 997))
        EXPECT_NE(loadError(bytes.substr(0, cut)), "") << "cut at " << cut;
}
