// A Power Mode in the real program, for a user who never changed the language: a configuration
// for a window of the test's own with another language and the enhancement on, two dictations
// with it through the test microphone to loopback speech and language-model servers, one in
// another window between them, the second cut off by a kill -9, a new start, and a dictation in
// the other window again. The configuration comes either from the front window it names or
// from a pick in the recorder's Power Mode popover, with the pointer, while another window is
// in front.

#include "ProgramDriver.h"
#include "ProgramRun.h"

#include "Models/SettingsSchema.h"
#include "Models/Transcription.h"
#include "Models/TranscriptionModel.h"
#include "Platform/PersistentStore.h"
#include "PowerMode/PowerModeConfig.h"
#include "Views/Recorder/RecorderMetrics.h"
#include "Support/LoopbackHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QWindow>

#include <algorithm>
#include <memory>

using namespace talvoro;
using namespace talvoro::testing;
using talvoro::programtest::ProgramDriver;
using programrun::xdotool;

namespace {

// A plain window with a class of its own, brought to the front with xdotool.
struct ClassWindow {
    QWindow window;
    QString id;

    ::testing::AssertionResult make(const QString &windowClass)
    {
        window.setTitle(windowClass);
        window.resize(320, 200);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return ::testing::AssertionFailure() << "the window did not come on screen";
        id = QString::number(window.winId());
        if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("set_window"), QStringLiteral("--class"),
                                                          windowClass, QStringLiteral("--classname"),
                                                          windowClass.toLower(), id}) != 0)
            return ::testing::AssertionFailure() << "xdotool set_window failed";
        return ::testing::AssertionSuccess();
    }
    bool bringToFront() const
    {
        return QProcess::execute(QStringLiteral("xdotool"),
                                 {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}) == 0;
    }
};

// Every setting a configuration can override, as the settings file holds it (absent: null).
QVariantMap overridable(const platform::Settings &settings)
{
    QVariantMap map;
    for (const QString &key : settings.keys()) {
        if (key == settings::isAIEnhancementEnabled || key == settings::useScreenCaptureContext ||
            key == settings::selectedPromptId || key == settings::selectedAIProvider ||
            settings::providerSelectedModel.matches(key) || key == settings::selectedLanguage ||
            key == settings::transcriptionPrompt || key == settings::currentTranscriptionModel ||
            key == settings::activeConfigurationId || key == settings::powerModeActiveSession)
            map.insert(key, settings.value(key).value_or(QVariant()));
    }
    return map;
}

QList<std::shared_ptr<Transcription>> historyRows(const QString &storePath)
{
    auto store = platform::ModelContainer::open({storePath, {&Transcription::schema()}});
    if (!store)
        return {};
    auto fetched = store.value()->mainContext().fetch<Transcription>();
    auto rows = fetched ? fetched.value() : QList<std::shared_ptr<Transcription>>();
    // Oldest first.
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a->timestamp() < b->timestamp(); });
    return rows;
}

int generateRequests(const LoopbackHttpServer &llm)
{
    const auto requests = llm.requests();
    return int(std::count_if(requests.cbegin(), requests.cend(),
                             [](const RecordedRequest &r) { return r.path == QStringLiteral("/api/generate"); }));
}

// The program's windows on screen (by its process id) and where they are.
QList<QRect> shownWindows(qint64 pid)
{
    QList<QRect> frames;
    if (pid <= 0)
        return frames;
    const QStringList ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--pid"), QString::number(pid)})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        QMap<QString, int> shell;
        const QStringList lines = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id})
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines)
            shell.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        frames.append(QRect(shell.value(QStringLiteral("X")), shell.value(QStringLiteral("Y")),
                            shell.value(QStringLiteral("WIDTH")), shell.value(QStringLiteral("HEIGHT"))));
    }
    return frames;
}

// Picks the only configuration in the mini recorder's Power Mode popover as a user does: the
// pointer onto the recorder's Power Mode button (the last one of the capsule) opens the popover,
// a click on its row (the popover's last line) picks it, and the pointer leaves again.
::testing::AssertionResult pickInPowerModePopover(ProgramDriver &program)
{
    const auto windowSized = [&](int width, int height) -> std::optional<QRect> {
        for (const QRect &frame : shownWindows(program.processId()))
            if (frame.width() == width && (height < 0 || frame.height() == height))
                return frame;
        return std::nullopt;
    };
    const auto pointerTo = [](const QPoint &point) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
                 QString::number(point.y())});
    };
    std::optional<QRect> panel;
    if (!program.waitFor([&] {
            panel = windowSized(RecorderMetrics::miniWidth, RecorderMetrics::miniHeight);
            return panel.has_value();
        }))
        return ::testing::AssertionFailure() << "no recorder on screen";
    // The button's middle: 7 px margin, 7 px padding and half its 28 px from the right end.
    pointerTo(panel->topLeft() + QPoint(panel->width() - 28, panel->height() / 2));
    std::optional<QRect> popover;
    constexpr int popoverWidth = 180; // its content's width
    if (!program.waitFor([&] {
            popover = windowSized(popoverWidth, -1);
            return popover.has_value();
        }))
        return ::testing::AssertionFailure() << "the Power Mode popover did not open";
    // The row ends 8 px above the popover's bottom and is some 25 px high.
    pointerTo(QPoint(popover->center().x(), popover->bottom() - 20));
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    pointerTo(QPoint(0, 0));
    if (!program.waitFor([&] { return !windowSized(popoverWidth, -1); }))
        return ::testing::AssertionFailure() << "the Power Mode popover stayed open";
    return ::testing::AssertionSuccess();
}

// How the configuration comes to a dictation.
enum class Chosen {
    byItsApplication, // its application's window is in front
    inThePopover,     // another window is in front; the user picks it in the recorder's popover
};

void dictateWithAConfiguration(Chosen chosen);

} // namespace

// The configuration's language and enhancement reach its own dictations only: settings.json
// keeps every setting a configuration can override as it was ("SelectedLanguage" stays
// absent), through both dictations, the kill and the next start; a dictation in another window,
// in the same run and after the new start, goes out in the user's default language without
// enhancement, and its history row names no configuration.
TEST(PowerModeProgram, ItsDictationsRunWithItsSettingsAndTheUsersStayUntouched)
{
    dictateWithAConfiguration(Chosen::byItsApplication);
}

// The same with the configuration picked in the recorder's popover during each dictation, in a
// window it does not name: the pick holds for that dictation alone and is never stored
// (no "activeConfigurationId" either).
TEST(PowerModeProgram, APickInThePopoverHoldsForItsDictationAloneAndTheUsersStayUntouched)
{
    dictateWithAConfiguration(Chosen::inThePopover);
}

namespace {

void dictateWithAConfiguration(Chosen chosen)
{
    if (const QString missing = ProgramDriver::missingDesktop(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    LoopbackHttpServer speech;
    speech.on("POST", QStringLiteral("/v1/audio/transcriptions"),
              ScriptedResponse::json(200, R"({"text":"Terminal words."})"));
    LoopbackHttpServer llm;
    llm.on("GET", QStringLiteral("/api/tags"), ScriptedResponse::json(200, QByteArray(R"({"models":[{"name":"mistral"}]})")));
    llm.on("POST", QStringLiteral("/api/generate"), ScriptedResponse::json(200, QByteArray(R"({"response":"Enhanced."})")));

    ClassWindow terminalWindow, otherWindow;
    ASSERT_TRUE(terminalWindow.make(QStringLiteral("TalvoroTestTerminal")));
    ASSERT_TRUE(otherWindow.make(QStringLiteral("TalvoroTestOther")));

    ProgramDriver program;
    const CustomCloudModel model(QUuid::createUuid(), QStringLiteral("local-server"), QStringLiteral("Local Server"),
                                 QStringLiteral("Custom transcription model"),
                                 speech.url(QStringLiteral("/v1/audio/transcriptions")).toString(), QString(),
                                 QStringLiteral("whisper-1"));
    PowerModeConfig terminal{.name = QStringLiteral("Terminal Hausa"), .emoji = QStringLiteral("💻")};
    terminal.appConfigs = QList<AppConfig>{
        AppConfig{.bundleIdentifier = QStringLiteral("TalvoroTestTerminal"), .appName = QStringLiteral("Terminal")}};
    terminal.isAIEnhancementEnabled = true;
    terminal.selectedLanguage = QStringLiteral("ha");
    {
        // A fresh user: no language, no enhancement, no prompt ever chosen.
        auto settings = program.settings();
        settings->setBool(settings::hasCompletedOnboarding, true);
        settings::enableAnnouncements.set(*settings, false);
        settings::isSoundFeedbackEnabled.set(*settings, false);
        settings->setData(settings::customCloudModels,
                          QJsonDocument(CustomCloudModel::listToJson({model})).toJson(QJsonDocument::Compact));
        settings::currentTranscriptionModel.set(*settings, model.name());
        settings::powerModeConfigurations.set(*settings, PowerModeConfig::encodeList({terminal}));
        settings::selectedAIProvider.set(*settings, QStringLiteral("Ollama"));
        settings::ollamaBaseURL.set(*settings, llm.baseUrl().toString());
    }
    const QString storePath = QFileInfo(program.recordingsFolder()).dir().filePath(QStringLiteral("default.store"));

    ASSERT_TRUE(program.start());
    const QVariantMap before = overridable(*program.settings());
    ASSERT_FALSE(before.contains(settings::selectedLanguage.name));
    ASSERT_FALSE(before.contains(settings::activeConfigurationId.name));
    const auto expectUntouched = [&](const char *where) {
        SCOPED_TRACE(where);
        EXPECT_EQ(overridable(*program.settings()), before);
    };

    // A dictation with the configuration: in its application's window, or in the other one with
    // the configuration picked in the popover while it records; cut off or to its end.
    const auto dictateWithIt = [&](bool cutOff) {
        ASSERT_TRUE((chosen == Chosen::byItsApplication ? terminalWindow : otherWindow).bringToFront());
        speech.clearRequests();
        llm.clearRequests();
        ASSERT_TRUE(program.toggleRecorder());
        ASSERT_TRUE(program.waitForRecording());
        if (chosen == Chosen::inThePopover)
            ASSERT_TRUE(pickInPowerModePopover(program));
        expectUntouched("while recording");
        if (cutOff)
            return;
        ASSERT_TRUE(program.toggleRecorder());
        ASSERT_TRUE(program.waitFor([&] { return speech.requestCount() > 0; })) << program.errors().toStdString();
        EXPECT_EQ(speech.lastRequest().field("language")->data, "ha");
        ASSERT_TRUE(program.waitFor([&] {
            const auto rows = historyRows(storePath);
            return !rows.isEmpty() && rows.last()->enhancedText().has_value();
        })) << program.errors().toStdString();
        EXPECT_EQ(generateRequests(llm), 1) << "the configuration's enhancement";
        EXPECT_EQ(historyRows(storePath).last()->powerModeName(), terminal.name);
        expectUntouched("after its dictation");
    };
    // A dictation in the other window, nothing picked: the user's own settings.
    const auto dictateWithout = [&] {
        ASSERT_TRUE(otherWindow.bringToFront());
        speech.clearRequests();
        llm.clearRequests();
        const int rowsBefore = int(historyRows(storePath).size());
        ASSERT_TRUE(program.toggleRecorder());
        ASSERT_TRUE(program.waitForRecording());
        ASSERT_TRUE(program.toggleRecorder());
        ASSERT_TRUE(program.waitFor([&] { return speech.requestCount() > 0; })) << program.errors().toStdString();
        EXPECT_EQ(speech.lastRequest().field("language")->data, "en") << "the user's default language";
        ASSERT_TRUE(program.waitFor([&] {
            const auto rows = historyRows(storePath);
            return int(rows.size()) > rowsBefore &&
                   rows.last()->transcriptionStatus() == rawValue(TranscriptionStatus::completed);
        })) << program.errors().toStdString();
        const auto row = historyRows(storePath).last();
        EXPECT_EQ(row->powerModeName(), std::nullopt);
        EXPECT_EQ(row->powerModeEmoji(), std::nullopt);
        EXPECT_EQ(row->enhancedText(), std::nullopt);
        EXPECT_EQ(generateRequests(llm), 0) << "no enhancement for the user, who has it off";
        expectUntouched("after a dictation without it");
    };

    {
        SCOPED_TRACE("the first dictation with it");
        ASSERT_NO_FATAL_FAILURE(dictateWithIt(false));
    }
    {
        SCOPED_TRACE("the next dictation, in the same run");
        ASSERT_NO_FATAL_FAILURE(dictateWithout());
    }
    {
        SCOPED_TRACE("the second dictation with it, cut off while recording");
        ASSERT_NO_FATAL_FAILURE(dictateWithIt(true));
    }
    program.kill();
    ASSERT_FALSE(program.isRunning());
    expectUntouched("after the kill");

    ASSERT_TRUE(program.start());
    expectUntouched("after the next start");
    {
        SCOPED_TRACE("the next dictation after the new start");
        ASSERT_NO_FATAL_FAILURE(dictateWithout());
    }
    program.stop();
    expectUntouched("after the program stopped");
}

} // namespace
