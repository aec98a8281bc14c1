#include "HotkeyTaps.h"
#include "PrivateSway.h"
#include "Shell/ShellFixture.h"
#include "Support/ImageChecks.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/ModelRepository.h"

#include "Shell/Application.h"
#include "Hotkeys/HotkeyManager.h"
#include "Shell/MainWindowScene.h"
#include "Models/Transcription.h"
#include "Platform/HttpClient.h"
#include "Platform/PersistentStore.h"
#include "Platform/PlatformServices.h"
#include "AppIntents/AppIntents.h"
#include "Models/SettingsSchema.h"
#include "Models/TranscriptionModel.h"
#include "Platform/DesktopSession.h"
#include "Platform/SecretStore.h"
#include "Platform/Settings.h"
#include "Platform/SingleInstance.h"
#include "Views/Onboarding/OnboardingModelDownloadModel.h"
#include "Views/Onboarding/OnboardingPermissionsModel.h"
#include "Views/Onboarding/OnboardingTutorialModel.h"
#include "Dictation/TranscriptionModelCatalogue.h"
#include "Dictation/WhisperState.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace talvoro;
using namespace talvoro::testing;
using shelltest::waitFor;

namespace {

const QString spokenText = QStringLiteral("And so, my fellow Americans, ask not what your country can do for you.");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Seconds of a 16-bit mono WAV whose 20 ms blocks are louder than -40 dBFS.
double loudSeconds(const QByteArray &wav, int sampleRate = 16000)
{
    const qsizetype data = wav.indexOf("data");
    if (data < 0)
        return 0;
    const auto *samples = reinterpret_cast<const qint16 *>(wav.constData() + data + 8);
    const qsizetype count = (wav.size() - data - 8) / 2;
    const qsizetype block = sampleRate / 50;
    int loud = 0;
    for (qsizetype start = 0; start + block <= count; start += block) {
        double sum = 0;
        for (qsizetype i = start; i < start + block; ++i) {
            const double s = qFromLittleEndian(samples[i]) / 32768.0;
            sum += s * s;
        }
        loud += std::sqrt(sum / double(block)) > 0.01 ? 1 : 0;
    }
    return loud / 50.0;
}

template<typename T>
T *modelOf(QQuickItem *root, const char *objectName, const char *property)
{
    auto *item = imagecheck::findNamed(root, QString::fromLatin1(objectName));
    return item ? item->property(property).value<T *>() : nullptr;
}

void click(QQuickItem *root, const char *objectName)
{
    auto *item = imagecheck::findNamed(root, QString::fromLatin1(objectName));
    ASSERT_NE(item, nullptr) << objectName;
    ASSERT_TRUE(item->isVisible() && item->isEnabled()) << objectName;
    ASSERT_TRUE(QMetaObject::invokeMethod(item, "clicked"));
    shelltest::drainEvents();
}

// Whether the recorder shows at any moment of the next `ms` (the event loop runs meanwhile).
bool recorderShowsWithin(WhisperState &state, int ms)
{
    bool shown = false;
    shelltest::waitFor(
        [&] {
            shown = shown || state.isMiniRecorderVisible() || state.recordingState() != RecordingState::idle;
            return shown;
        },
        ms);
    return shown;
}

// How often the text is in the field.
qsizetype countIn(const QString &field, const QString &text)
{
    return field.count(text);
}

// Under sway, the windows sway gives its keyboard focus to while it runs (none elsewhere),
// for a failure's message: the text goes where the focus is.
class SwayFocusLog {
public:
    SwayFocusLog()
    {
        const QString socket = qEnvironmentVariable("SWAYSOCK");
        if (socket.isEmpty())
            return;
        QObject::connect(&m_timer, &QTimer::timeout, [this, socket] {
            QProcess tree;
            tree.start(QStringLiteral("swaymsg"), {QStringLiteral("-s"), socket, QStringLiteral("-t"),
                                                   QStringLiteral("get_tree")});
            if (!tree.waitForFinished(2000))
                return;
            const QString focused = focusedIn(QJsonDocument::fromJson(tree.readAllStandardOutput()).object());
            if (!focused.isEmpty() && (m_seen.isEmpty() || m_seen.last() != focused))
                m_seen << focused;
        });
        m_timer.start(100);
    }
    QString seen() const { return m_seen.join(QStringLiteral(" -> ")); }

private:
    static QString focusedIn(const QJsonObject &node)
    {
        if (node.value(QStringLiteral("focused")).toBool())
            return node.value(QStringLiteral("name")).toString() + QStringLiteral(" (") +
                   node.value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("window_type")).toString() +
                   u')';
        for (const QString &children : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")})
            for (const QJsonValue &child : node.value(children).toArray())
                if (const QString found = focusedIn(child.toObject()); !found.isEmpty())
                    return found;
        return {};
    }

    QTimer m_timer;
    QStringList m_seen;
};

// A dictation in Try It Out as a user makes it: the dictation key held for `holdMs` and let go
// (below 1.7 s a tap: the recording goes on hands-free), the speech played into the test
// microphone, the key held and let go again to stop. The speech service answers at once, so the
// text is ready while the key is still down; it must still land in the field, and nothing may
// record by itself afterwards.
void dictateInTryItOut(WhisperState &state, views::OnboardingTutorialModel &tutorial,
                       const std::function<QString(int holdMs)> &tapKey, int holdMs)
{
    SCOPED_TRACE(holdMs);
    const qsizetype before = countIn(tutorial.text(), spokenText);
    ASSERT_EQ(tapKey(holdMs), QString());
    ASSERT_TRUE(waitFor([&] { return state.recordingState() == RecordingState::recording; }, 10000))
        << "the key did not start a recording";
    EXPECT_TRUE(state.isMiniRecorderVisible()) << "the tap ended the recording";
    QProcess player;
    player.start(QStandardPaths::findExecutable(QStringLiteral("paplay")),
                 {QStringLiteral("--latency-msec=20"), QStringLiteral("--device=vmic"),
                  QStringLiteral(TALVORO_TESTDATA_DIR "/jfk.wav")});
    ASSERT_TRUE(player.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return player.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(state.recordingState(), RecordingState::recording);
    const SwayFocusLog focus;
    ASSERT_EQ(tapKey(holdMs), QString());
    ASSERT_TRUE(waitFor([&] { return countIn(tutorial.text(), spokenText) > before; }, 30000))
        << "the field holds: " << tutorial.text().toStdString() << "; sway's focus: " << focus.seen().toStdString();
    EXPECT_TRUE(tutorial.canComplete());
    ASSERT_TRUE(waitFor([&] { return state.recordingState() == RecordingState::idle; }, 10000));
    EXPECT_FALSE(recorderShowsWithin(state, 5000)) << "a recording started by itself after the paste";
}

// The first run on the desktop's own platform objects and the application's composition root,
// in a home of its own (the settings file, the data folder with the store, the models and the
// recordings all start empty), from the welcome screen to Try It Out. The model hub and the
// speech service are loopback servers; the service answers at once.
class FirstRun : public ::testing::Test {
protected:
    // Skips when the desktop lacks what the run needs.
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server ($DISPLAY)";
        if (qEnvironmentVariableIsEmpty("TALVORO_TEST_PULSE"))
            GTEST_SKIP() << "needs the test sound server (TALVORO_TEST_PULSE)";
        if (QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty())
            GTEST_SKIP() << "paplay is needed";
        model = readFile(QStringLiteral(TALVORO_TESTDATA_DIR "/ggml-tiny-vocab-only.bin"));
        if (!QFile::exists(QStringLiteral(TALVORO_TESTDATA_DIR "/jfk.wav")) || model.isEmpty())
            GTEST_SKIP() << "jfk.wav and ggml-tiny-vocab-only.bin are needed in the test data";
    }

    // The home's folders, for this process (its own QStandardPaths) or for another.
    void useHome(const QString &folder)
    {
        homePath = folder;
        QStandardPaths::setTestModeEnabled(false);
        for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(variable, QDir(folder).filePath(QString::fromLatin1(variable)).toLocal8Bit());
    }

    // The platform objects over the loopback servers; the speech service answers `route`.
    void makeDesktop(const QString &route)
    {
        const QString modelPath = QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin");
        server.on("GET", modelPath, ScriptedResponse::text(200, model));
        serveModelListing(server, QStringLiteral("/ggerganov/whisper.cpp"),
                          {{QStringLiteral("ggml-large-v3-turbo-q5_0.bin"), model}});
        const QByteArray voiceActivity = readFile(QStringLiteral(TALVORO_TESTDATA_DIR "/silero-v6.2.0-ggml.bin"));
        if (!voiceActivity.isEmpty())
            server.on("GET", QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-silero-v5.1.2.bin"),
                      ScriptedResponse::text(200, voiceActivity));
        server.on("POST", route,
                  ScriptedResponse::json(200, QJsonDocument(QJsonObject{{QStringLiteral("text"), spokenText}})));
        desktop = std::make_unique<platform::DesktopPlatform>();
        services.emplace(desktop->services());
        services->http.setHostOverride(QStringLiteral("huggingface.co"), server.baseUrl());
        services->http.setHostOverride(QStringLiteral("api.groq.com"), server.baseUrl());
    }

    // The root started and its window shown. The announcement feed stays off the network; the
    // intents are published on the session bus only when asked for.
    void startApp(bool publishIntents)
    {
        std::function<void()> publish;
        if (!publishIntents)
            publish = [] {};
        app = std::make_unique<TalvoroApp>(TalvoroApp::Environment{
            *services,
            [] { return std::unique_ptr<platform::SoftwareUpdater>(std::make_unique<shelltest::FakeUpdater>()); },
            {}, QDir(homePath).filePath(QStringLiteral("default.store")), [](MainContentSteps &) {}, publish});
        ASSERT_FALSE(app->start().has_value());
        app->showScenes();
        window = app->sceneWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(waitFor([&] { return window->isExposed(); }, 10000));
        EXPECT_EQ(window->title(), QStringLiteral("Talvoro Onboarding"));
        root = window->contentItem();
        QDir().mkpath(screenshots);
    }

    // Welcome, the five permission steps (each granted by the session), the model step (the
    // offered model comes from the loopback hub) and Try It Out with its field focused. Under
    // sway the key step may be skipped: the desktop's binding names `talvoro`, and the program
    // running here is this test program, so it does not recognise the binding as its own.
    void walkToTryItOut(bool skipAnUnseenDesktopKey)
    {
        auto *getStarted = imagecheck::findNamed(root, QStringLiteral("getStartedButton"));
        ASSERT_NE(getStarted, nullptr);
        ASSERT_TRUE(waitFor([&] { return getStarted->isVisible(); }, 10000));
        click(root, "getStartedButton");

        ASSERT_TRUE(waitFor([&] { return imagecheck::findNamed(root, QStringLiteral("onboardingPermissionsView")); }));
        auto *steps = modelOf<views::OnboardingPermissionsModel>(root, "onboardingPermissionsView", "steps");
        ASSERT_NE(steps, nullptr);
        for (int i = 0; i < steps->stepCount(); ++i) {
            SCOPED_TRACE(steps->title().toStdString());
            ASSERT_EQ(steps->currentIndex(), i);
            if (!steps->currentDone())
                click(root, "permissionActionButton"); // asks; the answer comes by itself
            const bool done = waitFor([&] { return steps->currentDone(); }, 10000);
            if (!done && skipAnUnseenDesktopKey && steps->showsSkip() &&
                steps->currentStep().type == views::OnboardingPermissionsModel::StepType::keyboardShortcut) {
                click(root, "permissionSkipButton");
                continue;
            }
            ASSERT_TRUE(done) << steps->unavailableReason().toStdString();
            if (i == 1)
                EXPECT_EQ(steps->deviceDisplayValue(), QStringLiteral("TestMicrophone"));
            click(root, "permissionActionButton"); // "Continue"
        }
        EXPECT_EQ(steps->activePollCount(), 0);

        ASSERT_TRUE(waitFor([&] { return imagecheck::findNamed(root, QStringLiteral("onboardingModelDownloadView")); }));
        auto *download = modelOf<views::OnboardingModelDownloadModel>(root, "onboardingModelDownloadView", "step");
        ASSERT_NE(download, nullptr);
        click(root, "modelActionButton");
        ASSERT_TRUE(waitFor([&] { return download->isModelSet(); }, 30000)) << download->errorText().toStdString();
        const QString modelsFolder = QDir(QDir(homePath).filePath(QStringLiteral("XDG_DATA_HOME")))
                                         .filePath(QStringLiteral("com.tamsek.Talvoro/WhisperModels"));
        EXPECT_EQ(readFile(modelsFolder + QStringLiteral("/ggml-large-v3-turbo-q5_0.bin")), model);
        EXPECT_EQ(app->dictation()->catalogue().currentTranscriptionModelName(),
                  views::OnboardingModelDownloadModel::offeredModelName);
        click(root, "modelActionButton"); // "Continue"

        ASSERT_TRUE(waitFor([&] { return imagecheck::findNamed(root, QStringLiteral("onboardingTutorialView")); }));
        tutorial = modelOf<views::OnboardingTutorialModel>(root, "onboardingTutorialView", "tutorial");
        ASSERT_NE(tutorial, nullptr);
        field = imagecheck::findNamed(root, QStringLiteral("tutorialTextArea"));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); }));
    }

    // The downloaded file holds no weights, so the dictation runs on a cloud model the user
    // could pick instead (one whose key is stored, or a custom one).
    void useCloudModel(const std::function<bool(const TranscriptionModel &)> &which)
    {
        auto &catalogue = app->dictation()->catalogue();
        const auto models = catalogue.allAvailableModels();
        const auto cloudModel = std::find_if(models.cbegin(), models.cend(), which);
        ASSERT_NE(cloudModel, models.cend());
        catalogue.setDefaultTranscriptionModel(*cloudModel);
        ASSERT_TRUE(waitFor([&] {
            const auto usable = catalogue.usableModels();
            return std::any_of(usable.cbegin(), usable.cend(),
                               [&](const TranscriptionModel &m) { return m.name() == cloudModel->name(); });
        })) << "the model is not usable";
    }

    // The speech service's requests so far.
    QList<RecordedRequest> posts() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : server.requests())
            if (request.method == "POST")
                found << request;
        return found;
    }

    const QString screenshots = QStringLiteral(TALVORO_BINARY_DIR "/screenshots");
    QTemporaryDir home;
    QString homePath; // the home in use: this test's own, or the one the sway test made
    QByteArray model;
    LoopbackHttpServer server;
    std::unique_ptr<platform::DesktopPlatform> desktop;
    std::optional<platform::PlatformServices> services;
    std::unique_ptr<TalvoroApp> app;
    QQuickWindow *window = nullptr;
    QQuickItem *root = nullptr;
    views::OnboardingTutorialModel *tutorial = nullptr;
    QQuickItem *field = nullptr;
};

using OnboardingRun = FirstRun;

} // namespace

// The first run under the test X server: every permission step is granted by the session, the
// model step downloads a whisper model from a loopback hub, and Try It Out's dictations (Right
// Super as a user presses it, with a tap of 120 ms and with a hold of 1.5 s; the test
// microphone playing a speech recording; a cloud engine on a loopback server that answers while
// the key is still down) are pasted into the tutorial's own field, with nothing recording by
// itself afterwards. Completing the tutorial turns the window into the main window.
TEST_F(OnboardingRun, FromTheWelcomeScreenToTheMainWindowWithARealDictation)
{
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        GTEST_SKIP() << "xdotool is needed";
    onboardingrun::RightSuperOnX11 rightSuper;
    ASSERT_TRUE(rightSuper.isOpen());
    ASSERT_TRUE(home.isValid());
    useHome(home.path());
    ASSERT_NO_FATAL_FAILURE(makeDesktop(QStringLiteral("/openai/v1/audio/transcriptions")));
    const QString keyEntry = QStringLiteral("GROQAPIKey");
    ASSERT_TRUE(QCoro::waitFor(services->secrets.write(keyEntry, QStringLiteral("onboarding-run-key"))).ok())
        << "the Secret Service is needed";
    struct KeyRemoval {
        platform::SecretStore &secrets;
        QString entry;
        ~KeyRemoval() { (void)QCoro::waitFor(secrets.remove(entry)); }
    } keyRemoval{services->secrets, keyEntry};
    ASSERT_NO_FATAL_FAILURE(startApp(false));
    ASSERT_NO_FATAL_FAILURE(walkToTryItOut(false));
    ASSERT_NO_FATAL_FAILURE(useCloudModel([](const TranscriptionModel &m) {
        return m.provider() == ModelProvider::groq && m.name() == QStringLiteral("whisper-large-v3-turbo");
    }));

    // "Click the text area on the right": the pointer clicks into the field, which gives the
    // window the X server's keyboard focus.
    const QPoint target = field->mapToGlobal(QPointF(field->width() / 2, field->height() / 2)).toPoint();
    QProcess::execute(xdotool, {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(target.x()),
                                QString::number(target.y()), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == window && field->hasActiveFocus(); }, 10000));
    ASSERT_TRUE(waitFor([&] { return app->hotkeyManager()->isMonitoring(); }, 10000));

    // A tap as users make it: the hotkey (Right Super by default) down for 120 ms starts the
    // dictation, the microphone hears the speech, the same tap stops it.
    WhisperState *state = app->whisperState();
    const auto tap = [&](int holdMs) {
        rightSuper.tap(holdMs);
        return QString();
    };
    ASSERT_NO_FATAL_FAILURE(dictateInTryItOut(*state, *tutorial, tap, 120));
    ASSERT_EQ(posts().size(), 1);
    const RecordedRequest sent = posts().first();
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer onboarding-run-key"));
    const auto audio = sent.field("file");
    ASSERT_TRUE(audio.has_value());
    EXPECT_GE(loudSeconds(audio->data), 3.0) << "the recording missed the speech";
    // The dictation is the history's first record, with its recording.
    const auto records = app->container()->mainContext().fetch<Transcription>(platform::FetchDescriptor{});
    ASSERT_TRUE(records.hasValue());
    ASSERT_EQ(records.value().size(), 1);
    EXPECT_EQ(records.value().first()->text(), spokenText);
    ASSERT_TRUE(records.value().first()->audioFileURL().has_value());
    EXPECT_TRUE(QFile::exists(QUrl(*records.value().first()->audioFileURL()).toLocalFile()));

    // Held for 1.5 s each time (still a tap): the text waits for the key at most 1 s, then goes
    // with the held key let go of for the paste.
    ASSERT_NO_FATAL_FAILURE(dictateInTryItOut(*state, *tutorial, tap, 1500));
    EXPECT_EQ(countIn(tutorial->text(), spokenText), 2);
    EXPECT_EQ(posts().size(), 2);

    shelltest::waitFor([] { return false; }, 500);
    const QImage picture = window->grabWindow();
    EXPECT_TRUE(imagecheck::hasInk(picture, imagecheck::sceneRect(field)));
    picture.save(screenshots + QStringLiteral("/onboarding-run-tutorial-dictated.png"));

    // "Complete Setup": onboarding is over and the window shows the main content.
    click(root, "completeSetupButton");
    ASSERT_TRUE(waitFor([&] { return app->scene()->mainContentShown(); }));
    EXPECT_EQ(app->sceneWindow()->title(), QStringLiteral("Talvoro"));
    EXPECT_TRUE(app->sceneWindow()->isVisible());
    EXPECT_TRUE(services->settings.boolValue(QStringLiteral("hasCompletedOnboarding"), false));
    shelltest::waitFor([] { return false; }, 500);
    app->sceneWindow()->grabWindow().save(screenshots + QStringLiteral("/onboarding-run-main-window.png"));
}

namespace {
// Set in the process the sway test starts for the program's side.
const char *const swayRunRole = "TALVORO_ONBOARDING_SWAY_RUN";
const QString swayTestName = QStringLiteral("OnboardingRun.TryItOutUnderSwayWithTheReadmesKeyBindings");
} // namespace

// Try It Out as the README sets Talvoro up under sway: the program on sway's XWayland
// (QT_QPA_PLATFORM=xcb), and the README's bindsym lines in sway's configuration, which run
// `talvoro --hotkey-press` and `--hotkey-release` as sway's user. The keys (Super+Space, with a
// tap of 120 ms and with a hold of 1.5 s) come from a keyboard of the Wayland session through
// sway's bindings; the speech service answers while the key is still down. The text lands in
// the field, Complete Setup can be clicked, and no recording starts by itself afterwards.
//
// The test starts its own sway with that configuration and a session bus sway's user can reach,
// then runs the program's side in a process of its own on sway's XWayland (this same test,
// told so by its environment).
TEST_F(OnboardingRun, TryItOutUnderSwayWithTheReadmesKeyBindings)
{
    if (qEnvironmentVariableIsEmpty(swayRunRole)) {
        if (qEnvironmentVariableIsEmpty("TALVORO_TEST_WAYLAND_DISPLAY"))
            GTEST_SKIP() << "needs the headless sway session of scripts/run-tests";
        for (const char *tool : {"sway", "xhost", "dbus-daemon"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is needed";
        ASSERT_TRUE(home.isValid());
        onboardingrun::SharedSessionBus bus;
        ASSERT_EQ(bus.error(), QString());
        // The program's configuration folder names its instance on the bus: the commands sway
        // runs find it there.
        const QString configHome = home.filePath(QStringLiteral("XDG_CONFIG_HOME"));
        const auto binding = platform::HotkeyCommands::forDesktop(u"sway"_qs, u"talvoro"_qs);
        ASSERT_EQ(binding.configLines.size(), 3); // the toggle alone, or press and release
        onboardingrun::PrivateSway sway(binding.configLines.mid(1),
                                        {{QStringLiteral("PATH"), QFileInfo(QStringLiteral(TALVORO_PROGRAM)).absolutePath() +
                                                                      u':' + qEnvironmentVariable("PATH")},
                                         {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address()},
                                         {QStringLiteral("XDG_CONFIG_HOME"), configHome}});
        ASSERT_EQ(sway.error(), QString());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(swayRunRole), home.path());
        environment.insert(QStringLiteral("DISPLAY"), sway.xDisplay());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), sway.waylandSocket());
        environment.insert(QStringLiteral("SWAYSOCK"), sway.swaySocket());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("TALVORO_LOG_STDERR"), QStringLiteral("1"));
        environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter="_qs + swayTestName});
        ASSERT_TRUE(program.waitForStarted(10000));
        QString output;
        QElapsedTimer waited;
        waited.start();
        while (program.state() != QProcess::NotRunning && waited.elapsed() < 240000) {
            program.waitForFinished(100);
            output += QString::fromUtf8(program.readAll());
        }
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
        output += QString::fromUtf8(program.readAll());
        const bool passed = program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0 &&
                            output.contains(QStringLiteral("[  PASSED  ] 1 test"));
        EXPECT_TRUE(passed) << output.toStdString() << "\n--- sway:\n" << sway.log().toStdString();
        return;
    }

    // The program's side, on sway's XWayland.
    useHome(qEnvironmentVariable(swayRunRole));
    // The speech service is a custom cloud model (no key: the Secret Service is not on this
    // bus).
    {
        auto settings = platform::Settings::makeFileStore(platform::Settings::defaultFilePath());
        const CustomCloudModel custom(QUuid::createUuid(), QStringLiteral("loopback-speech"),
                                      QStringLiteral("Loopback Speech"), QString(),
                                      server.url(QStringLiteral("/v1/audio/transcriptions")).toString(), QString(),
                                      QStringLiteral("whisper-1"));
        settings::customCloudModels.set(
            *settings, QJsonDocument(CustomCloudModel::listToJson({custom})).toJson(QJsonDocument::Compact));
    }
    ASSERT_NO_FATAL_FAILURE(makeDesktop(QStringLiteral("/v1/audio/transcriptions")));
    // The running instance the commands reach, as the program claims it at its start.
    platform::SingleInstance instance;
    ASSERT_EQ(instance.claim({}), platform::SingleInstance::Role::Primary) << instance.errorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(startApp(true));
    struct IntentsRemoval {
        ~IntentsRemoval() { QDBusConnection::sessionBus().unregisterObject(IntentsAdaptor::objectPath); }
    } intentsRemoval;
    ASSERT_NO_FATAL_FAILURE(walkToTryItOut(true));
    ASSERT_NO_FATAL_FAILURE(
        useCloudModel([](const TranscriptionModel &m) { return m.name() == QStringLiteral("loopback-speech"); }));
    // sway gives the window its keyboard focus.
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == window && field->hasActiveFocus(); }, 10000));

    WhisperState *state = app->whisperState();
    const QString socket = qEnvironmentVariable("WAYLAND_DISPLAY");
    const auto tap = [&](int holdMs) { return onboardingrun::tapSuperSpaceOnWayland(socket, holdMs); };
    ASSERT_NO_FATAL_FAILURE(dictateInTryItOut(*state, *tutorial, tap, 120));
    ASSERT_NO_FATAL_FAILURE(dictateInTryItOut(*state, *tutorial, tap, 1500));
    EXPECT_EQ(countIn(tutorial->text(), spokenText), 2);
    EXPECT_EQ(posts().size(), 2);

    shelltest::waitFor([] { return false; }, 500);
    const QImage picture = window->grabWindow();
    EXPECT_TRUE(imagecheck::hasInk(picture, imagecheck::sceneRect(field)));
    picture.save(screenshots + QStringLiteral("/onboarding-run-sway-tutorial-dictated.png"));
    auto *complete = imagecheck::findNamed(root, QStringLiteral("completeSetupButton"));
    ASSERT_NE(complete, nullptr);
    EXPECT_TRUE(complete->isEnabled());
}
