// The synthesis engine's own cost outside model runs, on the generated contract models of the
// synthesis tests (their predictions are cheap, so what is measured is the engine): text
// preparation, chunk entries, voice vectors, the per-chunk work around each prediction (input
// arrays from the pool, output copy) and joining, normalisation and WAV encoding. Also the
// whole detailed synthesis through the manager, with the summed prediction time it reports.
//
// Usage: TtsEngineBenchmark [paragraphs]

#include "Sonavex/Shared/AppLogger.h"
#include "Sonavex/Shared/AudioWAV.h"
#include "Sonavex/TextToSpeech/Kokoro/Assets/Lexicon/LexiconAssetManager.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/KokoroModelCache.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Synthesize/KokoroSynthesizer.h"
#include "Sonavex/TextToSpeech/TtSManager.h"
#include "Sonavex/TextToSpeech/TtsModels.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <mutex>

using namespace sonavex;
namespace K = sonavex::KokoroSynthesizer;

namespace {

// The punctuation is deliberately varied, and the trailing space keeps words apart when the
// paragraph is repeated. Its words also supply the lexicon written in main, so new words here get
// entries without further edits, as long as they consist of the letters a to z.
const QString paragraph = QStringLiteral(
    "The quick brown fox jumps over the lazy dog, and the small model speaks every word slowly. "
    "Then it stops again; listeners wait for more. Was it good? We were listeners of a small model in the "
    "morning: twelve foxes, twenty one dogs. Hello world. ");

// Creates the parent folders first, since opening a file for writing does not. True means that the
// file opened and the write accepted every byte.
bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Rebuilds the tree under the target by each file's path relative to the source. QFile::copy
// refuses to overwrite, so an existing target ends the copy with false and leaves the files copied
// so far in place.
bool copyFolder(const QString &from, const QString &to)
{
    // Only files are listed, so empty folders are not recreated.
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(source, target))
            return false;
    }
    return true;
}

// Seconds on a monotonic clock with an arbitrary origin: only the difference between two calls
// means anything, and wall-clock adjustments do not disturb it.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char **argv)
{
    // No BLAS work here: keep the library's idle worker threads from competing for the cores.
    if (!qEnvironmentVariableIsSet("OPENBLAS_NUM_THREADS")) {
        // The library reads this variable when it starts up, too early for a change made in main,
        // so the program replaces itself with a fresh copy that inherits it. The second pass finds
        // the variable set and skips this block, which prevents an endless restart; a value chosen
        // by the user is kept. If execv fails it returns and the run simply continues.
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
    QCoreApplication app(argc, argv);
    const int paragraphs = argc > 1 ? std::max(1, atoi(argv[1])) : 4;
    QTemporaryDir home, generated;
    // The asset paths below are built on this same temporary folder, so the change has to come
    // before anything looks up the home folder. Both folders are deleted when main returns.
    qputenv("HOME", home.path().toLocal8Bit());

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TALVORO_SOURCE_DIR "/tests/Sonavex/TextToSpeech/make_tts_models.py"), generated.path()});
    // A failed start or a run longer than two minutes makes waitForFinished return false; a script
    // error shows up in the exit code.
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        std::fprintf(stderr, "the model generator failed (python3 with onnx and numpy needed)\n");
        return 1;
    }

    // Assets: a vocabulary, a lexicon of the paragraph's words (their letters as tokens) and one
    // voice of the generated models' reference length.
    const QString kokoro = home.path() + QStringLiteral("/.cache/sonavex/Models/kokoro");
    copyFolder(generated.path() + QStringLiteral("/kokoro"), kokoro);
    QJsonObject vocab{{QStringLiteral(" "), 1}, {QStringLiteral(","), 2}, {QStringLiteral("."), 3},
                      {QStringLiteral(";"), 4}, {QStringLiteral(":"), 5}, {QStringLiteral("?"), 6},
                      {QStringLiteral("!"), 7}};
    // Letters take the ids 10 (a) to 35 (z), clear of the punctuation ids 1 to 7.
    for (char c = 'a'; c <= 'z'; ++c)
        vocab.insert(QString(QLatin1Char(c)), 10 + (c - 'a'));
    write(kokoro + QStringLiteral("/vocab_index.json"),
          QJsonDocument(QJsonObject{{QStringLiteral("vocab"), vocab}}).toJson(QJsonDocument::Compact));
    // Splits at everything outside a to z, and a repeated word just replaces its equal entry. For
    // example, "fox" becomes the tokens f, o, x, which the vocabulary above maps to 15, 24 and 33.
    QJsonObject lower;
    for (const QString &w : paragraph.toLower().split(QRegularExpression(QStringLiteral("[^a-z]+")), Qt::SkipEmptyParts)) {
        QJsonArray tokens;
        for (const QChar c : w)
            tokens.append(QString(c));
        lower.insert(w, tokens);
    }
    write(kokoro + QStringLiteral("/us_lexicon_cache.json"),
          QJsonDocument(QJsonObject{{QStringLiteral("lower"), lower},
                                    {QStringLiteral("caseSensitive"), QJsonObject{{QStringLiteral("Kokoro"), QJsonArray{"k"}}}}})
              .toJson(QJsonDocument::Compact));
    write(kokoro + QStringLiteral("/voices/af_heart.json"), QByteArrayLiteral("[0.5,0,0,0,0,0,0,0]"));

    // Guards reportedPrediction, which the log observer writes on whichever thread logs the record
    // and main reads after each run.
    std::mutex logMutex;
    double reportedPrediction = 0;
    AppLogger::setSystemLogSink([](const AppLogger::Record &) {});
    // The summed prediction time is picked out of a log message: "Total model prediction time:
    // 1.25s" stores 1.25. If that wording changes, nothing matches and the figure stays at 0.
    AppLogger::setObserver([&](const AppLogger::Record &r) {
        static const QRegularExpression total(QStringLiteral("^Total model prediction time: ([0-9.]+)s"));
        const auto m = total.match(r.message);
        if (m.hasMatch()) {
            std::lock_guard lock(logMutex);
            reportedPrediction = m.captured(1).toDouble();
        }
    });

    QString text;
    for (int i = 0; i < paragraphs; ++i)
        text += paragraph;

    // Shared between the manager and the stage measurements further down, so both work on the same
    // cache.
    auto cache = std::make_shared<KokoroModelCache>();
    TtSManager manager(TtsConstants::recommendedVoice, 0, cache);
    manager.initialize(TtsModels::download());

    // The whole detailed synthesis, best of five.
    double bestWall = 1e30, predictionAtBest = 0;
    size_t chunks = 0, samples = 0;
    for (int run = 0; run < 5; ++run) {
        const double t0 = now();
        const auto result = manager.synthesizeDetailed(text);
        const double wall = now() - t0;
        // The figures are taken together from the fastest run, so the prediction time belongs to
        // the wall time printed beside it. This relies on the run's log record having arrived
        // before synthesizeDetailed returns.
        if (wall < bestWall) {
            bestWall = wall;
            std::lock_guard lock(logMutex);
            predictionAtBest = reportedPrediction;
            chunks = result.chunks.size();
            // The audio is a WAV file with a 44-byte header and two bytes per sample: 48044 bytes
            // give 24000 samples, one second at 24 kHz.
            samples = size_t((result.audio.size() - 44) / 2);
        }
    }

    // The engine's stages one after another, on one thread, best of five.
    struct Stages {
        // The times start huge so that the first run always replaces them. prediction starts at 0
        // because it is not minimised itself but copied along with the best chunkOverhead.
        double prepare = 1e30, entries = 1e30, voices = 1e30, chunkOverhead = 1e30, prediction = 0, join = 1e30,
               wav = 1e30;
    } best;
    // The stage functions take neither the lexicon assets nor the model cache as arguments, so
    // every call to them has to stay inside these two scopes.
    K::withLexiconAssets(std::make_shared<LexiconAssetManager>(), [&] {
        K::withModelCache(cache, [&] {
            for (int run = 0; run < 5; ++run) {
                double t = now();
                const auto pre = TtsTextPreprocessor::preprocessDetailed(text);
                const QString clean = K::sanitizeInput(pre.text);
                const auto vocabulary = KokoroVocabulary::shared().getVocabulary();
                const auto caps = K::capacities(std::nullopt);
                // Chunks are cut from the sanitised text, while the phonetic overrides come from
                // the preprocessing result. Fetching the vocabulary and capacities counts towards
                // this stage too.
                const auto textChunks = K::chunkText(clean, vocabulary, caps.long_, pre.phoneticOverrides);
                best.prepare = std::min(best.prepare, now() - t);
                t = now();
                const auto entries = K::buildChunkEntries(textChunks, vocabulary, std::nullopt, caps);
                best.entries = std::min(best.entries, now() - t);
                t = now();
                // Built from the same entries that are synthesised below, because each chunk looks
                // up its vector by its number of input ids.
                const auto embeddings = K::prepareVoiceEmbeddingCache(TtsConstants::recommendedVoice, entries,
                                                                      cache->referenceEmbeddingDimension());
                best.voices = std::min(best.voices, now() - t);
                double overhead = 0, prediction = 0;
                std::vector<std::vector<float>> audio;
                std::vector<int64_t> pauses;
                for (const auto &e : entries) {
                    t = now();
                    auto out = K::synthesizeChunk(e.chunk, e.inputIds, e.template_.variant, e.template_.targetTokens,
                                                  embeddings.at(int64_t(e.inputIds.size())).vector);
                    const double wall = now() - t;
                    // What remains of the call once the model's own time is removed: a chunk
                    // taking 12 ms with 9 ms of prediction adds 3 ms.
                    overhead += wall - out.predictionSeconds;
                    prediction += out.predictionSeconds;
                    // Samples and pauses are appended in step, so index i in both lists refers to
                    // the same chunk when they are joined.
                    audio.push_back(std::move(out.samples));
                    pauses.push_back(e.chunk.pauseAfterMs);
                }
                // Compares the sum over all chunks of a run, not single chunks, and keeps the
                // prediction time of that same run.
                if (overhead < best.chunkOverhead) {
                    best.chunkOverhead = overhead;
                    best.prediction = prediction;
                }
                t = now();
                auto joined = K::joinChunkSamples(audio, pauses);
                float peak = 0;
                for (float s : joined)
                    peak = std::max(peak, std::fabs(s));
                for (float &s : joined)
                    s /= peak;
                best.join = std::min(best.join, now() - t);
                // Encodes the already normalised samples and drops the result, as only the time
                // matters.
                t = now();
                (void)AudioWAV::data(joined, 24000);
                best.wav = std::min(best.wav, now() - t);
            }
        });
    });

    // Adds the best time of each stage, which may come from different runs, so the total can be
    // lower than any single run achieved. Prediction time is left out.
    const double overhead = best.prepare + best.entries + best.voices + best.chunkOverhead + best.join + best.wav;
    std::printf("Synthesis engine on the generated models: %lld characters, %zu chunks, %.2f s of audio\n",
                qlonglong(text.size()), chunks, double(samples) / 24000.0);
    // With chunks running in parallel, the summed predictions can exceed the wall time.
    std::printf("  whole detailed synthesis (chunks in parallel): %8.2f ms, summed predictions %.2f ms\n",
                bestWall * 1e3, predictionAtBest * 1e3);
    std::printf("  one thread, outside model runs:\n");
    std::printf("    preprocessing, clean-up, chunking:  %8.2f ms\n", best.prepare * 1e3);
    std::printf("    chunk entries (ids, variants):      %8.2f ms\n", best.entries * 1e3);
    std::printf("    voice vectors:                      %8.3f ms\n", best.voices * 1e3);
    std::printf("    per-chunk work around predictions:  %8.2f ms (predictions %.2f ms)\n", best.chunkOverhead * 1e3,
                best.prediction * 1e3);
    std::printf("    joining, normalising:               %8.2f ms\n", best.join * 1e3);
    std::printf("    WAV encoding:                       %8.2f ms\n", best.wav * 1e3);
    // Dividing by the audio length makes runs with different paragraph counts comparable: 30 ms
    // for 48000 samples, or two seconds, prints 15 ms per second.
    std::printf("    total outside model runs:           %8.2f ms = %.2f ms per second of audio\n", overhead * 1e3,
                overhead * 1e3 / (double(samples) / 24000.0));
    // The observer holds references to locals of main, so it is removed before they go out of
    // scope.
    AppLogger::setObserver({});
    return 0;
}
