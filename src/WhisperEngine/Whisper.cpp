#include "WhisperEngine/Whisper.h"

#include "WhisperEngine/Compute.h"
#include "WhisperEngine/LogMel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>

namespace whisperengine {

namespace {
constexpr float kNegInf = -std::numeric_limits<float>::infinity();

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void logSoftmax(const std::vector<float> &logits, std::vector<float> &out)
{
    const float mx = maxValue(logits.data(), int64_t(logits.size()));
    // Masked entries (−∞) add nothing to the sum.
    const double sum = mx == kNegInf ? 0.0 : sumExp(logits.data(), int64_t(logits.size()), mx);
    const float lse = mx + float(std::log(sum));
    out.resize(logits.size());
    for (size_t i = 0; i < logits.size(); ++i)
        out[i] = logits[i] == kNegInf ? kNegInf : logits[i] - lse;
}

// Entropy (nats) of the token distribution of the last up to 32 tokens; repetition loops
// score low.
double tokenEntropy(const std::vector<int> &tokens)
{
    const size_t n = std::min<size_t>(32, tokens.size());
    std::map<int, int> counts;
    for (size_t i = tokens.size() - n; i < tokens.size(); ++i)
        ++counts[tokens[i]];
    double h = 0;
    for (const auto &[id, c] : counts) {
        const double p = double(c) / double(n);
        h -= p * std::log(p);
    }
    return h;
}

std::string formatTime(int64_t cs)
{
    char buf[32];
    const int64_t ms = cs * 10;
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60),
                  int(ms % 1000));
    return buf;
}

// Where the speech-only audio came from, piece by piece (in samples).
struct AudioPiece {
    int64_t filteredStart;
    int64_t originalStart;
    int64_t length;
};

int64_t mapToOriginal(const std::vector<AudioPiece> &pieces, int64_t cs)
{
    if (pieces.empty())
        return cs;
    const int64_t sample = cs * (kSampleRate / 100);
    const AudioPiece *best = &pieces.front();
    for (const AudioPiece &p : pieces) {
        if (p.filteredStart > sample)
            break;
        best = &p;
    }
    const int64_t offset = std::min(sample - best->filteredStart, best->length);
    return (best->originalStart + std::max<int64_t>(offset, 0)) / (kSampleRate / 100);
}
} // namespace

ContextParams defaultContextParams()
{
    return {};
}

FullParams defaultFullParams(SamplingStrategy strategy)
{
    FullParams p;
    p.strategy = strategy;
    p.nThreads = std::max(1, std::min(4, int(std::thread::hardware_concurrency())));
    return p;
}

struct Context::Attempt {
    std::vector<int> tokens; // sampled tokens, without the closing end of text
    std::vector<TokenData> data;
    double sumLogprob = 0;
    double avgLogprob = 0;
    float noSpeechProb = 0;
    float temperature = 0;
    bool failed = false;
    bool aborted = false;
};

std::unique_ptr<Context> Context::fromFile(const std::string &path, const ContextParams &)
{
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<Context> ctx(new Context());
    ctx->m_model = WhisperModel::load(path);
    ctx->m_timings.loadMs = msSince(start);
    return ctx;
}

Context::~Context() = default;

void Context::resetTimings()
{
    const double load = m_timings.loadMs;
    m_timings = Timings{};
    m_timings.loadMs = load;
}

void applyLogitRules(const Vocabulary &vocab, const FullParams &params, const std::vector<int> &sampled,
                     std::vector<float> &logits)
{
    const SpecialTokens &s = vocab.special();
    const int nVocab = int(logits.size());
    // Control tokens are never sampled; neither are ids between the stored tokens and the
    // specials, which have no text.
    for (int id : {s.sot, s.sotPrev, s.sotLm, s.noSpeech, s.translate, s.transcribe, s.noTimestamps})
        logits[size_t(id)] = kNegInf;
    for (int i = 0; i < s.languageCount; ++i)
        logits[size_t(s.languageBegin + i)] = kNegInf;
    for (int id = s.sot; id < s.timestampBegin; ++id)
        logits[size_t(id)] = kNegInf;
    if (params.suppressBlank && sampled.empty()) {
        const int blank = vocab.find(" ");
        if (blank >= 0)
            logits[size_t(blank)] = kNegInf;
        logits[size_t(s.eot)] = kNegInf;
    }
    if (params.noTimestamps) {
        for (int id = s.timestampBegin; id < nVocab; ++id)
            logits[size_t(id)] = kNegInf;
        return;
    }

    const size_t n = sampled.size();
    const bool lastWasTimestamp = n >= 1 && vocab.isTimestamp(sampled[n - 1]);
    const bool penultimateWasTimestamp = n < 2 || vocab.isTimestamp(sampled[n - 2]);
    if (lastWasTimestamp) {
        if (penultimateWasTimestamp) { // a segment just opened: text must follow
            for (int id = s.timestampBegin; id < nVocab; ++id)
                logits[size_t(id)] = kNegInf;
        } else { // a segment just closed: another timestamp or the end
            for (int id = 0; id < s.eot; ++id)
                logits[size_t(id)] = kNegInf;
        }
    }
    int lastTimestamp = -1;
    for (size_t i = n; i-- > 0;)
        if (vocab.isTimestamp(sampled[i])) {
            lastTimestamp = sampled[i];
            break;
        }
    if (lastTimestamp >= 0) {
        // Never go back in time; a segment that has text must end after it began.
        const int lowest = (lastWasTimestamp && !penultimateWasTimestamp) ? lastTimestamp : lastTimestamp + 1;
        for (int id = s.timestampBegin; id < std::min(lowest, nVocab); ++id)
            logits[size_t(id)] = kNegInf;
    }
    if (n == 0) {
        for (int id = 0; id < s.eot; ++id)
            logits[size_t(id)] = kNegInf;
        logits[size_t(s.eot)] = kNegInf;
        if (params.maxInitialTimestamp > 0) {
            const int last = s.timestampBegin + int(std::lround(params.maxInitialTimestamp / 0.02f));
            for (int id = last + 1; id < nVocab; ++id)
                logits[size_t(id)] = kNegInf;
        }
    }

    // When the timestamps together outweigh the likeliest text token, sample a timestamp.
    std::vector<float> logprobs;
    logSoftmax(logits, logprobs);
    float maxText = kNegInf;
    for (int id = 0; id < s.timestampBegin; ++id)
        maxText = std::max(maxText, logprobs[size_t(id)]);
    float maxTs = kNegInf;
    for (int id = s.timestampBegin; id < nVocab; ++id)
        maxTs = std::max(maxTs, logprobs[size_t(id)]);
    if (maxTs != kNegInf) {
        double sum = 0;
        for (int id = s.timestampBegin; id < nVocab; ++id)
            if (logprobs[size_t(id)] != kNegInf)
                sum += std::exp(double(logprobs[size_t(id)] - maxTs));
        const double timestampMass = maxTs + std::log(sum);
        if (timestampMass > maxText)
            for (int id = 0; id < s.timestampBegin; ++id)
                logits[size_t(id)] = kNegInf;
    }
}

Context::Attempt Context::decodeWindow(const FullParams &params, ThreadPool &pool, DecoderCache &cache,
                                       const std::vector<int> &prompt, float temperature, int64_t windowFrames)
{
    (void)windowFrames;
    const WhisperModel &model = *m_model;
    const Vocabulary &vocab = model.vocab();
    const SpecialTokens &s = vocab.special();
    Attempt a;
    a.temperature = temperature;

    std::mt19937 rng(params.seed + uint32_t(temperature * 1000));
    const int textCtx = model.hparams().nTextCtx;
    int maxTokens = params.maxTokensPerWindow > 0 ? params.maxTokensPerWindow : textCtx / 2;

    cache.length = 0;
    int sotIndex = 0;
    for (size_t i = 0; i < prompt.size(); ++i)
        if (prompt[i] == s.sot)
            sotIndex = int(i);
    std::vector<float> rows =
        model.decode(pool, cache, prompt.data(), int(prompt.size()), {sotIndex, int(prompt.size()) - 1});
    ++m_timings.decodeSteps;
    const size_t nVocab = size_t(model.hparams().nVocab);
    {
        std::vector<float> sotLogits(rows.begin(), rows.begin() + long(nVocab));
        std::vector<float> lp;
        logSoftmax(sotLogits, lp);
        a.noSpeechProb = std::exp(lp[size_t(s.noSpeech)]);
    }
    std::vector<float> logits(rows.begin() + long(nVocab), rows.end());
    std::vector<float> logprobs;
    maxTokens = std::min(maxTokens, textCtx - int(prompt.size()));
    for (int step = 0; step < maxTokens; ++step) {
        if (params.abortCallback && params.abortCallback()) {
            a.aborted = true;
            return a;
        }
        applyLogitRules(vocab, params, a.tokens, logits);
        logSoftmax(logits, logprobs);
        int token = 0;
        if (temperature <= 0) {
            token = int(std::max_element(logits.begin(), logits.end()) - logits.begin());
        } else {
            std::vector<double> weights(nVocab);
            const float mx = *std::max_element(logits.begin(), logits.end());
            for (size_t i = 0; i < nVocab; ++i)
                weights[i] = logits[i] == kNegInf ? 0.0 : std::exp(double(logits[i] - mx) / temperature);
            std::discrete_distribution<int> pick(weights.begin(), weights.end());
            token = pick(rng);
        }
        const float lp = logprobs[size_t(token)];
        a.sumLogprob += lp;
        if (token == s.eot)
            break;
        a.tokens.push_back(token);
        a.data.push_back({token, std::exp(lp), lp, 0, 0});
        if (step + 1 == maxTokens)
            break;
        rows = model.decode(pool, cache, &token, 1, {0});
        ++m_timings.decodeSteps;
        logits.swap(rows);
    }
    a.avgLogprob = a.sumLogprob / double(a.tokens.size() + 1);
    std::vector<int> text;
    for (int t : a.tokens)
        if (t < s.eot)
            text.push_back(t);
    const bool repetitive = text.size() >= 32 && tokenEntropy(text) < params.entropyThreshold;
    a.failed = repetitive || a.avgLogprob < params.logprobThreshold;
    return a;
}

int Context::full(const FullParams &params, const float *samples, int64_t count)
{
    m_segments.clear();
    m_error.clear();
    if (!m_model) {
        m_error = "no model loaded";
        return kInvalidInput;
    }
    if (count < 0 || (count > 0 && !samples)) {
        m_error = "invalid sample buffer";
        return kInvalidInput;
    }
    try {
        return transcribe(params, samples, count);
    } catch (const std::exception &e) {
        m_segments.clear();
        m_error = e.what();
        return kDecodeFailed;
    }
}

int Context::transcribe(const FullParams &params, const float *samples, int64_t count)
{
    const WhisperModel &model = *m_model;
    const Vocabulary &vocab = model.vocab();
    const SpecialTokens &s = vocab.special();
    ThreadPool pool(std::clamp(params.nThreads, 1, 64));

    // Voice activity: keep only the speech, joined with short silences between the pieces.
    std::vector<float> speech;
    std::vector<AudioPiece> pieces;
    if (params.vad) {
        const auto start = std::chrono::steady_clock::now();
        if (!m_vad || m_vadPath != params.vadModelPath) {
            try {
                m_vad = VadContext::fromFile(params.vadModelPath);
                m_vadPath = params.vadModelPath;
            } catch (const LoadError &e) {
                m_vad.reset();
                m_error = std::string("voice-activity model: ") + e.what();
                return kVadFailed;
            }
        }
        if (count == 0)
            return kOk;
        m_vad->detectSpeech(samples, count);
        const std::vector<VadSegment> found = m_vad->segmentsFromProbabilities(params.vadParams);
        const int64_t gap = int64_t(std::max(0.0f, params.vadParams.samplesOverlap) * kSampleRate);
        for (const VadSegment &seg : found) {
            const int64_t from = std::clamp<int64_t>(int64_t(seg.t0 * (kSampleRate / 100)), 0, count);
            const int64_t to = std::clamp<int64_t>(int64_t(seg.t1 * (kSampleRate / 100)), 0, count);
            if (to <= from)
                continue;
            if (!speech.empty())
                speech.insert(speech.end(), size_t(gap), 0.0f);
            pieces.push_back({int64_t(speech.size()), from, to - from});
            speech.insert(speech.end(), samples + from, samples + to);
        }
        m_timings.vadMs += msSince(start);
        if (speech.empty())
            return kOk; // no speech at all
        samples = speech.data();
        count = int64_t(speech.size());
    }
    if (count == 0)
        return kOk;

    auto melStart = std::chrono::steady_clock::now();
    const LogMel mel = computeLogMel(pool, samples, count, model.filters());
    m_timings.melMs += msSince(melStart);

    const int64_t contentFrames = count / kHopLength;
    const int64_t windowFrames = model.melFrames();
    int64_t seek = std::max<int64_t>(0, params.offsetMs / 10);
    int64_t seekEnd = contentFrames;
    if (params.durationMs > 0)
        seekEnd = std::min(seekEnd, seek + params.durationMs / 10);
    DecoderCache cache = model.newCache();

    // Language and task.
    int languageToken = -1;
    m_language = s.multilingual ? "" : "en";
    const bool autoLanguage = !params.language || params.language->empty() || *params.language == "auto";
    if (s.multilingual && !autoLanguage) {
        languageToken = vocab.languageToken(*params.language);
        if (languageToken < 0) {
            m_error = "unknown language \"" + *params.language + "\"";
            return kInvalidInput;
        }
        m_language = *params.language;
    }

    std::vector<int> past; // earlier windows' tokens, the prompt of the next one
    if (params.initialPrompt && !params.initialPrompt->empty())
        past = vocab.encode(*params.initialPrompt);
    const size_t maxPrompt = size_t(model.hparams().nTextCtx / 2 - 1);

    std::vector<float> encoded;
    while (seek < seekEnd) {
        if (params.abortCallback && params.abortCallback()) {
            m_error = "aborted";
            return kAborted;
        }
        const int64_t windowContent = std::min(windowFrames, seekEnd - seek);
        if (windowContent < 10) // under 100 ms left: nothing a model can hear
            break;
        ++m_timings.windows;
        auto encStart = std::chrono::steady_clock::now();
        const std::vector<float> window = mel.window(seek, windowFrames);
        encoded = model.encode(pool, window.data());
        m_timings.encodeMs += msSince(encStart);

        auto decStart = std::chrono::steady_clock::now();
        model.setAudio(pool, encoded, cache);
        if (s.multilingual && languageToken < 0) {
            const int sot = s.sot;
            std::vector<float> logits = model.decode(pool, cache, &sot, 1, {0});
            int best = s.languageBegin;
            for (int i = 0; i < s.languageCount; ++i)
                if (logits[size_t(s.languageBegin + i)] > logits[size_t(best)])
                    best = s.languageBegin + i;
            languageToken = best;
            m_language = vocab.languageOfToken(best);
            cache.length = 0;
        }

        std::vector<int> prompt;
        if (params.initialPrompt || !past.empty()) {
            prompt.push_back(s.sotPrev);
            const size_t take = std::min(past.size(), maxPrompt);
            prompt.insert(prompt.end(), past.end() - long(take), past.end());
        }
        prompt.push_back(s.sot);
        if (s.multilingual)
            prompt.push_back(languageToken);
        prompt.push_back(params.translate ? s.translate : s.transcribe);
        if (params.noTimestamps)
            prompt.push_back(s.noTimestamps);

        // Temperature fallback: retry hotter while the output looks unreliable.
        Attempt best;
        bool haveBest = false;
        for (float t = std::max(0.0f, params.temperature);; t += params.temperatureInc) {
            Attempt a = decodeWindow(params, pool, cache, prompt, t, windowContent);
            if (a.aborted) {
                m_error = "aborted";
                return kAborted;
            }
            const bool silent = a.noSpeechProb > params.noSpeechThreshold && a.avgLogprob < params.logprobThreshold;
            const bool better = !haveBest || a.avgLogprob > best.avgLogprob;
            if (better || !a.failed) {
                best = std::move(a);
                haveBest = true;
            }
            if (!best.failed || silent)
                break;
            if (params.temperatureInc <= 0 || t + params.temperatureInc > 1.0f + 1e-6f)
                break;
            ++m_timings.fallbacks;
        }
        m_timings.decodeMs += msSince(decStart);

        if (best.noSpeechProb > params.noSpeechThreshold && best.avgLogprob < params.logprobThreshold) {
            seek += windowContent; // a window of silence
            continue;
        }

        // Segments between timestamp tokens.
        const std::vector<int> &tok = best.tokens;
        const size_t n = tok.size();
        const bool singleTimestampEnding = n >= 2 && !vocab.isTimestamp(tok[n - 2]) && vocab.isTimestamp(tok[n - 1]);
        size_t lastPair = 0; // index of the second token of the last timestamp pair, or 0
        for (size_t i = 1; i < n; ++i)
            if (vocab.isTimestamp(tok[i - 1]) && vocab.isTimestamp(tok[i]))
                lastPair = i;
        const size_t usable = (!params.noTimestamps && lastPair > 0 && !singleTimestampEnding) ? lastPair : n;
        int64_t advance = windowContent;
        if (!params.noTimestamps && lastPair > 0 && !singleTimestampEnding)
            advance = int64_t(tok[lastPair - 1] - s.timestampBegin) * 2;
        if (advance <= 0)
            advance = windowContent;

        std::vector<Segment> windowSegments;
        Segment current;
        bool open = params.noTimestamps;
        current.t0 = 0;
        auto close = [&](int64_t t1) {
            if (!current.tokens.empty()) {
                current.t1 = std::max(t1, current.t0);
                windowSegments.push_back(current);
            }
            current = Segment{};
        };
        for (size_t i = 0; i < usable; ++i) {
            const int id = tok[i];
            if (vocab.isTimestamp(id)) {
                const int64_t t = int64_t(id - s.timestampBegin) * 2;
                if (open && !current.tokens.empty()) {
                    close(t);
                    open = false;
                } else {
                    current = Segment{};
                    current.t0 = t;
                    open = true;
                }
            } else {
                current.tokens.push_back(best.data[i]);
            }
        }
        close(windowContent);

        if (params.singleSegment && windowSegments.size() > 1) {
            Segment merged = windowSegments.front();
            for (size_t i = 1; i < windowSegments.size(); ++i) {
                merged.tokens.insert(merged.tokens.end(), windowSegments[i].tokens.begin(),
                                     windowSegments[i].tokens.end());
                merged.t1 = windowSegments[i].t1;
            }
            windowSegments = {merged};
        }
        if (params.singleSegment)
            advance = windowContent;

        for (Segment &seg : windowSegments) {
            std::vector<int> ids;
            for (const TokenData &td : seg.tokens)
                ids.push_back(td.id);
            seg.text = vocab.decode(ids, params.printSpecial);
            seg.noSpeechProb = best.noSpeechProb;
            seg.t0 = std::min(seek + seg.t0, seekEnd);
            seg.t1 = std::min(seek + std::min(seg.t1, windowContent), seekEnd);
            // Token times: the segment's span shared out by text length.
            size_t totalLen = 0;
            for (const TokenData &td : seg.tokens)
                totalLen += std::max<size_t>(1, vocab.tokenText(td.id).size());
            size_t acc = 0;
            for (TokenData &td : seg.tokens) {
                const size_t len = std::max<size_t>(1, vocab.tokenText(td.id).size());
                td.t0 = seg.t0 + int64_t((seg.t1 - seg.t0) * double(acc) / double(std::max<size_t>(totalLen, 1)));
                acc += len;
                td.t1 = seg.t0 + int64_t((seg.t1 - seg.t0) * double(acc) / double(std::max<size_t>(totalLen, 1)));
            }
            if (!pieces.empty()) {
                seg.t0 = mapToOriginal(pieces, seg.t0);
                seg.t1 = std::max(seg.t0, mapToOriginal(pieces, seg.t1));
                for (TokenData &td : seg.tokens) {
                    td.t0 = mapToOriginal(pieces, td.t0);
                    td.t1 = mapToOriginal(pieces, td.t1);
                }
            }
            if (params.printRealtime && params.printCallback) {
                std::string line = params.printTimestamps
                                       ? "[" + formatTime(seg.t0) + " --> " + formatTime(seg.t1) + "]  " + seg.text
                                       : seg.text;
                params.printCallback(line + "\n");
            }
            m_segments.push_back(std::move(seg));
        }

        if (!params.noContext)
            past.insert(past.end(), tok.begin(), tok.begin() + long(usable));
        seek += advance;
        if (params.printProgress && params.printCallback)
            params.printCallback(
                "progress = " + std::to_string(int(100 * std::min(seek, seekEnd) / std::max<int64_t>(seekEnd, 1))) +
                "%\n");
    }
    return kOk;
}

} // namespace whisperengine
