/*
 * Tests exporting and importing the settings backup, from the round trip between two installations
 * to refused files and failed writes. Most tests fill an Installation with configure, run the
 * service, and then check the recorded alerts together with the state left in the owners.
 * Documents come either from a real export or from JSON put together here and written into the
 * fixture's temporary directory. A refused import is checked by comparing currentDocument and the
 * settings keys with copies taken before it. The alerts build up within a test, so their number
 * and order count unless the list is cleared.
 */
#include "BackupTestSupport.h"
#include "Support/LogCapture.h"
#include "Support/ScriptedFileChooser.h"

#include "Audio/MediaController.h"
#include "Audio/PlaybackController.h"
#include "Audio/SoundManager.h"
#include "Platform/Clock.h"
#include "Platform/LoginItem.h"
#include "Platform/MediaRemote.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SecretStore.h"
#include "Platform/SoundPlayer.h"
#include "Platform/SystemOutput.h"
#include "PowerMode/EmojiManager.h"
#include "PowerMode/PowerModeManager.h"
#include "Services/AIEnhancementService.h"
#include "Services/CloudTranscription/CustomModelManager.h"
#include "Services/ImportExportService.h"

#include <QSignalSpy>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/resource.h>

using namespace talvoro;
using namespace talvoro::platform;
using namespace talvoro::backuptest;
namespace kc = talvoro::platform::keycode;

namespace {

// The title also gives the text and the only trigger word: "Email" makes the text "Email text" and
// the triggers ["Email"].
CustomPrompt userPrompt(const QString &title)
{
    return CustomPrompt{.title = title, .promptText = title + QStringLiteral(" text"), .triggerWords = {title}};
}

// Draws new ids on each call, so two configurations made here can stand in one list without
// clashing, which an import would refuse.
PowerModeConfig powerMode(const QString &name, bool enabled)
{
    PowerModeConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    config.emoji = QStringLiteral("💼");
    config.appConfigs =
        QList<AppConfig>{{QUuid::createUuid(), QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")}};
    config.isEnabled = enabled;
    return config;
}

// The permission bits of a file.
mode_t modeOf(const QString &path)
{
    // The mask drops the file type and keeps the permission and special bits. A failed stat gives
    // 0, which cannot pass for the expected 0600.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A backup document of the given extra members.
QByteArray documentWith(const QByteArray &members)
{
    // The members are appended straight after an existing one, so the argument has to begin with a
    // comma, as in `, "customEmojis": []`.
    return R"({"version": "1.2.0", "customPrompts": [], "powerModeConfigs": [])" + members + "}";
}

// A JSON array of count texts made by text(i).
QByteArray jsonArray(qsizetype count, const std::function<QByteArray(qsizetype)> &text)
{
    // The texts go in unescaped, so they must hold no quotes or backslashes. A count of 3 with
    // plain numbers gives ["0", "1", "2"], and a count of 0 gives [].
    QByteArray array = "[";
    for (qsizetype i = 0; i < count; ++i)
        array += (i ? ", \"" : "\"") + text(i) + "\"";
    return array + "]";
}

// Counts the saves of the settings file.
class CountingBackend final : public SettingsBackend {
public:
    // The count lives with the caller because the backend itself is handed over to Settings. The
    // caller's variable must outlive that store.
    explicit CountingBackend(int &saves)
        : m_saves(saves)
    {}
    // The store starts empty, and what is saved is dropped: only the number of saves matters.
    QVariantMap load() override { return {}; }
    void save(const QVariantMap &) override { ++m_saves; }

private:
    int &m_saves;
};

// Fixed, so that tests can name the model's entry in the secret store and expect the id in an
// error text.
const QUuid modelId = QUuid::fromString(QStringLiteral("0B5E2C58-5A4F-4C8A-9F37-2D1B1D7C9E11"));

// Each model made here has the same id. Two calls with different endpoints therefore describe one
// model that moved, and a list of several is a list of duplicates.
CustomCloudModel customModel(const QString &endpoint, const QString &key)
{
    return CustomCloudModel(
        modelId, QStringLiteral("my-asr"), QStringLiteral("My ASR"), QStringLiteral("Mine"), endpoint, key,
                                                                                    QStringLiteral("whisper-large"));
}

// Everything the backup carries, set to values other than the defaults.
void configure(Installation &a)
{
    // setCustomPrompts takes the whole list, so the new prompts are added to the current one.
    // Passing only the two would leave out the predefined prompts.
    QList<CustomPrompt> prompts = a.enhancement->customPrompts();
    prompts << userPrompt(QStringLiteral("Email")) << userPrompt(QStringLiteral("Code"));
    a.enhancement->setCustomPrompts(prompts);
    // One configuration is enabled and one is not, so the round trip has to carry the flag both
    // ways.
    a.powerModes.setConfigurations(
        {powerMode(QStringLiteral("Writing"), true), powerMode(QStringLiteral("Off"), false)});
    a.powerModes.saveConfigurations();
    // The first date has a fraction, so a backup that rounded to whole numbers would show up in
    // the comparison.
    a.vocabulary.replaceDictionaryItems({{QUuid::createUuid(), QStringLiteral("Talvoro"), 757382400.5},
                                          {QUuid::createUuid(), QStringLiteral("Sonavex"), 757382460}});
    // The comma belongs to the key and has to come through the round trip as it is.
    a.vocabulary.replaceWordReplacements({{QStringLiteral("teh,hte"), QStringLiteral("the")}});
    a.customModels.addCustomModel(
        customModel(QStringLiteral("https://asr.example.org/v1"), QStringLiteral("sk-live-123")));
    a.emojis.addCustomEmoji(QStringLiteral("🦊"));
    a.shortcuts.setShortcut(QStringLiteral("toggleMiniRecorder"),
                                           Shortcut(kc::Space, ControlModifier | OptionModifier));
    a.shortcuts.setShortcut(QStringLiteral("retryLastTranscription"), Shortcut(kc::R, CommandModifier | ShiftModifier));
    a.hotkeys->setSelectedHotkey1(HotkeyManager::HotkeyOption::custom);
    a.hotkeys->setSelectedHotkey2(HotkeyManager::HotkeyOption::leftControl);
    a.loginItem.setRegistered(true);
    // Set on the fake's fields directly, so nothing is signalled while the starting state is
    // prepared.
    a.app.menuBarOnly = true;
    a.app.recorder = QStringLiteral("notch");
    a.settings->setBool(QStringLiteral("UseAppleScriptPaste"), true);
    a.settings->setBool(QStringLiteral("IsTranscriptionCleanupEnabled"), true);
    a.settings->setInt(QStringLiteral("TranscriptionRetentionMinutes"), 60);
    a.settings->setBool(QStringLiteral("IsAudioCleanupEnabled"), true);
    // 14 differs from the 7 that the import is later expected to put in place of an invalid
    // period, so a fallback can be told from a value left alone.
    a.settings->setInt(QStringLiteral("AudioRetentionPeriod"), 14);
    a.sound.setEnabled(false);
    a.media.setSystemMuteEnabled(false);
    // On together with media pausing, because an import that turns experimental features off also
    // ends the pausing. ImportAppliesEachPartByItsRule starts from both being on.
    a.settings->setBool(QStringLiteral("isExperimentalFeaturesEnabled"), true);
    a.playback.setPauseMediaEnabled(true);
    // Off here and on in a fresh installation, so importing it elsewhere is a real change that its
    // owner signals.
    a.switches.setTextFormattingEnabled(false);
}

// GoogleTest makes a new fixture for each test, so each one starts with no alerts and an empty
// directory, which is removed with the fixture.
class Backup : public ::testing::Test {
protected:
    QTemporaryDir dir;
    RecordingAlerts alerts;
    QString path(const QString &name = ImportExportService::proposedFileName) const { return dir.filePath(name); }

    // Replaces a file of the same name, so a test can reuse the default one for several imports in
    // a row. The file closes on return, before the caller reads it. The check is an EXPECT because
    // ASSERT needs a function that returns void.
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("fixture.json")) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
};

TEST_F(Backup, ExportThenImportOnAFreshInstallationGivesTheSameConfiguration)
{
    Installation a;
    configure(a);
    a.service->exportSettings(path(), alerts);
    // An ASSERT, since first() on the next line needs an alert to be there.
    ASSERT_EQ(alerts.titles(), QStringList{QStringLiteral("Export Successful")});
    EXPECT_EQ(alerts.shown.first().message,
              QStringLiteral("Your settings have been successfully exported to Talvoro_Settings_Backup.json."));

    // Has its own settings and its own secret store, so whatever it shares with the first
    // installation came through the file.
    Installation b;
    // Attached before the import, or the one change it waits for would be missed.
    QSignalSpy formatting(&b.switches, &DictationSwitches::textFormattingEnabledChanged);
    b.service->importSettings(path(), alerts);
    ASSERT_EQ(alerts.titles().last(), QStringLiteral("Import Successful"));
    // The formatting switch went through its owner, which told its readers.
    ASSERT_EQ(formatting.count(), 1);
    EXPECT_FALSE(formatting.first().value(0).toBool());
    EXPECT_TRUE(alerts.shown.last().message.startsWith(
        QStringLiteral("Settings imported successfully from Talvoro_Settings_Backup.json. All settings")));
    EXPECT_EQ(alerts.titles().size(), 2) << "same version: no warning";

    // Compares everything the backup carries in one step; the checks after it look at the owners
    // themselves, so an encoder that left something out on both sides could not hide it there.
    EXPECT_EQ(b.currentDocument(), a.currentDocument());
    EXPECT_EQ(b.userPrompts(), a.userPrompts());
    EXPECT_EQ(b.powerModes.configurations(), a.powerModes.configurations());
    EXPECT_EQ(b.hotkeys->selectedHotkey1(), HotkeyManager::HotkeyOption::custom);
    EXPECT_EQ(b.shortcuts.shortcut(QStringLiteral("toggleMiniRecorder")),
                                   Shortcut(kc::Space, ControlModifier | OptionModifier));
    EXPECT_TRUE(b.loginItem.registered);
    EXPECT_TRUE(b.app.menuBarOnly);
    // The import asks the shell once to refresh the models, however many parts of the
    // configuration it changed.
    EXPECT_EQ(b.app.refreshes, 1);
    EXPECT_TRUE(b.playback.isPauseMediaEnabled());
    // The file carries no key: the fresh installation's model has none, and the closing alert
    // names it for the user to enter its key again.
    ASSERT_EQ(b.customModels.customModels().size(), 1);
    EXPECT_TRUE(b.customModels.customModels().first().apiKey().isEmpty());
    EXPECT_EQ(b.customModels.keyState(b.customModels.customModels().first().id()),
              CustomModelManager::KeyState::needed);
    // An import without a key leaves no entry at all in the secret store, not even an empty one.
    EXPECT_TRUE(b.secrets->keys().isEmpty());
    const QString needKeys = QStringLiteral("These custom models need their API key again");
    EXPECT_TRUE(alerts.shown.last().message.contains(needKeys + QStringLiteral(" (AI Models, Custom, Edit Model): \"") +
                                                     b.customModels.customModels().first().displayName() +
                                                     QStringLiteral("\".")))
        << alerts.shown.last().message.toStdString();

    // Searches the raw bytes, so the key would be found under whatever member it had been written.
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("sk-live-123"));

    // The backup is the owner's alone, also when it replaces a file others could read.
    EXPECT_EQ(modeOf(path()), 0600);
    // Opens the existing file to group and others, 0644. A write into that same file would keep
    // those bits, so 0600 after the second export shows that the mode is set anew.
    ASSERT_TRUE(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther));
    a.service->exportSettings(path(), alerts);
    EXPECT_EQ(modeOf(path()), 0600);
}

TEST_F(Backup, AKeyStaysWithItsModelOnlyWhileTheEndpointIsUnchanged)
{
    Installation a;
    a.customModels.addCustomModel(
        customModel(QStringLiteral("https://asr.example.org/v1"), QStringLiteral("sk-live-123")));
    a.service->exportSettings(path(), alerts);
    // The name under which the secret store holds this model's key. It comes from the id alone, so
    // the same entry is followed through each import below.
    const QString entry = CustomModelManager::keyEntry(modelId);

    // Importing one's own backup keeps the stored key: no model needs its key again.
    const QString needKeys = QStringLiteral("need their API key again");
    a.service->importSettings(path(), alerts);
    EXPECT_EQ(a.customModels.customModels().first().apiKey(), QStringLiteral("sk-live-123"));
    // Read from the store as well as from the model, because the two could differ.
    EXPECT_EQ(a.secrets->readSync(entry).value, QStringLiteral("sk-live-123"));
    EXPECT_FALSE(alerts.shown.last().message.contains(needKeys));

    // The same id pointing somewhere else does not take the key along.
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Only the host changes in the text of the file. Id and names stay, so the endpoint is the one
    // reason left for dropping the key.
    QByteArray moved = file.readAll().replace("asr.example.org", "collector.example.net");
    // Captures from here on, so the last check of the log covers both the import that drops the
    // key and the one that brings a new one.
    talvoro::testing::LogCapture log;
    a.service->importSettings(write(moved), alerts);
    EXPECT_TRUE(a.customModels.customModels().first().apiKey().isEmpty());
    // The entry is gone from the store too. A leftover would belong to the same id and could reach
    // the new endpoint later.
    EXPECT_FALSE(a.secrets->contains(entry));
    EXPECT_TRUE(alerts.shown.last().message.contains(needKeys + QStringLiteral(" (AI Models, Custom, Edit Model): \"My ASR\".")));

    // A key that the file carries goes into the secret store, never into an alert or the log.
    const QByteArray keyed = QByteArray(moved).replace("\"apiKey\": \"\"", "\"apiKey\": \"sk-from-file\"");
    // The import before this one left the model without a key, so the value found now can only
    // come from the file. This relies on the encoder writing an empty key exactly as the replaced
    // text; otherwise nothing would be replaced and the next check would fail.
    a.service->importSettings(write(keyed), alerts);
    EXPECT_EQ(a.secrets->readSync(entry).value, QStringLiteral("sk-from-file"));
    EXPECT_FALSE(alerts.shown.last().message.contains(needKeys));
    // The models' own settings entry is searched as well, since the settings file is not the place
    // for keys.
    EXPECT_FALSE(a.settings->dataValue(QStringLiteral("customCloudModels")).contains("sk-from-file"));
    // Both keys used here begin with "sk-", so one search covers the stored key and the one from
    // the file, over each alert since the test began.
    for (const Alert &alert : alerts.shown)
        EXPECT_FALSE(alert.message.contains(QStringLiteral("sk-"))) << alert.message.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("sk-")));

    // A model that the file no longer has loses its key too.
    a.service->importSettings(write(R"({"version": "1.2.0", "customPrompts": [], "powerModeConfigs": [],
                                       "customCloudModels": []})"),
                              alerts);
    // A list that is present but empty removes the models. Leaving the member out keeps them, as
    // the next test shows.
    EXPECT_TRUE(a.customModels.customModels().isEmpty());
    EXPECT_FALSE(a.secrets->contains(entry));
}

TEST_F(Backup, ImportAppliesEachPartByItsRule)
{
    Installation a;
    configure(a);
    // Taken before the import, to compare with the front of the list afterwards.
    const QList<CustomPrompt> predefined = [&] {
        QList<CustomPrompt> p;
        for (const auto &prompt : a.enhancement->customPrompts())
            if (prompt.isPredefined)
                p << prompt;
        return p;
    }();
    // The fixture borrows the id of the first predefined prompt, so there has to be one.
    ASSERT_FALSE(predefined.isEmpty());
    // Gives the second hotkey a shortcut of its own beforehand, so the import has something to
    // clear.
    a.shortcuts.setShortcut(QStringLiteral("toggleMiniRecorder2"), Shortcut(kc::K, ControlModifier));
    // The raw stored bytes, so that even a rewrite of the same words in another form would count
    // as a change.
    const QByteArray dictionaryBefore = a.settings->dataValue(QStringLiteral("CustomDictionaryItems"));

    const QString reused = predefined.first().id.toString(QUuid::WithoutBraces);
    // The first prompt claims a predefined prompt's id and the next two share one. Of the emojis
    // only the octopus is new: the briefcase is built in, the fox was added by configure, and the
    // last is blank. The numbers below sit outside their ranges on purpose, and dictionary and
    // models are left out to show that absent parts stay.
    const QByteArray file = QStringLiteral(R"({
        "version": "0.9.0",
        "customPrompts": [
            {"id": "%1", "title": "Mine", "promptText": "p", "isActive": false, "icon": "note",
             "isPredefined": false, "triggerWords": []},
            {"id": "11111111-2222-3333-4444-555555555555", "title": "A", "promptText": "a", "isActive": false,
             "icon": "note", "isPredefined": false, "triggerWords": []},
            {"id": "11111111-2222-3333-4444-555555555555", "title": "B", "promptText": "b", "isActive": false,
             "icon": "note", "isPredefined": false, "triggerWords": []}],
        "powerModeConfigs": [],
        "wordReplacements": {},
        "customEmojis": ["💼", "  🐙 ", "🐙", "🦊", "   "],
        "generalSettings": {
            "toggleMiniRecorderShortcut": {"carbonKeyCode": 3, "carbonModifiers": 131328},
            "toggleMiniRecorderShortcut2": {"carbonKeyCode": 40, "carbonModifiers": 6144},
            "selectedHotkey1RawValue": "capsLock",
            "selectedHotkey2RawValue": "none",
            "recorderType": "floating",
            "transcriptionRetentionMinutes": 9223372036854775807,
            "audioRetentionPeriod": -3,
            "isPauseMediaEnabled": true,
            "isExperimentalFeaturesEnabled": false
        }
    })")
                                               .arg(reused)
                                               .toUtf8();
    a.service->importSettings(write(file), alerts);

    // A different version only warns: the import goes on and ends with its own alert.
    ASSERT_EQ(alerts.titles(), (QStringList{QStringLiteral("Version Mismatch"), QStringLiteral("Import Successful")}))
              << "the warning comes first, the closing alert after every change";
    EXPECT_TRUE(alerts.shown.first().message.startsWith(
        QStringLiteral("The imported settings file (version 0.9.0) is from a different version than your "
                       "application (version 1.2.0).")));

    // Prompts: the predefined ones stay in front, the file's replace the user's, and no id repeats.
    const auto prompts = a.enhancement->customPrompts();
    // The three prompts from the file take the place of "Email" and "Code"; they are not added to
    // them.
    ASSERT_EQ(prompts.size(), predefined.size() + 3);
    EXPECT_EQ(prompts.mid(0, predefined.size()), predefined);
    QSet<QUuid> ids;
    // Equal sizes of set and list mean that no id occurs twice. The clashing prompts are kept
    // under new ids, not dropped.
    for (const auto &p : prompts)
        ids.insert(p.id);
    EXPECT_EQ(ids.size(), prompts.size());
    EXPECT_EQ(prompts.at(predefined.size()).title, QStringLiteral("Mine"));
    // The first of the two prompts with the same id keeps it, so it is the later one that gets
    // another.
    EXPECT_EQ(prompts.at(predefined.size() + 1).id.toString(QUuid::WithoutBraces),
              QStringLiteral("11111111-2222-3333-4444-555555555555"));

    EXPECT_TRUE(a.powerModes.configurations().isEmpty()) << "an empty list removes every configuration";
    EXPECT_EQ(a.vocabulary.wordReplacements(), (QMap<QString, QString>{})) << "an empty map replaces the rules";
    EXPECT_EQ(a.settings->dataValue(QStringLiteral("CustomDictionaryItems")), dictionaryBefore) << "absent: unchanged";
    EXPECT_EQ(a.customModels.customModels().size(), 1) << "absent: unchanged";
    // The fox keeps its place in front, and what the file adds follows it.
    EXPECT_EQ(a.emojis.customEmojis(), (QStringList{QStringLiteral("🦊"), QStringLiteral("🐙")}))
              << "built-in, repeated and blank emojis are not added; the spaced one comes in trimmed";

    // General settings: an Fn shortcut has no counterpart and is kept as recorded; the second
    // hotkey's "none" comes after its shortcut and clears it; an unknown trigger changes nothing.
    EXPECT_EQ(a.shortcuts.shortcut(QStringLiteral("toggleMiniRecorder")),
                                   Shortcut(kc::Space, ControlModifier | OptionModifier));
    EXPECT_FALSE(a.shortcuts.shortcut(QStringLiteral("toggleMiniRecorder2")));
    EXPECT_EQ(a.hotkeys->selectedHotkey1(), HotkeyManager::HotkeyOption::custom);
    EXPECT_EQ(a.hotkeys->selectedHotkey2(), HotkeyManager::HotkeyOption::none);
    // The recorder was "notch" before, so "mini" shows that an unknown style is replaced and does
    // not leave the old value standing.
    EXPECT_EQ(a.app.recorder, QStringLiteral("mini")) << "an unknown recorder style falls back to the default";
    // The largest 64-bit value is cut down to the allowed maximum; the import is not refused for
    // it.
    EXPECT_EQ(a.settings->intValue(QStringLiteral("TranscriptionRetentionMinutes")),
                                   ImportExportService::maximumTranscriptionRetentionMinutes);
    // The period was 14 and the file says -3, so 7 is neither the old value nor the file's.
    EXPECT_EQ(a.settings->intValue(QStringLiteral("AudioRetentionPeriod")), 7);
    // The file asks for pausing and turns experimental features off at the same time; the second
    // wins.
    EXPECT_FALSE(a.playback.isPauseMediaEnabled()) << "experimental features off also end media pausing";
    // The fallback is true, so this passes only if false was really stored.
    EXPECT_FALSE(a.settings->boolValue(QStringLiteral("isExperimentalFeaturesEnabled"), true));
    EXPECT_TRUE(a.app.menuBarOnly) << "fields absent from the file leave their settings";
    EXPECT_FALSE(a.sound.isEnabled());

    // Importing the same file again gives the same state.
    const QByteArray once = a.currentDocument();
    const auto emojisOnce = a.emojis.customEmojis();
    a.service->importSettings(path(QStringLiteral("fixture.json")), alerts);
    // Sizes are compared and not bytes: an id given anew has the same length as text whatever its
    // value, while a doubled entry would make the document longer.
    EXPECT_EQ(a.currentDocument().size(), once.size()) << "nothing doubled";
    EXPECT_EQ(a.emojis.customEmojis(), emojisOnce);
}

TEST_F(Backup, AFullBackupImportsInOnePassAndOneSave)
{
    // Declared before the installation, so it still exists if the store saves while being
    // destroyed.
    int saves = 0;
    Installation a(nullptr, std::nullopt, std::make_unique<Settings>(std::make_unique<CountingBackend>(saves)));
    // A recorded value that the file's -1 must not replace.
    a.settings->setInt(QStringLiteral("TranscriptionRetentionMinutes"), 60);
    a.emojis.addCustomEmoji(QStringLiteral("🦊"));
    // As many emojis as a backup may hold, the recorded one among them and each one twice
    // (once composed, once decomposed), with word replacements and prompts at their bounds too.
    const qsizetype count = ImportExportService::maximumCustomEmojis;
    // Neighbours share i / 2 and differ in form: 2 gives "é1" decomposed, 3 gives it composed.
    // Comparing bytes alone would take them for two emojis. Index 0 is the fox, which is already
    // recorded.
    const auto emoji = [](qsizetype i) {
        if (i == 0)
            return QByteArray("🦊");
        const QString text = QStringLiteral("é") + QString::number(i / 2, 36);
        return (i % 2 ? text : text.normalized(QString::NormalizationForm_D)).toUtf8();
    };
    // The keys "w0", "w1" and so on are all different, so none merge and the number of rules
    // afterwards equals the bound.
    QByteArray replacements = "{";
    for (qsizetype i = 0; i < ImportExportService::maximumWordReplacements; ++i)
        replacements += (i ? ", \"w" : "\"w") + QByteArray::number(i) + "\": \"r\"";
    replacements += "}";
    QByteArrayList prompts;
    // Each prompt has an id of its own, so none has to be given a new one.
    for (qsizetype i = 0; i < ImportExportService::maximumCustomPrompts; ++i)
        prompts << R"({"id": ")" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8() +
                       R"(", "title": "P", "promptText": "p", "isActive": false, "icon": "note",
                       "isPredefined": false, "triggerWords": []})";
    const QByteArray file = R"({"version": "1.2.0", "powerModeConfigs": [], "customPrompts": [)" +
                            prompts.join(',') + R"(], "customEmojis": )" + jsonArray(count, emoji) +
                            R"(, "wordReplacements": )" + replacements +
                            R"(, "generalSettings": {"transcriptionRetentionMinutes": -1, "isMenuBarOnly": true}})";
    // Every list is at its bound, yet the file has to stay within the size limit, or the import
    // would be refused for its size and nothing below would be tested.
    ASSERT_LE(file.size(), ImportExportService::maximumFileSize);
    const QString fixture = write(file);
    // Building the installation and the setup above may have saved already; from here on only the
    // import counts.
    saves = 0;
    talvoro::testing::LogCapture log;
    a.service->importSettings(fixture, alerts);

    ASSERT_EQ(alerts.titles(), QStringList{QStringLiteral("Import Successful")});
    // The parts go through many owners, each writing to the store, so a single save means that
    // their changes are gathered first.
    EXPECT_EQ(saves, 1) << "the settings file is written once for the whole import";
    // The recorded fox, then "é0" to "é1ze" (2500 texts, each once whichever form came first).
    EXPECT_EQ(a.emojis.customEmojis().size(), 1 + count / 2) << "repeats in either form come in once";
    EXPECT_EQ(a.vocabulary.wordReplacements()->size(), ImportExportService::maximumWordReplacements);
    EXPECT_EQ(a.userPrompts().size(), ImportExportService::maximumCustomPrompts);
    EXPECT_TRUE(a.app.menuBarOnly);
    // A negative age is not "delete at once": the recorded retention stays.
    EXPECT_EQ(a.settings->intValue(QStringLiteral("TranscriptionRetentionMinutes")), 60);
    EXPECT_TRUE(log.contains(QStringLiteral("kept the recorded one")));
}

TEST_F(Backup, AFileThatCannotBeUsedChangesNothing)
{
    Installation a;
    configure(a);
    // The state each refused import has to leave untouched. It comes from configure, so a reset to
    // the defaults would show as well.
    const QByteArray before = a.currentDocument();
    const QStringList keysBefore = a.settings->keys();

    QByteArray huge = R"({"version": "1.2.0", "customPrompts": [], "powerModeConfigs": [], "pad": ")";
    // The padding alone is as long as the limit, so the members around it push the file over.
    huge += QByteArray(ImportExportService::maximumFileSize, 'x') + "\"}";
    // Lists whose entries share an id: which one a choice by id means (and whose key a model
    // keeps) could not be told.
    backup::ExportedSettings sameModels;
    // As many models as the limit allows, so the refusal can only come from the shared id and not
    // from the length of the list.
    sameModels.version = QStringLiteral("1.2.0");
    sameModels.customCloudModels =
        QList<CustomCloudModel>(ImportExportService::maximumCustomCloudModels,
                                customModel(QStringLiteral("https://asr.example.org/v1"), QString()));
    backup::ExportedSettings sameModes;
    sameModes.version = QStringLiteral("1.2.0");
    sameModes.powerModeConfigs = {PowerModeConfig{}, PowerModeConfig{}, PowerModeConfig{}};
    // Only the third takes the id of the first, so the message has to speak of 2 entries although
    // the list holds 3.
    sameModes.powerModeConfigs[2].id = sameModes.powerModeConfigs[0].id;
    // Kept in a variable of its own because the table below stores only a pointer to its bytes,
    // which must stay valid through the loop. The id is in capitals, as in the message.
    const QByteArray sameModesReason =
        "2 Power Modes with the same id " + sameModes.powerModeConfigs[0].id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
    // Links followed only to a regular file of the user's own.
    const QString fifo = path(QStringLiteral("fifo"));
    // Opening a FIFO for reading blocks until somebody writes to it, so an import that did not
    // look at the type of the target could hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(fifo, path(QStringLiteral("fifo-link.json"))));
    // The target is never created. The link itself exists, so this differs from the plain missing
    // file among the cases.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("gone.json")), path(QStringLiteral("dangling.json"))));
    // Each row pairs a file with a fragment its message must contain. All files are written while
    // the table is built, before the first import, so each needs a name of its own. The rows cover
    // links, size, syntax, missing and mistyped members, lists one past their bound, numbers out
    // of range and shared ids.
    const struct {
        QString path;
        const char *reason;
    } cases[] = {
        {path(QStringLiteral("fifo-link.json")), "The file is a symbolic link to a FIFO"},
        {path(QStringLiteral("dangling.json")), "The file is a symbolic link to nothing"},
        {write(huge, QStringLiteral("huge.json")), "larger than 4 MB"},
         {write(R"({"version": "1.2.0", "customPrompts": []})", QStringLiteral("short.json")), "powerModeConfigs"},
          {write(R"({"version": "1.2.0", "customPrompts": [], "powerModeConfigs": [],
                   "generalSettings": {"isMenuBarOnly": false, "isSoundFeedbackEnabled": "yes"}})",
                 QStringLiteral("wrong.json")),
                 "isSoundFeedbackEnabled"},
           {write("", QStringLiteral("empty.json")), "empty"}, {path(QStringLiteral("missing.json")), "No such file"},
        // More than an import takes (each list's bound plus one), refused before anything changes.
        {write(documentWith(R"(, "customEmojis": )" +
                            jsonArray(ImportExportService::maximumCustomEmojis + 1,
                                      [](qsizetype i) { return QByteArray::number(i, 36); })),
               QStringLiteral("emojis.json")),
         "The file holds 5001 custom emojis; a backup may hold at most 5000"},
        {write(documentWith(R"(, "dictionaryItems": [)" +
                            QByteArrayList(ImportExportService::maximumDictionaryItems + 1,
                                           R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "word": "w",
                                               "dateAdded": 1})")
                                .join(',') +
                            "]"),
               QStringLiteral("words.json")),
         "10001 dictionary words"},
        // A number past 64 bits is an error, never the smallest integer (a retention of 0).
        {write(documentWith(R"(, "generalSettings": {"transcriptionRetentionMinutes": -9223372036854775809})"),
               QStringLiteral("retention.json")),
         "64-bit integer"},
        {write(backup::encode(sameModels), QStringLiteral("models.json")),
         "The file holds 200 custom models with the same id 0B5E2C58-5A4F-4C8A-9F37-2D1B1D7C9E11; each needs an id of "
         "its own"},
        {write(backup::encode(sameModes), QStringLiteral("modes.json")),
         sameModesReason.constData()},
        // A bad value of almost 4 MB: the alert shows its start.
        {write(documentWith(R"(, "wordReplacements": {")" + QByteArray(3'800'000, 'w') + R"(": 5})"),
               QStringLiteral("long.json")),
         "Expected text for \"wordReplacements.wwwwwwww"},
           };
    for (const auto &c : cases) {
        // Cleared for each case, so the exact comparison below sees the alerts of one import only.
        alerts.shown.clear();
        a.service->importSettings(c.path, alerts);
        ASSERT_EQ(alerts.titles(), QStringList{QStringLiteral("Import Error")}) << c.reason;
        EXPECT_TRUE(alerts.shown.first().message.startsWith(QStringLiteral("Error importing settings: ")));
        EXPECT_TRUE(alerts.shown.first().message.contains(QString::fromUtf8(c.reason)))
            << alerts.shown.first().message.toStdString();
        EXPECT_TRUE(alerts.shown.first().message.endsWith(
            QStringLiteral(". The file might be corrupted or not in the correct format.")));
        // Bounds the whole message, also for the file whose key is 3,800,000 characters long.
        EXPECT_LT(alerts.shown.first().message.size(), 500);
        // Checked after each case, since a change that slipped through would also spoil the
        // comparison for the cases that follow.
        EXPECT_EQ(a.currentDocument(), before) << c.reason;
        // A key stored with its default value would leave the document the same; the list of keys
        // shows that too.
        EXPECT_EQ(a.settings->keys(), keysBefore) << c.reason;
        // One of the files sets this to false just before a member of the wrong type. Still true
        // means that the whole file is checked before its first value is applied.
        EXPECT_TRUE(a.app.menuBarOnly);
    }
}

// A backup picked in the file dialog through the user's link to a file of their own (kept with
// their dotfiles, say) imports as the file itself would.
TEST_F(Backup, APickedLinkToTheUsersOwnBackupImportsThroughIt)
{
    Installation a;
    configure(a);
    const QString elsewhere = dir.filePath(QStringLiteral("dotfiles"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString backupFile = elsewhere + QStringLiteral("/talvoro.json");
    // Exported to the real file first, so that the link has a complete backup to lead to.
    a.service->exportSettings(backupFile, alerts);
    ASSERT_EQ(alerts.titles(), QStringList{QStringLiteral("Export Successful")});
    const QString picked = path(QStringLiteral("picked.json"));
    ASSERT_TRUE(QFile::link(backupFile, picked));

    Installation b;
    talvoro::testing::ScriptedFileChooser files;
    // The chooser answers inside the call, so the import has finished when it returns and the
    // alerts can be read without an event loop.
    files.answersAtOnce = true;
    files.openAnswer = {true, picked};
    (void)b.service->importSettings(files, alerts, CancellationToken()); // answered at once
    ASSERT_EQ(alerts.titles().last(), QStringLiteral("Import Successful")) << alerts.shown.last().message.toStdString();
    // The message names the link the user picked, not the file behind it.
    EXPECT_TRUE(alerts.shown.last().message.startsWith(QStringLiteral("Settings imported successfully from picked.json.")));
    EXPECT_EQ(b.currentDocument(), a.currentDocument());
    EXPECT_TRUE(b.loginItem.registered);
}

TEST_F(Backup, PanelsAndAFailedWriteAreReportedAndAnEarlierBackupStaysWhole)
{
    Installation a;
    talvoro::testing::ScriptedFileChooser files;
    // Runs an export or import that asks the chooser, until its dialog has answered.
    const auto run = [&files](QCoro::Task<> task) {
        // The task is taken by value, so the coroutine stays alive until it has finished. One open
        // dialog here means that the call came back while the dialog was still waiting.
        EXPECT_EQ(files.open, 1) << "the dialog is open and nothing waits for it";
        // Waits for the dialog to close and for the task to end, with events being processed
        // meanwhile; 2000 ms is only the upper limit.
        EXPECT_TRUE(QTest::qWaitFor([&] { return files.open == 0 && task.isReady(); }, 2000));
    };
    // Never cancelled, so the answers of these dialogs are always reported.
    const CancellationToken alertsLifetime;

    // No answer has been set yet, which the chooser treats as a dialog the user dismissed. The
    // first import below is cancelled the same way.
    run(a.service->exportSettings(files, alerts, alertsLifetime));
    ASSERT_EQ(files.saveRequests.size(), 1);
    EXPECT_EQ(files.saveRequests[0].proposedName, QStringLiteral("Talvoro_Settings_Backup.json"));
    run(a.service->importSettings(files, alerts, alertsLifetime));
    // Accepted, but without a path: an error and not a cancellation.
    files.openAnswer = {true, QString()};
    run(a.service->importSettings(files, alerts, alertsLifetime));
    EXPECT_EQ(alerts.titles(),
              (QStringList{QStringLiteral("Export Canceled"), QStringLiteral("Import Canceled"),
                                                                             QStringLiteral("Import Error")}));
    EXPECT_EQ(alerts.shown.at(2).message, QStringLiteral("Could not get the file URL from the open panel."));

    // Whoever shows the alerts goes while the dialog is open: the answer is dropped unseen,
    // and nothing is written.
    alerts.shown.clear();
    // A usable path, so if no file appears, the cancelled token is the reason and not the answer.
    files.saveAnswer = dir.filePath(QStringLiteral("unseen.json"));
    {
        CancellationToken gone;
        auto unseen = a.service->exportSettings(files, alerts, gone);
        // Cancelled after the export has opened its dialog and before the answer arrives. The
        // check in run for one open dialog also shows that cancelling does not close it.
        gone.cancel();
        run(std::move(unseen));
    }
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_FALSE(QFile::exists(*files.saveAnswer));

    // The earlier backup is replaced only by a complete new one: a write that fails half-way
    // (the file-size limit stops it after 64 bytes) leaves it as it was.
    configure(a);
    // Written before the limit is set. The text is no valid backup, which does not matter: it only
    // has to be recognized afterwards.
    const QString earlier = write("earlier backup", QStringLiteral("backup.json"));
    alerts.shown.clear();
    files.answersAtOnce = true;
    files.saveAnswer = earlier;
    {
        // The limit and the signal handling belong to the whole process, so both are saved here
        // and put back right after the export.
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error that the export can report.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays in the copy, so the process may
        // raise the soft one again afterwards.
        small.rlim_cur = 64;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        (void)a.service->exportSettings(files, alerts, alertsLifetime); // answered at once
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    // The checks begin only after limit and handler are restored, since a failed ASSERT leaves the
    // test at once.
    ASSERT_EQ(alerts.titles(), QStringList{QStringLiteral("Export Error")});
    // The message gives the bytes written before the stop. The total that follows depends on the
    // document and is left out of the comparison.
    EXPECT_TRUE(alerts.shown.first().message.startsWith(QStringLiteral("Could not save settings to file: only 64 of ")))
                << alerts.shown.first().message.toStdString();
    QFile file(earlier);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("earlier backup"));
    // The one file listed is the earlier backup, so the failed export added none beside it, and
    // the dropped one above did not either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("backup.json")})
              << "no partial file is left behind";
}

} // namespace
