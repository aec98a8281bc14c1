#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace talvoro::platform {

// Replaces the file at `path` by `data` in one step (a temporary file beside it, renamed into
// place), so a failed write leaves an earlier file whole. Returns the error's description
// when it could not. With ownerOnly the new file is readable and writable by its owner only
// (0600), whatever the file it replaces allowed.
std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &data, bool ownerOnly = false);

} // namespace talvoro::platform
