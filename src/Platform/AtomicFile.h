#pragma once

#include <QByteArray>
#include <QString>

#include "Platform/Expected.h"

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

// Why a file of our own could not be read.
struct FileReadError {
    enum class Kind {
        Missing,        // nothing at the path
        NotRegularFile, // a symbolic link, a folder, a FIFO, a device or a socket at the path
        TooLarge,       // more bytes than the reader takes
        Unreadable,     // the system refused to open or read it
    };
    Kind kind = Kind::Unreadable;
    QString path;
    QString reason; // "is a FIFO", "is larger than 65536 bytes", "cannot be read: Permission denied"
    // "<path> <reason>"
    QString message() const { return path + QLatin1Char(' ') + reason; }
};

// The whole of a file the program keeps in its data or config folders (the settings, lists,
// side files) or that a chosen path names: opened without following a symbolic link at that
// name and without blocking (a FIFO or a device there is refused at once, never waited on), and
// read only when it is a regular file of at most maximumBytes bytes.
Expected<QByteArray, FileReadError> readRegularFile(const QString &path, qint64 maximumBytes);

} // namespace talvoro::platform
