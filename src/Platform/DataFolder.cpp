#include "Platform/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace talvoro::platform {

namespace {

QString dataHome()
{
    // GenericDataLocation is $XDG_DATA_HOME, or ~/.local/share when it is unset.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

const QStringList sqliteCompanions = {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};

// The database a companion file belongs to ("default.store" for "default.store-wal").
QString groupOf(const QString &name, const QStringList &names)
{
    for (const QString &suffix : sqliteCompanions) {
        if (name.endsWith(suffix)) {
            const QString base = name.chopped(suffix.size());
            if (names.contains(base))
                return base;
        }
    }
    return name;
}

bool exists(const QString &path)
{
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

void merge(const QDir &from, const QDir &into, const QString &prefix, FolderMerge &result)
{
    const QStringList names =
        from.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList groups;
    for (const QString &name : names) {
        const QString group = groupOf(name, names);
        if (!groups.contains(group))
            groups.append(group);
    }
    for (const QString &group : groups) {
        QStringList members;
        for (const QString &name : names) {
            if (groupOf(name, names) == group)
                members.append(name);
        }
        const QFileInfo source(from.filePath(group));
        const QString target = into.filePath(group);
        if (members.size() == 1 && source.isDir() && !source.isSymLink() && QFileInfo(target).isDir()) {
            QDir sub(source.filePath());
            merge(sub, QDir(target), prefix + group + QLatin1Char('/'), result);
            from.rmdir(group); // only when it ended up empty
            continue;
        }
        // A database's name is taken also when the target has only a journal of that name.
        const bool taken =
            std::any_of(members.cbegin(), members.cend(),
                        [&](const QString &name) { return exists(into.filePath(name)); }) ||
            std::any_of(sqliteCompanions.cbegin(), sqliteCompanions.cend(),
                        [&](const QString &suffix) { return exists(into.filePath(group + suffix)); });
        if (taken) {
            for (const QString &name : members)
                result.kept.append(prefix + name);
            continue;
        }
        QStringList movedHere;
        for (const QString &name : members) {
            if (!QDir().rename(from.filePath(name), into.filePath(name)))
                break;
            movedHere.append(name);
        }
        if (movedHere.size() != members.size()) {
            // A database moves whole or not at all: what went over comes back.
            for (const QString &name : movedHere)
                QDir().rename(into.filePath(name), from.filePath(name));
            for (const QString &name : members)
                result.kept.append(prefix + name);
            continue;
        }
        for (const QString &name : members)
            result.moved.append(prefix + name);
    }
}

} // namespace

QString applicationDataFolder()
{
    return QDir(dataHome()).filePath(QStringLiteral("com.tamsek.Talvoro"));
}

QString earlierDataFolder()
{
    return QDir(dataHome()).filePath(QStringLiteral("com.tamsek.talvoro"));
}

FolderMerge mergeFolderInto(const QString &from, const QString &into)
{
    FolderMerge result;
    const QFileInfo source(from);
    if (!source.isDir())
        return result;
    if (!QDir().mkpath(into))
        return result;
    if (source.canonicalFilePath() == QFileInfo(into).canonicalFilePath())
        return result;
    merge(QDir(from), QDir(into), QString(), result);
    QDir().rmdir(from);
    return result;
}

bool makeOwnerOnlyFolder(const QString &path)
{
    QStringList missing;
    QString at = QDir(path).absolutePath();
    while (!QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).absolutePath();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString &folder : std::as_const(missing))
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    const QByteArray encoded = QFile::encodeName(QDir(path).absolutePath());
    struct stat info {};
    if (::stat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
        ::chmod(encoded.constData(), info.st_mode & 0700);
    return true;
}

} // namespace talvoro::platform
