// A Power Mode in the real program, for a user who never changed the language: a configuration
// for a window of the test's own with another language and the enhancement on, two dictations
// in it through the test microphone to loopback speech and language-model servers, the second
// cut off by a kill -9, a new start, and a dictation in another window.

#include "ProgramDriver.h"

#include "Models/SettingsSchema.h"
#include "Models/Transcription.h"
#include "Models/TranscriptionModel.h"
#include "Platform/PersistentStore.h"
#include "PowerMode/PowerModeConfig.h"
#include "Support/LoopbackHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QWindow>

#include <algorithm>
#include <memory>

using namespace talvoro;
using namespace talvoro::testing;
using talvoro::programtest::ProgramDriver;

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

} // namespace

// The configuration's language and enhancement reach its own dictations only: settings.json
// keeps every setting a configuration can override as it was ("SelectedLanguage" stays
// absent), through both dictations, the kill and the next start; the dictation after it, in
// another window, goes out in the user's default language without enhancement, and its history
// row names no configuration.
TEST(PowerModeProgram, ItsDictationsRunWithItsSettingsAndTheUsersStayUntouched)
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
    const auto expectUntouched = [&](const char *where) {
        SCOPED_TRACE(where);
        EXPECT_EQ(overridable(*program.settings()), before);
    };

    for (int dictation = 1; dictation <= 2; ++dictation) {
        SCOPED_TRACE(dictation);
        ASSERT_TRUE(terminalWindow.bringToFront());
        speech.clearRequests();
        ASSERT_TRUE(program.toggleRecorder());
        ASSERT_TRUE(program.waitForRecording());
        expectUntouched("while recording");
        if (dictation == 2)
            break; // cut off while recording
        ASSERT_TRUE(program.toggleRecorder());
        ASSERT_TRUE(program.waitFor([&] { return speech.requestCount() > 0; })) << program.errors().toStdString();
        EXPECT_EQ(speech.lastRequest().field("language")->data, "ha");
        ASSERT_TRUE(program.waitFor([&] {
            const auto rows = historyRows(storePath);
            return !rows.isEmpty() && rows.last()->enhancedText().has_value();
        })) << program.errors().toStdString();
        EXPECT_EQ(generateRequests(llm), 1) << "the configuration's enhancement";
        EXPECT_EQ(historyRows(storePath).last()->powerModeName(), terminal.name);
        expectUntouched("after the first dictation");
    }

    program.kill();
    ASSERT_FALSE(program.isRunning());
    expectUntouched("after the kill");

    ASSERT_TRUE(program.start());
    expectUntouched("after the next start");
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
    program.stop();
    expectUntouched("after the program stopped");
}
