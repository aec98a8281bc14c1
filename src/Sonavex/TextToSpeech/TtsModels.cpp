#include "Sonavex/TextToSpeech/TtsModels.h"

#include "Sonavex/DownloadUtils.h"
#include "Sonavex/Shared/SonavexErrors.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Synthesize/ConcurrentTasks.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Synthesize/ModelDimensions.h"
#include "Sonavex/TextToSpeech/TtsError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace sonavex {

namespace {

const AppLogger &modelsLogger()
{
    static const AppLogger log(QStringLiteral("TtsModels"));
    return log;
}

} // namespace

TtsModels::TtsModels(ModelMap models)
    : m_models(std::move(models))
{}

std::set<TtsModels::Variant> TtsModels::availableVariants() const
{
    std::set<Variant> variants;
    for (const auto &[variant, model] : m_models)
        variants.insert(variant);
    return variants;
}

std::shared_ptr<MLModel> TtsModels::model(Variant variant) const
{
    auto it = m_models.find(variant);
    return it == m_models.end() ? nullptr : it->second;
}

QString TtsModels::variantDescription(Variant variant)
{
    return variant == Variant::fiveSecond ? QStringLiteral("5s") : QStringLiteral("15s");
}

QString TtsModels::getCacheDirectory()
{
    const QString folder = QDir::homePath() + QStringLiteral("/.cache/sonavex");
    if (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink()) {
        if (!QDir().mkpath(folder)) {
            throw FileError(FileError::Code::fileWriteUnknown, folder,
                            QStringLiteral("The folder “%1” could not be created.").arg(folder));
        }
    }
    return folder;
}

QString TtsModels::cacheDirectoryURL()
{
    return getCacheDirectory();
}

QString TtsModels::kokoroDirectory()
{
    return getCacheDirectory() + QLatin1Char('/') + TtsConstants::defaultModelsSubdirectory + QLatin1Char('/') +
           Repo(Repo::kokoro).folderName();
}

MLPredictionOptions TtsModels::optimizedPredictionOptions()
{
    MLPredictionOptions options;
    options.outputBackings.clear();
    return options;
}

TtsModels TtsModels::download(const std::optional<std::set<Variant>> &variants, const QString &from,
                              const ProgressHandler &progressHandler)
{
    (void)from;
    (void)progressHandler;
    const QString modelsFolder = getCacheDirectory() + QLatin1Char('/') + TtsConstants::defaultModelsSubdirectory;

    QList<Variant> list;
    if (variants && !variants->empty()) {
        list = QList<Variant>(variants->begin(), variants->end());
        std::sort(list.begin(), list.end(), [](Variant a, Variant b) {
            return ModelNames::TTS::fileName(a) < ModelNames::TTS::fileName(b);
        });
    } else {
        list = ModelNames::TTS::allVariants();
    }
    QStringList names;
    for (Variant v : list)
        names << ModelNames::TTS::fileName(v);

    const DownloadUtils::LoadedModels loaded =
        DownloadUtils::loadModels(Repo::kokoro, names, modelsFolder, MLComputeUnits::cpuAndGPU);

    ModelMap result;
    for (Variant v : list) {
        const QString name = ModelNames::TTS::fileName(v);
        auto it = loaded.constFind(name);
        if (it == loaded.constEnd() || !it.value())
            throw TTSError::modelNotFound(name);
        result[v] = it.value();
    }

    std::mutex timesMutex;
    std::map<Variant, double> times;
    std::vector<std::function<void()>> warmUps;
    for (const auto &[variant, model] : result) {
        warmUps.push_back([&, variant = variant, model = model] {
            QElapsedTimer timer;
            timer.start();
            warmUpModel(*model, variant);
            const double seconds = double(timer.nsecsElapsed()) / 1e9;
            std::lock_guard lock(timesMutex);
            times[variant] = seconds;
        });
    }
    KokoroSynthesizer::runConcurrently(warmUps, KokoroSynthesizer::TaskPlacement::ownThreads);

    for (Variant v : list) {
        auto it = times.find(v);
        if (it == times.end())
            continue;
        modelsLogger().info(QStringLiteral("Warm-up completed for ") + variantDescription(v) + QStringLiteral(" in ") +
                            QString::asprintf("%.2f", it->second) + QStringLiteral("s"));
    }
    return TtsModels(std::move(result));
}

void TtsModels::warmUpModel(const MLModel &model, Variant variant)
{
    try {
        const int64_t tokens = std::max<int64_t>(1, KokoroSynthesizer::inferTokenLength(model));
        MLMultiArray ids({1, tokens}, MLMultiArrayDataType::int32);
        MLMultiArray mask({1, tokens}, MLMultiArrayDataType::int32);
        ids.fill(0);
        mask.fill(1);
        const int64_t reference = std::max<int64_t>(1, KokoroSynthesizer::refDim(model));
        MLMultiArray ref({1, reference}, MLMultiArrayDataType::float32);
        ref.fill(0);

        std::vector<int64_t> phaseShape{1, 9};
        const auto inputs = model.modelDescription().inputDescriptionsByName();
        auto phases = inputs.constFind(QStringLiteral("random_phases"));
        if (phases != inputs.constEnd() && phases->type == MLFeatureType::multiArray &&
            !phases->multiArrayConstraint.shape.empty()) {
            phaseShape = phases->multiArrayConstraint.shape;
            for (int64_t &d : phaseShape)
                d = std::max<int64_t>(1, d); // an open dimension is given its smallest size
        }
        MLMultiArray phaseArray(phaseShape, MLMultiArrayDataType::float32);
        phaseArray.fill(0);

        MLDictionaryFeatureProvider input;
        input.insert(QStringLiteral("input_ids"), MLFeatureValue(ids));
        input.insert(QStringLiteral("attention_mask"), MLFeatureValue(mask));
        input.insert(QStringLiteral("ref_s"), MLFeatureValue(ref));
        input.insert(QStringLiteral("random_phases"), MLFeatureValue(phaseArray));
        (void)model.prediction(input, optimizedPredictionOptions());
    } catch (const std::exception &error) {
        modelsLogger().warning(QStringLiteral("Warm-up prediction failed for variant ") + variantDescription(variant) +
                               QStringLiteral(": ") + describeFailure(error));
    }
}

} // namespace sonavex
