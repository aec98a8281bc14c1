#pragma once

#include <QString>

#include <optional>

namespace talvoro::platform {

// The length in seconds of a PCM WAV file (RIFF "fmt " and "data" chunks), or nothing when
// the file is missing or not such a file. A data chunk longer than the file (a recording
// whose header was not finished) counts up to the end of the file.
std::optional<double> wavDurationSeconds(const QString &path);

} // namespace talvoro::platform
