/*
 * Finds speech in audio by running a small recurrent network over fixed windows and turning its
 * probabilities into time segments. fromFile reads the header and tensors and calls bind, which
 * checks shapes and turns the weights into floats. detectSpeech cuts the samples into overlapping
 * chunks and passes them in batches to detectBatch, which appends one probability per chunk.
 * segmentsFromProbabilities then hands these to speechSegments, a free function that needs no
 * network. The recurrent state, probabilities and sample count are members that detectSpeech
 * resets, so a context holds the results of one recording at a time.
 */
#include "WhisperEngine/SileroVad.h"

#include "WhisperEngine/Compute.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

namespace whisperengine {

namespace {
[[noreturn]] void fail(const std::string &message)
{
    throw LoadError(message);
}

// Segments closer than this are joined.
constexpr int64_t kMergeGapMs = 200;
// A longest speech duration above this many seconds means no limit.
constexpr float kUnlimitedSpeechS = 100000.0f;

float sigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

// Compares only the total number of elements, so the list gives the expected size and not the
// order of the dimensions. The reference points into the map and dies when bind clears it; callers
// convert to floats at once.
const Tensor &need(const std::map<std::string, Tensor> &tensors, const std::string &name,
                   std::initializer_list<int64_t> elements)
{
    const auto it = tensors.find(name);
    if (it == tensors.end())
        fail("voice-activity model lacks tensor " + name);
    int64_t want = 1;
    for (int64_t e : elements)
        want *= e;
    if (it->second.elements() != want)
        fail("voice-activity tensor " + name + " has " + std::to_string(it->second.elements()) +
             " elements, expected " + std::to_string(want));
    return it->second;
}
} // namespace

VadContext::~VadContext() = default;

VadParams defaultVadParams()
{
    return {};
}

VadContextParams defaultVadContextParams()
{
    return {};
}

std::unique_ptr<VadContext> VadContext::fromFile(const std::string &path, const VadContextParams &params)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot open voice-activity model " + path);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0)
        fail("cannot read voice-activity model " + path);
    ByteReader r(in, uint64_t(size));
    if (r.remaining() < 4 || r.u32("magic") != kGgmlMagic)
        fail("not a ggml voice-activity model (bad magic)");
    // Owned from here on, so a LoadError thrown by a check below also frees the half-built
    // context.
    std::unique_ptr<VadContext> ctx(new VadContext());
    SileroHParams &h = ctx->m_hp;
    const int32_t typeLength = r.i32("model type");
    if (typeLength < 1 || typeLength > 64)
        fail("invalid model type length");
    h.modelType = r.string(uint64_t(typeLength), "model type");
    // rfind with position 0 is a prefix test: a type that merely begins with "silero" is accepted.
    if (h.modelType.rfind("silero", 0) != 0)
        fail("unsupported voice-activity model type \"" + h.modelType + "\"");
    h.versionMajor = r.i32("version");
    h.versionMinor = r.i32("version");
    h.versionPatch = r.i32("version");
    h.windowSize = r.i32("window size");
    h.contextSize = r.i32("context size");
    if (h.windowSize != 512 || h.contextSize != 64)
        fail("unsupported voice-activity window " + std::to_string(h.windowSize) + "/" + std::to_string(h.contextSize));
    const int32_t layers = r.i32("encoder layers");
    // At least one layer is required because bind calls encoder.front().
    if (layers < 1 || layers > 16)
        fail("invalid encoder layer count " + std::to_string(layers));
    for (int32_t i = 0; i < layers; ++i) {
        SileroHParams::Conv c;
        c.in = r.i32("encoder layer");
        c.out = r.i32("encoder layer");
        c.kernel = r.i32("encoder layer");
        if (c.in < 1 || c.in > 4096 || c.out < 1 || c.out > 4096 || c.kernel < 1 || c.kernel > 15)
            fail("invalid encoder layer " + std::to_string(i));
        h.encoder.push_back(c);
    }
    h.lstmInput = r.i32("lstm size");
    h.lstmHidden = r.i32("lstm size");
    h.finalConvIn = r.i32("final convolution");
    h.finalConvOut = r.i32("final convolution");
    // One output fed by the hidden units: bind relies on this when it asks for a weight of
    // lstmHidden elements and a single bias.
    if (h.lstmInput < 1 || h.lstmInput > 4096 || h.lstmHidden < 1 || h.lstmHidden > 4096 ||
        h.finalConvIn != h.lstmHidden || h.finalConvOut != 1)
        fail("invalid recurrent layer sizes");
    readTensors(r, ctx->m_tensors);
    ctx->bind();
    // Out-of-range thread counts are clamped, not refused: 0 becomes 1 and 200 becomes 64.
    ctx->m_pool = std::make_unique<ThreadPool>(std::clamp(params.nThreads, 1, 64));
    return ctx;
}

// Checks that the layers fit together and fills the float weights detectBatch uses. Needs the
// header and the tensors loaded, and works once per context, since it appends to m_convs and
// empties m_tensors.
void VadContext::bind()
{
    const SileroHParams &h = m_hp;
    // Short-time transform as a convolution: 2·bins filters over filter length samples.
    const auto stftIt = m_tensors.find("_model.stft.forward_basis_buffer");
    if (stftIt == m_tensors.end())
        fail("voice-activity model lacks tensor _model.stft.forward_basis_buffer");
    const Tensor &stft = stftIt->second;
    m_filterLength = int(stft.ne[0]);
    const int64_t channels = stft.ne[2];
    // The channels are a real and an imaginary filter for each bin. Filters of 256 samples need
    // 256 / 2 + 1 = 129 bins, hence 258 channels and a first encoder layer with 129 inputs.
    if (stft.ne[1] != 1 || channels % 2 != 0 || channels / 2 != h.encoder.front().in || m_filterLength < 4 ||
        m_filterLength > 4096 || m_filterLength / 2 + 1 != channels / 2)
        fail("voice-activity transform basis has an unexpected shape");
    // Every chunk (context and window samples, reflect-padded on the right by a quarter filter
    // length) must hold at least one whole filter frame, and the padding must come from inside
    // the chunk.
    const int chunkLength = h.contextSize + h.windowSize;
    if (chunkLength + m_filterLength / 4 < m_filterLength || m_filterLength / 4 > chunkLength - 2)
        fail("voice-activity transform filter length " + std::to_string(m_filterLength) + " does not fit the " +
             std::to_string(chunkLength) + "-sample input");
    m_hop = m_filterLength / 2;
    m_basis = stft.toFloat();

    // The strides are not in the file; layers after the fourth use 1.
    const int strides[] = {1, 2, 2, 1};
    int64_t in = channels / 2;
    for (size_t i = 0; i < h.encoder.size(); ++i) {
        const SileroHParams::Conv &c = h.encoder[i];
        if (c.in != in)
            fail("voice-activity encoder layer " + std::to_string(i) + " does not fit its input");
        const std::string prefix = "_model.encoder." + std::to_string(i) + ".reparam_conv.";
        Conv conv;
        conv.in = c.in;
        conv.out = c.out;
        conv.kernel = c.kernel;
        conv.stride = i < 4 ? strides[i] : 1;
        conv.weight = need(m_tensors, prefix + "weight", {c.out, c.in, c.kernel}).toFloat();
        conv.bias = need(m_tensors, prefix + "bias", {c.out}).toFloat();
        m_convs.push_back(std::move(conv));
        in = c.out;
    }
    if (in != h.lstmInput)
        fail("voice-activity encoder output does not fit the recurrent layer");
    const int64_t hid = h.lstmHidden;
    // The factor 4 stands for the four gate blocks stacked in one matrix, in the order detectBatch
    // reads them: input, forget, cell candidate, output.
    m_wIh = need(m_tensors, "_model.decoder.rnn.weight_ih", {4 * hid, h.lstmInput}).toFloat();
    m_wHh = need(m_tensors, "_model.decoder.rnn.weight_hh", {4 * hid, hid}).toFloat();
    m_bIh = need(m_tensors, "_model.decoder.rnn.bias_ih", {4 * hid}).toFloat();
    m_bHh = need(m_tensors, "_model.decoder.rnn.bias_hh", {4 * hid}).toFloat();
    // Both biases are added to the same gate sums, so they are folded into one vector and applied
    // with the input product.
    m_bSum.resize(m_bIh.size());
    for (size_t i = 0; i < m_bSum.size(); ++i)
        m_bSum[i] = m_bIh[i] + m_bHh[i];
    m_outWeight = need(m_tensors, "_model.decoder.decoder.2.weight", {hid}).toFloat();
    m_outBias = need(m_tensors, "_model.decoder.decoder.2.bias", {1}).toFloat()[0];
    m_tensors.clear(); // everything is held as floats now
}

// `chunks` holds `count` rows of context + window samples. m_h and m_c carry over from the
// previous call, so batches must come in the order of the recording; probabilities are appended to
// m_probs.
void VadContext::detectBatch(const float *chunks, int64_t count)
{
    const int total = m_hp.contextSize + m_hp.windowSize;
    // Reflect-pad the right edge by a quarter filter length, then frame with a half-filter hop.
    const int pad = m_filterLength / 4;
    const int paddedLength = total + pad;
    // With 256-sample filters a 576-sample chunk is padded by 64 to 640, and a hop of 128 gives
    // (640 - 256) / 128 + 1 = 4 frames.
    const int frames = (paddedLength - m_filterLength) / m_hop + 1;
    const int bins = m_filterLength / 2 + 1;
    std::vector<float> frameRows(size_t(count * frames * m_filterLength));
    std::vector<float> padded(static_cast<size_t>(paddedLength));
    for (int64_t c = 0; c < count; ++c) {
        const float *x = chunks + c * total;
        std::copy(x, x + total, padded.begin());
        // Mirrors around the last sample without repeating it. The lowest index read is total - 1
        // - pad, which bind's check keeps at 1 or above.
        for (int i = 0; i < pad; ++i)
            padded[size_t(total + i)] = x[total - 2 - i];
        for (int t = 0; t < frames; ++t)
            std::copy(padded.begin() + t * m_hop, padded.begin() + t * m_hop + m_filterLength,
                      frameRows.begin() + (c * frames + t) * m_filterLength);
    }
    // The short-time transform as one product; magnitudes of (real, imaginary) pairs.
    std::vector<float> spectrum(size_t(count * frames * 2 * bins));
    const WeightMatrix basis{TensorType::F32, 2 * bins, m_filterLength,
                             reinterpret_cast<const uint8_t *>(m_basis.data()), size_t(m_filterLength) * sizeof(float)};
    matmul(*m_pool, frameRows.data(), count * frames, basis, nullptr, spectrum.data());
    std::vector<float> feat(size_t(count * frames * bins)); // chunk, time, channel
    for (int64_t r = 0; r < count * frames; ++r) {
        const float *sp = spectrum.data() + r * 2 * bins;
        // The first `bins` outputs of a row are the real parts and the next `bins` the imaginary
        // parts, so a pair lies `bins` apart.
        for (int b = 0; b < bins; ++b)
            feat[size_t(r * bins + b)] = std::sqrt(sp[b] * sp[b] + sp[bins + b] * sp[bins + b]);
    }
    // Encoder: convolutions (padding kernel / 2) with ReLU, as products over unfolded inputs.
    int len = frames;
    std::vector<float> cols, out;
    for (const Conv &c : m_convs) {
        const int half = c.kernel / 2;
        // With kernel 3, 4 input steps stay (4 + 2 - 3) / 1 + 1 = 4 at stride 1 and become (4 + 2
        // - 3) / 2 + 1 = 2 at stride 2.
        const int outLen = (len + 2 * half - c.kernel) / c.stride + 1;
        const int64_t width = int64_t(c.in) * c.kernel;
        // The refill with zeros is the padding: taps that fall outside the chunk are skipped below
        // and must not keep values from the previous layer.
        cols.assign(size_t(count * outLen * width), 0.0f);
        for (int64_t ch = 0; ch < count; ++ch)
            for (int t = 0; t < outLen; ++t) {
                float *row = cols.data() + (ch * outLen + t) * width;
                for (int k = 0; k < c.kernel; ++k) {
                    const int pos = t * c.stride + k - half;
                    if (pos < 0 || pos >= len)
                        continue;
                    const float *src = feat.data() + (ch * len + pos) * c.in;
                    // feat keeps the channels of a time step together, while the weights keep the
                    // kernel taps of a channel together; this reorders one into the other so that
                    // a row lines up with a filter.
                    for (int i = 0; i < c.in; ++i)
                        row[i * c.kernel + k] = src[i];
                }
            }
        out.resize(size_t(count * outLen * c.out));
        const WeightMatrix w{TensorType::F32, c.out, width, reinterpret_cast<const uint8_t *>(c.weight.data()),
                             size_t(width) * sizeof(float)};
        matmul(*m_pool, cols.data(), count * outLen, w, c.bias.data(), out.data());
        for (float &v : out)
            v = std::max(0.0f, v);
        // The output becomes the next layer's input, and the old buffer is reused for the next
        // output.
        feat.swap(out);
        len = outLen;
    }
    // The recurrent cell: the input half of the gates for every step at once, then the steps in
    // order; each output goes through ReLU, a 1×1 convolution and a sigmoid, and a chunk's
    // probability is the mean over its time steps.
    const int hid = m_hp.lstmHidden;
    const int64_t steps = count * len;
    std::vector<float> gatesIn(size_t(steps * 4 * hid));
    const WeightMatrix wIh{TensorType::F32, 4 * hid, m_hp.lstmInput, reinterpret_cast<const uint8_t *>(m_wIh.data()),
                           size_t(m_hp.lstmInput) * sizeof(float)};
    // This half depends only on the encoder output, so it can run in parallel for the whole batch.
    // The other half needs m_h of the step before and has to go step by step.
    matmul(*m_pool, feat.data(), steps, wIh, m_bSum.data(), gatesIn.data());
    std::vector<float> gates(size_t(4 * hid));
    for (int64_t c = 0; c < count; ++c) {
        double probSum = 0;
        for (int t = 0; t < len; ++t) {
            const float *gi = gatesIn.data() + (c * len + t) * 4 * hid;
            // Must finish for all four gates before the loop below, which overwrites m_h in place.
            sgemm(true, 1, 4 * hid, hid, 1.0f, m_h.data(), hid, m_wHh.data(), hid, 0.0f, gates.data(), 4 * hid);
            double y = m_outBias;
            for (int i = 0; i < hid; ++i) {
                const float ig = sigmoid(gi[i] + gates[size_t(i)]);
                const float fg = sigmoid(gi[hid + i] + gates[size_t(hid + i)]);
                const float gg = std::tanh(gi[2 * hid + i] + gates[size_t(2 * hid + i)]);
                const float og = sigmoid(gi[3 * hid + i] + gates[size_t(3 * hid + i)]);
                // The cell is updated before the hidden value, which is computed from the new
                // cell.
                m_c[size_t(i)] = fg * m_c[size_t(i)] + ig * gg;
                m_h[size_t(i)] = og * std::tanh(m_c[size_t(i)]);
                y += double(m_outWeight[size_t(i)]) * std::max(0.0f, m_h[size_t(i)]);
            }
            probSum += sigmoid(float(y));
        }
        m_probs.push_back(float(probSum / std::max(len, 1)));
    }
}

// Null or empty input returns false with the earlier results already cleared, so segments asked
// for afterwards are empty.
bool VadContext::detectSpeech(const float *samples, int64_t count)
{
    m_probs.clear();
    m_sampleCount = 0;
    if (!samples || count <= 0)
        return false;
    const int window = m_hp.windowSize;
    const int context = m_hp.contextSize;
    const int total = context + window;
    // Starts from a zero state so that an earlier recording does not influence this one.
    m_h.assign(size_t(m_hp.lstmHidden), 0.0f);
    m_c.assign(size_t(m_hp.lstmHidden), 0.0f);
    // Rounds up so that a partial last window counts: 1000 samples with a window of 512 give 2
    // chunks.
    const int64_t chunks = (count + window - 1) / window;
    m_probs.reserve(size_t(chunks));
    // Chunks go through in batches; each chunk carries the `context` samples before it.
    constexpr int64_t kBatch = 512;
    // Batching bounds the buffers: at most 512 chunks of 576 samples are held here, however long
    // the recording is.
    std::vector<float> batch;
    for (int64_t first = 0; first < chunks; first += kBatch) {
        const int64_t n = std::min(kBatch, chunks - first);
        batch.assign(size_t(n * total), 0.0f);
        for (int64_t c = 0; c < n; ++c) {
            // The first chunk starts at -64, so its first 64 values stay zero. The second starts
            // at 448; with 1000 samples it copies 552 values and its last 24 stay zero.
            const int64_t start = (first + c) * window - context;
            float *dst = batch.data() + c * total;
            for (int64_t i = std::max<int64_t>(0, -start); i < total && start + i < count; ++i)
                dst[i] = samples[start + i];
        }
        detectBatch(batch.data(), n);
    }
    m_sampleCount = count;
    return true;
}

// Reads only stored results, so segments can be derived again with other parameters without
// running the network.
std::vector<VadSegment> VadContext::segmentsFromProbabilities(const VadParams &params) const
{
    return speechSegments(m_probs, m_hp.windowSize, m_sampleCount, params);
}

// Works in sample positions and in three passes: open and close spans with two thresholds, merge
// near ones and drop short ones, then pad. No probabilities give no segments.
std::vector<VadSegment> speechSegments(const std::vector<float> &probs, int window, int64_t sampleCount,
                                       const VadParams &params)
{
    const int64_t perMs = kVadSampleRate / 1000;
    const int64_t minSpeech = int64_t(std::max(0, params.minSpeechDurationMs)) * perMs;
    const int64_t minSilence = int64_t(std::max(0, params.minSilenceDurationMs)) * perMs;
    const int64_t pad = int64_t(std::max(0, params.speechPadMs)) * perMs;
    // A segment longer than this is cut, at the last pause of over 98 ms when there was one.
    int64_t maxSpeech = std::numeric_limits<int64_t>::max();
    if (params.maxSpeechDurationS > 0 && params.maxSpeechDurationS <= kUnlimitedSpeechS) {
        // One window and the padding on both sides are taken off the requested length. If nothing
        // is left, maxSpeech keeps its initial value and no cut is made.
        const int64_t limit = int64_t(double(params.maxSpeechDurationS) * kVadSampleRate) - window - 2 * pad;
        if (limit > 0)
            maxSpeech = limit;
    }
    const int64_t minSilenceAtMaxSpeech = 98 * perMs;
    const float threshold = params.threshold;
    // The lower threshold keeps a span open while the probability wavers: with 0.5, a value of 0.4
    // neither opens a span nor begins a pause, which takes less than 0.35. The floor of 0.01
    // applies to small thresholds such as 0.1.
    const float negThreshold = std::max(threshold - 0.15f, 0.01f);

    struct Span {
        int64_t start, end;
    };
    std::vector<Span> spans;
    bool triggered = false;
    int64_t start = 0;
    // Positions where the current pause began, where the last long enough pause began, and
    // where speech came back after it; 0 for none (no pause can begin at the first chunk).
    int64_t tempEnd = 0, prevEnd = 0, nextStart = 0;
    for (size_t i = 0; i < probs.size(); ++i) {
        const int64_t cur = int64_t(i) * window;
        const float p = probs[i];
        // Speech is back, so the current pause is forgotten. nextStart is set only while it lies
        // before prevEnd, which keeps the first return after the last long pause and not later
        // ones.
        if (p >= threshold && tempEnd) {
            tempEnd = 0;
            if (nextStart < prevEnd)
                nextStart = cur;
        }
        if (p >= threshold && !triggered) {
            triggered = true;
            start = cur;
            continue;
        }
        if (triggered && cur - start > maxSpeech) {
            if (prevEnd) {
                // The span ends where the pause began, and the pause itself belongs to neither
                // side. Cut spans skip the minimum length test here; the filter after merging
                // applies it.
                spans.push_back({start, prevEnd});
                if (nextStart < prevEnd) // still in the pause: the next segment waits for speech
                    triggered = false;
                else
                    start = nextStart;
                prevEnd = nextStart = tempEnd = 0;
            } else {
                // Without a usable pause the cut falls on the current window. The rest of the loop
                // body is skipped, so a new span opens at the next window at the earliest.
                spans.push_back({start, cur});
                prevEnd = nextStart = tempEnd = 0;
                triggered = false;
                continue;
            }
        }
        if (triggered && p < negThreshold) {
            if (!tempEnd)
                tempEnd = cur;
            // Remembers the pause as a place to cut later, even if it turns out too short to close
            // the span.
            if (cur - tempEnd > minSilenceAtMaxSpeech)
                prevEnd = tempEnd;
            // A pause shorter than the minimum leaves the span open and tempEnd set, so the next
            // quiet window measures from the same beginning.
            if (cur - tempEnd < minSilence)
                continue;
            // The span ends where the pause began, not where it was confirmed. Spans of minSpeech
            // or less are dropped before merging, so they cannot bridge two others.
            if (tempEnd - start > minSpeech)
                spans.push_back({start, tempEnd});
            prevEnd = nextStart = tempEnd = 0;
            triggered = false;
        }
    }
    // Speech still open at the end runs to the real sample count, not to the end of the
    // zero-filled last window.
    if (triggered && sampleCount - start > minSpeech)
        spans.push_back({start, sampleCount});

    // Segments less than the merge gap apart become one; what is still shorter than the
    // minimum speech is dropped.
    std::vector<Span> merged;
    // Spans were pushed in time order, so comparing with the last merged one is enough. A gap of
    // exactly the merge length keeps them apart.
    for (const Span &s : spans) {
        if (!merged.empty() && s.start - merged.back().end < kMergeGapMs * perMs)
            merged.back().end = s.end;
        else
            merged.push_back(s);
    }
    merged.erase(std::remove_if(merged.begin(), merged.end(),
                                [&](const Span &s) { return s.end - s.start < minSpeech; }),
                 merged.end());

    // Padding; where two segments are closer than twice the padding, they share the gap.
    for (size_t i = 0; i < merged.size(); ++i) {
        // A span pads its own end and the start of its successor, so only the first one has to pad
        // its own start.
        Span &s = merged[i];
        if (i == 0)
            s.start = std::max<int64_t>(0, s.start - pad);
        if (i + 1 < merged.size()) {
            Span &next = merged[i + 1];
            const int64_t silence = next.start - s.end;
            if (silence < 2 * pad) {
                // The halves cannot overlap: with 480 samples of padding, a gap of 300 gives 150
                // to both sides and the segments meet; an odd gap leaves one sample between them.
                s.end += silence / 2;
                next.start = std::max<int64_t>(0, next.start - silence / 2);
            } else {
                s.end = std::min(sampleCount, s.end + pad);
                next.start = std::max<int64_t>(0, next.start - pad);
            }
        } else {
            s.end = std::min(sampleCount, s.end + pad);
        }
    }
    std::vector<VadSegment> out;
    // Times are in hundredths of a second: kVadSampleRate samples, one second, become 100. The
    // arithmetic stays in double until the final narrowing to float.
    for (const Span &s : merged)
        out.push_back({float(double(s.start) * 100.0 / kVadSampleRate), float(double(s.end) * 100.0 / kVadSampleRate)});
    return out;
}

} // namespace whisperengine
