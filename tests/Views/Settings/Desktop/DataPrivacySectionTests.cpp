// The Data & Privacy card of the Settings page as the main content shows it: the section
// over the real retention services and a real store, driven by clicks on the test X server.

#include "../../../Services/Backup/BackupTestSupport.h"
#include "Models/SettingsSchema.h"

#include "Models/Transcription.h"
#include "Platform/PersistentStore.h"
#include "Support/ScriptedFileChooser.h"
#include "Platform/SystemPermissions.h"
#include "Services/AudioCleanupManager.h"
#include "Services/TranscriptionAutoCleanupService.h"
#include "Support/MainContentWindow.h"
#include "Views/Settings/DataPrivacySettingsModel.h"
#include "Views/Settings/SettingsPageModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace talvoro;
using namespace talvoro::platform;
using namespace talvoro::backuptest;

namespace {

// Checks the condition first and runs events between checks, so clicks, animations and queued work
// go on during the wait. It returns true as soon as the condition holds and false once the time is
// up; a plain sleep would block the thread that has to make the condition true.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // The time is looked at just after the condition has failed, so a condition that came true
        // late still counts.
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs events for a fixed time, for cases with no condition to wait on, such as letting a click or
// a scroll take effect before the next step.
void pause(int ms = 200)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}


// Holds the whole chain behind the card: store, installation, services, page model and main
// window. Tests reach the page by object name through named() and popup(), and act on it with real
// mouse events through click() and press().
class DataPrivacyCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp() returns before anything is built and keeps the test body from
        // running, so the null window is not touched.
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X server ($DISPLAY)";
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(recordings()));
        auto opened = ModelContainer::open({dir.filePath(u"default.store"_qs), {&Transcription::schema()}});
        ASSERT_TRUE(opened);
        store = std::move(opened).value();
        // Supplies the settings, the clock and the other parts that the services and the page
        // model below are built from, so it has to come first.
        app = std::make_unique<Installation>();
        transcripts = std::make_unique<TranscriptionAutoCleanupService>(app->retention, app->center, app->clock,
                                                                        recordings());
        audio = std::make_unique<AudioCleanupManager>(app->retention, app->clock, recordings());
        privacy = std::make_unique<DataPrivacySources>(
            DataPrivacySources{app->retention, *transcripts, *audio, store->mainContext()});
        // The page model takes the scripted file chooser, so no file dialog of the desktop can
        // open during a test.
        pageModel = std::make_unique<SettingsPageModel>(SettingsPageModel::Sources{
            *app->settings, app->shortcuts, app->loginItem, app->center, files, *app->hotkeys, app->sound,
            app->media, app->playback, app->powerModes, *app->service, app->app, app->paste, app->experimental,
                             app->hasCompletedOnboarding, app->powerModeUIFlag});
        testsupport::PageSources sources{app->center, *app->settings, permissions};
        // The window gets plain pointers to objects this fixture owns. They are set before the
        // window is constructed, and the objects outlive it because the window is the last member.
        sources.dataPrivacy = privacy.get();
        sources.settingsPage = pageModel.get();
        window = std::make_unique<testsupport::MainContentWindow>(sources);
        ASSERT_TRUE(window->show({1040, 780}));
        ASSERT_NE(window->openPage(QStringLiteral("Settings"), QStringLiteral("settingsView")), nullptr);
    }

    QString recordings() const { return dir.filePath(u"Recordings"_qs); }

    // Writes a recording of 1,200,000 bytes and a record that links to it. An assertion that fails
    // here leaves this helper but not the calling test.
    void record(const QString &name, int daysOld)
    {
        const QString path = QDir(recordings()).filePath(name + u".wav"_qs);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1'200'000, 'x'));
        f.close();
        // The age is put into the creation time itself, in whole days before the installation's
        // clock.
        auto r = Transcription::make(app->clock.now().addDays(-daysOld), name, 1.0, std::nullopt,
                                     QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded), std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt);
        store->mainContext().insert(r);
        ASSERT_TRUE(store->mainContext().save());
    }

    // Searches the whole page by object name and gives null when nothing matches. Both retention
    // pickers share one name, so those are looked up from their own block instead.
    QQuickItem *named(const char *name) const
    {
        return window->view.rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
    }
    // Dialogs are QObjects but not QQuickItems, so named() would not find them.
    QObject *popup(const char *name) const
    {
        return window->view.rootObject()->findChild<QObject *>(QString::fromLatin1(name));
    }
    // Scrolls the settings page so that the item is in the window, then clicks its centre.
    void click(QQuickItem *target)
    {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible());
        scrollTo(target);
        // Worked out after scrolling, because the scroll moves the item within the window and the
        // mouse event needs window coordinates.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&window->view, Qt::LeftButton, {}, centre.toPoint());
        pause(100);
    }
    // Clicks a button of an open dialog.
    void press(QObject *dialog, const char *button)
    {
        // Looks inside the given dialog, so a button of the same name elsewhere on the page is not
        // pressed. No scrolling is needed, as a dialog lies over the page.
        auto *target = dialog->findChild<QQuickItem *>(QString::fromLatin1(button));
        ASSERT_NE(target, nullptr) << button;
        ASSERT_TRUE(target->isVisible()) << button;
        QTest::mouseClick(&window->view, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        pause(100);
    }
    // Places the item's top 120 pixels below the window's top. With contentY 0 and an item at 900,
    // contentY becomes 780. An item at 50 would give -70, which is raised to 0 so the page is not
    // pulled past its start.
    void scrollTo(QQuickItem *target)
    {
        QObject *flickable = named("settingsView")->property("contentItem").value<QObject *>();
        ASSERT_NE(flickable, nullptr);
        const QPointF top = target->mapToScene(QPointF(0, 0));
        const qreal contentY = flickable->property("contentY").toReal();
        flickable->setProperty("contentY", std::max<qreal>(0, contentY + top.y() - 120));
        pause(50);
    }
    static QString screenshot(const QString &name) { return imagecheck::screenshotFolder() + QLatin1Char('/') + name; }

    // The members are destroyed from the bottom up: the window, the page model, the services, the
    // installation, the store and finally this folder. Moving one above something it refers to
    // would leave it with a dangling reference.
    QTemporaryDir dir;
    talvoro::testing::ScriptedFileChooser files;
    FakeSystemPermissions permissions;
    std::unique_ptr<ModelContainer> store;
    std::unique_ptr<Installation> app;
    std::unique_ptr<TranscriptionAutoCleanupService> transcripts;
    std::unique_ptr<AudioCleanupManager> audio;
    std::unique_ptr<DataPrivacySources> privacy;
    std::unique_ptr<SettingsPageModel> pageModel;
    std::unique_ptr<testsupport::MainContentWindow> window;
};

} // namespace

TEST_F(DataPrivacyCard, SwitchesPickersAndTheRecordingCleanupByClicks)
{
    // Against the default period of 7 days, the records of 9 and 12 days are due and the one from
    // yesterday is not.
    record(u"last week's standup"_qs, 9);
    record(u"planning notes"_qs, 12);
    record(u"yesterday"_qs, 1);
    auto *section = named("dataPrivacySection");
    ASSERT_NE(section, nullptr) << "the main content fills the Data & Privacy card";
    // This is the model the card itself uses, so the checks on it and the clicks on the page act
    // on the same state.
    auto *model = section->property("model").value<DataPrivacySettingsModel *>();
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(named("transcriptBlock")->isVisible());
    EXPECT_FALSE(named("audioBlock")->isVisible());

    // Recording deletion on: its picker shows "7 days"; the run-now analysis asks first.
    click(named("audioCleanupSwitch"));
    EXPECT_TRUE(app->settings->boolValue(settings::isAudioCleanupEnabled));
    ASSERT_TRUE(named("audioBlock")->isVisible());
    auto *audioPicker = named("audioBlock")->findChild<QQuickItem *>(QStringLiteral("retentionPicker"));
    ASSERT_NE(audioPicker, nullptr);
    EXPECT_EQ(audioPicker->property("displayText").toString(), u"7 days"_qs);
    scrollTo(named("dataPrivacyCard"));
    EXPECT_TRUE(window->view.grabWindow().save(screenshot(QStringLiteral("settings-data-privacy.png"))));

    click(named("audioRunButton"));
    QObject *confirmation = popup("audioCleanupConfirmation");
    // "opened" turns true when the opening animation has finished, so the buttons are at their
    // final place when press() works out where to click.
    ASSERT_TRUE(waitUntil([&] { return confirmation->property("opened").toBool(); }));
    EXPECT_EQ(model->deleteButtonTitle(), u"Delete 2 Files"_qs);
    // Two files of 1,200,000 bytes each make 2.4 MB.
    EXPECT_EQ(model->confirmationLines().value(1), u"Total size to be freed: 2.4 MB"_qs);
    pause(300);
    EXPECT_TRUE(window->view.grabWindow().save(screenshot(QStringLiteral("settings-data-privacy-confirmation.png"))));
    press(confirmation, "deleteFilesButton");
    QObject *result = popup("cleanupResultAlert");
    ASSERT_TRUE(waitUntil([&] { return result->property("opened").toBool(); }));
    EXPECT_EQ(model->resultMessage(), u"Successfully deleted 2 audio files."_qs);
    EXPECT_FALSE(QFile::exists(QDir(recordings()).filePath(u"planning notes.wav"_qs)));
    EXPECT_TRUE(QFile::exists(QDir(recordings()).filePath(u"yesterday.wav"_qs)));
    press(result, "cleanupResultOkButton");
    // Waits on "visible" because "opened" already turns false when the closing animation begins.
    // Until the dialog is gone it could still take the next click.
    EXPECT_TRUE(waitUntil([&] { return !result->property("visible").toBool(); }));
    EXPECT_FALSE(model->showResultAlert());

    // A second run finds nothing older than the period: the confirmation offers only Cancel.
    click(named("audioRunButton"));
    ASSERT_TRUE(waitUntil([&] { return confirmation->property("opened").toBool(); }));
    // The delete button still exists in the dialog and is just hidden, which is why the lookup can
    // be used without a null check.
    EXPECT_FALSE(confirmation->findChild<QQuickItem *>(QStringLiteral("deleteFilesButton"))->isVisible());
    press(confirmation, "cancelCleanupButton");
    EXPECT_TRUE(waitUntil([&] { return !confirmation->property("visible").toBool(); }));

    // Transcript deletion on: the recording controls hide and its automatic runs stop.
    audio->startAutomaticCleanup(store->mainContext());
    click(named("transcriptCleanupSwitch"));
    EXPECT_TRUE(app->settings->boolValue(settings::isTranscriptionCleanupEnabled));
    // The cleanup was started by hand above, so this shows that the click on the switch stopped
    // it.
    EXPECT_FALSE(audio->isStarted());
    EXPECT_FALSE(named("audioCleanupSwitch")->isVisible());
    ASSERT_TRUE(named("transcriptBlock")->isVisible());
    auto *transcriptPicker = named("transcriptBlock")->findChild<QQuickItem *>(QStringLiteral("retentionPicker"));
    ASSERT_NE(transcriptPicker, nullptr);
    // The transcript picker has its own setting and shows its default of one day, unaffected by
    // the 7 days of the recording picker.
    EXPECT_EQ(transcriptPicker->property("displayText").toString(), u"1 day"_qs);
    model->chooseTranscriptRetention(4); // 7 days
    pause(100);
    // The period was chosen on the model, not by a click, so this checks that the picker follows
    // the model.
    EXPECT_EQ(transcriptPicker->property("displayText").toString(), u"7 days"_qs);
    scrollTo(named("dataPrivacyCard"));
    EXPECT_TRUE(window->view.grabWindow().save(screenshot(QStringLiteral("settings-data-privacy-transcripts.png"))));

    // Run now: the records older than a week go with their links, then the alert.
    click(named("transcriptRunButton"));
    QObject *sweepAlert = popup("transcriptCleanupAlert");
    ASSERT_TRUE(waitUntil([&] { return sweepAlert->property("opened").toBool(); }));
    const auto left = store->mainContext().fetch<Transcription>().value();
    // The recording cleanup took the audio of the two old records but left the records in the
    // store. This sweep removes the records themselves; one that is a day old is well within the 7
    // days.
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first()->text(), u"yesterday"_qs);
    // Its OK closes it, and the next run shows it again.
    press(sweepAlert, "transcriptCleanupOkButton");
    ASSERT_TRUE(waitUntil([&] { return !sweepAlert->property("visible").toBool(); }));
    click(named("transcriptRunButton"));
    // The alert can open again because its OK button reset the model's state. A state left on
    // would bring no change for the dialog to react to.
    EXPECT_TRUE(waitUntil([&] { return sweepAlert->property("opened").toBool(); }));
}
