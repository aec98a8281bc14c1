// The Power Mode page on the test X server: a configuration made in the editor for a real
// application (a desktop entry in a temporary data folder whose program opens an X window)
// is put in force by a dictation started while that window is in front, and its settings
// are put back when the session ends. The page's screenshots go to build/screenshots/.

#include "../PowerModeViewTestSupport.h"
#include "Models/SettingsSchema.h"
#include "../../../Dictation/WhisperTestSupport.h"

#include "Platform/BrowserTabReader.h"
#include "Platform/FrontApplication.h"
#include "PowerMode/ActiveWindowService.h"
#include "PowerMode/BrowserURLService.h"
#include "Views/PowerMode/EmojiPickerModel.h"
#include "PowerMode/PowerModeSessionManager.h"
#include "Views/Common/StyleConstants.h"
#include "Views/Enhancement/PromptEditorModel.h"
#include "Views/PowerMode/AppIconProvider.h"
#include "Support/ImageChecks.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace talvoro;
using namespace talvoro::powermodetest;
using namespace talvoro::testing;

namespace {

// The folder macro is a string literal joined to "/screenshots" at compile time. The folder is
// created on each call, which does nothing when it exists, so a test can save a picture without
// preparing anything.
QString screenshot(const QString &name)
{
    const QString folder = QStringLiteral(TALVORO_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// Runs the event loop for the whole span, whether or not anything happens. It serves where there
// is no condition to wait for, such as a layout pass or an animation; where a state can be tested,
// the tests use waitFor instead.
void settle(int ms = 150)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Blocks for up to 10 s without running the event loop. A program that is missing or prints
// nothing gives an empty string, which the callers take as "not there"; exit code and error output
// are ignored.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10'000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The desktop entry's Exec= line as a program and its arguments (no field codes are used).
QStringList execLine(const QString &desktopFile)
{
    QFile file(desktopFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The first Exec= line wins, and mid(5) drops the five characters of "Exec=". splitCommand
    // honours the quotes, so the entry written in SetUp gives xmessage, -name, talvoro-notes,
    // -geometry, 320x120+40+40 and, as one argument, Talvoro test notes. An unreadable file or one
    // without the line gives an empty list.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("Exec="))
            return QProcess::splitCommand(QString::fromUtf8(line.mid(5)));
    return {};
}

// Every item below the given one, through the visual tree (views' delegates and popups have
// no object parent there).
void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
{
    // The item itself is tested before its children, so results come parent first. Hidden items
    // are included, which is why some callers also check isVisible(). An empty name matches the
    // items that have no object name; the emoji test relies on that.
    if (item->objectName() == name)
        found.append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, name, found);
}

// Puts the page in a window over a PowerModeWorld, with applications read from a temporary data
// folder. The tests find items by object name, act on them with synthesised mouse and key events,
// and compare the outcome with the page's models and the world's store. gtest builds a new fixture
// for each test, so no configuration carries over.
struct PowerModeOnDesktop : ::testing::Test {
    QTemporaryDir dataHome;
    // Read while the fixture is constructed, before SetUp points the variable at the temporary
    // folder, so that TearDown can put it back.
    QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    std::unique_ptr<PowerModeWorld> world;
    std::shared_ptr<platform::InstalledApplicationSource> desktop;
    std::unique_ptr<QQuickView> view;
    // Declared after the view, so plain member destruction would delete the page while the view's
    // QML still refers to it. TearDown resets the two in the opposite order.
    std::unique_ptr<views::PowerModePageModel> page;
    QProcess program;

    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X server ($DISPLAY)";
        // run() gives an empty string when the program cannot be started, so this doubles as a
        // test for its presence.
        if (run("xdotool", {"version"}).isEmpty())
            GTEST_SKIP() << "needs xdotool";
        // The test application: its window's instance name is its StartupWMClass.
        QDir(dataHome.path()).mkpath("applications");
        // Icon= in the entry is a bare name, which is looked up in the icon theme folders; hicolor
        // is the fallback theme and 48x48/apps matches the image's size. QImage::save does not
        // create folders.
        QDir(dataHome.path()).mkpath("icons/hicolor/48x48/apps");
        QImage icon(48, 48, QImage::Format_ARGB32);
        icon.fill(QColor("#3b82f6"));
        icon.save(dataHome.filePath("icons/hicolor/48x48/apps/talvoro-test-notes.png"));
        QFile entry(dataHome.filePath("applications/org.example.TalvoroNotes.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        // Three names have to agree. The file name without .desktop is the application id the
        // tests expect, org.example.TalvoroNotes. The -name option gives the window the instance
        // name talvoro-notes, and StartupWMClass repeats it, which lets a window be traced back to
        // this entry.
        entry.write("[Desktop Entry]\nType=Application\nName=Talvoro Notes\nName[de]=Talvoro Notizen\n"
                    "Exec=xmessage -name talvoro-notes -geometry 320x120+40+40 \"Talvoro test notes\"\n"
                    "Icon=talvoro-test-notes\nStartupWMClass=talvoro-notes\n");
        // Closing writes out the buffered text, so the entry is complete on disk before the source
        // below can read it.
        entry.close();
        // Set before the source is made, so the temporary folder is in force whenever it looks up
        // the user's data folder. Programs started later inherit it as well.
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        desktop = platform::makeDesktopApplicationSource();

        world = std::make_unique<PowerModeWorld>();
        // The world's own application list is dropped; services() supplies the desktop source in
        // its place.
        world->applications.reset();
        world->models.set({model(cloudModelName)});
        world->models.current = model(cloudModelName);
        // The same model is offered in the list, set as the current one and named in the settings,
        // so the three agree when the page model is built.
        world->settings->setString(settings::currentTranscriptionModel, cloudModelName);
        // services() reads both world and desktop, so the page model can be made only after them.
        page = std::make_unique<views::PowerModePageModel>(services());

        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        // The engine takes ownership of the provider, hence the plain new. The provider and the
        // initial properties are set before setSource, because loading creates the root object and
        // may already ask for pageModel and for icons.
        view->engine()->addImageProvider(views::AppIconProvider::providerId, new views::AppIconProvider(desktop));
        view->setInitialProperties({{QStringLiteral("pageModel"), QVariant::fromValue(page.get())}});
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setColor(QColor(views::StyleConstants().windowBackgroundColor()));
        view->setSource(QUrl(QStringLiteral("qrc:/Talvoro/Views/PowerMode/PowerModeView.qml")));
        ASSERT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->resize(760, 780);
        view->show();
        ASSERT_TRUE(waitFor([&] { return view->isExposed(); }));
        settle();
    }

    // gtest also calls this after SetUp has skipped or failed, so the view, the page and the
    // program may never have been set up. Resetting an empty pointer does nothing, and a program
    // that was not started is in the NotRunning state.
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            // Waiting after the kill makes sure the process has ended, so its window does not stay
            // in front of the next test's.
            program.kill();
            program.waitForFinished(5000);
        }
        // The view goes first: its QML items are bound to the page model and must not outlive it.
        view.reset();
        page.reset();
        qputenv("XDG_DATA_HOME", previousDataHome);
    }

    // A copy of the world's services with the application source replaced, so the picker lists
    // desktop entries, among them the one written in SetUp.
    views::PowerModeServices services()
    {
        views::PowerModeServices s = world->services();
        s.applications = desktop;
        return s;
    }

    // Searches the whole tree afresh at each call. Pages and delegates are created and destroyed
    // as the user moves about, so an item pointer should be looked up again after such a change
    // and not kept.
    QList<QQuickItem *> items(const char *name) const
    {
        QList<QQuickItem *> found;
        collect(view->contentItem(), QString::fromLatin1(name), found);
        return found;
    }
    // Null when nothing has the name. The tests also use this to see that a sheet or popup has
    // gone.
    QQuickItem *item(const char *name) const { return items(name).value(0); }
    // The click goes to the item's centre in window coordinates, so the item must lie inside the
    // window; scrollTo() comes first for items further down the form. A failed assertion here
    // leaves this helper but not the calling test.
    void click(QQuickItem *target)
    {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible());
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
        settle(80);
    }
    // Scrolls the editor until the item is in view.
    void scrollTo(QQuickItem *target)
    {
        // The scroll property leads to the scrolling control, whose contentItem is the object that
        // has contentY.
        auto *flick = item("configurationView")->property("scroll").value<QQuickItem *>()->property("contentItem").value<QObject *>();
        ASSERT_NE(flick, nullptr);
        const QPointF inView = target->mapToScene(QPointF(0, target->height()));
        // Scrolls down only. In the 780 px high window an item whose bottom is at 900 passes the
        // limit of 760, and contentY grows by 900 - 780 + 40 = 160, which leaves the bottom at
        // 740. An item that is above the top edge is not brought back.
        if (inView.y() > view->height() - 20)
            flick->setProperty("contentY", flick->property("contentY").toReal() + inView.y() - view->height() + 40);
        settle(80);
    }
    void save(const QString &name)
    {
        // Gives running transitions time to finish before the picture is taken. A file of the same
        // name from an earlier run is overwritten.
        settle(200);
        ASSERT_TRUE(view->grabWindow().save(screenshot(name)));
    }
    // The applications' tiles (with their remove buttons) sit below the "Applications" caption
    // and above the divider before "Websites", overlapping neither, and both captions are drawn.
    void expectTilesBetweenTheCaptions()
    {
        QQuickItem *caption = nullptr;
        QQuickItem *websites = nullptr;
        QList<QQuickItem *> pending{item("triggerCard")};
        // A breadth-first walk: items are taken from the front and their children added at the
        // back. The captions are recognised by their text, and the last match is kept if there are
        // several.
        while (!pending.isEmpty()) {
            QQuickItem *each = pending.takeFirst();
            pending.append(each->childItems());
            if (each->property("text").toString() == u"Applications")
                caption = each;
            if (each->property("text").toString() == u"Websites")
                websites = each;
        }
        ASSERT_TRUE(caption && websites);
        ASSERT_TRUE(item("appTiles") && item("removeAppButton"));
        // childrenRect() is in the container's own coordinates, so it is mapped to the scene like
        // the captions. The remove button is united with it because it may reach beyond the tile
        // it belongs to, and that overhang must not touch a caption either.
        QRectF tiles = item("appTiles")->mapRectToScene(item("appTiles")->childrenRect());
        tiles = tiles.united(item("removeAppButton")->mapRectToScene(
            QRectF(0, 0, item("removeAppButton")->width(), item("removeAppButton")->height())));
        const QRectF captionRect = caption->mapRectToScene(QRectF(0, 0, caption->width(), caption->height()));
        const QRectF websitesRect = websites->mapRectToScene(QRectF(0, 0, websites->width(), websites->height()));
        // Guards the two comparisons below, which an almost empty rectangle could pass without a
        // tile being laid out.
        EXPECT_GT(tiles.height(), 40);
        EXPECT_GE(tiles.top(), captionRect.bottom());
        EXPECT_LE(tiles.bottom(), websitesRect.top());
        // The geometry alone would not show a caption painted over or cut off, so its pixels are
        // checked too. toAlignedRect rounds outwards to whole pixels.
        const QImage shown = view->grabWindow();
        EXPECT_TRUE(imagecheck::hasInk(shown, captionRect.toAlignedRect(), 10)) << "the caption is drawn";
    }
};

} // namespace

// One journey in order: leave the editor without saving, build "Notes", save it, reorder it
// against a second configuration, then dictate with its application in front. Later steps rest on
// earlier choices: the language de, the enhancement switched off and the application's id are what
// the dictation is checked against.
TEST_F(PowerModeOnDesktop, ConfigurationMadeInTheEditorAppliesWhenItsApplicationIsInFront)
{
    // The empty page.
    EXPECT_TRUE(item("emptyState")->isVisible());
    save("powermode-empty.png");

    // Escape leaves the editor without storing anything.
    click(item("addPowerModeButton"));
    // Key events go to the item with the focus. Typed before the field has it, the characters
    // would be lost.
    ASSERT_TRUE(waitFor([&] { return item("nameField") && item("nameField")->hasActiveFocus(); }));
    QTest::keyClick(view.get(), 'x');
    QTest::keyClick(view.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return page->editor() == nullptr; }));
    EXPECT_TRUE(world->store.configurations().isEmpty());
    settle();

    // The editor: a name, the application from the picker, a language.
    click(item("addPowerModeButton"));
    ASSERT_NE(page->editor(), nullptr);
    // The pointer is valid while the page has an editor; after the save below it is not used
    // again.
    views::ConfigurationEditorModel *editor = page->editor();
    ASSERT_TRUE(waitFor([&] { return item("nameField") && item("nameField")->hasActiveFocus(); }));
    for (char c : QByteArray("Notes"))
        QTest::keyClick(view.get(), c);
    settle();
    EXPECT_EQ(editor->configName(), u"Notes"_qs);
    editor->pickLanguage("de");
    editor->setNewWebsiteURL(" https://www.Notes.Example.org ");
    editor->addWebsite();
    ASSERT_EQ(editor->websites().size(), 1);
    EXPECT_EQ(editor->websites().first().url, u"notes.example.org"_qs);

    click(item("addAppButton"));
    ASSERT_TRUE(editor->isShowingAppPicker());
    QQuickItem *tile = nullptr;
    // Tiles that the grid has not created cannot be found in the tree. As long as the wanted one
    // is absent, the list is narrowed by a search and the next poll looks again.
    ASSERT_TRUE(waitFor([&] {
        for (QQuickItem *candidate : items("appTile"))
            if (candidate->property("bundleId").toString() == u"org.example.TalvoroNotes")
                tile = candidate;
        if (!tile)
            editor->setSearchText("Talvoro");
        return tile != nullptr;
    }));
    click(tile);
    save("powermode-picker.png");
    click(item("pickerDoneButton"));
    EXPECT_FALSE(editor->isShowingAppPicker());
    // Opened again, Return closes it as "Done" does; the choice stays.
    click(item("addAppButton"));
    ASSERT_TRUE(editor->isShowingAppPicker());
    settle();
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return !editor->isShowingAppPicker(); }));
    // Still one trigger after the second visit: closing with Return neither dropped the choice nor
    // added it twice.
    ASSERT_EQ(editor->appTriggers().size(), 1);
    EXPECT_EQ(editor->appTriggers().first().bundleIdentifier, u"org.example.TalvoroNotes"_qs);
    save("powermode-editor.png");
    expectTilesBetweenTheCaptions();
    scrollTo(item("advancedCard"));
    save("powermode-editor-enhancement.png");

    // The prompt grid's add tile opens the prompt editor sheet over the editor; a prompt
    // saved there is the configuration's prompt.
    QQuickItem *addPrompt = nullptr;
    // More than one item may carry this name, hidden ones included, so a visible one is picked;
    // click() would reject a hidden one.
    for (QQuickItem *candidate : items("addPromptTile"))
        if (candidate->isVisible())
            addPrompt = candidate;
    ASSERT_NE(addPrompt, nullptr);
    scrollTo(addPrompt);
    click(addPrompt);
    ASSERT_NE(editor->promptEditor(), nullptr);
    ASSERT_TRUE(waitFor([&] { return item("promptEditorView") && item("promptEditorView")->isVisible(); }));
    editor->promptEditor()->setTitle("Meeting notes");
    editor->promptEditor()->setPromptText("Summarise the dictation as meeting notes.");
    save("powermode-prompt-editor.png");
    // The editor behind the sheet has a "saveButton" too, so the search starts at the sheet.
    // item("saveButton") could return the editor's button and save the whole configuration.
    QList<QQuickItem *> sheetSave;
    collect(item("promptEditorView"), "saveButton", sheetSave);
    ASSERT_EQ(sheetSave.size(), 1);
    click(sheetSave.first());
    // The sheet has to be gone before item("saveButton") is used for the editor's own button
    // below.
    ASSERT_TRUE(waitFor([&] { return item("promptEditorView") == nullptr; }));
    EXPECT_EQ(editor->promptEditor(), nullptr);
    EXPECT_EQ(world->enhancement->allPrompts().last().title, u"Meeting notes"_qs);
    EXPECT_EQ(editor->form().selectedPromptId, world->enhancement->allPrompts().last().id);
    // The configuration is to have the enhancement off, while the user's setting is switched on
    // before the dictation. The two differ, so the checks can tell which one was used.
    editor->setAIEnhancementEnabled(false);

    QQuickItem *saveButton = item("saveButton");
    scrollTo(saveButton);
    click(saveButton);
    ASSERT_EQ(page->editor(), nullptr);
    ASSERT_EQ(world->store.configurations().size(), 1);

    // A second configuration for the grid and reorder screenshots.
    PowerModeConfig writing{.name = "Writing", .emoji = "📝", .isAIEnhancementEnabled = true, .isDefault = true};
    writing.selectedPrompt = world->enhancement->allPrompts().first().id.toString(QUuid::WithoutBraces);
    writing.selectedAIModel = "qwen/qwen3-32b";
    writing.urlConfigs = QList<URLConfig>{URLConfig{.url = "docs.example.org"}};
    // This one is also the default, so it is turned off: the dictation below expects "Notes" to be
    // put in force.
    writing.isEnabled = false;
    world->store.addConfiguration(writing);
    settle();
    EXPECT_TRUE(item("configurationsGrid")->isVisible());
    save("powermode-grid.png");
    click(item("reorderButton"));
    EXPECT_TRUE(item("reorderList")->isVisible());
    save("powermode-reorder.png");
    // Dragging the first row below the second stores the new order; dragging it back restores it.
    auto dragRow = [&](int row, int rows) {
        // Looked up at each drag, since the previous reorder may have replaced the rows. They are
        // then sorted by their height on screen, because the order in the visual tree need not be
        // the order shown.
        QList<QQuickItem *> cards = items("reorderRow");
        ASSERT_EQ(cards.size(), 2);
        std::sort(cards.begin(), cards.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        const QPoint from = cards.at(row)->mapToScene(QPointF(60, 32)).toPoint();
        // One row counts as 76 px, so rows = 1 ends 76 px lower and rows = -1 as much higher.
        const QPoint to = from + QPoint(0, rows * 76);
        QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
        // The drag is made of ten small moves, as a single jump may not be taken for one. Each
        // point is worked out from the start, so rounding does not add up: for 76 px the offsets
        // are 8, 15, 23 and so on up to exactly 76.
        for (int step = 1; step <= 10; ++step) {
            QTest::mouseMove(view.get(), from + (to - from) * step / 10);
            settle(20);
        }
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to);
        settle();
    };
    dragRow(0, 1);
    EXPECT_EQ(world->store.configurations().first().name, u"Writing"_qs);
    // "Notes" is now the second row, so dragging row 1 up by one brings it back to the front.
    dragRow(1, -1);
    EXPECT_EQ(world->store.configurations().first().name, u"Notes"_qs);
    click(item("reorderButton"));

    // The application's window in front, then a dictation through the controller.
    const QStringList exec = execLine(dataHome.filePath("applications/org.example.TalvoroNotes.desktop"));
    ASSERT_FALSE(exec.isEmpty());
    program.start(exec.first(), exec.mid(1));
    ASSERT_TRUE(program.waitForStarted(5000));
    QString window;
    // The process can be running before its window is mapped, so the search is repeated.
    // --classname matches the instance name, and section() keeps the first line in case several
    // windows are listed.
    ASSERT_TRUE(waitFor([&] {
        window = run("xdotool", {"search", "--classname", "talvoro-notes"}).section('\n', 0, 0);
        return !window.isEmpty();
    }, 10'000));
    // --sync makes xdotool return only once the window is active.
    run("xdotool", {"windowactivate", "--sync", window});

    std::shared_ptr<platform::FrontApplicationSource> front = platform::makeX11FrontApplicationSource();
    ASSERT_TRUE(waitFor([&] {
        const auto app = front->frontmostApplication();
        return app && app->bundleIdentifier == u"org.example.TalvoroNotes";
    }, 10'000)) << "the reader names the window by the id the picker recorded";

    platform::Settings &settings = *world->settings;
    // French and enhancement on are the user's settings, against German and off in the
    // configuration. A value leaking in either direction would fail one of the checks below.
    settings.setString("SelectedLanguage", "fr");
    world->enhancement->setEnhancementEnabled(true);
    const bool enhancementBefore = world->enhancement->isEnhancementEnabled();
    PowerModeSessionManager sessions(settings, world->center, [](const QString &) {});
    BrowserURLService urls(std::make_shared<platform::FakeBrowserTabReader>(), front);
    ActiveWindowService activeWindow(front, world->store, urls);

    QTemporaryDir storeDir;
    auto opened = platform::ModelContainer::open({storeDir.filePath("default.store"), {&Transcription::schema()}});
    ASSERT_TRUE(opened);
    auto container = std::move(opened).value();
    // The test shares these scripts with the fakes made by the factories below, so it can still
    // read what the engine was asked after the dictation is over.
    auto recorder = std::make_shared<RecorderScript>();
    auto engine = std::make_shared<EngineScript>();
    std::shared_ptr<platform::Clock> clock = platform::makeSystemClock();
    FakeKeys keys;
    CursorPaster paster(settings, *clock, keys);
    WordReplacementService replacements(settings);
    VADModelManager vadModels;
    WhisperModelWarmupCoordinator warmup(settings, vadModels);
    WhisperStateEnvironment env;
    // The environment takes plain addresses of locals, and its factories capture by reference. All
    // of these are declared before the WhisperState that ends up using them, so they are destroyed
    // after it; a new dependency belongs above it as well.
    env.settings = &settings;
    env.clock = clock.get();
    env.secretStore = &world->secrets;
    env.http = &world->http;
    env.warmup = &warmup;
    env.vadModels = &vadModels;
    env.notificationCenter = &world->center;
    env.paster = &paster;
    env.wordReplacements = &replacements;
    env.powerModeManager = &world->store;
    env.activeWindowService = &activeWindow;
    env.sessionManager = &sessions;
    env.applicationFolder = storeDir.filePath("app");
    env.makeRecorder = [&] { return std::make_unique<FakeRecorder>(recorder, *clock); };
    env.makeCloudService = [&] { return std::make_unique<FakeEngine>(engine, *clock); };
    // env is moved from here and must not be read afterwards.
    auto dictationParts = DictationParts::make(container->mainContext(), world->enhancement.get(), std::move(env));
    // The reference is taken before the pointer is handed to the state. The object itself does not
    // move, so parts stays valid as long as the state that now owns it.
    DictationParts &parts = *dictationParts;
    WhisperState state(std::move(dictationParts));

    parts.session().handleToggleMiniRecorder();
    ASSERT_TRUE(waitFor([&] { return state.recordingState() == RecordingState::recording; }));
    // The configuration is applied some time after the start, so the recording state alone does
    // not show that it is in force.
    ASSERT_TRUE(waitFor([&] { return world->store.hasActiveConfiguration(); }));
    EXPECT_EQ(world->store.activeConfigurationName(), u"Notes"_qs);
    // The dictation has the configuration's settings; the user's stay as they are.
    ASSERT_TRUE(parts.session().currentOptions());
    EXPECT_EQ(parts.session().currentOptions()->transcription.language, u"de"_qs);
    EXPECT_FALSE(parts.session().currentOptions()->enhancementEnabled);
    EXPECT_EQ(settings.stringValue("SelectedLanguage"), u"fr"_qs);
    EXPECT_EQ(world->enhancement->isEnhancementEnabled(), enhancementBefore);
    // The second toggle ends the recording. Waiting for idle and for no running tasks covers the
    // transcription and the clearing up after it.
    parts.session().handleToggleMiniRecorder();
    ASSERT_TRUE(waitFor([&] { return state.runningTaskCount() == 0 && state.recordingState() == RecordingState::idle; }));
    ASSERT_EQ(engine->calls.size(), 1);
    ASSERT_EQ(engine->options.size(), 1);
    // Checked at the engine as well as in the session's options, to show that the language got as
    // far as the transcription call.
    EXPECT_EQ(engine->options.first().language, u"de"_qs);
    EXPECT_FALSE(world->store.hasActiveConfiguration()) << "the configuration outlived its dictation";
    EXPECT_EQ(settings.stringValue("SelectedLanguage"), u"fr"_qs);
    EXPECT_EQ(world->enhancement->isEnhancementEnabled(), enhancementBefore);
}

// The order a user takes: Add Power Mode, Add App, an application, Done, and nothing else yet.
// Its tile comes below the "Applications" caption, which stays whole.
TEST_F(PowerModeOnDesktop, AnApplicationChosenFirstSitsBelowItsCaption)
{
    click(item("addPowerModeButton"));
    ASSERT_NE(page->editor(), nullptr);
    views::ConfigurationEditorModel *editor = page->editor();
    ASSERT_TRUE(waitFor([&] { return item("addAppButton") != nullptr; }));
    click(item("addAppButton"));
    ASSERT_TRUE(editor->isShowingAppPicker());
    QQuickItem *tile = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QQuickItem *candidate : items("appTile"))
            if (candidate->property("bundleId").toString() == u"org.example.TalvoroNotes")
                tile = candidate;
        if (!tile)
            editor->setSearchText("Talvoro"); // as typed into the picker's search field
        return tile != nullptr;
    }));
    click(tile);
    click(item("pickerDoneButton"));
    ASSERT_FALSE(editor->isShowingAppPicker());
    ASSERT_EQ(editor->appTriggers().size(), 1);
    // expectTilesBetweenTheCaptions() measures the remove button, which must therefore exist and
    // be shown before it is called.
    ASSERT_TRUE(waitFor([&] { return item("removeAppButton") && item("removeAppButton")->isVisible(); }));
    save("powermode-editor-first-app.png");
    expectTilesBetweenTheCaptions();

    // Then a first website, typed and entered: its chip comes below the field.
    click(item("websiteField"));
    for (char c : QByteArray("docs.example.org"))
        QTest::keyClick(view.get(), c);
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_EQ(editor->websites().size(), 1);
    // Being visible is not enough: the chip has to be laid out, with some height, before its
    // position is compared with the field's.
    ASSERT_TRUE(waitFor([&] { return item("websiteChips")->isVisible() && item("websiteChips")->childrenRect().height() > 0; }));
    settle();
    QQuickItem *field = item("websiteField");
    QQuickItem *chips = item("websiteChips");
    EXPECT_GE(chips->mapRectToScene(chips->childrenRect()).top(),
              field->mapRectToScene(QRectF(0, 0, field->width(), field->height())).bottom());
    // Checked again because the new chip changes the layout of the card that holds the tiles.
    expectTilesBetweenTheCaptions();
    save("powermode-editor-first-app-and-website.png");
}

// The emoji button opens the picker, drawn under the button, and a click on one of its emojis
// puts it on the button and closes the picker; a second click on the button closes it too (the
// press on the button must not close the picker only for the click to open a new one), and so
// does a press elsewhere.
TEST_F(PowerModeOnDesktop, TheEmojiPickerOpensUnderItsButtonAndAClickInItSetsTheEmoji)
{
    click(item("addPowerModeButton"));
    ASSERT_NE(page->editor(), nullptr);
    views::ConfigurationEditorModel *editor = page->editor();
    ASSERT_TRUE(waitFor([&] { return item("emojiButton") != nullptr; }));
    settle();
    // Kept so that a different emoji can be picked below; choosing the same one would prove
    // nothing.
    const QString before = editor->selectedEmoji();

    click(item("emojiButton"));
    ASSERT_TRUE(editor->isShowingEmojiPicker());
    QPointer<EmojiPickerModel> opened = editor->emojiPicker();
    ASSERT_FALSE(opened.isNull());
    // The picker's own window content is on screen below the button, its emojis drawn.
    ASSERT_TRUE(waitFor([&] { return item("emojiPickerView") && item("emojiPickerView")->isVisible(); }));
    QQuickItem *picker = item("emojiPickerView");
    const QRectF pickerRect = picker->mapRectToScene(QRectF(0, 0, picker->width(), picker->height()));
    const QRectF buttonRect = item("emojiButton")->mapRectToScene(QRectF(0, 0, 48, 48));
    EXPECT_GE(pickerRect.width(), 200);
    EXPECT_GE(pickerRect.height(), 100);
    EXPECT_GE(pickerRect.top(), buttonRect.bottom());
    // The popup must fit in the window completely, neither cut off at an edge nor pushed outside.
    EXPECT_TRUE(QRectF(0, 0, view->width(), view->height()).contains(pickerRect));
    QQuickItem *choice = nullptr;
    for (QQuickItem *candidate : items("emojiChoice"))
        if (candidate->isVisible() && candidate->property("text").toString() != before)
            choice = candidate;
    ASSERT_NE(choice, nullptr);
    const QString chosen = choice->property("text").toString();
    save("powermode-emoji-picker.png");
    const QImage shown = view->grabWindow();
    const QRect choiceRect = choice->mapRectToScene(QRectF(0, 0, choice->width(), choice->height())).toAlignedRect();
    EXPECT_TRUE(imagecheck::hasInk(shown, choiceRect)) << "the emoji is drawn";

    click(choice);
    EXPECT_EQ(editor->selectedEmoji(), chosen);
    EXPECT_FALSE(editor->isShowingEmojiPicker());
    ASSERT_TRUE(waitFor([&] { return item("emojiPickerView") == nullptr; }));
    // With an empty name, collect() returns the button's items that have no object name. The emoji
    // is looked for among their texts, so the check covers what the button shows and not just the
    // model.
    QList<QQuickItem *> face;
    collect(item("emojiButton"), QString(), face);
    bool onButton = false;
    for (QQuickItem *each : face)
        onButton = onButton || each->property("text").toString() == chosen;
    EXPECT_TRUE(onButton);
    EXPECT_TRUE(world->store.configurations().isEmpty()) << "nothing is stored before the form is saved";

    click(item("emojiButton"));
    ASSERT_TRUE(editor->isShowingEmojiPicker());
    // The popup must be there before the next click, or that click would not test a press on the
    // button while the picker is open.
    ASSERT_TRUE(waitFor([&] { return item("emojiPickerView") != nullptr; }));
    click(item("emojiButton"));
    EXPECT_FALSE(editor->isShowingEmojiPicker());
    // Besides the flag, the picker's model has to be gone; a press that closed the picker followed
    // by a click that opened a new one would leave a model here.
    EXPECT_EQ(editor->emojiPicker(), nullptr);
    EXPECT_EQ(editor->selectedEmoji(), chosen);
    settle();

    click(item("emojiButton"));
    ASSERT_TRUE(editor->isShowingEmojiPicker());
    // The name field lies outside the popup, so the press alone has to close it.
    click(item("nameField"));
    EXPECT_FALSE(editor->isShowingEmojiPicker());
}
