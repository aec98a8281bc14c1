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

// What a symbolic link at a file's own name is taken for. Each caller chooses.
enum class LinkPolicy {
    // Refused: the files the program alone keeps in its data folder are never links.
    Refuse,
    // A file the user may have linked elsewhere (the settings file under a dotfile manager, the
    // autostart entry, a backup picked in the file dialog): a link that leads to a regular file
    // of the user's own (owned by the effective user) is read through, and a write replaces that
    // file in one step, the link kept. A link to anything else (a FIFO, a folder, a device,
    // another user's file, nothing, a loop of links) is refused.
    FollowUserLink,
};

// writeFileAtomically with a symbolic link at `path` taken as `links` says: with Refuse, a link
// there is refused; with FollowUserLink, the regular file of the user's own that it leads to is
// replaced (its temporary file beside it, in its own folder) and the link stays. A name that is
// no link is written as above. (The overloads without a policy leave a link to QSaveFile, which
// replaces whatever file the link leads to.)
std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &data, bool ownerOnly,
                                           LinkPolicy links);

// Writes `data` into a small file the program alone keeps in its data folder (a note beside the
// recordings), in place and at once: created when missing (0600), never written through a
// symbolic link or into anything but a regular file (a FIFO, a folder or a device at the name is
// refused without waiting on it). Returns why when it could not.
std::optional<QString> writeOwnFile(const QString &path, const QByteArray &data);

// What a file that is not a regular one is, by its mode (`st_mode`), to follow "is " or "is a
// symbolic link to ": "a folder", "a FIFO", "a socket", "a device", "a symbolic link".
QString fileKindName(unsigned mode);

// Why a file of our own could not be read.
struct FileReadError {
    enum class Kind {
        Missing,        // nothing at the path
        NotRegularFile, // a symbolic link (or, followed, one to anything but a regular file of the
                        // user's own), a folder, a FIFO, a device or a socket at the path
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
// read only when it is a regular file of at most maximumBytes bytes. With FollowUserLink a link
// at the name is followed to a regular file of the user's own, which is then opened and checked
// the same way.
Expected<QByteArray, FileReadError> readRegularFile(const QString &path, qint64 maximumBytes,
                                                    LinkPolicy links = LinkPolicy::Refuse);

} // namespace talvoro::platform
