/*
 * Turns the freedesktop .desktop files of a session into a list of applications with icons. The
 * environment yields two ordered lists, the folders to search and the locale keys to match, and
 * order means precedence in both. A scan walks the folders in turn, parses each candidate file and
 * lets the first one parsed under an id win. The source class filters that result down to the
 * pickable applications and remembers their icon names, which later icon requests look up. Icon
 * loading reuses the same folder list to find the data directories beside it.
 */
#include "Platform/DesktopApplications.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QSet>
#include <QStringDecoder>

namespace talvoro::platform {

QStringList desktopEntryDirectories()
{
    QStringList directories;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    directories << dataHome + QStringLiteral("/applications");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    // Cleaning drops a trailing slash, so "/usr/share/" and "/usr/share" both give
    // "/usr/share/applications" and count as one folder below.
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        directories << QDir::cleanPath(dir) + QStringLiteral("/applications");
    // Flatpak puts its exports into $XDG_DATA_DIRS through its profile script; a session
    // started without it still finds them.
    for (const QString &exports : {dataHome + QStringLiteral("/flatpak/exports/share/applications"),
                                   QStringLiteral("/var/lib/flatpak/exports/share/applications")}) {
        // Appended last, an export folder ranks behind the configured ones; one that is already
        // listed keeps its earlier, higher place.
        if (!directories.contains(exports) && QFileInfo(exports).isDir())
            directories << exports;
    }
    directories.removeDuplicates();
    return directories;
}

// Example: "sr_RS.UTF-8@latin" gives "sr_RS@latin", "sr_RS", "sr@latin", "sr". An empty result
// means only the untranslated Name is used.
QStringList desktopLocaleKeys()
{
    QString locale = qEnvironmentVariable("LC_ALL");
    if (locale.isEmpty())
        locale = qEnvironmentVariable("LC_MESSAGES");
    if (locale.isEmpty())
        locale = qEnvironmentVariable("LANG");
    // The first non-empty variable decides alone: LC_ALL=C ends here even when LANG names a
    // language.
    if (locale.isEmpty() || locale == QStringLiteral("C") || locale == QStringLiteral("POSIX"))
        return {};
    // lang_COUNTRY.ENCODING@MODIFIER
    QString modifier;
    // The modifier is cut off before the encoding because it stands behind it: truncating at the
    // dot first would lose "@latin" as well.
    if (const qsizetype at = locale.indexOf(QLatin1Char('@')); at >= 0) {
        modifier = locale.mid(at + 1);
        locale.truncate(at);
    }
    if (const qsizetype dot = locale.indexOf(QLatin1Char('.')); dot >= 0)
        locale.truncate(dot);
    QString language = locale, country;
    if (const qsizetype underscore = locale.indexOf(QLatin1Char('_')); underscore >= 0) {
        language = locale.left(underscore);
        country = locale.mid(underscore + 1);
    }
    QStringList keys;
    // The order of these appends is the ranking, since readDesktopEntry takes the index in this
    // list as a translation's rank.
    if (!country.isEmpty() && !modifier.isEmpty())
        keys << language + QLatin1Char('_') + country + QLatin1Char('@') + modifier;
    if (!country.isEmpty())
        keys << language + QLatin1Char('_') + country;
    if (!modifier.isEmpty())
        keys << language + QLatin1Char('@') + modifier;
    keys << language;
    return keys;
}

namespace {

constexpr qint64 maximumEntrySize = 1024 * 1024;
constexpr int maximumLinkDepth = 4;

// The escapes of a string value: \s \n \t \r and \\.
QString unescaped(const QString &value)
{
    QString out;
    out.reserve(value.size());
    // One pass, so a character that an escape produced is never read as the start of another: an
    // escaped backslash followed by "s" stays a backslash and an "s", not a space.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the end has nothing to escape and is kept; the check also keeps the
        // ++i below within the string.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        switch (value.at(++i).unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        // Unknown escapes keep their backslash, so the value passes through unchanged.
        default: out += QLatin1Char('\\'); out += value.at(i); break;
        }
    }
    return out;
}

// Only the exact lower-case word counts; "True" or "1" reads as false.
bool isTrue(const QString &value)
{
    return value == QStringLiteral("true");
}

} // namespace

std::optional<DesktopEntry> readDesktopEntry(const QString &path, const QString &id, const QStringList &localeKeys)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumEntrySize)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The read is bounded as well, in case the file grows after its size was checked.
    const QString text = decoder.decode(file.read(maximumEntrySize));
    if (decoder.hasError())
        return std::nullopt;

    DesktopEntry entry;
    entry.id = id;
    entry.path = QFileInfo(path).canonicalFilePath();
    bool inMainGroup = false, sawMainGroup = false;
    // Lower is better. With the keys "de_DE", "de" it starts at 2; Name[de] lowers it to 1 and
    // Name[de_DE] to 0, after which neither Name[de] nor a plain Name can replace the name,
    // whatever their order in the file.
    int bestNameRank = int(localeKeys.size()); // the untranslated name ranks last
    bool hasName = false;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        QStringView key = line.left(eq).trimmed();
        const QString value = unescaped(line.mid(eq + 1).trimmed().toString());
        QStringView locale;
        // For "Name[de]" the bracket is at 4 and the size is 8, so mid(5, 2) gives "de" and the
        // key becomes "Name".
        if (const qsizetype open = key.indexOf(QLatin1Char('[')); open > 0 && key.endsWith(QLatin1Char(']'))) {
            locale = key.mid(open + 1, key.size() - open - 2);
            key = key.left(open);
        }
        if (key == QStringLiteral("Name")) {
            if (locale.isEmpty()) {
                entry.untranslatedName = value;
                if (bestNameRank >= localeKeys.size())
                    entry.name = value;
                // Set by the untranslated Name alone: a file with nothing but translated names is
                // rejected at the end.
                hasName = true;
            } else if (const qsizetype rank = localeKeys.indexOf(locale.toString()); rank >= 0 && rank < bestNameRank) {
                entry.name = value;
                bestNameRank = int(rank);
            }
        } else if (!locale.isEmpty()) {
            // A translated variant of another key, such as Icon[de], must not overwrite the plain
            // value.
            continue;
        } else if (key == QStringLiteral("Icon")) {
            entry.icon = value;
        } else if (key == QStringLiteral("StartupWMClass")) {
            entry.startupWMClass = value;
        } else if (key == QStringLiteral("Type")) {
            entry.type = value;
        } else if (key == QStringLiteral("Hidden")) {
            entry.hidden = isTrue(value);
        } else if (key == QStringLiteral("NoDisplay")) {
            entry.noDisplay = isTrue(value);
        }
    }
    if (!sawMainGroup || !hasName)
        return std::nullopt;
    return entry;
}

namespace {

// The state of one scan across all its folders. It refers to the caller's locale keys, so it must
// not outlive them.
struct Scan {
    const QStringList &localeKeys;
    QList<DesktopEntry> entries;
    QSet<QString> ids;
    QSet<QString> visitedFolders; // canonical paths

    // One folder, whose entries' ids start with idPrefix ("kde-" below "applications/kde").
    void folder(const QString &path, const QString &idPrefix, int linkDepth)
    {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (canonical.isEmpty() || visitedFolders.contains(canonical))
            return;
        // Recorded before descending, so a link back to this folder or one above it finds it
        // already visited.
        visitedFolders.insert(canonical);
        // Sorting by name makes id clashes predictable: "kde/foo.desktop" and "kde-foo.desktop"
        // both have the id "kde-foo", and the folder "kde" comes first.
        const QFileInfoList children =
            QDir(path).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &child : children) {
            if (child.fileName().startsWith(QLatin1Char('.')))
                continue;
            if (child.isDir()) {
                // Real sub-folders inherit the count of the links above them; only another link
                // raises it.
                const int depth = child.isSymLink() ? linkDepth + 1 : linkDepth;
                if (depth <= maximumLinkDepth)
                    folder(child.filePath(), idPrefix + child.fileName() + QLatin1Char('-'), depth);
                continue;
            }
            if (!child.fileName().endsWith(QStringLiteral(".desktop")))
                continue;
            QString id = idPrefix + child.fileName();
            id.chop(int(qstrlen(".desktop")));
            if (ids.contains(id))
                continue;
            // The id is taken only once the file has parsed, so an unreadable entry does not mask
            // a good one in a later folder.
            if (auto entry = readDesktopEntry(child.filePath(), id, localeKeys)) {
                ids.insert(id);
                entries.append(std::move(*entry));
            }
        }
    }
};

} // namespace

QList<DesktopEntry> scanDesktopEntries(const QStringList &directories, const QStringList &localeKeys)
{
    Scan scan{localeKeys, {}, {}, {}};
    // One Scan serves all folders, which is what lets an earlier folder's ids mask those of later
    // ones.
    for (const QString &directory : directories)
        if (QFileInfo(directory).isDir())
            scan.folder(directory, QString(), 0);
    return scan.entries;
}

namespace {

class DesktopApplicationSource final : public InstalledApplicationSource {
public:
    DesktopApplicationSource(QStringList directories, QStringList localeKeys)
        : m_directories(std::move(directories)),
          m_localeKeys(std::move(localeKeys))
    {}

    QList<DesktopEntry> installedApplications() override
    {
        const QList<DesktopEntry> entries = scanDesktopEntries(m_directories, m_localeKeys);
        // Rebuilt on each call, so icons of applications removed since the last scan are
        // forgotten.
        m_icons.clear();
        QList<DesktopEntry> applications;
        for (const DesktopEntry &entry : entries) {
            if (entry.hidden || entry.noDisplay || entry.type != QStringLiteral("Application"))
                continue;
            m_icons.insert(entry.id, entry.icon);
            applications.append(entry);
        }
        m_scanned = true;
        return applications;
    }

    QImage icon(const QString &applicationId, const QSize &size) override
    {
        // The flag, not an empty m_icons, tells whether a scan ran; otherwise a system without
        // applications would be scanned at every request. Applications installed later are found
        // only after another installedApplications() call.
        if (!m_scanned)
            installedApplications();
        const auto it = m_icons.constFind(applicationId);
        if (it == m_icons.cend() || it->isEmpty())
            return {};
        QImage image = load(*it, size);
        if (image.isNull() || !size.isValid())
            return image;
        // Fits the image inside the size: 64x32 asked for at 48x48 becomes 48x24.
        return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

private:
    QImage load(const QString &icon, const QSize &size) const
    {
        if (QFileInfo(icon).isAbsolute())
            return QImage(icon);
        const int edge = size.isValid() ? std::max(size.width(), size.height()) : 64;
        // Theme icons pass through QPixmap, which needs a QGuiApplication; without one only the
        // file search below runs.
        if (qGuiApp) {
            const QIcon themed = QIcon::fromTheme(icon);
            if (!themed.isNull())
                return themed.pixmap(QSize(edge, edge)).toImage();
        }
        // The data directories of the applications folders: their hicolor icons and pixmaps.
        QString name = icon;
        // Some entries name a theme icon with its extension; left on, "foo.png" would be searched
        // as "foo.png.png".
        for (const char *extension : {".png", ".svg", ".xpm"})
            if (name.endsWith(QLatin1String(extension)))
                name.chop(int(qstrlen(extension)));
        QStringList sizes;
        // The wanted size first, then from large to small, so that shrinking is preferred to
        // enlarging. An edge of 48 appears twice, and the later one is dropped.
        for (int candidate : {edge, 256, 128, 96, 64, 48, 32, 24, 16})
            sizes << QStringLiteral("%1x%1").arg(candidate);
        sizes.removeDuplicates();
        // Folders form the outer loop: any size in an earlier data directory beats the exact size
        // in a later one.
        for (const QString &applications : m_directories) {
            const QString data = QFileInfo(applications).path();
            for (const QString &folder : sizes) {
                const QString png = data + QStringLiteral("/icons/hicolor/") + folder + QStringLiteral("/apps/") + name +
                                    QStringLiteral(".png");
                if (QFileInfo::exists(png))
                    return QImage(png);
            }
            for (const QString &file :
                 {data + QStringLiteral("/icons/hicolor/scalable/apps/") + name + QStringLiteral(".svg"),
                  data + QStringLiteral("/pixmaps/") + name + QStringLiteral(".png"),
                  data + QStringLiteral("/pixmaps/") + name + QStringLiteral(".svg"),
                  data + QStringLiteral("/pixmaps/") + name + QStringLiteral(".xpm")}) {
                if (QFileInfo::exists(file)) {
                    QImage image(file);
                    // SVG files load only where Qt has an image plugin for them; otherwise the
                    // next candidate gets its turn.
                    if (!image.isNull())
                        return image;
                }
            }
        }
        return {};
    }

    QStringList m_directories;
    QStringList m_localeKeys;
    QHash<QString, QString> m_icons; // id -> Icon=
    bool m_scanned = false;
};

} // namespace

std::unique_ptr<InstalledApplicationSource> makeDesktopApplicationSource(QStringList directories,
                                                                         QStringList localeKeys)
{
    // Nothing is read from disk here; the first installedApplications() or icon() call scans.
    return std::make_unique<DesktopApplicationSource>(std::move(directories), std::move(localeKeys));
}

} // namespace talvoro::platform
