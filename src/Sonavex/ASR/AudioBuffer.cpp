#include "Sonavex/ASR/AudioBuffer.h"

#include <algorithm>

namespace sonavex {

AudioBuffer::AudioBuffer(int64_t capacity)
    : m_capacity(std::max<int64_t>(1, capacity)),
      m_buffer(size_t(m_capacity), 0.0f)
{}

void AudioBuffer::append(const std::vector<float> &samples)
{
    std::lock_guard lock(m_mutex);
    const int64_t n = int64_t(samples.size());
    if (n > m_capacity)
        throw AudioBufferError::bufferOverflow();
    const int64_t excess = std::max<int64_t>(0, m_count + n - m_capacity);
    for (float sample : samples) {
        m_buffer[size_t(m_writePosition)] = sample;
        m_writePosition = (m_writePosition + 1) % m_capacity;
    }
    if (excess == 0) {
        m_count += n;
        return;
    }
    // Only the excess oldest samples go: the buffer is full, its newest samples are this call's.
    m_logger.debug(QStringLiteral("Buffer overflow: discarded %1 oldest samples").arg(excess));
    m_count = m_capacity;
    m_readPosition = m_writePosition;
}

std::vector<float> AudioBuffer::copyLocked(int64_t count) const
{
    std::vector<float> out;
    out.reserve(size_t(count));
    int64_t position = m_readPosition;
    for (int64_t k = 0; k < count; ++k) {
        out.push_back(m_buffer[size_t(position)]);
        position = (position + 1) % m_capacity;
    }
    return out;
}

void AudioBuffer::recordLocked(int64_t start, int64_t end)
{
    m_processedChunks.push_back({start, end, std::chrono::system_clock::now()});
    while (m_processedChunks.size() > historyLimit)
        m_processedChunks.pop_front();
}

std::optional<std::vector<float>> AudioBuffer::getChunk(int64_t size)
{
    std::lock_guard lock(m_mutex);
    return getChunkLocked(size);
}

std::optional<std::vector<float>> AudioBuffer::getChunkLocked(int64_t size)
{
    if (size < 0 || m_count < size) {
        m_logger.debug(QStringLiteral("getChunk: %1 samples requested, %2 available: refused").arg(size).arg(m_count));
        return std::nullopt;
    }
    std::vector<float> chunk = copyLocked(size);
    const int64_t old = m_readPosition;
    m_readPosition = (m_readPosition + size) % m_capacity;
    m_count -= size;
    recordLocked(old, m_readPosition);
    m_logger.debug(QStringLiteral("getChunk: %1 samples from slot %2 to %3, %4 remaining") .arg(size).arg(old).arg(m_readPosition).arg(m_count));
    return chunk;
}

std::optional<std::vector<float>> AudioBuffer::getChunkWithPartial(int64_t requestedSize, bool allowPartial)
{
    std::lock_guard lock(m_mutex);
    if (requestedSize >= 0 && m_count < requestedSize) {
        if (!allowPartial || m_count == 0) {
            m_logger.debug(
                QStringLiteral("getChunkWithPartial: %1 requested, %2 available, partial %3: refused")
                                   .arg(requestedSize)
                                   .arg(m_count)
                                   .arg(allowPartial ? QStringLiteral("allowed") : QStringLiteral("not allowed")));
            return std::nullopt;
        }
        std::vector<float> chunk = copyLocked(m_count);
        const int64_t old = m_readPosition;
        m_readPosition = m_writePosition;
        m_count = 0;
        recordLocked(old, m_readPosition);
        m_logger.debug(QStringLiteral("getChunkWithPartial: partial chunk of %1 samples").arg(chunk.size()));
        return chunk;
    }
    return getChunkLocked(requestedSize);
}

std::vector<float> AudioBuffer::peekAvailable() const
{
    std::lock_guard lock(m_mutex);
    return copyLocked(m_count);
}

int64_t AudioBuffer::availableSamples() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

void AudioBuffer::clear()
{
    std::lock_guard lock(m_mutex);
    m_writePosition = 0;
    m_readPosition = 0;
    m_count = 0;
    m_processedChunks = {};
}

float AudioBuffer::utilization() const
{
    std::lock_guard lock(m_mutex);
    return float(m_count) / float(m_capacity) * 100.0f;
}

int64_t AudioBuffer::readPosition() const
{
    std::lock_guard lock(m_mutex);
    return m_readPosition;
}

int64_t AudioBuffer::writePosition() const
{
    std::lock_guard lock(m_mutex);
    return m_writePosition;
}

size_t AudioBuffer::historyCount() const
{
    std::lock_guard lock(m_mutex);
    return m_processedChunks.size();
}

} // namespace sonavex
