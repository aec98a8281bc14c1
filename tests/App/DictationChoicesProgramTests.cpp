// A dictation's own choices in the real program, dictating through the test microphone to
// loopback speech and Ollama servers: a trigger word enhances its dictation alone and leaves
// settings.json as it was, also when the program is killed while the language model works;
// Ctrl+E and a prompt picked in the recorder's popover while recording reach that same
// dictation.

#include "ProgramDriver.h"
#include "ProgramRun.h"

#include "Models/CustomPrompt.h"
#include "Models/JsonCoding.h"
#include "Models/PredefinedPrompts.h"
#include "Models/SettingsSchema.h"
#include "Models/Transcription.h"
#include "Models/TranscriptionModel.h"
#include "Platform/PersistentStore.h"
#include "Views/Recorder/RecorderMetrics.h"
#include "Support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace talvoro;
using namespace talvoro::testing;
using namespace std::chrono_literals;
using talvoro::programtest::ProgramDriver;
using programrun::xdotool;

namespace {

// Every stored setting but the microphone the recorder last opened (its own memory, kept from
// the first recording on) and, unless asked for, the recorder's keys, which its panel binds
// while it is shown and releases when it hides (a start releases what a killed run left bound).
QVariantMap storedSettings(const platform::Settings &settings, bool withRecorderKeys = false)
{
    QVariantMap map;
    for (const QString &key : settings.keys())
        if ((withRecorderKeys || !key.startsWith(QStringLiteral("KeyboardShortcuts_"))) &&
            key != settings::lastUsedMicrophoneDeviceID.name)
            map.insert(key, settings.value(key).value_or(QVariant()));
    return map;
}

QVariantMap withoutRecorderKeys(QVariantMap map, bool keep)
{
    if (!keep)
        map.removeIf([](const auto &entry) { return entry.key().startsWith(QStringLiteral("KeyboardShortcuts_")); });
    return map;
}

// The settings whose stored values differ, one line each ("key: before -> now", in JSON).
std::string differences(const QVariantMap &before, const QVariantMap &now)
{
    const auto json = [](const QVariantMap &map, const QString &key) {
        if (!map.contains(key))
            return std::string("(absent)");
        const QByteArray text =
            QJsonDocument(QJsonArray{QJsonValue::fromVariant(map.value(key))}).toJson(QJsonDocument::Compact);
        return text.mid(1, text.size() - 2).left(160).toStdString();
    };
    QStringList keys = before.keys() + now.keys();
    keys.removeDuplicates();
    std::string text;
    for (const QString &key : std::as_const(keys))
        if (before.value(key) != now.value(key) || before.contains(key) != now.contains(key))
            text += key.toStdString() + ": " + json(before, key) + " -> " + json(now, key) + "\n";
    return text;
}

QList<std::shared_ptr<Transcription>> historyRows(const QString &storePath)
{
    auto store = platform::ModelContainer::open({storePath, {&Transcription::schema()}});
    if (!store)
        return {};
    auto fetched = store.value()->mainContext().fetch<Transcription>();
    auto rows = fetched ? fetched.value() : QList<std::shared_ptr<Transcription>>();
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &a, const auto &b) { return a->timestamp() < b->timestamp(); });
    return rows;
}

QList<RecordedRequest> generateRequests(const LoopbackHttpServer &llm)
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &r : llm.requests())
        if (r.path == QStringLiteral("/api/generate"))
            found.append(r);
    return found;
}

// The speech server answers every dictation with this text from now on.
void speechSays(LoopbackHttpServer &speech, const QString &text)
{
    speech.clearRoutes();
    speech.on("POST", QStringLiteral("/v1/audio/transcriptions"),
              ScriptedResponse::json(200, QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson()));
}

// A user who finished the onboarding, dictates with a custom cloud model on the speech server
// and has Ollama on the language-model server as provider; nothing about the enhancement
// itself is stored (no switch, no prompt chosen) but these prompts.
void writeFreshUser(ProgramDriver &program, const LoopbackHttpServer &speech, const LoopbackHttpServer &llm,
                    const QList<CustomPrompt> &prompts)
{
    const CustomCloudModel model(QUuid::createUuid(), QStringLiteral("local-server"), QStringLiteral("Local Server"),
                                 QStringLiteral("Custom transcription model"),
                                 speech.url(QStringLiteral("/v1/audio/transcriptions")).toString(), QString(),
                                 QStringLiteral("whisper-1"));
    auto settings = program.settings();
    settings->setBool(settings::hasCompletedOnboarding, true);
    settings::enableAnnouncements.set(*settings, false);
    settings::isSoundFeedbackEnabled.set(*settings, false);
    settings->setData(settings::customCloudModels,
                      QJsonDocument(CustomCloudModel::listToJson({model})).toJson(QJsonDocument::Compact));
    settings::currentTranscriptionModel.set(*settings, model.name());
    settings::selectedAIProvider.set(*settings, QStringLiteral("Ollama"));
    settings::ollamaBaseURL.set(*settings, llm.baseUrl().toString());
    settings->setData(settings::customPrompts,
                      QJsonDocument(CustomPrompt::listToJson(prompts)).toJson(QJsonDocument::Compact));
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

// Picks the last prompt of the mini recorder's prompt popover as a user does: the pointer onto
// the recorder's prompt button (the first one of the capsule) opens the popover, a click on its
// last row (the popover's last line) picks it, and the pointer leaves again.
::testing::AssertionResult pickLastPromptInThePopover(ProgramDriver &program)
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
    // The button's middle: 7 px margin, 7 px padding and half its 28 px from the left end.
    pointerTo(panel->topLeft() + QPoint(28, panel->height() / 2));
    std::optional<QRect> popover;
    constexpr int popoverWidth = 200; // its content's width
    if (!program.waitFor([&] {
            popover = windowSized(popoverWidth, -1);
            return popover.has_value();
        }))
        return ::testing::AssertionFailure() << "the prompt popover did not open";
    // The last row ends 8 px above the popover's bottom and is some 25 px high.
    pointerTo(QPoint(popover->center().x(), popover->bottom() - 20));
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    pointerTo(QPoint(0, 0));
    if (!program.waitFor([&] { return !windowSized(popoverWidth, -1); }))
        return ::testing::AssertionFailure() << "the prompt popover stayed open";
    return ::testing::AssertionSuccess();
}

} // namespace

// A fresh user (enhancement never switched on, no prompt ever chosen) says a prompt's trigger
// word; the language model takes 15 s. Killed with kill -9 while it works, the program leaves
// settings.json as it was, and after a new start a plain dictation goes out unrewritten. The
// same trigger dictation run to its end is rewritten with the trigger's prompt and leaves
// settings.json as it was too.
TEST(TriggerWordProgram, LeavesTheUsersSettingsAsTheyWereWhenKilledAndWhenItEnds)
{
    if (const QString missing = ProgramDriver::missingDesktop(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    LoopbackHttpServer speech;
    LoopbackHttpServer llm;
    llm.on("GET", QStringLiteral("/api/tags"),
           ScriptedResponse::json(200, QByteArray(R"({"models":[{"name":"mistral"}]})")));
    ScriptedResponse slow = ScriptedResponse::json(200, QByteArray(R"({"response":"Rewritten memo."})"));
    slow.delay = 15s;
    llm.on("POST", QStringLiteral("/api/generate"), slow);

    ProgramDriver program;
    const CustomPrompt memo{.title = QStringLiteral("Memo"),
                            .promptText = QStringLiteral("MEMO-INSTRUCTIONS"),
                            .triggerWords = {QStringLiteral("memo")}};
    writeFreshUser(program, speech, llm, {memo});
    const QString storePath = QFileInfo(program.recordingsFolder()).dir().filePath(QStringLiteral("default.store"));

    ASSERT_TRUE(program.start());
    const QVariantMap before = storedSettings(*program.settings(), true);
    ASSERT_FALSE(before.contains(settings::isAIEnhancementEnabled.name));
    ASSERT_FALSE(before.contains(settings::selectedPromptId.name));
    // settings.json as it was at the start (while a recorder is shown, but its own keys).
    const auto expectUntouched = [&](const char *where, bool withRecorderKeys = false) {
        SCOPED_TRACE(where);
        EXPECT_EQ(differences(withoutRecorderKeys(before, withRecorderKeys),
                              storedSettings(*program.settings(), withRecorderKeys)),
                  "");
    };
    // Dictates the trigger word and waits until the language model has the request.
    const auto dictateTheTriggerWord = [&] {
        speechSays(speech, QStringLiteral("Memo, buy milk."));
        llm.clearRequests();
        ASSERT_TRUE(program.toggleRecorder());
        ASSERT_TRUE(program.waitForRecording());
        ASSERT_TRUE(program.toggleRecorder());
        ASSERT_TRUE(program.waitFor([&] { return !generateRequests(llm).isEmpty(); }))
            << program.errors().toStdString();
        const QJsonObject sent = generateRequests(llm).first().json().object();
        EXPECT_TRUE(sent.value(QStringLiteral("system")).toString().contains(QStringLiteral("MEMO-INSTRUCTIONS")));
        EXPECT_TRUE(sent.value(QStringLiteral("prompt")).toString().contains(QStringLiteral("Buy milk.")));
        EXPECT_FALSE(sent.value(QStringLiteral("prompt")).toString().contains(QStringLiteral("Memo")));
    };

    {
        SCOPED_TRACE("killed while the language model works");
        ASSERT_NO_FATAL_FAILURE(dictateTheTriggerWord());
        expectUntouched("while it waits");
        program.kill();
        ASSERT_FALSE(program.isRunning());
        expectUntouched("after the kill");
    }
    ASSERT_TRUE(program.start());
    expectUntouched("after the next start", true);
    {
        SCOPED_TRACE("a plain dictation after the new start");
        speechSays(speech, QStringLiteral("Plain words."));
        llm.clearRequests();
        const int rowsBefore = int(historyRows(storePath).size());
        ASSERT_TRUE(program.toggleRecorder());
        ASSERT_TRUE(program.waitForRecording());
        ASSERT_TRUE(program.toggleRecorder());
        ASSERT_TRUE(program.waitFor([&] {
            const auto rows = historyRows(storePath);
            return int(rows.size()) > rowsBefore && rows.last()->text() == QStringLiteral("Plain words.") &&
                   rows.last()->transcriptionStatus() == rawValue(TranscriptionStatus::completed);
        })) << program.errors().toStdString();
        EXPECT_EQ(historyRows(storePath).last()->enhancedText(), std::nullopt);
        EXPECT_TRUE(generateRequests(llm).isEmpty()) << "the plain dictation went to the language model";
        expectUntouched("after the plain dictation");
    }
    {
        SCOPED_TRACE("the trigger word to its end");
        ASSERT_NO_FATAL_FAILURE(dictateTheTriggerWord());
        expectUntouched("while it waits");
        ASSERT_TRUE(program.waitFor([&] {
            const auto rows = historyRows(storePath);
            return !rows.isEmpty() && rows.last()->enhancedText() == QStringLiteral("Rewritten memo.");
        })) << program.errors().toStdString();
        EXPECT_EQ(historyRows(storePath).last()->promptName(), memo.title);
        // Its recorder hides once it has pasted; its keys are released with it.
        program.waitFor([&] { return differences(before, storedSettings(*program.settings(), true)).empty(); });
        expectUntouched("after its end", true);
    }
    program.stop();
    expectUntouched("after the program stopped", true);
}

// With enhancement off, Ctrl+E while recording switches it on for the user and for that very
// dictation, which is rewritten; with enhancement on, a prompt picked in the recorder's
// popover while recording is the one that dictation is rewritten with.
TEST(RecorderControlsProgram, CtrlEAndThePopoversPromptReachTheDictationInProgress)
{
    if (const QString missing = ProgramDriver::missingDesktop(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    LoopbackHttpServer speech;
    speechSays(speech, QStringLiteral("Spoken words."));
    LoopbackHttpServer llm;
    llm.on("GET", QStringLiteral("/api/tags"),
           ScriptedResponse::json(200, QByteArray(R"({"models":[{"name":"mistral"}]})")));
    llm.on("POST", QStringLiteral("/api/generate"),
           ScriptedResponse::json(200, QByteArray(R"({"response":"Rewritten."})")));

    ProgramDriver program;
    const CustomPrompt alpha{.title = QStringLiteral("Alpha"), .promptText = QStringLiteral("ALPHA-INSTRUCTIONS")};
    const CustomPrompt beta{.title = QStringLiteral("Beta"), .promptText = QStringLiteral("BETA-INSTRUCTIONS")};
    // Alpha first (switching on selects it), Beta last (the popover's last row).
    writeFreshUser(program, speech, llm, QList<CustomPrompt>{alpha} + PredefinedPrompts::createDefaultPrompts() +
                                             QList<CustomPrompt>{beta});
    const QString storePath = QFileInfo(program.recordingsFolder()).dir().filePath(QStringLiteral("default.store"));
    ASSERT_TRUE(program.start());
    ASSERT_FALSE(settings::isAIEnhancementEnabled.get(*program.settings()));

    // Records until the recorder's keys are bound, runs `during`, stops and waits for the row.
    const auto dictate = [&](const std::function<void()> &during) -> std::shared_ptr<Transcription> {
        llm.clearRequests();
        const int rowsBefore = int(historyRows(storePath).size());
        EXPECT_TRUE(program.toggleRecorder());
        EXPECT_TRUE(program.waitForRecording());
        EXPECT_TRUE(program.waitFor([&] {
            return program.settings()->contains(QStringLiteral("KeyboardShortcuts_toggleEnhancement"));
        })) << "the recorder's keys were not bound";
        during();
        EXPECT_TRUE(program.toggleRecorder());
        const bool ended = program.waitFor([&] {
            const auto rows = historyRows(storePath);
            return int(rows.size()) > rowsBefore &&
                   rows.last()->transcriptionStatus() == rawValue(TranscriptionStatus::completed);
        });
        EXPECT_TRUE(ended) << program.errors().toStdString();
        return ended ? historyRows(storePath).last() : nullptr;
    };

    {
        SCOPED_TRACE("Ctrl+E while recording, enhancement off");
        const auto row = dictate([&] {
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+e")});
            EXPECT_TRUE(program.waitFor([&] { return settings::isAIEnhancementEnabled.get(*program.settings()); }))
                << "Ctrl+E did not switch the enhancement on";
        });
        ASSERT_TRUE(row);
        EXPECT_EQ(row->enhancedText(), QStringLiteral("Rewritten."));
        EXPECT_EQ(row->promptName(), alpha.title);
        const auto sent = generateRequests(llm);
        EXPECT_EQ(sent.size(), 1) << "that dictation went to the language model";
        if (!sent.isEmpty())
            EXPECT_TRUE(sent.first().json().object().value(QStringLiteral("system")).toString().contains(
                QStringLiteral("ALPHA-INSTRUCTIONS")));
    }
    {
        SCOPED_TRACE("another prompt in the popover while recording, enhancement on");
        ASSERT_TRUE(settings::isAIEnhancementEnabled.get(*program.settings()));
        ASSERT_EQ(settings::selectedPromptId.get(*program.settings()), uuidJsonString(alpha.id));
        const auto row = dictate([&] {
            EXPECT_TRUE(pickLastPromptInThePopover(program));
            EXPECT_TRUE(program.waitFor(
                [&] { return settings::selectedPromptId.get(*program.settings()) == uuidJsonString(beta.id); }))
                << "the popover's row did not choose Beta";
        });
        ASSERT_TRUE(row);
        EXPECT_EQ(row->promptName(), beta.title);
        const auto sent = generateRequests(llm);
        ASSERT_EQ(sent.size(), 1);
        const QString system = sent.first().json().object().value(QStringLiteral("system")).toString();
        EXPECT_TRUE(system.contains(QStringLiteral("BETA-INSTRUCTIONS"))) << system.toStdString();
        EXPECT_FALSE(system.contains(QStringLiteral("ALPHA-INSTRUCTIONS")));
    }
    program.stop();
}
