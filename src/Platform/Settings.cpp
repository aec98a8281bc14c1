#include "Platform/Settings.h"

#include "Platform/AtomicFile.h"
#include "Platform/Log.h"
#include "Platform/SettingsSalvage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace talvoro::platform {

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("Settings"));
    return logger;
}

const QString formatName = QStringLiteral("com.tamsek.talvoro.settings");
constexpr int formatVersion = 1;
// Far more than any set of settings takes; a larger file is not ours.
constexpr qint64 maximumFileBytes = 32 * 1024 * 1024;
constexpr qint64 largestExactDouble = qint64(1) << 53;

} // namespace

// ---------------------------------------------------------------------------------------------
// Values.

namespace SettingsValue {

std::optional<QVariant> normalize(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QVariant(value.toLongLong());
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        if (v > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(qint64(v));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QString:
        return QVariant(value.toString());
    case QMetaType::QByteArray:
        return QVariant(value.toByteArray());
    case QMetaType::QStringList:
        return QVariant(value.toStringList());
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return std::nullopt;
        return QVariant(dt);
    }
    case QMetaType::QVariantList: {
        QStringList list;
        for (const QVariant &item : value.toList()) {
            if (item.typeId() != QMetaType::QString)
                return std::nullopt;
            list.append(item.toString());
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it) {
            if (it.value().typeId() != QMetaType::QString)
                return std::nullopt;
            map.insert(it.key(), it.value().toString());
        }
        return QVariant(map);
    }
    default:
        break;
    }
    if (value.canConvert<Settings::StringMap>() && value.metaType() == QMetaType::fromType<Settings::StringMap>()) {
        const auto source = value.value<Settings::StringMap>();
        QVariantMap map;
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            map.insert(it.key(), it.value());
        return QVariant(map);
    }
    return std::nullopt;
}

QJsonObject toJson(const QVariant &v)
{
    QJsonObject o;
    switch (v.typeId()) {
    case QMetaType::Bool:
        o[QStringLiteral("type")] = QStringLiteral("bool");
        o[QStringLiteral("value")] = v.toBool();
        break;
    case QMetaType::LongLong: {
        const qint64 n = v.toLongLong();
        o[QStringLiteral("type")] = QStringLiteral("int");
        if (n > -largestExactDouble && n < largestExactDouble)
            o[QStringLiteral("value")] = double(n);
        else
            o[QStringLiteral("value")] = QString::number(n);
        break;
    }
    case QMetaType::Double: {
        const double d = v.toDouble();
        o[QStringLiteral("type")] = QStringLiteral("double");
        if (std::isnan(d))
            o[QStringLiteral("value")] = QStringLiteral("nan");
        else if (std::isinf(d))
            o[QStringLiteral("value")] = d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
        else
            o[QStringLiteral("value")] = d;
        break;
    }
    case QMetaType::QString:
        o[QStringLiteral("type")] = QStringLiteral("string");
        o[QStringLiteral("value")] = v.toString();
        break;
    case QMetaType::QByteArray:
        o[QStringLiteral("type")] = QStringLiteral("data");
        o[QStringLiteral("value")] = QString::fromLatin1(v.toByteArray().toBase64());
        break;
    case QMetaType::QStringList:
        o[QStringLiteral("type")] = QStringLiteral("stringList");
        o[QStringLiteral("value")] = QJsonArray::fromStringList(v.toStringList());
        break;
    case QMetaType::QVariantMap: {
        QJsonObject map;
        const QVariantMap source = v.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            map.insert(it.key(), it.value().toString());
        o[QStringLiteral("type")] = QStringLiteral("stringMap");
        o[QStringLiteral("value")] = map;
        break;
    }
    case QMetaType::QDateTime:
        o[QStringLiteral("type")] = QStringLiteral("date");
        o[QStringLiteral("value")] = v.toDateTime().toUTC().toString(Qt::ISODateWithMs);
        break;
    default:
        break;
    }
    return o;
}

std::optional<QVariant> fromJson(const QJsonValue &typed)
{
    if (!typed.isObject())
        return std::nullopt;
    const QJsonObject o = typed.toObject();
    const QString type = o.value(QStringLiteral("type")).toString();
    const QJsonValue value = o.value(QStringLiteral("value"));
    if (type == QLatin1String("bool")) {
        if (!value.isBool())
            return std::nullopt;
        return QVariant(value.toBool());
    }
    if (type == QLatin1String("int")) {
        if (value.isDouble()) {
            const double d = value.toDouble();
            if (d != std::floor(d) || std::fabs(d) > double(largestExactDouble))
                return std::nullopt;
            return QVariant(qint64(d));
        }
        if (value.isString()) {
            bool ok = false;
            const qint64 n = value.toString().toLongLong(&ok);
            if (!ok)
                return std::nullopt;
            return QVariant(n);
        }
        return std::nullopt;
    }
    if (type == QLatin1String("double")) {
        if (value.isDouble())
            return QVariant(value.toDouble());
        const QString text = value.toString();
        if (text == QLatin1String("nan"))
            return QVariant(std::numeric_limits<double>::quiet_NaN());
        if (text == QLatin1String("inf"))
            return QVariant(std::numeric_limits<double>::infinity());
        if (text == QLatin1String("-inf"))
            return QVariant(-std::numeric_limits<double>::infinity());
        return std::nullopt;
    }
    if (type == QLatin1String("string")) {
        if (!value.isString())
            return std::nullopt;
        return QVariant(value.toString());
    }
    if (type == QLatin1String("data")) {
        if (!value.isString())
            return std::nullopt;
        auto decoded =
            QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return QVariant(*decoded);
    }
    if (type == QLatin1String("stringList")) {
        if (!value.isArray())
            return std::nullopt;
        QStringList list;
        for (const QJsonValue &item : value.toArray()) {
            if (!item.isString())
                return std::nullopt;
            list.append(item.toString());
        }
        return QVariant(list);
    }
    if (type == QLatin1String("stringMap")) {
        if (!value.isObject())
            return std::nullopt;
        QVariantMap map;
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it) {
            if (!it.value().isString())
                return std::nullopt;
            map.insert(it.key(), it.value().toString());
        }
        return QVariant(map);
    }
    if (type == QLatin1String("date")) {
        const QDateTime dt = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!dt.isValid())
            return std::nullopt;
        return QVariant(dt);
    }
    return std::nullopt;
}

} // namespace SettingsValue

// ---------------------------------------------------------------------------------------------
// Backends.

namespace {

class InMemoryBackend final : public SettingsBackend {
public:
    QVariantMap load() override { return {}; }
    void save(const QVariantMap &) override {}
};

class FileBackend final : public SettingsBackend {
public:
    explicit FileBackend(QString path)
        : m_path(std::move(path))
    {}

    QVariantMap load() override
    {
        // The file may be the user's link to a file of their own elsewhere (a dotfile manager's).
        const auto read = readRegularFile(m_path, maximumFileBytes, LinkPolicy::FollowUserLink);
        if (!read && read.error().kind == FileReadError::Kind::Missing)
            return {};
        QString problem;
        QVariantMap values;
        if (!read) {
            problem = QStringLiteral("cannot be read (%1)").arg(read.error().reason);
        } else {
            const QByteArray &bytes = read.value();
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
            const QJsonObject root = doc.object();
            if (parseError.error != QJsonParseError::NoError) {
                problem = QStringLiteral("is not valid JSON (%1 at offset %2)") .arg(parseError.errorString()).arg(parseError.offset);
                // A truncated or partly overwritten file: every entry that still reads.
                values = salvageSettingsEntries(bytes);
            } else if (!doc.isObject() || root.value(QStringLiteral("format")).toString() != formatName ||
                                                     !root.value(QStringLiteral("values")).isObject()) {
                problem = QStringLiteral("is not a settings file");
            } else if (root.value(QStringLiteral("version")).toInt() > formatVersion) {
                problem =
                    QStringLiteral("has the newer version %1") .arg(root.value(QStringLiteral("version")).toInt());
            } else {
                const QJsonObject stored = root.value(QStringLiteral("values")).toObject();
                QStringList bad;
                for (auto it = stored.begin(); it != stored.end(); ++it) {
                    if (auto v = SettingsValue::fromJson(it.value()))
                        values.insert(it.key(), *v);
                    else
                        bad.append(it.key());
                }
                if (!bad.isEmpty())
                    problem =
                        QStringLiteral("has values of unknown form (keys: %1)") .arg(bad.join(QStringLiteral(", ")));
            }
        }
        if (problem.isEmpty())
            return values;

        // Keep the damaged file for the user to look at. Values that could be read are kept;
        // a file that could not be read at all leaves the store empty.
        const QString stem = m_path + QStringLiteral(".corrupt-") +
                             QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // A name not taken yet: a copy set aside earlier in the same second stays.
        QString aside = stem;
        for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside = stem + QLatin1Char('-') + QString::number(n);
        const QString outcome = values.isEmpty() ? QStringLiteral("the settings start empty")
                                                 : QStringLiteral("the other %1 settings were kept").arg(values.size());
        m_problem = Settings::LoadProblem{m_path, problem, QString(), values.size()};
        // The user's own file behind their link: a copy of it goes aside, and the file itself,
        // with its link, takes what was kept. Anything else moves aside whole (a refused link
        // as the link, never what it leads to).
        const bool throughUserLink = read && QFileInfo(m_path).isSymLink();
        const bool setAside = throughUserLink ? !writeFileAtomically(aside, read.value(), /*ownerOnly=*/true)
                                              : QFile::rename(m_path, aside);
        if (setAside) {
            m_problem->setAsideAs = aside;
            log().error(QStringLiteral("The settings file %1 %2; it was moved to %3 and %4.") .arg(m_path, problem,
                                                                                                   aside, outcome));
        } else {
            log().error(QStringLiteral("The settings file %1 %2 and could not be moved aside; %3.") .arg(
                m_path, problem, outcome));
        }
        // The file is written again at once with what was kept, so that the next start finds
        // a sound one (the user's linked file also when nothing was kept: its copy is aside).
        if (!values.isEmpty() || (throughUserLink && setAside))
            save(values);
        return values;
    }

    std::optional<Settings::LoadProblem> loadProblem() const override { return m_problem; }

    void save(const QVariantMap &values) override
    {
        QJsonObject stored;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            stored.insert(it.key(), SettingsValue::toJson(it.value()));
        QJsonObject root;
        root[QStringLiteral("format")] = formatName;
        root[QStringLiteral("version")] = formatVersion;
        root[QStringLiteral("values")] = stored;

        QDir().mkpath(QFileInfo(m_path).absolutePath());
        // Through the user's link the file it leads to is replaced and the link stays.
        if (const auto failure = writeFileAtomically(m_path, QJsonDocument(root).toJson(QJsonDocument::Indented),
                                                     /*ownerOnly=*/true, LinkPolicy::FollowUserLink))
            log().error(QStringLiteral("Could not write the settings file %1: %2").arg(m_path, *failure));
    }

private:
    QString m_path;
    std::optional<Settings::LoadProblem> m_problem;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Settings.

Settings::Settings(std::unique_ptr<SettingsBackend> backend, QObject *parent)
    : QObject(parent),
      m_backend(std::move(backend))
{
    if (!m_backend)
        m_backend = std::make_unique<InMemoryBackend>();
    m_values = m_backend->load();
}

Settings::~Settings() = default;

std::optional<Settings::LoadProblem> Settings::loadProblem() const
{
    return m_backend->loadProblem();
}

std::unique_ptr<Settings> Settings::makeInMemory()
{
    return std::make_unique<Settings>(std::make_unique<InMemoryBackend>());
}

std::unique_ptr<Settings> Settings::makeFileStore(const QString &filePath)
{
    return std::make_unique<Settings>(makeFileBackend(filePath));
}

std::unique_ptr<SettingsBackend> Settings::makeFileBackend(const QString &filePath)
{
    return std::make_unique<FileBackend>(filePath);
}

QString Settings::defaultFilePath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/com.tamsek.talvoro/settings.json");
}

bool Settings::contains(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

QStringList Settings::keys() const
{
    std::lock_guard lock(m_mutex);
    return m_values.keys();
}

void Settings::remove(const QString &key)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_values.remove(key) > 0)
            saveLocked();
    }
    emit keyChanged(key);
}

std::optional<QVariant> Settings::value(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return it.value();
}

void Settings::setValue(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    auto normalized = SettingsValue::normalize(value);
    if (!normalized) {
        log().error(QStringLiteral("The setting \"%1\" was not written: values of type %2 are not kept.") .arg(
            key, QString::fromLatin1(value.typeName())));
        return;
    }
    store(key, *normalized);
}

void Settings::store(const QString &key, const QVariant &normalized)
{
    {
        std::lock_guard lock(m_mutex);
        m_values.insert(key, normalized);
        saveLocked();
    }
    emit keyChanged(key);
}

void Settings::saveLocked()
{
    if (m_openBatches > 0) {
        m_unsaved = true;
        return;
    }
    m_backend->save(m_values);
}

Settings::WriteBatch::WriteBatch(Settings &settings)
    : m_settings(settings)
{
    std::lock_guard lock(m_settings.m_mutex);
    ++m_settings.m_openBatches;
}

Settings::WriteBatch::~WriteBatch()
{
    std::lock_guard lock(m_settings.m_mutex);
    if (--m_settings.m_openBatches == 0 && m_settings.m_unsaved) {
        m_settings.m_unsaved = false;
        m_settings.m_backend->save(m_settings.m_values);
    }
}

bool Settings::boolValue(const QString &key, bool defaultValue) const
{
    return optionalBool(key).value_or(defaultValue);
}

qint64 Settings::intValue(const QString &key, qint64 defaultValue) const
{
    return optionalInt(key).value_or(defaultValue);
}

double Settings::doubleValue(const QString &key, double defaultValue) const
{
    return optionalDouble(key).value_or(defaultValue);
}

QString Settings::stringValue(const QString &key, const QString &defaultValue) const
{
    return optionalString(key).value_or(defaultValue);
}

QByteArray Settings::dataValue(const QString &key, const QByteArray &defaultValue) const
{
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::QByteArray)
        return defaultValue;
    return v->toByteArray();
}

QStringList Settings::stringListValue(const QString &key, const QStringList &defaultValue) const
{
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::QStringList)
        return defaultValue;
    return v->toStringList();
}

Settings::StringMap Settings::stringMapValue(const QString &key, const StringMap &defaultValue) const
{
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::QVariantMap)
        return defaultValue;
    StringMap map;
    const QVariantMap source = v->toMap();
    for (auto it = source.cbegin(); it != source.cend(); ++it)
        map.insert(it.key(), it.value().toString());
    return map;
}

std::optional<QDateTime> Settings::dateValue(const QString &key) const
{
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return v->toDateTime();
}

std::optional<bool> Settings::optionalBool(const QString &key) const
{
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::Bool)
        return std::nullopt;
    return v->toBool();
}

std::optional<qint64> Settings::optionalInt(const QString &key) const
{
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::LongLong)
        return std::nullopt;
    return v->toLongLong();
}

std::optional<double> Settings::optionalDouble(const QString &key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    // Whole numbers stored as integers read as doubles too.
    if (v->typeId() == QMetaType::Double || v->typeId() == QMetaType::LongLong)
        return v->toDouble();
    return std::nullopt;
}

std::optional<QString> Settings::optionalString(const QString &key) const
{
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::QString)
        return std::nullopt;
    return v->toString();
}

void Settings::setBool(const QString &key, bool value)
{
    store(key, QVariant(value));
}
void Settings::setInt(const QString &key, qint64 value)
{
    store(key, QVariant(value));
}
void Settings::setDouble(const QString &key, double value)
{
    store(key, QVariant(value));
}
void Settings::setString(const QString &key, const QString &value)
{
    store(key, QVariant(value));
}
void Settings::setData(const QString &key, const QByteArray &value)
{
    store(key, QVariant(value));
}
void Settings::setStringList(const QString &key, const QStringList &value)
{
    store(key, QVariant(value));
}

void Settings::setStringMap(const QString &key, const StringMap &value)
{
    QVariantMap map;
    for (auto it = value.cbegin(); it != value.cend(); ++it)
        map.insert(it.key(), it.value());
    store(key, QVariant(map));
}

void Settings::setDate(const QString &key, const QDateTime &value)
{
    if (!value.isValid()) {
        log().error(QStringLiteral("The setting \"%1\" was not written: the date is not valid.").arg(key));
        return;
    }
    store(key, QVariant(value));
}

} // namespace talvoro::platform
