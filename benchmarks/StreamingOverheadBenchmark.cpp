// The streaming recogniser's own cost: live audio in 100 ms buffers through the streaming
// manager (conversion, windowing, token bookkeeping, updates) on the generated Parakeet v3
// model set. Reports the share of the run's wall time spent outside the recogniser's window
// calls (goal: under 5 %), and for comparison the same windows recognised directly.
//
// Usage: StreamingOverheadBenchmark [seconds of audio] [runs] [samples per buffer, default 1600]
// (needs python3 with onnx and numpy)

#include "Sonavex/ASR/AsrManager.h"
#include "Sonavex/ASR/Streaming/StreamingAsrManager.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace sonavex;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Audio whose encoder frames script a token every 10 frames (the generated models read the
// script from samples 5..55 of each 1280-sample frame and again 640 samples later).
std::vector<float> scriptedAudio(int64_t samples)
{
    std::vector<float> audio(size_t(samples), 0.0f);
    const float blank = 8192;
    for (int64_t frame = 5; frame * 1280 < samples; frame += 10) {
        const float token = float(1 + (frame / 10 * 7) % 20);
        const float values[6] = {token - blank, 9000, 1, 0, 5000, 1};
        for (int k = 0; k < 6; ++k)
            for (int64_t half : {0, 640})
                for (int j = 0; j < 10; ++j) {
                    const int64_t at = frame * 1280 + half + 10 * k + j;
                    if (at < samples)
                        audio[size_t(at)] = values[k] / 32767.0f;
                }
    }
    return audio;
}

// The windows the manager cuts: [max(0, N - L), N + C + R) while the right context is there,
// then the tail.
std::vector<std::pair<int64_t, int64_t>> windows(const StreamingAsrConfig &c, int64_t total)
{
    std::vector<std::pair<int64_t, int64_t>> out;
    const int64_t C = c.chunkSamples(), L = c.leftContextSamples(), R = c.rightContextSamples();
    int64_t n = 0;
    for (; total >= n + C + R; n += C)
        out.emplace_back(std::max<int64_t>(0, n - L), n + C + R);
    for (; n < total; n += std::min(C, total - n))
        out.emplace_back(std::max<int64_t>(0, n - L), n + std::min(C, total - n));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(20, atoi(argv[1])) : 180;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const size_t piece = argc > 3 ? size_t(std::max(1, atoi(argv[3]))) : 1600;
    QTemporaryDir dir;
    QProcess gen;
    gen.setProcessChannelMode(QProcess::MergedChannels);
    gen.start(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral(TALVORO_SOURCE_DIR "/tests/Sonavex/ASR/make_asr_models.py"), dir.path()});
    if (!gen.waitForFinished(300000) || gen.exitCode() != 0) {
        std::fprintf(stderr, "model generation failed (python3 with onnx and numpy needed): %s\n",
                     gen.readAll().constData());
        return 1;
    }
    AppLogger::setSystemLogSink([](const AppLogger::Record &) {});
    const AsrModels models =
        AsrModels::load(dir.path() + QStringLiteral("/set/parakeet-tdt-0.6b-v3-coreml"), std::nullopt);
    const StreamingAsrConfig config = StreamingAsrConfig::streaming();
    const std::vector<float> audio = scriptedAudio(int64_t(seconds) * 16000);
    const auto cuts = windows(config, int64_t(audio.size()));

    std::vector<double> managerTimes, modelTimes, outsideShares;
    size_t updates = 0;
    for (int run = 0; run < runs; ++run) {
        // Through the manager.
        StreamingAsrManager manager(config);
        auto channel = manager.transcriptionUpdates();
        manager.start(models);
        const auto start = Clock::now();
        for (size_t at = 0; at < audio.size(); at += piece) {
            const size_t n = std::min(piece, audio.size() - at);
            AudioPCMBuffer buffer(AudioFormat::standard(16000, 1), uint32_t(n));
            buffer.setFrameLength(uint32_t(n));
            std::copy(audio.begin() + long(at), audio.begin() + long(at + n), buffer.floatChannelData(0));
            manager.streamAudio(std::move(buffer));
        }
        const QString text = manager.finish();
        const double wall = since(start);
        managerTimes.push_back(wall);
        outsideShares.push_back((wall - manager.windowState().recognitionSeconds) / wall);
        updates = channel->queuedCount();

        // The same windows straight through the recogniser.
        AsrManager direct(config.asrConfig());
        direct.initialize(models);
        direct.resetDecoderState(AudioSource::microphone);
        std::vector<int> tokens;
        const auto directStart = Clock::now();
        for (const auto &[from, to] : cuts) {
            const std::vector<float> window(audio.begin() + from, audio.begin() + to);
            const auto result = direct.transcribeStreamingChunk(window, AudioSource::microphone, tokens);
            tokens.insert(tokens.end(), result.tokens.begin(), result.tokens.end());
        }
        modelTimes.push_back(since(directStart));
        if (run == 0)
            std::printf(
                "audio: %d s in buffers of %zu samples, windows: %zu, tokens: %zu, final text: %lld characters\n",
                seconds, piece, cuts.size(), tokens.size(), (long long)text.size());
    }
    std::sort(managerTimes.begin(), managerTimes.end());
    std::sort(modelTimes.begin(), modelTimes.end());
    std::sort(outsideShares.begin(), outsideShares.end());
    const double manager = managerTimes[managerTimes.size() / 2], model = modelTimes[modelTimes.size() / 2];
    std::printf("updates: %zu, runs: %d (medians below)\n", updates, runs);
    std::printf("streaming manager: %.3f s, the same windows recognised directly: %.3f s\n", manager, model);
    std::printf("real-time factor through the manager: %.1fx\n", seconds / manager);
    std::printf("time outside the recogniser's window calls, within each run: %.2f %% (goal < 5 %%)\n",
                100.0 * outsideShares[outsideShares.size() / 2]);
    std::printf("manager against the direct runs: %+.2f %%\n", 100.0 * (manager - model) / manager);
    return 0;
}
