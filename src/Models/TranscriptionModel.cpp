/*
 * Turns provider values into stored names and back, supplies the language tables, and builds the
 * six model kinds along with the variant wrapper that lets callers treat them alike. Both name
 * lookups, the provider list and the provider JSON draw on one name table, so they cannot drift
 * apart. Custom cloud models are the one kind read from and written to JSON here; a list passes
 * through the per-model functions, and the API key is dropped on writing, to be joined again
 * through withApiKey. Local models share one process-wide repository address, read each time a
 * download address is built.
 */
#include "Models/TranscriptionModel.h"

#include <QJsonArray>

namespace talvoro {

namespace {
// One row ties an enumerator to the text that is stored for it; raw must be Latin-1, since both
// lookups read it as such.
struct ProviderName {
    ModelProvider provider;
    const char *raw;
};
// Row order is the order allModelProviders returns, so it has to follow the enum. The texts end up
// in saved JSON: changing one makes older data undecodable, and an enumerator without a row gets
// no name and cannot be read back.
constexpr ProviderName providerNames[] = {
    {ModelProvider::local, "Local"},
    {ModelProvider::parakeet, "Parakeet"},
    {ModelProvider::groq, "Groq"},
    {ModelProvider::elevenLabs, "ElevenLabs"},
    {ModelProvider::deepgram, "Deepgram"},
    {ModelProvider::mistral, "Mistral"},
    {ModelProvider::gemini, "Gemini"},
    {ModelProvider::custom, "Custom"},
    {ModelProvider::nativeApple, "Native Apple"},
};

// One mutable value for the whole process. Models don't keep a copy, so a change also reaches
// models that already exist.
QString defaultRepositoryAddress = QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp");
} // namespace

QString rawValue(ModelProvider provider)
{
    for (const auto &entry : providerNames) {
        if (entry.provider == provider)
            return QString::fromLatin1(entry.raw);
    }
    // Reached just for a value that has no row in the table; the result is then a null string.
    return {};
}

std::optional<ModelProvider> modelProviderFromRawValue(const QString &text)
{
    for (const auto &entry : providerNames) {
        // A plain comparison without trimming or case folding: "Groq" matches, while "groq" falls
        // through to nullopt.
        if (text == QLatin1String(entry.raw))
            return entry.provider;
    }
    return std::nullopt;
}

const QList<ModelProvider> &allModelProviders()
{
    // The lambda fills the list once, on the first call, and C++ guards that step against
    // concurrent callers. Later calls return the same object, so the reference stays valid while
    // the program runs.
    static const QList<ModelProvider> all = [] {
        QList<ModelProvider> list;
        for (const auto &entry : providerNames)
            list.append(entry.provider);
        return list;
    }();
    return all;
}

QJsonValue toJson(ModelProvider provider)
{
    return rawValue(provider);
}

DecodeResult<ModelProvider> modelProviderFromJson(const QJsonValue &value)
{
    // The type is tested first because toString() on a non-string gives an empty string, which
    // would then be reported as corrupt data instead of a type mismatch.
    if (!value.isString())
        return DecodingError{DecodingError::Kind::TypeMismatch, {}, QStringLiteral("Expected a provider name")};
    // The condition tests whether the optional holds a value, not the value itself, so local
    // passes although its underlying number is 0.
    if (auto provider = modelProviderFromRawValue(value.toString()))
        return *provider;
    return DecodingError{
        DecodingError::Kind::DataCorrupted, {}, QStringLiteral("\"%1\" is not a model provider").arg(value.toString())};
}

// ---- language tables ---------------------------------------------------------------------

const LanguageTable &PredefinedModels::allLanguages()
{
    // QMap sorts by key, so iteration follows the codes and not the order written here or the
    // English names: "auto" comes between "as" and "az". A caller that wants automatic detection
    // at the top has to place it there itself.
    static const LanguageTable table{
        {"auto", "Auto-detect"},
        {"af", "Afrikaans"},
        {"am", "Amharic"},
        {"ar", "Arabic"},
        {"as", "Assamese"},
        {"az", "Azerbaijani"},
        {"ba", "Bashkir"},
        {"be", "Belarusian"},
        {"bg", "Bulgarian"},
        {"bn", "Bengali"},
        {"bo", "Tibetan"},
        {"br", "Breton"},
        {"bs", "Bosnian"},
        {"ca", "Catalan"},
        {"cs", "Czech"},
        {"cy", "Welsh"},
        {"da", "Danish"},
        {"de", "German"},
        {"el", "Greek"},
        {"en", "English"},
        {"es", "Spanish"},
        {"et", "Estonian"},
        {"eu", "Basque"},
        {"fa", "Persian"},
        {"fi", "Finnish"},
        {"fo", "Faroese"},
        {"fr", "French"},
        {"gl", "Galician"},
        {"gu", "Gujarati"},
        {"ha", "Hausa"},
        {"haw", "Hawaiian"},
        {"he", "Hebrew"},
        {"hi", "Hindi"},
        {"hr", "Croatian"},
        {"ht", "Haitian Creole"},
        {"hu", "Hungarian"},
        {"hy", "Armenian"},
        {"id", "Indonesian"},
        {"is", "Icelandic"},
        {"it", "Italian"},
        {"ja", "Japanese"},
        {"jw", "Javanese"},
        {"ka", "Georgian"},
        {"kk", "Kazakh"},
        {"km", "Khmer"},
        {"kn", "Kannada"},
        {"ko", "Korean"},
        {"la", "Latin"},
        {"lb", "Luxembourgish"},
        {"ln", "Lingala"},
        {"lo", "Lao"},
        {"lt", "Lithuanian"},
        {"lv", "Latvian"},
        {"mg", "Malagasy"},
        {"mi", "Maori"},
        {"mk", "Macedonian"},
        {"ml", "Malayalam"},
        {"mn", "Mongolian"},
        {"mr", "Marathi"},
        {"ms", "Malay"},
        {"mt", "Maltese"},
        {"my", "Myanmar"},
        {"ne", "Nepali"},
        {"nl", "Dutch"},
        {"nn", "Norwegian Nynorsk"},
        {"no", "Norwegian"},
        {"oc", "Occitan"},
        {"pa", "Punjabi"},
        {"pl", "Polish"},
        {"ps", "Pashto"},
        {"pt", "Portuguese"},
        {"ro", "Romanian"},
        {"ru", "Russian"},
        {"sa", "Sanskrit"},
        {"sd", "Sindhi"},
        {"si", "Sinhala"},
        {"sk", "Slovak"},
        {"sl", "Slovenian"},
        {"sn", "Shona"},
        {"so", "Somali"},
        {"sq", "Albanian"},
        {"sr", "Serbian"},
        {"su", "Sundanese"},
        {"sv", "Swedish"},
        {"sw", "Swahili"},
        {"ta", "Tamil"},
        {"te", "Telugu"},
        {"tg", "Tajik"},
        {"th", "Thai"},
        {"tk", "Turkmen"},
        {"tl", "Tagalog"},
        {"tr", "Turkish"},
        {"tt", "Tatar"},
        {"uk", "Ukrainian"},
        {"ur", "Urdu"},
        {"uz", "Uzbek"},
        {"vi", "Vietnamese"},
        {"yi", "Yiddish"},
        {"yo", "Yoruba"},
        {"yue", "Cantonese"},
        {"zh", "Chinese"},
    };
    return table;
}

// The multilingual flag is tested before the provider, so a nativeApple model that is not
// multilingual gets English alone and not the system subset.
LanguageTable PredefinedModels::getLanguageDictionary(bool isMultilingual, ModelProvider provider)
{
    if (!isMultilingual)
        return {{QStringLiteral("en"), QStringLiteral("English")}};
    if (provider == ModelProvider::nativeApple) {
        // Each code must also exist in allLanguages(), because value() returns an empty name for
        // an unknown key. "auto" is absent, so this subset offers no automatic detection.
        static const QStringList systemCodes{"ar", "de", "en", "es", "fr", "it", "ja", "ko", "pt", "yue", "zh"};
        LanguageTable subset;
        for (const QString &code : systemCodes)
            subset.insert(code, allLanguages().value(code));
        return subset;
    }
    // Returned by value, but Qt's implicit sharing defers the real copy until someone modifies the
    // result; the static table itself is never altered.
    return allLanguages();
}

// ---- kinds -------------------------------------------------------------------------------

NativeAppleModel::NativeAppleModel(QString name, QString displayName, QString description, bool isMultilingualModel,
                                   LanguageTable supportedLanguages)
    : m_id(QUuid::createUuid()),
      m_name(std::move(name)),
      m_displayName(std::move(displayName)),
      m_description(std::move(description)),
      m_isMultilingualModel(isMultilingualModel),
      m_supportedLanguages(std::move(supportedLanguages))
{}

// The id is new on each construction, so two models built from the same arguments compare unequal.
// No multilingual flag is passed: it follows from the table, where two entries count as
// multilingual and one or none does not.
ParakeetModel::ParakeetModel(QString name, QString displayName, QString description, QString size, double speed,
                             double accuracy, double ramUsage, LanguageTable supportedLanguages)
    : m_id(QUuid::createUuid()),
      m_name(std::move(name)),
      m_displayName(std::move(displayName)),
      m_description(std::move(description)),
      m_size(std::move(size)),
      m_speed(speed),
      m_accuracy(accuracy),
      m_ramUsage(ramUsage),
      m_supportedLanguages(std::move(supportedLanguages))
{}

// Takes the id from the caller, so an entry can keep its identity when it is built again. The flag
// and the table are stored as given and not checked against each other.
CloudModel::CloudModel(QUuid id, QString name, QString displayName, QString description, ModelProvider provider,
                       double speed, double accuracy, bool isMultilingual, LanguageTable supportedLanguages)
    : m_id(id),
      m_name(std::move(name)),
      m_displayName(std::move(displayName)),
      m_description(std::move(description)),
      m_provider(provider),
      m_speed(speed),
      m_accuracy(accuracy),
      m_isMultilingualModel(isMultilingual),
      m_supportedLanguages(std::move(supportedLanguages))
{}

// Delegates to the constructor above, so the fields are set in one place and the two differ just
// in where the id comes from.
CloudModel::CloudModel(QString name, QString displayName, QString description, ModelProvider provider, double speed,
                       double accuracy, bool isMultilingual, LanguageTable supportedLanguages)
    : CloudModel(QUuid::createUuid(), std::move(name), std::move(displayName), std::move(description), provider, speed,
                 accuracy, isMultilingual, std::move(supportedLanguages))
{}

// Only an absent table triggers the default; a table that is present but empty is kept empty. The
// default reads the isMultilingual parameter and leaves the provider at local, which gives the
// full table for true and English for false.
CustomCloudModel::CustomCloudModel(QUuid id, QString name, QString displayName, QString description,
                                   QString apiEndpoint, QString apiKey, QString modelName, bool isMultilingual,
                                   std::optional<LanguageTable> supportedLanguages)
    : m_id(id),
      m_name(std::move(name)),
      m_displayName(std::move(displayName)),
      m_description(std::move(description)),
      m_apiEndpoint(std::move(apiEndpoint)),
      m_apiKey(std::move(apiKey)),
      m_modelName(std::move(modelName)),
      m_isMultilingualModel(isMultilingual),
      m_supportedLanguages(supportedLanguages ? std::move(*supportedLanguages)
                                              : PredefinedModels::getLanguageDictionary(isMultilingual))
{}

CustomCloudModel CustomCloudModel::withApiKey(const QString &apiKey) const
{
    // The copy keeps the id, so both versions hash alike, yet they compare unequal as soon as the
    // keys differ.
    CustomCloudModel copy = *this;
    copy.m_apiKey = apiKey;
    return copy;
}

// Writing and reading back preserves each field except the key, so a decoded model needs
// withApiKey before it carries one again.
QJsonObject CustomCloudModel::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), uuidJsonString(m_id));
    object.insert(QStringLiteral("name"), m_name);
    object.insert(QStringLiteral("displayName"), m_displayName);
    object.insert(QStringLiteral("description"), m_description);
    object.insert(QStringLiteral("provider"), rawValue(ModelProvider::custom));
    object.insert(QStringLiteral("apiEndpoint"), m_apiEndpoint);
    // The entry itself has to stay, because fromJson reads "apiKey" through requiredString.
    object.insert(QStringLiteral("apiKey"), QString(QLatin1String(""))); // the key stays in the secret store
    object.insert(QStringLiteral("modelName"), m_modelName);
    object.insert(QStringLiteral("isMultilingualModel"), m_isMultilingualModel);
    object.insert(QStringLiteral("supportedLanguages"), toJsonObject(m_supportedLanguages));
    return object;
}

DecodeResult<CustomCloudModel> CustomCloudModel::fromJson(const QJsonValue &value, const QString &codingPath)
{
    // The reads follow one another without a check in between, so none of these values may be
    // relied on until failed() has been asked below.
    JsonObjectReader reader(value, codingPath);
    const QUuid id = reader.requiredUuid(QStringLiteral("id"));
    QString name = reader.requiredString(QStringLiteral("name"));
    QString displayName = reader.requiredString(QStringLiteral("displayName"));
    QString description = reader.requiredString(QStringLiteral("description"));
    QString apiEndpoint = reader.requiredString(QStringLiteral("apiEndpoint"));
    QString apiKey = reader.requiredString(QStringLiteral("apiKey"));
    QString modelName = reader.requiredString(QStringLiteral("modelName"));
    const bool isMultilingual = reader.requiredBool(QStringLiteral("isMultilingualModel"));
    LanguageTable languages = reader.requiredStringMap(QStringLiteral("supportedLanguages"));
    // Must come before the construction, so that no model is built from partly read fields.
    if (reader.failed())
        return reader.error();
    // A table is passed every time, so the constructor's default is never used here and the stored
    // languages win, even over a differing flag.
    return CustomCloudModel(id, std::move(name), std::move(displayName), std::move(description), std::move(apiEndpoint),
                            std::move(apiKey), std::move(modelName), isMultilingual, std::move(languages));
}

// Keeps the order of the list; an empty list gives an empty array.
QJsonArray CustomCloudModel::listToJson(const QList<CustomCloudModel> &models)
{
    QJsonArray array;
    for (const auto &model : models)
        array.append(model.toJson());
    return array;
}

DecodeResult<QList<CustomCloudModel>> CustomCloudModel::listFromJson(const QJsonValue &value)
{
    // The path for each element is handed on to its reader as the coding path, so an error can be
    // traced to the element it came from.
    return decodeArray<CustomCloudModel>(value, [](const QJsonValue &element, const QString &path) {
        return CustomCloudModel::fromJson(element, path);
    });
}

DecodeResult<QList<CustomCloudModel>> CustomCloudModel::listFromJson(const QByteArray &text)
{
    // Malformed text stops here with the parser's own error; element decoding starts only once the
    // text is valid JSON.
    auto parsed = parseJson(text);
    if (!parsed)
        return parsed.error();
    return listFromJson(*parsed);
}

// The argument order differs from ParakeetModel: size and the table come before the description.
// The last three are all doubles, so the compiler won't notice if speed, accuracy and ramUsage are
// swapped.
LocalModel::LocalModel(QString name, QString displayName, QString size, LanguageTable supportedLanguages,
                       QString description, double speed, double accuracy, double ramUsage)
    : m_id(QUuid::createUuid()),
      m_name(std::move(name)),
      m_displayName(std::move(displayName)),
      m_size(std::move(size)),
      m_supportedLanguages(std::move(supportedLanguages)),
      m_description(std::move(description)),
      m_speed(speed),
      m_accuracy(accuracy),
      m_ramUsage(ramUsage)
{}

// For the name "ggml-base" the result is the repository address followed by
// "/resolve/main/ggml-base.bin". The address must not end in a slash, or the joined text has two
// in a row.
QString LocalModel::downloadURL() const
{
    return repositoryAddress() + QStringLiteral("/resolve/main/") + filename();
}

QString LocalModel::repositoryAddress()
{
    return defaultRepositoryAddress;
}

// Stored as given, without trimming or validation, and used by each later downloadURL call.
void LocalModel::setRepositoryAddress(const QString &address)
{
    defaultRepositoryAddress = address;
}

// The base name serves as both name and display name. Importing the same file again creates
// another id, so identify such a model by name across constructions.
ImportedLocalModel::ImportedLocalModel(const QString &fileBaseName)
    : m_id(QUuid::createUuid()),
      m_name(fileBaseName),
      m_displayName(fileBaseName),
      m_description(QStringLiteral("Imported local model")),
                    m_supportedLanguages(PredefinedModels::getLanguageDictionary(true, ModelProvider::local))
{}

// ---- any model ---------------------------------------------------------------------------

QUuid TranscriptionModel::id() const
{
    // The generic lambda is compiled for each kind in the variant, here and in the accessors
    // below. A new kind must therefore offer all of these methods with the same return types, or
    // the build fails.
    return std::visit([](const auto &m) { return m.id(); }, m_kind);
}
QString TranscriptionModel::name() const
{
    return std::visit([](const auto &m) { return m.name(); }, m_kind);
}
QString TranscriptionModel::displayName() const
{
    return std::visit([](const auto &m) { return m.displayName(); }, m_kind);
}
QString TranscriptionModel::description() const
{
    return std::visit([](const auto &m) { return m.description(); }, m_kind);
}
ModelProvider TranscriptionModel::provider() const
{
    // Not enough to tell the kind: LocalModel and ImportedLocalModel both answer local, and a
    // CloudModel answers whatever it was given. Use as<K>() for that.
    return std::visit([](const auto &m) { return m.provider(); }, m_kind);
}
bool TranscriptionModel::isMultilingualModel() const
{
    // The source varies by kind: a stored flag for native, cloud and custom models, the table size
    // for Parakeet and local ones, and a constant true for imported files.
    return std::visit([](const auto &m) { return m.isMultilingualModel(); }, m_kind);
}
LanguageTable TranscriptionModel::supportedLanguages() const
{
    return std::visit([](const auto &m) { return m.supportedLanguages(); }, m_kind);
}
QString TranscriptionModel::language() const
{
    // Follows the flag and not the table: a LocalModel with "en" and "de" has size 2 and reads
    // "Multilingual", one with "en" alone reads "English-only".
    return isMultilingualModel() ? QStringLiteral("Multilingual") : QStringLiteral("English-only");
}

} // namespace talvoro
