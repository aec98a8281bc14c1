#pragma once

#include "Models/JsonCoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

namespace talvoro {

// One vocabulary word ("Correct Spellings") in its fixed stored form, which the vocabulary
// store keeps under "CustomDictionaryItems" and the enhancement's vocabulary context and the
// settings backup read as it is:
//   {"id": "<UUID, upper case>", "word": "<text>", "dateAdded": <seconds since 2001-01-01 UTC>}
struct DictionaryItem {
    QUuid id;
    QString word;
    double dateAdded = 0; // seconds since 1 January 2001 00:00:00 UTC, kept as stored
    friend bool operator==(const DictionaryItem &, const DictionaryItem &) = default;

    // A new item: a random id and the given moment.
    static DictionaryItem make(const QString &word, const QDateTime &now);
    static double secondsSinceReferenceDate(const QDateTime &time);

    QJsonObject toJson() const;
    // "id" (UUID text in either case), "word" and "dateAdded" (a number) required; an older
    // "isEnabled" is ignored whatever it holds, and so is any other member.
    static DecodeResult<DictionaryItem> fromJson(const QJsonValue &value, const QString &codingPath = {});
    static QByteArray encodeList(const QList<DictionaryItem> &items); // compact JSON array
    // The list is read whole or not at all: one unreadable element fails it.
    static DecodeResult<QList<DictionaryItem>> decodeList(const QByteArray &json);
};

} // namespace talvoro
