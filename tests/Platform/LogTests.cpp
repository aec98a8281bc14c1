#include <gtest/gtest.h>

#include "Platform/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QUrl>

#include <mutex>
#include <vector>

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

TEST(Logger, RedactedUrlsKeepNoCredential)
{
    const struct {
        const char *url;
        std::vector<const char *> hidden;
        std::vector<const char *> kept;
    } cases[] = {
        {"https://auth.example/oauth/token?client_id=app&client_secret=CS-7f3a9&refresh_token=RT-55aa&grant_type=refresh",
         {"CS-7f3a9", "RT-55aa"}, {"client_id=app", "grant_type=refresh", "/oauth/token"}},
        {"https://bucket.s3.example/file.wav?X-Amz-Algorithm=AWS4&X-Amz-Credential=AKIA1234%2F20260101&"
         "X-Amz-Security-Token=FQoG999&X-Amz-Signature=abcdef0123456789",
         {"AKIA1234", "FQoG999", "abcdef0123456789"}, {"X-Amz-Algorithm=AWS4", "file.wav"}},
        {"https://api.example/v1?api-key=K1&x-api-key=K2&subscription-key=K3&id_token=T1&session=S1&page=2",
         {"K1", "K2", "K3", "T1", "S1"}, {"page=2"}},
        {"https://app.example/callback#access_token=FRAG123&token_type=bearer&state=xyz", {"FRAG123"}, {"state=xyz"}},
        {"https://app.example/docs#section-2", {}, {"#section-2"}},
        {"https://deploy:hunter2@git.example/repo", {"deploy", "hunter2"}, {"git.example/repo"}},
        {"https://api.telegram.example/bot123456:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw/sendMessage",
         {"AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw"}, {"/sendMessage"}},
        {"https://hooks.example/services/T000/B000/XXXXXXXXXXXXXXXXXXXXXXXX1a2B3c", {"XXXXXXXXXXXXXXXXXXXXXXXX1a2B3c"},
         {"/services/T000/B000/"}},
        {"https://api.example/v1/key/abc123value/info", {"abc123value"}, {"/v1/key/", "/info"}},
        {"https://api.groq.example/openai/v1/audio/transcriptions", {}, {"/openai/v1/audio/transcriptions"}},
        {"https://generativelanguage.example/v1beta/models/gemini-2.5-flash-preview-05-20:generateContent?alt=sse",
         {}, {"gemini-2.5-flash-preview-05-20:generateContent", "alt=sse"}},
    };
    for (const auto &c : cases) {
        const QString shown = redactedUrl(QUrl(QString::fromLatin1(c.url)));
        for (const char *secret : c.hidden)
            EXPECT_FALSE(shown.contains(QString::fromLatin1(secret))) << c.url << " -> " << shown.toStdString();
        for (const char *part : c.kept)
            EXPECT_TRUE(shown.contains(QString::fromLatin1(part))) << c.url << " -> " << shown.toStdString();
        EXPECT_TRUE(c.hidden.empty() || shown.contains(QStringLiteral("REDACTED"))) << shown.toStdString();
    }
}

TEST(Logger, OutsideTextBecomesOneShortRedactedLine)
{
    // A server's error body cannot forge log lines, carry a key into the log or fill it.
    const QString body = QStringLiteral("{\"error\": {\"message\": \"Invalid API key\",\n"
                                        "\"api_key\": \"sk-proj-AbCdEf0123456789xyz\"}}\r\n"
                                        "[error] com.tamsek.Talvoro/WhisperState: forged line\n"
                                        "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.payload.sig\t"
                                        "key=AIzaSyA1234567890abcdefghijklmn \u202e\x1b[31m");
    const QString line = loggableText(body);
    EXPECT_FALSE(line.contains(QLatin1Char('\n')));
    EXPECT_FALSE(line.contains(QLatin1Char('\r')));
    EXPECT_FALSE(line.contains(QChar(0x1b)));
    EXPECT_FALSE(line.contains(QChar(0x202e)));
    for (const char *secret : {"AbCdEf0123456789xyz", "eyJhbGciOiJIUzI1NiJ9", "AIzaSyA1234567890"})
        EXPECT_FALSE(line.contains(QString::fromLatin1(secret))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("Invalid API key"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("\\n[error] com.tamsek.Talvoro/WhisperState: forged line")))
        << line.toStdString();

    const QString longBody(5000, QLatin1Char('x'));
    const QString cut = loggableText(longBody, 300);
    EXPECT_TRUE(cut.startsWith(QString(300, QLatin1Char('x'))));
    EXPECT_TRUE(cut.endsWith(QStringLiteral("… (4700 more characters)"))) << cut.toStdString();
    EXPECT_EQ(loggableText(QStringLiteral("Model not found")), QStringLiteral("Model not found"));
}

// Each pattern's credentials go, and a text the matcher gives up on (PCRE2's match limit: a long
// run of credential-like names makes it backtrack without end) is not logged at all.
TEST(Logger, OutsideTextKeepsNoCredentialAlsoWhereTheMatcherGivesUp)
{
    QString names;
    for (int i = 0; i < 4000; ++i)
        names += QStringLiteral("key");
    const struct {
        QString text;
        std::vector<const char *> hidden;
        std::vector<const char *> kept;
    } cases[] = {
        {QStringLiteral("auth failed: Bearer abc.DEF-123 for user"), {"abc.DEF-123"}, {"auth failed: Bearer REDACTED"}},
        {QStringLiteral("{\"api_key\": \"k-1234\", \"model\": \"m\"}"), {"k-1234"}, {"\"model\": \"m\""}},
        {QStringLiteral("password=hunter2&user=ann"), {"hunter2"}, {"user=ann"}},
        {QStringLiteral("keys sk-proj1234567890abcd and AIzaSyA1234567890abcdefghij"),
         {"proj1234567890abcd", "SyA1234567890abcdefghij"}, {"keys REDACTED and REDACTED"}},
        {names + QStringLiteral(" password=hunter2"), {"hunter2", "keykey"}, {"characters that could not be checked"}},
        {names + QStringLiteral(" AIzaSyA1234567890abcdefghij"), {"AIza", "keykey"}, {"could not be checked"}},
    };
    for (const auto &c : cases) {
        const QString line = loggableText(c.text);
        for (const char *secret : c.hidden)
            EXPECT_FALSE(line.contains(QString::fromLatin1(secret))) << line.left(200).toStdString();
        for (const char *part : c.kept)
            EXPECT_TRUE(line.contains(QString::fromLatin1(part))) << line.left(200).toStdString();
    }
}

// A body of many megabytes full of credentials costs one line as much as a short one: only its
// start is looked at (64 times the limit), and no key cut off there shows a single character.
TEST(Logger, OutsideTextOfManyMegabytesIsLookedAtOnlyAtItsStart)
{
    QString body;
    body.reserve(16 * 1024 * 1024 + 15);
    while (body.size() < 16 * 1024 * 1024)
        body += QStringLiteral("api_key=secret&");
    QElapsedTimer took;
    took.start();
    const QString line = loggableText(body);
    // Minutes would pass if each credential found cost a look at the whole text.
    EXPECT_LT(took.elapsed(), 60000);
    EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
    EXPECT_TRUE(line.startsWith(QStringLiteral("api_key=REDACTED&api_key=REDACTED&"))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" more characters)"))) << line.toStdString();
    EXPECT_LT(line.size(), 400);

    // A key that starts shortly before where the look ends, after a long credential that the
    // line shows as one word: the line shows no part of the key, however little of it is left.
    constexpr qsizetype limit = 300;
    constexpr qsizetype looked = 64 * limit;
    for (const QString key : {QStringLiteral("sk-0123456789abcdefghijklmnop"),
                              QStringLiteral("AIza0123456789abcdefghijklmnop"), QStringLiteral("x-sk-0123456789abcdefghijkl")}) {
        for (qsizetype before = 1; before <= 40; ++before) {
            SCOPED_TRACE(key.toStdString() + " " + std::to_string(before));
            const QString text = QStringLiteral("password=") + QString(looked - before - 10, QLatin1Char('x')) +
                                 QLatin1Char(' ') + key + QStringLiteral(" and more");
            ASSERT_EQ(text.indexOf(key), looked - before);
            const QString shown = loggableText(text, limit);
            ASSERT_TRUE(shown.startsWith(QStringLiteral("password=REDACTED "))) << shown.toStdString();
            // What is left once every REDACTED and the words after the key go: at most the
            // "x-" before the third key.
            const QString rest = shown.left(shown.indexOf(QStringLiteral("… ("))).mid(18).remove(QStringLiteral("REDACTED"))
                                     .remove(QStringLiteral(" and")).remove(QStringLiteral(" more")).trimmed();
            EXPECT_TRUE(rest.isEmpty() || rest == QStringLiteral("x-")) << shown.toStdString();
        }
    }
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
