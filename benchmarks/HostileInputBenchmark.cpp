// Runs one hostile input through the path the program takes with it, once, for
// `/usr/bin/time -v` to measure (time and peak memory):
//   HostileInputBenchmark backup <file>      a settings backup imported over file-backed settings
//   HostileInputBenchmark transcribe <file>  a media file decoded for file transcription
//   HostileInputBenchmark read <file>        a media file read by the audio-model library
// It prints the outcome and the wall time of the step alone.
#include "Support/CoreBackupInstallation.h"

#include "Services/AudioFileProcessor.h"
#include "Sonavex/Shared/AudioConverter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace talvoro;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    platform::Logger::setMinimumLevel(platform::LogLevel::Fault);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s backup|transcribe|read <file>\n", argv[0]);
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    QString outcome;
    QElapsedTimer timer;
    if (mode == QLatin1String("backup")) {
        QTemporaryDir folder;
        backupsupport::CoreBackupInstallation installation(
            platform::Settings::makeFileStore(folder.filePath(QStringLiteral("settings.json"))));
        backupsupport::CountingAlerts alerts;
        timer.start();
        installation.service->importSettings(path, alerts);
        outcome = alerts.title + QStringLiteral(": ") + alerts.message.left(200) +
                  QStringLiteral(" (%1 emojis kept)").arg(installation.emojis.customEmojis().size());
    } else if (mode == QLatin1String("transcribe")) {
        timer.start();
        const auto decoded = AudioFileProcessor::decodeFile(path);
        outcome = decoded ? QStringLiteral("decoded %1 samples").arg(decoded->samples.size())
                          : QStringLiteral("refused: ") + decoded.error().errorDescription();
    } else if (mode == QLatin1String("read")) {
        timer.start();
        try {
            const std::vector<float> samples = sonavex::AudioConverter().resampleAudioFile(path);
            outcome = QStringLiteral("read %1 samples").arg(samples.size());
        } catch (const sonavex::SonavexError &error) {
            outcome = QStringLiteral("refused: ") + error.localizedDescription();
        }
    } else {
        std::fprintf(stderr, "unknown mode\n");
        return 2;
    }
    std::printf("%s\nstep: %.3f s\n", outcome.toLocal8Bit().constData(), double(timer.nsecsElapsed()) / 1e9);
    return 0;
}
