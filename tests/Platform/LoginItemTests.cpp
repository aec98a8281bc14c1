#include "Platform/LoginItem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace talvoro::platform;

namespace {

const QString entryName = QStringLiteral("com.tamsek.Talvoro.desktop");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

} // namespace

// The autostart entry kept with the user's dotfiles (a link to a file of their own) is read
// through the link, registering rewrites that file and keeps the link, and unregistering takes
// the link away and leaves the file.
TEST(AutostartLoginItem, AnEntryLinkedToTheUsersOwnFileIsReadAndWrittenThroughIt)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString autostart = home.filePath(QStringLiteral("autostart"));
    const QString dotfiles = home.filePath(QStringLiteral("dotfiles"));
    ASSERT_TRUE(QDir().mkpath(autostart) && QDir().mkpath(dotfiles));
    const QString target = dotfiles + QLatin1Char('/') + entryName;
    writeFile(target, "[Desktop Entry]\nType=Application\nExec=/old/place/talvoro\n");
    const QString link = autostart + QLatin1Char('/') + entryName;
    ASSERT_TRUE(QFile::link(target, link));

    auto item = makeAutostartLoginItem(autostart, QStringLiteral("/opt/talvoro/bin/talvoro"));
    EXPECT_TRUE(item->isRegistered());
    ASSERT_TRUE(item->setRegistered(true));
    EXPECT_EQ(QFile::symLinkTarget(link), target);
    const QByteArray written = contentOf(target);
    EXPECT_TRUE(written.contains("Exec=\"/opt/talvoro/bin/talvoro\"\n")) << written.toStdString();
    EXPECT_EQ(QDir(autostart).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{entryName});
    EXPECT_EQ(QDir(dotfiles).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{entryName});
    EXPECT_TRUE(item->isRegistered());

    ASSERT_TRUE(item->setRegistered(false));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(item->isRegistered());
    EXPECT_EQ(contentOf(target), written);
}

// A link at the entry to anything but a regular file of the user's own reads as no entry, and
// registering is refused: neither another user's file nor the place a dangling link names is
// written.
TEST(AutostartLoginItem, AnEntryLinkedElsewhereIsNeitherReadNorWritten)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString autostart = home.filePath(QStringLiteral("autostart"));
    ASSERT_TRUE(QDir().mkpath(autostart));
    const QString others = home.filePath(QStringLiteral("others.desktop"));
    writeFile(others, "[Desktop Entry]\nType=Application\nExec=/usr/bin/theirs\n");
    const bool otherUser = ::geteuid() == 0 && ::chown(QFile::encodeName(others).constData(), 65534, 65534) == 0;
    const QString missing = home.filePath(QStringLiteral("missing.desktop"));
    struct Case {
        const char *name;
        QString target;
    };
    for (const Case &c : {Case{"another user's entry", others}, Case{"nothing", missing}}) {
        SCOPED_TRACE(c.name);
        if (c.target == others && !otherUser)
            continue; // only root can make another user's file
        const QString link = autostart + QLatin1Char('/') + entryName;
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(c.target, link));
        const QByteArray before = contentOf(c.target);
        auto item = makeAutostartLoginItem(autostart, QStringLiteral("/opt/talvoro/bin/talvoro"));
        EXPECT_FALSE(item->isRegistered());
        EXPECT_FALSE(item->setRegistered(true));
        EXPECT_EQ(QFile::symLinkTarget(link), c.target);
        EXPECT_EQ(contentOf(c.target), before);
        EXPECT_FALSE(item->isRegistered());
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
}
