// Diarization time per minute of audio on the generated segmentation and embedding models
// (tests/Sonavex/Diarizer/make_diarizer_models.py): a recording of two speakers in turn,
// diarized whole, with the pipeline's stage timings.
//
// Usage: DiarizerBenchmark [minutes] [runs]   (needs python3 with onnx and numpy)

#include "Sonavex/Diarizer/DiarizerManager.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

using namespace sonavex;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTemporaryDir dir;
    QProcess gen;
    gen.setProcessChannelMode(QProcess::MergedChannels);
    gen.start(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral(TALVORO_SOURCE_DIR "/tests/Sonavex/Diarizer/make_diarizer_models.py"),
                                             dir.path()});
    if (!gen.waitForFinished(300000) || gen.exitCode() != 0) {
        std::fprintf(stderr, "model generation failed (python3 with onnx and numpy needed): %s\n",
                     gen.readAll().constData());
        return 1;
    }
    AppLogger::setSystemLogSink([](const AppLogger::Record &) {});
    const QString repo = dir.path() + QStringLiteral("/speaker-diarization-coreml/");
    const DiarizerModels models = DiarizerModels::load(
        repo + QStringLiteral("pyannote_segmentation.mlmodelc"), repo + QStringLiteral("wespeaker_v2.mlmodelc"));

    // Speakers take turns of 3 s with 1 s pauses; a 150 Hz tone stands in for the voice.
    const int64_t rate = 16000, total = int64_t(minutes) * 60 * rate;
    std::vector<float> audio(size_t(total), 0.0f);
    for (int64_t turn = 0; turn * 4 * rate < total; ++turn)
        for (int64_t i = 0; i < 3 * rate && turn * 4 * rate + i < total; ++i)
            audio[size_t(turn * 4 * rate + i)] =
                (turn % 2 ? -0.25f : 0.25f) + 0.2f * std::sin(2 * 3.14159265f * 150 * float(i) / float(rate));

    DiarizerConfig config;
    config.debugMode = true;
    std::vector<double> times;
    DiarizationResult last;
    for (int run = 0; run < runs; ++run) {
        DiarizerManager manager(config);
        manager.initialize(models);
        const auto start = std::chrono::steady_clock::now();
        last = manager.performCompleteDiarization(audio, rate);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("audio: %d min, segments: %zu, speakers: %zu, runs: %d\n", minutes, last.segments.size(),
                last.speakerDatabase ? last.speakerDatabase->size() : size_t(0), runs);
    std::printf("diarization: %.3f s (median), %.3f s per minute of audio, %.0fx real time\n", median, median / minutes,
                minutes * 60 / median);
    std::printf("stage timings (last run): %s\n", last.timings->toJson().dump().c_str());
    return 0;
}
