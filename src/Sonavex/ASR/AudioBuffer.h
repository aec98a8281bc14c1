#pragma once
// A fixed-capacity ring of mono float samples: a producer appends pieces of any length, a
// consumer takes chunks of a chosen size. When an append finds too little room, the oldest
// unread samples make way; every sample of the append stays. Thread-safe: each operation runs
// alone under the buffer's lock and none of them waits for anything else.

#include "Sonavex/Shared/AppLogger.h"
#include "Sonavex/Shared/SonavexErrors.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace sonavex {

class AudioBufferError : public SonavexError {
public:
    enum class Code { bufferOverflow };
    static AudioBufferError bufferOverflow() { return AudioBufferError(); }
    Code code() const { return Code::bufferOverflow; }

private:
    AudioBufferError()
        : SonavexError(QStringLiteral("Audio buffer overflow - not enough space for new samples"))
    {}
};

class AudioBuffer {
public:
    // At most this many takes are remembered.
    static constexpr size_t historyLimit = 10;

    // A capacity below 1 is taken as 1.
    explicit AudioBuffer(int64_t capacity);

    // Throws AudioBufferError when one call brings more samples than the whole capacity; the
    // buffer is then unchanged.
    void append(const std::vector<float> &samples);
    // Exactly `size` samples, oldest first, or none (nothing taken) when fewer are unread or
    // the size is negative.
    std::optional<std::vector<float>> getChunk(int64_t size);
    // As getChunk; with allowPartial, fewer unread samples than requested (but at least one)
    // are all taken.
    std::optional<std::vector<float>> getChunkWithPartial(int64_t requestedSize, bool allowPartial = false);
    std::vector<float> peekAvailable() const;
    int64_t availableSamples() const;
    void clear();
    // Percent of the capacity that is unread.
    float utilization() const;

    int64_t capacity() const { return m_capacity; }
    // Ring positions, for tests.
    int64_t readPosition() const;
    int64_t writePosition() const;
    size_t historyCount() const;

private:
    struct ChunkInfo {
        int64_t startSample; // ring slot where the take began
        int64_t endSample;   // ring slot after it
        std::chrono::system_clock::time_point timestamp;
    };
    std::vector<float> copyLocked(int64_t count) const;
    std::optional<std::vector<float>> getChunkLocked(int64_t size);
    void recordLocked(int64_t start, int64_t end);

    const AppLogger m_logger{QStringLiteral("AudioBuffer")};
    const int64_t m_capacity;
    mutable std::mutex m_mutex;
    std::vector<float> m_buffer;
    int64_t m_writePosition = 0;
    int64_t m_readPosition = 0;
    int64_t m_count = 0;
    std::deque<ChunkInfo> m_processedChunks;
};

} // namespace sonavex
