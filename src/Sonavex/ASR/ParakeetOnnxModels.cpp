/*
 * Presents an ONNX speech model export as the preprocessor, encoder, decoder and joint that an
 * AsrModels value holds, and fetches the export's files when they are needed. At run time audio
 * becomes features, features become encoder frames, and the decoder and joint then work through
 * those frames, passing a projected prediction between them. The adapter classes mostly rename
 * inputs and outputs; the joint also turns logits into a decision. Loading checks the small text
 * files first, then opens the graphs, cuts the fused one in two and runs both halves once, because
 * the joint can't be built until the shape passed between them is known. Downloading and loading
 * together run under one folder lock, with a single delete-and-retry when a set doesn't load.
 */
#include "Sonavex/ASR/ParakeetOnnxModels.h"

#include "Sonavex/Shared/ASRConstants.h"
#include "Sonavex/Shared/SonavexErrors.h"
#include "Sonavex/VAD/VadManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sonavex {

namespace {

// The preprocessor's outputs and the encoder's inputs both use these two names, so the result of
// one can be handed to the other as it is.
const QString kFeatures = QStringLiteral("features");
const QString kFeaturesLength = QStringLiteral("features_lens");

// Builds one entry of a model description. The descriptions below put -1 on the axes whose length
// follows the audio and fixed sizes on the others.
MLFeatureDescription feature(const QString &name, std::vector<int64_t> shape, MLMultiArrayDataType type)
{
    MLFeatureDescription d;
    d.name = name;
    d.multiArrayConstraint.shape = std::move(shape);
    d.multiArrayConstraint.dataType = type;
    return d;
}

// Reads an output the graph has to give. A missing one becomes a predictionFailed error naming the
// graph file and the output, so the adapters don't pass a null array on to the next stage.
MLMultiArray required(const MLDictionaryFeatureProvider &provider, const QString &name, const QString &model)
{
    const MLMultiArray array = provider.multiArray(name);
    if (array.isNull())
        throw MLModelError(MLModelErrorCode::predictionFailed,
                           QStringLiteral("The %1 graph produced no %2.").arg(model, name));
    return array;
}

// The counterpart of required() for what the caller supplies: a name that is absent, or that holds
// something other than a multi-array, throws featureType before any graph runs.
MLMultiArray input(const MLFeatureProvider &provider, const QString &name)
{
    const auto value = provider.featureValue(name);
    if (!value || !value->isMultiArray())
        throw MLModelError(MLModelErrorCode::featureType, QStringLiteral("The input %1 is missing.").arg(name));
    return value->multiArrayValue();
}

// The same elements under another shape of the same count (dense; a copy only when the source
// is not dense).
MLMultiArray reshaped(const MLMultiArray &array, std::vector<int64_t> shape)
{
    // The caller must pass a shape whose product equals array.count(). A strided source is packed
    // first, because the dense strides given below would otherwise read the wrong elements.
    const MLMultiArray dense = array.isContiguous() ? array : array.copy();
    // The new array points into the storage of `dense` and owns nothing itself. The empty deleter
    // exists for its capture: it holds `dense` for as long as the result may use the pointer.
    // Dropping the capture would leave the result pointing at freed memory whenever `dense` was
    // the last holder.
    return MLMultiArray(dense.dataPointer(), shape, dense.dataType(), MLMultiArray::denseStrides(shape),
                        [keep = dense](void *) {});
}

// Writes `value` into the caller's backing of that name, when there is one, and returns the
// array the result holds.
MLMultiArray intoBacking(const MLPredictionOptions &options, const QString &name, const MLMultiArray &value)
{
    // A null backing counts as no backing, and the value is then returned untouched.
    const auto backing = options.outputBackings.constFind(name);
    if (backing == options.outputBackings.constEnd() || backing->isNull())
        return value;
    MLMultiArray target = backing.value();
    // Element counts are compared, not shapes, so a backing of shape {1} is accepted for an output
    // of shape {1, 1, 1}.
    if (target.count() != value.count())
        throw MLModelError(MLModelErrorCode::parameters,
                           QStringLiteral("The output backing of %1 holds %2 elements, the output has %3.")
                               .arg(name)
                               .arg(target.count())
                               .arg(value.count()));
    target.copyFrom(value);
    return target;
}

// The front end: the recogniser's "audio_signal" and "audio_length" into nemo128.onnx.
class PreprocessorModel : public MLCustomModel {
public:
    explicit PreprocessorModel(std::shared_ptr<MLModel> graph)
        : m_graph(std::move(graph))
    {}
    // load() hands this to MLModel::fromCustomModel together with the object. The names must stay
    // in step with those prediction() reads and returns.
    static MLModelDescription description()
    {
        MLModelDescription d;
        d.inputs = {feature(QStringLiteral("audio_signal"), {1, -1}, MLMultiArrayDataType::float32),
                    feature(QStringLiteral("audio_length"), {1}, MLMultiArrayDataType::int32)};
        d.outputs = {feature(kFeatures, {1, 128, -1}, MLMultiArrayDataType::float32),
                     feature(kFeaturesLength, {1}, MLMultiArrayDataType::int32)};
        return d;
    }
    // Runs the graph under its own input names and returns its arrays under the recogniser's. The
    // options are not used, so output backings have no effect here.
    MLDictionaryFeatureProvider prediction(const MLFeatureProvider &in, const MLPredictionOptions &) const override
    {
        const auto out = m_graph->prediction(MLDictionaryFeatureProvider::fromArrays(
            {{QStringLiteral("waveforms"), input(in, QStringLiteral("audio_signal"))},
             {QStringLiteral("waveforms_lens"), input(in, QStringLiteral("audio_length"))}}));
        return MLDictionaryFeatureProvider::fromArrays(
            {{kFeatures, required(out, kFeatures, ParakeetOnnxFiles::preprocessor)},
             {kFeaturesLength, required(out, kFeaturesLength, ParakeetOnnxFiles::preprocessor)}});
    }

private:
    std::shared_ptr<MLModel> m_graph;
};

// The encoder under the recogniser's names: features in, "encoder" and "encoder_length" out.
class EncoderModel : public MLCustomModel {
public:
    EncoderModel(std::shared_ptr<MLModel> graph, QString file)
        : m_graph(std::move(graph)),
          m_file(std::move(file))
    {}
    // The input half repeats the preprocessor's output half, and the two have to change together.
    static MLModelDescription description()
    {
        MLModelDescription d;
        d.inputs = {feature(kFeatures, {1, 128, -1}, MLMultiArrayDataType::float32),
                    feature(kFeaturesLength, {1}, MLMultiArrayDataType::int32)};
        d.outputs = {feature(QStringLiteral("encoder"), {1, ASRConstants::encoderHiddenSize, -1},
                             MLMultiArrayDataType::float32),
                     feature(QStringLiteral("encoder_length"), {1}, MLMultiArrayDataType::int32)};
        return d;
    }
    // The encoder graph calls its feature input "audio_signal", the name the recogniser gives to
    // raw samples at the preprocessor. Here it carries the 128-row features, so the two must not
    // be mixed up when names are edited. Output backings are not used here either.
    MLDictionaryFeatureProvider prediction(const MLFeatureProvider &in, const MLPredictionOptions &) const override
    {
        const auto out = m_graph->prediction(
            MLDictionaryFeatureProvider::fromArrays({{QStringLiteral("audio_signal"), input(in, kFeatures)},
                                                     {QStringLiteral("length"), input(in, kFeaturesLength)}}));
        return MLDictionaryFeatureProvider::fromArrays(
            {{QStringLiteral("encoder"), required(out, QStringLiteral("outputs"), m_file)},
             {QStringLiteral("encoder_length"), required(out, QStringLiteral("encoded_lengths"), m_file)}});
    }

private:
    std::shared_ptr<MLModel> m_graph;
    // Serves error messages only: it tells the user which encoder file failed to give an output.
    QString m_file;
};

// The prediction network: the fused graph up to its encoder input. One run per emitted token
// gives the projected prediction ("decoder", [1, 640, 1]) and the new LSTM states.
class DecoderModel : public MLCustomModel {
public:
    // `front` is the first half of the split graph and `link` the name of the tensor that crosses
    // the cut. JointModel must be given the same link name, since it feeds that tensor to the
    // second half.
    DecoderModel(std::shared_ptr<MLModel> front, QString link, QString file)
        : m_front(std::move(front)),
          m_link(std::move(link)),
          m_file(std::move(file))
    {}
    static MLModelDescription description()
    {
        const int64_t H = ASRConstants::decoderHiddenSize;
        MLModelDescription d;
        // The states have one slice per LSTM layer, then the batch of one, then the hidden size.
        // The outputs h_out and c_out have the same shape, so they can be fed back as h_in and
        // c_in for the next token.
        d.inputs = {feature(QStringLiteral("targets"), {1, 1}, MLMultiArrayDataType::int32),
                    feature(QStringLiteral("target_length"), {1}, MLMultiArrayDataType::int32),
                    feature(QStringLiteral("h_in"), {2, 1, H}, MLMultiArrayDataType::float32),
                    feature(QStringLiteral("c_in"), {2, 1, H}, MLMultiArrayDataType::float32)};
        d.outputs = {feature(QStringLiteral("decoder"), {1, H, 1}, MLMultiArrayDataType::float32),
                     feature(QStringLiteral("h_out"), {2, 1, H}, MLMultiArrayDataType::float32),
                     feature(QStringLiteral("c_out"), {2, 1, H}, MLMultiArrayDataType::float32)};
        return d;
    }
    // Translates the recogniser's state names to the graph's, runs the first half, and gives back
    // the link tensor as "decoder" with the new states. Unlike the two adapters above, it honours
    // output backings.
    MLDictionaryFeatureProvider prediction(const MLFeatureProvider &in,
                                           const MLPredictionOptions &options) const override
    {
        const auto out = m_front->prediction(MLDictionaryFeatureProvider::fromArrays(
            {{QStringLiteral("targets"), input(in, QStringLiteral("targets"))},
             {QStringLiteral("target_length"), input(in, QStringLiteral("target_length"))},
             {QStringLiteral("input_states_1"), input(in, QStringLiteral("h_in"))},
             {QStringLiteral("input_states_2"), input(in, QStringLiteral("c_in"))}}));
        const MLMultiArray link = required(out, m_link, m_file);
        // This check has to come before reshaped(), which trusts the count, and before the joint
        // reads the values as floats.
        if (link.count() != ASRConstants::decoderHiddenSize || link.dataType() != MLMultiArrayDataType::float32)
            throw MLModelError(MLModelErrorCode::predictionFailed,
                               QStringLiteral("The prediction network of %1 hands the joint %2 values, not %3 floats.")
                                   .arg(m_file)
                                   .arg(link.count())
                                   .arg(ASRConstants::decoderHiddenSize));
        MLDictionaryFeatureProvider result;
        // The backings are filled after the graph has run, in the order decoder, h_out, c_out. If
        // a later one has the wrong element count, the error comes when the earlier ones already
        // hold new values.
        result.insert(QStringLiteral("decoder"),
                      MLFeatureValue(intoBacking(options, QStringLiteral("decoder"),
                                                 reshaped(link, {1, ASRConstants::decoderHiddenSize, 1}))));
        result.insert(QStringLiteral("h_out"),
                      MLFeatureValue(intoBacking(options, QStringLiteral("h_out"),
                                                 required(out, QStringLiteral("output_states_1"), m_file))));
        result.insert(QStringLiteral("c_out"),
                      MLFeatureValue(intoBacking(options, QStringLiteral("c_out"),
                                                 required(out, QStringLiteral("output_states_2"), m_file))));
        return result;
    }
    // The shape the joint part takes the projection in.
    std::vector<int64_t> linkShape(const MLFeatureProvider &probe) const
    {
        // The probe goes straight to the graph, so it must use the graph's own names
        // (input_states_1, input_states_2) and not the h_in and c_in that prediction() translates.
        const auto out = m_front->prediction(probe);
        return required(out, m_link, m_file).shape();
    }

private:
    std::shared_ptr<MLModel> m_front;
    QString m_link;
    QString m_file;
};

// The joint: one encoder frame and a projected prediction through the rest of the fused graph,
// and the decision the recogniser reads: the best token (blank last), its softmax probability
// among the tokens, and the best duration class.
class JointModel : public MLCustomModel {
public:
    // `tokens` counts the blank, so it is one more than the blank id: 8193 for v3 and 1025 for v2.
    // `linkShape` has to come from a run of the decoder half, which is why load() builds the
    // decoder first.
    JointModel(std::shared_ptr<MLModel> back, QString link, std::vector<int64_t> linkShape, int tokens, QString file)
        : m_back(std::move(back)),
          m_link(std::move(link)),
          m_linkShape(std::move(linkShape)),
          m_tokens(tokens),
          m_file(std::move(file))
    {}
    static MLModelDescription description()
    {
        MLModelDescription d;
        // Both inputs are a single step, with the hidden size on the middle axis and 1 at the end.
        // logits() gives them the shapes the graph wants.
        d.inputs = {feature(QStringLiteral("encoder_step"), {1, ASRConstants::encoderHiddenSize, 1},
                            MLMultiArrayDataType::float32),
                    feature(QStringLiteral("decoder_step"), {1, ASRConstants::decoderHiddenSize, 1},
                            MLMultiArrayDataType::float32)};
        d.outputs = {feature(QStringLiteral("token_id"), {1, 1, 1}, MLMultiArrayDataType::int32),
                     feature(QStringLiteral("token_prob"), {1, 1, 1}, MLMultiArrayDataType::float32),
                     feature(QStringLiteral("duration"), {1, 1, 1}, MLMultiArrayDataType::int32)};
        return d;
    }
    // The raw logits of one frame: tokens (blank last), then the durations.
    MLMultiArray logits(const MLFeatureProvider &in) const
    {
        // Kept apart from prediction() so that load() can measure the width of the output before
        // it trusts it; the count of the result is therefore left for the caller to check.
        MLMultiArray frame = input(in, QStringLiteral("encoder_step"));
        if (frame.count() != ASRConstants::encoderHiddenSize)
            throw MLModelError(MLModelErrorCode::featureType,
                               QStringLiteral("The encoder step has %1 values, not %2.")
                                   .arg(frame.count())
                                   .arg(ASRConstants::encoderHiddenSize));
        const MLMultiArray step = input(in, QStringLiteral("decoder_step"));
        if (step.count() != ASRConstants::decoderHiddenSize)
            throw MLModelError(MLModelErrorCode::featureType,
                               QStringLiteral("The decoder step has %1 values, not %2.")
                                   .arg(step.count())
                                   .arg(ASRConstants::decoderHiddenSize));
        // The decoder step was given the shape {1, H, 1} for the recogniser. Here it goes back to
        // the shape the link tensor had when it left the first half, under the link name the split
        // gave it.
        const auto out = m_back->prediction(MLDictionaryFeatureProvider::fromArrays(
            {{QStringLiteral("encoder_outputs"), reshaped(frame, {1, ASRConstants::encoderHiddenSize, 1})},
             {m_link, reshaped(step, m_linkShape)}}));
        return required(out, QStringLiteral("outputs"), m_file);
    }
    MLDictionaryFeatureProvider prediction(const MLFeatureProvider &in,
                                           const MLPredictionOptions &options) const override
    {
        const MLMultiArray all = logits(in);
        // The pointer arithmetic below relies on exactly this layout: m_tokens token logits
        // followed by five duration logits. For v3 that is 8193 + 5 = 8198 values, for v2 1025 + 5
        // = 1030.
        if (all.count() != m_tokens + durationClasses || all.dataType() != MLMultiArrayDataType::float32)
            throw MLModelError(MLModelErrorCode::predictionFailed,
                               QStringLiteral("The joint of %1 gave %2 logits, not %3.")
                                   .arg(m_file)
                                   .arg(all.count())
                                   .arg(m_tokens + durationClasses));
        // `dense` has to outlive `z`, which points into its storage.
        const MLMultiArray dense = all.isContiguous() ? all : all.copy();
        const float *z = dense.data<float>();
        // On a tie max_element returns the first maximum, so the lower id wins. As the blank is
        // last, a token that ties with it is chosen over it.
        const int best = int(std::max_element(z, z + m_tokens) - z);
        // Softmax of the best token, written as 1 / sum(exp(z[i] - z[best])). With finite logits
        // no exponent is above 0, so nothing overflows, and the best token adds exactly 1, so the
        // sum can't be 0. Logits 2, 1, 0 give 1 + 0.368 + 0.135 = 1.503 and a probability of about
        // 0.665.
        double sum = 0;
        for (int i = 0; i < m_tokens; ++i)
            sum += std::exp(double(z[i]) - double(z[best]));
        // The duration logits are ranked apart from the tokens and don't enter the probability.
        // The result is an index from 0 to 4 counted from the first duration: for v3 a maximum at
        // position 8195 gives 8195 - 8193 = 2.
        const int duration = int(std::max_element(z + m_tokens, z + m_tokens + durationClasses) - (z + m_tokens));
        MLMultiArray token({1, 1, 1}, MLMultiArrayDataType::int32), probability({1, 1, 1}, MLMultiArrayDataType::float32),
            durationClass({1, 1, 1}, MLMultiArrayDataType::int32);
        token.data<int32_t>()[0] = best;
        probability.data<float>()[0] = float(1.0 / sum);
        durationClass.data<int32_t>()[0] = duration;
        MLDictionaryFeatureProvider result;
        // The three results are complete before the first backing is touched. Without backings the
        // result simply holds the new arrays.
        result.insert(QStringLiteral("token_id"),
                      MLFeatureValue(intoBacking(options, QStringLiteral("token_id"), token)));
        result.insert(QStringLiteral("token_prob"),
                      MLFeatureValue(intoBacking(options, QStringLiteral("token_prob"), probability)));
        result.insert(QStringLiteral("duration"),
                      MLFeatureValue(intoBacking(options, QStringLiteral("duration"), durationClass)));
        return result;
    }

    // Public because load() needs it to check the graph's width against the vocabulary.
    static constexpr int durationClasses = 5;

private:
    std::shared_ptr<MLModel> m_back;
    QString m_link;
    // The shape observed in load()'s trial run. It belongs to one particular split graph and can't
    // be reused with another file.
    std::vector<int64_t> m_linkShape;
    int m_tokens; // including the blank
    QString m_file;
};

const AppLogger &logger()
{
    return AsrModels::logger();
}

// Ordinary tokens have the ids below the blank, so this value is also their number, and adding 1
// gives the joint's token width. The vocabulary check and the trial run in load() both depend on
// it. Any version other than v2 gets the v3 value.
int blankId(AsrModelVersion version)
{
    return version == AsrModelVersion::v2 ? 1024 : 8192;
}

// Appears in the default repository name as well as in error texts, so changing a string here
// changes where models are fetched from.
QString versionName(AsrModelVersion version)
{
    return version == AsrModelVersion::v2 ? QStringLiteral("v2") : QStringLiteral("v3");
}

// Opens one graph file and turns an MLModelError into the AsrModelsError that callers of load()
// expect, with the file name in front.
std::shared_ptr<MLModel> loadGraph(const QString &folder, const QString &file, MLComputeUnits units)
{
    MLModelConfiguration configuration;
    configuration.computeUnits = units;
    try {
        auto model = MLModel::loadFile(folder + QLatin1Char('/') + file, configuration);
        logger().info(QStringLiteral("Loaded ") + file + QStringLiteral(" with compute units: ") +
                      AsrModels::describeComputeUnits(int(units)));
        return model;
    } catch (const MLModelError &e) {
        throw AsrModelsError::loadingFailed(file + QStringLiteral(": ") + e.localizedDescription());
    }
}

// Reads config.json; the keys it has must agree with the recogniser.
void checkConfig(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw AsrModelsError::loadingFailed(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") +
                                            f.errorString());
    QJsonParseError error{};
    // At most 1 MiB is read, which bounds the memory an unexpected file can take. A longer file is
    // cut there and will normally fail as incomplete JSON.
    const QJsonDocument document = QJsonDocument::fromJson(f.read(1 << 20), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw AsrModelsError::loadingFailed(ParakeetOnnxFiles::config + QStringLiteral(" is not a JSON object"));
    const QJsonObject config = document.object();
    const struct {
        const char *key;
        int expected;
    } checks[] = {{"features_size", 128}, {"subsampling_factor", ASRConstants::encoderSubsampling}};
    for (const auto &check : checks) {
        const QJsonValue value = config.value(QLatin1String(check.key));
        // An absent key is accepted, a present one must match. The default of -1 makes a value of
        // the wrong kind fail too: the string "128", null or 128.5 all become -1, which equals
        // neither expected number.
        if (!value.isUndefined() && value.toInt(-1) != check.expected)
            throw AsrModelsError::loadingFailed(QStringLiteral("%1 gives %2 %3; the recogniser needs %4")
                                                    .arg(ParakeetOnnxFiles::config, QLatin1String(check.key))
                                                    .arg(value.toVariant().toString())
                                                    .arg(check.expected));
    }
}

// Takes what follows the last slash, so "owner/name" gives "name", and a name without a slash is
// returned whole.
QString repositoryName(const QString &repository)
{
    return repository.section(QLatin1Char('/'), -1);
}

} // namespace

QString rawValue(ParakeetOnnxPrecision precision)
{
    return precision == ParakeetOnnxPrecision::int8 ? QStringLiteral("int8") : QStringLiteral("float32");
}

// The inverse of rawValue(). The match is exact and case-sensitive, and any other text gives
// nullopt, leaving the choice of a default to the caller.
std::optional<ParakeetOnnxPrecision> parakeetOnnxPrecision(const QString &rawValue)
{
    if (rawValue == QLatin1String("float32"))
        return ParakeetOnnxPrecision::float32;
    if (rawValue == QLatin1String("int8"))
        return ParakeetOnnxPrecision::int8;
    return std::nullopt;
}

// The float32 set has six files because its encoder keeps the weights in a separate data file; the
// int8 set has five. The preprocessor, vocabulary and configuration belong to both sets, so two
// precisions can share a folder.
QStringList ParakeetOnnxFiles::required(ParakeetOnnxPrecision precision)
{
    if (precision == ParakeetOnnxPrecision::int8)
        return {preprocessor, encoderInt8, decoderJointInt8, vocabulary, config};
    return {preprocessor, encoder, encoderData, decoderJoint, vocabulary, config};
}

QString ParakeetOnnxModels::defaultRepository(AsrModelVersion version)
{
    return QStringLiteral("istupakov/parakeet-tdt-0.6b-") + versionName(version) + QStringLiteral("-onnx");
}

// The owner part of the repository is dropped, so two repositories that differ only in their owner
// map to the same folder. Pass a folder of your own to keep them apart.
QString ParakeetOnnxModels::defaultCacheDirectory(const QString &repository)
{
    return VadManager::defaultBaseDirectory() + QStringLiteral("/Models/") + repositoryName(repository);
}

// A directory with the right name doesn't count as a file. Contents aren't examined, so a damaged
// set still passes here and shows up only in load(); downloadAndLoad() is built around that.
bool ParakeetOnnxModels::modelsExist(const QString &folder, ParakeetOnnxPrecision precision)
{
    for (const QString &file : ParakeetOnnxFiles::required(precision))
        if (!QFileInfo(folder + QLatin1Char('/') + file).isFile())
            return false;
    return true;
}

QHash<int, QString> ParakeetOnnxModels::loadVocabulary(const QString &path, AsrModelVersion version)
{
    QFile f(path);
    if (!f.exists())
        throw AsrModelsError::modelNotFound(ParakeetOnnxFiles::vocabulary, path);
    if (!f.open(QIODevice::ReadOnly))
        throw AsrModelsError::loadingFailed(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") +
                                            f.errorString());
    // The size is checked before readAll(), so a file above 16 MiB is never brought into memory.
    if (f.size() > (qint64(16) << 20))
        throw AsrModelsError::loadingFailed(ParakeetOnnxFiles::vocabulary + QStringLiteral(" is too large"));
    // Dropping empty parts means a final newline leaves no extra entry, which matters for the test
    // that <blk> comes last. It also means the line number in the error below counts non-empty
    // lines only.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QHash<int, QString> vocabulary;
    std::optional<int> blank;
    for (int i = 0; i < lines.size(); ++i) {
        // Files with Windows line endings are accepted; left in place, the carriage return would
        // stay attached to the id.
        const QString line = lines[i].endsWith(QLatin1Char('\r')) ? lines[i].chopped(1) : lines[i];
        // The last space separates token and id, so a token may contain spaces itself: "a b 7"
        // gives the token "a b" with id 7.
        const int space = line.lastIndexOf(QLatin1Char(' '));
        bool ok = false;
        // Requiring space > 0 refuses a line without a space and one whose token is empty, such as
        // " 7". In both cases `ok` stays false and the error below is thrown.
        const int id = space > 0 ? line.mid(space + 1).toInt(&ok, 10) : 0;
        if (!ok || id < 0)
            throw AsrModelsError::loadingFailed(QStringLiteral("%1 line %2 is not \"<token> <id>\"")
                                                    .arg(ParakeetOnnxFiles::vocabulary)
                                                    .arg(i + 1));
        const QString token = line.left(space);
        // The blank's id is remembered for the check after the loop, but the blank is kept out of
        // the map because it has no text to show.
        if (token == QLatin1String("<blk>")) {
            if (i != lines.size() - 1)
                throw AsrModelsError::loadingFailed(ParakeetOnnxFiles::vocabulary +
                                                    QStringLiteral(" has <blk> before its last line"));
            blank = id;
            continue;
        }
        // If an id occurs twice, the later line replaces the earlier one.
        vocabulary.insert(id, token);
    }
    // Catches a vocabulary of the other generation. A v2 file loaded as v3 has its blank at 1024
    // where 8192 is needed, and would otherwise give the wrong text for the model's ids.
    if (!blank || *blank != blankId(version))
        throw AsrModelsError::loadingFailed(
            QStringLiteral("%1 has its blank at %2; the %3 recogniser needs it at %4")
                .arg(ParakeetOnnxFiles::vocabulary, blank ? QString::number(*blank) : QStringLiteral("no id"),
                     versionName(version))
                .arg(blankId(version)));
    logger().info(QStringLiteral("Loaded vocabulary with ") + QString::number(vocabulary.size()) +
                  QStringLiteral(" tokens from ") + path);
    return vocabulary;
}

void ParakeetOnnxModels::download(const QString &repository, const QString &folder, ParakeetOnnxPrecision precision,
                                  const DownloadUtils::ProgressHandler &progress)
{
    logger().info(QStringLiteral("Downloading ASR models to: ") + folder);
    // A complete folder needs no network access. Progress still reports 1.0, so a caller waiting
    // for the end gets it.
    if (modelsExist(folder, precision)) {
        logger().info(QStringLiteral("ASR models already present at: ") + folder);
        if (progress)
            progress(1.0);
        return;
    }
    const QList<DownloadUtils::RepoFile> listing = DownloadUtils::listRepoFiles(repository);
    struct Wanted {
        QString file;
        qint64 size;
        std::optional<QString> sha256;
    };
    std::vector<Wanted> wanted;
    qint64 total = 0;
    // Every file is looked up and its size checked before the folder is made or the first byte is
    // fetched, so a repository that lacks one file fails at once and not after gigabytes of
    // download.
    for (const QString &file : ParakeetOnnxFiles::required(precision)) {
        const auto entry = std::find_if(listing.begin(), listing.end(), [&](const DownloadUtils::RepoFile &e) {
            return e.path == file && e.type == QLatin1String("file");
        });
        if (entry == listing.end())
            throw AsrModelsError::downloadFailed(QStringLiteral("the repository %1 has no %2").arg(repository, file));
        // When the entry has a large-file record, its size is used in preference to the entry's
        // own.
        const qint64 size = entry->lfs ? entry->lfs->size : entry->size;
        // The limit holds for each file, not for the set. Six files at 8 GiB make 48 GiB, so the
        // running total stays far within qint64.
        if (size < 0 || size > maxFileBytes)
            throw AsrModelsError::downloadFailed(
                QStringLiteral("the repository %1 lists %2 with %3 bytes").arg(repository, file).arg(size));
        // The hash is optional: it goes to downloadFile() as it is, empty when the listing gives
        // none.
        wanted.push_back({file, size, DownloadUtils::listedSha256(*entry)});
        total += size;
    }
    if (!QDir().mkpath(folder))
        throw FileError(FileError::Code::fileWriteUnknown, folder,
                        QStringLiteral("The folder “%1” could not be created.").arg(folder));
    qint64 done = 0;
    for (const Wanted &w : wanted) {
        logger().info(QStringLiteral("Downloading ") + w.file + QStringLiteral(" (") +
                      DownloadUtils::formatBytes(w.size) + QLatin1Char(')'));
        // The handler made here follows the bytes of this one file. The caller's `progress` is
        // separate and moves only when a file is finished.
        DownloadUtils::downloadFile(repository, w.file, folder + QLatin1Char('/') + w.file, w.size,
                                    DownloadUtils::DownloadConfig::defaultConfig(),
                                    DownloadUtils::createProgressHandler(w.file, w.size), w.sha256);
        done += w.size;
        // The fraction is by bytes: files of 100 and 300 bytes report 0.25 and then 1.0, so the
        // big encoder file causes one long jump. The test on total avoids 0 / 0 when every listed
        // size is zero.
        if (progress)
            progress(total > 0 ? double(done) / double(total) : 1.0);
    }
    logger().info(QStringLiteral("Successfully downloaded ASR models"));
}

AsrModels ParakeetOnnxModels::load(const QString &folder, AsrModelVersion version, ParakeetOnnxPrecision precision)
{
    logger().info(QStringLiteral("Loading ASR models from: ") + folder);
    // Looks for every file up front, so a missing one is reported as modelNotFound with its path
    // and not as a graph that failed to load.
    for (const QString &file : ParakeetOnnxFiles::required(precision)) {
        const QString path = folder + QLatin1Char('/') + file;
        if (!QFileInfo(path).isFile())
            throw AsrModelsError::modelNotFound(file, path);
    }
    // Configuration and vocabulary take little time to read, so a set that doesn't fit is refused
    // before the large graphs are opened.
    checkConfig(folder + QLatin1Char('/') + ParakeetOnnxFiles::config);
    const QHash<int, QString> vocabulary =
        loadVocabulary(folder + QLatin1Char('/') + ParakeetOnnxFiles::vocabulary, version);

    const MLModelConfiguration configuration = AsrModels::defaultConfiguration();
    const bool int8 = precision == ParakeetOnnxPrecision::int8;
    const QString encoderFile = int8 ? ParakeetOnnxFiles::encoderInt8 : ParakeetOnnxFiles::encoder;
    const QString fusedFile = int8 ? ParakeetOnnxFiles::decoderJointInt8 : ParakeetOnnxFiles::decoderJoint;
    // The preprocessor is tied to the CPU whatever the default configuration says. The encoder and
    // the fused graph use the default compute units.
    const auto preprocessorGraph = loadGraph(folder, ParakeetOnnxFiles::preprocessor, MLComputeUnits::cpuOnly);
    const auto encoderGraph = loadGraph(folder, encoderFile, configuration.computeUnits);
    const auto fused = loadGraph(folder, fusedFile, configuration.computeUnits);

    MLModelSplit parts;
    try {
        // Cuts the fused graph at its encoder input. What doesn't depend on an encoder frame lands
        // in the front half, so the decoder can run once per token while the joint runs for each
        // frame it is given.
        parts = fused->split({QStringLiteral("encoder_outputs")});
    } catch (const MLModelError &e) {
        throw AsrModelsError::loadingFailed(fusedFile + QStringLiteral(": ") + e.localizedDescription());
    }
    // The same object serves the trial run below and the finished model set.
    const auto decoder = std::make_shared<DecoderModel>(parts.front, parts.link, fusedFile);
    // One run of each half on a blank and zero states: the shape of the projection the joint
    // part takes, and the joint's width against the vocabulary.
    const int tokens = blankId(version) + 1;
    std::shared_ptr<JointModel> joint;
    try {
        const int64_t H = ASRConstants::decoderHiddenSize;
        MLMultiArray targets({1, 1}, MLMultiArrayDataType::int32), length({1}, MLMultiArrayDataType::int32);
        // The blank id, tokens - 1, is 8192 for v3 and 1024 for v2. It is a valid target for the
        // prediction network and stands for no earlier text.
        targets.data<int32_t>()[0] = tokens - 1;
        length.data<int32_t>()[0] = 1;
        // These are the graph's own input names, because linkShape() passes the probe on without
        // translating it.
        const auto probe = MLDictionaryFeatureProvider::fromArrays(
            {{QStringLiteral("targets"), targets},
             {QStringLiteral("target_length"), length},
             {QStringLiteral("input_states_1"), MLMultiArray({2, 1, H}, MLMultiArrayDataType::float32)},
             {QStringLiteral("input_states_2"), MLMultiArray({2, 1, H}, MLMultiArrayDataType::float32)}});
        const std::vector<int64_t> linkShape = decoder->linkShape(probe);
        joint = std::make_shared<JointModel>(parts.back, parts.link, linkShape, tokens, fusedFile);
        // Calls logits() and not prediction(), which would itself throw on a wrong width. This way
        // the error can say what the vocabulary needs, and it appears while loading and not in the
        // middle of a transcription.
        const MLMultiArray width = joint->logits(MLDictionaryFeatureProvider::fromArrays(
            {{QStringLiteral("encoder_step"),
              MLMultiArray({1, ASRConstants::encoderHiddenSize, 1}, MLMultiArrayDataType::float32)},
             {QStringLiteral("decoder_step"), MLMultiArray({1, H, 1}, MLMultiArrayDataType::float32)}}));
        // A graph giving 1030 logits fits v2 (1025 + 5) but is refused for v3, which needs 8198.
        // Passing this test means prediction() will find its duration logits right behind the
        // token logits.
        if (width.count() != tokens + JointModel::durationClasses)
            throw AsrModelsError::loadingFailed(
                QStringLiteral("%1 gives %2 logits; the %3 vocabulary needs %4 tokens and %5 durations")
                    .arg(fusedFile)
                    .arg(width.count())
                    .arg(versionName(version))
                    .arg(tokens)
                    .arg(JointModel::durationClasses));
    } catch (const MLModelError &e) {
        throw AsrModelsError::loadingFailed(fusedFile + QStringLiteral(": ") + e.localizedDescription());
    }

    AsrModels models;
    // The preprocessor keeps the configuration its graph was loaded with, so the set reports CPU
    // for it. The other three get the default configuration, which is also the one stored in
    // models.configuration.
    models.preprocessor = MLModel::fromCustomModel(std::make_shared<PreprocessorModel>(preprocessorGraph),
                                                   PreprocessorModel::description(), preprocessorGraph->configuration());
    models.encoder = MLModel::fromCustomModel(std::make_shared<EncoderModel>(encoderGraph, encoderFile),
                                              EncoderModel::description(), configuration);
    models.decoder = MLModel::fromCustomModel(decoder, DecoderModel::description(), configuration);
    models.joint = MLModel::fromCustomModel(joint, JointModel::description(), configuration);
    models.configuration = configuration;
    models.vocabulary = vocabulary;
    models.version = version;
    logger().info(QStringLiteral("Successfully loaded all ASR models with optimized compute units"));
    return models;
}

AsrModels ParakeetOnnxModels::downloadAndLoad(const QString &repository, const QString &folder,
                                              AsrModelVersion version, ParakeetOnnxPrecision precision,
                                              const DownloadUtils::ProgressHandler &progress)
{
    // The lock is placed in the parent folder, which therefore has to exist first. The model
    // folder itself may not exist yet; download() creates it.
    const QString root = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(root))
        throw FileError(FileError::Code::fileWriteUnknown, root,
                        QStringLiteral("The folder “%1” could not be created.").arg(root));
    // Held until the function returns, so it covers the download, the load, the deletion and the
    // second attempt. Releasing it sooner would let another caller load a folder whose files are
    // just being removed.
    const DownloadUtils::RepositoryLock lock(root, QFileInfo(folder).fileName());
    // Stands outside the try block, so a download error goes straight to the caller and no file is
    // deleted because of it.
    download(repository, folder, precision, progress);
    try {
        return load(folder, version, precision);
    } catch (const std::exception &error) {
        const auto *described = dynamic_cast<const AsrModelsError *>(&error);
        logger().warning(QStringLiteral("First load failed: ") +
                         (described ? described->localizedDescription() : QString::fromUtf8(error.what())));
        logger().info(QStringLiteral("Deleting cache and re-downloading…"));
        // The files of this precision only: the other precision's set may share the folder.
        for (const QString &file : ParakeetOnnxFiles::required(precision))
            QFile::remove(folder + QLatin1Char('/') + file);
    }
    // The caller's progress starts over here, so it may fall back from 1.0 to a small fraction.
    download(repository, folder, precision, progress);
    // Outside any try block, so a second failure ends the attempt and there is no endless loop of
    // downloads.
    return load(folder, version, precision);
}

} // namespace sonavex
