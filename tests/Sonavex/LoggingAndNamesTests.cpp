/*
 * Checks the logger's level mapping, line format, ordered output and subsystem handling, then the
 * model repository and file names, and last the host summary and memory figures. The logger tests
 * change process-wide state: the console's descriptor, the default subsystem and the system-log
 * sink. Each puts that state back before its assertions, so a failed ASSERT that leaves the test
 * early cannot pass it on to later tests. LogCapture gives the tests the emitted records to
 * inspect.
 */
#include "SonavexTestSupport.h"

#include "Sonavex/ModelNames.h"
#include "Sonavex/Shared/AppLogger.h"
#include "Sonavex/Shared/SystemInfo.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace sonavex;
using namespace sonavex::test;

TEST(AppLogger, LevelsLabelsAndTypes)
{
    using L = AppLogger::Level;
    using T = AppLogger::LogType;
    // Raw values run from 0 to 5. The mapping to types is not one to one: warning and error both
    // become T::error, and notice becomes T::defaultType.
    const QList<std::tuple<int, L, const char *, T>> table = {
        {0, L::debug, "DEBUG", T::debug},  {1, L::info, "INFO", T::info},    {2, L::notice, "NOTICE", T::defaultType},
        {3, L::warning, "WARN", T::error}, {4, L::error, "ERROR", T::error}, {5, L::fault, "FAULT", T::fault},
    };
    for (const auto &[raw, level, label, type] : table) {
        EXPECT_EQ(AppLogger::levelFromRawValue(raw), level);
        EXPECT_EQ(LogConsole::label(level), QString::fromLatin1(label));
        EXPECT_EQ(AppLogger::logType(level), type);
    }
    // The neighbours just outside the range must give no level rather than be clamped to debug or
    // fault.
    EXPECT_FALSE(AppLogger::levelFromRawValue(6));
    EXPECT_FALSE(AppLogger::levelFromRawValue(-1));
}

TEST(AppLogger, ConsoleLineFormat)
{
    // The time is passed in as text, so the whole line can be compared byte for byte.
    const QString t = QStringLiteral("09:05:03.007");
    EXPECT_EQ(LogConsole::formatLine(AppLogger::Level::warning,
                                     QStringLiteral("VadManager"), QStringLiteral("careful"), t),
                                     QByteArray("[09:05:03.007] [WARN] [Sonavex.VadManager] careful\n"));
    // An empty message still leaves the space after the category bracket.
    EXPECT_EQ(LogConsole::formatLine(AppLogger::Level::info, QStringLiteral("X"), QString(), t),
                                     QByteArray("[09:05:03.007] [INFO] [Sonavex.X] \n"));
    // A line break inside the message goes through unchanged, so one record may cover two output
    // lines.
    EXPECT_EQ(LogConsole::formatLine(AppLogger::Level::fault, QStringLiteral("X"), QStringLiteral("a\nb"), t),
                                     QByteArray("[09:05:03.007] [FAULT] [Sonavex.X] a\nb\n"));
}

TEST(AppLogger, ConsoleWritesOneLinePerMessageInOrder)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    LogConsole::shared().setFileDescriptor(fds[1]);
    for (int i = 0; i < 50; ++i)
        LogConsole::shared().write(AppLogger::Level::debug, QStringLiteral("Test"), QStringLiteral("line %1").arg(i));
    // Flushing comes before the descriptor is switched back to stderr, so that pending lines still
    // land in the pipe. Nothing reads until then; 50 lines of about 46 bytes come to some 2300
    // bytes, which fit in a Linux pipe's buffer.
    LogConsole::shared().flush();
    LogConsole::shared().setFileDescriptor(2);
    ::close(fds[1]);
    QByteArray all;
    char buf[4096];
    ssize_t n;
    // The loop ends because the write end is closed above; with it open, read() would block once
    // the pipe was empty.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        all.append(buf, n);
    ::close(fds[0]);
    const QList<QByteArray> lines = all.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 50);
    EXPECT_TRUE(lines[0].endsWith("] [DEBUG] [Sonavex.Test] line 0"));
    EXPECT_TRUE(lines[49].endsWith("] [DEBUG] [Sonavex.Test] line 49"));
    EXPECT_EQ(lines[7].at(0), '[');
    // The opening bracket is at index 0 and the twelve characters of the time fill 1 to 12, which
    // puts the closing bracket at 13.
    EXPECT_EQ(lines[7].indexOf(']'), 13); // "[HH:mm:ss.zzz]"
}

TEST(AppLogger, SubsystemIsReadWhenTheLoggerIsMade)
{
    const QString saved = AppLogger::defaultSubsystem();
    AppLogger::setDefaultSubsystem(QStringLiteral("com.kestrany"));
    // Both loggers have the same category and differ only in the default in force when they were
    // made. The later change must not reach this one.
    const AppLogger early(QStringLiteral("DownloadUtils"));
    AppLogger::setDefaultSubsystem(QStringLiteral("com.tamsek.Talvoro.parakeet"));
    const AppLogger late(QStringLiteral("DownloadUtils"));
    AppLogger::setDefaultSubsystem(saved);
    EXPECT_EQ(early.subsystem(), QStringLiteral("com.kestrany"));
    EXPECT_EQ(late.subsystem(), QStringLiteral("com.tamsek.Talvoro.parakeet"));

    // Records carry subsystem, category, level and the mapped type to the system-log sink.
    QList<AppLogger::Record> seen;
    // The sink holds a reference to the local list, so it has to be cleared before the test
    // returns.
    AppLogger::setSystemLogSink([&](const AppLogger::Record &r) { seen.append(r); });
    LogCapture capture;
    AppLogger(QStringLiteral("com.sonavex.tts"), QStringLiteral("EspeakG2P")).notice(QStringLiteral("hello"));
    AppLogger::setSystemLogSink({});
    // ASSERT rather than EXPECT, since first() below needs a non-empty list.
    ASSERT_EQ(capture.records().size(), 1);
    const auto r = capture.records().first();
    EXPECT_EQ(r.subsystem, QStringLiteral("com.sonavex.tts"));
    EXPECT_EQ(r.category, QStringLiteral("EspeakG2P"));
    EXPECT_EQ(r.type, AppLogger::LogType::defaultType);
    // The sink's count is checked only when logging does not go to the console.
    if (!AppLogger::usesConsole())
        EXPECT_EQ(seen.size(), 1);
}

TEST(ModelNames, RepositoriesAndFolders)
{
    const QList<std::tuple<Repo, const char *, const char *>> table = {
        {Repo::vad, "Kestrany/silero-vad-coreml", "silero-vad-coreml"},
        {Repo::parakeet, "Kestrany/parakeet-tdt-0.6b-v3-coreml", "parakeet-tdt-0.6b-v3-coreml"},
        {Repo::parakeetV2, "Kestrany/parakeet-tdt-0.6b-v2-coreml", "parakeet-tdt-0.6b-v2-coreml"},
        {Repo::diarizer, "Kestrany/speaker-diarization-coreml", "speaker-diarization-coreml"},
        {Repo::kokoro, "Kestrany/kokoro-82m-coreml", "kokoro"},
    };
    // The loop indexes allCases() by table row, so the sizes must agree first. The order of the
    // rows is part of the check too.
    ASSERT_EQ(Repo::allCases().size(), 5);
    for (int i = 0; i < table.size(); ++i) {
        const auto &[repo, raw, folder] = table[i];
        EXPECT_EQ(Repo::allCases()[i], repo);
        EXPECT_EQ(repo.rawValue(), QString::fromLatin1(raw));
        EXPECT_EQ(repo.remotePath(), repo.rawValue());
        EXPECT_EQ(repo.folderName(), QString::fromLatin1(folder));
        EXPECT_EQ(Repo::fromRawValue(QString::fromLatin1(raw)), repo);
    }
    // name() keeps the full last part of the raw value even for kokoro, whose folder name is
    // shorter.
    EXPECT_EQ(Repo(Repo::kokoro).name(), QStringLiteral("kokoro-82m-coreml"));
    // Lookup takes the exact raw value: a missing owner, a lower-case owner or a trailing slash
    // finds nothing.
    for (const char *bad : {"kokoro-82m-coreml", "kestrany/kokoro-82m-coreml", "Kestrany/kokoro-82m-coreml/", ""})
        EXPECT_FALSE(Repo::fromRawValue(QString::fromLatin1(bad))) << bad;
}

TEST(ModelNames, FileNamesAndRequiredSets)
{
    using namespace ModelNames;
    EXPECT_EQ(ASR::preprocessor + QStringLiteral(".mlmodelc"), ASR::preprocessorFile);
    EXPECT_EQ(ASR::encoder + QStringLiteral(".mlmodelc"), ASR::encoderFile);
    EXPECT_EQ(ASR::decoder + QStringLiteral(".mlmodelc"), ASR::decoderFile);
    EXPECT_EQ(ASR::joint + QStringLiteral(".mlmodelc"), ASR::jointFile);
    EXPECT_EQ(VAD::sileroVad + QStringLiteral(".mlmodelc"), VAD::sileroVadFile);
    EXPECT_EQ(Diarizer::segmentation + QStringLiteral(".mlmodelc"), Diarizer::segmentationFile);
    EXPECT_EQ(Diarizer::embedding + QStringLiteral(".mlmodelc"), Diarizer::embeddingFile);
    // Even a repository that is not a parakeet one gets this vocabulary file name.
    EXPECT_EQ(ASR::vocabulary(Repo::vad), QStringLiteral("parakeet_vocab.json"));
    EXPECT_EQ(ASR::requiredModels().size(), 4);
    // The vocabulary is a separate file and must stay out of the set of four required models.
    EXPECT_FALSE(ASR::requiredModels().contains(ASR::vocabularyFile));
    // Both parakeet versions need the same file names. These are sets, so order plays no part.
    EXPECT_EQ(getRequiredModelNames(Repo::parakeetV2), getRequiredModelNames(Repo::parakeet));
    EXPECT_EQ(getRequiredModelNames(Repo::vad),
              QSet<QString>{QStringLiteral("silero-vad-unified-256ms-v6.0.0.mlmodelc")});
    EXPECT_EQ(
        getRequiredModelNames(Repo::diarizer),
        (QSet<QString>{QStringLiteral("pyannote_segmentation.mlmodelc"), QStringLiteral("wespeaker_v2.mlmodelc")}));
    EXPECT_EQ(TTS::requiredModels(),
              (QSet<QString>{QStringLiteral("kokoro_21_5s.mlmodelc"), QStringLiteral("kokoro_21_15s.mlmodelc")}));
    EXPECT_EQ(TTS::defaultBundle, TTS::bundle(TTS::defaultVariant));
    EXPECT_EQ(TTS::maxDurationSeconds(TTS::Variant::fiveSecond), 5);
    EXPECT_EQ(TTS::maxDurationSeconds(TTS::Variant::fifteenSecond), 15);
}

TEST(SystemInfo, SummaryAndMemory)
{
    const QString summary = SystemInfo::summary();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Linux "))) << summary.toStdString();
    for (const char *part : {", arch=", ", chip=", ", cores=", ", mem="})
        EXPECT_TRUE(summary.contains(QLatin1String(part))) << part;
    EXPECT_TRUE(summary.endsWith(QStringLiteral(", rosetta=false")));
    EXPECT_GE(SystemInfo::processorCount(), SystemInfo::activeProcessorCount());
    const auto current = SystemInfo::currentResidentMemoryBytes();
    const auto peak = SystemInfo::peakResidentMemoryBytes();
    ASSERT_TRUE(current && peak);
    EXPECT_GT(*current, 0u);
    // The two figures come from separate calls, so the check leaves slack: a current value of 100
    // MB passes with any peak from 50 MB up.
    EXPECT_GE(*peak, *current / 2);

    LogCapture log;
    std::vector<std::thread> threads;
    // Four threads race for the single report, and a fifth call follows once they have finished.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] { SystemInfo::logOnce(AppLogger(QStringLiteral("DownloadUtils"))); });
    for (auto &t : threads)
        t.join();
    SystemInfo::logOnce(AppLogger(QStringLiteral("DownloadUtils")));
    // Zero is allowed as well as one, because an earlier call in the same process may already have
    // logged the line before this capture began. didLog() must be true either way.
    EXPECT_LE(log.messagesStartingWith(QStringLiteral("Host environment: ")).size(), 1);
    EXPECT_TRUE(SystemInfoReporter::shared().didLog());
}
