#include "Services/DictionaryItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace talvoro {

namespace {

constexpr qint64 referenceDateUnixSeconds = 978307200; // 2001-01-01T00:00:00Z

// The 36-character form 8-4-4-4-12 of hexadecimal digits, nothing around it.
bool isUuidText(const QString &text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace

DictionaryItem DictionaryItem::make(const QString &word, const QDateTime &now)
{
    return {QUuid::createUuid(), word, secondsSinceReferenceDate(now)};
}

double DictionaryItem::secondsSinceReferenceDate(const QDateTime &time)
{
    return double(time.toMSecsSinceEpoch() - referenceDateUnixSeconds * 1000) / 1000.0;
}

QDateTime DictionaryItem::dateAddedTime() const
{
    if (!std::isfinite(dateAdded))
        return {};
    return QDateTime::fromMSecsSinceEpoch(std::llround((dateAdded + double(referenceDateUnixSeconds)) * 1000.0),
                                          Qt::UTC);
}

QJsonValue DictionaryItem::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("word"), word},
        {QStringLiteral("dateAdded"), dateAdded},
    };
}

std::optional<DictionaryItem> DictionaryItem::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue word = object.value(QLatin1String("word"));
    const QJsonValue date = object.value(QLatin1String("dateAdded"));
    if (!id.isString() || !isUuidText(id.toString()) || !word.isString() || !date.isDouble())
        return std::nullopt;
    return DictionaryItem{QUuid::fromString(id.toString()), word.toString(), date.toDouble()};
}

QByteArray DictionaryItem::encodeList(const QList<DictionaryItem> &items)
{
    QJsonArray array;
    for (const DictionaryItem &item : items)
        array.append(item.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<DictionaryItem>> DictionaryItem::decodeList(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<DictionaryItem> items;
    for (const QJsonValue &element : document.array()) {
        auto item = fromJson(element);
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}

} // namespace talvoro
