#include <gtest/gtest.h>

#include "Platform/Log.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUrl>

#include <mutex>

using namespace talvoro::platform;

namespace {
std::mutex g_linesMutex;
QStringList g_lines;
void recordLine(LogLevel, const QString &subsystem, const QString &category, const QString &message)
{
    std::lock_guard lock(g_linesMutex);
    g_lines << subsystem + QLatin1Char('/') + category + QStringLiteral(": ") + message;
}
} // namespace

TEST(Logger, WritesBySubsystemAndCategoryAboveTheMinimumLevel)
{
    g_lines.clear();
    Logger::setSink(&recordLine);
    const LogLevel before = Logger::minimumLevel();
    Logger::setMinimumLevel(LogLevel::Info);
    Logger log(QStringLiteral("WhisperState"));
    Logger parakeet(QStringLiteral("ParakeetTranscriptionService"), QStringLiteral("com.tamsek.Talvoro.parakeet"));
    log.debug(QStringLiteral("transcript text")); // below the level: dropped
    log.info(QStringLiteral("started"));
    parakeet.error(QStringLiteral("failed"));
    Logger::setMinimumLevel(LogLevel::Debug);
    log.debug(QStringLiteral("now shown"));
    Logger::setMinimumLevel(before);
    Logger::setSink(nullptr);
    EXPECT_EQ(g_lines, (QStringList{QStringLiteral("com.tamsek.Talvoro/WhisperState: started"),
                           QStringLiteral("com.tamsek.Talvoro.parakeet/ParakeetTranscriptionService: failed"),
                                          QStringLiteral("com.tamsek.Talvoro/WhisperState: now shown")}));
}

TEST(Logger, RedactionHidesSecrets)
{
    const QString key = QStringLiteral("gsk_abcdefghijklmnopqrstuvwxyz0123456789");
    const QString shown = redactedSecret(key);
    EXPECT_FALSE(shown.contains(QStringLiteral("gsk")));
    EXPECT_FALSE(shown.contains(QStringLiteral("789")));
    EXPECT_TRUE(shown.contains(QString::number(key.size())));
    EXPECT_EQ(redactedSecret(QString()), QStringLiteral("<empty>"));

    const QString url = redactedUrl(QUrl(QStringLiteral(
        "https://user:pw@generativelanguage.example/v1beta/models/x:generateContent?key=SECRET123&alt=sse")));
    EXPECT_FALSE(url.contains(QStringLiteral("SECRET123")));
    EXPECT_FALSE(url.contains(QStringLiteral("pw@")));
    EXPECT_TRUE(url.contains(QStringLiteral("alt=sse")));
    EXPECT_TRUE(url.contains(QStringLiteral("generateContent")));
}

TEST(Logger, LinesGoToStandardErrorWithLevelSubsystemAndCategory)
{
    if (qEnvironmentVariableIsSet("TALVORO_LOG_CHILD")) {
        Logger(QStringLiteral("Recorder")).warning(QStringLiteral("✗ no input device"));
        Logger(QStringLiteral("Recorder")).debug(QStringLiteral("hidden at the default level"));
        return;
    }
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALVORO_LOG_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("TALVORO_LOG_STDERR"), QStringLiteral("1"));
    env.remove(QStringLiteral("TALVORO_LOG_LEVEL"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=Logger.LinesGoToStandardErrorWithLevelSubsystemAndCategory")});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QString err = QString::fromUtf8(child.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("[warning] com.tamsek.Talvoro/Recorder: ✗ no input device\n")))
                << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("hidden at the default level")));
}
