#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

namespace talvoro::platform {

// The persistent key-value store for the application's settings (the user-defaults store).
// Keeps typed values: Boolean, integer, double, text, bytes, list of texts, text dictionary
// and date. A key is either absent or present with one value; every write of a key is
// announced with keyChanged(key), also when the value did not change.
//
// A file store (makeFileStore; the application's is at defaultFilePath()) persists atomically (temp file + rename) in
// "$XDG_CONFIG_HOME/com.tamsek.talvoro/settings.json". A file that cannot be read is set
// aside (renamed with a ".corrupt-<time>" suffix) and logged; every value that still reads
// (also from a truncated or partly overwritten file) is kept, and setAsideAtLoad() says what
// happened so that the application can tell the user.
//
// Writes go to the file at once (there is no termination work). Reads and writes may come
// from any thread; keyChanged is emitted on the writing thread.
class SettingsBackend;

class Settings : public QObject {
    Q_OBJECT
public:
    using StringMap = QHash<QString, QString>;

    // A store over the given backend; the file store and the in-memory store are below.
    explicit Settings(std::unique_ptr<SettingsBackend> backend, QObject *parent = nullptr);
    ~Settings() override;

    static std::unique_ptr<Settings> makeInMemory();
    static std::unique_ptr<Settings> makeFileStore(const QString &filePath);
    static QString defaultFilePath();
    // The file backend alone (for a Settings over a file the caller names).
    static std::unique_ptr<SettingsBackend> makeFileBackend(const QString &filePath);

    // What loading found wrong with the file, when it had to be set aside.
    struct LoadProblem {
        QString filePath;   // the settings file
        QString problem;    // what is wrong with it, in words
        QString setAsideAs; // where the damaged file went (empty when it could not be moved)
        qsizetype keptCount = 0;
    };
    std::optional<LoadProblem> loadProblem() const;

    bool contains(const QString &key) const;
    QStringList keys() const;
    void remove(const QString &key);

    // Raw access. The QVariant holds one of: bool, qint64, double, QString, QByteArray,
    // QStringList, StringMap (as QVariantMap of strings), QDateTime. Absent keys give nullopt.
    std::optional<QVariant> value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);

    // Typed reads with the value used when the key is absent or holds another type.
    bool boolValue(const QString &key, bool defaultValue = false) const;
    qint64 intValue(const QString &key, qint64 defaultValue = 0) const;
    double doubleValue(const QString &key, double defaultValue = 0.0) const;
    QString stringValue(const QString &key, const QString &defaultValue = {}) const;
    QByteArray dataValue(const QString &key, const QByteArray &defaultValue = {}) const;
    QStringList stringListValue(const QString &key, const QStringList &defaultValue = {}) const;
    StringMap stringMapValue(const QString &key, const StringMap &defaultValue = {}) const;
    std::optional<QDateTime> dateValue(const QString &key) const;

    // Typed presence checks: nullopt when absent.
    std::optional<bool> optionalBool(const QString &key) const;
    std::optional<qint64> optionalInt(const QString &key) const;
    std::optional<double> optionalDouble(const QString &key) const;
    std::optional<QString> optionalString(const QString &key) const;

    void setBool(const QString &key, bool value);
    void setInt(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setString(const QString &key, const QString &value);
    void setData(const QString &key, const QByteArray &value);
    void setStringList(const QString &key, const QStringList &value);
    void setStringMap(const QString &key, const StringMap &value);
    void setDate(const QString &key, const QDateTime &value);

    // While one of these lives, writes change the values (and post keyChanged) at once but
    // reach the backend only once, when the last of them ends: a run of many writes (an
    // import) saves the file once instead of once per key.
    class WriteBatch {
    public:
        explicit WriteBatch(Settings &settings);
        ~WriteBatch();
        WriteBatch(const WriteBatch &) = delete;
        WriteBatch &operator=(const WriteBatch &) = delete;

    private:
        Settings &m_settings;
    };

signals:
    // Posted after every write or removal of a key, also when the value is unchanged.
    void keyChanged(const QString &key);

private:
    void store(const QString &key, const QVariant &normalized);
    // Under m_mutex: saves now, or marks the values unsaved while a batch is open.
    void saveLocked();

    std::unique_ptr<SettingsBackend> m_backend;
    mutable std::mutex m_mutex; // reads may come from worker threads
    QVariantMap m_values;
    int m_openBatches = 0;
    bool m_unsaved = false;
};

// The forms a stored value takes, for backends and for the settings backup. normalize() turns
// a QVariant into the stored form (nullopt: a type the store does not keep); toJson/fromJson
// give the typed JSON form {"type": "...", "value": ...} of the settings file.
namespace SettingsValue {
std::optional<QVariant> normalize(const QVariant &value);
QJsonObject toJson(const QVariant &normalized);
std::optional<QVariant> fromJson(const QJsonValue &typed);
} // namespace SettingsValue

// Where a Settings store keeps its values. The file backend and an in-memory one exist.
class SettingsBackend {
public:
    virtual ~SettingsBackend() = default;
    virtual QVariantMap load() = 0;                   // the stored values at start
    virtual void save(const QVariantMap &values) = 0; // the whole map after a change
    // What load() found wrong, if anything.
    virtual std::optional<Settings::LoadProblem> loadProblem() const { return std::nullopt; }
};

} // namespace talvoro::platform
