#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace talvoro::platform {

// One installed desktop entry ("*.desktop" under an applications folder).
struct DesktopEntry {
    QString id;               // desktop-file id: the path below the folder, "/" as "-", no ".desktop"
    QString path;             // the file, symbolic links resolved
    QString name;             // Name= in the current locale
    QString untranslatedName; // Name= without a locale
    QString icon;             // Icon=: a theme icon name or an absolute path
    QString startupWMClass;   // StartupWMClass=
    QString type;             // Type=
    bool hidden = false;      // Hidden=true: the entry counts as deleted
    bool noDisplay = false;   // NoDisplay=true: not shown in menus

    bool operator==(const DesktopEntry &) const = default;
};

// The applications folders in the order of precedence: $XDG_DATA_HOME's, then each
// $XDG_DATA_DIRS entry's, then the Flatpak export folders that exist and are not listed yet.
QStringList desktopEntryDirectories();
// The locale keys tried for Name[...], best first ("de_DE@euro", "de_DE", "de@euro", "de"),
// from LC_ALL, LC_MESSAGES or LANG.
QStringList desktopLocaleKeys();

// The [Desktop Entry] group of one file; none when it cannot be read, is not UTF-8, is larger
// than 1 MB, has no such group or no Name.
std::optional<DesktopEntry> readDesktopEntry(const QString &path, const QString &id, const QStringList &localeKeys);

// Every desktop entry of the folders, one per id (the first folder holding an id wins, hidden
// ones included so they mask later folders). Sub-folders are entered; a linked folder is
// followed at most four links deep and no folder is read twice, so link loops end; entries
// whose name starts with a dot are skipped.
QList<DesktopEntry> scanDesktopEntries(const QStringList &directories, const QStringList &localeKeys);

// The applications a user can pick: the entries of type Application that are neither hidden
// nor NoDisplay, and their icons. Called on the main thread.
class InstalledApplicationSource {
public:
    virtual ~InstalledApplicationSource() = default;
    virtual QList<DesktopEntry> installedApplications() = 0;
    // The icon of the application with this desktop-file id, at about this size; a null image
    // when the id is not installed or has no icon that can be found.
    virtual QImage icon(const QString &applicationId, const QSize &size) = 0;
};

// Over the desktop entries of these folders; icons from the icon theme, the hicolor folders
// and pixmaps of the folders' data directories, or the absolute path an entry names.
std::unique_ptr<InstalledApplicationSource>
makeDesktopApplicationSource(QStringList directories = desktopEntryDirectories(),
                             QStringList localeKeys = desktopLocaleKeys());

// A source whose applications and icons the test sets.
class FakeInstalledApplicationSource final : public InstalledApplicationSource {
public:
    QList<DesktopEntry> applications;
    QHash<QString, QImage> icons;
    int scans = 0;

    QList<DesktopEntry> installedApplications() override
    {
        ++scans;
        return applications;
    }
    QImage icon(const QString &applicationId, const QSize &) override { return icons.value(applicationId); }
};

} // namespace talvoro::platform
