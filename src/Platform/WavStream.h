#pragma once

#include "Platform/AudioFileInfo.h"

#include <QFile>
#include <QIODevice>
#include <QString>

#include <optional>

namespace talvoro::platform {

// Random access to the frames of a 16-bit PCM WAV file through its own file handle: only the
// bytes asked for are read, so a recording of hours costs no more memory than a short one.
class WavFrameReader {
public:
    // False with the reason in `error` when the file cannot be opened or is no 16-bit PCM WAV.
    bool open(const QString &path, QString *error = nullptr);
    const WavLayout &layout() const { return m_layout; }
    qint64 frameCount() const { return m_frames; }
    // The first channel's value at `frame` as a float in [-1, 1] (value / 32767, limited);
    // nothing when the frame lies past the end or cannot be read.
    std::optional<float> firstChannelAt(qint64 frame);

private:
    QFile m_file;
    WavLayout m_layout;
    qint64 m_frames = 0;
};

// The sample bytes of a 16-bit PCM WAV file as a random-access device that reads from the file
// as it is read (for an audio sink): position 0 is the first sample, size() the data length.
class WavDataDevice final : public QIODevice {
public:
    explicit WavDataDevice(QObject *parent = nullptr) : QIODevice(parent) {}
    // Opens the file read-only; false with the reason in `error` otherwise.
    bool openFile(const QString &path, QString *error = nullptr);
    const WavLayout &layout() const { return m_layout; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_layout.dataBytes; }
    bool seek(qint64 pos) override;
    bool atEnd() const override { return pos() >= size(); }
    void close() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile m_file;
    WavLayout m_layout;
};

} // namespace talvoro::platform
