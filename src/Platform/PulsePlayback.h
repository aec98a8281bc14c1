#pragma once

#include <QString>

#include <functional>
#include <memory>

struct pa_stream;
struct pa_operation;

namespace talvoro::platform {

class PulseContext;

// One playback stream at a time on the program's connection to the sound server, to its default
// output: 16-bit little-endian PCM, fed from a source function on the connection's event thread.
// Once the source is spent the stream plays out what it holds and ends by itself; a stop ends
// it at once. Every member is called inside a PulseContext::Locker of the connection (the source
// and the end callback run under it too), the destructor excepted.
class PulsePlayback {
public:
    // Fills `data` with up to `bytes` bytes (whole frames) and answers how many; 0 at the end.
    using Source = std::function<qint64(char *data, qint64 bytes)>;
    // After the stream ended by itself (played out, or lost with the server): the bytes of the
    // stream that were played.
    using Ended = std::function<void(qint64 playedBytes)>;

    struct Format {
        int sampleRate = 0;
        int channels = 0;
    };

    PulsePlayback(std::shared_ptr<PulseContext> pulse, QByteArray mediaName, QByteArray mediaRole);
    // Ends the stream under way (takes the lock itself).
    ~PulsePlayback();
    PulsePlayback(const PulsePlayback &) = delete;
    PulsePlayback &operator=(const PulsePlayback &) = delete;

    PulseContext &pulse() const { return *m_pulse; }

    // Ends the stream under way and starts another. Connects when not connected: the lock must
    // be held once only. False with the reason in `error` when the server cannot be reached or
    // refuses the stream.
    bool startLocked(const Format &format, Source source, Ended ended, QString *error);
    // Ends the stream at once, dropping what it holds.
    void stopLocked();
    // Whether a stream exists (playing or paused).
    bool isActiveLocked() const { return m_stream != nullptr; }
    bool isPausedLocked() const { return m_stream && m_paused; }
    void setPausedLocked(bool paused);
    // The bytes of the stream under way that were played so far (at most those written); 0
    // without one.
    qint64 playedBytesLocked();

private:
    void releaseLocked();
    void endLocked(qint64 playedBytes);
    void applyPauseLocked();
    void feedLocked(size_t bytes);
    static void onState(pa_stream *stream, void *userdata);
    // A stream given up on while the server was still making it.
    static void onAbandonedState(pa_stream *stream, void *);
    static void onWrite(pa_stream *stream, size_t bytes, void *userdata);
    static void onDrained(pa_stream *stream, int success, void *userdata);

    std::shared_ptr<PulseContext> m_pulse;
    const QByteArray m_mediaName;
    const QByteArray m_mediaRole;
    pa_stream *m_stream = nullptr;
    pa_operation *m_drain = nullptr;
    Source m_source;
    Ended m_ended;
    qint64 m_frameBytes = 0;
    qint64 m_bytesPerSecond = 0;
    qint64 m_written = 0;
    qint64 m_lastPlayed = 0; // as last read: the server's clock goes with a lost stream
    bool m_paused = false;
    bool m_sourceSpent = false;
};

} // namespace talvoro::platform
