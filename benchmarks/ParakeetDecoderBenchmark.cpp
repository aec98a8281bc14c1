// Decoder steps per second of the greedy token-and-duration decoder on generated models of the
// real sizes (1024-wide encoder frames, 8192 tokens + blank, two LSTM layers of 640), and the
// share of the time spent outside the model runs (goal: under 5 %).
//
// Usage: ParakeetDecoderBenchmark [windows]   (needs python3 with onnx and numpy)

#include "Sonavex/ASR/TDT/TdtDecoderV3.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <random>

using namespace sonavex;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int windows = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    QProcess gen;
    gen.setProcessChannelMode(QProcess::MergedChannels);
    gen.start(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral(TALVORO_SOURCE_DIR "/tests/Sonavex/ASR/make_asr_models.py"), dir.path(),
                                             QStringLiteral("--real-size")});
    if (!gen.waitForFinished(300000) || gen.exitCode() != 0) {
        std::fprintf(stderr, "model generation failed (python3 with onnx and numpy needed): %s\n",
                     gen.readAll().constData());
        return 1;
    }
    const auto decoder = MLModel::load(dir.path() + QStringLiteral("/Decoder.mlmodelc"));
    const auto joint = MLModel::load(dir.path() + QStringLiteral("/JointDecision.mlmodelc"));

    const int T = 188; // one 15 s window
    MLMultiArray encoder({1, 1024, T}, MLMultiArrayDataType::float32);
    std::mt19937 rng(3);
    std::normal_distribution<float> normal(0, 1);
    float *p = encoder.data<float>();
    for (int64_t i = 0; i < encoder.count(); ++i)
        p[i] = normal(rng);

    TdtDecodeStatistics stats;
    int64_t tokens = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int w = 0; w < windows; ++w) {
        TdtDecoderState state = TdtDecoderState::make();
        TdtDecoderV3 dec;
        dec.setStatistics(&stats);
        tokens += dec.decodeWithTimings(encoder, T, T, *decoder, *joint, state, 0, true).tokenCount();
    }
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double steps = double(stats.jointRuns);
    const double outside = total - stats.modelSeconds;
    std::printf("windows: %d, tokens: %lld, joint runs: %lld, decoder runs: %lld\n", windows, (long long)tokens,
                (long long)stats.jointRuns, (long long)stats.decoderRuns);
    std::printf("total: %.3f s, inside the models: %.3f s\n", total, stats.modelSeconds);
    std::printf("decoder steps per second: %.1f\n", steps / total);
    std::printf("time outside the model runs: %.2f %% (goal < 5 %%)\n", 100.0 * outside / total);
    return 0;
}
