#include "Models/PredefinedModels.h"
#include "Models/SettingsSchema.h"
#include "Platform/NotificationCenter.h"
#include "Platform/NotificationNames.h"
#include "Platform/Settings.h"
#include "PowerMode/PowerModeManager.h"
#include "PowerMode/PowerModeSettingsAccess.h"
#include "Dictation/LivePowerModeSettings.h"
#include "Dictation/TranscriptionLanguage.h"
#include "Dictation/WhisperPrompt.h"
#include "Platform/Clock.h"
#include "Platform/HttpClient.h"
#include "Services/AIEnhancementService.h"
#include "Services/AIProvider.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QJsonDocument>
#include <QTest>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace talvoro;

namespace {

const QString promptA = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString promptB = QStringLiteral("22222222-2222-4222-8222-222222222222");

std::optional<TranscriptionModel> model(ModelProvider provider)
{
    for (const auto &m : PredefinedModels::models({}))
        if (m.provider() == provider)
            return m;
    return std::nullopt;
}

// The live settings of a session as plain fields; every write stores its setting as the real
// services do (after taking the value) and is recorded.
class FakeSettings final : public PowerModeSettingsAccess {
public:
    explicit FakeSettings(platform::Settings &settings)
        : m_settings(settings)
    {}

    bool enhancement = false, screen = false;
    std::optional<QUuid> prompt;
    bool aiService = true;
    QString provider = "Gemini", aiModel = "gemini-2.0-flash";
    bool controller = true;
    std::optional<TranscriptionModel> current;
    QList<TranscriptionModel> all = PredefinedModels::models({});
    QList<WhisperModel> files;
    QStringList calls;
    std::optional<QString> loadFailure;

    bool isEnhancementEnabled() const override { return enhancement; }
    void setEnhancementEnabled(bool v) override
    {
        enhancement = v;
        write("enhancement", [&] { settings::isAIEnhancementEnabled.set(m_settings, v); });
    }
    bool useScreenCaptureContext() const override { return screen; }
    void setUseScreenCaptureContext(bool v) override
    {
        screen = v;
        write("screen", [&] { settings::useScreenCaptureContext.set(m_settings, v); });
    }
    std::optional<QUuid> selectedPromptId() const override { return prompt; }
    void setSelectedPromptId(std::optional<QUuid> v) override
    {
        prompt = v;
        write("prompt", [&] {
            if (v)
                settings::selectedPromptId.set(m_settings, v->toString());
            else
                settings::selectedPromptId.remove(m_settings);
        });
    }
    void setSelectedLanguage(std::optional<QString> v) override
    {
        write("language", [&] {
            if (v)
                settings::selectedLanguage.set(m_settings, *v);
            else
                settings::selectedLanguage.remove(m_settings);
        });
    }
    bool hasAIService() const override { return aiService; }
    QString selectedProvider() const override { return provider; }
    bool isKnownProvider(const QString &raw) const override { return aiProviderRawValues().contains(raw); }
    void setSelectedProvider(const QString &raw) override
    {
        provider = raw;
        write("provider", [&] { settings::selectedAIProvider.set(m_settings, raw); });
    }
    QString currentModel() const override { return aiModel; }
    void selectModel(const QString &m) override
    {
        if (m.isEmpty())
            return;
        aiModel = m;
        write("model", [&] { settings::providerSelectedModel.set(m_settings, provider, m); });
    }
    bool hasTranscriptionModels() const override { return controller; }
    std::optional<TranscriptionModel> currentTranscriptionModel() const override { return current; }
    QList<TranscriptionModel> allAvailableModels() const override { return all; }
    QList<WhisperModel> availableModels() const override { return files; }
    void setDefaultTranscriptionModel(const TranscriptionModel &m) override
    {
        current = m;
        write("default:" + m.name(), [&] { settings::currentTranscriptionModel.set(m_settings, m.name()); });
    }
    // How long freeing the models takes (none: at once).
    std::chrono::milliseconds cleanupDelay{0};
    QCoro::Task<> cleanupModelResources() override
    {
        calls << "cleanup";
        if (cleanupDelay.count() > 0) {
            co_await QCoro::sleepFor(cleanupDelay);
            calls << "cleanup done";
        }
    }
    QCoro::Task<std::optional<QString>> loadModel(WhisperModel m) override
    {
        calls << "load:" + m.name;
        co_return loadFailure;
    }

private:
    template <class Store>
    void write(const QString &what, Store store)
    {
        calls << what;
        store();
    }
    platform::Settings &m_settings;
};

template<typename T>
void run(QCoro::Task<T> task)
{
    QCoro::waitFor(std::move(task));
}

struct Session : ::testing::Test {
    std::unique_ptr<platform::Settings> settings = platform::Settings::makeInMemory();
    platform::NotificationCenter center;
    std::shared_ptr<FakeSettings> live = std::make_shared<FakeSettings>(*settings);
    std::unique_ptr<PowerModeSessionManager> sessions;
    QStringList printed, posted;

    void SetUp() override
    {
        QObject::connect(&center, &platform::NotificationCenter::posted, &center,
                         [this](const QString &name, QObject *, const QVariantMap &) { posted << name; });
        live->current = model(ModelProvider::groq);
    }

    // A new process: the manager is created, then configured by the dictation controller.
    void start(bool configure = true)
    {
        sessions = std::make_unique<PowerModeSessionManager>(*settings, center,
                                                             [this](const QString &line) { printed << line; });
        if (configure)
            sessions->configure(live);
    }

    // What an earlier version left when it stopped during a dictation.
    void leaveRecord(const ApplicationState &state)
    {
        PowerModeSession session;
        session.startTime = QDateTime::currentDateTimeUtc();
        session.originalState = state;
        settings->setData(settings::powerModeActiveSession, QJsonDocument(session.toJson()).toJson());
    }
    // Waits for the queued recovery; false when it did not finish.
    bool recovered()
    {
        bool finished = false;
        QObject::connect(sessions.get(), &PowerModeSessionManager::recoveryFinished, [&] { finished = true; });
        for (int i = 0; i < 100 && !finished; ++i)
            QCoreApplication::processEvents();
        return finished;
    }
};

} // namespace

// The record an earlier version left puts the user's values back once, at the next start, and
// goes; a value it does not hold is one the user never set, so the key is removed (also the
// language the configuration wrote). Over an empty store and a filled one.
TEST_F(Session, ARecordOfAnEarlierVersionPutsTheUsersValuesBackOnceByTable)
{
    struct Case {
        const char *name;
        bool filledStore; // the user's other settings are in the store
        ApplicationState recorded;
        std::optional<QString> language; // afterwards
        std::optional<QUuid> prompt;
    };
    const ApplicationState full{.isEnhancementEnabled = true,
                                .useScreenCaptureContext = true,
                                .selectedPromptId = promptA,
                                .selectedAIProvider = "Anthropic",
                                .selectedAIModel = "claude-sonnet",
                                .selectedLanguage = "fr",
                                .transcriptionModelName = model(ModelProvider::parakeet)->name()};
    const Case cases[] = {
        {"empty store, bare record", false, ApplicationState{}, std::nullopt, std::nullopt},
        {"filled store, bare record", true, ApplicationState{}, std::nullopt, std::nullopt},
        {"empty store, full record", false, full, QStringLiteral("fr"), QUuid(promptA)},
        {"filled store, full record", true, full, QStringLiteral("fr"), QUuid(promptA)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings = platform::Settings::makeInMemory();
        live = std::make_shared<FakeSettings>(*settings);
        live->current = model(ModelProvider::groq);
        if (c.filledStore) {
            settings::isAIEnhancementEnabled.set(*settings, true);
            settings::customLanguagePrompts.set(*settings, platform::Settings::StringMap{{"fr", "Bonjour."}});
            settings::recorderType.set(*settings, "notch");
        }
        // What the configuration had put into force.
        settings::selectedLanguage.set(*settings, "ha");
        live->prompt = QUuid(promptB);
        live->enhancement = !c.recorded.isEnhancementEnabled;
        leaveRecord(c.recorded);

        start(false);
        EXPECT_EQ(printed.last(), "Recovering abandoned Power Mode session.");
        sessions->configure(live); // right after, as the controller does
        EXPECT_TRUE(settings->contains(settings::powerModeActiveSession)) << "gone before the values are back";
        ASSERT_TRUE(recovered());
        EXPECT_FALSE(settings->contains(settings::powerModeActiveSession));
        EXPECT_EQ(settings::selectedLanguage.stored(*settings), c.language);
        EXPECT_EQ(live->prompt, c.prompt);
        EXPECT_FALSE(settings->contains(settings::selectedPromptId) && !c.prompt);
        EXPECT_EQ(live->enhancement, c.recorded.isEnhancementEnabled);
        EXPECT_EQ(live->screen, c.recorded.useScreenCaptureContext);
        EXPECT_EQ(live->provider, c.recorded.selectedAIProvider.value_or("Gemini"));
        EXPECT_EQ(live->current->name(), c.recorded.transcriptionModelName.value_or(model(ModelProvider::groq)->name()));
        EXPECT_EQ(settings->contains(settings::recorderType), c.filledStore) << "another setting was touched";

        // Once: the next start finds nothing to put back.
        live->calls.clear();
        start();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(live->calls.isEmpty());
    }
}

// Over the real enhancement service: a record whose user had no prompt selected leaves none
// selected in the service as well as in the store, not the prompt the configuration chose.
TEST_F(Session, ARecordWithoutAPromptLeavesTheEnhancementServiceWithNone)
{
    platform::ManualClock clock;
    platform::HttpClient http;
    AIEnhancementEnvironment environment;
    environment.settings = settings.get();
    environment.notificationCenter = &center;
    environment.clock = &clock;
    environment.httpClient = &http;
    AIEnhancementService enhancement(nullptr, nullptr, environment);
    ASSERT_FALSE(enhancement.allPrompts().isEmpty());
    enhancement.setActivePrompt(enhancement.allPrompts().first().id); // as the configuration left it
    leaveRecord(ApplicationState{});

    start(false);
    TranscriptionLanguage language(*settings);
    sessions->configure(std::make_shared<LivePowerModeSettings>(std::weak_ptr<TranscriptionModelSwitch>(),
                                                                &enhancement, language, *settings));
    ASSERT_TRUE(recovered());
    EXPECT_EQ(enhancement.selectedPromptId(), std::nullopt);
    EXPECT_FALSE(settings->contains(settings::selectedPromptId));
}

// The language a record holds goes back through its owner, whose readers (the whisper prompt)
// hear it; a record without one clears the setting the same way.
TEST_F(Session, ARecordPutsTheLanguageBackThroughItsOwner)
{
    for (const std::optional<QString> &recorded : {std::optional<QString>("de"), std::optional<QString>()}) {
        SCOPED_TRACE(recorded.value_or("none").toStdString());
        TranscriptionLanguage language(*settings);
        WhisperPrompt prompt(*settings, language);
        language.setLanguage(QStringLiteral("ja")); // as the configuration left it
        QSignalSpy announced(&language, &TranscriptionLanguage::languageChanged);
        leaveRecord(ApplicationState{.selectedLanguage = recorded});
        start(false);
        sessions->configure(std::make_shared<LivePowerModeSettings>(std::weak_ptr<TranscriptionModelSwitch>(),
                                                                    nullptr, language, *settings));
        ASSERT_TRUE(recovered());
        EXPECT_EQ(settings::selectedLanguage.stored(*settings), recorded);
        EXPECT_EQ(announced.count(), 1);
        EXPECT_EQ(prompt.transcriptionPrompt(), prompt.getLanguagePrompt(recorded.value_or("en")));
    }
}

// At start the queued recovery can run before the manager is configured (an event loop that
// runs inside an earlier start-up step, such as the secret store's first call). It then
// waits: the record stays until configure() and the restore have put the settings back.
TEST_F(Session, ARecoveryThatRunsBeforeConfigureWaitsAndKeepsTheRecord)
{
    live->enhancement = true;
    leaveRecord(ApplicationState{.selectedLanguage = "en"});
    start(false);
    bool finished = false;
    QObject::connect(sessions.get(), &PowerModeSessionManager::recoveryFinished, [&] { finished = true; });
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(); // the queued recovery runs, unconfigured
    EXPECT_FALSE(finished);
    EXPECT_TRUE(settings->contains(settings::powerModeActiveSession));
    EXPECT_TRUE(live->enhancement);

    sessions->configure(live);
    ASSERT_TRUE(recovered());
    EXPECT_FALSE(settings->contains(settings::powerModeActiveSession));
    EXPECT_FALSE(live->enhancement);
    EXPECT_EQ(settings->stringValue("SelectedLanguage"), QStringLiteral("en"));
}

// An unreadable record has nothing to put back: it is reported and goes, and no setting is
// written.
TEST_F(Session, AnUnreadableRecordIsReportedAndGoes)
{
    settings->setData(settings::powerModeActiveSession, "{\"id\":5}");
    start();
    ASSERT_TRUE(recovered());
    ASSERT_EQ(printed.size(), 2);
    EXPECT_TRUE(printed.last().startsWith("Error loading Power Mode session: ")) << printed.last().toStdString();
    EXPECT_FALSE(settings->contains(settings::powerModeActiveSession));
    EXPECT_TRUE(live->calls.isEmpty());
}

TEST(PowerModeSessionRecord, JsonFormByTable)
{
    PowerModeSession session;
    session.startTime = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10, 500), QTimeZone::utc());
    session.originalState.selectedLanguage = "de";
    const QJsonObject json = session.toJson();
    EXPECT_DOUBLE_EQ(json.value("startTime").toDouble(), 10.5);
    EXPECT_EQ(json.value("id").toString(), session.id.toString(QUuid::WithoutBraces).toUpper());
    const QJsonObject state = json.value("originalState").toObject();
    EXPECT_EQ(state.keys(), (QStringList{"isEnhancementEnabled", "selectedLanguage", "useScreenCaptureContext"}));
    const auto back = PowerModeSession::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->startTime, session.startTime);
    EXPECT_EQ(back->originalState, session.originalState);

    struct Case {
        const char *name;
        const char *json;
        bool reads;
    };
    const Case cases[] = {
        {"complete", R"({"id":"A1B2C3D4-0000-4000-8000-000000000001","startTime":1.5,
            "originalState":{"isEnhancementEnabled":true,"useScreenCaptureContext":false,"extra":1}})",
         true},
        {"no startTime", R"({"id":"A1B2C3D4-0000-4000-8000-000000000001",
            "originalState":{"isEnhancementEnabled":true,"useScreenCaptureContext":false}})",
         false},
        {"no originalState", R"({"id":"A1B2C3D4-0000-4000-8000-000000000001","startTime":1})", false},
        {"state without a boolean", R"({"id":"A1B2C3D4-0000-4000-8000-000000000001","startTime":1,
            "originalState":{"isEnhancementEnabled":true}})",
         false},
        {"bad id", R"({"id":"x","startTime":1,
            "originalState":{"isEnhancementEnabled":true,"useScreenCaptureContext":false}})",
         false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bool(PowerModeSession::fromJson(QJsonDocument::fromJson(c.json).object())), c.reads) << c.name;
}

// A record's start time is checked before it is made whole milliseconds: one that no date holds
// (a huge or negative number, one JSON cannot hold) or that is no number is damage, as any other
// field of the wrong form, and the record goes unread; the dates at the ends of the range read.
TEST(PowerModeSessionRecord, AStartTimeOutsideEveryDateIsRefusedBeforeItIsConverted)
{
    struct Case {
        const char *name;
        const char *startTime;
        bool reads;
    };
    const Case cases[] = {
        {"the first moment of the year 1", "-63113904000", true},
        {"the last second of the year 9999", "252423993599.5", true},
        {"a second after the year 9999", "252423993601", false},
        {"a second before the year 1", "-63113904001", false},
        {"beyond the milliseconds of 64 bits", "9.3e18", false},
        {"below the milliseconds of 64 bits", "-9.3e18", false},
        {"the largest double", "1.7976931348623157e308", false},
        {"beyond any double", "1e400", false},
        {"text", "\"12\"", false},
        {"true", "true", false},
        {"null", "null", false},
        {"an array", "[1]", false},
        {"an object", "{}", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray json = QByteArray(R"({"id":"A1B2C3D4-0000-4000-8000-000000000001","startTime":)") + c.startTime +
                                R"(,"originalState":{"isEnhancementEnabled":true,"useScreenCaptureContext":false}})";
        const auto parsed = parseJson(json);
        const auto session = parsed ? PowerModeSession::fromJson(parsed.value()) : DecodeResult<PowerModeSession>(parsed.error());
        ASSERT_EQ(bool(session), c.reads) << (session ? "" : session.error().description().toStdString());
        if (c.reads)
            EXPECT_TRUE(session->startTime.isValid());
        else if (parsed)
            EXPECT_TRUE(session.error().description().contains("startTime")) << session.error().description().toStdString();
    }
}
