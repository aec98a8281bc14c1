#include "Services/ImportExportService.h"
#include "Models/SettingsSchema.h"

#include "Audio/MediaController.h"
#include "Audio/PlaybackController.h"
#include "Audio/SoundManager.h"
#include "Platform/AtomicFile.h"
#include "Platform/GlobalShortcuts.h"
#include "Platform/LoginItem.h"
#include "Platform/FileChooser.h"
#include "Platform/Settings.h"
#include "Services/HotkeySettings.h"
#include "PowerMode/EmojiManager.h"
#include "PowerMode/PowerModeManager.h"
#include "Services/AIEnhancementService.h"
#include "Services/CloudTranscription/CustomModelManager.h"
#include "Services/DictationSwitches.h"
#include "Services/DictionaryManager.h"
#include "Services/ExperimentalFeatures.h"
#include "Services/PasteSettings.h"
#include "Services/RetentionSettings.h"
#include "Services/WordReplacementManager.h"
#include "Services/WordReplacementService.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace talvoro {

namespace {

// The shortcut names the file carries.
const QString toggleMiniRecorder = QStringLiteral("toggleMiniRecorder");
const QString toggleMiniRecorder2 = QStringLiteral("toggleMiniRecorder2");
const QString retryLastTranscription = QStringLiteral("retryLastTranscription");

std::optional<backup::ShortcutValue> shortcutValue(const std::optional<platform::Shortcut> &shortcut)
{
    if (!shortcut)
        return std::nullopt;
    return backup::ShortcutValue{shortcut->keyCode, qint64(shortcut->modifiers)};
}

// A shortcut of the file that this system can hold: a 16-bit key code and nothing but the
// four shortcut modifiers (Fn and Caps Lock have no counterpart in a grabbed combination).
std::optional<platform::Shortcut> usableShortcut(const backup::ShortcutValue &value)
{
    if (value.carbonKeyCode < 0 || value.carbonKeyCode > 0xFFFF || value.carbonModifiers < 0 ||
        (value.carbonModifiers & ~qint64(platform::shortcutModifierMask)) != 0)
        return std::nullopt;
    return platform::Shortcut(std::uint16_t(value.carbonKeyCode), platform::Modifiers(value.carbonModifiers));
}

// What an alert shows of text from the file or of its name: at most `limit` characters, the
// rest left out with a mark.
QString shown(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype end = limit;
    if (text.at(end).isLowSurrogate())
        --end;
    return text.left(end) + QStringLiteral("…");
}

constexpr qsizetype shownDescriptionLength = 300;
constexpr qsizetype shownNameLength = 80;
constexpr qsizetype shownModelNames = 10;

QString fileNameOf(const QString &path)
{
    return shown(QFileInfo(path).fileName(), shownNameLength);
}

// The first id that two entries share, and how many entries hold it.
template<typename List, typename IdOf>
std::optional<std::pair<QUuid, qsizetype>> sharedId(const List &entries, const IdOf &idOf)
{
    QHash<QUuid, qsizetype> counts;
    for (const auto &entry : entries)
        ++counts[idOf(entry)];
    for (const auto &entry : entries) {
        const qsizetype count = counts.value(idOf(entry));
        if (count > 1)
            return std::pair{idOf(entry), count};
    }
    return std::nullopt;
}

} // namespace

// ---- the vocabulary through its owners -----------------------------------------------------

std::optional<QList<backup::DictionaryItem>> ManagedVocabularyBackupAccess::dictionaryItems() const
{
    const auto stored = m_settings.value(settings::customDictionaryItems);
    if (!stored || stored->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    auto decoded = backup::DictionaryItem::decodeList(stored->toByteArray());
    if (!decoded)
        return std::nullopt;
    return std::move(decoded).value();
}

void ManagedVocabularyBackupAccess::replaceDictionaryItems(const QList<backup::DictionaryItem> &items)
{
    m_dictionary.replaceItems(items);
}

std::optional<QMap<QString, QString>> ManagedVocabularyBackupAccess::wordReplacements() const
{
    const auto stored = WordReplacementService::storedRules(m_settings);
    if (!stored)
        return std::nullopt;
    QMap<QString, QString> rules;
    for (const auto &[original, replacement] : *stored)
        rules.insert(original, replacement);
    return rules;
}

void ManagedVocabularyBackupAccess::replaceWordReplacements(const QMap<QString, QString> &rules)
{
    m_rules.replaceAll(rules);
}

// ---- the service ---------------------------------------------------------------------------

ImportExportService::ImportExportService(SettingsBackupSources sources)
    : m_sources(std::move(sources))
{}

QString ImportExportService::currentSettingsVersion() const
{
    return m_sources.applicationVersion.isEmpty() ? QStringLiteral("0.0.0") : m_sources.applicationVersion;
}

QString ImportExportService::restartAlertText(const QString &message)
{
    return message +
           QStringLiteral("\n\nIMPORTANT: If you were using AI enhancement features, please make sure to reconfigure "
                          "your API keys in the Enhancement section.\n\nIt is recommended to restart Talvoro for all "
                          "changes to take full effect.");
}

backup::GeneralSettings ImportExportService::currentGeneralSettings() const
{
    const auto &s = m_sources;
    const platform::Settings &store = s.settings;
    backup::GeneralSettings g;
    g.toggleMiniRecorderShortcut = shortcutValue(s.shortcuts.shortcut(toggleMiniRecorder));
    g.toggleMiniRecorderShortcut2 = shortcutValue(s.shortcuts.shortcut(toggleMiniRecorder2));
    g.retryLastTranscriptionShortcut = shortcutValue(s.shortcuts.shortcut(retryLastTranscription));
    g.selectedHotkey1RawValue = HotkeyOptions::rawValue(s.hotkeys.selectedHotkey1());
    g.selectedHotkey2RawValue = HotkeyOptions::rawValue(s.hotkeys.selectedHotkey2());
    g.launchAtLoginEnabled = s.loginItem.isRegistered();
    g.isMenuBarOnly = s.app.isMenuBarOnly();
    g.useAppleScriptPaste = s.paste.usePasteCommand();
    g.recorderType = s.app.recorderType();
    g.isTranscriptionCleanupEnabled = s.retention.isTranscriptionCleanupEnabled();
    g.transcriptionRetentionMinutes = s.retention.transcriptionRetentionMinutes();
    g.isAudioCleanupEnabled = s.retention.isAudioCleanupEnabled();
    g.audioRetentionPeriod = s.retention.audioRetentionPeriod();
    g.isSoundFeedbackEnabled = s.sound.isEnabled();
    g.isSystemMuteEnabled = s.media.isSystemMuteEnabled();
    g.isPauseMediaEnabled = s.playback.isPauseMediaEnabled();
    g.isTextFormattingEnabled = settings::isTextFormattingEnabled.get(store);
    g.isExperimentalFeaturesEnabled = s.experimental.isEnabled();
    return g;
}

backup::ExportedSettings ImportExportService::currentSettings() const
{
    backup::ExportedSettings document;
    document.version = currentSettingsVersion();
    for (const CustomPrompt &prompt : m_sources.enhancement.customPrompts())
        if (!prompt.isPredefined)
            document.customPrompts.append(prompt);
    document.powerModeConfigs = m_sources.powerModes.configurations();
    document.dictionaryItems = m_sources.vocabulary.dictionaryItems();
    document.wordReplacements = m_sources.vocabulary.wordReplacements();
    document.generalSettings = currentGeneralSettings();
    document.customEmojis = m_sources.emojis.customEmojis();
    QList<CustomCloudModel> models;
    for (const CustomCloudModel &model : m_sources.customModels.customModels())
        models.append(model.withApiKey(QString())); // no key ever reaches the file
    document.customCloudModels = std::move(models);
    return document;
}

QCoro::Task<> ImportExportService::exportSettings(platform::FileChooser &chooser, BackupAlerts &alerts,
                                                 platform::CancellationToken alertsLifetime) const
{
    // Built before the dialog shows: a change made while it is open is not in the file.
    const QByteArray bytes = backup::encode(currentSettings());
    const platform::TaskScope caller(std::move(alertsLifetime));
    // Named, not a braced temporary of the co_await expression, which GCC 12 destroys twice.
    platform::SavePanel::Request request{QStringLiteral("Export Talvoro Settings"), proposedFileName,
                                         QStringLiteral("JSON (*.json)"), QStringLiteral("json")};
    const auto path = co_await m_tasks.guard(caller.guard(chooser.chooseSaveLocation(std::move(request))));
    writeExport(bytes, path, alerts);
}

void ImportExportService::writeExport(const QByteArray &bytes, const std::optional<QString> &path,
                                      BackupAlerts &alerts) const
{
    if (!path) {
        alerts.showAlert(QStringLiteral("Export Canceled"),
                                        QStringLiteral("The settings export operation was canceled."));
        return;
    }
    QSaveFile file(*path);
    // The old backup stays whole until the new one is complete. Unbuffered, so that a short
    // write shows in the count: a buffered QSaveFile commits even when its final flush failed.
    QString failure;
    // The backup may hold prompts, vocabulary and custom endpoints: the owner's alone.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        failure = file.errorString();
    } else if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        failure = file.errorString();
        file.cancelWriting();
    } else if (const qint64 written = file.write(bytes); written != bytes.size()) {
        failure = written < 0 ? file.errorString()
                              : QStringLiteral("only %1 of %2 bytes could be written").arg(written).arg(bytes.size());
        file.cancelWriting();
    } else if (!file.commit()) {
        failure = file.errorString();
    }
    if (!failure.isEmpty()) {
        alerts.showAlert(QStringLiteral("Export Error"), QStringLiteral("Could not save settings to file: ") + failure);
        return;
    }
    alerts.showAlert(
        QStringLiteral("Export Successful"),
                       QStringLiteral("Your settings have been successfully exported to %1.").arg(fileNameOf(*path)));
}

void ImportExportService::exportSettings(const QString &filePath, BackupAlerts &alerts) const
{
    writeExport(backup::encode(currentSettings()), filePath, alerts);
}

QCoro::Task<> ImportExportService::importSettings(platform::FileChooser &chooser, BackupAlerts &alerts,
                                                 platform::CancellationToken alertsLifetime)
{
    const platform::TaskScope caller(std::move(alertsLifetime));
    platform::OpenPanel::Request request{QStringLiteral("Import Talvoro Settings"), QStringLiteral("JSON (*.json)")};
    const auto answer = co_await m_tasks.guard(caller.guard(chooser.chooseFileToOpen(std::move(request))));
    if (!answer.confirmed) {
        alerts.showAlert(QStringLiteral("Import Canceled"),
                                        QStringLiteral("The settings import operation was canceled."));
        co_return;
    }
    if (answer.filePath.isEmpty()) {
        alerts.showAlert(QStringLiteral("Import Error"),
                                        QStringLiteral("Could not get the file URL from the open panel."));
        co_return;
    }
    importSettings(answer.filePath, alerts);
}

void ImportExportService::importSettings(const QString &filePath, BackupAlerts &alerts)
{
    const auto failed = [&alerts](const QString &description) {
        alerts.showAlert(QStringLiteral("Import Error"), QStringLiteral("Error importing settings: %1. The file might be corrupted or not in the "
                                        "correct format.")
                                                .arg(shown(description, shownDescriptionLength)));
    };
    // A regular file only (a FIFO chosen is refused, never waited on), checked for its size
    // before anything is parsed; a link the user picked is followed to a file of their own.
    const auto read = platform::readRegularFile(filePath, maximumFileSize, platform::LinkPolicy::FollowUserLink);
    if (!read) {
        if (read.error().kind == platform::FileReadError::Kind::TooLarge)
            return failed(QStringLiteral("The file is larger than %1 MB").arg(maximumFileSize / (1024 * 1024)));
        return failed(QStringLiteral("The file %1").arg(read.error().reason));
    }
    const QByteArray &bytes = read.value();

    auto decoded = backup::decode(bytes);
    if (!decoded)
        return failed(decoded.error().description());
    const backup::ExportedSettings &document = decoded.value();
    if (const auto refusal = refusalOf(document))
        return failed(refusal->message);

    if (document.version != currentSettingsVersion()) {
        alerts.showAlert(
            QStringLiteral("Version Mismatch"),
                           QStringLiteral("The imported settings file (version %1) is from a different version than "
                                        "your application (version %2). Proceeding with import, but be aware of "
                                        "potential incompatibilities.")
                                              .arg(shown(document.version, shownNameLength), currentSettingsVersion()));
    }
    const ImportResult result = apply(document);
    alerts.showRestartAlert(importedMessage(fileNameOf(filePath), result));
}

QString ImportExportService::importedMessage(const QString &fileName, const ImportResult &result)
{
    QString message = QStringLiteral("Settings imported successfully from %1. All settings (including general "
                                     "app settings) have been applied.")
                          .arg(fileName);
    if (!result.modelsNeedingKey.isEmpty()) {
        QStringList names;
        for (const CustomCloudModel &model : result.modelsNeedingKey.mid(0, shownModelNames))
            names.append(QStringLiteral("\"%1\"").arg(shown(model.displayName(), shownNameLength)));
        if (result.modelsNeedingKey.size() > shownModelNames)
            names.append(QStringLiteral("and %1 more").arg(result.modelsNeedingKey.size() - shownModelNames));
        message += QStringLiteral("\n\nThese custom models need their API key again (AI Models, Custom, Edit Model): %1.")
                       .arg(names.join(QStringLiteral(", ")));
    }
    return message;
}

std::optional<QString> ImportExportService::excessOf(const backup::ExportedSettings &document)
{
    const auto check = [](qsizetype count, qsizetype maximum, const char *what) -> std::optional<QString> {
        if (count <= maximum)
            return std::nullopt;
        return QStringLiteral("The file holds %1 %2; a backup may hold at most %3")
            .arg(count)
            .arg(QString::fromLatin1(what))
            .arg(maximum);
    };
    std::optional<QString> excess = check(document.customPrompts.size(), maximumCustomPrompts, "custom prompts");
    if (!excess)
        excess = check(document.powerModeConfigs.size(), maximumPowerModes, "Power Modes");
    if (!excess && document.customEmojis)
        excess = check(document.customEmojis->size(), maximumCustomEmojis, "custom emojis");
    if (!excess && document.dictionaryItems)
        excess = check(document.dictionaryItems->size(), maximumDictionaryItems, "dictionary words");
    if (!excess && document.wordReplacements)
        excess = check(document.wordReplacements->size(), maximumWordReplacements, "word replacements");
    if (!excess && document.customCloudModels)
        excess = check(document.customCloudModels->size(), maximumCustomCloudModels, "custom models");
    return excess;
}

std::optional<ImportExportService::ImportRefusal> ImportExportService::refusalOf(const backup::ExportedSettings &document)
{
    if (auto excess = excessOf(document))
        return ImportRefusal{ImportRefusal::Kind::TooManyEntries, std::move(*excess)};
    const auto duplicate = [](const std::optional<std::pair<QUuid, qsizetype>> &shared,
                              const char *what) -> std::optional<ImportRefusal> {
        if (!shared)
            return std::nullopt;
        return ImportRefusal{ImportRefusal::Kind::DuplicateId,
                             QStringLiteral("The file holds %1 %2 with the same id %3; each needs an id of its own")
                                 .arg(shared->second)
                                 .arg(QString::fromLatin1(what), shared->first.toString(QUuid::WithoutBraces).toUpper())};
    };
    if (auto refusal =
            duplicate(sharedId(document.powerModeConfigs, [](const PowerModeConfig &c) { return c.id; }), "Power Modes"))
        return refusal;
    if (document.customCloudModels) {
        if (auto refusal = duplicate(sharedId(*document.customCloudModels, [](const CustomCloudModel &m) { return m.id(); }),
                                     "custom models"))
            return refusal;
    }
    return std::nullopt;
}

void ImportExportService::applyPrompts(const QList<CustomPrompt> &filePrompts)
{
    // The held predefined prompts stay in front; the file's prompts replace the user's own.
    QList<CustomPrompt> prompts;
    QSet<QUuid> ids;
    for (const CustomPrompt &prompt : m_sources.enhancement.customPrompts()) {
        if (prompt.isPredefined) {
            prompts.append(prompt);
            ids.insert(prompt.id);
        }
    }
    for (CustomPrompt prompt : filePrompts) {
        // An id already taken (by a predefined prompt or an earlier prompt of the file) would
        // make selection by id ambiguous: the prompt comes in under a new one.
        if (ids.contains(prompt.id))
            prompt.id = QUuid::createUuid();
        ids.insert(prompt.id);
        prompts.append(std::move(prompt));
    }
    m_sources.enhancement.setCustomPrompts(std::move(prompts));
}

ImportExportService::ImportResult ImportExportService::apply(const backup::ExportedSettings &document)
{
    ImportResult result;
    auto &s = m_sources;
    const platform::Settings::WriteBatch batch(s.settings);
    applyPrompts(document.customPrompts);

    s.powerModes.setConfigurations(document.powerModeConfigs);
    s.powerModes.saveConfigurations();

    if (document.customCloudModels) {
        result.modelsNeedingKey = s.customModels.replaceCustomModels(*document.customCloudModels);
        s.app.refreshAllAvailableModels();
        m_logger.info(
            QStringLiteral("Successfully imported %1 custom models.").arg(document.customCloudModels->size()));
    } else {
        m_logger.info(QStringLiteral("No custom models found in the imported file."));
    }

    if (document.customEmojis)
        s.emojis.addCustomEmojis(*document.customEmojis);

    if (document.dictionaryItems)
        s.vocabulary.replaceDictionaryItems(*document.dictionaryItems);
    else
        m_logger.info(QStringLiteral("No dictionary items (for spelling) found in the imported file. Existing items "
                                     "remain unchanged."));

    if (document.wordReplacements)
        s.vocabulary.replaceWordReplacements(*document.wordReplacements);
    else
        m_logger.info(
            QStringLiteral("No word replacements found in the imported file. Existing replacements remain unchanged."));

    if (document.generalSettings)
        applyGeneralSettings(*document.generalSettings);
    return result;
}

void ImportExportService::applyGeneralSettings(const backup::GeneralSettings &g)
{
    auto &s = m_sources;

    // The shortcuts and the triggers that use them take effect together.
    s.shortcuts.beginUpdate();
    const auto applyShortcut = [&](const QString &name, const std::optional<backup::ShortcutValue> &value) {
        if (!value)
            return; // a file cannot clear a recorded shortcut
        if (const auto shortcut = usableShortcut(*value))
            s.shortcuts.setShortcut(name, *shortcut);
        else
            m_logger.warning(QStringLiteral("The shortcut \"%1\" of the file has no counterpart here; kept the "
                                            "recorded one")
                                                .arg(name));
    };
    applyShortcut(toggleMiniRecorder, g.toggleMiniRecorderShortcut);
    applyShortcut(toggleMiniRecorder2, g.toggleMiniRecorderShortcut2);
    applyShortcut(retryLastTranscription, g.retryLastTranscriptionShortcut);
    if (g.selectedHotkey1RawValue)
        if (const auto option = HotkeyOptions::fromRawValue(*g.selectedHotkey1RawValue))
            s.hotkeys.setSelectedHotkey1(*option);
    // Applied after the shortcut: "none" also clears the second custom shortcut.
    if (g.selectedHotkey2RawValue)
        if (const auto option = HotkeyOptions::fromRawValue(*g.selectedHotkey2RawValue))
            s.hotkeys.setSelectedHotkey2(*option);
    s.shortcuts.endUpdate();

    if (g.launchAtLoginEnabled && !s.loginItem.setRegistered(*g.launchAtLoginEnabled))
        m_logger.warning(QStringLiteral("The start at login could not be changed"));
    if (g.isMenuBarOnly)
        s.app.setMenuBarOnly(*g.isMenuBarOnly);
    if (g.useAppleScriptPaste)
        s.paste.setUsePasteCommand(*g.useAppleScriptPaste);
    if (g.recorderType) {
        const bool known = *g.recorderType == QLatin1String("mini") || *g.recorderType == QLatin1String("notch");
        s.app.setRecorderType(known ? *g.recorderType : QStringLiteral("mini"));
    }
    if (g.isTranscriptionCleanupEnabled)
        s.retention.setTranscriptionCleanupEnabled(*g.isTranscriptionCleanupEnabled);
    // 0 means "delete at once": a negative age is no choice of the user's and changes nothing.
    if (g.transcriptionRetentionMinutes && *g.transcriptionRetentionMinutes < 0)
        m_logger.warning(QStringLiteral("The transcript retention of the file (%1 minutes) is not an age; kept the "
                                        "recorded one")
                             .arg(*g.transcriptionRetentionMinutes));
    else if (g.transcriptionRetentionMinutes)
        s.retention.setTranscriptionRetentionMinutes(
            std::min(*g.transcriptionRetentionMinutes, maximumTranscriptionRetentionMinutes));
    if (g.isAudioCleanupEnabled)
        s.retention.setAudioCleanupEnabled(*g.isAudioCleanupEnabled);
    if (g.audioRetentionPeriod) {
        // Below one day the retention settings read the period as the default; keep that meaning.
        const qint64 days = *g.audioRetentionPeriod < 1 ? settings::audioRetentionPeriod.defaultValue
                                                        : std::min(*g.audioRetentionPeriod, maximumAudioRetentionDays);
        s.retention.setAudioRetentionPeriod(days);
    }
    if (g.isSoundFeedbackEnabled)
        s.sound.setEnabled(*g.isSoundFeedbackEnabled);
    if (g.isSystemMuteEnabled)
        s.media.setSystemMuteEnabled(*g.isSystemMuteEnabled);
    if (g.isPauseMediaEnabled)
        s.playback.setPauseMediaEnabled(*g.isPauseMediaEnabled);
    // The experimental switch goes before the formatting switch; off also ends media pausing.
    if (g.isExperimentalFeaturesEnabled)
        s.experimental.setEnabled(*g.isExperimentalFeaturesEnabled);
    if (g.isTextFormattingEnabled)
        s.switches.setTextFormattingEnabled(*g.isTextFormattingEnabled);
}

} // namespace talvoro
