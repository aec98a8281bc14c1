#pragma once

#include <QString>
#include <QStringList>

namespace talvoro::platform {

// The application's one data folder, "com.tamsek.Talvoro" under $XDG_DATA_HOME (or
// ~/.local/share): the history store, the recordings and the whisper models. The settings file
// is not here (it lives under $XDG_CONFIG_HOME).
QString applicationDataFolder();

// The second data folder of earlier versions, "com.tamsek.talvoro" beside it, which held the
// history store.
QString earlierDataFolder();

// What moving one folder's contents into another did, as paths relative to the folders.
struct FolderMerge {
    QStringList moved; // now in the target
    QStringList kept;  // left where they were: the target has an entry of that name, or the move failed
};

// Moves every entry of `from` into `into`, never replacing anything: a file whose name is taken
// in `into` stays in `from`; a folder whose name is taken as a folder is merged entry by entry.
// An SQLite database moves with its "-wal", "-shm" and "-journal" files or not at all, so a
// database never meets another one's journal. `from` is removed when it ends up empty. Nothing
// happens when both name the same folder (a file system that ignores letter case).
FolderMerge mergeFolderInto(const QString &from, const QString &into);

// Makes a folder for private data (the recordings): missing folders on the way are created
// 0700, and the folder itself, when it is the user's own, loses every permission of group and
// others. False when it is not a folder afterwards.
bool makeOwnerOnlyFolder(const QString &path);

} // namespace talvoro::platform
