#include "Platform/DataFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace talvoro::platform;

namespace {

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// The earlier folder's store moves in beside the recordings; nothing in the data folder is
// replaced, and a database never travels without its journal or lands beside another's.
TEST(DataFolder, MergeMovesWhatIsFreeAndReplacesNothing)
{
    QTemporaryDir root;
    const QString from = root.filePath(u"old"_qs), into = root.filePath(u"new"_qs);
    write(from + u"/default.store"_qs, "old store");
    write(from + u"/default.store-wal"_qs, "old wal");
    write(from + u"/notes.txt"_qs, "old notes");
    write(from + u"/other.db"_qs, "old other");
    write(from + u"/other.db-wal"_qs, "old other wal");
    write(from + u"/Recordings/a.wav"_qs, "old a");
    write(from + u"/Recordings/b.wav"_qs, "old b");
    write(from + u"/WhisperModels/ggml-tiny.bin"_qs, "old model");
    write(into + u"/notes.txt"_qs, "new notes");
    write(into + u"/other.db-shm"_qs, "new other shm"); // a journal of another database of that name
    write(into + u"/Recordings/b.wav"_qs, "new b");

    const FolderMerge merged = mergeFolderInto(from, into);

    EXPECT_EQ(read(into + u"/default.store"_qs), "old store");
    EXPECT_EQ(read(into + u"/default.store-wal"_qs), "old wal");
    EXPECT_EQ(read(into + u"/Recordings/a.wav"_qs), "old a");
    EXPECT_EQ(read(into + u"/WhisperModels/ggml-tiny.bin"_qs), "old model");
    // Taken names stay where they were, on both sides.
    EXPECT_EQ(read(into + u"/notes.txt"_qs), "new notes");
    EXPECT_EQ(read(from + u"/notes.txt"_qs), "old notes");
    EXPECT_EQ(read(into + u"/Recordings/b.wav"_qs), "new b");
    EXPECT_EQ(read(from + u"/Recordings/b.wav"_qs), "old b");
    EXPECT_EQ(read(from + u"/other.db"_qs), "old other");
    EXPECT_EQ(read(from + u"/other.db-wal"_qs), "old other wal");
    EXPECT_FALSE(QFile::exists(into + u"/other.db"_qs));

    QStringList kept = merged.kept;
    kept.sort();
    EXPECT_EQ(kept, (QStringList{u"Recordings/b.wav"_qs, u"notes.txt"_qs, u"other.db"_qs, u"other.db-wal"_qs}));
    EXPECT_TRUE(merged.moved.contains(u"default.store-wal"_qs));
    EXPECT_TRUE(merged.moved.contains(u"WhisperModels"_qs));
    EXPECT_TRUE(QDir(from).exists()); // not empty yet

    // A second start with nothing left to move removes the earlier folder once it is empty.
    QFile::remove(into + u"/notes.txt"_qs);
    QFile::remove(into + u"/Recordings/b.wav"_qs);
    QFile::remove(into + u"/other.db-shm"_qs);
    const FolderMerge again = mergeFolderInto(from, into);
    EXPECT_TRUE(again.kept.isEmpty());
    EXPECT_FALSE(QDir(from).exists());
    EXPECT_EQ(read(into + u"/notes.txt"_qs), "old notes");
    EXPECT_EQ(read(into + u"/other.db-wal"_qs), "old other wal");
}

TEST(DataFolder, MergeOfAMissingOrTheSameFolderDoesNothing)
{
    QTemporaryDir root;
    const QString into = root.filePath(u"new"_qs);
    write(into + u"/default.store"_qs, "store");
    EXPECT_TRUE(mergeFolderInto(root.filePath(u"absent"_qs), into).moved.isEmpty());
    // One folder under two names (as on a file system that ignores letter case).
    ASSERT_TRUE(QFile::link(into, root.filePath(u"alias"_qs)));
    const FolderMerge same = mergeFolderInto(root.filePath(u"alias"_qs), into);
    EXPECT_TRUE(same.moved.isEmpty());
    EXPECT_TRUE(same.kept.isEmpty());
    EXPECT_EQ(read(into + u"/default.store"_qs), "store");
}
