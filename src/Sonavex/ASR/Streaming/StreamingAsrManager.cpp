/*
 * Recognises a live audio stream in overlapping windows on one background thread. Callers queue
 * buffers in m_input; run() resamples them into m_sampleBuffer, cuts a window whenever enough
 * audio is there, and processWindow() transcribes it, updates the transcripts and publishes an
 * update. start() must come first for anything to be recognised, and finish() ends the input,
 * waits for the thread and returns the whole text. m_mutex guards the shared state and m_asrMutex
 * the use of the recogniser; where both are held, m_asrMutex is taken first. A generation number
 * lets reset() invalidate windows that are already cut.
 */
#include "Sonavex/ASR/Streaming/StreamingAsrManager.h"

#include "Sonavex/Shared/ASRConstants.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace sonavex {

namespace {

// A 64-bit float in its default decimal form: "15.0", "0.85".
QString decimal(double value)
{
    // The shortest digits that read back as the same double. A whole number such as 15 comes out
    // as "15" and gets ".0" below; exponent forms, infinities and NaN stay as they are.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

AsrModels StreamingAsrManager::loadDefaultModels()
{
    return AsrModels::downloadAndLoad(std::nullopt, std::nullopt, AsrModelVersion::v3);
}

StreamingAsrManager::StreamingAsrManager(StreamingAsrConfig config, ModelLoader loader)
    : m_config(config),
      m_loader(loader ? std::move(loader) : ModelLoader(&StreamingAsrManager::loadDefaultModels))
{
    m_logger.info(QStringLiteral("Initialized StreamingAsrManager with config: chunk=%1s left=%2s right=%3s") .arg(
        decimal(m_config.chunkSeconds), decimal(m_config.leftContextSeconds), decimal(m_config.rightContextSeconds)));
}

// The flag is set before the input is cancelled, so that when run() wakes it sees the shutdown and
// skips the final flush. A window already being recognised is still waited for. The recogniser
// thread does not take m_threadMutex, so joining under it cannot deadlock.
StreamingAsrManager::~StreamingAsrManager()
{
    {
        std::lock_guard lock(m_mutex);
        m_shuttingDown = true;
    }
    m_input->cancel();
    std::lock_guard lock(m_threadMutex);
    if (m_thread.joinable())
        m_thread.join();
}

void StreamingAsrManager::start(AudioSource source)
{
    // Checked before the loader runs, so a bad configuration fails without loading models. The
    // other overload checks again because it can be called directly.
    if (const auto problem = m_config.problem(AsrManager::windowSamples))
        throw StreamingAsrError::invalidConfiguration(*problem);
    m_logger.info(QStringLiteral("Starting streaming ASR engine for source: %1...").arg(audioSourceName(source)));
    start(m_loader(), source);
}

void StreamingAsrManager::start(const AsrModels &models, AudioSource source)
{
    if (const auto problem = m_config.problem(AsrManager::windowSamples))
        throw StreamingAsrError::invalidConfiguration(*problem);
    m_logger.info(QStringLiteral("Starting streaming ASR engine with pre-loaded models for source: %1...") .arg(
        audioSourceName(source)));
    // Held to the end, so two concurrent calls cannot both create a thread, and finish() or the
    // destructor cannot join one half set up.
    std::lock_guard threadLock(m_threadMutex);
    // finish(), cancel() and reset() leave this flag set, so an object runs one stream in its life
    // and a second start throws.
    if (m_threadStarted)
        throw StreamingAsrError::streamAlreadyExists(source);

    auto asr = std::make_shared<AsrManager>(m_config.asrConfig());
    {
        std::lock_guard lock(m_mutex);
        m_audioSource = source;
        m_asrManager = asr;
    }
    {
        // Initialising runs under the recogniser lock but not m_mutex, so the transcript getters
        // are not held up by it.
        std::lock_guard asrLock(m_asrMutex);
        asr->initialize(models);
        asr->resetDecoderState(source);
    }
    {
        std::lock_guard lock(m_mutex);
        m_segmentIndex = 0;
        m_lastProcessedFrame = 0;
        m_accumulatedTokens.clear();
        m_startTime = std::chrono::system_clock::now();
    }
    m_thread = std::thread([this] { run(); });
    // Set only once the thread exists. If initialising throws, the flag stays false and start()
    // can be called again.
    m_threadStarted = true;
    m_logger.info(QStringLiteral("Streaming ASR engine started successfully"));
}

// Copies the buffer into the queue and returns without waiting for recognition. After finish() or
// cancel() the queue refuses it, and the caller is not told.
void StreamingAsrManager::streamAudio(const AudioPCMBuffer &buffer)
{
    m_input->yield(buffer);
}

void StreamingAsrManager::streamAudio(AudioPCMBuffer &&buffer)
{
    m_input->yield(std::move(buffer));
}

// Each call installs a new channel in place of the previous one. Updates go to the latest channel
// only, and those published before the call are not replayed.
std::shared_ptr<StreamingUpdateChannel> StreamingAsrManager::transcriptionUpdates()
{
    auto channel = std::make_shared<StreamingUpdateChannel>();
    std::lock_guard lock(m_mutex);
    m_updates = channel;
    return channel;
}

// Ending the input first is what lets the join return: run() drains the queued buffers, flushes
// the remaining audio and leaves. The call therefore blocks until all audio has been recognised.
QString StreamingAsrManager::finish()
{
    m_logger.info(QStringLiteral("Finishing streaming ASR..."));
    m_input->finish();
    {
        std::lock_guard threadLock(m_threadMutex);
        if (m_thread.joinable())
            m_thread.join();
    }
    QString text;
    {
        std::lock_guard asrLock(m_asrMutex);
        std::lock_guard lock(m_mutex);
        // The final text is rebuilt from the tokens of all windows in one pass instead of joining
        // the texts of single windows. The transcripts serve only when there is no recogniser or
        // no token.
        if (m_asrManager && !m_accumulatedTokens.empty())
            text = m_asrManager->processTranscriptionResult(m_accumulatedTokens, {}, {}, {}, 0, {}, 0).text;
        else
            text = m_confirmedTranscript + m_volatileTranscript;
    }
    m_logger.info(QStringLiteral("Final transcription: %1 characters").arg(text.size()));
    return text;
}

// Starts the sample timeline again at zero without stopping the thread. Buffers still waiting in
// m_input are kept and become the beginning of the new timeline.
void StreamingAsrManager::reset()
{
    // Waits for a window under way; windows cut before this point are not applied afterwards.
    std::lock_guard asrLock(m_asrMutex);
    std::shared_ptr<AsrManager> asr;
    AudioSource source;
    {
        std::lock_guard lock(m_mutex);
        m_volatileTranscript.clear();
        m_confirmedTranscript.clear();
        m_processedChunks = 0;
        m_startTime = std::chrono::system_clock::now();
        m_sampleBuffer = {};
        m_bufferStartIndex = 0;
        m_nextWindowCenterStart = 0;
        // Marks every window cut earlier as stale: processWindow() and both window loops compare
        // their saved number with this one.
        ++m_generation;
        asr = m_asrManager;
        source = m_audioSource;
    }
    if (asr)
        asr->resetDecoderState(source);
    {
        std::lock_guard lock(m_mutex);
        m_segmentIndex = 0;
        m_lastProcessedFrame = 0;
        m_accumulatedTokens.clear();
    }
    m_logger.info(QStringLiteral("StreamingAsrManager reset for source: %1").arg(audioSourceName(source)));
}

void StreamingAsrManager::cancel()
{
    // Queued buffers are dropped and the waiting thread wakes, but it is not joined here.
    m_input->cancel();
    std::shared_ptr<StreamingUpdateChannel> updates;
    {
        std::lock_guard lock(m_mutex);
        updates = m_updates;
    }
    // Finished outside m_mutex. Readers still receive the updates already queued and then see the
    // end.
    if (updates)
        updates->finish();
    m_logger.info(QStringLiteral("StreamingAsrManager cancelled"));
}

QString StreamingAsrManager::volatileTranscript() const
{
    std::lock_guard lock(m_mutex);
    return m_volatileTranscript;
}

QString StreamingAsrManager::confirmedTranscript() const
{
    std::lock_guard lock(m_mutex);
    return m_confirmedTranscript;
}

AudioSource StreamingAsrManager::source() const
{
    std::lock_guard lock(m_mutex);
    return m_audioSource;
}

// All values are taken under one lock, so they belong to the same moment.
StreamingAsrManager::WindowState StreamingAsrManager::windowState() const
{
    std::lock_guard lock(m_mutex);
    return {m_nextWindowCenterStart,
            m_bufferStartIndex,
            int64_t(m_sampleBuffer.size()),
            m_segmentIndex,
            m_lastProcessedFrame,
            m_processedChunks,
            std::vector<int64_t>(m_accumulatedTokens.begin(), m_accumulatedTokens.end()),
            m_recognitionSeconds};
}

// Turns frame numbers counted from the window's start into numbers counted from the stream's
// start. For a window that starts three frames' worth of samples into the stream, local frame 5
// becomes 8. The division drops a partial frame.
std::vector<int> StreamingAsrManager::applyGlobalFrameOffset(std::vector<int> timestamps, int64_t windowStartSample)
{
    const int64_t offset = windowStartSample / ASRConstants::samplesPerEncoderFrame;
    if (timestamps.empty() || offset == 0)
        return timestamps;
    for (int &t : timestamps)
        t = int(t + offset);
    return timestamps;
}

// ---- the recogniser thread ----

void StreamingAsrManager::run()
{
    m_logger.info(QStringLiteral("Recognition task started, waiting for audio..."));
    // next() gives no value once the input is finished and drained, or cancelled; that ends the
    // loop.
    while (auto buffer = m_input->next()) {
        std::vector<float> samples;
        try {
            samples = m_audioConverter.resampleBuffer(*buffer);
        } catch (const std::exception &e) {
            const auto wrapped = StreamingAsrError::audioBufferProcessingFailed(StreamingAsrError::describe(e));
            m_logger.error(QStringLiteral("Audio buffer processing error: ") + wrapped.errorDescription());
            // A buffer that cannot be converted is skipped and the stream goes on with the next
            // one. Its samples take no place on the timeline.
            attemptErrorRecovery(&wrapped, wrapped.errorDescription());
            continue;
        }
        appendSamplesAndProcess(samples);
    }
    bool shuttingDown;
    {
        std::lock_guard lock(m_mutex);
        shuttingDown = m_shuttingDown;
    }
    // Audio too short for a full window is still waiting at this point; it is recognised unless
    // the object is being destroyed.
    if (!shuttingDown)
        flushRemaining();
    m_logger.info(QStringLiteral("Recognition task completed"));
}

// Cuts as many full windows as the buffered audio allows. Positions are absolute sample indices:
// the buffer covers [S, T), and a window is L samples of left context, a centre of C from N, and R
// of right context. With C=10, L=10 and R=2, the first window is [0, 12), the second [0, 22) and
// the third [10, 32).
void StreamingAsrManager::appendSamplesAndProcess(const std::vector<float> &samples)
{
    std::unique_lock lock(m_mutex);
    m_sampleBuffer.insert(m_sampleBuffer.end(), samples.begin(), samples.end());
    while (!m_shuttingDown) {
        const int64_t C = m_config.chunkSamples(), L = m_config.leftContextSamples(),
                      R = m_config.rightContextSamples();
        const int64_t N = m_nextWindowCenterStart, S = m_bufferStartIndex;
        const int64_t T = S + int64_t(m_sampleBuffer.size());
        // The centre must be followed by its full right context; otherwise the samples wait for
        // more audio.
        if (T < N + C + R)
            return;
        const int64_t windowStart = std::max<int64_t>(0, N - L);
        const int64_t windowEnd = N + C + R;
        // From here the absolute bounds become offsets into the buffer, whose first element is
        // sample S.
        const int64_t i = std::max<int64_t>(0, windowStart - S);
        const int64_t j = windowEnd - S;
        if (!(j <= int64_t(m_sampleBuffer.size()) && i < j))
            return;
        // Into storage kept from window to window (only this thread touches it).
        m_window.assign(m_sampleBuffer.begin() + i, m_sampleBuffer.begin() + j);
        // Saved under the same lock as the copied samples, so a reset at any moment after the
        // unlock is noticed.
        const uint64_t generation = m_generation;
        // Recognition is slow and processWindow() takes m_mutex itself, so the lock cannot stay
        // held across the call.
        lock.unlock();
        m_logger.debug(QStringLiteral("Recognizing window [%1, %2)").arg(windowStart).arg(windowEnd));
        processWindow(m_window, windowStart, generation);
        lock.lock();
        // A reset while the window ran starts the indices afresh: nothing to advance.
        if (generation != m_generation)
            continue;
        // Moves on by the centre only, so neighbouring windows overlap by their context. A window
        // whose recognition failed is passed over too, not tried again.
        m_nextWindowCenterStart += C;
        trimLocked();
    }
}

// Recognises what is left after the input has ended, when no right context will arrive. The last
// centre may be short: with C=10, L=10, N=20 and T=25 its length is 5 and the window is [10, 25).
// The loop ends when N reaches T.
void StreamingAsrManager::flushRemaining()
{
    std::unique_lock lock(m_mutex);
    while (!m_shuttingDown) {
        const int64_t C = m_config.chunkSamples(), L = m_config.leftContextSamples();
        const int64_t N = m_nextWindowCenterStart, S = m_bufferStartIndex;
        const int64_t T = S + int64_t(m_sampleBuffer.size());
        if (!(N < T))
            return;
        const int64_t length = std::min(C, T - N);
        const int64_t windowStart = std::max<int64_t>(0, N - L);
        const int64_t windowEnd = N + length;
        const int64_t i = std::max<int64_t>(0, windowStart - S);
        // Never below i, so an empty range fails the next check and does not reach assign() with
        // reversed bounds.
        const int64_t j = std::max(windowEnd - S, i);
        if (!(j <= int64_t(m_sampleBuffer.size()) && i < j))
            return;
        // Into storage kept from window to window (only this thread touches it).
        m_window.assign(m_sampleBuffer.begin() + i, m_sampleBuffer.begin() + j);
        const uint64_t generation = m_generation;
        lock.unlock();
        m_logger.debug(QStringLiteral("Recognizing window [%1, %2)").arg(windowStart).arg(windowEnd));
        processWindow(m_window, windowStart, generation);
        lock.lock();
        if (generation != m_generation)
            continue;
        m_nextWindowCenterStart += length;
        trimLocked();
    }
}

// Drops samples that no later window can need, which keeps the buffer bounded on a long stream.
// The caller holds m_mutex. With a left context of 10 and the next centre at 20, everything before
// sample 10 goes; if the buffer began at 0, it now begins at 10.
void StreamingAsrManager::trimLocked()
{
    const int64_t keep = std::max<int64_t>(0, m_nextWindowCenterStart - m_config.leftContextSamples());
    const int64_t drop = std::max<int64_t>(0, keep - m_bufferStartIndex);
    if (drop > 0 && int64_t(m_sampleBuffer.size()) >= drop) {
        m_sampleBuffer.erase(m_sampleBuffer.begin(), m_sampleBuffer.begin() + drop);
        // Must move together with the erase, since start index plus size is the stream position
        // used everywhere else.
        m_bufferStartIndex += drop;
    }
}

// Must be called without m_mutex. Returns false when a reset has made the window stale, in which
// case its result is not applied.
bool StreamingAsrManager::processWindow(const std::vector<float> &window, int64_t windowStartSample,
                                        uint64_t generation)
{
    // Taken before the generation check, so a reset either finishes first and is seen below, or
    // waits until this window is done.
    std::unique_lock asrLock(m_asrMutex);
    std::shared_ptr<AsrManager> asr;
    std::vector<int> previousTokens;
    AudioSource source;
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation)
            return false;
        if (!m_asrManager)
            return true;
        // Copied out so that the recogniser can run without m_mutex, leaving the getters free
        // meanwhile.
        asr = m_asrManager;
        previousTokens = m_accumulatedTokens;
        source = m_audioSource;
    }

    const auto t0 = std::chrono::steady_clock::now();
    AsrManager::StreamingResult chunk;
    try {
        chunk = asr->transcribeStreamingChunk(window, source, previousTokens);
    } catch (const std::exception &e) {
        {
            std::lock_guard lock(m_mutex);
            m_recognitionSeconds += secondsSince(t0);
        }
        // Recovery locks m_asrMutex itself, so it has to be released first.
        asrLock.unlock();
        const auto wrapped = StreamingAsrError::modelProcessingFailed(StreamingAsrError::describe(e));
        m_logger.error(QStringLiteral("Model processing error: ") + wrapped.errorDescription());
        attemptErrorRecovery(&wrapped, wrapped.errorDescription());
        return true;
    }
    const double recognition = secondsSince(t0);
    const std::vector<int> global = applyGlobalFrameOffset(chunk.timestamps, windowStartSample);

    StreamingTranscriptionUpdate update;
    std::shared_ptr<StreamingUpdateChannel> updates;
    {
        std::lock_guard lock(m_mutex);
        m_recognitionSeconds += recognition;
        if (generation != m_generation)
            return false;
        m_accumulatedTokens.insert(m_accumulatedTokens.end(), chunk.tokens.begin(), chunk.tokens.end());
        // The maximum keeps the last frame from going backwards when a window yields earlier
        // frames than the one before.
        if (!global.empty())
            m_lastProcessedFrame =
                std::max<int64_t>(m_lastProcessedFrame, *std::max_element(global.begin(), global.end()));
        ++m_segmentIndex;
        const double processingTime = secondsSince(t0);
        ++m_processedChunks;
        // Takes the stream-wide frames, not the window's own, together with the tokens of this
        // window alone.
        const ASRResult result =
            asr->processTranscriptionResult(chunk.tokens, global, chunk.confidences, {}, 0, window, processingTime);
        m_logger.debug(QStringLiteral("Chunk %1: '%2' (%3s)") .arg(m_processedChunks).arg(result.text).arg(processingTime, 0, 'f', 3));
        updateTranscriptionState(result);

        update.text = result.text;
        // Uses the same test as updateTranscriptionState(), under the same lock, so the update and
        // the transcripts agree on the decision.
        update.isConfirmed = isConfirmable(result.confidence);
        update.confidence = result.confidence;
        update.timestamp = std::chrono::system_clock::now();
        update.tokenIds.assign(chunk.tokens.begin(), chunk.tokens.end());
        update.tokenTimings = result.tokenTimings.value_or(std::vector<TokenTiming>{});
        updates = m_updates;
    }
    // Published after m_mutex is released, so a reader woken by the update can call the getters at
    // once.
    if (updates)
        updates->yield(std::move(update));
    return true;
}

// The caller holds m_mutex. Start index plus buffer size counts all samples since the start or the
// last reset, trimmed ones included: 160,000 samples make 10 s of context. Both limits are
// inclusive.
bool StreamingAsrManager::isConfirmable(float confidence) const
{
    const double contextSeconds = double(m_bufferStartIndex + int64_t(m_sampleBuffer.size())) / 16000.0;
    return contextSeconds >= m_config.minContextForConfirmation && double(confidence) >= m_config.confirmationThreshold;
}

// The caller holds m_mutex. A confirmable result promotes the previous volatile text, not its own:
// with "A" volatile and nothing confirmed, a confident "B" leaves "A" confirmed and "B" volatile.
// Otherwise the new text just replaces the volatile one and the confirmed text stays.
void StreamingAsrManager::updateTranscriptionState(const ASRResult &result)
{
    const double contextSeconds = double(m_bufferStartIndex + int64_t(m_sampleBuffer.size())) / 16000.0;
    const bool hasContext = contextSeconds >= m_config.minContextForConfirmation;
    if (isConfirmable(result.confidence)) {
        if (!m_volatileTranscript.isEmpty())
            m_confirmedTranscript = m_confirmedTranscript.isEmpty()
                                        ? m_volatileTranscript
                                        : m_confirmedTranscript + QLatin1Char(' ') + m_volatileTranscript;
        m_volatileTranscript = result.text;
        m_logger.debug(QStringLiteral("CONFIRMED (%1, %2s context): promoted to confirmed; new volatile '%3'")
                                          .arg(decimal(result.confidence))
                                          .arg(contextSeconds, 0, 'f', 1)
                                          .arg(m_volatileTranscript));
    } else {
        m_volatileTranscript = result.text;
        const QString reason = hasContext ? QStringLiteral("low confidence")
                                          : QStringLiteral("insufficient context (%1s)").arg(contextSeconds, 0, 'f', 1);
        m_logger.debug(QStringLiteral("VOLATILE (%1): %2 - updated volatile '%3'") .arg(decimal(result.confidence),
                                                                                        reason, m_volatileTranscript));
    }
}

// ---- recovery ----

void StreamingAsrManager::attemptErrorRecovery(const StreamingAsrError *error, const QString &description)
{
    m_logger.warning(QStringLiteral("Attempting error recovery for: ") + description);
    if (!error) {
        resetDecoderForRecovery();
        return;
    }
    switch (error->code()) {
    case StreamingAsrError::Code::streamAlreadyExists:
        m_logger.error(QStringLiteral("Stream already exists - cannot recover automatically"));
        break;
    case StreamingAsrError::Code::audioBufferProcessingFailed:
        m_logger.info(QStringLiteral("Recovering from audio buffer error"));
        break;
    case StreamingAsrError::Code::audioConversionFailed:
        m_logger.info(QStringLiteral("Recovering from audio conversion error"));
        break;
    case StreamingAsrError::Code::modelProcessingFailed:
        m_logger.info(QStringLiteral("Recovering from model processing error - resetting decoder state"));
        resetDecoderForRecovery();
        break;
    case StreamingAsrError::Code::invalidConfiguration:
        m_logger.error(QStringLiteral("Configuration error cannot be recovered automatically"));
        break;
    case StreamingAsrError::Code::modelsNotLoaded:
        m_logger.error(QStringLiteral("Models not loaded - cannot recover automatically"));
        break;
    case StreamingAsrError::Code::bufferOverflow:
        m_logger.info(QStringLiteral("Buffer overflow handled automatically"));
        break;
    }
}

// Tries the cheap remedy first, clearing the decoder state, and builds a new recogniser only if
// that throws. The caller must not hold m_asrMutex; it stays locked throughout, so no window runs
// on a recogniser that is being replaced. Standard exceptions are logged here and not passed on,
// so the recogniser thread survives them.
void StreamingAsrManager::resetDecoderForRecovery()
{
    std::lock_guard asrLock(m_asrMutex);
    std::shared_ptr<AsrManager> asr;
    AudioSource source;
    {
        std::lock_guard lock(m_mutex);
        asr = m_asrManager;
        source = m_audioSource;
    }
    if (!asr)
        return;
    try {
        asr->resetDecoderState(source);
        m_logger.info(QStringLiteral("Successfully reset decoder state during error recovery"));
        return;
    } catch (const std::exception &e) {
        m_logger.error(QStringLiteral("Failed to reset decoder state during recovery: ") +
                                      StreamingAsrError::describe(e));
    }
    try {
        const AsrModels models = m_loader();
        auto rebuilt = std::make_shared<AsrManager>(m_config.asrConfig());
        // Initialised before it is stored, so if loading fails the previous recogniser stays in
        // place.
        rebuilt->initialize(models);
        {
            std::lock_guard lock(m_mutex);
            m_asrManager = std::move(rebuilt);
        }
        m_logger.info(QStringLiteral("Successfully reinitialized ASR manager during error recovery"));
    } catch (const std::exception &e) {
        m_logger.error(QStringLiteral("Failed to reinitialize ASR manager during recovery: ") +
                                      StreamingAsrError::describe(e));
    }
}

} // namespace sonavex
