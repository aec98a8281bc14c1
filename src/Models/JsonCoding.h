#pragma once

#include "Platform/Expected.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace talvoro {

// Why a JSON value could not be read as a record. The message is complete English text.
struct DecodingError {
    enum class Kind { KeyNotFound, ValueNotFound, TypeMismatch, DataCorrupted };
    Kind kind = Kind::DataCorrupted;
    QString codingPath; // e.g. "[2].icon"
    QString message;

    QString description() const { return message; }
};

template<typename T>
using DecodeResult = Expected<T, DecodingError>;

// The canonical 36-character form, upper case (as records write their ids).
QString uuidJsonString(const QUuid &uuid);
// 8-4-4-4-12 hexadecimal digits in either case, nothing else.
std::optional<QUuid> uuidFromJsonString(const QString &text);

// Writes the key only when there is a value (records leave absent optionals out).
inline void putOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

// Reads the keys of one JSON object in the order asked; the first failure is kept and every
// later read returns an empty value, so a decoder reads its keys and then checks failed().
class JsonObjectReader {
public:
    JsonObjectReader(const QJsonValue &value, QString codingPath);

    QString requiredString(const QString &key);
    bool requiredBool(const QString &key);
    double requiredDouble(const QString &key);
    QUuid requiredUuid(const QString &key);
    QStringList requiredStringArray(const QString &key);
    QMap<QString, QString> requiredStringMap(const QString &key);
    // Absent or null give nothing; any other type fails.
    std::optional<QString> optionalString(const QString &key);
    std::optional<bool> optionalBool(const QString &key);
    // The raw value; absent gives an undefined value.
    QJsonValue rawValue(const QString &key) const { return m_object.value(key); }

    void fail(DecodingError::Kind kind, const QString &key, const QString &message);
    bool failed() const { return m_error.has_value(); }
    const DecodingError &error() const { return *m_error; }

private:
    std::optional<QJsonValue> present(const QString &key);
    QString pathOf(const QString &key) const;
    QJsonObject m_object;
    QString m_path;
    std::optional<DecodingError> m_error;
};

// A JSON array of records decodes only when every element decodes; the first failing
// element's error is the result.
template<typename T, typename Decode>
DecodeResult<QList<T>> decodeArray(const QJsonValue &value, Decode decodeElement)
{
    if (!value.isArray()) {
        return DecodingError{DecodingError::Kind::TypeMismatch, QString(),
                             QStringLiteral("Expected an array of records")};
    }
    const QJsonArray array = value.toArray();
    QList<T> result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        DecodeResult<T> element = decodeElement(array.at(i), QStringLiteral("[%1]").arg(i));
        if (!element)
            return element.error();
        result.append(std::move(element).value());
    }
    return result;
}

// Parses JSON text; text that is not JSON fails with DataCorrupted.
DecodeResult<QJsonValue> parseJson(const QByteArray &text);

QJsonObject toJsonObject(const QMap<QString, QString> &map);

} // namespace talvoro
