#pragma once
// The Parakeet model set of one generation: four compiled models (preprocessor, encoder,
// decoder, joint) and the token vocabulary, found in the library's model cache.
//
// Every operation that touches the disk or the network blocks the calling thread (the model
// store is synchronous); run them off the main thread.

#include "Sonavex/ASR/ANEOptimizer.h"
#include "Sonavex/ModelNames.h"
#include "Sonavex/Runtime/MLModel.h"
#include "Sonavex/Shared/AppLogger.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace sonavex {

enum class AsrModelVersion { v2, v3 };

// The model repository of a generation (v2: English only, v3: multilingual).
Repo asrRepo(AsrModelVersion version);
inline size_t qHash(AsrModelVersion v, size_t seed = 0)
{
    return ::qHash(int(v), seed);
}

class AsrModelsError : public std::runtime_error {
public:
    enum class Case { modelNotFound, downloadFailed, loadingFailed, modelCompilationFailed };

    static AsrModelsError modelNotFound(const QString &name, const QString &path)
    {
        return AsrModelsError(Case::modelNotFound, name, path);
    }
    static AsrModelsError downloadFailed(const QString &message)
    {
        return AsrModelsError(Case::downloadFailed, message);
    }
    static AsrModelsError loadingFailed(const QString &message) { return AsrModelsError(Case::loadingFailed, message); }
    static AsrModelsError modelCompilationFailed(const QString &message)
    {
        return AsrModelsError(Case::modelCompilationFailed, message);
    }

    Case errorCase() const { return m_case; }
    // The message, or the model name for modelNotFound.
    QString message() const { return m_message; }
    // modelNotFound only: the path that was looked at.
    QString path() const { return m_path; }
    QString localizedDescription() const { return describe(m_case, m_message, m_path); }
    static QString describe(Case c, const QString &message, const QString &path);

private:
    AsrModelsError(Case c, QString message, QString path = {})
        : std::runtime_error(describe(c, message, path).toStdString()),
          m_case(c),
          m_message(std::move(message)),
          m_path(std::move(path))
    {}
    Case m_case;
    QString m_message;
    QString m_path;
};

struct AsrModels {
    std::shared_ptr<MLModel> encoder;
    std::shared_ptr<MLModel> preprocessor;
    std::shared_ptr<MLModel> decoder;
    std::shared_ptr<MLModel> joint;
    MLModelConfiguration configuration;
    QHash<int, QString> vocabulary;
    AsrModelVersion version = AsrModelVersion::v3;

    // The four compiled model folder names.
    static const QSet<QString> &requiredModelNames();
    static const AppLogger &logger();

    // A set always has its own preprocessor in front of the encoder.
    bool usesSplitFrontend() const { return true; }

    // Loads the generation from the repository folder beside `directory` (its last component is
    // replaced by the generation's folder name). Downloads a missing repository first. Throws
    // the model store's errors and AsrModelsError.
    static AsrModels load(const QString &directory, const std::optional<MLModelConfiguration> &configuration,
                          AsrModelVersion version = AsrModelVersion::v3);
    static AsrModels loadFromCache(const std::optional<MLModelConfiguration> &configuration,
                                   AsrModelVersion version = AsrModelVersion::v3);
    static AsrModels loadWithAutoRecovery(const std::optional<QString> &directory,
                                          const std::optional<MLModelConfiguration> &configuration);
    static AsrModels loadWithANEOptimization(const std::optional<QString> &directory, bool enableFP16 = true);

    static MLModelConfiguration defaultConfiguration();
    // "CI" in the environment (any value) forces the CPU.
    static MLModelConfiguration optimizedConfiguration(ANEOptimizer::ModelType type, bool enableFP16 = true);
    static MLPredictionOptions optimizedPredictionOptions();

    // Fetches each model of the generation into `directory` (default cache folder when none)
    // unless the folder is already complete; `force` removes the folder first. Returns it.
    static QString download(const std::optional<QString> &directory, bool force = false,
                            AsrModelVersion version = AsrModelVersion::v3);
    static AsrModels downloadAndLoad(const std::optional<QString> &directory,
                                     const std::optional<MLModelConfiguration> &configuration,
                                     AsrModelVersion version = AsrModelVersion::v3);

    // The four model folders and the vocabulary exist (existence only).
    static bool modelsExist(const QString &directory, AsrModelVersion version);
    static bool modelsExist(const QString &directory);

    // <data folder>/Sonavex/Models/<repository folder>; creates nothing.
    static QString defaultCacheDirectory(AsrModelVersion version = AsrModelVersion::v3);
    static std::optional<AsrModelVersion> inferredVersion(const QString &directory);

    static QString describeComputeUnits(int rawValue);
    // Reads the vocabulary of the repository folder beside `directory`.
    static QHash<int, QString> loadVocabulary(const QString &directory, AsrModelVersion version);
    static QString repoPath(const QString &directory, AsrModelVersion version);
};

} // namespace sonavex
