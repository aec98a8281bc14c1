/*
 * Runs the model on one chunk and returns its samples with the time the prediction took.
 * synthesizeChunk fits the ids to a fixed length, fills arrays rented from the shared pool and
 * passes them to the model by feature name. It then works out how much of the audio output is
 * real, using the length the model states where that is plausible, and copies that part out. The
 * rented arrays go back to the pool after a successful run, after a failed prediction and when the
 * audio is missing.
 */
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Synthesize/KokoroSynthesizer.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Synthesize/MultiArrayPool.h"
#include "Sonavex/TextToSpeech/TtsError.h"

#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sonavex::KokoroSynthesizer {

namespace {

// Adds ".0" to whole numbers so that they read as floats: 0 becomes "0.0". Text with an exponent
// stays as it is, and so do infinities and NaN.
QString shortestFloat(float value)
{
    QString text = QString::number(double(value), 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && std::isfinite(value))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

// Returns exactly max(1, targetTokens) ids: {0, 5, 9, 0} becomes {0, 5, 9, 0, 0, 0} for a target
// of 6 and {0, 5, 9} for a target of 3.
std::vector<int32_t> fitInputIds(const std::vector<int32_t> &ids, int64_t targetTokens)
{
    const auto target = size_t(std::max<int64_t>(1, targetTokens));
    std::vector<int32_t> fitted(ids.begin(), ids.begin() + std::min(ids.size(), target));
    fitted.resize(target, 0);
    return fitted;
}

// Returns 0 when there is no usable length, which makes the caller keep the whole audio array.
// Only the first element of an array is read.
int64_t audioLengthSamples(const std::optional<MLFeatureValue> &value)
{
    if (!value)
        return 0;
    double length = 0;
    if (value->isMultiArray()) {
        const MLMultiArray array = value->multiArrayValue();
        if (array.count() < 1)
            return 0;
        length = array.value(int64_t(0));
    } else if (value->type() == MLFeatureType::int64) {
        // Returned directly, since a detour through double would round large integers.
        return std::max<int64_t>(0, value->int64Value());
    } else if (value->type() == MLFeatureType::double_) {
        length = value->doubleValue();
    } else {
        return 0;
    }
    // A length that is not a finite number of samples within range states nothing.
    if (!std::isfinite(length) || length < 1 || length > double(std::numeric_limits<int64_t>::max() / 2))
        return 0;
    // The range check has to come first, because casting NaN or an out-of-range double to an
    // integer is undefined. The fraction is dropped: 1200.9 gives 1200.
    return int64_t(length);
}

ChunkAudio synthesizeChunk(const TextChunk &chunk, const std::vector<int32_t> &inputIds, Variant variant,
                           int64_t targetTokens, const std::vector<float> &referenceVector)
{
    // Fetched before anything is rented, so an exception here leaves no array to give back.
    const std::shared_ptr<MLModel> compiled = model(variant);
    MultiArrayPool &pool = multiArrayPool();
    const auto referenceLength = int64_t(referenceVector.size());
    // The same lower bound as in fitInputIds, so fitted has exactly target elements and its copy
    // fills the id array without overrunning it.
    const int64_t target = std::max<int64_t>(1, targetTokens);

    MLMultiArray reference = pool.rent({1, referenceLength}, MLMultiArrayDataType::float32, false);
    reference.assign(referenceVector.data(), referenceLength);

    if (int64_t(inputIds.size()) > target) {
        logger().warning(QStringLiteral("input_ids length (") + QString::number(inputIds.size()) +
                         QStringLiteral(") exceeds targetTokens=") + QString::number(target) +
                         QStringLiteral(" — truncating"));
        logger().debug(QStringLiteral("Truncated chunk: '") + chunk.text + QStringLiteral("'"));
    } else if (int64_t(inputIds.size()) < target) {
        logger().debug(QStringLiteral("input_ids length (") + QString::number(inputIds.size()) +
                       QStringLiteral(") below targetTokens=") + QString::number(target) + QStringLiteral(" for chunk '") +
                       chunk.text + QStringLiteral("' — padding with zeros"));
    }
    const std::vector<int32_t> fitted = fitInputIds(inputIds, target);

    MLMultiArray ids = pool.rent({1, target}, MLMultiArrayDataType::int32, false);
    MLMultiArray mask = pool.rent({1, target}, MLMultiArrayDataType::int32, false);
    MLMultiArray phases = pool.rent({1, 9}, MLMultiArrayDataType::float32, true);

    auto *idData = ids.data<int32_t>();
    auto *maskData = mask.data<int32_t>();
    // The arrays are written in full here, so nothing depends on what a rented array held before.
    std::fill(idData, idData + target, 0);
    std::copy(fitted.begin(), fitted.end(), idData);
    std::fill(maskData, maskData + target, 0);
    // Counts the real ids and not the padding: 30 ids with a target of 100 give 30 ones and 70
    // zeros, while 120 ids give 100 ones.
    const auto valid = std::min<int64_t>(int64_t(inputIds.size()), target);
    std::fill(maskData, maskData + valid, 1);
    // All nine values are 0, so this input is the same for every chunk.
    std::fill(phases.data<float>(), phases.data<float>() + 9, 0.0f);

    // Each array goes back with the flag it was rented with, true for phases and false for the
    // others. Every path calls this once, and the arrays must not be touched afterwards.
    auto recycleAll = [&] {
        pool.recycle(phases, true);
        pool.recycle(mask, false);
        pool.recycle(ids, false);
        pool.recycle(reference, false);
    };

    MLDictionaryFeatureProvider input;
    input.insert(QStringLiteral("input_ids"), MLFeatureValue(ids));
    input.insert(QStringLiteral("attention_mask"), MLFeatureValue(mask));
    input.insert(QStringLiteral("ref_s"), MLFeatureValue(reference));
    input.insert(QStringLiteral("random_phases"), MLFeatureValue(phases));

    QElapsedTimer timer;
    timer.start();
    MLDictionaryFeatureProvider output;
    try {
        output = compiled->prediction(input, MLPredictionOptions{});
    } catch (...) {
        recycleAll();
        // Passes on the original exception once the arrays are back in the pool.
        throw;
    }
    const double predictionSeconds = double(timer.nsecsElapsed()) / 1e9;

    const MLMultiArray audio = output.multiArray(QStringLiteral("audio"));
    if (audio.isNull() || audio.count() == 0) {
        QStringList names;
        for (const QString &name : output.featureNames())
            names << QLatin1Char('"') + name + QLatin1Char('"');
        recycleAll();
        throw TTSError::processingFailed(QStringLiteral("Failed to extract 'audio' output. Features: [") +
                                         names.join(QStringLiteral(", ")) + QStringLiteral("]"));
    }

    int64_t n = audio.count();
    const int64_t stated = audioLengthSamples(output.featureValue(QStringLiteral("audio_length_samples")));
    // A stated length counts only if it lies within the array: of 120000 elements, a stated 48000
    // keeps 48000, while 200000 or 0 keeps all 120000.
    if (stated >= 1 && stated <= audio.count())
        n = stated;
    if (variant == Variant::fiveSecond) {
        const auto guard = int64_t(TtsConstants::shortVariantGuardThresholdSeconds * double(TtsConstants::audioSampleRate));
        if (n < guard) {
            const int64_t trim = TtsConstants::shortVariantGuardFrameCount * TtsConstants::kokoroFrameSamples;
            // Trims only if something remains: a trim of 600 takes 1000 samples down to 400, while
            // a trim of 1000 or more leaves them all.
            if (trim < n)
                n -= trim;
        }
    }

    std::vector<float> samples;
    // The block copy needs plain floats lying side by side; other types or layouts are read and
    // converted one element at a time.
    if (audio.dataType() == MLMultiArrayDataType::float32 && audio.isContiguous()) {
        const float *data = audio.data<float>();
        samples.assign(data, data + n);
    } else {
        samples.resize(size_t(n));
        for (int64_t i = 0; i < n; ++i)
            samples[size_t(i)] = float(audio.value(i));
    }

    // Dereferencing lo and hi relies on n being at least 1, which the empty-audio check, the lower
    // bound on stated and the trim condition ensure.
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    // A constant signal is only logged; its samples are still returned.
    if (*hi - *lo == 0.0f) {
        logger().warning(QStringLiteral("Prediction produced constant signal (min=max=") + shortestFloat(*lo) +
                         QStringLiteral(")."));
    } else {
        logger().info(QStringLiteral("Audio range: [") + QString::asprintf("%.4f", double(*lo)) +
                      QStringLiteral(", ") + QString::asprintf("%.4f", double(*hi)) + QStringLiteral("]"));
    }
    recycleAll();
    // The move comes last because lo and hi point into samples.
    return ChunkAudio{std::move(samples), predictionSeconds};
}

} // namespace sonavex::KokoroSynthesizer
