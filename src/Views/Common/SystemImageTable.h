#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace talvoro::views {

// How a symbol's glyph sits in its frame. "checkmark.circle.fill" is the checkmark glyph cut
// out of a filled disc, "arrow.down.circle" the arrow inside a ring, and so on.
enum class SymbolContainer { None, Circle, CircleFill, SquareFill };

// One row of the table: the symbol's name as screens use it, the glyph that draws it and its
// container. A glyph is "adwaita:<context>/<icon>" (the "-symbolic.svg" file of the Adwaita icon
// theme) or "own:<file>" (resources/icons/symbols/<file>.svg); empty for a bare container.
struct SystemImageEntry {
    QString name;
    QString glyph;
    SymbolContainer container = SymbolContainer::None;
};

// The one table that turns the symbol names used by the screens into drawings: monochrome SVG
// glyphs tinted in any colour. Adwaita's files are found at run time under the icon search roots
// ($XDG_DATA_DIRS/icons/Adwaita/scalable by default); our own glyphs are compiled in.
class SystemImageTable {
public:
    // The table of the symbols that QML items draw (SystemImage, which QML makes itself with no
    // arguments, so the application cannot hand it a table) and of the tray menu's icons: the
    // icon folders are searched and the drawings cached once for the process.
    static SystemImageTable &shared();
    SystemImageTable();

    bool contains(const QString &name) const;
    std::optional<SystemImageEntry> entry(const QString &name) const;
    QStringList names() const;

    // The SVG file that draws the glyph of `name` (a path or a ":/resources/..." resource);
    // empty when the name is unknown, has no glyph or its Adwaita file is not installed.
    QString glyphFile(const QString &name) const;

    // The symbol drawn at `pixelSize`, every painted pixel in `color` (its alpha kept).
    // A null image for an unknown name. Results are cached.
    QImage render(const QString &name, QSize pixelSize, const QColor &color) const;
    // The same with a diagonal gradient, `from` at the top-left corner to `to` at the bottom-right.
    QImage render(const QString &name, QSize pixelSize, const QColor &from, const QColor &to) const;

    // For menus and the tray: the symbol in `color` at the usual menu sizes.
    QIcon icon(const QString &name, const QColor &color) const;

    // Where Adwaita's "scalable" folder is looked for, first match wins. Tests point it elsewhere.
    void setIconSearchRoots(const QStringList &roots);
    QStringList iconSearchRoots() const;

private:
    QString resolveGlyph(const QString &glyph) const;

    QHash<QString, SystemImageEntry> m_entries;
    QStringList m_order;
    mutable QMutex m_mutex;
    QStringList m_roots;
    mutable QHash<QString, QString> m_resolved;
    mutable QHash<QString, QImage> m_cache;
};

} // namespace talvoro::views
