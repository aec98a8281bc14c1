// The real program in the test desktop's headless sway session, started as the README says
// (WAYLAND_DISPLAY set, no XDG_CURRENT_DESKTOP): the text selected in a native window before the
// program started reaches the language model's request of the next dictation.

#include "ProgramDriver.h"

#include "Models/SettingsSchema.h"
#include "Models/TranscriptionModel.h"
#include "Platform/DesktopSession.h"
#include "Platform/FrontApplication.h"
#include "Support/LoopbackHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace talvoro;
using namespace talvoro::testing;
using talvoro::programtest::ProgramDriver;

namespace {

// A client of the sway session, ended with the test.
class SessionClient {
public:
    // Nothing reads these clients' output, so it goes to the null device. As start() does not
    // wait, the test itself waits for the window or the selection to appear.
    SessionClient(const QProcessEnvironment &environment, const QString &program, const QStringList &arguments)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, arguments);
    }
    // Kills the client and waits for its end, since the terminal and the selection's owner would
    // otherwise run on by themselves.
    ~SessionClient()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
};

// Waits (for the compositor and the clients' start, timing nothing) until done() holds.
bool waitUntil(const std::function<bool()> &done)
{
    // Polls done() at once and then about every 50 ms. The limit of 30 seconds is looked at
    // between two calls, so a slow done() can stretch the wait beyond it. qWait keeps Qt's events
    // running meanwhile.
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 30000)
            return false;
        QTest::qWait(50);
    }
    return true;
}

} // namespace

TEST(WaylandSelectionProgram, ATextSelectedBeforeTheStartReachesTheLanguageModel)
{
    const QString socket = qEnvironmentVariable("TALVORO_TEST_WAYLAND_DISPLAY");
    if (socket.isEmpty())
        GTEST_SKIP() << "needs the headless sway session of scripts/run-tests";
    if (const QString missing = ProgramDriver::missingDesktop(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // The program's windows stay on the test desktop's X server; its Wayland paths reach sway.
    ProgramDriver program;
    QProcessEnvironment &session = program.environment();
    // Variables set here replace those the driver prepared; DISPLAY is left as it is, which keeps
    // the program's windows on the X server.
    session.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    session.insert(QStringLiteral("SWAYSOCK"), qEnvironmentVariable("TALVORO_TEST_SWAYSOCK"));
    if (session.value(QStringLiteral("XDG_RUNTIME_DIR")).isEmpty())
        session.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    session.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    session.remove(QStringLiteral("XDG_SESSION_TYPE"));
    // A copy taken after the Wayland variables are set, so the native clients get the same
    // session. Removing DISPLAY from it leaves the program's own environment untouched.
    QProcessEnvironment native = session;
    native.remove(QStringLiteral("DISPLAY"));

    // foot in front, with a text selected (PRIMARY) while it is.
    const auto connection = platform::connectToWayland(socket.toLocal8Bit());
    ASSERT_TRUE(connection);
    // Asks the compositor which application is in front through the same platform code that the
    // project provides, on a connection of the test's own.
    const auto front = platform::makeWaylandFrontApplicationSource(connection);
    // cat waits for input that never comes, which keeps the terminal's window open. The app id is
    // given outright because the wait below compares windowClass with it.
    SessionClient foot(native, QStringLiteral("foot"), {QStringLiteral("--app-id=foot"), QStringLiteral("cat")});
    ASSERT_TRUE(waitUntil([&] {
        const auto app = front->frontmostApplication();
        return app && app->windowClass == u"foot";
    })) << "foot did not come to the front";
    const QString selected = QStringLiteral("the paragraph selected before Talvoro started");
    // wl-copy owns the primary selection while foot keeps the front. It stays in the foreground
    // because the selection disappears with its owner, and it has to outlive the dictation.
    SessionClient owner(native, QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral("--foreground"), selected});
    ASSERT_TRUE(waitUntil([&] {
        QProcess paste;
        paste.setProcessEnvironment(native);
        paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--primary"), QStringLiteral("--no-newline")});
        // A paste that times out or returns another text counts as not yet there, and waitUntil
        // tries again with a new process. This wait ends before program.start(), which makes the
        // selection older than the program.
        return paste.waitForFinished(5000) && paste.readAllStandardOutput() == selected.toUtf8();
    })) << "the selection did not reach the compositor";

    LoopbackHttpServer speech;
    speech.on("POST", QStringLiteral("/v1/audio/transcriptions"),
              ScriptedResponse::json(200, QByteArray(R"({"text":"Summarise this."})")));
    LoopbackHttpServer llm;
    llm.on("GET", QStringLiteral("/api/tags"), ScriptedResponse::json(200, QByteArray(R"({"models":[{"name":"mistral"}]})")));
    llm.on("POST", QStringLiteral("/api/generate"), ScriptedResponse::json(200, QByteArray(R"({"response":"A summary."})")));
    {
        // The block ends the settings object before the program is started on the stored values.
        auto settings = program.settings();
        settings::hasCompletedOnboarding.set(*settings, true);
        settings::enableAnnouncements.set(*settings, false);
        settings::isSoundFeedbackEnabled.set(*settings, false);
        const CustomCloudModel model(QUuid::createUuid(), QStringLiteral("loopback-speech"),
                                     QStringLiteral("Loopback Speech"), QString(),
                                     speech.url(QStringLiteral("/v1/audio/transcriptions")).toString(), QString(),
                                     QStringLiteral("whisper-1"));
        settings::customCloudModels.set(
            *settings, QJsonDocument(CustomCloudModel::listToJson({model})).toJson(QJsonDocument::Compact));
        settings::currentTranscriptionModel.set(*settings, model.name());
        // The enhancement is switched on by the general setting here, with no Power Mode
        // configuration; without it no request would be expected at the language model.
        settings::isAIEnhancementEnabled.set(*settings, true);
        settings::selectedAIProvider.set(*settings, QStringLiteral("Ollama"));
        settings::ollamaBaseURL.set(*settings, llm.baseUrl().toString());
    }
    ASSERT_TRUE(program.start());
    // The first toggle starts the recording and the second ends it. The wait between them keeps
    // the second from arriving before there is a recording to end.
    ASSERT_TRUE(program.toggleRecorder());
    ASSERT_TRUE(program.waitForRecording());
    ASSERT_TRUE(program.toggleRecorder());
    // Looks up the first generation request and skips others, such as a query of /api/tags. The
    // result is a copy, so it stays valid after the local list is gone.
    const auto generateRequest = [&]() -> std::optional<RecordedRequest> {
        const auto requests = llm.requests();
        const auto found = std::find_if(requests.cbegin(), requests.cend(), [](const RecordedRequest &r) {
            return r.path == QStringLiteral("/api/generate");
        });
        return found == requests.cend() ? std::nullopt : std::optional(*found);
    };
    ASSERT_TRUE(program.waitFor([&] { return generateRequest().has_value(); })) << program.errors().toStdString();
    // The optional is dereferenced without a check, which holds because the wait above has already
    // seen the request.
    const QString system = generateRequest()->json().object().value(QStringLiteral("system")).toString();
    // The tags and line breaks are part of the comparison, so the text has to stand complete and
    // alone in the section for the selection, not just somewhere in the prompt.
    EXPECT_TRUE(system.contains(u"<CURRENTLY_SELECTED_TEXT>\n"_qs + selected + u"\n</CURRENTLY_SELECTED_TEXT>"_qs))
        << system.toStdString();
    program.stop();
}
