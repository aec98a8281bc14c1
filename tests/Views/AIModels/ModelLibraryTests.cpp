/*
 * Drives the model library page the way a user does and checks the outcome on the cards and forms,
 * in the settings, on disk, in the secret store and in the requests the loopback server received.
 * A test usually lays down files, settings and scripted answers first, then calls open() to build
 * the controller and the page, and then acts through them. What is in place before open() is the
 * state the page starts from. Downloads, key checks and keyring writes finish through the event
 * loop, so their results are awaited with waitUntil, which moves the manual clock on as well.
 * Cards may be rebuilt when the list of models changes, which is why several tests look a card up
 * again by name.
 */
#include "ModelLibraryTestSupport.h"
#include "Models/SettingsSchema.h"

#include "Platform/NotificationNames.h"
#include "Services/DictationSwitches.h"
#include "Services/VADModelManager.h"
#include "Sonavex/ASR/AsrModels.h"
#include "Dictation/ParakeetModelStore.h"
#include "Dictation/TranscriptionLanguage.h"
#include "Dictation/VoiceActivityModelStore.h"

#include "Platform/LoginItem.h"
#include "Views/AppMenuBarSources.h"
#include "Views/MenuBarView.h"

#include <QAction>
#include <QMenu>
#include <QThread>

#include <atomic>

using namespace talvoro;
using namespace talvoro::testing;
using views::ModelCardModel;

namespace {
using ModelLibrary = ModelLibraryFixture;
using Control = ModelCardModel::Control;

// A shell that answers no and ignores commands. The tray menu needs one to be built, and the test
// that uses it looks at the model and language entries alone.
struct QuietShell final : MenuBarShell {
    bool isMenuBarOnly() const override { return false; }
    void toggleMenuBarOnly() override {}
    void openMainWindowAndNavigate(const QString &) override {}
    bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override {}
};
} // namespace

TEST_F(ModelLibrary, TabsListTheirCardsAndATabHidesTheSettings)
{
    auto &page = open();
    EXPECT_EQ(page.selectedFilter(), QStringLiteral("Recommended"));
    EXPECT_EQ(shownNames(), (QStringList{"ggml-base.en", "ggml-large-v3-turbo-q5_0", "ggml-large-v3-turbo",
                                         "whisper-large-v3-turbo"}));
    EXPECT_FALSE(page.showsImportRow());

    page.toggleSettings();
    EXPECT_TRUE(page.isShowingSettings());
    // The panel closes on the choice itself, not on a change of tab. Leaving early because the tab
    // is the same would keep it open here.
    page.selectFilter(QStringLiteral("Recommended")); // also the tab already chosen
    EXPECT_FALSE(page.isShowingSettings());

    page.selectFilter(QStringLiteral("Local"));
    EXPECT_TRUE(page.showsImportRow());
    EXPECT_EQ(shownNames().first(), QStringLiteral("parakeet-tdt-0.6b-v2"));
    EXPECT_FALSE(shownNames().contains(QStringLiteral("apple-speech")));
    page.selectFilter(QStringLiteral("Cloud"));
    // The built-in cloud models are listed although no key has been entered; a missing key changes
    // the card, not the list.
    EXPECT_EQ(shownNames().size(), 7);
    page.selectFilter(QStringLiteral("Custom"));
    // No custom model exists yet, so the tab has no cards, but the form for adding one is there.
    EXPECT_TRUE(shownNames().isEmpty());
    EXPECT_TRUE(page.showsCustomForm());
    // An unknown title changes nothing: the tab chosen before stays selected.
    page.selectFilter(QStringLiteral("custom")); // not a title
    EXPECT_EQ(page.selectedFilter(), QStringLiteral("Custom"));
}

TEST_F(ModelLibrary, CardsMatchFilesProgressAndTheCurrentModelByName)
{
        warmup.setSampleOverride(std::optional<QUrl>()); // no warm-up run after the downloads
    // Takes the override off on every way out, including a failed ASSERT, which returns from the
    // test early.
    const auto restore = qScopeGuard([&] { warmup.setSampleOverride(std::nullopt); });
    // The files are written before open(), so the page finds them when it is built. The tray test
    // adds a file later and has to load the list again.
    putModelFile(QStringLiteral("ggml-base.en"));
    putModelFile(QStringLiteral("my-finetune"));
    settings->setString(settings::currentTranscriptionModel, QStringLiteral("ggml-base.en"));
    // A custom model that carries the current model's name counts as current too.
    customModels->addCustomModel(customModel(QStringLiteral("Like Base"), QStringLiteral("ggml-base.en")));
    auto &page = open();
    auto &base = card(QStringLiteral("ggml-base.en"));
    EXPECT_EQ(base.cardKind(), views::ModelCardKind::whisper);
    EXPECT_TRUE(base.isCurrent());
    EXPECT_TRUE(base.isDownloaded());
    EXPECT_EQ(base.badgeText(), QStringLiteral("Default"));
    EXPECT_EQ(base.control(), Control::defaultModel);
    EXPECT_EQ(base.speed(), 8.5);
    // Both models are called "ggml-base.en", and card() returned the built-in one. The custom one
    // is therefore taken from the list of its own tab.
    page.selectFilter(QStringLiteral("Custom"));
    ASSERT_EQ(page.cards().size(), 1);
    EXPECT_TRUE(page.cards().first()->isCurrent());

    // The Custom tab is shown, yet the imported file's card is found: the lookup by name is not
    // limited to the cards of the selected tab.
    auto &imported = card(QStringLiteral("my-finetune"));
    EXPECT_EQ(imported.cardKind(), views::ModelCardKind::imported);
    EXPECT_EQ(imported.badgeText(), QStringLiteral("Imported"));
    EXPECT_TRUE(imported.hasFile());

    // Only the model's own keys count as its download: "ggml-base" is not "ggml-base.en".
    auto &multilingualBase = card(QStringLiteral("ggml-base"));
    EXPECT_FALSE(multilingualBase.isDownloaded());
    EXPECT_EQ(multilingualBase.control(), Control::download);
    // The delay keeps both transfers running while the next lines look at the cards. Without it a
    // download could be over before its progress is checked.
    ScriptedResponse slow = ScriptedResponse::text(200, QByteArray(2000, 'x'));
    slow.delay = std::chrono::milliseconds(300);
    server.on("GET", QStringLiteral("/resolve/main/ggml-base.en.bin"), slow);
    server.on("GET", QStringLiteral("/resolve/main/ggml-base.bin"), slow);
    // A download asks for the repository's file list as well as for the file, so the list is
    // scripted too, with the same bytes the two addresses deliver.
    serveModelListing(server, QString(),
                      {{QStringLiteral("ggml-base.en.bin"), slow.body}, {QStringLiteral("ggml-base.bin"), slow.body}});
    // One download starts through the page and the other through its card; both must end up
    // marking the right card.
    page.downloadModel(*findModel(QStringLiteral("ggml-base.en")));
    EXPECT_TRUE(base.isDownloading()) << "the key is there before the first bytes";
    EXPECT_FALSE(multilingualBase.isDownloading());
    multilingualBase.download();
    EXPECT_TRUE(multilingualBase.isDownloading());
    EXPECT_TRUE(multilingualBase.showsProgress());
    EXPECT_FALSE(multilingualBase.isDownloaded());
    multilingualBase.download(); // disabled while it runs: one transfer
    // Waits for both transfers, so that none is still under way when the requests are counted.
    ASSERT_TRUE(waitUntil([&] { return multilingualBase.isDownloaded() && !base.isDownloading(); }));
    // Counts by path, because the server has also received the request for the other model and
    // those for the file list.
    int transfers = 0;
    for (const auto &request : server.requests())
        transfers += request.path == QStringLiteral("/resolve/main/ggml-base.bin");
    EXPECT_EQ(transfers, 1);
    EXPECT_EQ(multilingualBase.badgeText(), QStringLiteral("Downloaded"));
    EXPECT_EQ(multilingualBase.control(), Control::setAsDefault);
    // A downloaded file of a listed model is listed once.
    int listed = 0;
    // The model is both in the predefined list and a file in the folder. An imported entry made
    // from the file would bring the count to 2.
    for (const auto &file : parts->localModels().availableModels())
        listed += file.name == QStringLiteral("ggml-base.en");
    EXPECT_EQ(listed, 1);

    // Making one model current takes the mark from the other, because the cards compare their name
    // with the one current name.
    multilingualBase.setAsDefault();
    EXPECT_TRUE(multilingualBase.isCurrent());
    EXPECT_FALSE(base.isCurrent());
    EXPECT_EQ(page.currentModelDisplayName(), QStringLiteral("Base"));
}

TEST_F(ModelLibrary, DeletionAsksFirstAndOnlyTheConfirmationDeletes)
{
    putModelFile(QStringLiteral("my-finetune"));
    const CustomCloudModel mine = customModel(QStringLiteral("My Model"), QStringLiteral("my-model"));
    customModels->addCustomModel(mine);
    // The current model is the imported file, so deleting it further down also has to clear the
    // choice.
    settings->setString(settings::currentTranscriptionModel, QStringLiteral("my-finetune"));
    auto &page = open();
    ASSERT_EQ(parts->catalogue().currentTranscriptionModelName(), QStringLiteral("my-finetune"))
        << "an imported file chosen earlier is the current model again";

    // Nothing to delete: a cloud model, the system model, a whisper model that is not there.
    for (const QString name : {QStringLiteral("whisper-large-v3-turbo"), QStringLiteral("apple-speech"),
                               QStringLiteral("ggml-tiny")})
        page.requestDelete(*findModel(name));
    EXPECT_FALSE(page.isShowingDeleteAlert());

    card(QStringLiteral("my-model")).deleteModel();
    ASSERT_TRUE(page.isShowingDeleteAlert());
    EXPECT_EQ(page.alertTitle(), QStringLiteral("Delete Custom Model"));
    // The message uses the display name, "My Model", while the card was found by the internal
    // name, "my-model".
    EXPECT_EQ(page.alertMessage(), QStringLiteral("Are you sure you want to delete the custom model 'My Model'?"));
    // Cancelling closes the alert and keeps the model, so the deletion has to be requested again
    // before it can be confirmed.
    page.cancelDelete();
    EXPECT_EQ(customModels->customModels().size(), 1);
    card(QStringLiteral("my-model")).deleteModel();
    page.confirmDelete();
    page.confirmDelete(); // the alert is gone: nothing runs twice
    EXPECT_TRUE(customModels->customModels().isEmpty());
    // Asks the page itself for the card, since the fixture's card() counts an absent one as a
    // failure and then dereferences the pointer.
    EXPECT_FALSE(page.card(QStringLiteral("my-model"))) << "removed from the list at once";

    card(QStringLiteral("my-finetune")).deleteModel();
    EXPECT_EQ(page.alertTitle(), QStringLiteral("Delete Model"));
    EXPECT_EQ(page.alertMessage(), QStringLiteral("Are you sure you want to delete the model 'my-finetune'?"));
    page.confirmDelete();
    // Deleting a model file is awaited in the event loop, unlike the custom model above, which was
    // gone when confirmDelete() returned.
    ASSERT_TRUE(waitUntil([&] { return !page.card(QStringLiteral("my-finetune")); }));
    EXPECT_FALSE(QFileInfo::exists(modelsFolder() + QStringLiteral("/my-finetune.bin")));
    // Both the choice in memory and the stored name have to go. A name left in the settings would
    // be looked up again at the next start, for a file that no longer exists.
    EXPECT_FALSE(parts->catalogue().currentTranscriptionModel());
    EXPECT_FALSE(settings->contains(settings::currentTranscriptionModel));
}

TEST_F(ModelLibrary, ImportGoesThroughTheDialogAndIsNeverMadeTheDefault)
{
    auto &page = open();
    page.selectFilter(QStringLiteral("Local"));
    page.importLocalModel(); // cancelled
    // The panel's default answer counts as a cancel. The request is recorded all the same, which
    // shows that the dialog was opened.
    ASSERT_EQ(openPanel.requests.size(), 1);
    EXPECT_EQ(openPanel.requests[0].title, QStringLiteral("Select a Whisper ggml .bin model"));
    EXPECT_TRUE(openPanel.requests[0].nameFilter.contains(QStringLiteral("*.bin")));

    QTemporaryDir chosen;
    const QString wrong = chosen.filePath(QStringLiteral("notes.txt"));
    // The extension is accepted in any case and written in lower case: "fine-tuned.BIN" is stored
    // as "fine-tuned.bin" and listed as "fine-tuned".
    const QString model = chosen.filePath(QStringLiteral("fine-tuned.BIN"));
    // Both files exist and hold the same bytes, so the refusal of "notes.txt" can come only from
    // its extension.
    for (const QString &path : {wrong, model}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("weights");
    }
    openPanel.answer = {true, wrong};
    page.importLocalModel();
    openPanel.answer = {true, model};
    page.importLocalModel();
    ASSERT_TRUE(waitUntil([&] { return page.card(QStringLiteral("fine-tuned")) != nullptr; }));
    EXPECT_TRUE(shownNames().contains(QStringLiteral("fine-tuned")));
    EXPECT_FALSE(shownNames().contains(QStringLiteral("notes")));
    EXPECT_TRUE(QFileInfo::exists(modelsFolder() + QStringLiteral("/fine-tuned.bin")));
    EXPECT_EQ(card(QStringLiteral("fine-tuned")).badgeText(), QStringLiteral("Imported"));
    // No model was current before the import, and even then the new one is not chosen by itself.
    EXPECT_FALSE(parts->catalogue().currentTranscriptionModel());
    // The first message belongs to the successful import, so neither the cancelled dialog nor the
    // refused text file has shown one.
    EXPECT_EQ(toasts.value(0), QStringLiteral("Imported fine-tuned.bin"));

    page.importLocalModel(); // the same file again
    // The panel still gives the same answer. The second import meets the file of the first and
    // ends in a message instead of another entry.
    ASSERT_TRUE(waitUntil([&] { return toasts.size() == 2; }));
    EXPECT_EQ(toasts[1], QStringLiteral("A model named fine-tuned.bin already exists"));
}

TEST_F(ModelLibrary, ParakeetCardFollowsTheFilesOfItsGeneration)
{
    const QString v3 = QStringLiteral("parakeet-tdt-0.6b-v3");
    QString folder;
    auto env = environment();
    // The fetch fills the generation's folder.
    std::atomic<bool> fetchGoesOn = false;
    // Captures the folder by reference because its path is known only after the controller has
    // been built with this environment. The path is filled in before the download that calls this
    // starts.
    env.downloadParakeetModelFiles = [&](sonavex::AsrModelVersion) {
        // The fetch waits here until the test lets it go on, so it must run on another thread than
        // the test. That is also why the flag is atomic.
        while (!fetchGoesOn)
            QThread::msleep(5);
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/encoder.onnx"));
        // An empty optional reports success and a string reports the error, so a file that cannot
        // be opened or written ends the download as failed.
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1 ? std::optional<QString>()
                                                                        : std::optional<QString>(file.errorString());
    };
    // Built like open(), with the scripted fetch.
    makeState(nullptr, env);
    ai = std::make_unique<AIService>(*settings, secrets, center, http);
    // The values are matched to the members by position, so their order has to be the one used in
    // open(). The controller and the AI service are made first because they are passed in here.
    sources = std::make_unique<views::ModelLibrarySources>(views::ModelLibrarySources{
        *settings, center, clock, secrets, openPanel, parts->catalogue(), parts->whisperPrompt(), parts->localModels(),
        parts->parakeetModels(), parts->voiceActivityModel(), warmup, *customModels,
        *ai, parts->language(), parts->switches()});
    page = std::make_unique<views::ModelLibraryViewModel>(*sources);
    folder = parts->parakeetModels().cacheDirectory(sonavex::AsrModelVersion::v3);
    // HOME points to a temporary folder. The test stops if the cache lies elsewhere, because it
    // goes on to delete this folder with everything in it.
    ASSERT_TRUE(folder.startsWith(home.path())) << folder.toStdString();

    auto &parakeet = card(v3);
    EXPECT_EQ(parakeet.control(), Control::download);
    parakeet.download();
    EXPECT_TRUE(parakeet.isDownloading());
    EXPECT_TRUE(parakeet.showsProgress());
    // The download has begun, but the manual clock has not moved, so the bar stands at its start.
    EXPECT_EQ(parakeet.progressValue(), 0.0);
    // The bar follows the clock, not the files: 1200 steps of 100 ms are 120 seconds and bring it
    // to one half, while the held fetch has not written anything yet.
    clock.advance(std::chrono::milliseconds(1200 * 100));
    EXPECT_NEAR(parakeet.progressValue(), 0.5, 1e-9);
    // Lets the fetch write its file and return; only then can the download end.
    fetchGoesOn = true;
    ASSERT_TRUE(waitUntil([&] { return !parakeet.isDownloading(); }));
    EXPECT_TRUE(parakeet.isDownloaded());
    EXPECT_EQ(parakeet.badgeText(), QStringLiteral("Downloaded"));
    parakeet.setAsDefault();
    EXPECT_EQ(parts->catalogue().currentTranscriptionModelName(), v3);

    // The flag alone is not enough: files of the generation gone elsewhere leave it not downloaded.
    QDir(folder).removeRecursively();
    EXPECT_FALSE(parts->parakeetModels().isDownloaded(v3));
    // Puts the folder and its file back, so that the deletion below has something to remove. The
    // folder comes first because opening a file does not create its folder.
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile(folder + QStringLiteral("/encoder.onnx")).open(QIODevice::WriteOnly);

    // Delete at once (no alert): files gone, then the current model let go.
    parakeet.deleteModel();
    EXPECT_FALSE(page->isShowingDeleteAlert());
    // There is no wait here: the files are gone by the time deleteModel() returns.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(parakeet.isDownloaded());
    EXPECT_FALSE(parakeet.isCurrent());
    // Parakeet deletion skips the alert but follows the same rule as the other models: a deleted
    // model must not stay stored as the current one.
    EXPECT_FALSE(settings->contains(settings::currentTranscriptionModel));
    EXPECT_EQ(parakeet.control(), Control::download);
}

TEST_F(ModelLibrary, LanguageRulesAndOrder)
{
    using Group = views::LanguageSelection::Group;
    EXPECT_EQ(views::LanguageSelection::group(std::nullopt), Group::noModel);
    // Without a model there is still a language to show, and it is English alone.
    EXPECT_EQ(views::LanguageSelection::currentModelLanguages(std::nullopt).keys(), QStringList{"en"});
    const struct {
        QString model;
        Group group;
    } cases[] = {
        {QStringLiteral("parakeet-tdt-0.6b-v2"), Group::autodetected}, // English-only, still autodetected
        {QStringLiteral("parakeet-tdt-0.6b-v3"), Group::autodetected},
        {QStringLiteral("gemini-2.5-flash"), Group::autodetected},
        {QStringLiteral("ggml-base.en"), Group::englishOnly},
        {QStringLiteral("nova-3-medical"), Group::englishOnly},
        {QStringLiteral("ggml-base"), Group::multilingual},
        {QStringLiteral("apple-speech"), Group::multilingual},
    };
    for (const auto &c : cases)
        EXPECT_EQ(views::LanguageSelection::group(findModel(c.model)), c.group) << c.model.toStdString();

    // The names are chosen so that each rule decides a place. "Zzz auto" would sort last by its
    // name but comes first by its code. The others follow by name, not by code: "Alpha" (A,
    // U+0041), "German" (G, U+0047), "alpha" (a, U+0061), "Éwe" (É, U+00C9), which gives yy, de,
    // zz, xx.
    const LanguageTable table{{QStringLiteral("zz"), QStringLiteral("alpha")},
                              {QStringLiteral("de"), QStringLiteral("German")},
                              {QStringLiteral("auto"), QStringLiteral("Zzz auto")},
                              {QStringLiteral("xx"), QStringLiteral("Éwe")},
                              {QStringLiteral("yy"), QStringLiteral("Alpha")}};
    QStringList order;
    for (const auto &[code, name] : views::LanguageSelection::sortedLanguages(table))
        order << code;
    // "auto" first, then code points: capitals before lower case, "É" after both.
    EXPECT_EQ(order, (QStringList{"auto", "yy", "de", "zz", "xx"}));
    // Codes are compared with their case: the table knows "de", so "DE" does not find German.
    EXPECT_EQ(views::LanguageSelection::displayName(table, QStringLiteral("DE")), QStringLiteral("Unknown"));
}

TEST_F(ModelLibrary, LanguageChoiceGoesToItsOwnerWhichRebuildsThePrompt)
{
    settings->setString(settings::currentTranscriptionModel, QStringLiteral("ggml-base"));
    settings->setString(settings::selectedLanguage, QStringLiteral("fr"));
    auto &page = open();
    auto &language = *page.language();
    EXPECT_EQ(language.group(), views::LanguageSelection::Group::multilingual);
    EXPECT_EQ(language.languages().value(0).code, QStringLiteral("auto"));
    EXPECT_EQ(language.currentLanguageDisplayName(), QStringLiteral("French"));

    // Listens to the owner of the language, not to the form, so it counts real changes no matter
    // where they come from.
    QSignalSpy announced(&parts->language(), &TranscriptionLanguage::languageChanged);
    language.pick(QStringLiteral("fr")); // the one already chosen
    // Picking the language already in force ends before anything is stored or announced.
    EXPECT_EQ(announced.count(), 0);
    // The prompt has one owner, the dictation's, which writes it once for one choice.
    int promptWrites = 0;
    // The signal reports every key that changes, and the language key changes with the same pick,
    // so the prompt's key is counted on its own.
    QObject::connect(settings.get(), &platform::Settings::keyChanged, [&](const QString &key) {
        promptWrites += key == settings::transcriptionPrompt ? 1 : 0;
    });
    language.pick(QStringLiteral("de"));
    EXPECT_EQ(settings->stringValue(settings::selectedLanguage), QStringLiteral("de"));
    // The prompt is checked in both places, in the settings and in the holder the dictation reads
    // from, because the two must agree after a change.
    EXPECT_EQ(settings->stringValue(settings::transcriptionPrompt), WhisperPrompt::languagePrompts().value("de"));
    EXPECT_EQ(parts->whisperPrompt().transcriptionPrompt(), WhisperPrompt::languagePrompts().value("de"));
    EXPECT_EQ(promptWrites, 1);
    // The test stops on another count, since takeFirst() needs an entry. Taking it also empties
    // the list for the checks that follow.
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.takeFirst().value(0).toString(), QStringLiteral("de"));
    EXPECT_TRUE(posted.isEmpty()) << "a language change is no broadcast";

    // A change made elsewhere (Power Mode) goes through the same owner; the form only redraws.
    QSignalSpy redraws(&language, &views::LanguageSelection::changed);
    parts->language().setLanguage(QStringLiteral("ja"));
    EXPECT_EQ(redraws.count(), 1);
    EXPECT_EQ(language.currentLanguageDisplayName(), QStringLiteral("Japanese"));
    EXPECT_EQ(parts->whisperPrompt().transcriptionPrompt(), WhisperPrompt::languagePrompts().value("ja"));
    parts->language().setLanguage(QStringLiteral("xx"));
    // A code outside the model's languages selects no row and shows as "Unknown"; the form does
    // not fall back to a language the user did not choose.
    EXPECT_EQ(language.selectedIndex(), -1);
    EXPECT_EQ(language.currentLanguageDisplayName(), QStringLiteral("Unknown"));

    // An English-only model stands for English; back to a multilingual one nothing is written.
    announced.clear();
    parts->catalogue().setDefaultTranscriptionModel(*findModel(QStringLiteral("ggml-base.en")));
    EXPECT_EQ(language.group(), views::LanguageSelection::Group::englishOnly);
    // Choosing the English-only model replaced the stored "xx" with "en", through the same owner,
    // so it was announced like a choice by the user.
    EXPECT_EQ(settings->stringValue(settings::selectedLanguage), QStringLiteral("en"));
    EXPECT_EQ(announced.count(), 1);
    parts->catalogue().setDefaultTranscriptionModel(*findModel(QStringLiteral("ggml-base")));
    parts->catalogue().setDefaultTranscriptionModel(*findModel(QStringLiteral("ggml-tiny.en")));
    EXPECT_EQ(announced.count(), 1) << "\"en\" was stored already";

    // Without a model nothing is written, and Parakeet keeps what is stored.
    parts->language().setLanguage(QStringLiteral("fr"));
    parts->catalogue().clearCurrentModel();
    // This model knows English alone but belongs to the autodetected group, so the rule that
    // writes "en" for English-only models does not apply and "fr" survives.
    parts->catalogue().setDefaultTranscriptionModel(*findModel(QStringLiteral("parakeet-tdt-0.6b-v2")));
    EXPECT_EQ(settings->stringValue(settings::selectedLanguage), QStringLiteral("fr"));

    // Cleared (an earlier version's session that had none): the default again, told once.
    announced.clear();
    parts->language().clear();
    // Clearing removes the key instead of writing "en". The default comes from reading an absent
    // setting, and the prompt is rebuilt to match it.
    EXPECT_FALSE(settings->contains(settings::selectedLanguage));
    EXPECT_EQ(language.selectedLanguage(), QStringLiteral("en"));
    EXPECT_EQ(parts->whisperPrompt().transcriptionPrompt(), WhisperPrompt::languagePrompts().value("en"));
    EXPECT_EQ(announced.count(), 1);

    // At start too: an English-only model found as the current one brings English back.
    settings->setString(settings::currentTranscriptionModel, QStringLiteral("ggml-base.en"));
    settings->setString(settings::selectedLanguage, QStringLiteral("fr"));
    // Builds a new controller and page, so the references taken earlier in this test are no longer
    // valid. The checks below read from the settings and the new parts.
    open();
    EXPECT_EQ(settings->stringValue(settings::selectedLanguage), QStringLiteral("en"));
    EXPECT_EQ(parts->whisperPrompt().transcriptionPrompt(), WhisperPrompt::languagePrompts().value("en"));
}

TEST_F(ModelLibrary, OutputFormatPromptPerLanguageAndSwitches)
{
    auto &page = open();
    auto &format = *page.outputFormat();
    EXPECT_EQ(format.selectedLanguage(), QStringLiteral("en"));
    EXPECT_EQ(format.displayedPrompt(), WhisperPrompt::languagePrompts().value("en"));
    EXPECT_TRUE(format.appendTrailingSpace() && format.isTextFormattingEnabled() && format.isVADEnabled());

    // One call serves both uses of the button: it opens the editor with the prompt now shown, and
    // with the editor open it saves the text.
    format.editOrSave();
    EXPECT_TRUE(format.isEditing());
    EXPECT_EQ(format.editorText(), WhisperPrompt::languagePrompts().value("en"));
    format.setEditorText(QStringLiteral("  "));
    format.editOrSave();
    EXPECT_EQ(format.displayedPrompt(), QStringLiteral("  ")) << "spaces are a prompt";
    EXPECT_EQ(settings->stringValue(settings::transcriptionPrompt), QStringLiteral("  "));
    // The dictation's own prompt holder reads the saved prompts too.
    EXPECT_EQ(parts->whisperPrompt().getLanguagePrompt(QStringLiteral("en")), QStringLiteral("  "));

    format.editOrSave();
    format.setEditorText(QString());
    // Saving an empty text means having no prompt of one's own, so the example of the language is
    // shown again.
    format.editOrSave();
    EXPECT_EQ(format.displayedPrompt(), WhisperPrompt::languagePrompts().value("en")) << "empty brings the example";

    // A language change while editing replaces the text; Save stores for the new language.
    format.editOrSave();
    format.setEditorText(QStringLiteral("typed, not saved"));
    // The typed English text is dropped, not saved, and the editor goes on with the prompt of the
    // new language. Saving it at this point would store it for a language the user has left.
    parts->language().setLanguage(QStringLiteral("auto"));
    EXPECT_EQ(format.editorText(), QString()) << "\"auto\" has no example";
    format.setEditorText(QStringLiteral("Auto prompt."));
    format.editOrSave();
    EXPECT_EQ(format.displayedPrompt(), QStringLiteral("Auto prompt."));
    parts->language().setLanguage(QStringLiteral("en"));
    // Back in English the example is there: neither the abandoned text nor the prompt saved for
    // "auto" was filed under "en".
    EXPECT_EQ(format.displayedPrompt(), WhisperPrompt::languagePrompts().value("en"));

    // Closing the panel drops an open editor.
    page.toggleSettings();
    format.editOrSave();
    format.setEditorText(QStringLiteral("lost"));
    page.toggleSettings();
    EXPECT_FALSE(format.isEditing());
    EXPECT_NE(format.displayedPrompt(), QStringLiteral("lost"));

    // The switches go to the dictation's owner, whose change another showing of the panel hears.
    views::ModelLibraryViewModel other(*sources);
    QSignalSpy otherRedraws(other.outputFormat(), &views::OutputFormatSettings::switchesChanged);
    QSignalSpy space(&parts->switches(), &DictationSwitches::appendTrailingSpaceChanged);
    QSignalSpy vad(&parts->switches(), &DictationSwitches::vadEnabledChanged);
    format.setAppendTrailingSpace(false);
    EXPECT_FALSE(settings::appendTrailingSpace.get(*settings));
    // Turning one switch off leaves the others alone.
    EXPECT_TRUE(settings::isTextFormattingEnabled.get(*settings));
    EXPECT_EQ(space.count(), 1);
    EXPECT_FALSE(other.outputFormat()->appendTrailingSpace());
    format.setAppendTrailingSpace(false); // stored already: nothing to tell
    format.setVADEnabled(false);
    EXPECT_FALSE(settings::isVADEnabled.get(*settings));
    EXPECT_EQ(space.count(), 1);
    EXPECT_EQ(vad.count(), 1);
    // Two redraws for three calls: one for the trailing space and one for voice activity. The
    // repeated "false" in between changed nothing and was not announced.
    EXPECT_EQ(otherRedraws.count(), 2);
}

// A Parakeet card shows what its download fetches: the float32 export unless the precision
// setting asks for the int8 one.
TEST_F(ModelLibrary, ParakeetCardsShowTheSizeOfTheirDownloadInTheChosenPrecision)
{
    // An absent setting and an unknown value both show the float32 size; just "int8" switches to
    // the smaller one, which differs between the two generations.
    const struct {
        const char *precision;
        const char *v2, *v3;
    } cases[] = {
        {nullptr, "2.5 GB", "2.5 GB"},
        {"float32", "2.5 GB", "2.5 GB"},
        {"int8", "660 MB", "670 MB"},
        {"fp16", "2.5 GB", "2.5 GB"}, // not a precision of the export: float32
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.precision ? c.precision : "absent");
        // The first row has no value and stands for a setting that was never stored, so the key is
        // removed instead of being written empty.
        if (c.precision)
            settings->setString(QStringLiteral("ParakeetModelPrecision"), QString::fromUtf8(c.precision));
        else
            settings->remove(QStringLiteral("ParakeetModelPrecision"));
        // Builds the page anew for each row, so the precision is in place before its cards are
        // made.
        open();
        EXPECT_EQ(card(QStringLiteral("parakeet-tdt-0.6b-v2")).size(), QString::fromUtf8(c.v2));
        EXPECT_EQ(card(QStringLiteral("parakeet-tdt-0.6b-v3")).size(), QString::fromUtf8(c.v3));
    }
    // The last row has left "fp16" in the settings, and the whisper card still shows its own size.
    EXPECT_EQ(card(QStringLiteral("ggml-base.en")).size(), QStringLiteral("142 MB")) << "whisper files keep theirs";
}

TEST_F(ModelLibrary, CustomFormValidatesAndSavesAtTheClick)
{
    auto &page = open();
    auto &form = *page.customForm();
    form.expand();
    EXPECT_EQ(form.apiEndpoint(), QString()); // the sample address is the field's placeholder only
    form.setDisplayName(QStringLiteral("No Endpoint"));
    EXPECT_FALSE(form.isFormValid()) << "a model needs an endpoint of its own";
    form.setDisplayName(QString());
    EXPECT_EQ(form.modelName(), QStringLiteral("large-v3-turbo"));
    EXPECT_FALSE(form.isFormValid());

    // The internal name is the display name trimmed, in lower case, with a hyphen for each space:
    // " Fast  Model " has two spaces inside and becomes "fast--model". A tab is not replaced.
    const struct {
        QString display;
        QString name;
    } names[] = {{QStringLiteral("My Cloud Model"), QStringLiteral("my-cloud-model")},
                 {QStringLiteral(" Fast  Model "), QStringLiteral("fast--model")},
                 {QStringLiteral("Tab\tName"), QStringLiteral("tab\tname")}};
    for (const auto &n : names)
        EXPECT_EQ(views::CustomModelForm::internalName(n.display), n.name);

    // Refusals: a plain-http remote endpoint, another scheme, a name taken in another case.
    customModels->addCustomModel(customModel(QStringLiteral("Test"), QStringLiteral("test")));
    // The spaces around the key are there on purpose: the custom form trims them, and the saved
    // model below has "sk-1". The key panel of a cloud card keeps them instead.
    form.setApiKey(QStringLiteral(" sk-1 "));
    const struct {
        QString display, endpoint;
        QStringList errors;
    } refusals[] = {
        {QStringLiteral("Remote"), QStringLiteral("http://api.example.com/v1"),
         {QStringLiteral("API endpoint must use https: plain http is accepted only for a server on this computer "
                         "(localhost), so that the key and the audio are never sent unencrypted")}},
        {QStringLiteral("Remote"), QStringLiteral("ftp://api.example.com/v1"), {"API endpoint must be an https address"}},
        {QStringLiteral("Remote"), QStringLiteral("just words"), {"API endpoint must be a valid URL"}},
        {QStringLiteral("TEST"), QStringLiteral("https://api.example.com"), {"A model with this name already exists"}},
    };
    for (const auto &r : refusals) {
        form.setDisplayName(r.display);
        form.setApiEndpoint(r.endpoint);
        form.save();
        EXPECT_TRUE(form.showingAlert()) << r.endpoint.toStdString();
        // Compares the whole list, so a refusal must give its one reason and nothing else.
        EXPECT_EQ(form.validationErrors(), r.errors);
        // Closes the alert before the next row, which otherwise could pass on the alert left by
        // this one.
        form.dismissAlert();
    }

    // A validated add is stored at the click, with the switch as it is then: closing the form
    // right after loses nothing.
    form.setDisplayName(QStringLiteral("Local Server"));
    // Plain http is accepted here because the address is on this computer; the same scheme was
    // refused above for a remote host.
    form.setApiEndpoint(QStringLiteral("http://127.0.0.1:9000/v1/audio/transcriptions"));
    form.setMultilingual(false);
    form.save();
    form.close();
    // The model added first and this one make two, so none of the refused rows was stored.
    ASSERT_EQ(customModels->customModels().size(), 2);
    const CustomCloudModel added = customModels->customModels().last();
    EXPECT_EQ(added.name(), QStringLiteral("local-server"));
    EXPECT_EQ(added.apiKey(), QStringLiteral("sk-1"));
    EXPECT_FALSE(added.isMultilingualModel());
    EXPECT_FALSE(form.isExpanded());
    EXPECT_TRUE(page.card(QStringLiteral("local-server"))) << "the list is rebuilt";

    // Editing keeps the id, excludes the model from the name test and resets the description.
    card(QStringLiteral("local-server")).edit();
    EXPECT_TRUE(form.isExpanded());
    EXPECT_TRUE(form.isEditMode());
    // The catalogue lists custom models without their keys, so the key shown here had to come from
    // the store.
    EXPECT_EQ(form.apiKey(), QStringLiteral("sk-1"));
    page.selectFilter(QStringLiteral("Local"));
    page.selectFilter(QStringLiteral("Custom"));
    EXPECT_TRUE(form.isEditMode()) << "a tab change keeps the model in edit";
    form.setDisplayName(QStringLiteral("Renamed Server"));
    form.save();
    ASSERT_EQ(customModels->customModels().size(), 2);
    // The id has to survive the edit because the key is filed in the secret store by id. A new id
    // would part the model from its key.
    EXPECT_EQ(customModels->customModels().last().id(), added.id());
    // The internal name follows the new display name, so the card is now found as
    // "renamed-server".
    EXPECT_EQ(customModels->customModels().last().name(), QStringLiteral("renamed-server"));
    EXPECT_FALSE(form.isEditMode());
    EXPECT_FALSE(page.customModelToEdit());

    // Leaving the page right after the click keeps the model.
    form.expand();
    form.setDisplayName(QStringLiteral("Kept On Leaving"));
    form.setApiEndpoint(QStringLiteral("https://api.example.com/v1/audio/transcriptions"));
    form.setApiKey(QStringLiteral("k"));
    form.save();
    // Uses this-> because the local reference hides the fixture's member of the same name. The
    // reference and the form end with the page, so the store is asked from here on.
    this->page.reset();
    ASSERT_EQ(customModels->customModels().size(), 3);
    EXPECT_EQ(customModels->customModels().last().name(), QStringLiteral("kept-on-leaving"));
}

// A custom model without its key (a backup import brings none) says so on its card until
// the user enters the key again through Edit Model; the form opens on the store's record.
TEST_F(ModelLibrary, ACustomModelWithoutItsKeySaysSoUntilTheKeyIsEnteredAgain)
{
    const CustomCloudModel kept = customModel(QStringLiteral("Kept"), QStringLiteral("kept"));
    customModels->addCustomModel(kept);
    auto &page = open();
    page.selectFilter(QStringLiteral("Custom"));
    EXPECT_FALSE(card(QStringLiteral("kept")).needsKey());
    EXPECT_EQ(card(QStringLiteral("kept")).badgeText(), QStringLiteral("Custom"));

    const CustomCloudModel imported =
        customModel(QStringLiteral("Imported"), QStringLiteral("imported")).withApiKey(QString());
    // Both models come in without a key, but the store still holds one for the id of "kept". The
    // result names the models that have none even so, which leaves just the imported one.
    const auto withoutKey = customModels->replaceCustomModels({kept.withApiKey(QString()), imported});
    EXPECT_EQ(withoutKey, QList<CustomCloudModel>{imported});
    // The models were replaced behind the page's back, so the catalogue has to be refreshed before
    // the cards are looked up.
    parts->catalogue().refreshAllAvailableModels();
    auto &needing = card(QStringLiteral("imported"));
    EXPECT_TRUE(needing.needsKey());
    EXPECT_EQ(needing.badgeText(), QStringLiteral("API Key Needed"));
    EXPECT_FALSE(card(QStringLiteral("kept")).needsKey());
    needing.setAsDefault();
    EXPECT_EQ(needing.badgeText(), QStringLiteral("API Key Needed")) << "the missing key outranks the default mark";

    card(QStringLiteral("kept")).edit();
    // The replacing list carried no key for this model, and the form still shows the old one: an
    // import without keys does not erase those already stored.
    EXPECT_EQ(page.customForm()->apiKey(), QStringLiteral("sk-custom"));
    page.customForm()->close();
    needing.edit();
    auto &form = *page.customForm();
    EXPECT_TRUE(form.apiKey().isEmpty());
    form.setApiKey(QStringLiteral("sk-entered"));
    form.save();
    // The card is looked up again because saving rebuilds the list.
    EXPECT_FALSE(card(QStringLiteral("imported")).needsKey());
    // The model was made the default while its key was missing. With the key in place that mark
    // shows at last.
    EXPECT_EQ(card(QStringLiteral("imported")).badgeText(), QStringLiteral("Default"));
    EXPECT_EQ(customModels->apiKey(imported.id()), QStringLiteral("sk-entered"));
}

TEST_F(ModelLibrary, CloudKeyIsCheckedAndStoredWithoutTouchingTheEnhancementProvider)
{
    const QString groqCheck = QStringLiteral("/openai/v1/chat/completions");
    // The answers are given in order: the first check is refused, the second accepted.
    server.on("POST", groqCheck,
              QList<ScriptedResponse>{ScriptedResponse::json(401, R"({"error":"invalid"})"),
                                      ScriptedResponse::json(200, R"({"choices":[]})")});
    // Prepares the check near the end: an entry that exists but is empty must count as no key.
    ASSERT_TRUE(secrets.writeSync(QStringLiteral("DeepgramAPIKey"), QString()).ok()); // an empty entry
    auto &page = open();
    // The provider for enhancement is another than the one whose key is entered here. Both the
    // choice in memory and the stored one are compared again after the key is saved.
    ai->setSelectedProvider(AIProvider::anthropic);
    const QString chosenProvider = settings->stringValue(QStringLiteral("selectedAIProvider"));
    page.selectFilter(QStringLiteral("Cloud"));
    auto &groq = card(QStringLiteral("whisper-large-v3-turbo"));
    auto *keys = groq.keySetup();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->entryName(), QStringLiteral("GROQAPIKey"));
    EXPECT_EQ(keys->placeholder(), QStringLiteral("Enter your Groq API key"));
    keys->load();
    // Runs the event loop once after load(), so that an answer arriving through it is in before
    // the badge is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(groq.badgeText(), QStringLiteral("Setup Required"));
    EXPECT_EQ(groq.control(), Control::configure);

    keys->toggleConfigure();
    EXPECT_TRUE(keys->isExpanded());
    keys->verify(); // an empty key does nothing
    EXPECT_EQ(server.requestCount(), 0);

    // 401: the failure line, nothing stored.
    keys->setApiKey(QStringLiteral(" gsk-1 "));
    keys->verify();
    // The check is marked as running when verify() returns; waiting for the mark to go is how the
    // tests here recognise its end.
    EXPECT_TRUE(keys->isVerifying());
    ASSERT_TRUE(waitUntil([&] { return !keys->isVerifying(); }));
    EXPECT_EQ(keys->verificationStatus(), views::CloudKeySetup::VerificationStatus::failure);
    // The key is stored after the service has accepted it, not before. Otherwise a refused key
    // would make the card look configured.
    EXPECT_FALSE(secrets.contains(QStringLiteral("GROQAPIKey")));
    EXPECT_TRUE(keys->isExpanded());

    // 200: stored as typed (spaces kept), announced, the panel closes; the provider choice stays.
    posted.clear();
    keys->verify();
    ASSERT_TRUE(waitUntil([&] { return !keys->isVerifying(); }));
    EXPECT_EQ(keys->verificationStatus(), views::CloudKeySetup::VerificationStatus::success);
    EXPECT_EQ(secrets.readSync(QStringLiteral("GROQAPIKey")).value, QStringLiteral(" gsk-1 "));
    // The key is sent with its leading space, so two blanks follow "Bearer": one from the header
    // and one from the key. The comparison leaves open what becomes of the blank at the end.
    EXPECT_TRUE(server.lastRequest().header("Authorization").startsWith("Bearer  gsk-1"));
    EXPECT_FALSE(keys->isExpanded());
    EXPECT_EQ(groq.badgeText(), QStringLiteral("Configured"));
    EXPECT_EQ(groq.control(), Control::setAsDefault);
    EXPECT_TRUE(posted.contains(QStringLiteral("aiProviderKeyChanged")));
    EXPECT_EQ(settings->stringValue(QStringLiteral("selectedAIProvider")), chosenProvider);
    EXPECT_EQ(ai->selectedProvider(), AIProvider::anthropic);

    // An empty stored entry is no key.
    auto &deepgram = card(QStringLiteral("nova-2"));
    // The entry exists since the start of the test but holds an empty text, so asking whether the
    // entry exists would not be enough.
    deepgram.keySetup()->load();
    QCoreApplication::processEvents();
    EXPECT_FALSE(deepgram.keySetup()->isConfigured());
    EXPECT_EQ(deepgram.keySetup()->verificationStatus(), views::CloudKeySetup::VerificationStatus::none);

    // Removing the current model's key lets the current model go and announces it.
    groq.setAsDefault();
    ASSERT_TRUE(groq.isCurrent());
    posted.clear();
    // The entry's removal and its announcement are awaited one after the other, since the first
    // can be done before the second has been posted.
    keys->clear();
    ASSERT_TRUE(waitUntil([&] { return !secrets.contains(QStringLiteral("GROQAPIKey")); }));
    ASSERT_TRUE(waitUntil([&] { return posted.contains(QStringLiteral("aiProviderKeyChanged")); }));
    // Without its key the model could not transcribe, so it does not stay current, neither in
    // memory nor in the settings.
    EXPECT_FALSE(parts->catalogue().currentTranscriptionModel());
    EXPECT_FALSE(settings->contains(settings::currentTranscriptionModel));
    EXPECT_EQ(groq.badgeText(), QStringLiteral("Setup Required"));
    EXPECT_EQ(keys->verificationStatus(), views::CloudKeySetup::VerificationStatus::none);
}

// A key the keyring refuses to store is not shown as saved. On a cloud model card the line
// says the keyring refused it and why, apart from a key the service rejected, and the card
// stays to be set up (the transcription client reads the keyring). A custom model saved with
// such a key is kept with it for this run: the form's alert and the card's note say it lasts
// until Talvoro quits, until a later save stores it.
TEST_F(ModelLibrary, AKeyTheKeyringRefusesIsToldAsSuchAndNotShownAsSaved)
{
    const platform::SecretStoreError locked{platform::SecretStoreError::Kind::AccessDenied,
                                            QStringLiteral("The keyring is locked")};
    const QString reason = platform::describe(locked);
    // Three checks follow for two scripted answers: the first gets 401, the second 200, and the
    // third gets the last answer again.
    server.on("POST", QStringLiteral("/openai/v1/chat/completions"),
              QList<ScriptedResponse>{ScriptedResponse::json(401, R"({"error":"invalid"})"),
                                      ScriptedResponse::json(200, R"({"choices":[]})")});
    auto &page = open();
    page.selectFilter(QStringLiteral("Cloud"));
    auto &groq = card(QStringLiteral("whisper-large-v3-turbo"));
    auto *keys = groq.keySetup();
    keys->load();
    keys->toggleConfigure();
    keys->setApiKey(QStringLiteral("gsk-1"));
    using Status = views::CloudKeySetup::VerificationStatus;
    keys->verify(); // the service says no
    ASSERT_TRUE(waitUntil([&] { return !keys->isVerifying(); }));
    EXPECT_EQ(keys->verificationStatus(), Status::failure);
    EXPECT_EQ(keys->statusMessage(), views::CloudKeySetup::rejectedMessage());
    // From here until it is taken back, the secret store fails with this error. The service
    // accepts the key at the same time, so what goes wrong below is the storing alone.
    secrets.setFailure(locked);
    keys->verify(); // the service says yes, the keyring no
    ASSERT_TRUE(waitUntil([&] { return !keys->isVerifying(); }));
    EXPECT_EQ(keys->verificationStatus(), Status::notStored);
    EXPECT_EQ(keys->statusMessage(), views::CloudKeySetup::notStoredMessage(reason));
    EXPECT_TRUE(keys->statusMessage().contains(QStringLiteral("keyring refused")));
    EXPECT_TRUE(keys->statusMessage().contains(reason));
    // A check that went well is not enough for a configured card: the key has to be in the
    // keyring, so the panel stays open as after a refusal.
    EXPECT_FALSE(keys->isConfigured());
    EXPECT_TRUE(keys->isExpanded());
    EXPECT_EQ(groq.badgeText(), QStringLiteral("Setup Required"));
    secrets.setFailure(std::nullopt);
    // The key typed at the beginning is still in the panel, so the user can try again without
    // entering it anew.
    keys->verify();
    ASSERT_TRUE(waitUntil([&] { return !keys->isVerifying(); }));
    EXPECT_EQ(keys->verificationStatus(), Status::success);
    EXPECT_TRUE(keys->isConfigured());

    // A custom model: saved, its key held for the run, and the refusal told after the form closed.
    page.selectFilter(QStringLiteral("Custom"));
    const CustomCloudModel stored = customModel(QStringLiteral("Stored"), QStringLiteral("stored"));
    customModels->addCustomModel(stored);
    // The key must have reached the keyring before the failure is switched on below. Otherwise
    // this model would be hit by it as well and could not serve as the one that is not marked.
    ASSERT_TRUE(waitUntil([&] { return secrets.contains(CustomModelManager::keyEntry(stored.id())); }));
    auto &form = *page.customForm();
    secrets.setFailure(locked);
    form.expand();
    form.setDisplayName(QStringLiteral("Team Server"));
    form.setApiEndpoint(QStringLiteral("https://team.example.com/v1/audio/transcriptions"));
    form.setApiKey(QStringLiteral("sk-team"));
    form.save();
    // The model is valid, so the form closes at the click. The keyring's refusal arrives later,
    // and the alert is awaited with the form already closed.
    EXPECT_FALSE(form.isExpanded());
    ASSERT_TRUE(waitUntil([&] { return form.showingAlert(); }));
    EXPECT_EQ(form.alertTitle(), QStringLiteral("API Key Not Saved"));
    EXPECT_EQ(form.alertMessage(), views::CustomModelForm::keyNotStoredAlert(reason));
    const CustomCloudModel team = customModels->customModels().last();
    EXPECT_EQ(customModels->apiKey(team.id()), QStringLiteral("sk-team")); // it works for this run
    EXPECT_TRUE(card(QStringLiteral("team-server")).keyNotStoredMessage().contains(reason));
    EXPECT_TRUE(card(QStringLiteral("team-server")).keyNotStoredMessage().contains(QStringLiteral("until Talvoro quits")));
    // The model whose key the keyring holds from before is not marked by the refused save.
    EXPECT_TRUE(card(QStringLiteral("stored")).keyNotStoredMessage().isEmpty());
    form.dismissAlert();
    // The title goes back with the dismissal, so a later alert about wrong input does not appear
    // under the heading of the key.
    EXPECT_EQ(form.alertTitle(), QStringLiteral("Validation Errors"));

    // The keyring works again: the model saved once more stores its key, and the note goes.
    secrets.setFailure(std::nullopt);
    card(QStringLiteral("team-server")).edit();
    // Nothing was changed in the form: saving the model with the key held for this run is enough
    // to store it.
    form.save();
    ASSERT_TRUE(waitUntil([&] { return secrets.contains(CustomModelManager::keyEntry(team.id())); }));
    // A wait of its own, because the entry can be in the keyring before the card has heard of it.
    ASSERT_TRUE(waitUntil([&] { return card(QStringLiteral("team-server")).keyNotStoredMessage().isEmpty(); }));
    EXPECT_FALSE(form.showingAlert());
}

TEST_F(ModelLibrary, ACheckKeepsItsServiceWhenTheProviderIsSwitchedMeanwhile)
{
    ScriptedResponse accepted = ScriptedResponse::json(200, R"({"access_token":"t"})");
    // Holds the answer back long enough for the provider to be switched while the check is still
    // open.
    accepted.delay = std::chrono::milliseconds(300);
    server.on("GET", QStringLiteral("/v1/auth/token"), accepted);
    auto &page = open();
    ai->setSelectedProvider(AIProvider::groq);
    auto *keys = card(QStringLiteral("nova-2")).keySetup();
    keys->setApiKey(QStringLiteral("dg-key"));
    keys->verify();
    // Waits until the server has the request, so that the switch falls into the running check and
    // not before it.
    ASSERT_TRUE(server.waitForRequests(1));
    ai->setSelectedProvider(AIProvider::openAI); // the user switches while the check runs
    ASSERT_TRUE(waitUntil([&] { return !keys->isVerifying(); }));
    EXPECT_EQ(keys->verificationStatus(), views::CloudKeySetup::VerificationStatus::success);
    // The request carries the key of the card's service in that service's own form, although
    // another provider was selected before and after.
    EXPECT_EQ(server.lastRequest().header("Authorization"), QByteArray("Token dg-key"));
    EXPECT_EQ(secrets.readSync(QStringLiteral("DeepgramAPIKey")).value, QStringLiteral("dg-key"));
    // The key is filed under the service it was checked with. Asking for the selected provider at
    // the end of the check would have put it here.
    EXPECT_FALSE(secrets.contains(QStringLiteral("OpenAIAPIKey")));
    EXPECT_EQ(ai->selectedProvider(), AIProvider::openAI);
    EXPECT_EQ(settings->stringValue(QStringLiteral("selectedAIProvider")), QStringLiteral("OpenAI"));
    EXPECT_TRUE(ai->apiKey().isEmpty()) << "the selected provider's key is not the card's";
}

TEST_F(ModelLibrary, TheVoiceActivityModelComesWithTheFirstWhisperModel)
{
    QFile silero(QStringLiteral(TALVORO_TESTDATA_DIR "/silero-v6.2.0-ggml.bin"));
    // The test needs a real model file to deliver; where the test data lacks it, the test is
    // skipped instead of failing.
    if (!silero.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no " << silero.fileName().toStdString();
    const QByteArray vad = silero.readAll();
    const QString vadPath = QStringLiteral("/resolve/main/") + VADModelManager::resourceFileName;
    // The first answer has status 200 and a web page as its body, so the status alone cannot
    // reveal it and the content has to be looked at. The second answer is the real file.
    server.on("GET", vadPath, QList<ScriptedResponse>{ScriptedResponse::text(200, "<html>not a model</html>"),
                                                      ScriptedResponse::text(200, vad)});
    // Serves the whisper files by pattern; the voice activity file has its own address above with
    // its own answers.
    server.on("GET", QStringLiteral("/resolve/main/*"), ScriptedResponse::text(200, "lmgg weights"));
    serveModelListing(server, QString(),
                      {{QStringLiteral("ggml-tiny.bin"), "lmgg weights"},
                       {QStringLiteral("ggml-base.bin"), "lmgg weights"},
                       {QStringLiteral("ggml-tiny.en.bin"), "lmgg weights"}});
    auto &page = open();
    auto &store = parts->voiceActivityModel();
    EXPECT_FALSE(store.isInstalled());

    // A body that is no ggml file never becomes the model.
    page.downloadModel(*findModel(QStringLiteral("ggml-tiny")));
    // Waits for the end of both downloads. Without the second condition the model could be missing
    // just because its fetch was still running.
    ASSERT_TRUE(waitUntil([&] { return card(QStringLiteral("ggml-tiny")).isDownloaded() && !store.isDownloading(); }));
    EXPECT_FALSE(store.isInstalled());
    // Lists files alone, so the folder with the whisper models, which lies in the same place, does
    // not count.
    EXPECT_EQ(QDir(appFolder()).entryList(QDir::Files), QStringList{}) << "no transfer file is left";

    // The next whisper download fetches it again.
    page.downloadModel(*findModel(QStringLiteral("ggml-base")));
    // The fetch starts along with the whisper download, before the event loop has run.
    EXPECT_TRUE(page.isDownloadingVoiceActivityModel());
    ASSERT_TRUE(waitUntil([&] { return store.isInstalled() && card(QStringLiteral("ggml-base")).isDownloaded(); }));
    QFile installed(store.destinationPath());
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    // Compared byte for byte: the installed file is the second answer and holds nothing of the
    // refused one.
    EXPECT_EQ(installed.readAll(), vad);
    EXPECT_EQ(store.destinationPath(), appFolder() + QLatin1Char('/') + VADModelManager::resourceFileName);

    // Once there it is not fetched again, neither with a download nor when the switch is turned on.
    const int requests = server.requestCount();
    page.downloadModel(*findModel(QStringLiteral("ggml-tiny.en")));
    // Turns the switch off first, so that turning it on is a change, which would start a fetch if
    // the model were missing.
    settings->setBool(settings::isVADEnabled, false);
    settings->setBool(settings::isVADEnabled, true);
    ASSERT_TRUE(waitUntil([&] { return card(QStringLiteral("ggml-tiny.en")).isDownloaded(); }));
    int vadRequests = 0;
    for (const auto &request : server.requests())
        vadRequests += request.path == vadPath;
    // Both requests date from before: the refused web page and the good file.
    EXPECT_EQ(vadRequests, 2);
    EXPECT_EQ(server.requestCount(), requests + 2) << "the file list and the model";
}

TEST_F(ModelLibrary, SwitchingVoiceActivityOnFetchesAMissingModel)
{
    QFile silero(QStringLiteral(TALVORO_TESTDATA_DIR "/silero-v6.2.0-ggml.bin"));
    if (!silero.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no " << silero.fileName().toStdString();
    server.on("GET", QStringLiteral("/resolve/main/") + VADModelManager::resourceFileName,
              ScriptedResponse::text(200, silero.readAll()));
    // Switched off before the page is built, so that turning it on below is a real change and the
    // one reason for a fetch.
    settings->setBool(settings::isVADEnabled, false);
    auto &page = open();
    EXPECT_FALSE(page.outputFormat()->isVoiceActivityModelInstalled());
    EXPECT_EQ(server.requestCount(), 0) << "nothing is fetched at start";
    page.outputFormat()->setVADEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return page.outputFormat()->isVoiceActivityModelInstalled(); }));
    // One request brings this model: unlike a whisper download, it does not ask for the file list
    // as well.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(ModelLibrary, TheTrayMenuFollowsThePage)
{
    putModelFile(QStringLiteral("ggml-base"));
    auto &page = open();
    QuietShell shell;
    platform::FakeLoginItem loginItem;
    settings->setString(settings::selectedLanguage, QStringLiteral("fr"));
    // Takes the language owner and the catalogue of the same controller the page uses. That shared
    // pair, not a link between page and menu, keeps the two in step.
    AppMenuBarSources sources({&parts->catalogue(), nullptr, ai.get(), nullptr, &parts->language()});
    EXPECT_EQ(settings->stringValue(settings::selectedLanguage), QStringLiteral("fr"))
        << "no current model: nothing is written";
    MenuBarView menu(sources, shell, loginItem, {});
    const auto titles = [&](const QString &submenu) {
        QStringList out;
        // The submenu is found by the part of its title before the colon: "Language" finds
        // "Language: German". If it is missing, the list comes back empty.
        if (QAction *item = menu.findAction({submenu}); item && item->menu())
            for (QAction *a : item->menu()->actions())
                out << a->text();
        return out;
    };
    ASSERT_NE(menu.findAction({QStringLiteral("Transcription Model: None")}), nullptr);
    // "fr" is stored, but without a model the menu offers English alone, just as the page does.
    EXPECT_NE(menu.findAction({QStringLiteral("Language: English (only)")}), nullptr);

    // Chosen on the page: the tray names it and offers its languages.
    card(QStringLiteral("ggml-base")).setAsDefault();
    // Runs the event loop before the menu is read, here and after the later changes on the page,
    // so that an update waiting there is carried out first.
    QCoreApplication::processEvents();
    EXPECT_NE(menu.findAction({QStringLiteral("Transcription Model: Base")}), nullptr);
    // The stored choice was kept while there was no model and counts again with a multilingual
    // one.
    EXPECT_NE(menu.findAction({QStringLiteral("Language: French")}), nullptr);
    page.language()->pick(QStringLiteral("de"));
    QCoreApplication::processEvents();
    ASSERT_NE(menu.findAction({QStringLiteral("Language: German")}), nullptr);
    EXPECT_TRUE(menu.findAction({QStringLiteral("Language"), QStringLiteral("German")})->isChecked());
    EXPECT_EQ(titles(QStringLiteral("Language")).value(0), QStringLiteral("Auto-detect"));

    // A model added on the page (a custom one) is offered at once; one removed goes.
    auto &form = *page.customForm();
    form.expand();
    form.setDisplayName(QStringLiteral("Team Server"));
    form.setApiEndpoint(QStringLiteral("https://team.example.com/v1/audio/transcriptions"));
    form.setApiKey(QStringLiteral("k"));
    form.save();
    QCoreApplication::processEvents();
    EXPECT_TRUE(titles(QStringLiteral("Transcription Model")).contains(QStringLiteral("Team Server")));
    card(QStringLiteral("team-server")).deleteModel();
    page.confirmDelete();
    QCoreApplication::processEvents();
    // The entry was present before the deletion, so an empty or missing submenu is not what makes
    // this check pass the first time.
    EXPECT_FALSE(titles(QStringLiteral("Transcription Model")).contains(QStringLiteral("Team Server")));

    // An English-only model chosen on the page turns the tray's form into English.
    putModelFile(QStringLiteral("ggml-tiny.en"));
    // The file was added after open(), so the folder is read again first and the catalogue
    // refreshed after it. In the other order the catalogue would not know the file yet.
    parts->localModels().loadAvailableModels();
    parts->catalogue().refreshAllAvailableModels();
    card(QStringLiteral("ggml-tiny.en")).setAsDefault();
    QCoreApplication::processEvents();
    EXPECT_NE(menu.findAction({QStringLiteral("Language: English (only)")}), nullptr);
    EXPECT_EQ(settings->stringValue(settings::selectedLanguage), QStringLiteral("en"));
    // Chosen in the tray, the page follows.
    card(QStringLiteral("ggml-base")).setAsDefault();
    QCoreApplication::processEvents();
    menu.findAction({QStringLiteral("Language"), QStringLiteral("Japanese")})->trigger();
    // Read straight after the click, without a turn of the event loop: the choice in the tray
    // reaches the page directly.
    EXPECT_EQ(page.language()->currentLanguageDisplayName(), QStringLiteral("Japanese"));
    // The prompt follows a choice in the tray too, because the tray hands it to the same owner as
    // the page does.
    EXPECT_EQ(settings->stringValue(settings::transcriptionPrompt), WhisperPrompt::languagePrompts().value("ja"));
}
