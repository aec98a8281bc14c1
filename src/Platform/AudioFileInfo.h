#pragma once

#include "Platform/Expected.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class QIODevice;

namespace talvoro::platform {

// Where the samples of a RIFF/WAVE file lie and how they are laid out ("fmt " chunk fields).
struct WavLayout {
    quint16 format = 0;
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint32 byteRate = 0;
    quint16 bitsPerSample = 0;
    qint64 dataOffset = -1;
    qint64 dataBytes = 0;
};

// The layout of the WAV file open in `file` (random access), read from its chunk headers
// only; nothing when it is no WAV file. A data chunk longer than the file counts up to its end.
std::optional<WavLayout> readWavLayout(QIODevice &file);

// The length in seconds of a PCM WAV file (RIFF "fmt " and "data" chunks), or nothing when
// the file is missing or not such a file. A data chunk longer than the file (a recording
// whose header was not finished) counts up to the end of the file.
std::optional<double> wavDurationSeconds(const QString &path);

// The samples of a 16 kHz 16-bit PCM WAV file as floats in [-1, 1] (value / 32767, limited), the
// channels mixed to one. The chunks are walked as RIFF lays them out, so "LIST" and other
// chunks before the samples are skipped; a data chunk longer than the file counts up to the
// end of the file, and a last odd byte is dropped. Fails with a text naming the file.
Expected<std::vector<float>, QString> readWavSamples(const QString &path);
// The same over the bytes of a file already read; name is used in the error text.
Expected<std::vector<float>, QString> decodeWavSamples(const QByteArray &bytes, const QString &name);

} // namespace talvoro::platform
