#include "Platform/AtomicFile.h"

#include <QSaveFile>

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

} // namespace talvoro::platform
