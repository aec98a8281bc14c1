/*
 * Exercises the menu bar's data source with real transcription, catalogue and language objects
 * around it, and a test engine, clock and clipboard. SourcesFixture builds the chain: a
 * re-transcription runner feeds the last-transcription service, which feeds the sources object
 * along with the catalogue, the language owner and the running dictation. A test calls make() or
 * makeWithModel() first, then makeSources(), then acts on the sources directly or through a
 * MenuBarView. Results are read back from the toasts, the clipboard, the settings and the
 * services. Time inside the dictation moves when a test advances the fixture's clock, while the
 * waiting helpers bound themselves by real time.
 */
#include "Dictation/WhisperPrompt.h"
#include "Platform/LoginItem.h"
#include "Views/AppMenuBarSources.h"
#include "Dictation/AudioFileTranscriptionService.h"
#include "Platform/ClipboardMessage.h"
#include "Dictation/DictationSession.h"
#include "Dictation/LastTranscriptionService.h"
#include "Dictation/TranscriptionLanguage.h"
#include "Dictation/WhisperTestSupport.h"

#include <QAction>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace talvoro;
using namespace talvoro::testing;

namespace {

// Owns the chain under test. Members are destroyed in reverse order, so sources goes before
// lastTranscription, and that before the runner it was built from.
struct SourcesFixture : Dictation {
    std::unique_ptr<RetranscriptionRunner> runner;
    std::unique_ptr<LastTranscriptionService> lastTranscription;
    std::unique_ptr<AppMenuBarSources> sources;
    // Titles in order of arrival; the toast type and duration are dropped. waitForTasks() waits
    // for this list to fill, so clear it before starting the work to be awaited.
    QStringList menuToasts;

    // The clipboard's answer to the copies; the system clipboard when unset.
    std::function<bool(const QString &)> clipboard;

    // Dereferences store and parts, so make() or makeWithModel() must have run. Set clipboard
    // beforehand too, as it is handed over here. With the default null pointers the sources object
    // has no enhancement or language model service behind it.
    AppMenuBarSources &makeSources(EnhancementOptions *enhancement = nullptr, LanguageModelChoice *languageModels = nullptr)
    {
        runner = std::make_unique<RetranscriptionRunner>(fileParts());
        lastTranscription = std::make_unique<LastTranscriptionService>(LastTranscriptionParts{
            store->mainContext(), clock, paster, *runner,
            [this](const QString &title, ToastType, double) { menuToasts << title; }, clipboard,
            [this](bool copied) { parts->session().reportCopy(copied); }});
        // The last argument ties the menu to the dictation in progress, not just to the stored
        // language; the test that picks a language while recording builds on it.
        sources = std::make_unique<AppMenuBarSources>(
            AppMenuBarSources::Services{&parts->catalogue(), enhancement, languageModels, lastTranscription.get(),
                                        &parts->language(), parts->session().runningDictation()});
        return *sources;
    }

    // Stores a saved record. The date passed in decides which record is the newest, so a test can
    // insert records in any order.
    std::shared_ptr<Transcription> addRecord(const QString &text, std::optional<QString> enhanced,
                                             const QDateTime &when, std::optional<QString> audio = std::nullopt)
    {
        auto record =
            Transcription::make(QDateTime::currentDateTimeUtc(), text, 1.0, enhanced, audio, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        // make() was given the current time, so the wanted date has to replace it before the
        // record is inserted and saved.
        record->setTimestamp(when);
        store->mainContext().insert(record);
        EXPECT_TRUE(store->mainContext().save());
        return record;
    }

    // Runs the event loop until a toast arrives (the re-transcription ends with one).
    void waitForTasks()
    {
        // A real-time limit, so a task that never reports cannot hang the run. On expiry the
        // function returns quietly, and the caller's comparison of menuToasts then fails on the
        // empty list.
        QDeadlineTimer limit(std::chrono::seconds(30));
        while (menuToasts.isEmpty() && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Delays measured on the test clock would never elapse by running the event loop
            // alone, so each pass also moves that clock by 10 ms.
            clock.advance(std::chrono::milliseconds(10));
        }
    }
};

// A shell that does nothing and answers false, for tests that need a MenuBarView but not the
// window or update entries.
struct QuietShell final : MenuBarShell {
    bool isMenuBarOnly() const override { return false; }
    void toggleMenuBarOnly() override {}
    void openMainWindowAndNavigate(const QString &) override {}
    bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override {}
};

// Runs the event loop until the condition holds or 10 real seconds have passed. Unlike
// waitForTasks() it leaves the test clock alone.
bool waitUntil(const std::function<bool()> &done)
{
    QDeadlineTimer limit(std::chrono::seconds(10));
    while (!done() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition met by the last batch of events still counts.
    return done();
}

// Triggers the menu entry at that path; false when the menu lacks it.
bool trigger(MenuBarView &menu, const QStringList &path)
{
    // Looked up anew on every call, because an earlier trigger may have replaced the actions. A
    // path names the submenu titles from the top down to the entry.
    QAction *action = menu.findAction(path);
    if (!action)
        return false;
    action->trigger();
    QCoreApplication::processEvents(); // the menu is built again
    return true;
}

} // namespace

// Covers the empty store, the choice by date and the choice between the two texts.
TEST_F(SourcesFixture, CopiesTheNewestRecordPreferringItsEnhancedText)
{
    make();
    auto &menu = makeSources();
    menu.copyLastTranscription();
    EXPECT_EQ(menuToasts, QStringList{"No transcription available"});

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The newest record goes in first and the older one second, so picking the last inserted
    // record would give the wrong text.
    addRecord(QStringLiteral("newest plain"), QStringLiteral("newest enhanced"), now);
    addRecord(QStringLiteral("older"), std::nullopt, now.addSecs(-60));
    menuToasts.clear();
    menu.copyLastTranscription();
    EXPECT_EQ(menuToasts, QStringList{"Last transcription copied"});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("newest enhanced"));

    // An empty enhanced text falls back to the transcript.
    addRecord(QStringLiteral("latest plain"), QString(), now.addSecs(30));
    // QString() gives the record an enhanced text that is present but empty, unlike std::nullopt.
    // Testing for presence alone would copy an empty string here.
    menu.copyLastTranscription();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("latest plain"));
}

// Each copy of the last transcription is confirmed by the dictation's clipboard message, which
// the recorder and the main window show: a refused copy as a failure, never as "Copied". The
// message goes 2 s after the latest copy.
TEST_F(SourcesFixture, EachCopyIsConfirmedByTheDictationsClipboardMessage)
{
    const struct {
        bool taken;
        const char *toast;
        QString message;
    } cases[] = {
        {true, "Last transcription copied", platform::ClipboardMessage::copiedText()},
        {false, "Failed to copy transcription", platform::ClipboardMessage::failedText()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.toast);
        make();
        // Decides the outcome without touching the system clipboard. It must be set before
        // makeSources(), which passes it to the service.
        clipboard = [&c](const QString &) { return c.taken; };
        auto &menu = makeSources();
        DictationSession &session = parts->session();
        QSignalSpy changes(&session, &DictationControl::clipboardMessageChanged);
        addRecord(QStringLiteral("the newest"), std::nullopt, QDateTime::currentDateTimeUtc());
        menu.copyLastTranscription();
        EXPECT_EQ(menuToasts, QStringList{QString::fromLatin1(c.toast)});
        EXPECT_EQ(session.clipboardMessage(), c.message);
        EXPECT_EQ(session.isClipboardMessageFailure(), !c.taken);
        // Text and failure flag arrive with a single notification, so a listener is not told twice
        // about one copy.
        EXPECT_EQ(changes.count(), 1);
        // The copies happen at 0 s and 1.5 s. At 3.0 s the first copy's two seconds are over but
        // the message stays, as the second copy restarted them; at 3.6 s, past 3.5 s, it is gone.
        clock.advance(std::chrono::milliseconds(1500));
        menu.copyLastTranscription(); // a second copy shows it 2 s more
        clock.advance(std::chrono::milliseconds(1500));
        EXPECT_EQ(session.clipboardMessage(), c.message);
        clock.advance(std::chrono::milliseconds(600));
        EXPECT_TRUE(session.clipboardMessage().isEmpty());
        EXPECT_FALSE(session.isClipboardMessageFailure());
        // The fixture is shared by both rounds, and the next one compares the whole list.
        menuToasts.clear();
    }
}

TEST_F(SourcesFixture, RetryChecksTheRecordingAndTheModelThenTranscribesAgain)
{
    make();
    auto &menu = makeSources();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Three refusals in a row share one title: no record at all, a newest record without audio,
    // and a newest record whose file does not exist. The rising dates make each added record the
    // one that is retried.
    menu.retryLastTranscription();
    addRecord(QStringLiteral("no audio"), std::nullopt, now);
    menu.retryLastTranscription();
    addRecord(QStringLiteral("gone"), std::nullopt, now.addSecs(1),
                             QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.wav"))).toString());
    menu.retryLastTranscription();
    EXPECT_EQ(menuToasts, QStringList(3, QStringLiteral("Cannot retry: Audio file not found")));

    const QString wav = dir.filePath(QStringLiteral("take.wav"));
    // The file now exists, so the retry passes the recording check and stops at the next one, the
    // missing model.
    writeWav(wav, 1.0);
    addRecord(QStringLiteral("first take"), std::nullopt, now.addSecs(2), QUrl::fromLocalFile(wav).toString());
    menuToasts.clear();
    menu.retryLastTranscription();
    EXPECT_EQ(menuToasts, QStringList{"No transcription model selected"});

    // With a model: transcribed again by its engine and put on the clipboard.
    parts->catalogue().setDefaultTranscriptionModel(*findModel(cloudModelName));
    engine->text = QStringLiteral("second take");
    menuToasts.clear();
    menu.retryLastTranscription();
    // The retry finishes through the event loop, so its toast is not there when the call returns.
    waitForTasks();
    EXPECT_EQ(menuToasts, QStringList{"Copied to clipboard"});
    // value(0) yields an empty URL if the engine was never called, which fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(engine->calls.value(0), QUrl::fromLocalFile(wav));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("second take"));

    // Without a text the engine fails, and its error message must appear in the toast after the
    // prefix.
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
    // The listed ids are matched against the current model's id, so the menu can mark its choice
    // among the entries.
    for (const MenuChoice &choice : menu.usableModels()) {
        listed = listed || choice.id == menu.currentTranscriptionModel()->id;
        EXPECT_NE(choice.title, QStringLiteral("Base (English)")); // not downloaded
    }
    EXPECT_TRUE(listed);

    const TranscriptionModel parakeet = *findModel(QStringLiteral("parakeet-tdt-0.6b-v3"));
    // The menu refers to models by id string without braces. The result is read from the
    // catalogue, which shows that the choice reached it and did not stay in the menu.
    menu.setDefaultTranscriptionModel(parakeet.id().toString(QUuid::WithoutBraces));
    ASSERT_TRUE(parts->catalogue().currentTranscriptionModel());
    EXPECT_EQ(parts->catalogue().currentTranscriptionModel()->name(), parakeet.name());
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
        // Set again in each round, before the model changes: the English-only round turns "de"
        // into "en", and the cloud round would otherwise start from that.
        settings->setString(QStringLiteral("SelectedLanguage"), QStringLiteral("de"));
        parts->catalogue().setDefaultTranscriptionModel(*findModel(c.model));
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
    // The spies start after the loop, so they count the pick below and not the model changes. The
    // last model of the loop, the cloud one, is still current and offers languages.
    QSignalSpy announced(&parts->language(), &TranscriptionLanguage::languageChanged);
    QSignalSpy redraws(&menu, &MenuBarSources::changed);
    menu.selectLanguage(QStringLiteral("fr"));
    EXPECT_EQ(settings->stringValue(QStringLiteral("SelectedLanguage")), QStringLiteral("fr"));
    EXPECT_EQ(announced.count(), 1) << "the dictation's language owner stored it";
    EXPECT_GE(redraws.count(), 1);
    EXPECT_EQ(menu.languageItem().currentCode, QStringLiteral("fr"));
    // The dictation's prompt, its one owner, follows.
    EXPECT_EQ(parts->whisperPrompt().transcriptionPrompt(), WhisperPrompt::languagePrompts().value("fr"));
}

// A language picked in the menu while a dictation records reaches that dictation; once its
// transcription has begun, only the next one.
TEST_F(SourcesFixture, ALanguagePickedWhileRecordingReachesThatDictation)
{
    makeWithModel();
    auto &menu = makeSources();
    // Keeps the transcription open on the test clock, leaving room for a pick after the recording
    // has ended.
    engine->delay = 1s;
    struct Case {
        const char *name;
        bool whileRecording; // else while it is transcribed
        QString sent;
    };
    for (const Case &c : {Case{"while recording", true, u"fr"_qs}, Case{"while transcribing", false, u"en"_qs}}) {
        SCOPED_TRACE(c.name);
        // Each round ends with "fr" stored, so it has to begin from "en" for the two outcomes to
        // differ.
        parts->language().setLanguage(u"en"_qs);
        engine->options.clear();
        toggle();
        if (c.whileRecording)
            menu.selectLanguage(u"fr"_qs);
        // The first toggle started the recording; this one ends it and starts the transcription. A
        // pick made before this point sends "fr", one made after it leaves "en" for this
        // dictation.
        toggle();
        ASSERT_EQ(state->recordingState(), RecordingState::transcribing);
        if (!c.whileRecording)
            menu.selectLanguage(u"fr"_qs);
        // Two seconds outlast the engine's delay of one, so the transcription can finish before
        // the next round toggles again.
        clock.advance(2s);
        ASSERT_EQ(engine->options.size(), 1);
        EXPECT_EQ(engine->options.first().language, c.sent);
        EXPECT_EQ(engine->options.first().prompt, WhisperPrompt::languagePrompts().value(c.sent));
        EXPECT_EQ(parts->language().language(), u"fr"_qs) << "the user's language, as the menu says";
    }
}

TEST_F(SourcesFixture, MenuEntriesGoToTheEnhancementAndLanguageModelServices)
{
    make();
    FakeEnhancement service;
    CustomPrompt first, second;
    first.title = QStringLiteral("Default");
    second.title = QStringLiteral("Email");
    second.icon = PromptIcon::emailFill;
    service.setPrompts({first, second});
    ASSERT_TRUE(QCoro::waitFor(secrets.write(QStringLiteral("GROQAPIKey"), QStringLiteral("k"))).ok());
    AIService ai(*settings, secrets, center, http);
    // The stored key shows up as a connected provider only after some event processing, and the
    // provider submenu used below needs it.
    ASSERT_TRUE(waitUntil([&] { return ai.connectedProviderNames().contains(QStringLiteral("GROQ")); }));

    auto &sources = makeSources(&service, &ai);
    QuietShell shell;
    platform::FakeLoginItem loginItem;
    MenuBarView menu(sources, shell, loginItem, {});
    int changes = 0;
    QObject::connect(&sources, &MenuBarSources::changed, [&] { ++changes; });

    ASSERT_TRUE(trigger(menu, {QStringLiteral("AI Enhancement")}));
    EXPECT_TRUE(service.isEnhancementEnabled());
    EXPECT_GE(changes, 1);
    ASSERT_EQ(sources.prompts().size(), 2);
    EXPECT_EQ(sources.prompts()[1].icon, rawValue(PromptIcon::emailFill));
    // The first prompt is taken when switched on; the menu names it.
    ASSERT_TRUE(trigger(menu, {QStringLiteral("Prompt: Default"), QStringLiteral("Email")}));
    EXPECT_EQ(service.selectedPromptId(), second.id);
    EXPECT_NE(menu.findAction({QStringLiteral("Prompt: Email")}), nullptr);

    ASSERT_TRUE(trigger(menu, {QStringLiteral("Additional"), QStringLiteral("Clipboard Context")}));
    EXPECT_TRUE(service.useClipboardContext());
    ASSERT_TRUE(trigger(menu, {QStringLiteral("Additional"), QStringLiteral("Context Awareness")}));
    EXPECT_TRUE(service.useScreenCaptureContext());

    const QString provider = QStringLiteral("AI Provider: ") + ai.selectedProviderName();
    ASSERT_TRUE(trigger(menu, {provider, QStringLiteral("GROQ")}));
    EXPECT_EQ(ai.selectedProviderName(), QStringLiteral("GROQ"));
    const QStringList models = ai.availableModels();
    ASSERT_GE(models.size(), 2);
    // Picks a model that differs from the current one, or the trigger would prove nothing: the
    // last one, or the first if the last is current. This is why at least two models are required.
    const QString other = models.last() == ai.currentModel() ? models.first() : models.last();
    ASSERT_TRUE(trigger(menu, {QStringLiteral("AI Model: ") + ai.currentModel(), other}));
    EXPECT_EQ(ai.currentModel(), other);
    EXPECT_NE(menu.findAction({QStringLiteral("AI Model: ") + other}), nullptr);

    // Switched off from elsewhere: the menu follows the service.
    service.setEnhancementEnabled(false);
    // Lets the menu catch up with the change before the entry is looked up.
    QCoreApplication::processEvents();
    EXPECT_FALSE(menu.findAction({QStringLiteral("AI Enhancement")})->isChecked());
}

TEST_F(SourcesFixture, WithoutTheServicesTheEntriesShowOffAndStoreNothing)
{
    make();
    auto &sources = makeSources();
    QuietShell shell;
    platform::FakeLoginItem loginItem;
    MenuBarView menu(sources, shell, loginItem, {});
    // Taken after the menu is built, so the comparison at the end covers the calls below and not
    // the setup; posted is emptied for the same reason.
    const QStringList before = settings->keys();
    posted.clear();
    // The entry is still present and can be triggered without a service; it just has no effect.
    ASSERT_TRUE(trigger(menu, {QStringLiteral("AI Enhancement")}));
    sources.setUseClipboardContext(true);
    sources.setUseScreenCaptureContext(true);
    sources.setSelectedProvider(QStringLiteral("GROQ"));
    sources.selectModel(QStringLiteral("llama3"));
    // A random id that belongs to no prompt; the selection must stay empty.
    sources.setActivePrompt(QUuid::createUuid().toString(QUuid::WithoutBraces));
    EXPECT_FALSE(sources.isEnhancementEnabled());
    EXPECT_FALSE(sources.useClipboardContext());
    EXPECT_FALSE(sources.useScreenCaptureContext());
    EXPECT_TRUE(sources.prompts().isEmpty());
    EXPECT_EQ(sources.selectedPromptId(), std::nullopt);
    EXPECT_TRUE(sources.connectedProviders().isEmpty());
    EXPECT_TRUE(sources.availableModels().isEmpty());
    EXPECT_EQ(settings->keys(), before);
    EXPECT_TRUE(posted.isEmpty());
}
