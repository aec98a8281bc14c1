/*
 * Reads JSON into plain values and records the first thing that went wrong, with its path.
 * parseJson turns text into a value, and a JsonObjectReader over one object then serves typed
 * reads by key. Those reads share m_error: once it is set, by the constructor or by a read, later
 * reads return empty values without looking at the object. An empty result therefore proves
 * nothing until failed() has been checked.
 */
#include "Models/JsonCoding.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace talvoro {

QString uuidJsonString(const QUuid &uuid)
{
    // QUuid writes its hexadecimal digits in lower case, hence the conversion.
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromJsonString(const QString &text)
{
    // The pattern is checked first because QUuid::fromString also takes other spellings, such as
    // one in braces, and answers malformed text with a null id instead of an error.
    static const QRegularExpression pattern(
        QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

JsonObjectReader::JsonObjectReader(const QJsonValue &value, QString codingPath)
    : m_object(value.toObject()),
      m_path(std::move(codingPath))
{
    // toObject() gives an empty object for any other type, so without this check a wrong type
    // would show up later as a missing key. The message reads m_path because codingPath has
    // already been moved from.
    if (!value.isObject()) {
        m_error = DecodingError{
            DecodingError::Kind::TypeMismatch, m_path,
            QStringLiteral("Expected an object%1").arg(m_path.isEmpty() ? QString() : QStringLiteral(" at ") + m_path)};
    }
}

QString JsonObjectReader::pathOf(const QString &key) const
{
    // With path "[2]" and key "icon" this gives "[2].icon"; at the top level the key stands alone.
    return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
}

void JsonObjectReader::fail(DecodingError::Kind kind, const QString &key, const QString &message)
{
    if (!m_error)
        m_error = DecodingError{kind, pathOf(key), message};
}

// The common first step of the required reads: it tells an absent key (KeyNotFound) from an
// explicit null (ValueNotFound) and leaves the type check to the caller.
std::optional<QJsonValue> JsonObjectReader::present(const QString &key)
{
    if (m_error)
        return std::nullopt;
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd()) {
        fail(DecodingError::Kind::KeyNotFound, key, QStringLiteral("No value for the key \"%1\"").arg(pathOf(key)));
        return std::nullopt;
    }
    if (it->isNull()) {
        fail(DecodingError::Kind::ValueNotFound, key, QStringLiteral("The value of \"%1\" is null").arg(pathOf(key)));
        return std::nullopt;
    }
    return *it;
}

QString JsonObjectReader::requiredString(const QString &key)
{
    const auto value = present(key);
    if (!value)
        return {};
    if (!value->isString()) {
        fail(DecodingError::Kind::TypeMismatch, key, QStringLiteral("Expected text for \"%1\"").arg(pathOf(key)));
        return {};
    }
    return value->toString();
}

bool JsonObjectReader::requiredBool(const QString &key)
{
    const auto value = present(key);
    if (!value)
        return false;
    if (!value->isBool()) {
        fail(DecodingError::Kind::TypeMismatch, key,
             QStringLiteral("Expected true or false for \"%1\"").arg(pathOf(key)));
        return false;
    }
    return value->toBool();
}

double JsonObjectReader::requiredDouble(const QString &key)
{
    const auto value = present(key);
    if (!value)
        return 0;
    if (!value->isDouble()) {
        fail(DecodingError::Kind::TypeMismatch, key, QStringLiteral("Expected a number for \"%1\"").arg(pathOf(key)));
        return 0;
    }
    return value->toDouble();
}

QUuid JsonObjectReader::requiredUuid(const QString &key)
{
    const QString text = requiredString(key);
    // Tests m_error and not the text, since an empty string may be either a failed read or a
    // stored value. A stored empty string goes on to the pattern and fails as DataCorrupted.
    if (m_error)
        return {};
    const auto uuid = uuidFromJsonString(text);
    if (!uuid) {
        fail(DecodingError::Kind::DataCorrupted, key,
             QStringLiteral("The value of \"%1\" is not a UUID").arg(pathOf(key)));
        return {};
    }
    return *uuid;
}

QStringList JsonObjectReader::requiredStringArray(const QString &key)
{
    const auto value = present(key);
    if (!value)
        return {};
    if (!value->isArray()) {
        fail(DecodingError::Kind::TypeMismatch, key, QStringLiteral("Expected an array for \"%1\"").arg(pathOf(key)));
        return {};
    }
    QStringList result;
    const QJsonArray array = value->toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isString()) {
            // The index becomes part of the key, so a number at position 1 of "words" is reported
            // at "words[1]", after the reader's own path. The strings collected so far are
            // dropped.
            fail(DecodingError::Kind::TypeMismatch,
                 QStringLiteral("%1[%2]").arg(key).arg(i),
                                QStringLiteral("Expected text for \"%1[%2]\"").arg(pathOf(key)).arg(i));
            return {};
        }
        result.append(array.at(i).toString());
    }
    return result;
}

QMap<QString, QString> JsonObjectReader::requiredStringMap(const QString &key)
{
    const auto value = present(key);
    if (!value)
        return {};
    if (!value->isObject()) {
        fail(DecodingError::Kind::TypeMismatch, key, QStringLiteral("Expected an object for \"%1\"").arg(pathOf(key)));
        return {};
    }
    QMap<QString, QString> result;
    const QJsonObject object = value->toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it->isString()) {
            fail(DecodingError::Kind::TypeMismatch, key + QLatin1Char('.') + it.key(),
                 QStringLiteral("Expected text for \"%1.%2\"").arg(pathOf(key), it.key()));
            return {};
        }
        result.insert(it.key(), it->toString());
    }
    return result;
}

std::optional<QString> JsonObjectReader::optionalString(const QString &key)
{
    if (m_error)
        return std::nullopt;
    // value() gives an undefined value for an absent key, so absent and null both end here without
    // setting an error.
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString()) {
        fail(DecodingError::Kind::TypeMismatch, key, QStringLiteral("Expected text for \"%1\"").arg(pathOf(key)));
        return std::nullopt;
    }
    return value.toString();
}

std::optional<bool> JsonObjectReader::optionalBool(const QString &key)
{
    if (m_error)
        return std::nullopt;
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isBool()) {
        fail(DecodingError::Kind::TypeMismatch, key,
             QStringLiteral("Expected true or false for \"%1\"").arg(pathOf(key)));
        return std::nullopt;
    }
    return value.toBool();
}

DecodeResult<QJsonValue> parseJson(const QByteArray &text)
{
    QJsonParseError error;
    // Wrapping lets a bare value (not only an object or an array) be read too.
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    // The size check rejects text that is only valid inside the added brackets: "5" becomes "[5]"
    // and yields 5, while "1,2" yields two elements and empty text none, so both fail.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        return DecodingError{DecodingError::Kind::DataCorrupted, QString(),
                             QStringLiteral("The data is not valid JSON: %1").arg(error.errorString())};
    }
    return document.array().at(0);
}

QJsonObject toJsonObject(const QMap<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace talvoro
