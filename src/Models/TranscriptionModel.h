#pragma once

#include "Models/JsonCoding.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace talvoro {

// Which engine or service serves a model. Encoded as its raw value.
enum class ModelProvider { local, parakeet, groq, elevenLabs, deepgram, mistral, gemini, custom, nativeApple };

QString rawValue(ModelProvider provider);
// Exact match of a raw value (case and the space of "Native Apple" included).
std::optional<ModelProvider> modelProviderFromRawValue(const QString &text);
// The nine providers in declaration order.
const QList<ModelProvider> &allModelProviders();
QJsonValue toJson(ModelProvider provider);
DecodeResult<ModelProvider> modelProviderFromJson(const QJsonValue &value);

// Language code to English language name, e.g. "en" to "English".
using LanguageTable = QMap<QString, QString>;

namespace PredefinedModels {
// The full table: 101 entries, "auto" (automatic detection) among them.
const LanguageTable &allLanguages();
// English alone when not multilingual; the system recogniser's eleven languages for
// nativeApple; otherwise the full table.
LanguageTable getLanguageDictionary(bool isMultilingual, ModelProvider provider = ModelProvider::local);
} // namespace PredefinedModels

// The six kinds of transcription model. Each is an immutable value; equality compares every
// stored field, hashing uses the id alone.

class NativeAppleModel {
public:
    NativeAppleModel(QString name, QString displayName, QString description, bool isMultilingualModel,
                     LanguageTable supportedLanguages);
    QUuid id() const { return m_id; }
    QString name() const { return m_name; }
    QString displayName() const { return m_displayName; }
    QString description() const { return m_description; }
    ModelProvider provider() const { return ModelProvider::nativeApple; }
    bool isMultilingualModel() const { return m_isMultilingualModel; }
    LanguageTable supportedLanguages() const { return m_supportedLanguages; }
    bool operator==(const NativeAppleModel &) const = default;

private:
    QUuid m_id;
    QString m_name, m_displayName, m_description;
    ModelProvider m_provider = ModelProvider::nativeApple;
    bool m_isMultilingualModel;
    LanguageTable m_supportedLanguages;
};

class ParakeetModel {
public:
    ParakeetModel(QString name, QString displayName, QString description, QString size, double speed, double accuracy,
                  double ramUsage, LanguageTable supportedLanguages);
    QUuid id() const { return m_id; }
    QString name() const { return m_name; }
    QString displayName() const { return m_displayName; }
    QString description() const { return m_description; }
    ModelProvider provider() const { return ModelProvider::parakeet; }
    QString size() const { return m_size; }
    double speed() const { return m_speed; }
    double accuracy() const { return m_accuracy; }
    double ramUsage() const { return m_ramUsage; }
    LanguageTable supportedLanguages() const { return m_supportedLanguages; }
    bool isMultilingualModel() const { return m_supportedLanguages.size() > 1; }
    bool operator==(const ParakeetModel &) const = default;

private:
    QUuid m_id;
    QString m_name, m_displayName, m_description;
    ModelProvider m_provider = ModelProvider::parakeet;
    QString m_size;
    double m_speed, m_accuracy, m_ramUsage;
    LanguageTable m_supportedLanguages;
};

class CloudModel {
public:
    CloudModel(QUuid id, QString name, QString displayName, QString description, ModelProvider provider, double speed,
               double accuracy, bool isMultilingual, LanguageTable supportedLanguages);
    // With a new id.
    CloudModel(QString name, QString displayName, QString description, ModelProvider provider, double speed,
               double accuracy, bool isMultilingual, LanguageTable supportedLanguages);
    QUuid id() const { return m_id; }
    QString name() const { return m_name; }
    QString displayName() const { return m_displayName; }
    QString description() const { return m_description; }
    ModelProvider provider() const { return m_provider; }
    double speed() const { return m_speed; }
    double accuracy() const { return m_accuracy; }
    bool isMultilingualModel() const { return m_isMultilingualModel; }
    LanguageTable supportedLanguages() const { return m_supportedLanguages; }
    bool operator==(const CloudModel &) const = default;

private:
    QUuid m_id;
    QString m_name, m_displayName, m_description;
    ModelProvider m_provider;
    double m_speed, m_accuracy;
    bool m_isMultilingualModel;
    LanguageTable m_supportedLanguages;
};

// A user-defined endpoint that follows the OpenAI transcription interface. The key lives in
// the secret store; its JSON form always carries an empty "apiKey".
class CustomCloudModel {
public:
    // Without a language table: English alone, or the full table when multilingual.
    CustomCloudModel(QUuid id, QString name, QString displayName, QString description, QString apiEndpoint,
                     QString apiKey, QString modelName, bool isMultilingual = true,
                     std::optional<LanguageTable> supportedLanguages = std::nullopt);
    QUuid id() const { return m_id; }
    QString name() const { return m_name; }
    QString displayName() const { return m_displayName; }
    QString description() const { return m_description; }
    ModelProvider provider() const { return ModelProvider::custom; }
    QString apiEndpoint() const { return m_apiEndpoint; }
    QString apiKey() const { return m_apiKey; }
    QString modelName() const { return m_modelName; }
    bool isMultilingualModel() const { return m_isMultilingualModel; }
    LanguageTable supportedLanguages() const { return m_supportedLanguages; }
    // The same model carrying another key (the store joins the key from the secret store).
    CustomCloudModel withApiKey(const QString &apiKey) const;
    bool operator==(const CustomCloudModel &) const = default;

    // The ten keys; "apiKey" is always written empty.
    QJsonObject toJson() const;
    // Reads "id", "name", "displayName", "description", "apiEndpoint", "apiKey", "modelName",
    // "isMultilingualModel", "supportedLanguages" in that order; "provider" is not read.
    static DecodeResult<CustomCloudModel> fromJson(const QJsonValue &value, const QString &codingPath = {});
    static QJsonArray listToJson(const QList<CustomCloudModel> &models);
    // Fails as a whole when any element fails.
    static DecodeResult<QList<CustomCloudModel>> listFromJson(const QJsonValue &value);
    static DecodeResult<QList<CustomCloudModel>> listFromJson(const QByteArray &text);

private:
    QUuid m_id;
    QString m_name, m_displayName, m_description;
    ModelProvider m_provider = ModelProvider::custom;
    QString m_apiEndpoint, m_apiKey, m_modelName;
    bool m_isMultilingualModel;
    LanguageTable m_supportedLanguages;
};

// A downloadable whisper model file.
class LocalModel {
public:
    LocalModel(QString name, QString displayName, QString size, LanguageTable supportedLanguages, QString description,
               double speed, double accuracy, double ramUsage);
    QUuid id() const { return m_id; }
    QString name() const { return m_name; }
    QString displayName() const { return m_displayName; }
    QString size() const { return m_size; }
    LanguageTable supportedLanguages() const { return m_supportedLanguages; }
    QString description() const { return m_description; }
    double speed() const { return m_speed; }
    double accuracy() const { return m_accuracy; }
    double ramUsage() const { return m_ramUsage; }
    ModelProvider provider() const { return ModelProvider::local; }
    bool isMultilingualModel() const { return m_supportedLanguages.size() > 1; }
    // name + ".bin"
    QString filename() const { return m_name + QStringLiteral(".bin"); }
    // The repository address + "/resolve/main/" + filename, joined as plain text.
    QString downloadURL() const;
    bool operator==(const LocalModel &) const = default;

    // The address of the whisper model repository on the public model hub (a setting for
    // mirrors and tests).
    static QString repositoryAddress();
    static void setRepositoryAddress(const QString &address);

private:
    QUuid m_id;
    QString m_name, m_displayName, m_size;
    LanguageTable m_supportedLanguages;
    QString m_description;
    double m_speed, m_accuracy, m_ramUsage;
    ModelProvider m_provider = ModelProvider::local;
};

// A whisper model file the user imported: always multilingual with the full table.
class ImportedLocalModel {
public:
    explicit ImportedLocalModel(const QString &fileBaseName);
    QUuid id() const { return m_id; }
    QString name() const { return m_name; }
    QString displayName() const { return m_displayName; }
    QString description() const { return m_description; }
    ModelProvider provider() const { return ModelProvider::local; }
    bool isMultilingualModel() const { return true; }
    LanguageTable supportedLanguages() const { return m_supportedLanguages; }
    bool operator==(const ImportedLocalModel &) const = default;

private:
    QUuid m_id;
    QString m_name, m_displayName, m_description;
    ModelProvider m_provider = ModelProvider::local;
    bool m_isMultilingualModel = true;
    LanguageTable m_supportedLanguages;
};

// Any model value: the shared requirements of every kind, and the concrete kind through as<K>().
class TranscriptionModel {
public:
    using Kind =
        std::variant<NativeAppleModel, ParakeetModel, LocalModel, ImportedLocalModel, CloudModel, CustomCloudModel>;

    TranscriptionModel(NativeAppleModel model)
        : m_kind(std::move(model))
    {}
    TranscriptionModel(ParakeetModel model)
        : m_kind(std::move(model))
    {}
    TranscriptionModel(LocalModel model)
        : m_kind(std::move(model))
    {}
    TranscriptionModel(ImportedLocalModel model)
        : m_kind(std::move(model))
    {}
    TranscriptionModel(CloudModel model)
        : m_kind(std::move(model))
    {}
    TranscriptionModel(CustomCloudModel model)
        : m_kind(std::move(model))
    {}

    QUuid id() const;
    QString name() const;
    QString displayName() const;
    QString description() const;
    ModelProvider provider() const;
    bool isMultilingualModel() const;
    LanguageTable supportedLanguages() const;
    // "Multilingual" or "English-only".
    QString language() const;

    template<typename K>
    const K *as() const
    {
        return std::get_if<K>(&m_kind);
    }
    const Kind &kind() const { return m_kind; }

    // Values of different kinds are never equal.
    bool operator==(const TranscriptionModel &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

inline size_t qHash(const TranscriptionModel &model, size_t seed = 0)
{
    return qHash(model.id(), seed);
}

} // namespace talvoro

template<>
struct std::hash<talvoro::TranscriptionModel> {
    size_t operator()(const talvoro::TranscriptionModel &model) const { return qHash(model.id()); }
};
