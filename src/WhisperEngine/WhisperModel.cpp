/*
 * Turns a parsed ggml file into typed weights and runs the encoder and decoder over them. Loading
 * looks up tensors by name and checks their shapes against the header's sizes, so a file that does
 * not fit fails there and not in the arithmetic. For each stretch of audio, encode turns the mel
 * spectrogram into audio states, setAudio derives the cross-attention keys and values from them,
 * and decode then runs as often as needed, adding tokens to the cache and returning logits. The
 * weights are not changed by these calls; what varies from step to step lives in the DecoderCache
 * that the caller passes in.
 */
#include "WhisperEngine/WhisperModel.h"

#include <cstring>
#include <stdexcept>

namespace whisperengine {

namespace {
// Being noreturn, it lets a lookup such as get go on to use its result after the check without a
// dummy return.
[[noreturn]] void fail(const std::string &message)
{
    throw LoadError(message);
}

// Lists the sizes in stored order, fastest-varying first, so a matrix of 10 rows of 4 reads "[4,
// 10]". At least one size is printed, even for a tensor that claims no dimensions.
std::string dims(const Tensor &t)
{
    std::string s = "[";
    for (int i = 0; i < std::max(t.nDims, 1); ++i)
        s += (i ? ", " : "") + std::to_string(t.ne[size_t(i)]);
    return s + "]";
}

// Name and shape checks for the tensors of one file. It keeps a reference to the file, so it must
// not outlive it; bind uses it as a local.
class Binder {
public:
    explicit Binder(const WhisperFile &file)
        : m_file(file)
    {}

    const Tensor &get(const std::string &name) const
    {
        const auto it = m_file.tensors.find(name);
        if (it == m_file.tensors.end())
            fail("model file lacks tensor " + name);
        return it->second;
    }
    // A vector of n floats (any stored shape with n elements).
    std::vector<float> vector(const std::string &name, int64_t n) const
    {
        const Tensor &t = get(name);
        // Just the element count is compared, so a bias stored as [1, 384] passes as a vector of
        // 384.
        if (t.elements() != n)
            fail("tensor " + name + " has shape " + dims(t) + ", expected " + std::to_string(n) + " elements");
        return t.toFloat();
    }
    // The same, read in place when the file stores f32 (large tables need no second copy);
    // other types are converted into `owned`.
    const float *floats(const std::string &name, int64_t n, std::vector<float> &owned) const
    {
        const Tensor &t = get(name);
        if (t.elements() != n)
            fail("tensor " + name + " has shape " + dims(t) + ", expected " + std::to_string(n) + " elements");
        // This pointer leads into the tensor's own bytes, so it holds as long as the file's
        // tensors stay in place. In the other case it leads into `owned`, which the caller must
        // keep and not resize.
        if (t.type == TensorType::F32)
            return reinterpret_cast<const float *>(t.data.data());
        owned = t.toFloat();
        return owned.data();
    }
    // A matrix of `rows` rows of `cols` (stored as ne = [cols, rows] or, for convolutions,
    // ne = [kernel, in, rows] with kernel·in = cols).
    WeightMatrix matrix(const std::string &name, int64_t rows, int64_t cols, int64_t kernel = 0) const
    {
        const Tensor &t = get(name);
        // With a kernel, the first two stored sizes together make up one row: 80 inputs, kernel 3
        // and 384 outputs are stored as [3, 80, 384] and bound as 384 rows of 240.
        const bool ok = kernel ? (t.ne[0] == kernel && t.ne[0] * t.ne[1] == cols && t.ne[2] == rows && t.ne[3] == 1)
                               : (t.ne[0] == cols && t.ne[1] == rows && t.ne[2] == 1 && t.ne[3] == 1);
        if (!ok)
            fail("tensor " + name + " has shape " + dims(t) + ", expected " + std::to_string(rows) + " rows of " +
                 std::to_string(cols));
        // Block-quantized types pack several elements together. A row has to end on a block
        // boundary so that each row starts at a multiple of the row's byte size, which decode
        // relies on to fetch one embedding.
        if (cols % blockElements(t.type) != 0)
            fail("tensor " + name + ": rows are not whole blocks");
        return WeightMatrix::of(t, rows, cols);
    }

private:
    const WhisperFile &m_file;
};

// Keys have no bias in this architecture, which is why the products for keys are given a null bias
// in encode, setAudio and decode.
void bindAttention(const Binder &b, const std::string &prefix, int64_t n, AttentionWeights &a)
{
    a.query = b.matrix(prefix + ".query.weight", n, n);
    a.queryBias = b.vector(prefix + ".query.bias", n);
    a.key = b.matrix(prefix + ".key.weight", n, n);
    a.value = b.matrix(prefix + ".value.weight", n, n);
    a.valueBias = b.vector(prefix + ".value.bias", n);
    a.out = b.matrix(prefix + ".out.weight", n, n);
    a.outBias = b.vector(prefix + ".out.bias", n);
}

// Encoder blocks pass cross as false and their cross-attention fields stay unset; encode does not
// read them. The feed-forward part widens the state to 4n and back.
void bindBlock(const Binder &b, const std::string &prefix, int64_t n, bool cross, TransformerBlock &blk)
{
    blk.attnLnWeight = b.vector(prefix + ".attn_ln.weight", n);
    blk.attnLnBias = b.vector(prefix + ".attn_ln.bias", n);
    bindAttention(b, prefix + ".attn", n, blk.attn);
    if (cross) {
        blk.crossLnWeight = b.vector(prefix + ".cross_attn_ln.weight", n);
        blk.crossLnBias = b.vector(prefix + ".cross_attn_ln.bias", n);
        bindAttention(b, prefix + ".cross_attn", n, blk.cross);
    }
    blk.mlpLnWeight = b.vector(prefix + ".mlp_ln.weight", n);
    blk.mlpLnBias = b.vector(prefix + ".mlp_ln.bias", n);
    blk.fc1 = b.matrix(prefix + ".mlp.0.weight", 4 * n, n);
    blk.fc1Bias = b.vector(prefix + ".mlp.0.bias", 4 * n);
    blk.fc2 = b.matrix(prefix + ".mlp.2.weight", n, 4 * n);
    blk.fc2Bias = b.vector(prefix + ".mlp.2.bias", n);
}

// One pre-norm self-attention sub-layer over x[t×n] in place: x += out(attn(ln(x))).
struct Scratch {
    // h holds the normalised input, then q, k and v the projections, all t×n; f holds the widened
    // t×4n feed-forward rows. decode leaves k and v unused, since it writes those rows straight
    // into the cache.
    std::vector<float> h, q, k, v, f;
    void reserve(int64_t t, int64_t n)
    {
        for (auto *buf : {&h, &q, &k, &v})
            buf->resize(size_t(t * n));
        f.resize(size_t(t * 4 * n));
    }
    // The attention's output goes where its normalised input was, and a sub-layer's output
    // where the queries were: neither is read again by then.
    float *a() { return h.data(); }
    // Sharing q works because attention has read the queries before the output product is written.
    // The attention result itself cannot go here, as it is written while the queries are being
    // read.
    float *o() { return q.data(); }
};

// Feed-forward sub-layer: x += fc2(gelu(fc1(ln(x)))). It overwrites h, f and q, so nothing from
// the preceding attention may be needed afterwards.
void mlp(ThreadPool &pool, const TransformerBlock &blk, float *x, int64_t t, int64_t n, Scratch &s)
{
    layerNorm(pool, x, t, n, blk.mlpLnWeight.data(), blk.mlpLnBias.data(), s.h.data());
    matmul(pool, s.h.data(), t, blk.fc1, blk.fc1Bias.data(), s.f.data());
    gelu(pool, s.f.data(), t * 4 * n);
    matmul(pool, s.f.data(), t, blk.fc2, blk.fc2Bias.data(), s.o());
    addInPlace(x, s.o(), t * n);
}
} // namespace

WhisperModel::WhisperModel(WhisperFile file)
    : m_file(std::move(file))
{
    // Reads the member, not the parameter, which has been moved from by now.
    m_vocab = Vocabulary(m_file.tokens, m_file.hparams.nVocab);
}

std::unique_ptr<WhisperModel> WhisperModel::load(const std::string &path)
{
    return fromFile(readWhisperFile(path));
}

std::unique_ptr<WhisperModel> WhisperModel::fromFile(WhisperFile file)
{
    std::unique_ptr<WhisperModel> model(new WhisperModel(std::move(file)));
    // Binding comes after the file has moved into the model, because bound pointers may lead into
    // the model's own tensors. If a tensor is missing or misshapen, the exception leaves through
    // here and the unique_ptr frees the half-built model.
    model->bind();
    return model;
}

void WhisperModel::bind()
{
    const WhisperHParams &h = m_file.hparams;
    const Binder b(m_file);
    const int64_t na = h.nAudioState;
    const int64_t nt = h.nTextState;
    m_conv1 = b.matrix("encoder.conv1.weight", na, int64_t(h.nMels) * 3, 3);
    m_conv1Bias = b.vector("encoder.conv1.bias", na);
    m_conv2 = b.matrix("encoder.conv2.weight", na, na * 3, 3);
    m_conv2Bias = b.vector("encoder.conv2.bias", na);
    // The positional tables are used in place when stored as f32; otherwise the Owned member keeps
    // the converted copy alive.
    m_encoderPos = b.floats("encoder.positional_embedding", na * h.nAudioCtx, m_encoderPosOwned);
    m_encoder.resize(size_t(h.nAudioLayer));
    for (int i = 0; i < h.nAudioLayer; ++i)
        bindBlock(b, "encoder.blocks." + std::to_string(i), na, false, m_encoder[size_t(i)]);
    m_encoderLnWeight = b.vector("encoder.ln_post.weight", na);
    m_encoderLnBias = b.vector("encoder.ln_post.bias", na);

    // Used twice in decode: single rows as token embeddings, and the whole matrix as the output
    // projection that gives the logits.
    m_tokenEmbedding = b.matrix("decoder.token_embedding.weight", h.nVocab, nt);
    m_decoderPos = b.floats("decoder.positional_embedding", nt * h.nTextCtx, m_decoderPosOwned);
    m_decoder.resize(size_t(h.nTextLayer));
    for (int i = 0; i < h.nTextLayer; ++i)
        bindBlock(b, "decoder.blocks." + std::to_string(i), nt, true, m_decoder[size_t(i)]);
    m_decoderLnWeight = b.vector("decoder.ln.weight", nt);
    m_decoderLnBias = b.vector("decoder.ln.bias", nt);
    // The decoder's cross-attention reads encoder rows using the text width as the row length, so
    // setAudio would misread them if the two widths differed.
    if (na != nt)
        fail("audio and text state sizes differ");
}

// Sums the bytes as stored in the file; the f32 copies made while binding are not counted.
size_t WhisperModel::weightBytes() const
{
    size_t total = 0;
    for (const auto &[name, t] : m_file.tensors)
        total += t.data.size();
    return total;
}

// Expects mel as nMels rows of melFrames() values, one row per channel, and returns nAudioCtx rows
// of nAudioState values, one row per audio position.
std::vector<float> WhisperModel::encode(ThreadPool &pool, const float *mel) const
{
    const WhisperHParams &hp = m_file.hparams;
    const int64_t nMels = hp.nMels;
    const int64_t frames = melFrames();
    const int64_t ctx = hp.nAudioCtx;
    const int64_t n = hp.nAudioState;

    // conv1: kernel 3, padding 1, as a product over unfolded input columns (channel-major,
    // kernel tap fastest, matching the weight layout).
    std::vector<float> cols(size_t(frames * nMels * 3));
    // Each task fills its own range of rows, so the threads share no output.
    pool.parallelFor(frames, [&](int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t) {
            float *row = cols.data() + t * nMels * 3;
            for (int64_t c = 0; c < nMels; ++c)
                for (int64_t k = 0; k < 3; ++k) {
                    // The taps for frame t are t-1, t and t+1. At t = 0 the first one is -1, which
                    // lies in the padding and becomes zero.
                    const int64_t src = t + k - 1;
                    // This also transposes: mel is stored by channel, while the product needs one
                    // row per frame. Channel 2, tap 1 lands in column 7.
                    row[c * 3 + k] = (src >= 0 && src < frames) ? mel[c * frames + src] : 0.0f;
                }
        }
    });
    std::vector<float> y1(size_t(frames * n));
    matmul(pool, cols.data(), frames, m_conv1, m_conv1Bias.data(), y1.data());
    gelu(pool, y1.data(), frames * n);

    // conv2: kernel 3, stride 2, padding 1.
    cols.assign(size_t(ctx * n * 3), 0.0f);
    pool.parallelFor(ctx, [&](int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t) {
            float *row = cols.data() + t * n * 3;
            for (int64_t k = 0; k < 3; ++k) {
                // The stride of 2 centres output t on frame 2t: output 0 reads frames -1, 0 and 1,
                // output 1 reads 1, 2 and 3.
                const int64_t src = 2 * t + k - 1;
                // Skipped taps keep the zero written by the assign above, which also clears what
                // conv1 left in the buffer.
                if (src < 0 || src >= frames)
                    continue;
                // Unlike mel, y1 is stored by frame, so one source frame is a contiguous run of n
                // channels.
                const float *in = y1.data() + src * n;
                for (int64_t c = 0; c < n; ++c)
                    row[c * 3 + k] = in[c];
            }
        }
    });
    std::vector<float> x(size_t(ctx * n));
    matmul(pool, cols.data(), ctx, m_conv2, m_conv2Bias.data(), x.data());
    gelu(pool, x.data(), ctx * n);
    addInPlace(x.data(), m_encoderPos, ctx * n);
    // Both buffers are finished with; giving them back here keeps them from adding to the memory
    // the blocks need.
    cols.clear();
    cols.shrink_to_fit();
    y1.clear();
    y1.shrink_to_fit();

    Scratch s;
    s.reserve(ctx, n);
    for (const TransformerBlock &blk : m_encoder) {
        layerNorm(pool, x.data(), ctx, n, blk.attnLnWeight.data(), blk.attnLnBias.data(), s.h.data());
        matmul(pool, s.h.data(), ctx,
               {{&blk.attn.query, blk.attn.queryBias.data(), s.q.data()},
                {&blk.attn.key, nullptr, s.k.data()},
                {&blk.attn.value, blk.attn.valueBias.data(), s.v.data()}});
        // The -1 means no causal limit: each audio position may attend to all others. decode
        // passes its start position here for self-attention.
        attention(pool, s.q.data(), ctx, s.k.data(), s.v.data(), ctx, n, hp.nAudioHead, n, s.a(), -1);
        matmul(pool, s.a(), ctx, blk.attn.out, blk.attn.outBias.data(), s.o());
        addInPlace(x.data(), s.o(), ctx * n);
        mlp(pool, blk, x.data(), ctx, n, s);
    }
    std::vector<float> out(size_t(ctx * n));
    layerNorm(pool, x.data(), ctx, n, m_encoderLnWeight.data(), m_encoderLnBias.data(), out.data());
    return out;
}

DecoderCache WhisperModel::newCache() const
{
    const WhisperHParams &hp = m_file.hparams;
    DecoderCache c;
    const size_t self = size_t(hp.nTextLayer) * size_t(hp.nTextCtx) * size_t(hp.nTextState);
    const size_t cross = size_t(hp.nTextLayer) * size_t(hp.nAudioCtx) * size_t(hp.nTextState);
    c.selfKey.resize(self);
    c.selfValue.resize(self);
    // The first layer's key type decides for the whole cache: f32 models keep f32 cross keys and
    // values, others use f16. With 4 layers, 1500 audio positions and width 384, each table has
    // 2304000 entries, 9.2 MB in f32 or 4.6 MB in f16.
    c.crossHalf = !m_decoder.empty() && m_decoder.front().cross.key.type != TensorType::F32;
    if (c.crossHalf) {
        c.crossKeyHalf.resize(cross);
        c.crossValueHalf.resize(cross);
    } else {
        c.crossKey.resize(cross);
        c.crossValue.resize(cross);
    }
    return c;
}

// Must run before decode for each new encoder output. The cross keys and values depend on the
// audio alone, so computing them once here leaves just the queries to decode.
void WhisperModel::setAudio(ThreadPool &pool, const std::vector<float> &encoded, DecoderCache &cache) const
{
    const WhisperHParams &hp = m_file.hparams;
    const int64_t ctx = hp.nAudioCtx;
    const int64_t n = hp.nTextState;
    if (cache.crossKey.empty() && cache.crossKeyHalf.empty())
        cache = newCache();
    // f16 keys and values are computed a layer at a time in f32, then rounded.
    std::vector<float> key, value;
    if (cache.crossHalf) {
        key.resize(size_t(ctx * n));
        value.resize(size_t(ctx * n));
    }
    for (size_t l = 0; l < m_decoder.size(); ++l) {
        const TransformerBlock &blk = m_decoder[l];
        const size_t at = l * size_t(ctx * n);
        float *k = cache.crossHalf ? key.data() : cache.crossKey.data() + at;
        float *v = cache.crossHalf ? value.data() : cache.crossValue.data() + at;
        matmul(pool, encoded.data(), ctx, {{&blk.cross.key, nullptr, k}, {&blk.cross.value, blk.cross.valueBias.data(), v}});
        // The rounding has to come before the next layer, which reuses the same key and value
        // buffers.
        if (cache.crossHalf)
            pool.parallelFor(ctx, [&](int64_t r0, int64_t r1) {
                floatsToHalf(k + r0 * n, cache.crossKeyHalf.data() + at + size_t(r0 * n), (r1 - r0) * n);
                floatsToHalf(v + r0 * n, cache.crossValueHalf.data() + at + size_t(r0 * n), (r1 - r0) * n);
            });
    }
    // Restarts the text. The old self-attention rows stay in memory but lie beyond the length, and
    // later tokens overwrite them.
    cache.length = 0;
}

// Appends count tokens after those already in the cache and returns one row of nVocab logits per
// entry of `rows`. Those entries index the new tokens, not positions in the text: after a 4-token
// prompt, {3} asks for what follows its last token.
std::vector<float> WhisperModel::decode(ThreadPool &pool, DecoderCache &cache, const int *tokens, int count,
                                        const std::vector<int> &rows) const
{
    const WhisperHParams &hp = m_file.hparams;
    const int64_t n = hp.nTextState;
    const int64_t textCtx = hp.nTextCtx;
    const int64_t audioCtx = hp.nAudioCtx;
    const int64_t start = cache.length;
    // Positions run up to textCtx, so with 448 of them and 440 in use, 8 more tokens fit and 9
    // throw. An empty call throws too. These checks and the token check below come before any
    // write to the cache.
    if (count <= 0 || start + count > textCtx)
        throw std::length_error("decoder context overflow");
    for (int r : rows)
        if (r < 0 || r >= count)
            throw std::out_of_range("logit row outside the new tokens");

    std::vector<float> x(size_t(count * n));
    for (int i = 0; i < count; ++i) {
        const int id = tokens[i];
        if (id < 0 || id >= hp.nVocab)
            throw std::out_of_range("token id outside the vocabulary");
        dequantize(m_tokenEmbedding.type, m_tokenEmbedding.data + size_t(id) * m_tokenEmbedding.rowBytes,
                   x.data() + i * n, n);
        // Positions count from the start of the text, not of this call: the first token after a
        // 4-token prompt gets position 4.
        addInPlace(x.data() + i * n, m_decoderPos + (start + i) * n, n);
    }

    Scratch s;
    s.reserve(count, n);
    for (size_t l = 0; l < m_decoder.size(); ++l) {
        const TransformerBlock &blk = m_decoder[l];
        float *keys = cache.selfKey.data() + l * textCtx * n;
        float *values = cache.selfValue.data() + l * textCtx * n;
        layerNorm(x.data(), count, n, blk.attnLnWeight.data(), blk.attnLnBias.data(), s.h.data());
        // New keys and values go directly into this layer's part of the cache, behind the rows of
        // earlier calls, so earlier tokens need not be run again.
        matmul(pool, s.h.data(), count,
               {{&blk.attn.query, blk.attn.queryBias.data(), s.q.data()},
                {&blk.attn.key, nullptr, keys + start * n},
                {&blk.attn.value, blk.attn.valueBias.data(), values + start * n}});
        // Attends over cached and new rows together. With start 4 and count 2 there are 6 keys;
        // passing start lets the first new token see 5 of them and the second all 6.
        attention(pool, s.q.data(), count, keys, values, start + count, n, hp.nTextHead, n, s.a(), start);
        matmul(pool, s.a(), count, blk.attn.out, blk.attn.outBias.data(), s.o());
        addInPlace(x.data(), s.o(), count * n);

        layerNorm(x.data(), count, n, blk.crossLnWeight.data(), blk.crossLnBias.data(), s.h.data());
        matmul(pool, s.h.data(), count, blk.cross.query, blk.cross.queryBias.data(), s.q.data());
        // These keys and values come from setAudio and stay the same for every token, so no causal
        // limit applies.
        attention(pool, s.q.data(), count, cache.cross(l, size_t(audioCtx * n)), audioCtx, n, hp.nTextHead, n,
                  s.a(), -1);
        matmul(pool, s.a(), count, blk.cross.out, blk.cross.outBias.data(), s.o());
        addInPlace(x.data(), s.o(), count * n);

        mlp(pool, blk, x.data(), count, n, s);
    }
    // Advanced once, after the last layer, since every layer places its rows by the same start. If
    // something throws earlier, the length is unchanged and the next call overwrites the partial
    // rows.
    cache.length = int(start + count);

    // Normalising and projecting just the requested rows avoids a full vocabulary product for
    // prompt tokens whose logits nobody reads.
    std::vector<float> picked(rows.size() * size_t(n));
    for (size_t r = 0; r < rows.size(); ++r)
        layerNorm(x.data() + rows[r] * n, 1, n, m_decoderLnWeight.data(), m_decoderLnBias.data(),
                  picked.data() + r * size_t(n));
    std::vector<float> logits(rows.size() * size_t(hp.nVocab));
    matmul(pool, picked.data(), int64_t(rows.size()), m_tokenEmbedding, nullptr, logits.data());
    return logits;
}

} // namespace whisperengine
