// Start latency of a recording: the time from the start call to the first captured buffer
// (goal: under 100 ms). Needs a running sound server with a microphone (the default source).
//
//   build/benchmarks/AudioStartLatencyBenchmark [runs]
#include "Platform/AudioCapture.h"
#include "Platform/PulseContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace talvoro::platform;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    QTemporaryDir dir;
    auto pulse = std::make_shared<PulseContext>();
    QElapsedTimer connectTimer;
    connectTimer.start();
    if (int status = pulse->ensureConnected()) {
        std::fprintf(stderr, "no sound server: %s\n", qPrintable(PulseContext::errorText(status)));
        return 1;
    }
    std::printf("connect to the sound server: %lld ms (once per process)\n", (long long)connectTimer.elapsed());
    auto factory = makePulseAudioCaptureFactory(pulse);

    std::vector<double> latencies;
    for (int i = 0; i < runs; ++i) {
        QString error;
        auto capture =
            factory->create(dir.filePath(QStringLiteral("run%1.wav").arg(i)), RecordingSettings{}, {}, error);
        if (!capture) {
            std::fprintf(stderr, "cannot create: %s\n", qPrintable(error));
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        if (!capture->record()) {
            std::fprintf(stderr, "cannot record: %s\n", qPrintable(capture->errorText()));
            return 1;
        }
        while (!capture->firstBufferTime() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
            QThread::usleep(200);
        if (auto first = capture->firstBufferTime())
            latencies.push_back(std::chrono::duration<double, std::milli>(*first - start).count());
        capture->stop();
    }
    if (latencies.empty())
        return 1;
    const double firstRun = latencies.front();
    std::sort(latencies.begin(), latencies.end());
    std::printf("start to first buffer over %zu runs: first %.1f ms, min %.1f ms, median %.1f ms, max %.1f ms "
                "(goal < 100 ms)\n",
                latencies.size(), firstRun, latencies.front(), latencies[latencies.size() / 2], latencies.back());
    return latencies[latencies.size() / 2] < 100.0 ? 0 : 2;
}
