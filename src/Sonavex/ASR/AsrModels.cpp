/*
 * Finds, downloads and loads the four speech models and the vocabulary of one model generation. A
 * caller passes a directory whose last component is dropped and replaced by the generation's
 * repository folder, so presence checks, model loading and vocabulary reading start from the same
 * parent folder. Loading goes through the download helper, preprocessor and encoder one at a time
 * and then decoder with joint; the vocabulary is read last, so a set is returned only when every
 * part was there. Nothing is kept between calls except a shared logger, and failures reach the
 * caller as exceptions.
 */
#include "Sonavex/ASR/AsrModels.h"

#include "Sonavex/DownloadUtils.h"
#include "Sonavex/VAD/VadManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace sonavex {

namespace {

// Pairs a model with its compute units, because the preprocessor's setting can differ from that of
// the other three.
struct ModelSpec {
    QString fileName;
    MLComputeUnits computeUnits;
};

// Works on the text of the path alone and looks nothing up on disk: "/a/b/" gives "/a", "/a" gives
// "/", and a bare "models" gives ".".
QString parentOf(const QString &directory)
{
    // Cleaning drops a trailing slash; otherwise "/a/b/" would be cut at its final separator and
    // give "/a/b".
    QString cleaned = QDir::cleanPath(directory);
    const int slash = cleaned.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return cleaned.left(slash);
}

// Plain decimal: an optional sign and at least one digit, nothing else, within int range.
std::optional<int> parseDecimal(const QString &text)
{
    int i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    // Empty text and a lone sign must end here, since the digit scan below would find nothing to
    // refuse.
    if (i == text.size())
        return std::nullopt;
    // toInt ignores surrounding spaces, so the characters are checked first: " 7" is refused while
    // "+7" passes as 7.
    for (int k = i; k < text.size(); ++k)
        if (text[k] < QLatin1Char('0') || text[k] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // A digit string too large for int, such as 99999999999, passes the scan and is refused here.
    if (!ok)
        return std::nullopt;
    return value;
}

// The order matters: load() takes entries 0 and 1 as preprocessor and encoder. The preprocessor
// stays on the CPU whatever the configuration asks for.
std::vector<ModelSpec> createModelSpecs(const MLModelConfiguration &configuration)
{
    return {{ModelNames::ASR::preprocessorFile, MLComputeUnits::cpuOnly},
            {ModelNames::ASR::encoderFile, configuration.computeUnits},
            {ModelNames::ASR::decoderFile, configuration.computeUnits},
            {ModelNames::ASR::jointFile, configuration.computeUnits}};
}

} // namespace

Repo asrRepo(AsrModelVersion version)
{
    return version == AsrModelVersion::v2 ? Repo::parakeetV2 : Repo::parakeet;
}

QString AsrModelsError::describe(Case c, const QString &message, const QString &path)
{
    switch (c) {
    case Case::modelNotFound:
        return QStringLiteral("ASR model '") + message + QStringLiteral("' not found at: ") + path;
    case Case::downloadFailed:
        return QStringLiteral("Failed to download ASR models: ") + message;
    case Case::loadingFailed:
        return QStringLiteral("Failed to load ASR models: ") + message;
    case Case::modelCompilationFailed:
        return QStringLiteral("Failed to compile ASR models: ") + message +
                              QStringLiteral(". Try deleting the models and re-downloading.");
    }
    // Reached only by a value outside the enum, since each named case returns above.
    return {};
}

const QSet<QString> &AsrModels::requiredModelNames()
{
    return ModelNames::ASR::requiredModels();
}

const AppLogger &AsrModels::logger()
{
    static const AppLogger value(QStringLiteral("AsrModels"));
    return value;
}

// The last component is replaced, not extended: "/data/x" gives "/data/" plus the generation's
// folder name. The version argument alone decides the folder, even when the directory names the
// other generation.
QString AsrModels::repoPath(const QString &directory, AsrModelVersion version)
{
    return parentOf(directory) + QLatin1Char('/') + asrRepo(version).folderName();
}

// A number outside 0 to 3 still gives readable log text, for instance 7 becomes "unknown(7)".
QString AsrModels::describeComputeUnits(int rawValue)
{
    switch (rawValue) {
    case 0:
        return QStringLiteral("cpuOnly");
    case 1:
        return QStringLiteral("cpuAndGPU");
    case 2:
        return QStringLiteral("all");
    case 3:
        return QStringLiteral("cpuAndNeuralEngine");
    default:
        return QStringLiteral("unknown(") + QString::number(rawValue) + QLatin1Char(')');
    }
}

MLModelConfiguration AsrModels::defaultConfiguration()
{
    MLModelConfiguration configuration;
    configuration.computeUnits = MLComputeUnits::cpuAndNeuralEngine;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    return configuration;
}

MLModelConfiguration AsrModels::optimizedConfiguration(ANEOptimizer::ModelType type, bool enableFP16)
{
    MLModelConfiguration configuration;
    configuration.allowLowPrecisionAccumulationOnGPU = enableFP16;
    configuration.computeUnits = ANEOptimizer::optimalComputeUnits(type);
    // Must come after the optimizer's choice, which would otherwise overwrite the CPU setting.
    if (qEnvironmentVariableIsSet("CI"))
        configuration.computeUnits = MLComputeUnits::cpuOnly;
    return configuration;
}

MLPredictionOptions AsrModels::optimizedPredictionOptions()
{
    return MLPredictionOptions{};
}

// A missing file throws modelNotFound, unreadable or malformed content throws loadingFailed, and
// whatever parses is then filtered into the hash.
QHash<int, QString> AsrModels::loadVocabulary(const QString &directory, AsrModelVersion version)
{
    const QString path =
        repoPath(directory, version) + QLatin1Char('/') + ModelNames::ASR::vocabulary(asrRepo(version));
    if (!QFileInfo::exists(path)) {
        logger().warning(
            QStringLiteral("Vocabulary file not found at ") + path +
                           QStringLiteral(". Please ensure the vocab file is downloaded with the models."));
        throw AsrModelsError::modelNotFound(ModelNames::ASR::vocabularyFile, path);
    }
    QFile file(path);
    // Opening and parsing errors meet in this one variable; the detail goes to the log, while the
    // exception carries a fixed message.
    QString failure;
    QJsonDocument document;
    if (!file.open(QIODevice::ReadOnly)) {
        failure = file.errorString();
    } else {
        QJsonParseError parseError{};
        document = QJsonDocument::fromJson(file.readAll(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            failure = parseError.errorString();
        else if (!document.isObject() && !document.isArray())
            failure = QStringLiteral("not a JSON object or array");
    }
    if (!failure.isEmpty()) {
        logger().error(QStringLiteral("Failed to load or parse vocabulary file at ") + path +
                                      QStringLiteral(": ") + failure);
        throw AsrModelsError::loadingFailed(QStringLiteral("Vocabulary parsing failed"));
    }
    QHash<int, QString> vocabulary;
    // An array passes the checks above but fills nothing, so it yields an empty vocabulary without
    // an exception.
    if (document.isObject()) {
        const QJsonObject object = document.object();
        bool allStrings = true;
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!it.value().isString())
                allStrings = false;
        // One non-string value causes the whole object to be ignored. Among strings, a key that is
        // no decimal int is skipped on its own: {"5": "a", "x": "b"} keeps only 5.
        if (allStrings) {
            for (auto it = object.begin(); it != object.end(); ++it)
                if (const auto id = parseDecimal(it.key()))
                    vocabulary.insert(*id, it.value().toString());
        }
    }
    logger().info(QStringLiteral("Loaded vocabulary with ") + QString::number(vocabulary.size()) +
                                 QStringLiteral(" tokens from ") + path);
    return vocabulary;
}

// Each stage throws when its part is missing, so a returned set holds four non-null models.
// Callers must be ready for the download helper's exceptions as well, which pass through
// untouched.
AsrModels AsrModels::load(const QString &directory, const std::optional<MLModelConfiguration> &configuration,
                          AsrModelVersion version)
{
    logger().info(QStringLiteral("Loading ASR models from: ") + directory);
    // This configuration is also stored in the returned set, although the preprocessor runs under
    // its own CPU setting.
    const MLModelConfiguration config = configuration.value_or(defaultConfiguration());
    const QString parent = parentOf(directory);
    const Repo repo = asrRepo(version);
    const auto specs = createModelSpecs(config);

    QHash<QString, std::shared_ptr<MLModel>> kept;
    // loadModels takes one compute unit setting per call, and these two models may need different
    // ones, so each gets its own call.
    for (int i = 0; i < 2; ++i) {
        const ModelSpec &spec = specs[size_t(i)];
        const auto loaded = DownloadUtils::loadModels(repo, {spec.fileName}, parent, spec.computeUnits);
        // A name absent from the result gives a null pointer and is not kept; the check after the
        // loop turns that into an exception.
        if (const auto model = loaded.value(spec.fileName)) {
            kept.insert(spec.fileName, model);
            logger().info(QStringLiteral("Loaded ") + spec.fileName +
                                         QStringLiteral(" with compute units: ") +
                                                        describeComputeUnits(int(spec.computeUnits)));
        }
    }
    const auto preprocessor = kept.value(ModelNames::ASR::preprocessorFile);
    const auto encoder = kept.value(ModelNames::ASR::encoderFile);
    if (!preprocessor || !encoder)
        throw AsrModelsError::loadingFailed(QStringLiteral("Failed to load preprocessor or encoder model"));

    // Decoder and joint share one setting, so a single call covers both.
    const auto rest = DownloadUtils::loadModels(repo, {ModelNames::ASR::decoderFile, ModelNames::ASR::jointFile},
                                                parent, config.computeUnits);
    const auto decoder = rest.value(ModelNames::ASR::decoderFile);
    const auto joint = rest.value(ModelNames::ASR::jointFile);
    if (!decoder || !joint)
        throw AsrModelsError::loadingFailed(QStringLiteral("Failed to load decoder or joint model"));

    // The values follow the struct's field order, encoder before preprocessor. The four pointers
    // have the same type, so swapping two would still compile.
    AsrModels models{encoder, preprocessor, decoder, joint, config, loadVocabulary(directory, version), version};
    logger().info(QStringLiteral("Successfully loaded all ASR models with optimized compute units"));
    return models;
}

AsrModels AsrModels::loadFromCache(const std::optional<MLModelConfiguration> &configuration, AsrModelVersion version)
{
    return load(defaultCacheDirectory(version), configuration, version);
}

AsrModels AsrModels::loadWithAutoRecovery(const std::optional<QString> &directory,
                                          const std::optional<MLModelConfiguration> &configuration)
{
    return load(directory.value_or(defaultCacheDirectory()), configuration, AsrModelVersion::v3);
}

AsrModels AsrModels::loadWithANEOptimization(const std::optional<QString> &directory, bool)
{
    const QString target = directory.value_or(defaultCacheDirectory());
    logger().info(QStringLiteral("Loading ASR models with ANE optimization from: ") + target);
    return load(target, std::nullopt, AsrModelVersion::v3);
}

// Fetching is done by loading: the download helper is asked for each model in turn and the loaded
// result is discarded. An error from it ends the loop, leaving earlier models in place.
QString AsrModels::download(const std::optional<QString> &directory, bool force, AsrModelVersion version)
{
    const QString target = directory.value_or(defaultCacheDirectory(version));
    logger().info(QStringLiteral("Downloading ASR models to: ") + target);
    if (!force && modelsExist(target, version)) {
        logger().info(QStringLiteral("ASR models already present at: ") + target);
        return target;
    }
    const QFileInfo info(target);
    // exists() follows links, so a link whose target is gone is noticed only through isSymLink().
    if (force && (info.exists() || info.isSymLink())) {
        // A link is removed as a file, which leaves the folder it points to untouched; a real
        // folder is removed with its contents.
        const bool removed =
            info.isDir() && !info.isSymLink() ? QDir(target).removeRecursively() : QFile::remove(target);
        // Stops before any fetching, so new files are not mixed with the remains of a half-removed
        // folder.
        if (!removed)
            throw FileError(FileError::Code::fileWriteUnknown, target,
                            QStringLiteral("Could not remove the models folder: ") + target);
    }
    const MLComputeUnits units = defaultConfiguration().computeUnits;
    const std::vector<ModelSpec> specs{{ModelNames::ASR::preprocessorFile, MLComputeUnits::cpuOnly},
                                       {ModelNames::ASR::encoderFile, units},
                                       {ModelNames::ASR::decoderFile, units},
                                       {ModelNames::ASR::jointFile, units}};
    const Repo repo = asrRepo(version);
    const QString parent = parentOf(target);
    for (const ModelSpec &spec : specs)
        DownloadUtils::loadModels(repo, {spec.fileName}, parent, spec.computeUnits);
    logger().info(QStringLiteral("Successfully downloaded ASR models"));
    return target;
}

AsrModels AsrModels::downloadAndLoad(const std::optional<QString> &directory,
                                     const std::optional<MLModelConfiguration> &configuration, AsrModelVersion version)
{
    // force is false, so an already complete folder costs only the existence checks before
    // loading.
    const QString target = download(directory, false, version);
    return load(target, configuration, version);
}

bool AsrModels::modelsExist(const QString &directory, AsrModelVersion version)
{
    const QString repo = repoPath(directory, version) + QLatin1Char('/');
    for (const QString &name : requiredModelNames())
        if (!QFileInfo::exists(repo + name))
            return false;
    return QFileInfo::exists(repo + ModelNames::ASR::vocabulary(asrRepo(version)));
}

// Reads the generation from the path itself and assumes v3 when the path names neither.
bool AsrModels::modelsExist(const QString &directory)
{
    return modelsExist(directory, inferredVersion(directory).value_or(AsrModelVersion::v3));
}

QString AsrModels::defaultCacheDirectory(AsrModelVersion version)
{
    return VadManager::defaultBaseDirectory() + QStringLiteral("/Models/") + asrRepo(version).folderName();
}

// Searches the whole path without regard to case, so a match in a parent folder counts too. v2 is
// tried first and wins when both names occur.
std::optional<AsrModelVersion> AsrModels::inferredVersion(const QString &directory)
{
    const QString path = directory.toLower();
    for (AsrModelVersion v : {AsrModelVersion::v2, AsrModelVersion::v3})
        if (path.contains(asrRepo(v).folderName().toLower()))
            return v;
    return std::nullopt;
}

} // namespace sonavex
