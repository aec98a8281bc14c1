// The Audio Input page, the Settings page's Data & Privacy section and the Dictionary page as
// the application builds them: over its own device manager, its retention services and the one
// store each of the vocabulary and the replacement rules, which the settings backup uses too.

#include "ShellFixture.h"
#include "Support/TestPlatform.h"
#include "Shell/Application.h"
#include "Audio/AudioDeviceManager.h"
#include "Services/AudioCleanupManager.h"
#include "Services/ImportExportService.h"
#include "Shell/UpdaterViewModel.h"
#include "Views/AudioInput/AudioInputViewModel.h"
#include "Views/ContentViewModel.h"
#include "Views/PageRegistry.h"
#include "Views/Dictionary/DictionaryViewModels.h"
#include "Views/Settings/DataPrivacySettingsModel.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvoro;
using namespace shelltest;

TEST(ApplicationPages, AudioInputAndDataPrivacyRunOnTheApplicationsServices)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    testsupport::TestPlatform platform;
    platform.settings->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    platform.activation.showWindows = true;
    platform.audioSystem.addDevice({4, QStringLiteral("usb-headset"), QStringLiteral("USB Headset")}, false);
    platform.audioSystem.addDevice({5, QStringLiteral("desk-mic"), QStringLiteral("Desk Microphone")}, false);
    platform.audioSystem.setDefaultInput(4);

    TalvoroApp app({platform.services(),
                    [] { return std::unique_ptr<platform::SoftwareUpdater>(std::make_unique<FakeUpdater>()); },
                    {},
                    folder.filePath(QStringLiteral("default.store")), [](MainContentSteps &) {}, [] {}});
    ASSERT_FALSE(app.start().has_value());
    app.showScenes();
    ASSERT_NE(app.sceneWindow(), nullptr);
    auto *content = app.sceneWindow()->findChild<ContentViewModel *>();
    ASSERT_NE(content, nullptr);
    auto *pages = content->findChild<PageRegistry *>();
    ASSERT_NE(pages, nullptr);
    ASSERT_TRUE(pages->contains(ViewType::AudioInput));
    ASSERT_TRUE(pages->contains(ViewType::Settings));

    content->setCurrentPage(QStringLiteral("Audio Input"));
    drainEvents();
    auto *audioPage = app.sceneWindow()->findChild<QQuickItem *>(QStringLiteral("audioInputView"));
    ASSERT_NE(audioPage, nullptr);
    auto *audio = audioPage->property("viewModel").value<views::AudioInputViewModel *>();
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(waitFor([&] { return audio->devices().size() == 2; }));
    audio->selectInputMode(QStringLiteral("Custom Device"));
    audio->selectDevice(5);
    drainEvents();
    EXPECT_EQ(platform.settings->stringValue(QStringLiteral("audioInputMode")), QStringLiteral("Custom Device"));
    EXPECT_EQ(platform.settings->stringValue(QStringLiteral("selectedAudioDeviceUID")), QStringLiteral("desk-mic"));

    content->setCurrentPage(QStringLiteral("Settings"));
    drainEvents();
    auto *section = app.sceneWindow()->findChild<QQuickItem *>(QStringLiteral("dataPrivacySection"));
    ASSERT_NE(section, nullptr);
    auto *privacy = section->property("model").value<DataPrivacySettingsModel *>();
    ASSERT_NE(privacy, nullptr);
    privacy->setAudioCleanupEnabled(true);
    ASSERT_NE(app.audioCleanup(), nullptr);
    // Started as the main content starts it (this test wires none of its steps).
    app.audioCleanup()->startAutomaticCleanup(app.container()->mainContext());
    privacy->setTranscriptionCleanupEnabled(false);
    privacy->setTranscriptionCleanupEnabled(true);
    EXPECT_FALSE(app.audioCleanup()->isStarted());
    privacy->setTranscriptionCleanupEnabled(false);
    EXPECT_TRUE(app.audioCleanup()->isStarted()) << "the application's own recording cleanup starts again";
    app.audioCleanup()->stopAutomaticCleanup();
}

namespace {
class KeptAlerts final : public BackupAlerts {
public:
    void showAlert(const QString &title, const QString &) override { titles << title; }
    void showRestartAlert(const QString &) override { titles << QStringLiteral("Import Successful"); }
    QStringList titles;
};
} // namespace

// A restored backup goes through the services the shown pages and the cleanups use: the open
// Dictionary page lists the imported rules and words at once, the Data & Privacy section shows
// the imported rule, and the recording cleanup gives way to the transcript deletion it turned on.
TEST(ApplicationPages, ABackupImportReachesTheShownPagesAndTheRecordingCleanupAtOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    testsupport::TestPlatform platform;
    platform.settings->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    platform.settings->setBool(QStringLiteral("IsAudioCleanupEnabled"), true);
    platform.settings->setStringMap(QStringLiteral("wordReplacements"), {{QStringLiteral("old"), QStringLiteral("x")}});
    platform.activation.showWindows = true;
    TalvoroApp app({platform.services(),
                    [] { return std::unique_ptr<platform::SoftwareUpdater>(std::make_unique<FakeUpdater>()); },
                    {},
                    folder.filePath(QStringLiteral("default.store")), [](MainContentSteps &) {}, [] {}});
    ASSERT_FALSE(app.start().has_value());
    app.showScenes();
    ASSERT_NE(app.sceneWindow(), nullptr);
    // Started as the main content starts it (this test wires none of its steps).
    app.audioCleanup()->startAutomaticCleanup(app.container()->mainContext());
    ASSERT_TRUE(app.audioCleanup()->isStarted());
    auto *content = app.sceneWindow()->findChild<ContentViewModel *>();
    ASSERT_NE(content, nullptr);
    content->setCurrentPage(QStringLiteral("Dictionary"));
    drainEvents();
    auto *tableView = app.sceneWindow()->findChild<QQuickItem *>(QStringLiteral("wordReplacementView"));
    ASSERT_NE(tableView, nullptr);
    auto *table = tableView->property("viewModel").value<views::WordReplacementViewModel *>();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->sortedReplacements().size(), 1);

    QFile file(folder.filePath(QStringLiteral("backup.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"version": "1.2.0", "customPrompts": [], "powerModeConfigs": [],
        "dictionaryItems": [{"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "word": "Kubernetes", "dateAdded": 1}],
        "wordReplacements": {"teh": "the"},
        "generalSettings": {"isTranscriptionCleanupEnabled": true, "transcriptionRetentionMinutes": 60}})");
    file.close();
    KeptAlerts alerts;
    app.settingsBackup().importSettings(file.fileName(), alerts);
    ASSERT_TRUE(alerts.titles.contains(QStringLiteral("Import Successful"))) << alerts.titles.join(u", ").toStdString();

    const QList<views::ReplacementRuleEntry> imported{{QStringLiteral("teh"), QStringLiteral("the")}};
    EXPECT_EQ(table->sortedReplacements(), imported) << "the shown table lists the imported rules";
    EXPECT_FALSE(app.audioCleanup()->isStarted()) << "the transcript deletion turned on stops the recording cleanup";

    auto *sections = app.sceneWindow()->findChild<QQuickItem *>(QStringLiteral("dictionarySettingsView"));
    ASSERT_NE(sections, nullptr);
    sections->property("sectionModel").value<QObject *>()->setProperty("selectedSection",
                                                                       QStringLiteral("Correct Spellings"));
    drainEvents();
    auto *editorView = app.sceneWindow()->findChild<QQuickItem *>(QStringLiteral("dictionaryView"));
    ASSERT_NE(editorView, nullptr);
    auto *editor = editorView->property("viewModel").value<views::DictionaryViewModel *>();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->items().size(), 1);
    EXPECT_EQ(editor->items().first().word, QStringLiteral("Kubernetes"));

    content->setCurrentPage(QStringLiteral("Settings"));
    drainEvents();
    auto *section = app.sceneWindow()->findChild<QQuickItem *>(QStringLiteral("dataPrivacySection"));
    ASSERT_NE(section, nullptr);
    auto *privacy = section->property("model").value<DataPrivacySettingsModel *>();
    ASSERT_NE(privacy, nullptr);
    EXPECT_TRUE(privacy->isTranscriptionCleanupEnabled());
    EXPECT_EQ(privacy->transcriptRetentionIndex(), 1);
    // Turning it off again from the section starts the recording cleanup once more.
    privacy->setTranscriptionCleanupEnabled(false);
    EXPECT_TRUE(app.audioCleanup()->isStarted());
    app.audioCleanup()->stopAutomaticCleanup();
}
