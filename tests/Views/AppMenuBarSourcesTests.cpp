#include "Views/AppMenuBarSources.h"
#include "Whisper/AudioFileTranscriptionService.h"
#include "Whisper/LastTranscriptionService.h"
#include "Whisper/WhisperTestSupport.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>

using namespace talvoro;
using namespace talvoro::testing;

namespace {

struct SourcesFixture : Dictation {
    std::unique_ptr<RetranscriptionRunner> runner;
    std::unique_ptr<LastTranscriptionService> lastTranscription;
    std::unique_ptr<AppMenuBarSources> sources;
    QStringList menuToasts;

    AppMenuBarSources &makeSources(QObject *enhancementService = nullptr, QObject *aiService = nullptr)
    {
        runner = std::make_unique<RetranscriptionRunner>(fileParts());
        lastTranscription = std::make_unique<LastTranscriptionService>(
            LastTranscriptionParts{store->mainContext(), clock, paster, *runner,
                                   [this](const QString &title, ToastType, double) { menuToasts << title; }, {}});
        sources = std::make_unique<AppMenuBarSources>(*settings, center, state.get(), enhancementService, aiService,
                                                      lastTranscription.get());
        return *sources;
    }

    std::shared_ptr<Transcription> addRecord(const QString &text, std::optional<QString> enhanced,
                                             const QDateTime &when, std::optional<QString> audio = std::nullopt)
    {
        auto record =
            Transcription::make(QDateTime::currentDateTimeUtc(), text, 1.0, enhanced, audio, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        record->setTimestamp(when);
        store->mainContext().insert(record);
        EXPECT_TRUE(store->mainContext().save());
        return record;
    }

    // Runs the event loop until a toast arrives (the re-transcription ends with one).
    void waitForTasks()
    {
        QDeadlineTimer limit(std::chrono::seconds(30));
        while (menuToasts.isEmpty() && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            clock.advance(std::chrono::milliseconds(10));
        }
    }
};

} // namespace

TEST_F(SourcesFixture, CopiesTheNewestRecordPreferringItsEnhancedText)
{
    make();
    auto &menu = makeSources();
    menu.copyLastTranscription();
    EXPECT_EQ(menuToasts, QStringList{"No transcription available"});

    const QDateTime now = QDateTime::currentDateTimeUtc();
    addRecord(QStringLiteral("newest plain"), QStringLiteral("newest enhanced"), now);
    addRecord(QStringLiteral("older"), std::nullopt, now.addSecs(-60));
    menuToasts.clear();
    menu.copyLastTranscription();
    EXPECT_EQ(menuToasts, QStringList{"Last transcription copied"});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("newest enhanced"));

    // An empty enhanced text falls back to the transcript.
    addRecord(QStringLiteral("latest plain"), QString(), now.addSecs(30));
    menu.copyLastTranscription();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("latest plain"));
}

TEST_F(SourcesFixture, RetryChecksTheRecordingAndTheModelThenTranscribesAgain)
{
    make();
    auto &menu = makeSources();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    menu.retryLastTranscription();
    addRecord(QStringLiteral("no audio"), std::nullopt, now);
    menu.retryLastTranscription();
    addRecord(QStringLiteral("gone"), std::nullopt, now.addSecs(1),
                             QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.wav"))).toString());
    menu.retryLastTranscription();
    EXPECT_EQ(menuToasts, QStringList(3, QStringLiteral("Cannot retry: Audio file not found")));

    const QString wav = dir.filePath(QStringLiteral("take.wav"));
    writeWav(wav, 1.0);
    addRecord(QStringLiteral("first take"), std::nullopt, now.addSecs(2), QUrl::fromLocalFile(wav).toString());
    menuToasts.clear();
    menu.retryLastTranscription();
    EXPECT_EQ(menuToasts, QStringList{"No transcription model selected"});

    // With a model: transcribed again by its engine and put on the clipboard.
    state->catalogue().setDefaultTranscriptionModel(*findModel(cloudModelName));
    engine->text = QStringLiteral("second take");
    menuToasts.clear();
    menu.retryLastTranscription();
    waitForTasks();
    EXPECT_EQ(menuToasts, QStringList{"Copied to clipboard"});
    EXPECT_EQ(engine->calls.value(0), QUrl::fromLocalFile(wav));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("second take"));

    engine->text.reset();
    menuToasts.clear();
    menu.retryLastTranscription();
    waitForTasks();
    EXPECT_EQ(menuToasts, QStringList{"Retry failed: The engine failed."});
}

TEST_F(SourcesFixture, TranscriptionModelChoiceGoesToTheController)
{
    makeWithModel();
    auto &menu = makeSources();
    ASSERT_TRUE(menu.currentTranscriptionModel());
    EXPECT_EQ(menu.currentTranscriptionModel()->title, findModel(cloudModelName)->displayName());
    // The chosen cloud model is offered; models that cannot run here are not.
    bool listed = false;
    for (const MenuChoice &choice : menu.usableModels()) {
        listed = listed || choice.id == menu.currentTranscriptionModel()->id;
        EXPECT_NE(choice.title, QStringLiteral("Base (English)")); // not downloaded
    }
    EXPECT_TRUE(listed);

    const TranscriptionModel parakeet = *findModel(QStringLiteral("parakeet-tdt-0.6b-v3"));
    menu.setDefaultTranscriptionModel(parakeet.id().toString(QUuid::WithoutBraces));
    ASSERT_TRUE(state->catalogue().currentTranscriptionModel());
    EXPECT_EQ(state->catalogue().currentTranscriptionModel()->name(), parakeet.name());
}

TEST_F(SourcesFixture, LanguageItemFollowsTheCurrentModel)
{
    struct Case {
        QString model;
        LanguageMenuItem::Kind kind;
    };
    const QList<Case> cases = {
        {QStringLiteral("parakeet-tdt-0.6b-v3"), LanguageMenuItem::Kind::autodetected},
         {QStringLiteral("ggml-base.en"), LanguageMenuItem::Kind::englishOnly},
          {cloudModelName, LanguageMenuItem::Kind::choices},
        };
    make();
    auto &menu = makeSources();
    EXPECT_EQ(menu.languageItem().kind, LanguageMenuItem::Kind::englishOnly); // no model
    for (const Case &c : cases) {
        settings->setString(QStringLiteral("SelectedLanguage"), QStringLiteral("de"));
        state->catalogue().setDefaultTranscriptionModel(*findModel(c.model));
        const LanguageMenuItem item = menu.languageItem();
        EXPECT_EQ(item.kind, c.kind) << c.model.toStdString();
        // An English-only model stands for English; the others keep the stored language.
        EXPECT_EQ(settings->stringValue(QStringLiteral("SelectedLanguage")),
                  c.kind == LanguageMenuItem::Kind::englishOnly ? QStringLiteral("en") : QStringLiteral("de"));
        if (c.kind == LanguageMenuItem::Kind::choices) {
            EXPECT_EQ(item.currentCode, QStringLiteral("de"));
            EXPECT_EQ(item.currentTitle, QStringLiteral("German"));
            EXPECT_EQ(item.languages.value(0).id, QStringLiteral("auto"));
        }
    }
    posted.clear();
    menu.selectLanguage(QStringLiteral("fr"));
    EXPECT_EQ(settings->stringValue(QStringLiteral("SelectedLanguage")), QStringLiteral("fr"));
    posted.removeAll(QStringLiteral("promptDidChange")); // the whisper prompt follows the language
    EXPECT_EQ(posted, (QStringList{"languageDidChange", "appSettingsDidChange"}));
}

TEST_F(SourcesFixture, EnhancementSwitchesGoToTheServiceOrItsSettings)
{
    make();
    {
        // No service yet: the stored choices and their notifications.
        auto &menu = makeSources();
        posted.clear();
        menu.setEnhancementEnabled(true);
        EXPECT_TRUE(settings->boolValue(QStringLiteral("isAIEnhancementEnabled")));
        EXPECT_TRUE(menu.isEnhancementEnabled());
        menu.setUseScreenCaptureContext(true);
        menu.setUseClipboardContext(true);
        EXPECT_TRUE(settings->boolValue(QStringLiteral("useScreenCaptureContext")));
        EXPECT_TRUE(settings->boolValue(QStringLiteral("useClipboardContext")));
        EXPECT_EQ(posted, (QStringList{"appSettingsDidChange", "enhancementToggleChanged", "appSettingsDidChange"}));
        menu.selectModel(QStringLiteral("llama3"));
        EXPECT_EQ(settings->stringValue(QStringLiteral("GeminiSelectedModel")), QStringLiteral("llama3"));
    }
    // With the service: its prompts, its selection and its switch.
    FakeEnhancement service;
    CustomPrompt first, second;
    first.title = QStringLiteral("Default");
    second.title = QStringLiteral("Email");
    second.icon = PromptIcon::emailFill;
    service.setPrompts({first, second});
    auto &menu = makeSources(&service);
    int changes = 0;
    QObject::connect(&menu, &MenuBarSources::changed, [&] { ++changes; });
    menu.setEnhancementEnabled(false);
    menu.setEnhancementEnabled(true);
    EXPECT_TRUE(service.isEnhancementEnabled());
    EXPECT_GE(changes, 2);
    ASSERT_EQ(menu.prompts().size(), 2);
    EXPECT_EQ(menu.prompts()[1].icon, rawValue(PromptIcon::emailFill));
    EXPECT_EQ(menu.selectedPromptId(), first.id.toString(QUuid::WithoutBraces)); // first taken when switched on
    menu.setActivePrompt(second.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(menu.selectedPromptId(), second.id.toString(QUuid::WithoutBraces));
}
