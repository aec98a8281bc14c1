#include "Platform/AtomicFile.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvoro::platform {

std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &data, bool ownerOnly)
{
    return writeFileAtomically(
        path, [&](const FileChunkWriter &write) -> std::optional<QString> {
            write(data);
            return std::nullopt; // the writer's own failure, if any
        },
        ownerOnly);
}

std::optional<QString> writeFileAtomically(const QString &path,
                                           const std::function<std::optional<QString>(const FileChunkWriter &)> &produce,
                                           bool ownerOnly)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Set on the temporary file, before any byte is in it.
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    std::optional<QString> writeError;
    const FileChunkWriter write = [&](const QByteArray &chunk) {
        if (writeError)
            return false;
        if (file.write(chunk) != chunk.size()) {
            writeError = file.errorString();
            return false;
        }
        return true;
    };
    std::optional<QString> failure = produce(write);
    if (!failure)
        failure = writeError;
    if (failure) {
        file.cancelWriting();
        return failure;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

QString fileKindName(unsigned mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    return QStringLiteral("something other than a regular file");
}

namespace {

QString systemReason(const char *what, int error)
{
    return QStringLiteral("cannot be %1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

int openWithoutFollowing(const QByteArray &native)
{
    int fd;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

QString otherOwner(const struct stat &info)
{
    return QStringLiteral("is a symbolic link to another user's file (uid %1)").arg(qulonglong(info.st_uid));
}

// Where the symbolic link at `native` leads when that is a regular file of the user's own (every
// link on the way followed); otherwise nothing, with the reason in `reason` ("is a symbolic link
// to a FIFO"). The target is examined before anything opens it, so a device behind a link is never
// opened.
std::optional<QByteArray> userLinkTarget(const QByteArray &native, QString &reason)
{
    char *const resolved = ::realpath(native.constData(), nullptr);
    if (!resolved) {
        const int error = errno;
        if (error == ENOENT)
            reason = QStringLiteral("is a symbolic link to nothing");
        else if (error == ELOOP)
            reason = QStringLiteral("is a symbolic link in a loop of links");
        else
            reason = QStringLiteral("is a symbolic link that ") + systemReason("followed", error);
        return std::nullopt;
    }
    QByteArray target(resolved);
    std::free(resolved);
    struct stat info {};
    if (::stat(target.constData(), &info) != 0) {
        const int error = errno;
        reason = QStringLiteral("is a symbolic link that ") + systemReason("followed", error);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = QStringLiteral("is a symbolic link to ") + fileKindName(info.st_mode);
        return std::nullopt;
    }
    if (info.st_uid != ::geteuid()) {
        reason = otherOwner(info);
        return std::nullopt;
    }
    return target;
}

QString kindOfFile(mode_t mode)
{
    return QStringLiteral("is ") + fileKindName(mode);
}

} // namespace

std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &data, bool ownerOnly,
                                           LinkPolicy links)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat there {};
    if (native.isEmpty() || ::lstat(native.constData(), &there) != 0 || !S_ISLNK(there.st_mode))
        return writeFileAtomically(path, data, ownerOnly);
    if (links == LinkPolicy::Refuse)
        return QStringLiteral("it is a symbolic link");
    QString reason;
    const std::optional<QByteArray> target = userLinkTarget(native, reason);
    if (!target)
        return QStringLiteral("it ") + reason;
    // The file the link leads to is replaced; the link itself is not touched.
    return writeFileAtomically(QFile::decodeName(*target), data, ownerOnly);
}

Expected<QByteArray, FileReadError> readRegularFile(const QString &path, qint64 maximumBytes, LinkPolicy links)
{
    using Kind = FileReadError::Kind;
    const auto failure = [&path](Kind kind, QString reason) { return FileReadError{kind, path, std::move(reason)}; };
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return failure(Kind::Missing, QStringLiteral("is no path"));
    bool throughLink = false;
    int fd = openWithoutFollowing(native);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return failure(Kind::Missing, systemReason("opened", error));
        struct stat link {};
        if (error != ELOOP || ::lstat(native.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
            return failure(Kind::Unreadable, systemReason("opened", error));
        if (links == LinkPolicy::Refuse)
            return failure(Kind::NotRegularFile, QStringLiteral("is a symbolic link"));
        QString reason;
        const std::optional<QByteArray> target = userLinkTarget(native, reason);
        if (!target)
            return failure(Kind::NotRegularFile, reason);
        // Opened the same way: should the target have been swapped since, the checks below see it.
        fd = openWithoutFollowing(*target);
        if (fd < 0) {
            const int targetError = errno;
            return failure(Kind::Unreadable,
                           QStringLiteral("is a symbolic link to a file that ") + systemReason("opened", targetError));
        }
        throughLink = true;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return failure(Kind::Unreadable, systemReason("examined", errno));
    if (!S_ISREG(info.st_mode))
        return failure(Kind::NotRegularFile, throughLink ? QStringLiteral("is a symbolic link to ") + fileKindName(info.st_mode)
                                                         : kindOfFile(info.st_mode));
    if (throughLink && info.st_uid != ::geteuid())
        return failure(Kind::NotRegularFile, otherOwner(info));
    const QString tooLarge = QStringLiteral("is larger than %1 bytes").arg(maximumBytes);
    if (info.st_size > maximumBytes)
        return failure(Kind::TooLarge, tooLarge);
    // The size may change while it is read: never more than one byte past the bound.
    QByteArray bytes;
    bytes.resize(qsizetype(std::min<qint64>(maximumBytes, info.st_size) + 1));
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failure(Kind::Unreadable, systemReason("read", errno));
        if (got == 0)
            break;
        filled += got;
        if (filled == bytes.size() && filled <= maximumBytes)
            bytes.resize(std::min<qsizetype>(qsizetype(maximumBytes) + 1, filled * 2));
    }
    if (filled > maximumBytes)
        return failure(Kind::TooLarge, tooLarge);
    bytes.truncate(filled);
    return bytes;
}

std::optional<QString> writeOwnFile(const QString &path, const QByteArray &data)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return QStringLiteral("it is no path");
    int fd;
    // No O_TRUNC here: what is at the name is examined before anything of it changes.
    do {
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        struct stat there {};
        if (::lstat(native.constData(), &there) == 0 && !S_ISREG(there.st_mode))
            return QStringLiteral("it ") + kindOfFile(there.st_mode);
        return QStringLiteral("it ") + systemReason("opened", error);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return QStringLiteral("it ") + systemReason("examined", errno);
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("it ") + kindOfFile(info.st_mode);
    if (::ftruncate(fd, 0) != 0)
        return QStringLiteral("it ") + systemReason("emptied", errno);
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t put = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return QStringLiteral("it ") + systemReason("written", errno);
        written += put;
    }
    return std::nullopt;
}

} // namespace talvoro::platform
