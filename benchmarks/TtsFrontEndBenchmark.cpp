// Throughput of the speech synthesis front end, in characters of input text per second:
// text preprocessing alone, and preprocessing + chunking (word resolution, token counting,
// sentence segmentation) with every word found in the lexicon, and with every word sent to
// espeak-ng (the lexicon empty).
//
// Usage: TtsFrontEndBenchmark [repetitions]

#include "Sonavex/Shared/AppLogger.h"
#include "Sonavex/TextToSpeech/Kokoro/Assets/EspeakG2P.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/KokoroChunker.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/TtsTextPreprocessor.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Synthesize/KokoroSynthesizer.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace sonavex;

namespace {

QSet<QString> vocabulary()
{
    QSet<QString> symbols{QStringLiteral(" "), QStringLiteral(";"), QStringLiteral(":"), QStringLiteral(","),
                          QStringLiteral("."), QStringLiteral("!"), QStringLiteral("?"), QStringLiteral("—")};
    for (char c = 'a'; c <= 'z'; ++c)
        symbols.insert(QString(QLatin1Char(c)));
    for (const QString &ipa : QStringLiteral("ɑ ɐ ɒ æ ɔ ð ʤ ə ɚ ɛ ɜ ɡ ɪ ŋ θ ɹ ɾ ʃ ʧ ʊ ʌ ʒ ʔ ˈ ˌ ː ᵻ").split(QLatin1Char(' ')))
        symbols.insert(ipa);
    return symbols;
}

const QString passage = QStringLiteral(
    "On the morning of March 3, the committee met at 9:30 to review a budget of $1,250,000.75 for the new library. "
    "Dr. Alvarez explained that roughly 2.5 kg of archival paper, 40 cm shelves and 12 ft ladders were needed, "
    "i.e. the basics, while Prof. Lindqvist argued for digitisation, scanners, servers, etc. Several members asked "
    "whether the 1990-2010 collection could be moved before winter; others worried about humidity near 21 °C. "
    "After a long discussion, everyone agreed: the reading rooms would open first, the stacks later, and the "
    "rare manuscripts only once the climate control had been tested thoroughly for three weeks. ");

struct Timing {
    double seconds = 0;
    qsizetype characters = 0;
};

template<typename F>
double bestOf(int runs, F &&f)
{
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    // No BLAS work here: keep the library's idle worker threads from competing for the cores.
    if (!qEnvironmentVariableIsSet("OPENBLAS_NUM_THREADS")) {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
    QCoreApplication app(argc, argv);
    AppLogger::setSystemLogSink([](const AppLogger::Record &) {});
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 32;
    QString text;
    for (int i = 0; i < repetitions; ++i)
        text += passage;

    const QSet<QString> allowed = vocabulary();
    // A lexicon of every word of the text (its letters as tokens), so nothing reaches espeak-ng.
    KokoroChunker::Lexicon lexicon;
    const QString normalised = TtsTextPreprocessor::preprocess(text);
    for (const QString &word :
         normalised.split(QRegularExpression(QStringLiteral("[^\\w']+")), Qt::SkipEmptyParts)) {
        QStringList tokens;
        for (const QChar c : KokoroChunker::normalize(word))
            tokens << QString(c);
        lexicon.insert(KokoroChunker::normalize(word), tokens);
    }
    (void)EspeakG2P::shared().phonemize(QStringLiteral("warm")); // library initialised outside the timing

    const double pre = bestOf(5, [&] { (void)TtsTextPreprocessor::preprocessDetailed(text); });
    auto chunked = [&](const KokoroChunker::Lexicon &words) {
        const auto r = TtsTextPreprocessor::preprocessDetailed(text);
        const QString clean = KokoroSynthesizer::sanitizeInput(r.text);
        return KokoroChunker::chunk(clean, words, {}, 249, false, allowed, r.phoneticOverrides);
    };
    qsizetype chunkCount = 0;
    const double withLexicon = bestOf(5, [&] { chunkCount = chunked(lexicon).size(); });
    const double withEspeak = bestOf(3, [&] { (void)chunked({}); });

    const double chars = double(text.size());
    std::printf("Synthesis front end, %lld characters (%d passages), %lld chunks of at most 235 tokens\n",
                qlonglong(text.size()), repetitions, qlonglong(chunkCount));
    std::printf("  preprocessing only:                 %10.0f characters/s  (%.2f ms)\n", chars / pre, pre * 1e3);
    std::printf("  preprocessing + chunking, lexicon:   %10.0f characters/s  (%.2f ms)\n", chars / withLexicon,
                withLexicon * 1e3);
    std::printf("  preprocessing + chunking, espeak-ng: %10.0f characters/s  (%.2f ms)\n", chars / withEspeak,
                withEspeak * 1e3);
    return 0;
}
