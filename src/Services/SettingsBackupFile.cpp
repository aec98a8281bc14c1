#include "Services/SettingsBackupFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace talvoro::backup {

namespace {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

// ---- reading ------------------------------------------------------------------------------

struct TooDeep {};

// nlohmann keeps integers apart from fractions and holds 64-bit integers exactly, which
// QJsonDocument does not; the nesting bound keeps a hostile file from exhausting the stack.
DecodeResult<Json> parseStrict(const QByteArray &bytes, int maxDepth)
{
    const auto fail = [](const QString &why) {
        return DecodingError{Kind::DataCorrupted, QString(), QStringLiteral("The data is not valid JSON: ") + why};
    };
    if (bytes.isEmpty())
        return fail(QStringLiteral("the file is empty"));
    Json::parser_callback_t bound = [maxDepth](int depth, Json::parse_event_t, Json &) {
        if (depth > maxDepth)
            throw TooDeep{};
        return true;
    };
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd(), bound);
    } catch (const TooDeep &) {
        return fail(QStringLiteral("nested more than %1 levels deep").arg(maxDepth));
    } catch (const Json::exception &error) {
        return fail(QString::fromUtf8(error.what()));
    }
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The same value for the records' own decoders, which read QJsonValue. Their members hold
// no integers, so nothing of the exactness above is lost on the way.
QJsonValue toQJson(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        QJsonObject object;
        for (const auto &[key, member] : value.items())
            object.insert(fromUtf8(key), toQJson(member));
        return object;
    }
    case Json::value_t::array: {
        QJsonArray array;
        for (const auto &element : value)
            array.append(toQJson(element));
        return array;
    }
    case Json::value_t::string:
        return fromUtf8(value.get_ref<const std::string &>());
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return qint64(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto n = value.get<std::uint64_t>();
        return n <= std::uint64_t(std::numeric_limits<qint64>::max()) ? QJsonValue(qint64(n)) : QJsonValue(double(n));
    }
    case Json::value_t::number_float:
        return value.get<double>();
    default:
        return QJsonValue(QJsonValue::Null);
    }
}

// Reads the members of one object; the first failure is kept and later reads give nothing.
class Reader {
public:
    Reader(const Json &value, QString path)
        : m_value(value),
          m_path(std::move(path))
    {
        if (!value.is_object())
            fail(Kind::TypeMismatch, QString(),
                 m_path.isEmpty() ? QStringLiteral("The document is not a JSON object")
                                  : QStringLiteral("Expected an object at \"%1\"").arg(m_path));
    }

    bool failed() const { return m_error.has_value(); }
    const DecodingError &error() const { return *m_error; }
    QString pathOf(const QString &key) const { return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key; }

    void fail(Kind kind, const QString &key, const QString &message)
    {
        if (!m_error)
            m_error = DecodingError{kind, pathOf(key), message};
    }
    void fail(const DecodingError &error)
    {
        if (!m_error)
            m_error = error;
    }

    // The member, or nothing when it is missing or null; a required one then fails.
    const Json *member(const QString &key, bool required)
    {
        if (m_error)
            return nullptr;
        const auto it = m_value.find(key.toStdString());
        if (it == m_value.end() || it->is_null()) {
            if (required)
                fail(it == m_value.end() ? Kind::KeyNotFound : Kind::ValueNotFound, key,
                     it == m_value.end() ? QStringLiteral("No value for the key \"%1\"").arg(pathOf(key))
                                         : QStringLiteral("The value of \"%1\" is null").arg(pathOf(key)));
            return nullptr;
        }
        return &*it;
    }

    std::optional<QString> text(const QString &key, bool required = false)
    {
        const Json *value = member(key, required);
        if (!value)
            return std::nullopt;
        if (!value->is_string())
            return mismatch<QString>(key, QStringLiteral("Expected text for \"%1\""));
        return fromUtf8(value->get_ref<const std::string &>());
    }

    std::optional<bool> boolean(const QString &key)
    {
        const Json *value = member(key, false);
        if (!value)
            return std::nullopt;
        if (!value->is_boolean())
            return mismatch<bool>(key, QStringLiteral("Expected true or false for \"%1\""));
        return value->get<bool>();
    }

    // An integral value that fits a signed 64-bit integer; "5.0" counts, "5.5" does not, nor
    // does a number beyond 64 bits.
    std::optional<qint64> integer(const QString &key, bool required = false)
    {
        const Json *value = member(key, required);
        if (!value)
            return std::nullopt;
        if (value->is_number_integer() && !value->is_number_unsigned())
            return qint64(value->get<std::int64_t>());
        if (value->is_number_unsigned()) {
            const auto n = value->get<std::uint64_t>();
            if (n <= std::uint64_t(std::numeric_limits<qint64>::max()))
                return qint64(n);
            return mismatch<qint64>(key, QStringLiteral("The number of \"%1\" does not fit a 64-bit integer"));
        }
        if (value->is_number_float()) {
            // The parser gives a double for a fraction, an exponent and an integer beyond 64
            // bits alike (-9223372036854775809 rounds to -2^63). Only below 2^53 does a double
            // name one integer exactly; past that its text may have said another number.
            const double d = value->get<double>();
            constexpr double exactLimit = 9007199254740992.0; // 2^53
            if (std::isfinite(d) && std::fabs(d) >= exactLimit)
                return mismatch<qint64>(
                    key, QStringLiteral("The number of \"%1\" is no whole number that a 64-bit integer holds exactly"));
            if (std::isfinite(d) && d == std::trunc(d))
                return qint64(d);
            return mismatch<qint64>(key, QStringLiteral("Expected a whole number for \"%1\""));
        }
        return mismatch<qint64>(key, QStringLiteral("Expected a whole number for \"%1\""));
    }

    std::optional<QStringList> textList(const QString &key)
    {
        const Json *value = member(key, false);
        if (!value)
            return std::nullopt;
        if (!value->is_array())
            return mismatch<QStringList>(key, QStringLiteral("Expected an array for \"%1\""));
        QStringList result;
        for (std::size_t i = 0; i < value->size(); ++i) {
            const Json &element = (*value)[i];
            if (!element.is_string()) {
                fail(Kind::TypeMismatch,
                     QStringLiteral("%1[%2]").arg(key).arg(i),
                                    QStringLiteral("Expected text for \"%1[%2]\"").arg(pathOf(key)).arg(i));
                return std::nullopt;
            }
            result.append(fromUtf8(element.get_ref<const std::string &>()));
        }
        return result;
    }

    std::optional<QMap<QString, QString>> textMap(const QString &key)
    {
        const Json *value = member(key, false);
        if (!value)
            return std::nullopt;
        if (!value->is_object())
            return mismatch<QMap<QString, QString>>(key, QStringLiteral("Expected an object for \"%1\""));
        QMap<QString, QString> result;
        for (const auto &[name, element] : value->items()) {
            if (!element.is_string()) {
                fail(Kind::TypeMismatch, key + QLatin1Char('.') + fromUtf8(name),
                     QStringLiteral("Expected text for \"%1.%2\"").arg(pathOf(key), fromUtf8(name)));
                return std::nullopt;
            }
            result.insert(fromUtf8(name), fromUtf8(element.get_ref<const std::string &>()));
        }
        return result;
    }

    // A list of records read by their own decoder.
    template<typename T, typename Decode>
    std::optional<QList<T>> records(const QString &key, bool required, Decode decodeElement)
    {
        const Json *value = member(key, required);
        if (!value)
            return std::nullopt;
        if (!value->is_array())
            return mismatch<QList<T>>(key, QStringLiteral("Expected an array for \"%1\""));
        QList<T> result;
        result.reserve(qsizetype(value->size()));
        for (std::size_t i = 0; i < value->size(); ++i) {
            DecodeResult<T> element =
                decodeElement(toQJson((*value)[i]), QStringLiteral("%1[%2]").arg(pathOf(key)).arg(i));
            if (!element) {
                // Some record decoders name the member alone; the description says where it is.
                DecodingError error = element.error();
                if (!error.codingPath.isEmpty() && !error.message.contains(error.codingPath))
                    error.message += QStringLiteral(" (at \"%1\")").arg(error.codingPath);
                fail(error);
                return std::nullopt;
            }
            result.append(std::move(element).value());
        }
        return result;
    }

    const Json *object(const QString &key)
    {
        const Json *value = member(key, false);
        if (value && !value->is_object()) {
            fail(Kind::TypeMismatch, key, QStringLiteral("Expected an object for \"%1\"").arg(pathOf(key)));
            return nullptr;
        }
        return value;
    }

private:
    template<typename T>
    std::optional<T> mismatch(const QString &key, const QString &pattern)
    {
        fail(Kind::TypeMismatch, key, pattern.arg(pathOf(key)));
        return std::nullopt;
    }

    const Json &m_value;
    QString m_path;
    std::optional<DecodingError> m_error;
};

std::optional<ShortcutValue> readShortcut(Reader &parent, const QString &key)
{
    const Json *value = parent.object(key);
    if (!value)
        return std::nullopt;
    Reader reader(*value, parent.pathOf(key));
    ShortcutValue shortcut;
    shortcut.carbonKeyCode = reader.integer(QStringLiteral("carbonKeyCode"), true).value_or(0);
    shortcut.carbonModifiers = reader.integer(QStringLiteral("carbonModifiers"), true).value_or(0);
    if (reader.failed()) {
        parent.fail(reader.error());
        return std::nullopt;
    }
    return shortcut;
}

std::optional<GeneralSettings> readGeneralSettings(Reader &parent)
{
    const QString key = QStringLiteral("generalSettings");
    const Json *value = parent.object(key);
    if (!value)
        return std::nullopt;
    Reader r(*value, parent.pathOf(key));
    GeneralSettings g;
    g.toggleMiniRecorderShortcut = readShortcut(r, QStringLiteral("toggleMiniRecorderShortcut"));
    g.toggleMiniRecorderShortcut2 = readShortcut(r, QStringLiteral("toggleMiniRecorderShortcut2"));
    g.retryLastTranscriptionShortcut = readShortcut(r, QStringLiteral("retryLastTranscriptionShortcut"));
    g.selectedHotkey1RawValue = r.text(QStringLiteral("selectedHotkey1RawValue"));
    g.selectedHotkey2RawValue = r.text(QStringLiteral("selectedHotkey2RawValue"));
    g.launchAtLoginEnabled = r.boolean(QStringLiteral("launchAtLoginEnabled"));
    g.isMenuBarOnly = r.boolean(QStringLiteral("isMenuBarOnly"));
    g.useAppleScriptPaste = r.boolean(QStringLiteral("useAppleScriptPaste"));
    g.recorderType = r.text(QStringLiteral("recorderType"));
    g.isTranscriptionCleanupEnabled = r.boolean(QStringLiteral("isTranscriptionCleanupEnabled"));
    g.transcriptionRetentionMinutes = r.integer(QStringLiteral("transcriptionRetentionMinutes"));
    g.isAudioCleanupEnabled = r.boolean(QStringLiteral("isAudioCleanupEnabled"));
    g.audioRetentionPeriod = r.integer(QStringLiteral("audioRetentionPeriod"));
    g.isSoundFeedbackEnabled = r.boolean(QStringLiteral("isSoundFeedbackEnabled"));
    g.isSystemMuteEnabled = r.boolean(QStringLiteral("isSystemMuteEnabled"));
    g.isPauseMediaEnabled = r.boolean(QStringLiteral("isPauseMediaEnabled"));
    g.isTextFormattingEnabled = r.boolean(QStringLiteral("isTextFormattingEnabled"));
    g.isExperimentalFeaturesEnabled = r.boolean(QStringLiteral("isExperimentalFeaturesEnabled"));
    if (r.failed()) {
        parent.fail(r.error());
        return std::nullopt;
    }
    return g;
}

// ---- writing ------------------------------------------------------------------------------

QJsonObject shortcutJson(const ShortcutValue &shortcut)
{
    return {{QStringLiteral("carbonKeyCode"), shortcut.carbonKeyCode},
             {QStringLiteral("carbonModifiers"), shortcut.carbonModifiers}};
}

template<typename T>
void put(QJsonObject &object, const QString &key, const std::optional<T> &value)
{
    if (!value)
        return;
    if constexpr (std::is_same_v<T, ShortcutValue>)
        object.insert(key, shortcutJson(*value));
    else
        object.insert(key, *value);
}

QJsonObject generalSettingsJson(const GeneralSettings &g)
{
    QJsonObject o;
    put(o, QStringLiteral("toggleMiniRecorderShortcut"), g.toggleMiniRecorderShortcut);
    put(o, QStringLiteral("toggleMiniRecorderShortcut2"), g.toggleMiniRecorderShortcut2);
    put(o, QStringLiteral("retryLastTranscriptionShortcut"), g.retryLastTranscriptionShortcut);
    put(o, QStringLiteral("selectedHotkey1RawValue"), g.selectedHotkey1RawValue);
    put(o, QStringLiteral("selectedHotkey2RawValue"), g.selectedHotkey2RawValue);
    put(o, QStringLiteral("launchAtLoginEnabled"), g.launchAtLoginEnabled);
    put(o, QStringLiteral("isMenuBarOnly"), g.isMenuBarOnly);
    put(o, QStringLiteral("useAppleScriptPaste"), g.useAppleScriptPaste);
    put(o, QStringLiteral("recorderType"), g.recorderType);
    put(o, QStringLiteral("isTranscriptionCleanupEnabled"), g.isTranscriptionCleanupEnabled);
    put(o, QStringLiteral("transcriptionRetentionMinutes"), g.transcriptionRetentionMinutes);
    put(o, QStringLiteral("isAudioCleanupEnabled"), g.isAudioCleanupEnabled);
    put(o, QStringLiteral("audioRetentionPeriod"), g.audioRetentionPeriod);
    put(o, QStringLiteral("isSoundFeedbackEnabled"), g.isSoundFeedbackEnabled);
    put(o, QStringLiteral("isSystemMuteEnabled"), g.isSystemMuteEnabled);
    put(o, QStringLiteral("isPauseMediaEnabled"), g.isPauseMediaEnabled);
    put(o, QStringLiteral("isTextFormattingEnabled"), g.isTextFormattingEnabled);
    put(o, QStringLiteral("isExperimentalFeaturesEnabled"), g.isExperimentalFeaturesEnabled);
    return o;
}

template<typename T>
QJsonArray arrayOf(const QList<T> &records)
{
    QJsonArray array;
    for (const T &record : records)
        array.append(record.toJson());
    return array;
}

} // namespace

// ---- the document -------------------------------------------------------------------------

QByteArray encode(const ExportedSettings &settings)
{
    QJsonObject root;
    root.insert(QStringLiteral("version"), settings.version);
    root.insert(QStringLiteral("customPrompts"), arrayOf(settings.customPrompts));
    root.insert(QStringLiteral("powerModeConfigs"), arrayOf(settings.powerModeConfigs));
    if (settings.dictionaryItems)
        root.insert(QStringLiteral("dictionaryItems"), arrayOf(*settings.dictionaryItems));
    if (settings.wordReplacements)
        root.insert(QStringLiteral("wordReplacements"), toJsonObject(*settings.wordReplacements));
    if (settings.generalSettings)
        root.insert(QStringLiteral("generalSettings"), generalSettingsJson(*settings.generalSettings));
    if (settings.customEmojis)
        root.insert(QStringLiteral("customEmojis"), QJsonArray::fromStringList(*settings.customEmojis));
    if (settings.customCloudModels) // each model's JSON form carries an empty "apiKey"
        root.insert(QStringLiteral("customCloudModels"), CustomCloudModel::listToJson(*settings.customCloudModels));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

DecodeResult<ExportedSettings> decode(const QByteArray &bytes, int maxDepth)
{
    auto parsed = parseStrict(bytes, maxDepth);
    if (!parsed)
        return parsed.error();
    Reader root(*parsed, QString());
    ExportedSettings settings;
    settings.version = root.text(QStringLiteral("version"), true).value_or(QString());
    settings.customPrompts = root.records<CustomPrompt>(
        QStringLiteral("customPrompts"), true, &CustomPrompt::fromJson).value_or(QList<CustomPrompt>());
    settings.powerModeConfigs = root.records<PowerModeConfig>(
        QStringLiteral("powerModeConfigs"), true, &PowerModeConfig::fromJson).value_or(QList<PowerModeConfig>());
    settings.dictionaryItems =
        root.records<DictionaryItem>(QStringLiteral("dictionaryItems"), false, &DictionaryItem::fromJson);
    settings.wordReplacements = root.textMap(QStringLiteral("wordReplacements"));
    settings.generalSettings = readGeneralSettings(root);
    settings.customEmojis = root.textList(QStringLiteral("customEmojis"));
    settings.customCloudModels =
        root.records<CustomCloudModel>(QStringLiteral("customCloudModels"), false, &CustomCloudModel::fromJson);
    if (root.failed())
        return root.error();
    return settings;
}

} // namespace talvoro::backup
