#pragma once
// The public interface of the whisper engine: a context made from a ggml model file, full
// transcription of 16 kHz mono samples (greedy sampling with temperature fallback, language
// detection, initial prompt, timestamps, optional voice-activity detection), and the segments
// of the last run. One context runs one transcription at a time; destroying it releases the
// model.
#include "WhisperEngine/SileroVad.h"
#include "WhisperEngine/WhisperModel.h"

#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace whisperengine {

struct ContextParams {
    // Accepted for callers that ask for them; this engine runs on the processor only and its
    // attention is always computed in blocks of queries.
    bool useGpu = false;
    bool flashAttention = false;
    int gpuDevice = 0;
};
ContextParams defaultContextParams();

enum class SamplingStrategy { Greedy = 0, BeamSearch = 1 };

struct FullParams {
    SamplingStrategy strategy = SamplingStrategy::Greedy; // beam search runs as greedy
    int nThreads = 4;
    int offsetMs = 0;   // start of the audio to transcribe
    int durationMs = 0; // 0: up to the end
    bool translate = false;
    bool noContext = true;     // do not feed one window's text to the next as prompt
    bool noTimestamps = false; // decode without timestamp tokens (one segment per window)
    bool singleSegment = false;
    bool printSpecial = false;
    bool printProgress = false;
    bool printRealtime = false;
    bool printTimestamps = true;
    // Absent or "auto": detect the language on the first window (multilingual models).
    std::optional<std::string> language = std::string("en");
    // Absent: no prompt. Present (even empty): the prompt is given to the decoder.
    std::optional<std::string> initialPrompt;
    bool suppressBlank = true;
    float temperature = 0.0f;
    float temperatureInc = 0.2f;   // fallback step; 0 disables the fallback
    float entropyThreshold = 2.4f; // a window whose tokens repeat below this entropy is retried
    float logprobThreshold = -1.0f;
    float noSpeechThreshold = 0.6f;
    float maxInitialTimestamp = 1.0f; // seconds
    // Tokens sampled per window at most; 0 (or more than the model allows): half the text
    // context less 4 (220 for every released model). A window that reaches that limit without
    // a timestamp in its second half counts as failed (see temperatureInc); one that reaches
    // this setting's own limit is complete.
    int maxTokensPerWindow = 0;
    uint32_t seed = 0;
    // Voice-activity detection: transcribe only the speech parts of the samples.
    bool vad = false;
    std::string vadModelPath;
    VadParams vadParams;
    // Receives what the print flags ask for (segment lines, progress); nothing is printed
    // without it.
    std::function<void(const std::string &)> printCallback;
    // Polled between tokens; returning true stops the run (full() then returns kAborted).
    std::function<bool()> abortCallback;
    // Called at every step with the tokens sampled so far in the window and the logits of the
    // next one, before the sampling rules (applyLogitRules) are applied; may change the logits.
    std::function<void(const std::vector<int> &tokens, std::vector<float> &logits)> logitsFilterCallback;
};
FullParams defaultFullParams(SamplingStrategy strategy);

struct TokenData {
    int id = 0;
    float p = 0;       // probability at sampling
    float logprob = 0; // log probability at sampling
    int64_t t0 = 0;    // centiseconds; spread over the segment by text length
    int64_t t1 = 0;
};

struct Segment {
    int64_t t0 = 0; // centiseconds from the first sample
    int64_t t1 = 0;
    std::string text;
    std::vector<TokenData> tokens;
    float noSpeechProb = 0;
};

// One decoded window of the last run.
struct WindowRecord {
    int64_t seek = 0;    // centiseconds from the first sample (of the speech alone, with voice activity)
    int64_t advance = 0; // centiseconds to the next window's seek
    // The kept tokens of the chosen decoding: up to and including the last timestamp when it
    // sampled one after <|0.00|>, else all but the end of text.
    std::vector<int> tokens;
    int steps = 0;     // tokens sampled by the chosen decoding, the end of text included
    bool noSpeech = false;
};

struct Timings {
    double loadMs = 0;
    double vadMs = 0;
    double melMs = 0;
    double encodeMs = 0;
    double decodeMs = 0;
    int windows = 0;
    int fallbacks = 0;   // decoding passes repeated at a higher temperature
    int decodeSteps = 0; // decoder runs, the prompt of a window counting as one
};

// Results of full().
constexpr int kOk = 0;
constexpr int kInvalidInput = -1;
constexpr int kVadFailed = -2;
constexpr int kDecodeFailed = -3;
constexpr int kAborted = -4;

class Context {
public:
    // Loads a model file; throws LoadError with the reason when it cannot.
    static std::unique_ptr<Context> fromFile(const std::string &path, const ContextParams &params = {});
    ~Context();

    int full(const FullParams &params, const float *samples, int64_t count);

    int segmentCount() const { return int(m_segments.size()); }
    const std::string &segmentText(int i) const { return m_segments.at(size_t(i)).text; }
    int64_t segmentT0(int i) const { return m_segments.at(size_t(i)).t0; }
    int64_t segmentT1(int i) const { return m_segments.at(size_t(i)).t1; }
    const std::vector<Segment> &segments() const { return m_segments; }
    const std::vector<WindowRecord> &windows() const { return m_windows; }
    // The language of the last run: the one asked for, or the detected one.
    const std::string &language() const { return m_language; }
    const std::string &lastError() const { return m_error; }

    void resetTimings();
    Timings timings() const { return m_timings; }

    const WhisperModel &model() const { return *m_model; }

private:
    Context() = default;
    struct Attempt;
    int transcribe(const FullParams &params, const float *samples, int64_t count);
    Attempt decodeWindow(const FullParams &params, ThreadPool &pool, DecoderCache &cache,
                         const std::vector<int> &prompt, float temperature, int64_t audioLeft);
    std::vector<Segment> windowSegments(const FullParams &params, const Attempt &attempt, int64_t seek,
                                        int64_t seekEnd) const;

    std::unique_ptr<WhisperModel> m_model;
    std::unique_ptr<VadContext> m_vad;
    std::string m_vadPath;
    std::vector<Segment> m_segments;
    std::vector<WindowRecord> m_windows;
    std::string m_language;
    std::string m_error;
    Timings m_timings;
};

// The sampling rules for one step, applied to the logits in place: special tokens never
// sampled; a blank or end of text never first; and, with timestamps, the first token a
// timestamp no later than maxInitialTimestamp, timestamps in pairs (a closing one may equal the
// opening one) that never go back, text suppressed when timestamps together are likelier than
// any single text token.
void applyLogitRules(const Vocabulary &vocab, const FullParams &params, const std::vector<int> &sampled,
                     std::vector<float> &logits);

} // namespace whisperengine
