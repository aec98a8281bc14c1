/*
 * Shows the Settings page in a window over an Installation with its own settings and services, and
 * works it with mouse and key events. build() makes the installation, then the page model over its
 * parts, then the view that receives the model, so a test calls it before looking up items. Tests
 * find items by object name, let the event loop run through waitFor() or settle(), and then
 * compare the page, the model and the stored settings. Scripted file choices and a fake portal
 * stand in for the desktop, while the last test sends keys through the real X server.
 */
#include "../../../Services/Backup/BackupTestSupport.h"
#include "Models/SettingsSchema.h"

#include "Platform/GlobalInput.h"
#include "Support/FakeShortcutsPortal.h"
#include "Support/ImageChecks.h"
#include "Support/ScriptedFileChooser.h"
#include "Views/Common/StyleConstants.h"
#include "Views/Settings/SettingsPageModel.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QPainter>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace talvoro;
using namespace talvoro::platform;
using namespace talvoro::backuptest;
namespace kc = talvoro::platform::keycode;
using Option = HotkeyManager::HotkeyOption;

namespace {

// Polls the condition while running events, up to the time limit, and reports whether it came
// true. Tests wrap it in an assertion where later steps depend on the outcome.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs events for the whole time given. It serves where there is no state to wait for, or where a
// test has to show that nothing happens.
void settle(int ms = 200)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QString screenshot(const QString &name)
{
    // The macro has to be a string literal, because it is joined with "/screenshots" at compile
    // time.
    const QString folder = QStringLiteral(TALVORO_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// The file dialogs answer with one path for export and import alike.
struct ChosenFile {
    talvoro::testing::ScriptedFileChooser chooser;
    void setPath(const QString &path)
    {
        // Both answers stay until the next call, so an import that follows an export without a new
        // path reads the file the export wrote.
        chooser.saveAnswer = path;
        chooser.openAnswer = {true, path};
    }
};

// The Settings page of one installation in a window on the test X server.
class SettingsPage : public ::testing::Test {
protected:
    // Builds the page for one test. The input and the portal are borrowed, not owned, so the
    // caller keeps them alive while the installation uses them; null leaves the installation
    // without them. An assertion that fails here leaves this function but not the calling test.
    void build(GlobalInput *input = nullptr, std::optional<platform::HotkeyCommands> desktopKeyBinding = std::nullopt,
               platform::PortalGlobalShortcuts *portal = nullptr)
    {
        app = std::make_unique<Installation>(input, std::move(desktopKeyBinding), nullptr, portal);
        // The page model works on the installation's own objects, so it is declared after the
        // installation and destroyed before it.
        model = std::make_unique<SettingsPageModel>(SettingsPageModel::Sources{
            *app->settings, app->shortcuts, app->loginItem, app->center, files.chooser, *app->hotkeys, app->sound,
            app->media, app->playback, app->powerModes, *app->service, app->app, app->paste, app->experimental,
                             app->hasCompletedOnboarding, app->powerModeUIFlag});
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        // Initial properties are applied when the root item is created, so they have to be set
        // before setSource() loads the page.
        view->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model.get())}});
        // Ties the root item to the window, so that a later view->resize() also lays out the page
        // anew.
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setSource(QUrl(QStringLiteral("qrc:/Talvoro/Views/Settings/SettingsView.qml")));
        ASSERT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->resize(760, 900);
        view->show();
        // Until the window is exposed nothing is drawn, and a grab or a click could come before
        // the first frame.
        ASSERT_TRUE(waitFor([&] { return view->isExposed(); }));
    }

    QQuickItem *item(const char *name) const
    {
        return view->rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
    }
    // Scrolls the item into view and clicks its centre.
    void click(QQuickItem *target)
    {
        ASSERT_NE(target, nullptr);
        QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        // Scrolls just when the item's centre lies outside the window, so items already in view,
        // such as dialog buttons, are clicked without moving the page.
        if (centre.y() < 0 || centre.y() > view->height()) {
            QObject *scroll = view->rootObject()->property("contentItem").value<QObject *>();
            if (scroll) {
                const qreal contentY = scroll->property("contentY").toReal();
                // Brings the centre to the middle of the window. With a height of 700, contentY 0
                // and a centre at 1500, contentY becomes 1150 and the item lies at 350. Negative
                // results are raised to 0.
                scroll->setProperty("contentY", std::max<qreal>(0, contentY + centre.y() - view->height() / 2));
                settle(50);
            }
            // The first position was taken before the scroll and no longer applies.
            centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        }
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
        settle(50);
    }
    // The column of cards at its full height (the window manager keeps the window on screen).
    QImage grabWholePage()
    {
        // The cards share one parent. Grabbing it gives the full column, including what lies
        // outside the window, which a grab of the window would not.
        QQuickItem *column = item("shortcutsCard")->parentItem();
        const QSharedPointer<QQuickItemGrabResult> grab = column->grabToImage();
        // A grab that cannot start gives no result object. The empty image returned then fails the
        // caller's isNull() check.
        if (!grab)
            return {};
        bool ready = false;
        // The image arrives with a later frame, so events have to run until the signal comes. The
        // local pointer keeps the result alive for that time.
        QObject::connect(grab.data(), &QQuickItemGrabResult::ready, [&] { ready = true; });
        waitFor([&] { return ready; });
        // Leaves a margin of 20 pixels at each side and 6 at top and bottom around the cards,
        // which are drawn at (20, 6). The margin holds nothing but the fill colour.
        QImage image(grab->image().size() + QSize(40, 12), QImage::Format_ARGB32);
        image.fill(views::StyleConstants().controlBackgroundColor());
        // The painter is a temporary that ends with this statement, so drawing is complete before
        // the image is returned.
        QPainter(&image).drawImage(20, 6, grab->image());
        return image;
    }
    QTemporaryDir dir;
    ChosenFile files;
    std::unique_ptr<GlobalInput> input; // outlives the installation that uses it
    // Members are destroyed from the bottom up, so the view goes first, then the model it shows,
    // then the installation beneath both.
    std::unique_ptr<Installation> app;
    std::unique_ptr<SettingsPageModel> model;
    std::unique_ptr<QQuickView> view;
};

TEST_F(SettingsPage, ShowsItsTenCardsInOrderAndTheBackupAlerts)
{
    build();
    const char *order[] = {"shortcutsCard",    "otherShortcutsCard", "feedbackCard",    "powerModeCard",
                           "experimentalCard", "recorderStyleCard",  "pasteMethodCard", "generalCard",
                           "dataPrivacyCard",  "dataManagementCard"};
    // Starts below zero so that a first card at y = 0 passes. The comparison is strict, so two
    // cards at the same height fail.
    qreal lastY = -1;
    for (const char *name : order) {
        QQuickItem *card = item(name);
        ASSERT_NE(card, nullptr) << name;
        EXPECT_GT(card->y(), lastY) << name;
        lastY = card->y();
    }
    EXPECT_TRUE(item("addHotkeyButton")->isVisible());
    EXPECT_FALSE(item("hotkey2Row")->isVisible());
    EXPECT_FALSE(item("pauseMediaSwitch")->isVisible());

    const QImage page = grabWholePage();
    ASSERT_FALSE(page.isNull());
    // The page draws its cards: the title row of the first card is not the plain background.
    const QColor background = page.pixelColor(4, page.height() / 2);
    // The background colour was taken at x = 4, inside the 20-pixel margin. The loop compares the
    // 360 pixels from x = 40 to 399 in one row near the top with it, and each that differs adds
    // one.
    int differing = 0;
    for (int x = 40; x < 400; ++x)
        differing += page.pixelColor(x, 40) != background;
    EXPECT_GT(differing, 20);
    EXPECT_TRUE(page.save(screenshot(QStringLiteral("settings-page.png"))));

    view->resize(760, 700);
    // Lets the smaller size reach the page before click() measures positions against the window's
    // height.
    settle();
    files.setPath(dir.filePath(ImportExportService::proposedFileName));
    click(item("exportSettingsButton"));
    ASSERT_TRUE(waitFor([&] { return model->backup()->hasAlert(); }));
    auto *alert = view->rootObject()->findChild<QObject *>(QStringLiteral("backupAlert"));
    // The model has its alert before the dialog has finished opening, so the dialog is waited for
    // separately before the picture is taken.
    ASSERT_TRUE(waitFor([&] { return alert->property("opened").toBool(); }));
    EXPECT_EQ(model->backup()->alertTitle(), QStringLiteral("Export Successful"));
    EXPECT_TRUE(view->grabWindow().save(screenshot(QStringLiteral("settings-export-alert.png"))));
    model->backup()->dismissAlert();

    // The chosen path is unchanged, so this reads back the file just exported. The alert after a
    // successful import is recognised by its offer to set up the API keys.
    click(item("importSettingsButton"));
    ASSERT_TRUE(waitFor([&] { return model->backup()->alertOffersKeySetup(); }));
    settle(300);
    EXPECT_TRUE(view->grabWindow().save(screenshot(QStringLiteral("settings-import-alert.png"))));
    model->backup()->dismissAlert();

    // Nothing creates this file in the test's own folder, so the import fails for lack of it.
    files.setPath(dir.filePath(QStringLiteral("missing.json")));
    click(item("importSettingsButton"));
    ASSERT_TRUE(waitFor([&] { return model->backup()->alertTitle() == QStringLiteral("Import Error"); }));
    settle(300);
    EXPECT_TRUE(view->grabWindow().save(screenshot(QStringLiteral("settings-import-error-alert.png"))));
}

// The alerts' buttons have the program's look (a face, not bare words): the reset alert's
// standard Cancel and Reset, and the backup alert's own OK and Configure API Keys.
TEST_F(SettingsPage, AlertsHaveTheProgramsButtons)
{
    build();
    view->resize(760, 700);
    click(item("resetOnboardingButton"));
    auto *reset = view->rootObject()->findChild<QObject *>(QStringLiteral("resetOnboardingAlert"));
    ASSERT_NE(reset, nullptr);
    ASSERT_TRUE(waitFor([&] { return reset->property("opened").toBool(); }));
    // Gives the dialog a little longer after it reports being open, so that the grabbed picture
    // shows its buttons as drawn.
    settle();
    QImage shown = view->grabWindow();
    EXPECT_TRUE(shown.save(screenshot(QStringLiteral("settings-reset-alert.png"))));
    QList<QQuickItem *> buttons = imagecheck::alertButtons(reset);
    ASSERT_EQ(buttons.size(), 2);
    for (QQuickItem *button : buttons)
        EXPECT_TRUE(imagecheck::hasButtonFace(shown, button)) << button->property("text").toString().toStdString();
    // Which of the two comes first can depend on the platform's button order, so Cancel is picked
    // by its text. With the count fixed at two above, the last button is the other candidate.
    click(buttons.first()->property("text").toString() == u"Cancel" ? buttons.first() : buttons.last());
    ASSERT_TRUE(waitFor([&] { return !reset->property("visible").toBool(); }));
    EXPECT_FALSE(model->general()->showResetOnboardingAlert());

    files.setPath(dir.filePath(QStringLiteral("missing.json")));
    click(item("importSettingsButton"));
    auto *backup = view->rootObject()->findChild<QObject *>(QStringLiteral("backupAlert"));
    ASSERT_TRUE(waitFor([&] { return backup->property("opened").toBool(); }));
    settle();
    // A new picture is needed, because the button positions of this alert do not match the earlier
    // image of the reset alert.
    shown = view->grabWindow();
    buttons = imagecheck::alertButtons(backup);
    // An empty list would let the loop below pass without having checked a button.
    ASSERT_FALSE(buttons.isEmpty());
    for (QQuickItem *button : buttons)
        EXPECT_TRUE(imagecheck::hasButtonFace(shown, button)) << button->property("text").toString().toStdString();
    model->backup()->dismissAlert();
}

// The hotkey menu's list shows every option whole ("Right Alt  — Right Alt key"), none cut, and
// legible: the current choice ("Right Super", highlighted as the menu opens, in bold) too.
TEST_F(SettingsPage, HotkeyMenuShowsEveryOptionWholeAndLegible)
{
    build();
    QQuickItem *picker = item("hotkeyPicker");
    click(picker);
    // The menu is a popup object held by the picker, not an item within it, so it is reached
    // through the property.
    QObject *popup = picker->property("popup").value<QObject *>();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(waitFor([&] { return popup->property("opened").toBool(); }));
    settle(100);
    const QImage shown = view->grabWindow();
    EXPECT_TRUE(shown.save(screenshot(QStringLiteral("settings-hotkey-menu.png"))));
    auto *list = popup->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(list, nullptr);
    int rows = 0;
    bool sawCurrent = false;
    // Walks the visual tree level by level. The rows a list creates need not be QObject children
    // of it, so findChildren() could miss them, whereas childItems() follows what is shown.
    QList<QQuickItem *> pending{list};
    while (!pending.isEmpty()) {
        QQuickItem *each = pending.takeFirst();
        pending.append(each->childItems());
        // Items other than text are passed over here, but their children were already queued
        // above, so text nested deeper is still reached.
        if (!each->inherits("QQuickText") || each->property("text").toString().isEmpty())
            continue;
        ++rows;
        const QString text = each->property("text").toString();
        EXPECT_FALSE(each->property("truncated").toBool()) << text.toStdString();
        // The words stand out from the row's own background (the accent fill under the
        // highlighted row, the menu's card under the others).
        const QRect area = each->mapRectToScene(QRectF(0, 0, each->property("contentWidth").toReal(), each->height()))
                               .toAlignedRect();
        // The area is as wide as the words themselves, not as the whole text item, so the blank
        // space after a short label does not enter the check.
        EXPECT_TRUE(imagecheck::hasInk(shown, area, 10)) << text.toStdString();
        sawCurrent = sawCurrent || text.startsWith(u"Right Super");
    }
    // Ensures that the walk found the menu's texts. With none found, the checks in the loop would
    // not have run at all.
    EXPECT_GE(rows, 7);
    EXPECT_TRUE(sawCurrent);
    // Closes the menu, so it is not left open when the window is torn down.
    QTest::keyClick(view.get(), Qt::Key_Escape);
}

// Where only the desktop binds keys (a Wayland session), the shortcuts card shows the commands to
// bind instead of the hotkey menus.
TEST_F(SettingsPage, ADesktopKeyBindingShowsTheCommandsInsteadOfTheHotkeyMenus)
{
    // No key input is passed, just the commands for a sway session, and that makes the card take
    // its other form.
    build(nullptr, platform::HotkeyCommands::forDesktop(QStringLiteral("sway"), QStringLiteral("talvoro")));
    QQuickItem *binding = item("desktopKeyBinding");
    ASSERT_NE(binding, nullptr);
    EXPECT_TRUE(binding->isVisible());
    EXPECT_FALSE(item("hotkey1Row")->isVisible());
    QQuickItem *text = item("desktopKeyBindingText");
    const QString commands = model->shortcuts()->desktopKeyBindingText();
    EXPECT_TRUE(commands.contains(u"bindsym --release Mod4+space exec talvoro --hotkey-release"));
    const QString shown = text->property("text").toString();
    // The page puts word joiners (U+2060) into the text to keep words whole when lines wrap. They
    // are removed from a copy, because remove() changes the string in place and the loop below
    // needs the positions of the shown text.
    EXPECT_EQ(QString(shown).remove(QChar(0x2060)), commands);

    // In a tiling desktop's column (the page beside the icon sidebar) the lines wrap at spaces
    // only, never inside "--toggle-recorder" or a path.
    view->rootObject()->setWidth(367); // (the window manager keeps the window's own width)
    // The new width reaches the text through the layout, so the positions are read after the text
    // has become narrow.
    ASSERT_TRUE(waitFor([&] { return text->width() < 300; })) << text->width();
    settle(50);
    // Asks the text item for the cursor rectangle at a character position. It is called by name,
    // as the item's C++ type is not used here. If the call fails, the rectangle stays empty.
    const auto rectAt = [&](int position) {
        QRectF rect;
        QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, position));
        return rect;
    };
    int wraps = 0;
    // Goes through the characters and treats a larger top as the start of a new line. The
    // allowance of one pixel keeps rounding from counting as a line.
    qreal lineTop = rectAt(0).top();
    for (int i = 1; i < shown.size(); ++i) {
        const qreal top = rectAt(i).top();
        if (top <= lineTop + 1)
            continue;
        lineTop = top;
        // A line that follows a newline character was broken by the text itself, so it is not a
        // wrap.
        if (shown.at(i - 1) == u'\n')
            continue;
        ++wraps;
        // For a real wrap, the last character of the line before must be a space. The message
        // quotes up to 24 characters around the break, with the joiners taken out.
        EXPECT_TRUE(shown.at(i - 1).isSpace()) << "a line breaks inside \""
                                               << QString(shown.mid(std::max(0, i - 12), 24)).remove(QChar(0x2060)).toStdString() << "\"";
    }
    // Guards the loop above: without wrapped lines its check would never have run.
    EXPECT_GT(wraps, 2) << "the lines did not wrap";
    // Scrolled into view for the picture.
    QObject *scroll = view->rootObject()->property("contentItem").value<QObject *>();
    ASSERT_NE(scroll, nullptr);
    // Moves the page so that the text begins 120 pixels below the window's top, or as near to that
    // as the start of the page allows.
    scroll->setProperty("contentY", std::max<qreal>(0, scroll->property("contentY").toReal() +
                                                           text->mapToScene(QPointF(0, 0)).y() - 120));
    settle(50);
    EXPECT_TRUE(imagecheck::hasInk(view->grabWindow(), imagecheck::sceneRect(text)));
    EXPECT_TRUE(view->grabWindow().save(imagecheck::screenshotFolder() + QStringLiteral("/settings-narrow-desktop-key-binding.png")));

    // A copy of the selection gives the commands as they are, without the joiners.
    text->forceActiveFocus();
    // The selection covers the shown text with its joiners, so the comparison with the plain
    // commands below proves that copying takes them out.
    QMetaObject::invokeMethod(text, "selectAll");
    // The key goes to the item with the focus, which is why the text was given it first.
    QTest::keySequence(view.get(), QKeySequence::Copy);
    EXPECT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == commands; }))
        << QGuiApplication::clipboard()->text().toStdString();
}

// Where the desktop's portal took the dictation shortcut, the card shows the key the desktop
// reports for it, and the key the user gives it later in the desktop's settings.
TEST_F(SettingsPage, ThePortalsShortcutShowsTheKeyTheDesktopReports)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    testsupport::FakeShortcutsPortal fake;
    ASSERT_TRUE(fake.registered);
    // The portal client is pointed at the fake's service name on the session bus, so the desktop's
    // own portal is not asked.
    platform::PortalGlobalShortcuts portal(QDBusConnection::sessionBus(), fake.service);
    // Both the commands and the portal are supplied, so the card has to choose. The checks below
    // show that the portal's shortcut takes precedence.
    build(nullptr, platform::HotkeyCommands::forDesktop(QStringLiteral("gnome"), QStringLiteral("talvoro")), &portal);
    // Gives an empty string while the text is missing or hidden, so a wait on its contents goes on
    // until the card really shows it.
    const auto shownKey = [&] {
        QQuickItem *text = item("portalShortcutText");
        return text && text->isVisible() ? text->property("text").toString() : QString();
    };
    ASSERT_TRUE(waitFor([&] { return shownKey().contains(u"Press Ctrl+Alt+Space"); }, 10000));
    // The commands to bind are not needed while the desktop runs the shortcut.
    EXPECT_FALSE(item("desktopKeyBinding")->isVisible());
    EXPECT_FALSE(item("hotkey1Row")->isVisible());

    // Plays the user changing the key in the desktop's settings: the fake reports a new trigger
    // for the session that is already open.
    fake.changeTrigger(fake.session, QStringLiteral("Press Super+F5"));
    EXPECT_TRUE(waitFor([&] { return shownKey().contains(u"Press Super+F5"); }, 5000));
    // The new key replaces the old one in the text and is not added beside it.
    EXPECT_FALSE(shownKey().contains(u"Ctrl+Alt+Space"));
}

TEST_F(SettingsPage, TurningPowerModeOffWithAnEnabledConfigurationShowsTheRefusal)
{
    build();
    PowerModeConfig config;
    config.name = QStringLiteral("Writing");
    config.isEnabled = true;
    // An enabled configuration is what makes the page refuse to switch the feature off; the second
    // half of the test removes it.
    app->powerModes.setConfigurations({config});
    // Written after the page was built, so the switch has to follow the change in the settings,
    // which the check of "checked" confirms.
    app->settings->setBool(settings::powerModeUIFlag, true);
    view->resize(760, 700);
    settle();

    QQuickItem *toggle = item("powerModeSwitch");
    ASSERT_TRUE(toggle->property("checked").toBool());
    click(toggle);
    auto *alert = view->rootObject()->findChild<QObject *>(QStringLiteral("powerModeStillActiveAlert"));
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(waitFor([&] { return alert->property("opened").toBool(); }));
    // A click turns a switch over by itself, so after the refusal the page has to set it back to
    // match the unchanged setting.
    EXPECT_TRUE(toggle->property("checked").toBool()) << "the switch stays on";
    EXPECT_TRUE(app->settings->boolValue(settings::powerModeUIFlag));
    EXPECT_TRUE(view->grabWindow().save(screenshot(QStringLiteral("settings-power-mode-refusal.png"))));
    // Closes the dialog through its own method. The wait that follows makes sure the model has
    // cleared its alert before the next click.
    QMetaObject::invokeMethod(alert, "reject");
    ASSERT_TRUE(waitFor([&] { return !model->powerMode()->showDisableAlert(); }));

    app->powerModes.setConfigurations({});
    click(toggle);
    // The fallback is true, so a missing value would fail here. The check passes just when false
    // was really stored.
    EXPECT_FALSE(app->settings->boolValue(settings::powerModeUIFlag, true));
    EXPECT_FALSE(toggle->property("checked").toBool());
}

// Key presses through xdotool reach the page's recorder control, and the combination it
// records is grabbed by the real X11 input: it starts a dictation, the old one does not.
TEST_F(SettingsPage, ANewHotkeyRecordedWithTheRecorderControlStartsDictation)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X server";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    // Kept in the fixture and not in a local variable, since the installation is destroyed after
    // the test body has ended and still refers to it.
    input = makeX11GlobalInput();
    ASSERT_TRUE(input->isAvailable()) << input->unavailableReason().toStdString();
    build(input.get());
    app->shortcuts.setShortcut(QStringLiteral("toggleMiniRecorder"), Shortcut(kc::J, ControlModifier | OptionModifier));
    // Makes the first hotkey use the recorded combination stored above instead of one of the fixed
    // keys.
    app->hotkeys->setSelectedHotkey1(Option::custom);
    app->clock.advance(std::chrono::milliseconds(200)); // the hotkey manager arms its triggers
    int presses = 0;
    // Counts the presses that the input grabbed. The dictation's own counter is checked apart from
    // it, so a grab that starts nothing can be told from a key that was not grabbed.
    QObject::connect(input.get(), &GlobalInput::shortcutPressed, input.get(), [&](const Shortcut &) { ++presses; });

    // Runs xdotool to its end. An assertion that fails in here leaves the lambda, not the test.
    const auto xdotool = [](const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(process.waitForFinished(10000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    };
    const auto chord = [&](const char *keys, bool expectGrab) {
        // The count is noted before the keys are sent, so presses from earlier chords cannot
        // satisfy the wait.
        const int before = presses;
        xdotool({QStringLiteral("key"), QString::fromLatin1(keys)});
        if (expectGrab)
            ASSERT_TRUE(waitFor([&] { return presses > before; }));
        else
            settle(300);
        // The hotkeys follow the installation's clock, which moves when told to. This puts a full
        // second between one chord and the next.
        app->clock.advance(std::chrono::seconds(1));
    };

    chord("ctrl+alt+j", true);
    ASSERT_EQ(app->dictation.toggles, 1) << "the old combination works before the change";
    chord("ctrl+alt+j", true);
    ASSERT_EQ(app->dictation.toggles, 2);

    // Record the new combination in the control of the first hotkey.
    QQuickItem *row = item("hotkey1Row");
    QQuickItem *field = nullptr;
    // Takes the field within the first hotkey's row, because the name alone does not say which
    // hotkey a field belongs to. If none is found, the pointer stays null and the assertion stops
    // the test.
    for (QQuickItem *candidate : row->findChildren<QQuickItem *>(QStringLiteral("recorderField")))
        field = candidate;
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isVisible());
    view->requestActivate();
    // xdotool sends its keys to the window that has the focus, so the page's window has to be
    // active before the combination is typed.
    ASSERT_TRUE(waitFor([&] { return view->isActive(); }));
    click(field);
    // Keys sent before the control is recording would not be taken as the new combination.
    ASSERT_TRUE(waitFor([&] { return model->shortcuts()->hotkey1Recorder()->isRecording(); }));
    // Sent without chord(), because this combination is meant for the control in the window and
    // not for the input's grab, so there is no press to wait for.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
    ASSERT_TRUE(waitFor([&] { return !model->shortcuts()->hotkey1Recorder()->isRecording(); }));
    // The control stores the combination under the same name that held Ctrl+Alt+J, so the old one
    // is replaced.
    EXPECT_EQ(app->shortcuts.shortcut(QStringLiteral("toggleMiniRecorder")),
                                      Shortcut(kc::K, ControlModifier | OptionModifier));
    EXPECT_EQ(model->shortcuts()->hotkey1Recorder()->shortcutText(), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_EQ(app->dictation.toggles, 2) << "recording a combination starts nothing";

    chord("ctrl+alt+k", true);
    EXPECT_EQ(app->dictation.toggles, 3) << "the new combination starts a dictation";
    chord("ctrl+alt+k", true);
    EXPECT_EQ(app->dictation.toggles, 4);
    // The false argument makes chord() wait a fixed 300 ms, as there is no event to wait for when
    // the old combination is no longer grabbed.
    chord("ctrl+alt+j", false);
    EXPECT_EQ(app->dictation.toggles, 4) << "the old combination no longer does";
}

} // namespace
