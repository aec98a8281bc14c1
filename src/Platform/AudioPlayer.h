#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace talvoro::platform {

// Plays one 16-bit PCM WAV file on the default output device. Positions are in seconds from
// the start of the file; main thread only.
class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    // Opens the file; false with the reason in `error` when it is no playable WAV file.
    virtual bool load(const QString &path, QString *error) = 0;
    virtual double duration() const = 0;
    virtual double currentTime() const = 0;
    // Any value: a position past the end plays nothing, a negative one counts as the start.
    virtual void setCurrentTime(double seconds) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
};

using AudioPlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;

class PulseContext;

// A player on a stream of the program's sound-server connection, fed from the file as it plays.
std::unique_ptr<AudioPlayer> makePulseAudioPlayer(std::shared_ptr<PulseContext> pulse);

} // namespace talvoro::platform
