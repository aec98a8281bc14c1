#include "Platform/DesktopApplications.h"
#include "Platform/FrontApplication.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvoro::platform;

namespace {

// A data folder ("share") with its applications folder, written file by file.
struct DataDir {
    QTemporaryDir dir;
    QString applications() const { return dir.filePath("applications"); }
    void write(const QString &relative, const QByteArray &body) const
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }
    void entry(const QString &relative, const QByteArray &keys) const
    {
        write("applications/" + relative, "[Desktop Entry]\nType=Application\nExec=true\n" + keys);
    }
    void link(const QString &target, const QString &relative) const
    {
        QDir().mkpath(QFileInfo(dir.filePath(relative)).path());
        ASSERT_TRUE(QFile::link(target, dir.filePath(relative)));
    }
};

QStringList ids(const QList<DesktopEntry> &entries)
{
    QStringList list;
    for (const DesktopEntry &entry : entries)
        list << entry.id;
    return list;
}

const DesktopEntry *find(const QList<DesktopEntry> &entries, const QString &id)
{
    for (const DesktopEntry &entry : entries)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

} // namespace

TEST(DesktopApplications, ScanOfUserAndSystemFolders)
{
    DataDir user, system;
    user.entry("org.example.Notes.desktop", "Name=Notes (mine)\nIcon=notes\n");
    user.entry("org.example.Gone.desktop", "Name=Gone\nHidden=true\n");
    system.entry("org.example.Notes.desktop", "Name=Notes\n");
    system.entry("org.example.Gone.desktop", "Name=Gone\n");
    system.entry("org.example.Menu.desktop", "Name=Menu helper\nNoDisplay=true\n");
    system.entry("kde/okular.desktop", "Name=Okular\nName[de]=Okular (de)\nName[de_AT]=Okular (at)\n"
                                       "Name[fr]=Okular (fr)\nStartupWMClass=okular\n");
    system.entry("org.example.Escapes.desktop", "# comment\nName=Tab\\tand\\sspace\nName[de] = Grüße\n");
    system.entry("org.example.Link.desktop", "Name=Link\n[Desktop Action new]\nName=Not the name\n");
    system.write("applications/org.example.Service.desktop", "[Desktop Entry]\nType=Service\nName=A service\n");
    // Broken ones: no group, no name, not UTF-8, an action group only.
    system.write("applications/broken-nogroup.desktop", "Name=Nothing\n");
    system.write("applications/broken-noname.desktop", "[Desktop Entry]\nType=Application\n");
    system.write("applications/broken-latin1.desktop", "[Desktop Entry]\nType=Application\nName=Caf\xe9\n");
    system.write("applications/broken-other.desktop", "[Desktop Action x]\nName=x\n");
    system.write("applications/.hidden.desktop", "[Desktop Entry]\nType=Application\nName=Dot\n");
    system.write("applications/readme.txt", "not an entry");
    system.entry("upper.DESKTOP", "Name=Wrong case\n");

    const QStringList folders{user.applications(), system.applications()};
    const auto entries = scanDesktopEntries(folders, {"de_AT", "de"});
    EXPECT_EQ(ids(entries), (QStringList{"org.example.Gone", "org.example.Notes", "kde-okular", "org.example.Escapes",
                                         "org.example.Link", "org.example.Menu", "org.example.Service"}));
    EXPECT_TRUE(find(entries, "org.example.Gone")->hidden) << "the user's hidden entry masks the system one";
    EXPECT_EQ(find(entries, "org.example.Notes")->name, u"Notes (mine)"_qs);
    EXPECT_EQ(find(entries, "kde-okular")->name, u"Okular (at)"_qs);
    EXPECT_EQ(find(entries, "kde-okular")->untranslatedName, u"Okular"_qs);
    EXPECT_EQ(find(entries, "org.example.Escapes")->name, u"Grüße"_qs);
    EXPECT_EQ(find(entries, "org.example.Escapes")->untranslatedName, u"Tab\tand space"_qs);
    EXPECT_EQ(find(entries, "org.example.Link")->name, u"Link"_qs);
    EXPECT_EQ(scanDesktopEntries(folders, {"fr"}).at(2).name, u"Okular (fr)"_qs);
    EXPECT_EQ(scanDesktopEntries(folders, {"ja"}).at(2).name, u"Okular"_qs);

    // What the picker offers: applications that are neither hidden nor NoDisplay.
    auto source = makeDesktopApplicationSource(folders, {});
    EXPECT_EQ(ids(source->installedApplications()),
              (QStringList{"org.example.Notes", "kde-okular", "org.example.Escapes", "org.example.Link"}));

    // The window identity of the front-application reader is the same id.
    DesktopEntryIndex index(folders);
    EXPECT_EQ(index.entryFor({}, "okular", "okular")->id, u"kde-okular"_qs);
    EXPECT_FALSE(index.entryFor("org.example.Gone", {}, {}));
}

TEST(DesktopApplications, LinkedFoldersAreFollowedFourDeepAndLoopsEnd)
{
    DataDir data, outside;
    data.entry("plain.desktop", "Name=Plain\n");
    data.entry("sub/deeper/nested.desktop", "Name=Nested\n");
    // A chain of linked folders: outside/l1 -> l2 -> ... each holding one entry.
    for (int level = 1; level <= 5; ++level) {
        outside.entry(QStringLiteral("l%1/level%1.desktop").arg(level), "Name=Level\n");
        if (level < 5)
            outside.link(outside.dir.filePath(QStringLiteral("applications/l%1").arg(level + 1)),
                         QStringLiteral("applications/l%1/next").arg(level));
    }
    data.link(outside.dir.filePath("applications/l1"), "applications/chain");
    // A loop back to the folder itself and to its parent.
    data.link(data.applications(), "applications/sub/loop");
    data.link(data.dir.path(), "applications/up");
    // A linked entry file: found under its own name, the target as its path.
    outside.entry("target.desktop", "Name=Target\n");
    data.link(outside.dir.filePath("applications/target.desktop"), "applications/linked.desktop");

    const auto entries = scanDesktopEntries({data.applications()}, {});
    const QStringList found = ids(entries);
    EXPECT_TRUE(found.contains("chain-level1"));
    EXPECT_TRUE(found.contains("chain-next-next-next-level4")) << "four links deep";
    EXPECT_FALSE(found.contains("chain-next-next-next-next-level5")) << "a fifth link is not followed";
    EXPECT_TRUE(found.contains("sub-deeper-nested"));
    EXPECT_EQ(found.count("plain"), 1);
    EXPECT_FALSE(found.contains("sub-loop-plain")) << "a folder is read once";
    EXPECT_EQ(find(entries, "linked")->path, QFileInfo(outside.dir.filePath("applications/target.desktop")).canonicalFilePath());
}

TEST(DesktopApplications, IconsFromTheDataFoldersOrAnAbsolutePath)
{
    DataDir data;
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QDir().mkpath(data.dir.filePath("icons/hicolor/48x48/apps"));
    ASSERT_TRUE(red.save(data.dir.filePath("icons/hicolor/48x48/apps/talvoro-test-notes.png")));
    ASSERT_TRUE(red.save(data.dir.filePath("absolute.png")));
    data.entry("notes.desktop", "Name=Notes\nIcon=talvoro-test-notes\n");
    data.entry("absolute.desktop", "Name=Absolute\nIcon=" + data.dir.filePath("absolute.png").toUtf8() + "\n");
    data.entry("none.desktop", "Name=None\nIcon=talvoro-no-such-icon\n");

    auto source = makeDesktopApplicationSource({data.applications()}, {});
    const QImage notes = source->icon("notes", QSize(64, 64));
    ASSERT_FALSE(notes.isNull());
    EXPECT_EQ(notes.size(), QSize(64, 64));
    EXPECT_EQ(notes.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_FALSE(source->icon("absolute", QSize(16, 16)).isNull());
    EXPECT_TRUE(source->icon("none", QSize(16, 16)).isNull());
    EXPECT_TRUE(source->icon("not-installed", QSize(16, 16)).isNull());
}

TEST(DesktopApplications, FoldersAndLocaleKeysFromTheEnvironment)
{
    QTemporaryDir home;
    QDir().mkpath(home.filePath("flatpak/exports/share/applications"));
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_DATA_DIRS", "/opt/one/:/opt/two");
    EXPECT_EQ(desktopEntryDirectories(),
              (QStringList{home.filePath("applications"), "/opt/one/applications", "/opt/two/applications",
                           home.filePath("flatpak/exports/share/applications")}));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_DIRS");

    const bool hadLcAll = qEnvironmentVariableIsSet("LC_ALL");
    const QByteArray lcAll = qgetenv("LC_ALL");
    struct Case {
        const char *value;
        QStringList keys;
    };
    for (const Case &c : QList<Case>{{"de_AT.UTF-8@euro", {"de_AT@euro", "de_AT", "de@euro", "de"}},
                                     {"fr_FR.UTF-8", {"fr_FR", "fr"}},
                                     {"sr@latin", {"sr@latin", "sr"}},
                                     {"C", {}}}) {
        qputenv("LC_ALL", c.value);
        EXPECT_EQ(desktopLocaleKeys(), c.keys) << c.value;
    }
    if (hadLcAll)
        qputenv("LC_ALL", lcAll);
    else
        qunsetenv("LC_ALL");
}
