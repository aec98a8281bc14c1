/*
 * Draws the main window, its menus and its drop-downs over test doubles, saves pictures and checks
 * them by measuring items and looking for drawn pixels. MainWindowPages prepares data and services
 * in SetUp(), contentSources() gathers pointers to them, and the window tests build a
 * MainContentWindow from those, open a page and wait for its view before they measure. Helpers
 * walk the item tree to find drop-downs and texts that are cut off. Two tests stand apart: one
 * draws the tray menu over fixed sample rows, the other starts the built program and ends it with
 * a signal.
 */
#include "Shell/MenuBarExtra.h"
#include "Shell/MenuBarManager.h"
#include "Platform/ClipboardMessage.h"
#include "Platform/LoginItem.h"
#include "Platform/Settings.h"
#include "Views/AIModels/ModelLibraryTestSupport.h"
#include "Views/PowerMode/PowerModeViewTestSupport.h"
#include "Services/Backup/BackupTestSupport.h"
#include "Services/History/HistoryTestSupport.h"

#include "Audio/AudioDeviceManager.h"
#include "Platform/AudioSystem.h"
#include "Platform/MachineFacts.h"
#include "Support/ScriptedFileChooser.h"
#include "Platform/SystemPermissions.h"
#include "Services/AudioCleanupManager.h"
#include "Services/DictionaryManager.h"
#include "Services/RetentionSettings.h"
#include "Services/WordReplacementManager.h"
#include "Services/TalvoroCSVExportService.h"
#include "Services/TranscriptionAutoCleanupService.h"
#include "Services/TranscriptionHistory.h"
#include "Support/MainContentWindow.h"
#include "Shell/UpdaterViewModel.h"
#include "Views/MenuBarView.h"
#include "Views/Metrics/DashboardViewModel.h"
#include "Views/Settings/DataPrivacySettingsModel.h"
#include "Views/Settings/SettingsPageModel.h"
#include "Views/WindowMenuModel.h"
#include "Dictation/AudioFileTranscriptionManager.h"
#include "Dictation/DictationSession.h"
#include "Support/ProcessSignals.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace talvoro;

namespace {

// "Transcribe Audio" becomes "transcribe-audio". The result names pictures and is also the page
// part of the drop-down test's keys, such as "ai-models/languagePicker".
QString fileNameFor(QString title)
{
    return title.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

// Menu rows as the tray shows them, for the pictures.
class SampleSources : public MenuBarSources {
public:
    // The order counts: currentTranscriptionModel() takes the entry at index 1, so "Parakeet V3"
    // is the current one.
    QList<MenuChoice> usableModels() const override
    {
        return {
            {"1", "Whisper Base (English)", {}}, {"2", "Parakeet V3", {}}, {"3", "Groq Whisper Large v3 Turbo", {}}};
    }
    std::optional<MenuChoice> currentTranscriptionModel() const override { return usableModels()[1]; }
    // This and the other setters ignore their argument: the tray test draws the menus and chooses
    // nothing, so every answer stays constant.
    void setDefaultTranscriptionModel(const QString &) override {}
    bool isEnhancementEnabled() const override { return true; }
    void setEnhancementEnabled(bool) override {}
    QList<MenuChoice> prompts() const override
    {
        return {{"a", "Default", "checkmark.seal.fill"},
                {"b", "Email", "envelope.fill"},
                {"c", "Chat", "bubble.left.fill"}};
    }
    // The id of the first row of prompts(), "Default"; an id outside that list would leave no row
    // to mark.
    std::optional<QString> selectedPromptId() const override { return QStringLiteral("a"); }
    void setActivePrompt(const QString &) override {}
    bool useClipboardContext() const override { return true; }
    void setUseClipboardContext(bool) override {}
    bool useScreenCaptureContext() const override { return false; }
    void setUseScreenCaptureContext(bool) override {}
    // The selected provider below has to be one of these, and the current model one of
    // availableModels(), for the menus to have a row that matches.
    QStringList connectedProviders() const override { return {"GROQ", "Anthropic", "Ollama"}; }
    QString selectedProvider() const override { return QStringLiteral("Anthropic"); }
    void setSelectedProvider(const QString &) override {}
    QStringList availableModels() const override { return {"claude-sonnet-4-0", "claude-3-5-haiku-latest"}; }
    QString currentModel() const override { return QStringLiteral("claude-sonnet-4-0"); }
    void selectModel(const QString &) override {}
    LanguageMenuItem languageItem() const override
    {
        return {LanguageMenuItem::Kind::choices, "English", "en", {{"auto", "Auto-detect", {}}, {"en", "English", {}}}};
    }
    void selectLanguage(const QString &) override {}
    void retryLastTranscription() override {}
    void copyLastTranscription() override {}
};

// Both answers are yes, so the setup counts as complete. A test that wants the Dashboard's
// checklist sets the setup source to null instead.
class ReadySetup final : public SetupSource {
public:
    bool hasTranscriptionModel() const override { return true; }
    bool hasDictationHotkey() const override { return true; }
};

class NoSupport final : public views::SupportActions {
public:
    void openSupportEmail() override {}
    bool copySystemInfoToClipboard() override { return true; }
};

// The main content over the doubles the page tests use, so that every page shows its own
// content: a few days of dictations in the store, two microphones, a Power Mode world with
// keys for three providers, the model library of a dictation controller, and the Settings
// page of one installation with its retention services.
struct MainWindowPages : talvoro::testing::ModelLibraryFixture {
    talvoro::testing::ScriptedFileChooser savePanel;
    // The pointers from here on are null until SetUp() fills them. Each object is declared after
    // the members it refers to, such as the exporter after savePanel and the clean-up services
    // after retention, so destruction in reverse order removes users before what they use.
    std::unique_ptr<TranscriptionHistory> history;
    std::unique_ptr<TalvoroCSVExportService> exporter;
    platform::FakeSystemPermissions permissions;
    platform::FakeMachineFacts machine;
    NoSupport support;
    ReadySetup setup;
    std::unique_ptr<views::MetricsSources> metrics;
    std::unique_ptr<AudioTranscriptionManager> files;
    platform::FakeAudioSystem audio;
    std::unique_ptr<AudioDeviceManager> devices;
    powermodetest::PowerModeWorld powerModes;
    std::unique_ptr<views::PowerModeServices> powerModeServices;
    backuptest::Installation installation;
    std::unique_ptr<RetentionSettings> retention;
    std::unique_ptr<DictionaryManager> dictionary;
    std::unique_ptr<WordReplacementManager> replacementRules;
    std::unique_ptr<TranscriptionAutoCleanupService> transcriptCleanup;
    std::unique_ptr<AudioCleanupManager> recordingCleanup;
    std::unique_ptr<DataPrivacySources> privacy;
    std::unique_ptr<SettingsPageModel> settingsPage;

    void SetUp() override
    {
        // The base fixture has to be set up and opened before anything else, since the store,
        // settings, clock, center and dictation parts used below belong to it.
        ModelLibraryFixture::SetUp();
        open();
        permissions.accessibility = permissions.screenCapture = true;
        const QStringList texts{
            "Please send the quarterly report to the client before Monday and copy the team.",
            "Reminder to book the hotel for the design review next week.",
            "The release is blocked on the payment bug; we need a fix and a review by tomorrow."};
        // Twelve dictations, each of the three texts four times. Record i is 5 * i + 1 hours old,
        // so they run from 1 hour to 56 hours back and spread over several days; the durations run
        // from 6 to 17. Ages are counted from the fixture's clock, not from the real time.
        for (int i = 0; i < 12; ++i) {
            auto record = talvoro::testing::historyRecord(texts.at(i % texts.size()), clock.now().addSecs(-3600 * (5 * i + 1)));
            record->setDuration(6.0 + i);
            record->setTranscriptionModelName(QStringLiteral("ggml-base.en"));
            record->setTranscriptionDuration(0.6);
            store->mainContext().insert(record);
        }
        // Saved before the history and the metrics are built on the same context. A fatal failure
        // in SetUp() keeps the test body from running at all.
        ASSERT_TRUE(store->mainContext().save());
        // One folder, the one the dictation session names, serves the history and both clean-up
        // services, so that they all speak of the same recordings.
        const QString recordings = parts->session().recordingsDirectory();
        history = std::make_unique<TranscriptionHistory>(store->mainContext(), recordings);
        exporter = std::make_unique<TalvoroCSVExportService>(savePanel);
        metrics = std::make_unique<views::MetricsSources>(views::MetricsSources{store->mainContext(), clock, machine, support});
        files = std::make_unique<AudioTranscriptionManager>(fileParts());
        // Both microphones and the default are in place before the device manager is built over
        // the audio system. The default is named by the id its device was added with, 4 for the
        // headset.
        audio.addDevice({4, QStringLiteral("usb-headset"), QStringLiteral("USB Headset")}, false);
        audio.addDevice({5, QStringLiteral("desk-mic"), QStringLiteral("Desk Microphone")}, false);
        audio.setDefaultInput(4);
        devices = std::make_unique<AudioDeviceManager>(audio, *settings, center);
        powerModeServices = std::make_unique<views::PowerModeServices>(powerModes.services());
        retention = std::make_unique<RetentionSettings>(*settings);
        dictionary = std::make_unique<DictionaryManager>(*settings, clock);
        replacementRules = std::make_unique<WordReplacementManager>(*settings);
        transcriptCleanup = std::make_unique<TranscriptionAutoCleanupService>(*retention, center, clock, recordings);
        recordingCleanup = std::make_unique<AudioCleanupManager>(*retention, clock, recordings);
        privacy = std::make_unique<DataPrivacySources>(
            DataPrivacySources{*retention, *transcriptCleanup, *recordingCleanup, store->mainContext()});
        // The list below is positional, so it has to keep the order of the fields in
        // SettingsPageModel::Sources. The file chooser is the fixture's savePanel, which the
        // exporter uses too; the rest comes from the installation.
        auto &app = installation;
        settingsPage = std::make_unique<SettingsPageModel>(SettingsPageModel::Sources{
            *app.settings, app.shortcuts, app.loginItem, app.center, savePanel, *app.hotkeys, app.sound,
            app.media, app.playback, app.powerModes, *app.service, app.app, app.paste, app.experimental,
                             app.hasCompletedOnboarding, app.powerModeUIFlag});
    }

    // Call it after SetUp(). The result holds bare pointers into the fixture, so a window built
    // from it must not outlive the test. Tests may change their copy first, for example to remove
    // the setup or to add a window menu.
    testsupport::PageSources contentSources()
    {
        testsupport::PageSources sources{center, *settings, permissions, &setup, history.get(), exporter.get(), &clock};
        // The local variable hides the base fixture's member of the same name, which this->
        // reaches.
        sources.modelLibrary = this->sources.get();
        sources.dictionary = dictionary.get();
        sources.wordReplacements = replacementRules.get();
        sources.metrics = metrics.get();
        sources.powerMode = powerModeServices.get();
        // The Enhancement page shares these two services with the Power Mode world, so a test
        // changes that page's provider through powerModes.ai.
        sources.enhancement = powerModes.enhancement.get();
        sources.ai = powerModes.ai.get();
        sources.fileTranscription = files.get();
        sources.openPanel = &openPanel;
        sources.audioDevices = devices.get();
        sources.dataPrivacy = privacy.get();
        sources.settingsPage = settingsPage.get();
        return sources;
    }
};

} // namespace

// Renders the main window on every page, each over its page's sources, into
// build/screenshots/ and checks the layout there: the sidebar column 200 wide at the leading
// edge, the page beside it, the page's own view in it (no placeholder).
TEST_F(MainWindowPages, MainWindowOnEveryPage)
{
    // Renders through the whole path, from the sources over the QML items to the grabbed pixels,
    // so a page that loads but draws nothing fails as well.
    testsupport::MainContentWindow window(contentSources());
    ASSERT_TRUE(window.show({1100, 780}));
    QQuickView &view = window.view;
    ContentViewModel *model = &window.content;
    ASSERT_TRUE(shelltest::waitFor([&] { return model->active(); }));
    // The window is held at the content's minimum size.
    EXPECT_EQ(view.minimumWidth(), ContentViewModel::minimumWidth);
    EXPECT_EQ(view.minimumHeight(), ContentViewModel::minimumHeight);

    // Found by its objectName, as are the other items in these tests; renaming one in the QML
    // makes its test fail.
    auto *sidebar = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("sidebarColumn"));
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->width(), ContentViewModel::sidebarWidth);
    EXPECT_EQ(sidebar->x(), 0);

    // A text of each page's own content.
    const QHash<QString, QString> pageTexts{
        {QStringLiteral("Dashboard"), QStringLiteral("Words Dictated")},
        {QStringLiteral("Transcribe Audio"), QStringLiteral("Drop audio or video file here")},
        {QStringLiteral("History"),
         QStringLiteral("Please send the quarterly report to the client before Monday and copy the team.")},
        {QStringLiteral("AI Models"), QStringLiteral("Base (English)")},
        {QStringLiteral("Enhancement"), QStringLiteral("Enable Enhancement")},
        {QStringLiteral("Power Mode"), QStringLiteral("No Power Modes Yet")},
        {QStringLiteral("Permissions"), QStringLiteral("App Permissions")},
        {QStringLiteral("Audio Input"), QStringLiteral("Input Mode")},
        {QStringLiteral("Dictionary"), QStringLiteral("Dictionary Settings")},
        {QStringLiteral("Settings"), QStringLiteral("Talvoro Shortcuts")},
    };
    const QString folder = imagecheck::screenshotFolder();
    QImage previousDetail;
    for (const QString &page : ContentViewModel::pageTitles()) {
        model->setCurrentPage(page);
        // Lets the page change take effect before the page's view is looked up; the lookup is
        // repeated for each page rather than kept from the one before.
        shelltest::drainEvents();
        auto *detail = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("detailView"));
        ASSERT_NE(detail, nullptr);
        // Its own view: a page over its sources, never the placeholder of a page without them.
        ASSERT_TRUE(shelltest::waitFor([&] { return detail->property("status").toInt() == 1; })) << page.toStdString();
        EXPECT_FALSE(detail->property("source").toUrl().fileName().contains(QStringLiteral("Placeholder")))
            << page.toStdString() << ": " << detail->property("source").toUrl().toString().toStdString();
        // Mapped to the scene because x() is relative to the parent item. The page may not reach
        // under the sidebar.
        EXPECT_GE(detail->mapToScene(QPointF(0, 0)).x(), ContentViewModel::sidebarWidth);
        const QImage image = view.grabWindow();
        ASSERT_FALSE(image.isNull()) << page.toStdString();
        // The picture shows this page: the sidebar entry's title and the page's own content
        // are drawn, and the page area differs from the page before it.
        auto *entry = imagecheck::findNamed(view.rootObject(), QStringLiteral("sidebarEntry:") + page);
        if (entry)
            EXPECT_TRUE(imagecheck::hasInk(image, imagecheck::sceneRect(entry))) << page.toStdString();
        else
            EXPECT_EQ(page, QStringLiteral("Power Mode")); // listed only while its flag is on
        // Cropping moves the origin: 0,0 in pageArea is the page's own top left corner, which is
        // why the check below takes its upper half from 0,0.
        const QImage pageArea = image.copy(imagecheck::sceneRect(detail));
        // Every page starts at the top; a page of one line (a placeholder) leaves too little ink
        // in the whole area for grey-scale antialiased text.
        EXPECT_TRUE(imagecheck::hasInk(pageArea, QRect(0, 0, pageArea.width(), pageArea.height() / 2)))
            << page.toStdString();
        // A page added to pageTitles() needs its own entry in pageTexts, or this check has nothing
        // to look for.
        const QString shown = pageTexts.value(page);
        auto *text = imagecheck::findText(detail, shown);
        EXPECT_NE(text, nullptr) << page.toStdString() << ": " << shown.toStdString();
        if (text)
            EXPECT_TRUE(imagecheck::hasInk(image, imagecheck::sceneRect(text))) << page.toStdString();
        // If the page had not changed, two turns would give the same picture. On the first turn
        // the comparison is with a null image, which differs from a grabbed one.
        EXPECT_NE(pageArea, previousDetail) << page.toStdString();
        previousDetail = pageArea;
        // For example main-window-audio-input.png in the screenshot folder.
        EXPECT_TRUE(image.save(folder + QStringLiteral("/main-window-") + fileNameFor(page) + QStringLiteral(".png")));
    }
}

// In a tiling desktop's column (423 pixels, a third of a 1280-pixel screen, which sway gives
// whatever minimum the window asks for) the sidebar shows its icons only and every page
// reflows: nothing is cut at the right edge. Pictures: build/screenshots/narrow-<page>.png.
TEST_F(MainWindowPages, EveryPageReflowsInATiledColumn)
{
    testsupport::MainContentWindow window(contentSources());
    // Sized as the tiling desktop sizes it, not as the test server's window manager (which
    // fills the screen with every window) would.
    window.view.setFlags(Qt::Window | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    // Shown wide first, so that the resize below takes a running window through the change to the
    // compact sidebar, and the end of the test takes it back.
    ASSERT_TRUE(window.show({1100, 780}));
    QQuickView &view = window.view;
    ContentViewModel *model = &window.content;
    ASSERT_TRUE(shelltest::waitFor([&] { return model->active(); }));
    view.resize(423, 780);
    // The window system may apply a resize later, so both the window and the sidebar are waited
    // for before any page is measured.
    ASSERT_TRUE(shelltest::waitFor([&] { return view.width() == 423; })) << view.width();
    auto *sidebar = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("sidebarColumn"));
    ASSERT_TRUE(shelltest::waitFor([&] { return sidebar->width() == ContentViewModel::compactSidebarWidth; }))
        << sidebar->width() << " in " << view.rootObject()->width() << " compact " << view.rootObject()->property("compact").toBool();
    for (const QString &page : ContentViewModel::pageTitles()) {
        SCOPED_TRACE(page.toStdString());
        model->setCurrentPage(page);
        shelltest::drainEvents();
        auto *detail = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("detailView"));
        ASSERT_NE(detail, nullptr);
        ASSERT_TRUE(shelltest::waitFor([&] { return detail->property("status").toInt() == 1; }));
        shelltest::drainEvents();
        // Stricter than in the wide window: the page has to begin exactly where the compact
        // sidebar ends, with neither a gap nor an overlap.
        EXPECT_EQ(imagecheck::sceneRect(detail).left(), ContentViewModel::compactSidebarWidth);
        QStringList cut;
        imagecheck::collectCutOff(detail, QRectF(0, 0, view.width(), view.height()), cut);
        // The list holds one description for each item found, so a failure names everything that
        // is cut on the page at once.
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        window.capture(QStringLiteral("narrow-") + fileNameFor(page));
        // The Power Mode editor too, as Add Power Mode opens it.
        if (page == u"Power Mode") {
            auto *add = imagecheck::findNamed(detail, QStringLiteral("addPowerModeButton"));
            ASSERT_NE(add, nullptr);
            // A real click through the window, at the button's centre in scene coordinates, so the
            // button has to be within view even at this width.
            QTest::mouseClick(&view, Qt::LeftButton, {}, imagecheck::sceneRect(add).center());
            QQuickItem *editor = nullptr;
            ASSERT_TRUE(shelltest::waitFor([&] {
                // The editor appears only after the click, so the lookup is repeated until it
                // succeeds; the assignment inside the condition leaves the pointer set for the
                // checks that follow.
                return (editor = imagecheck::findNamed(detail, QStringLiteral("configurationView"))) != nullptr;
            }));
            shelltest::drainEvents();
            // Emptied so that the editor's check does not report the page's findings a second
            // time.
            cut.clear();
            imagecheck::collectCutOff(editor, QRectF(0, 0, view.width(), view.height()), cut);
            EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
            window.capture(QStringLiteral("narrow-power-mode-editor"));
            // Leaves the editor before the loop moves on to the next page.
            QTest::keyClick(&view, Qt::Key_Escape);
        }
    }
    // Wide again, the sidebar has its titles back.
    view.resize(1100, 780);
    EXPECT_TRUE(shelltest::waitFor([&] { return sidebar->width() == ContentViewModel::sidebarWidth; }));
}

// A copy of the last transcription (from the tray or a shortcut) is confirmed at the top right
// of the page the main window shows: green, or red when the clipboard refused it; 2 s later
// it is gone.
TEST_F(MainWindowPages, TheMainWindowConfirmsACopyOfTheLastTranscription)
{
    testsupport::PageSources sources = contentSources();
    // contentSources() leaves the dictation out; the confirmation needs it, since the copies are
    // reported through the session.
    sources.dictation = &parts->session();
    testsupport::MainContentWindow window(sources);
    ASSERT_TRUE(window.show({1100, 780}));
    ASSERT_NE(window.openPage(QStringLiteral("History"), QStringLiteral("historyView")), nullptr);
    // Looked up in two steps because the caption's name is not unique: the History page has a
    // clipboardMessageCaption of its own inside historyClipboardMessage. This one belongs to the
    // window.
    QQuickItem *caption = imagecheck::findNamed(
        imagecheck::findNamed(window.view.rootObject(), QStringLiteral("contentClipboardMessage")),
        QStringLiteral("clipboardMessageCaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_FALSE(caption->isVisible());
    // The clock stands still between the two turns, so the refusal is reported while the first
    // confirmation is still due to show and has to take its place.
    for (const bool copied : {true, false}) {
        SCOPED_TRACE(copied ? "copied" : "refused");
        parts->session().reportCopy(copied);
        // Full opacity matters: a caption still fading in would be too pale for the colour count
        // below.
        ASSERT_TRUE(shelltest::waitFor([&] { return caption->isVisible() && caption->opacity() == 1.0; }));
        const QString text = copied ? platform::ClipboardMessage::copiedText() : platform::ClipboardMessage::failedText();
        const QImage image = window.capture(copied ? QStringLiteral("main-window-copy-message")
                                                   : QStringLiteral("main-window-copy-failed-message"),
                                            {text}, 10);
        const QRect area = imagecheck::sceneRect(caption);
        auto *detail = window.view.rootObject()->findChild<QQuickItem *>(QStringLiteral("detailView"));
        const QRect page = imagecheck::sceneRect(detail);
        EXPECT_TRUE(page.contains(area));
        // The whole caption lies in the right half of the page, as its left edge is past the
        // centre.
        EXPECT_GT(area.left(), page.center().x());
        // Under History's search field, where the page's own confirmations stand, not over it.
        auto *search = imagecheck::findNamed(detail, QStringLiteral("searchField"));
        ASSERT_NE(search, nullptr);
        EXPECT_GT(area.top(), imagecheck::sceneRect(search).bottom());
        // Together with the check before, the caption's top lies less than 60 pixels below the
        // search field.
        EXPECT_LT(area.top(), imagecheck::sceneRect(search).bottom() + 60);
        int tinted = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                // A pixel counts when its colour leads by a clear margin. (60, 180, 90) counts as
                // green because 180 exceeds both 100 and 130; a grey such as (128, 128, 128)
                // counts for neither. Red needs a wider lead over green, so an orange like (230,
                // 180, 60) is not taken for red.
                const QColor c = image.pixelColor(x, y);
                tinted += copied ? (c.green() > c.red() + 40 && c.green() > c.blue() + 40)
                                 : (c.red() > c.green() + 60 && c.red() > c.blue() + 40);
            }
        // More than 20 pixels, so that a few stray ones at the edges of letters are not enough.
        EXPECT_GT(tinted, 20);
    }
    // The time shown runs on the fixture's clock, but the hiding that follows is waited for in
    // real time, as it passes through the running window.
    clock.advance(platform::ClipboardMessage::shownFor);
    EXPECT_TRUE(shelltest::waitFor([&] { return !caption->isVisible(); }));
}

// Without a tray the window offers the tray's Settings, Help and Support and Quit in a menu at
// the top of the sidebar, and the Dashboard's hint points there; with a tray it points at the tray.
TEST_F(MainWindowPages, WindowMenuStandsInForTheTrayWithoutOne)
{
    for (const bool tray : {false, true}) {
        SCOPED_TRACE(tray ? "with a tray" : "without a tray");
        int quits = 0;
        int helps = 0;
        // The callbacks are, in order, whether there is a tray, quit and help. No way to watch the
        // tray is given, so its state is fixed for the turn; WindowMenuFollowsTheTrayWhileRunning
        // covers the changes.
        WindowMenuModel menu({[tray] { return tray; }, [&] { ++quits; }, [&] { ++helps; }});
        auto sources = contentSources();
        sources.setup = nullptr; // the Dashboard shows its checklist with the hint
        sources.windowMenu = &menu;
        // A new window in each turn. It is declared after the menu it points at, so it is
        // destroyed first.
        testsupport::MainContentWindow window(sources);
        ASSERT_TRUE(window.show({1100, 780}));
        auto *hint = window.openPage(QStringLiteral("Dashboard"), QStringLiteral("setupHelpHint"));
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->property("text").toString().contains(QStringLiteral("tray menu")), tray)
            << hint->property("text").toString().toStdString();
        auto *button = imagecheck::findNamed(window.view.rootObject(), QStringLiteral("windowMenuButton"));
        ASSERT_NE(button, nullptr);
        // The button exists in both cases and only its visibility differs, which is why it is
        // looked up before the turn with a tray ends.
        EXPECT_EQ(button->isVisible(), !tray);
        if (tray)
            continue;
        window.capture(QStringLiteral("main-window-without-tray"));
        // The button sits in the sidebar's header, clear of the application's name.
        auto *header = imagecheck::findNamed(window.view.rootObject(), QStringLiteral("sidebarHeader"));
        ASSERT_NE(header, nullptr);
        EXPECT_TRUE(imagecheck::sceneRect(header).contains(imagecheck::sceneRect(button).center()));
        auto *name = imagecheck::findText(header, QStringLiteral("Talvoro"));
        ASSERT_NE(name, nullptr);
        EXPECT_FALSE(imagecheck::sceneRect(name).intersects(imagecheck::sceneRect(button)));
        // Each entry, clicked in the opened menu, does what the tray's entry does.
        const auto choose = [&](const QString &entry) {
            // The menu is opened anew for each entry.
            QTest::mouseClick(&window.view, Qt::LeftButton, {}, imagecheck::sceneRect(button).center());
            QQuickItem *item = nullptr;
            EXPECT_TRUE(shelltest::waitFor([&] {
                // Searched from the window's content item, not from the root object, because Qt
                // Quick Controls places popups in an overlay beside the root object.
                item = imagecheck::findNamed(window.view.contentItem(), QStringLiteral("windowMenu:") + entry);
                // Waits until the opening animation is over, so that the click does not meet an
                // entry still fading in.
                return item && item->isVisible() && item->opacity() == 1;
            })) << entry.toStdString();
            if (entry == QStringLiteral("Quit Talvoro"))
                window.capture(QStringLiteral("main-window-menu"), {QStringLiteral("Help and Support")});
            // The failed expectation above does not stop the lambda, so the pointer may still be
            // null here.
            if (item)
                QTest::mouseClick(&window.view, Qt::LeftButton, {}, imagecheck::sceneRect(item).center());
            shelltest::drainEvents();
        };
        choose(QStringLiteral("Help and Support"));
        EXPECT_EQ(helps, 1);
        choose(QStringLiteral("Settings"));
        // Settings has no callback of its own: the entry is handled inside the window, by changing
        // the page.
        EXPECT_EQ(window.content.currentPage(), QStringLiteral("Settings"));
        choose(QStringLiteral("Quit Talvoro"));
        EXPECT_EQ(quits, 1);
        // Counted again to show that Quit did not set off Help and Support as well.
        EXPECT_EQ(helps, 1);
    }
}

// The menus are grabbed without being opened on a screen, so neither a tray nor a window is
// needed. The rows come from SampleSources, whose answers do not change between runs.
TEST(Screenshots, TrayMenuAndItsSubmenus)
{
    auto settings = platform::Settings::makeInMemory();
    platform::RecordingActivation activation;
    platform::NotificationCenter center;
    platform::ManualClock clock;
    UpdaterViewModel updater(*settings, std::make_unique<shelltest::FakeUpdater>());
    MenuBarManager manager(*settings, activation, center, clock, &updater, [] { return nullptr; });
    platform::FakeLoginItem loginItem;
    SampleSources sources;
    MenuBarShellAdapter shell(manager, updater);
    MenuBarView view(sources, shell, loginItem, {{}, {}, [] {}});

    const QString folder = imagecheck::screenshotFolder();
    const auto save = [&](QMenu *menu, const QString &name) {
        // The menu has not been shown, so it has had no occasion to take on its style and size;
        // both steps are needed before it is grabbed.
        menu->ensurePolished();
        menu->adjustSize();
        const QPixmap picture = menu->grab();
        EXPECT_FALSE(picture.isNull()) << name.toStdString();
        EXPECT_GT(picture.height(), 0);
        // Rows were drawn, not only the menu's background.
        const QImage drawn = picture.toImage();
        EXPECT_TRUE(imagecheck::hasInk(drawn, drawn.rect())) << name.toStdString();
        EXPECT_TRUE(picture.save(folder + QStringLiteral("/") + name + QStringLiteral(".png")));
    };
    save(view.menu(), QStringLiteral("tray-menu"));
    // The submenus are looked up by these texts, so they have to match the tray menu's entries
    // exactly. "AI Provider" is saved as tray-menu-ai-provider.png.
    for (const char *submenu : {"Transcription Model", "Prompt", "AI Provider", "AI Model", "Language", "Additional"})
        save(view.findAction({QString::fromLatin1(submenu)})->menu(),
             QStringLiteral("tray-menu-") + fileNameFor(QString::fromLatin1(submenu)));
}

// The program runs on with its main content shown, with a display and without one.
TEST(Program, RunsOnWithAndWithoutADisplay)
{
    const QByteArray display = qgetenv("DISPLAY");
    // The values useDisplay takes: the run without a display is always made, the one with it only
    // when DISPLAY is set and not empty.
    QList<bool> withDisplay{false};
    if (!display.isEmpty())
        withDisplay.append(true);
    for (bool useDisplay : withDisplay) {
        // A fresh folder for each run, holding settings, data and cache, so that the program
        // neither reads nor changes those of the person running the tests. It is declared before
        // the process and so removed after it.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        {
            // The block destroys the store before the program opens the same file. The path begins
            // with "config", the folder passed as XDG_CONFIG_HOME below, so that the program finds
            // the file.
            auto settings = platform::Settings::makeFileStore(
                home.filePath(QStringLiteral("config/com.tamsek.talvoro/settings.json")));
            // Marked as done so that the program starts into its main content rather than the
            // onboarding.
            settings->setBool(QStringLiteral("hasCompletedOnboarding"), true);
        }
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        // The loop below learns from the standard error that the start-up is over, so the log has
        // to go there.
        env.insert(QStringLiteral("TALVORO_LOG_STDERR"), QStringLiteral("1"));
        // Qt needs a platform plugin that works without a display; with "offscreen" it draws into
        // memory.
        if (!useDisplay) {
            env.remove(QStringLiteral("DISPLAY"));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TALVORO_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        // Its start-up is over (the main content built, the dictation keys watched) and it runs.
        QString errors;
        QElapsedTimer waited;
        waited.start();
        // Ends on the message, on the program's exit or after 30 seconds. The two assertions that
        // follow tell these apart: the first fails if the program ended, the second if the message
        // did not come in time.
        while (!errors.contains(QStringLiteral("Watching the dictation keys")) &&
               program.state() == QProcess::Running && waited.elapsed() < 30000) {
            program.waitForReadyRead(100);
            // Collected over all the reads, because the message may arrive split between two of
            // them.
            errors += QString::fromUtf8(program.readAllStandardError());
        }
        ASSERT_EQ(program.state(), QProcess::Running)
            << (useDisplay ? "with" : "without") << " a display: " << errors.toStdString();
        ASSERT_TRUE(errors.contains(QStringLiteral("Watching the dictation keys"))) << errors.toStdString();
        // The program has to catch the signal and finish by itself: an exit code of 0 within ten
        // seconds is expected.
        talvoro::testing::signalProgram(program, SIGTERM);
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    }
}

namespace {

// The visible drop-downs under `root`, in the item tree's order.
void collectDropDowns(QQuickItem *root, QList<QQuickItem *> &boxes)
{
    // A hidden item ends the walk for its whole branch, since isVisible() is false for the
    // children of a hidden item too.
    if (!root || !root->isVisible())
        return;
    // Matched by class name through the meta-object, which needs no private Qt header and also
    // finds types derived in QML. A box with no width is not counted.
    if (root->inherits("QQuickComboBox") && root->width() > 0) {
        boxes.append(root);
        // The items inside a drop-down are not searched; they are its own parts.
        return;
    }
    for (QQuickItem *child : root->childItems())
        collectDropDowns(child, boxes);
}

// Opens the drop-down's list, checks that each entry in view draws its name, saves the picture
// as build/screenshots/<name>.png and closes the list again; returns the names shown.
QStringList openAndCheckDropDown(testsupport::MainContentWindow &window, QQuickItem *box, const QString &name)
{
    QStringList names;
    auto *popup = box->property("popup").value<QObject *>();
    // An expectation and an early return rather than an assertion, because the fatal assertions of
    // GoogleTest cannot be used in a function that returns a value.
    EXPECT_NE(popup, nullptr) << name.toStdString();
    if (!popup)
        return names;
    const int count = box->property("count").toInt();
    // Opened by its method rather than by a click, so that a drop-down scrolled out of the window
    // can be checked as well.
    QMetaObject::invokeMethod(popup, "open");
    EXPECT_TRUE(shelltest::waitFor([&] { return popup->property("opened").toBool(); })) << name.toStdString();
    auto *list = popup->property("contentItem").value<QQuickItem *>();
    EXPECT_NE(list, nullptr) << name.toStdString();
    if (!list)
        return names;
    // A list view's own contentItem is the parent of its rows; the popup's contentItem is the view
    // around it.
    auto *rows = list->property("contentItem").value<QQuickItem *>();
    // Waits until the list holds as many entries as the drop-down reports, so that the rows are
    // not read too early.
    EXPECT_TRUE(shelltest::waitFor([&] { return list->property("count").toInt() == count && rows; }))
        << name.toStdString() << ": " << list->property("count").toInt() << " of " << count;
    shelltest::drainEvents();
    const QImage image = window.capture(name);
    const QRect shown = imagecheck::sceneRect(list);
    int drawn = 0;
    // The rows' parent may hold other items too, such as a highlight, so only visible delegates
    // count.
    for (QQuickItem *row : rows->childItems()) {
        if (!row->isVisible() || !row->inherits("QQuickItemDelegate"))
            continue;
        const QRect area = imagecheck::sceneRect(row);
        // One pixel of tolerance allows for rounding. A longer list, such as the languages, has
        // rows beyond the visible part, which cannot be found in the picture.
        if (area.top() < shown.top() - 1 || area.bottom() > shown.bottom() + 1)
            continue; // scrolled out of the list's view
        // The row's own index is used because the order of the child items need not be the order
        // of the entries.
        const int index = row->property("index").toInt();
        const QString text = row->property("text").toString();
        QString expected;
        // textAt() asks the drop-down itself for the name, so the row is compared with the box's
        // view of the entry, whichever kind of model fills it.
        QMetaObject::invokeMethod(box, "textAt", Q_RETURN_ARG(QString, expected), Q_ARG(int, index));
        EXPECT_FALSE(text.isEmpty()) << name.toStdString() << ": entry " << index;
        if (!expected.isEmpty()) // a row may add a note after the name
            EXPECT_TRUE(text.startsWith(expected)) << name.toStdString() << ": entry " << index << " \""
                                                   << text.toStdString() << "\", not \"" << expected.toStdString() << "\"";
        auto *label = row->property("contentItem").value<QQuickItem *>();
        // The text the row holds and the text its label displays are separate properties; a custom
        // label could show something else or nothing.
        EXPECT_TRUE(label && label->property("text").toString() == text) << name.toStdString();
        EXPECT_TRUE(label && imagecheck::hasInk(image, imagecheck::sceneRect(label), 10))
            << name.toStdString() << ": entry " << index << " \"" << text.toStdString() << "\" is not drawn";
        names << text;
        ++drawn;
    }
    // An empty drop-down may draw nothing, but one with entries has to draw at least one row.
    EXPECT_EQ(drawn > 0, count > 0) << name.toStdString();
    QMetaObject::invokeMethod(popup, "close");
    // Waits until the list is gone, so that it does not cover the next drop-down or its picture.
    EXPECT_TRUE(shelltest::waitFor([&] { return !popup->property("visible").toBool(); })) << name.toStdString();
    return names;
}

} // namespace

// Every drop-down of every page, and of the Power Mode editor, opens onto the names of its
// entries, whatever kind of list fills it: a list of entries (the languages), of strings, or a
// model with roles. Pictures: build/screenshots/drop-down-<page>-<picker>.png.
TEST_F(MainWindowPages, EveryDropDownOpensOntoTheNamesOfItsEntries)
{
    // Multilingual models, so that both language pickers show.
    for (const TranscriptionModel &each : parts->catalogue().allAvailableModels())
        if (each.name() == u"ggml-large-v3-turbo")
            parts->catalogue().setDefaultTranscriptionModel(each);
    // Confirms that the loop found the model: had the catalogue no such name, the default would
    // simply have stayed as it was.
    ASSERT_EQ(parts->catalogue().currentTranscriptionModelName(), QStringLiteral("ggml-large-v3-turbo"));
    powerModes.models.set({powermodetest::model(QStringLiteral("whisper-large-v3-turbo")),
                           powermodetest::model(QStringLiteral("base-en"), false)});
    powerModes.models.current = powerModes.models.all.first();
    testsupport::MainContentWindow window(contentSources());
    ASSERT_TRUE(window.show({1100, 780}));
    QQuickView &view = window.view;
    ASSERT_TRUE(shelltest::waitFor([&] { return window.content.active(); }));
    QHash<QString, QStringList> opened; // "<page>/<picker>": the names shown
    const auto checkAll = [&](QQuickItem *root, const QString &page) {
        // All drop-downs are gathered before the first is opened, so that opening and closing
        // lists does not disturb the walk.
        QList<QQuickItem *> boxes;
        collectDropDowns(root, boxes);
        for (QQuickItem *box : boxes) {
            // Drop-downs without a name on one page share "picker": each is opened and checked,
            // but the later one takes over the entry in opened and the picture's file.
            const QString picker = box->objectName().isEmpty() ? QStringLiteral("picker") : box->objectName();
            opened.insert(page + QLatin1Char('/') + picker,
                          openAndCheckDropDown(window, box, QStringLiteral("drop-down-") + fileNameFor(page) +
                                                                QLatin1Char('-') + picker));
        }
    };
    for (const QString &page : ContentViewModel::pageTitles()) {
        SCOPED_TRACE(page.toStdString());
        window.content.setCurrentPage(page);
        auto *detail = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("detailView"));
        ASSERT_NE(detail, nullptr);
        ASSERT_TRUE(shelltest::waitFor([&] { return detail->property("status").toInt() == 1; }));
        shelltest::drainEvents();
        // The editor is not open yet, so this covers the page's own drop-downs only.
        checkAll(detail, fileNameFor(page));
        if (page == u"Power Mode") {
            auto *add = imagecheck::findNamed(detail, QStringLiteral("addPowerModeButton"));
            ASSERT_NE(add, nullptr);
            QTest::mouseClick(&view, Qt::LeftButton, {}, imagecheck::sceneRect(add).center());
            QQuickItem *editor = nullptr;
            ASSERT_TRUE(shelltest::waitFor([&] {
                return (editor = imagecheck::findNamed(detail, QStringLiteral("configurationView"))) != nullptr;
            }));
            shelltest::drainEvents();
            // Given a page name of its own, which keeps the editor's keys and pictures apart from
            // those of the Power Mode page.
            checkAll(editor, QStringLiteral("power-mode-editor"));
            QTest::keyClick(&view, Qt::Key_Escape);
        }
    }
    // A QHash has no fixed order, so the keys are sorted to make the failure message readable.
    QStringList keys = opened.keys();
    keys.sort();
    // The two language pickers list their languages by name.
    for (const QString &picker : {QStringLiteral("ai-models/languagePicker"), QStringLiteral("power-mode-editor/languagePicker")}) {
        EXPECT_TRUE(opened.contains(picker)) << picker.toStdString() << " not among " << keys.join(u' ').toStdString();
        // The full name is required: a list showing the code "en" would not pass.
        EXPECT_TRUE(opened.value(picker).contains(QStringLiteral("English"))) << picker.toStdString() << ": "
                                                                             << opened.value(picker).join(u',').toStdString();
    }
}

// A History card's own Copy button confirms its copy with the page's caption, as the card's
// context menu does, and the caption stands clear of the search field.
// Picture: build/screenshots/history-card-copy-message.png.
TEST_F(MainWindowPages, AHistoryCardsCopyButtonConfirmsWithTheCaption)
{
    testsupport::MainContentWindow window(contentSources());
    ASSERT_TRUE(window.show({1100, 780}));
    QQuickItem *page = window.openPage(QStringLiteral("History"), QStringLiteral("historyView"));
    ASSERT_NE(page, nullptr);
    QQuickItem *card = nullptr;
    // The cards are created after the page opens, so the lookup is repeated; on success the
    // pointer holds the first card found.
    ASSERT_TRUE(shelltest::waitFor([&] { return (card = imagecheck::findNamed(page, QStringLiteral("transcriptionCard"))); }));
    // The click expands the card, and the copy button is waited for after it.
    QTest::mouseClick(&window.view, Qt::LeftButton, {}, imagecheck::sceneRect(card).center());
    QQuickItem *button = nullptr;
    ASSERT_TRUE(shelltest::waitFor([&] {
        button = imagecheck::findNamed(page, QStringLiteral("cardCopyButton"));
        return button && button->isVisible() && button->width() > 0;
    }));
    shelltest::drainEvents();
    // The History page's own caption, not the window's, which has the same name inside
    // contentClipboardMessage.
    QQuickItem *caption = imagecheck::findNamed(imagecheck::findNamed(page, QStringLiteral("historyClipboardMessage")),
                                                QStringLiteral("clipboardMessageCaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_FALSE(caption->isVisible());
    // A condition that is never true turns the wait into a pause of 400 ms. The button's position
    // is read for the click after it, when the card has come to rest.
    shelltest::waitFor([] { return false; }, 400); // the card's expansion
    QTest::mouseClick(&window.view, Qt::LeftButton, {}, imagecheck::sceneRect(button).center());
    EXPECT_TRUE(shelltest::waitFor([&] { return button->property("isCopied").toBool(); }));
    // Kept in a variable so that a picture is saved for the failing case too, before the assertion
    // ends the test.
    const bool shown = shelltest::waitFor([&] { return caption->isVisible() && caption->opacity() == 1.0; });
    if (!shown)
        window.capture(QStringLiteral("history-card-copy-message"));
    ASSERT_TRUE(shown);
    window.capture(QStringLiteral("history-card-copy-message"), {platform::ClipboardMessage::copiedText()}, 10);
    const QRect area = imagecheck::sceneRect(caption);
    // The caption may cover neither the search field nor the button that was just clicked, and has
    // to lie wholly within the page.
    EXPECT_FALSE(area.intersects(imagecheck::sceneRect(imagecheck::findNamed(page, QStringLiteral("searchField")))));
    EXPECT_FALSE(area.intersects(imagecheck::sceneRect(button)));
    EXPECT_TRUE(imagecheck::sceneRect(page).contains(area));
    // The caption hides once the fixture's clock has moved on by the time it is shown for.
    clock.advance(platform::ClipboardMessage::shownFor);
    EXPECT_TRUE(shelltest::waitFor([&] { return !caption->isVisible(); }));
}

namespace {

// The texts under `root` that are elided, and the drawn items that reach out of `bounds`.
QStringList notWhole(QQuickItem *root, const QRect &bounds)
{
    QStringList found;
    // Items still to look at, taken from the front while children join at the back, so the tree is
    // walked level by level.
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        // Hidden and fully transparent items are skipped together with everything below them,
        // because their children are not added.
        if (!item->isVisible() || item->opacity() == 0.0)
            continue;
        pending.append(item->childItems());
        const QString text = item->property("text").toString();
        // Only text items have this property; for others the missing value converts to false.
        if (item->property("truncated").toBool())
            found << QStringLiteral("\"%1\" is elided").arg(text);
        const QRect area = imagecheck::sceneRect(item);
        // Only items that draw something are reported, since a plain container may reach past the
        // window without anything being cut. With bounds 423 wide, a text at x 400 that is 40 wide
        // would end at 440 and be listed.
        if (item->flags().testFlag(QQuickItem::ItemHasContents) && item->width() > 0 && !bounds.contains(area))
            found << QStringLiteral("%1 \"%2\" %3 at %4,%5 %6x%7 is out of the window")
                         .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName(), text)
                         .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
    }
    return found;
}

} // namespace

// In a tiling desktop's column (423 pixels) the Enhancement page's provider panel reflows (the
// badge whole, "Remove Key" within reach) and a Power Mode's chips wrap rather than being cut.
// Pictures: build/screenshots/narrow-enhancement-provider.png, narrow-power-mode-chips.png.
TEST_F(MainWindowPages, TheProviderPanelAndThePowerModeChipsReflowInATiledColumn)
{
    // A configuration with many options set, so that the card has enough chips to fill more than
    // one line of the narrow window.
    PowerModeConfig config;
    config.name = QStringLiteral("Email Replies");
    config.emoji = QStringLiteral("✉️");
    config.appConfigs = QList<AppConfig>{};
    config.isAIEnhancementEnabled = true;
    powerModes.models.set({powermodetest::model(QStringLiteral("whisper-large-v3-turbo"))});
    config.selectedTranscriptionModelName = QStringLiteral("whisper-large-v3-turbo");
    config.selectedLanguage = QStringLiteral("de");
    config.isAutoSendEnabled = true;
    config.useScreenCapture = true;
    config.selectedAIProvider = QStringLiteral("Anthropic");
    config.selectedAIModel = QStringLiteral("claude-sonnet-4-0");
    // Added before the window is built, so the page already has the card when it opens.
    powerModes.store.addConfiguration(config);

    testsupport::MainContentWindow window(contentSources());
    window.view.setFlags(Qt::Window | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    // Narrow from the start, where EveryPageReflowsInATiledColumn shrinks a wide window.
    ASSERT_TRUE(window.show({423, 780}));
    ASSERT_TRUE(shelltest::waitFor([&] { return window.view.width() == 423; })) << window.view.width();
    // The window's area in scene coordinates; whatever reaches past it counts as cut.
    const QRect shown(0, 0, 423, 780);
    // A provider with a stored key: the badge and the key's row show.
    powerModes.ai->setSelectedProvider(AIProvider::anthropic);
    // The badge and the key's row depend on a valid key, so the page is opened only after this
    // holds.
    ASSERT_TRUE(shelltest::waitFor([&] { return powerModes.ai->isAPIKeyValid(); }));

    QQuickItem *panel = window.openPage(QStringLiteral("Enhancement"), QStringLiteral("apiKeyManagementView"));
    ASSERT_NE(panel, nullptr);
    QQuickItem *remove =
        imagecheck::findNamed(imagecheck::findNamed(panel, QStringLiteral("storedKeySection")), QStringLiteral("removeKeyButton"));
    QQuickItem *badge = imagecheck::findNamed(panel, QStringLiteral("connectionBadge"));
    ASSERT_TRUE(remove && badge);
    // Scrolled so that the panel is in view for the picture and the checks.
    for (QQuickItem *up = panel->parentItem(); up; up = up->parentItem())
        if (up->inherits("QQuickFlickable")) {
            // Scrolls on by the panel's distance from the top, less 20. With contentY 0 and the
            // panel at 600 this gives 580, which leaves the panel at 20. The lower limit of 0
            // keeps a panel already near the top from scrolling the page above its start.
            up->setProperty("contentY", std::max<qreal>(0, up->property("contentY").toReal() +
                                                               panel->mapToScene(QPointF(0, 0)).y() - 20));
            // Only the nearest scrolling ancestor is moved.
            break;
        }
    shelltest::drainEvents();
    ASSERT_TRUE(remove->isVisible() && badge->isVisible());
    const QImage image = window.capture(QStringLiteral("narrow-enhancement-provider"), {QStringLiteral("Remove Key")});
    for (QQuickItem *item : {remove, badge}) {
        const QStringList cut = notWhole(item, shown);
        EXPECT_TRUE(cut.isEmpty()) << item->objectName().toStdString() << ":\n" << cut.join(u'\n').toStdString();
        // The item has at least its natural width and was not squeezed; the half pixel allows for
        // rounding.
        EXPECT_GE(item->width() + 0.5, item->implicitWidth()) << item->objectName().toStdString();
    }
    EXPECT_NE(imagecheck::findText(badge, QStringLiteral("Connected to")), nullptr);
    // The button may not lie over the masked key beside it, which being inside the window alone
    // would not show.
    EXPECT_FALSE(imagecheck::sceneRect(remove).intersects(imagecheck::sceneRect(
        imagecheck::findNamed(imagecheck::findNamed(panel, QStringLiteral("storedKeySection")), QStringLiteral("maskedKey")))));
    EXPECT_TRUE(imagecheck::hasInk(image, imagecheck::sceneRect(badge), 10));

    QQuickItem *chips = window.openPage(QStringLiteral("Power Mode"), QStringLiteral("chipsRow"));
    ASSERT_NE(chips, nullptr);
    shelltest::drainEvents();
    window.capture(QStringLiteral("narrow-power-mode-chips"));
    QRect card = imagecheck::sceneRect(chips->parentItem());
    // A card could itself reach past the window, so a chip has to lie inside both the card and the
    // window.
    card = card.intersected(shown);
    int count = 0;
    for (QQuickItem *chip : chips->childItems()) {
        // Children that are hidden or have no width show nothing, so they are not counted as
        // chips.
        if (!chip->isVisible() || chip->width() == 0)
            continue;
        ++count;
        const QStringList cut = notWhole(chip, card);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
    }
    // Guards the loop: without visible chips it would have checked nothing and still passed.
    EXPECT_GE(count, 3);
    // A row taller than 30 is taken to have more than one line.
    EXPECT_GT(chips->height(), 30) << "the chips wrap onto a second line";
}

// The window's own menu follows the tray live: when the tray host goes away while the window
// is open, the "⋯" button appears in the sidebar, and it goes again when a tray comes back.
// Picture: build/screenshots/main-window-tray-gone.png.
TEST_F(MainWindowPages, WindowMenuFollowsTheTrayWhileRunning)
{
    bool tray = true;
    std::function<void()> trayChanged;
    int watches = 0;
    // The fourth callback receives the function the menu wants called when the tray changes. The
    // test keeps it and so plays the tray host itself.
    WindowMenuModel menu({[&] { return tray; }, [] {}, [] {}, [&](QObject *, std::function<void()> changed) {
                              ++watches;
                              trayChanged = std::move(changed);
                          }});
    // The menu asks to be told once, as it is built, before there is any window.
    EXPECT_EQ(watches, 1);
    auto sources = contentSources();
    sources.windowMenu = &menu;
    testsupport::MainContentWindow window(sources);
    ASSERT_TRUE(window.show({1100, 780}));
    auto *button = window.openPage(QStringLiteral("Dashboard"), QStringLiteral("windowMenuButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisible());
    // Calling an empty std::function throws, so it is checked before the loop uses it.
    ASSERT_TRUE(trayChanged);
    // It starts with a tray, so each of the three values is a change. The last is "gone", which
    // leaves the button visible for the picture.
    for (const bool available : {false, true, false}) {
        SCOPED_TRACE(available ? "the tray is back" : "the tray is gone");
        // A new spy in each turn, so that its count starts at 0.
        QSignalSpy shown(&menu, &WindowMenuModel::shownChanged);
        // The state changes before the report, because the report carries no value and the menu
        // has to ask the first callback for it.
        tray = available;
        trayChanged();
        EXPECT_EQ(shown.count(), 1);
        trayChanged(); // a report of no change changes nothing
        EXPECT_EQ(shown.count(), 1);
        EXPECT_TRUE(shelltest::waitFor([&] { return button->isVisible() == !available; }));
    }
    const QImage image = window.capture(QStringLiteral("main-window-tray-gone"));
    EXPECT_TRUE(imagecheck::hasInk(image, imagecheck::sceneRect(button), 10));
}

// The Settings page ends with its last card (no blank run below it), and a card with nothing
// under its header (Experimental Features while off) shows no empty section below a divider.
// Picture: build/screenshots/settings-page-end.png.
TEST_F(MainWindowPages, TheSettingsPageEndsWithItsLastCard)
{
    testsupport::MainContentWindow window(contentSources());
    ASSERT_TRUE(window.show({1100, 780}));
    QQuickItem *page = window.openPage(QStringLiteral("Settings"), QStringLiteral("settingsView"));
    ASSERT_NE(page, nullptr);
    // The page is a scrolling control whose contentItem is the Flickable that moves; the next line
    // makes sure of that before its properties are used.
    auto *flick = page->property("contentItem").value<QQuickItem *>();
    ASSERT_TRUE(flick && flick->inherits("QQuickFlickable"));
    QQuickItem *last = imagecheck::findNamed(page, QStringLiteral("dataManagementCard"));
    ASSERT_NE(last, nullptr);
    // Scrolled to the end once the cards are laid out.
    const QRect viewport = imagecheck::sceneRect(flick);
    // No content has a height of -1, so the first pass cannot count as settled.
    qreal previousHeight = -1;
    EXPECT_TRUE(shelltest::waitFor([&] {
        const qreal height = flick->property("contentHeight").toReal();
        // The end of the page: content 2400 high in a view of 780 gives 1620. Content shorter than
        // the view would give a negative value, so 0 is the lower limit.
        flick->setProperty("contentY", std::max<qreal>(0, height - flick->height()));
        shelltest::drainEvents();
        // Settled means the same height in two passes running and the last card wholly in view.
        // The height can change while cards are laid out, which is why each pass scrolls again.
        const bool settled = height == previousHeight && viewport.contains(imagecheck::sceneRect(last));
        previousHeight = height;
        return settled;
    }));
    window.capture(QStringLiteral("settings-page-end"));
    const QRect card = imagecheck::sceneRect(last);
    EXPECT_TRUE(viewport.contains(card));
    // Up to 32 pixels are accepted as the page's own margin; more would be a blank run.
    EXPECT_LE(viewport.bottom() - card.bottom(), 32) << "blank below the last card";

    QQuickItem *experimental = imagecheck::findNamed(page, QStringLiteral("experimentalCard"));
    ASSERT_NE(experimental, nullptr);
    // The check below is about a card without content, so the test ends here if the experimental
    // features are shown.
    ASSERT_FALSE(experimental->property("contentShown").toBool());
    QQuickItem *title = imagecheck::findNamed(experimental, QStringLiteral("cardTitle"));
    ASSERT_NE(title, nullptr);
    // The card ends under its header (the title, subtitle and switch) by its own padding.
    const QRect header =
        imagecheck::sceneRect(title->parentItem())
            .united(imagecheck::sceneRect(imagecheck::findNamed(experimental, QStringLiteral("experimentalSwitch"))));
    // The header is the smallest rectangle around the title's block and the switch, so whichever
    // reaches lower counts. At most 20 pixels may follow it; an empty section under a divider
    // would need more.
    EXPECT_LE(imagecheck::sceneRect(experimental).bottom() - header.bottom(), 20);
}
