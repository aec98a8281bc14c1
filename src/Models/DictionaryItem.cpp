/*
 * Converts vocabulary words to their stored JSON form and back. Writing runs from encodeList
 * through toJson for each item; reading runs from decodeList through parseJson and decodeArray to
 * fromJson. The element's path, such as [1], travels along, so a missing word is reported at
 * [1].word.
 */
#include "Models/DictionaryItem.h"

#include <QJsonDocument>

namespace talvoro {

namespace {
constexpr qint64 referenceDateUnixSeconds = 978307200; // 2001-01-01T00:00:00Z
}

DictionaryItem DictionaryItem::make(const QString &word, const QDateTime &now)
{
    return {QUuid::createUuid(), word, secondsSinceReferenceDate(now)};
}

double DictionaryItem::secondsSinceReferenceDate(const QDateTime &time)
{
    // Subtracts in whole 64-bit milliseconds and divides last, so milliseconds survive as a
    // fraction: 978307201500 leaves 1500, which gives 1.5. Moments before 2001 come out negative.
    return double(time.toMSecsSinceEpoch() - referenceDateUnixSeconds * 1000) / 1000.0;
}

QJsonObject DictionaryItem::toJson() const
{
    return {{QStringLiteral("id"), uuidJsonString(id)},
            {QStringLiteral("word"), word},
            {QStringLiteral("dateAdded"), dateAdded}};
}

DecodeResult<DictionaryItem> DictionaryItem::fromJson(const QJsonValue &value, const QString &codingPath)
{
    JsonObjectReader reader(value, codingPath);
    DictionaryItem item;
    item.id = reader.requiredUuid(QStringLiteral("id"));
    item.word = reader.requiredString(QStringLiteral("word"));
    item.dateAdded = reader.requiredDouble(QStringLiteral("dateAdded"));
    if (reader.failed())
        return reader.error();
    return item;
}

QByteArray DictionaryItem::encodeList(const QList<DictionaryItem> &items)
{
    QJsonArray array;
    for (const DictionaryItem &item : items)
        array.append(item.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

DecodeResult<QList<DictionaryItem>> DictionaryItem::decodeList(const QByteArray &json)
{
    auto parsed = parseJson(json);
    if (!parsed)
        return parsed.error();
    return decodeArray<DictionaryItem>(*parsed, [](const QJsonValue &element, const QString &path) {
        return DictionaryItem::fromJson(element, path);
    });
}

} // namespace talvoro
