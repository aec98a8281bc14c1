#pragma once
// Live recognition of one audio source: buffers in any format are converted to 16 kHz mono
// samples, cut into overlapping windows (left context, centre chunk, right context) as soon
// as a window's right context has arrived, recognised by the Parakeet recogniser, and
// published as one update per window, with a confirmed transcript that only grows and a
// volatile one that the next window replaces. finish() recognises the tail and returns the
// whole text.
//
// Threads: a started manager owns one recogniser thread that takes the queued buffers in
// order. streamAudio() never waits; the other operations may be called from any thread and
// take the manager's lock only briefly, except that start() loads models, finish() waits for
// the recogniser thread to end, and reset() waits for a window under way before it resets the
// decoder. Destroying the manager stops its thread (a window under way still completes).

#include "Sonavex/ASR/AsrManager.h"
#include "Sonavex/ASR/AsrModels.h"
#include "Sonavex/ASR/Streaming/AsyncChannel.h"
#include "Sonavex/ASR/Streaming/StreamingAsrTypes.h"
#include "Sonavex/Shared/AppLogger.h"
#include "Sonavex/Shared/AudioConverter.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sonavex {

using StreamingUpdateChannel = AsyncChannel<StreamingTranscriptionUpdate>;

class StreamingAsrManager {
public:
    // Loads the recogniser's models for start(source) and for rebuilding the recogniser when a
    // decoder reset fails; the default downloads the v3 set into the library cache.
    using ModelLoader = std::function<AsrModels()>;
    static AsrModels loadDefaultModels();

    // The default is the streaming preset: the default preset's windows are longer than the
    // recogniser takes.
    explicit StreamingAsrManager(StreamingAsrConfig config = StreamingAsrConfig::streaming(), ModelLoader loader = {});
    ~StreamingAsrManager();
    StreamingAsrManager(const StreamingAsrManager &) = delete;
    StreamingAsrManager &operator=(const StreamingAsrManager &) = delete;

    // Throws StreamingAsrError::invalidConfiguration before loading anything when the
    // configuration cannot run, and the loader's and recogniser's errors.
    void start(AudioSource source = AudioSource::microphone);
    // Builds the recogniser from the models and starts the recogniser thread. Throws
    // invalidConfiguration, streamAlreadyExists when the thread already runs, and the
    // recogniser's errors (the manager then stays unstarted).
    void start(const AsrModels &models, AudioSource source = AudioSource::microphone);

    // Queues the buffer and returns at once; dropped after finish() or cancel().
    void streamAudio(const AudioPCMBuffer &buffer);
    void streamAudio(AudioPCMBuffer &&buffer);

    // A new update stream. Updates go to the stream read last; an earlier one is neither fed
    // nor finished any more. A stream whose reader cancels it simply stops being fed.
    std::shared_ptr<StreamingUpdateChannel> transcriptionUpdates();

    // Ends the input, waits until every queued buffer and the tail have been recognised, and
    // returns all text since the last start or reset. The update stream stays open.
    QString finish();
    // A new utterance on the same models and thread: transcripts, samples, indices and tokens
    // start afresh; a window recognised before the reset adds nothing afterwards. Throws the
    // decoder's error (tokens and counters then keep their values).
    void reset();
    // Ends the input (queued buffers are dropped) and the update stream without waiting.
    void cancel();

    QString volatileTranscript() const;
    QString confirmedTranscript() const;
    AudioSource source() const;
    const StreamingAsrConfig &config() const { return m_config; }

    // The window bookkeeping, for tests and diagnostics.
    struct WindowState {
        int64_t nextWindowCenterStart = 0;
        int64_t bufferStartIndex = 0;
        int64_t bufferedSamples = 0;
        int64_t segmentIndex = 0;
        int64_t lastProcessedFrame = 0;
        int64_t processedChunks = 0;
        std::vector<int64_t> accumulatedTokens;
        // Wall time spent inside the recogniser's window calls since construction.
        double recognitionSeconds = 0;
    };
    WindowState windowState() const;

    // Window-relative encoder frames made stream-absolute: the window's first sample divided
    // by 1,280, the remainder dropped, is added to every entry.
    static std::vector<int> applyGlobalFrameOffset(std::vector<int> timestamps, int64_t windowStartSample);

private:
    void run();
    void appendSamplesAndProcess(const std::vector<float> &samples);
    void flushRemaining();
    // False when the window's result was dropped because of a reset under way.
    bool processWindow(const std::vector<float> &window, int64_t windowStartSample, uint64_t generation);
    void updateTranscriptionState(const ASRResult &result);
    bool isConfirmable(float confidence) const;
    void trimLocked();
    void attemptErrorRecovery(const StreamingAsrError *error, const QString &description);
    void resetDecoderForRecovery();

    const AppLogger m_logger{QStringLiteral("StreamingASR")};
    const AudioConverter m_audioConverter;
    const StreamingAsrConfig m_config;
    const ModelLoader m_loader;
    const std::shared_ptr<AsyncChannel<AudioPCMBuffer>> m_input = std::make_shared<AsyncChannel<AudioPCMBuffer>>();

    // Serialises the recogniser's use: windows, decoder resets and rebuilding. Taken before
    // m_mutex when both are needed.
    std::mutex m_asrMutex;

    mutable std::mutex m_mutex;
    std::shared_ptr<StreamingUpdateChannel> m_updates;
    std::shared_ptr<AsrManager> m_asrManager;
    AudioSource m_audioSource = AudioSource::microphone;
    int64_t m_segmentIndex = 0;
    int64_t m_lastProcessedFrame = 0;
    std::vector<int> m_accumulatedTokens;
    std::vector<float> m_sampleBuffer;
    int64_t m_bufferStartIndex = 0;
    int64_t m_nextWindowCenterStart = 0;
    QString m_volatileTranscript;
    QString m_confirmedTranscript;
    std::optional<std::chrono::system_clock::time_point> m_startTime;
    int64_t m_processedChunks = 0;
    // Counts resets; a window cut under one generation is not applied under the next.
    uint64_t m_generation = 0;
    bool m_shuttingDown = false;
    double m_recognitionSeconds = 0;

    // The window being recognised; used by the recogniser thread alone.
    std::vector<float> m_window;

    std::mutex m_threadMutex;
    std::thread m_thread;
    bool m_threadStarted = false;
};

} // namespace sonavex
