#pragma once

#include <QString>

#include <optional>

namespace talvoro::RecordingFiles {

// The local path of a record's recording when its stored address (the file URL text its
// writers store) may be removed with the record: a "file:" URL naming a regular file, not a
// symbolic link, that lies inside `recordingsFolder` (after resolving links of both).
// Anything else (no URL, another scheme, a folder, a file elsewhere, a missing file) gives
// nothing, so a damaged or foreign address never removes a file outside the folder.
std::optional<QString> removableRecording(const QString &recordingsFolder, const QString &audioFileURL);

// Whether something exists at the path of a stored "file:" URL (the history card's test
// before it shows the player).
bool recordingExists(const std::optional<QString> &audioFileURL);

} // namespace talvoro::RecordingFiles
