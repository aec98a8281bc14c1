// Cost of opening a long recording in the history player: the time the GUI thread is blocked
// by the player's load, the time of the waveform pass (off the GUI thread), and the peak memory
// of the process, for the streaming player and waveform against the reference that reads the
// whole recording (the player's former approach: all samples decoded and kept as PCM, and the
// waveform taken from all decoded samples). Each measurement runs in a fresh child process so
// that the peak memory is its own; the two alternate.
//
//   build/benchmarks/RecordingPlaybackBenchmark [minutes=60] [runs=3]
#include "Audio/WaveformGenerator.h"
#include "Platform/AudioFileInfo.h"
#include "Platform/AudioPlayer.h"
#include "Platform/PulseContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    }
    return -1;
}

bool writeRecording(const QString &path, int minutes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const quint32 rate = 16000;
    const quint32 bytes = quint32(minutes) * 60u * rate * 2u;
    QByteArray head(44, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, head.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, head.data() + at); };
    head.replace(0, 4, "RIFF");
    put32(4, 36 + bytes);
    head.replace(8, 8, "WAVEfmt ");
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    head.replace(36, 4, "data");
    put32(40, bytes);
    file.write(head);
    std::vector<qint16> second(rate);
    for (int s = 0; s < minutes * 60; ++s) {
        for (quint32 i = 0; i < rate; ++i)
            second[i] = qint16(8000.0 * std::sin(2.0 * M_PI * 220.0 * i / rate) * (1.0 + (s % 7)) / 8.0);
        file.write(reinterpret_cast<const char *>(second.data()), qint64(second.size() * 2));
    }
    return file.error() == QFileDevice::NoError;
}

// One measurement in this process: prints "<load ms> <waveform ms> <peak MB>".
int measure(const QString &mode, const QString &path)
{
    const long baseKb = statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<talvoro::platform::AudioPlayer> player;
    QByteArray pcm;
    if (mode == QLatin1String("stream")) {
        // The connection is made at the first play only: the load does not wait for the server.
        player = talvoro::platform::makePulseAudioPlayer(std::make_shared<talvoro::platform::PulseContext>());
        QString error;
        if (!player->load(path, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    } else {
        auto samples = talvoro::platform::readWavSamples(path);
        if (!samples)
            return 1;
        pcm.resize(qsizetype(samples->size() * 2));
        auto *out = reinterpret_cast<qint16 *>(pcm.data());
        for (size_t i = 0; i < samples->size(); ++i)
            out[i] = qint16(std::clamp((*samples)[i], -1.0f, 1.0f) * 32767.0f);
    }
    const double loadMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    QList<float> points;
    if (mode == QLatin1String("stream")) {
        points = talvoro::WaveformGenerator::generateWaveformSamples(path);
    } else {
        auto samples = talvoro::platform::readWavSamples(path);
        if (samples)
            points = talvoro::WaveformGenerator::fromSamples(*samples);
    }
    const double waveMs = double(timer.nsecsElapsed()) / 1e6;
    if (points.size() != talvoro::WaveformGenerator::defaultSampleCount)
        return 1;
    std::printf("%.2f %.2f %.1f\n", loadMs, waveMs, double(statusKb("VmHWM:") - baseKb) / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--measure"))
        return measure(args[2], args[3]);

    const int minutes = args.size() > 1 ? std::max(1, args[1].toInt()) : 60;
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recording.wav"));
    if (!writeRecording(path, minutes)) {
        std::fprintf(stderr, "cannot write the recording\n");
        return 1;
    }
    std::printf("recording: %d min, %.1f MB\n", minutes, double(QFile(path).size()) / 1e6);
    {
        QFile load(QStringLiteral("/proc/loadavg"));
        if (load.open(QIODevice::ReadOnly))
            std::printf("loadavg before: %s", load.readAll().constData());
    }
    std::printf("%-8s %14s %14s %12s\n", "mode", "GUI block ms", "waveform ms", "peak MB");
    for (int run = 0; run < runs; ++run) {
        for (const QString mode : {QStringLiteral("whole"), QStringLiteral("stream")}) {
            QProcess child;
            child.start(app.applicationFilePath(), {QStringLiteral("--measure"), mode, path});
            child.waitForFinished(-1);
            const QStringList f = QString::fromLatin1(child.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
            if (child.exitCode() != 0 || f.size() != 3) {
                std::fprintf(stderr, "%s run failed: %s\n", qPrintable(mode), child.readAllStandardError().constData());
                return 1;
            }
            std::printf("%-8s %14s %14s %12s\n", qPrintable(mode), qPrintable(f[0]), qPrintable(f[1]),
                        qPrintable(f[2].trimmed()));
        }
    }
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("loadavg after: %s", load.readAll().constData());
    return 0;
}
