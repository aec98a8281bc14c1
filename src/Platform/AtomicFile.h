#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace talvoro::platform {

// Replaces the file at `path` by `data` in one step (a temporary file beside it, renamed into
// place), so a failed write leaves an earlier file whole. Returns the error's description
// when it could not. With ownerOnly the new file is readable and writable by its owner only
// (0600), whatever the file it replaces allowed.
std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &data, bool ownerOnly = false);

// The same for data made piece by piece: `produce` hands each piece to the writer it is given
// (false once a write failed) and returns its own failure, if any; the file replaces the one at
// `path` only when every piece was written and `produce` succeeded; ownerOnly as above.
using FileChunkWriter = std::function<bool(const QByteArray &chunk)>;
std::optional<QString> writeFileAtomically(const QString &path,
                                           const std::function<std::optional<QString>(const FileChunkWriter &)> &produce,
                                           bool ownerOnly = false);

} // namespace talvoro::platform
