#include "Services/SupportedMedia.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using talvoro::SupportedMedia;

namespace {
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return file.fileName();
}

// A minimal valid WAV file: 44-byte header and a few silent samples.
QByteArray tinyWav()
{
    QByteArray data;
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            data.append(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](quint16 v) {
        data.append(char(v & 0xff));
        data.append(char(v >> 8));
    };
    data.append("RIFF");
    u32(36 + 32);
    data.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    data.append("data");
    u32(32);
    data.append(QByteArray(32, '\0'));
    return data;
}
} // namespace

TEST(SupportedMedia, AcceptsKnownExtensionsInAnyCaseWithoutTheFile)
{
    const QStringList accepted{"/nowhere/a.wav", "/nowhere/b.WAV",  "/nowhere/c.Mp3", "/nowhere/d.FLAC",
                               "/nowhere/e.m4a", "/nowhere/f.aiff", "/nowhere/g.mp4", "/nowhere/h.mov",
                               "/nowhere/i.aac", "/nowhere/j.caf"};
    for (const QString &path : accepted)
        EXPECT_TRUE(SupportedMedia::isSupported(QUrl::fromLocalFile(path))) << path.toStdString();
    const QStringList refused{"/nowhere/a.aif", "/nowhere/noextension", "/nowhere/a.txt", "/nowhere/a."};
    for (const QString &path : refused)
        EXPECT_FALSE(SupportedMedia::isSupported(QUrl::fromLocalFile(path))) << path.toStdString();
    // Only files on this machine.
    EXPECT_FALSE(SupportedMedia::isSupported(QUrl(QStringLiteral("https://example.com/a.wav"))));
}

TEST(SupportedMedia, OtherFilesGoByTheirContentType)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // "aif" is not in the list: accepted only as an existing file the MIME database calls audio.
    EXPECT_TRUE(SupportedMedia::isSupportedPath(write(dir, "sound.aif",
                                                      "FORM\0\0\0\x04"
                                                      "AIFF")));
    // An audio file without an extension is recognised by its content.
    EXPECT_TRUE(SupportedMedia::isSupportedPath(write(dir, "recording", tinyWav())));
    // A video format the list does not name.
    EXPECT_TRUE(SupportedMedia::isSupportedPath(write(dir, "clip.webm",
                                                      "\x1a\x45\xdf\xa3"
                                                      "webm")));
    EXPECT_TRUE(SupportedMedia::isSupportedPath(write(dir, "clip.mkv", "\x1a\x45\xdf\xa3")));

    EXPECT_FALSE(SupportedMedia::isSupportedPath(write(dir, "notes.txt", "plain words")));
    EXPECT_FALSE(SupportedMedia::isSupportedPath(write(dir, "picture.png", "\x89PNG\r\n\x1a\n")));
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    EXPECT_FALSE(SupportedMedia::isSupportedPath(dir.filePath(QStringLiteral("folder"))));
    EXPECT_FALSE(SupportedMedia::isSupportedPath(dir.filePath(QStringLiteral("missing"))));
}
