#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace talvoro {

// One vocabulary word ("Correct Spellings") with its fixed stored form, which the vocabulary
// store, the enhancement's vocabulary context and the settings backup all read:
//   {"id": "<UUID, upper case>", "word": "<text>", "dateAdded": <seconds since 2001-01-01 UTC>}
// An older member "isEnabled" of any type is read and dropped; other members are ignored.
struct DictionaryItem {
    QUuid id;
    QString word;
    // Seconds since 2001-01-01 00:00:00 UTC, kept as stored so a list written back is exact.
    double dateAdded = 0;

    // A new item: a random id and the given moment.
    static DictionaryItem make(const QString &word, const QDateTime &now);

    QDateTime dateAddedTime() const;
    static double secondsSinceReferenceDate(const QDateTime &time);

    QJsonValue toJson() const;
    // Nothing when "id" (UUID text in either case), "word" (text) or "dateAdded" (a number) is
    // missing or of another type.
    static std::optional<DictionaryItem> fromJson(const QJsonValue &value);

    // The stored list: one compact JSON array of items in list order.
    static QByteArray encodeList(const QList<DictionaryItem> &items);
    // The items of a stored list; nothing when it is not a JSON array or any element is
    // unreadable (the list is read whole or not at all).
    static std::optional<QList<DictionaryItem>> decodeList(const QByteArray &data);

    bool operator==(const DictionaryItem &) const = default;
};

} // namespace talvoro
