#include "WhisperEngine/Whisper.h"

#include "WhisperEngine/Compute.h"
#include "WhisperEngine/LogMel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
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

constexpr double kSamplesPerCs = kSampleRate / 100.0;
// Mel frames (centiseconds) a first window needs, and that later ones must exceed.
constexpr int64_t kMinFirstWindow = 10;
constexpr int64_t kMinLaterWindow = 100;

// Times in the speech-only audio back to times in the original one: points (speech sample,
// original sample) in increasing order, joined by straight lines.
class TimeMap {
public:
    void add(int64_t speech, int64_t original) { m_points.push_back({speech, original}); }
    bool empty() const { return m_points.empty(); }
    int64_t original(int64_t cs) const
    {
        const double sample = double(cs) * kSamplesPerCs;
        auto after = std::upper_bound(m_points.begin(), m_points.end(), sample,
                                      [](double v, const Point &p) { return v < double(p.speech); });
        if (after == m_points.begin())
            return std::llround(double(m_points.front().original) / kSamplesPerCs);
        if (after == m_points.end())
            return std::llround(double(m_points.back().original) / kSamplesPerCs);
        const Point &p0 = *(after - 1);
        const Point &p1 = *after;
        const double f = (sample - double(p0.speech)) / double(std::max<int64_t>(1, p1.speech - p0.speech));
        return std::llround((double(p0.original) + f * double(p1.original - p0.original)) / kSamplesPerCs);
    }

private:
    struct Point {
        int64_t speech, original;
    };
    std::vector<Point> m_points;
};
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
    std::vector<int> tokens; // kept tokens, without the closing end of text
    std::vector<TokenData> data;
    int64_t seekDelta = 0; // centiseconds to the next window
    int steps = 0;
    bool stuck = false; // ran to the model's token limit without a usable timestamp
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
    // Never go back in time (a segment may close at the time it opened).
    for (int id = s.timestampBegin; id < std::min(lastTimestamp, nVocab); ++id)
        logits[size_t(id)] = kNegInf;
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
                                       const std::vector<int> &prompt, float temperature, int64_t audioLeft)
{
    const WhisperModel &model = *m_model;
    const Vocabulary &vocab = model.vocab();
    const SpecialTokens &s = vocab.special();
    const int64_t windowFrames = model.melFrames();
    Attempt a;
    a.temperature = temperature;
    a.seekDelta = windowFrames;

    std::mt19937 rng(params.seed + uint32_t(temperature * 1000));
    const int textCtx = model.hparams().nTextCtx;
    const int modelLimit = std::max(1, textCtx / 2 - 4);
    const bool ownLimit = params.maxTokensPerWindow > 0 && params.maxTokensPerWindow < modelLimit;
    const int maxTokens = std::min(ownLimit ? params.maxTokensPerWindow : modelLimit, textCtx - int(prompt.size()));
    const bool timestamps = !params.noTimestamps && !params.singleSegment;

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
    // The timestamps after <|0.00|> decide where the window ends and where the next one starts:
    // the kept tokens end at the last of them, and the next window starts at its time.
    bool hasTimestamp = false;
    size_t kept = 0;
    bool complete = false;
    std::optional<float> eotLogprob;
    for (int step = 0; step < maxTokens; ++step) {
        if (params.abortCallback && params.abortCallback()) {
            a.aborted = true;
            return a;
        }
        if (params.logitsFilterCallback)
            params.logitsFilterCallback(a.tokens, logits);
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
        ++a.steps;
        if (token == s.eot) {
            eotLogprob = lp;
            complete = true;
            break;
        }
        a.tokens.push_back(token);
        a.data.push_back({token, std::exp(lp), lp, 0, 0});
        if (token > s.timestampBegin) {
            a.seekDelta = int64_t(token - s.timestampBegin) * 2;
            hasTimestamp = true;
            kept = a.tokens.size();
        }
        // A timestamp at or past the end of the audio ends the window.
        if ((hasTimestamp && a.seekDelta >= audioLeft) || step + 1 == maxTokens) {
            complete = hasTimestamp && a.seekDelta >= audioLeft;
            break;
        }
        rows = model.decode(pool, cache, &token, 1, {0});
        ++m_timings.decodeSteps;
        logits.swap(rows);
    }
    const bool atOwnLimit = !complete && ownLimit && int(a.tokens.size()) == maxTokens;
    complete = complete || atOwnLimit;
    bool failed = false;
    if (!timestamps) {
        a.seekDelta = windowFrames;
        // Without timestamps a window that fills the model's limit has run away.
        failed = !complete;
    } else if (complete) {
        // Without a timestamp, a window that ends before the audio does is not trusted.
        if (!hasTimestamp && a.seekDelta < audioLeft)
            failed = true;
    } else {
        // The model's limit reached: stuck unless the last timestamp lies in the second half.
        failed = !hasTimestamp || a.seekDelta < windowFrames / 2;
        // Kept as it is, it moves on a whole window: its last timestamp can be the opening
        // one, and seeking there would decode the same stretch again and again.
        a.stuck = failed;
    }
    if (a.stuck) {
        a.seekDelta = windowFrames;
    } else if (timestamps && hasTimestamp) {
        a.tokens.resize(kept);
        a.data.resize(kept);
        eotLogprob.reset();
    }
    // The score covers the kept tokens, and the end of text when it is kept with them.
    for (const TokenData &td : a.data)
        a.sumLogprob += td.logprob;
    const size_t scored = a.data.size() + (eotLogprob ? 1 : 0);
    a.sumLogprob += eotLogprob.value_or(0.0f);
    a.avgLogprob = scored ? a.sumLogprob / double(scored) : 0.0;
    std::vector<int> text;
    for (int t : a.tokens)
        if (t < s.eot)
            text.push_back(t);
    const bool repetitive = text.size() >= 32 && tokenEntropy(text) < params.entropyThreshold;
    a.failed = failed || repetitive || a.avgLogprob < params.logprobThreshold;
    return a;
}

// Segments between the timestamps of a window's kept tokens: each timestamp after <|0.00|>
// closes the text before it, and the next segment starts at that time; text without a closing
// timestamp lasts to the window's advance. Times are clamped to the end of the audio.
std::vector<Segment> Context::windowSegments(const FullParams &params, const Attempt &attempt, int64_t seek,
                                             int64_t seekEnd) const
{
    const Vocabulary &vocab = m_model->vocab();
    const SpecialTokens &s = vocab.special();
    const std::vector<int> &tok = attempt.tokens;
    const bool boundaries = !params.noTimestamps && !params.singleSegment;
    std::vector<Segment> out;
    int64_t t0 = seek;
    if (!params.noTimestamps && !tok.empty() && vocab.isTimestamp(tok.front()))
        t0 = seek + int64_t(tok.front() - s.timestampBegin) * 2;
    Segment current;
    auto close = [&](int64_t t1) {
        if (!current.tokens.empty()) {
            current.t0 = std::min(t0, seekEnd);
            current.t1 = std::max(current.t0, std::min(t1, seekEnd));
            out.push_back(std::move(current));
        }
        current = Segment{};
    };
    for (size_t i = 0; i < tok.size(); ++i) {
        if (boundaries && tok[i] > s.timestampBegin) {
            const int64_t t1 = seek + int64_t(tok[i] - s.timestampBegin) * 2;
            close(t1);
            while (i + 1 < tok.size() && tok[i + 1] > s.timestampBegin)
                ++i;
            t0 = t1;
        } else if (tok[i] < s.eot) {
            current.tokens.push_back(attempt.data[i]);
        }
    }
    close(seek + attempt.seekDelta);
    return out;
}

int Context::full(const FullParams &params, const float *samples, int64_t count)
{
    m_segments.clear();
    m_windows.clear();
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
        m_windows.clear();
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

    // Voice activity: only the speech is transcribed. Every segment but the last keeps
    // samplesOverlap seconds of the audio after it, and 0.1 s of silence goes between them.
    std::vector<float> speech;
    TimeMap timeMap;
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
        const int64_t overlap = int64_t(std::max(0.0f, params.vadParams.samplesOverlap) * kSampleRate);
        constexpr int64_t kSilence = kSampleRate / 10;
        for (size_t i = 0; i < found.size(); ++i) {
            const int64_t from = std::clamp<int64_t>(std::llround(double(found[i].t0) * kSamplesPerCs), 0, count);
            const int64_t end = std::clamp<int64_t>(std::llround(double(found[i].t1) * kSamplesPerCs), 0, count);
            const int64_t to = std::min(count, end + (i + 1 < found.size() ? overlap : 0));
            if (to <= from)
                continue;
            if (!speech.empty())
                speech.insert(speech.end(), size_t(kSilence), 0.0f);
            // The piece with its overlap stands for the segment itself; the silence before it for
            // the pause between the two segments.
            timeMap.add(int64_t(speech.size()), from);
            speech.insert(speech.end(), samples + from, samples + to);
            timeMap.add(int64_t(speech.size()), end);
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
    const LogMel mel = computeLogMel(pool, samples, count, model.filters(), 30 * kSampleRate, params.abortCallback);
    m_timings.melMs += msSince(melStart);
    if (params.abortCallback && params.abortCallback()) {
        m_error = "aborted";
        return kAborted;
    }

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
    for (bool first = true; seek < seekEnd; first = false) {
        if (params.abortCallback && params.abortCallback()) {
            m_error = "aborted";
            return kAborted;
        }
        // What is left after a window is decoded only when it is over a second long; the
        // first window needs 100 ms.
        const int64_t audioLeft = seekEnd - seek;
        if (audioLeft < kMinFirstWindow || (!first && audioLeft <= kMinLaterWindow))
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
            Attempt a = decodeWindow(params, pool, cache, prompt, t, audioLeft);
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

        const bool noSpeech = best.noSpeechProb > params.noSpeechThreshold && best.avgLogprob < params.logprobThreshold;
        m_windows.push_back({seek, best.seekDelta, best.tokens, best.steps, noSpeech});
        if (!noSpeech) {
            for (Segment &seg : windowSegments(params, best, seek, seekEnd)) {
                std::vector<int> ids;
                for (const TokenData &td : seg.tokens)
                    ids.push_back(td.id);
                seg.text = vocab.decode(ids, params.printSpecial);
                seg.noSpeechProb = best.noSpeechProb;
                // Token times: the segment's span shared out by text length.
                size_t totalLen = 0;
                for (const TokenData &td : seg.tokens)
                    totalLen += std::max<size_t>(1, vocab.tokenText(td.id).size());
                size_t acc = 0;
                for (TokenData &td : seg.tokens) {
                    const size_t len = std::max<size_t>(1, vocab.tokenText(td.id).size());
                    const double span = double(seg.t1 - seg.t0) / double(std::max<size_t>(totalLen, 1));
                    td.t0 = seg.t0 + int64_t(span * double(acc));
                    acc += len;
                    td.t1 = seg.t0 + int64_t(span * double(acc));
                }
                if (!timeMap.empty()) {
                    seg.t0 = timeMap.original(seg.t0);
                    seg.t1 = std::max(seg.t0, timeMap.original(seg.t1));
                    for (TokenData &td : seg.tokens) {
                        td.t0 = timeMap.original(td.t0);
                        td.t1 = timeMap.original(td.t1);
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
                past.insert(past.end(), best.tokens.begin(), best.tokens.end());
        }
        // The next window starts at the last timestamp (a whole window on when there was none).
        seek += best.seekDelta;
        if (params.printProgress && params.printCallback)
            params.printCallback(
                "progress = " + std::to_string(int(100 * std::min(seek, seekEnd) / std::max<int64_t>(seekEnd, 1))) +
                "%\n");
    }
    return kOk;
}

} // namespace whisperengine
