#pragma once

#include "Platform/Expected.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace talvoro::platform {

// The length in seconds of a PCM WAV file (RIFF "fmt " and "data" chunks), or nothing when
// the file is missing or not such a file. A data chunk longer than the file (a recording
// whose header was not finished) counts up to the end of the file.
std::optional<double> wavDurationSeconds(const QString &path);

// The samples of a 16-bit PCM WAV file as floats in [-1, 1] (value / 32767, limited), the
// channels mixed to one. The chunks are walked as RIFF lays them out, so "LIST" and other
// chunks before the samples are skipped; a data chunk longer than the file counts up to the
// end of the file, and a last odd byte is dropped. Fails with a text naming the file.
Expected<std::vector<float>, QString> readWavSamples(const QString &path);
// The same over the bytes of a file already read; name is used in the error text.
Expected<std::vector<float>, QString> decodeWavSamples(const QByteArray &bytes, const QString &name);

} // namespace talvoro::platform
