/*
 * Turns a key shortcut into compact JSON and back, and into a readable label. Writing and reading
 * share two field names, which must change together or stored text no longer reads back.
 */
#include "Platform/Shortcut.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace talvoro::platform {

QString Shortcut::toJson() const
{
    QJsonObject object{{QStringLiteral("carbonKeyCode"), int(keyCode)},
                        {QStringLiteral("carbonModifiers"), qint64(modifiers)}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<Shortcut> Shortcut::fromJson(const QString &json)
{
    const auto doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const auto object = doc.object();
    const auto key = object.value(QStringLiteral("carbonKeyCode"));
    const auto mods = object.value(QStringLiteral("carbonModifiers"));
    if (!key.isDouble() || !mods.isDouble())
        return std::nullopt;
    // A number with a fraction, such as 1.5, gives the -1 default and so is refused below like a
    // negative one; 0xFFFF is the largest key code the 16-bit cast keeps whole.
    const auto keyValue = key.toInteger(-1);
    const auto modsValue = mods.toInteger(-1);
    if (keyValue < 0 || keyValue > 0xFFFF || modsValue < 0)
        return std::nullopt;
    return Shortcut(std::uint16_t(keyValue), Modifiers(modsValue));
}

QString Shortcut::displayText() const
{
    QStringList parts;
    if (modifiers & ControlModifier)
        parts << QStringLiteral("Ctrl");
    if (modifiers & OptionModifier)
        parts << QStringLiteral("Alt");
    if (modifiers & ShiftModifier)
        parts << QStringLiteral("Shift");
    if (modifiers & CommandModifier)
        parts << QStringLiteral("Super");
    // A key code without a table row still gets a label: with Control and Shift, such a code 300
    // reads "Ctrl+Shift+Key 300".
    if (const auto *row = keys::info(keyCode))
        parts << QString::fromUtf8(row->name);
    else
        parts << QStringLiteral("Key %1").arg(keyCode);
    return parts.join(QLatin1Char('+'));
}

} // namespace talvoro::platform
