#pragma once

#include "Platform/Log.h"
#include "Platform/TaskScope.h"
#include "Services/SettingsBackupFile.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace talvoro {

namespace platform {
class GlobalShortcuts;
class FileChooser;
class LoginItem;
class Settings;
} // namespace platform

class AIEnhancementService;
class CustomModelManager;
class DictationSwitches;
class DictionaryManager;
class EmojiManager;
class ExperimentalFeatures;
class HotkeySettings;
class MediaController;
class PasteSettings;
class PlaybackController;
class PowerModeManager;
class RetentionSettings;
class SoundManager;
class WordReplacementManager;

// The vocabulary words and replacement rules in their stored forms ("CustomDictionaryItems":
// a JSON array of words; "wordReplacements": a text dictionary).
class VocabularyBackupAccess {
public:
    virtual ~VocabularyBackupAccess() = default;
    // Nothing when none are stored or the stored value does not read as such a list.
    virtual std::optional<QList<backup::DictionaryItem>> dictionaryItems() const = 0;
    virtual void replaceDictionaryItems(const QList<backup::DictionaryItem> &items) = 0;
    virtual std::optional<QMap<QString, QString>> wordReplacements() const = 0;
    virtual void replaceWordReplacements(const QMap<QString, QString> &rules) = 0;
};

// The vocabulary as the backup sees it: read in the stored forms (nothing when none are
// stored), replaced through the vocabulary's and the rules' one store each, which tell the
// pages and the dictation at once.
class ManagedVocabularyBackupAccess final : public VocabularyBackupAccess {
public:
    ManagedVocabularyBackupAccess(const platform::Settings &settings, DictionaryManager &dictionary,
                                  WordReplacementManager &rules)
        : m_settings(settings),
          m_dictionary(dictionary),
          m_rules(rules)
    {}
    std::optional<QList<backup::DictionaryItem>> dictionaryItems() const override;
    void replaceDictionaryItems(const QList<backup::DictionaryItem> &items) override;
    std::optional<QMap<QString, QString>> wordReplacements() const override;
    void replaceWordReplacements(const QMap<QString, QString> &rules) override;

private:
    const platform::Settings &m_settings;
    DictionaryManager &m_dictionary;
    WordReplacementManager &m_rules;
};

// The settings that services of the application shell own; the application connects them.
class BackupAppControls {
public:
    virtual ~BackupAppControls() = default;
    virtual bool isMenuBarOnly() const = 0;
    virtual void setMenuBarOnly(bool on) = 0;
    virtual QString recorderType() const = 0;
    virtual void setRecorderType(const QString &type) = 0;
    // Rebuilds the model lists after the custom models changed, keeping the current model.
    virtual void refreshAllAvailableModels() = 0;
};

// Where the outcomes of an export or import are shown.
class BackupAlerts {
public:
    virtual ~BackupAlerts() = default;
    // An informational alert with one "OK" button.
    virtual void showAlert(const QString &title, const QString &message) = 0;
    // The closing alert of an import, titled "Import Successful", with "OK" and "Configure
    // API Keys" (which opens the Enhancement page); the text is restartAlertText(message).
    virtual void showRestartAlert(const QString &message) = 0;
};

// The services whose state the backup reads and writes.
struct SettingsBackupSources {
    platform::Settings &settings;
    platform::GlobalShortcuts &shortcuts;
    platform::LoginItem &loginItem;
    AIEnhancementService &enhancement;
    PowerModeManager &powerModes;
    EmojiManager &emojis;
    CustomModelManager &customModels;
    HotkeySettings &hotkeys;
    SoundManager &sound;
    MediaController &media;
    PlaybackController &playback;
    VocabularyBackupAccess &vocabulary;
    BackupAppControls &app;
    // The application's version; empty reads as "0.0.0".
    QString applicationVersion;
    // The owner of the text-formatting switch.
    DictationSwitches &switches;
    PasteSettings &paste;
    ExperimentalFeatures &experimental;
    RetentionSettings &retention;
};

// The settings backup: writes the user's configuration (own prompts, Power Modes,
// vocabulary, replacement rules, general settings, added emojis, custom cloud models without
// their keys) into one JSON file and reads such a file back. Keeps no state between calls;
// runs on the main thread.
class ImportExportService {
public:
    static inline const QString proposedFileName = QStringLiteral("Talvoro_Settings_Backup.json");
    // A backup is a few kilobytes; anything above this is refused before it is read.
    static constexpr qint64 maximumFileSize = 4 * 1024 * 1024;
    // Bounds of the retention settings a file may set (about ten years).
    static constexpr qint64 maximumTranscriptionRetentionMinutes = 10 * 366 * 24 * 60;
    static constexpr qint64 maximumAudioRetentionDays = 10 * 366;
    // The most entries of each list a file may bring; a file with more is refused whole.
    // Far above any real configuration, low enough that an import stays quick.
    static constexpr qsizetype maximumCustomPrompts = 1000;
    static constexpr qsizetype maximumPowerModes = 1000;
    static constexpr qsizetype maximumCustomEmojis = 5000;
    static constexpr qsizetype maximumDictionaryItems = 10000;
    static constexpr qsizetype maximumWordReplacements = 10000;
    static constexpr qsizetype maximumCustomCloudModels = 200;

    // Why a decoded document brings more than an import takes, or nothing when it does not.
    static std::optional<QString> excessOf(const backup::ExportedSettings &document);
    // Why a decoded document is refused whole: more entries than an import takes, or two
    // Power Modes or two custom models with one id (a choice by id could not tell which is
    // meant, and a model's key is kept by its id). Nothing of a refused file is imported.
    struct ImportRefusal {
        enum class Kind { TooManyEntries, DuplicateId };
        Kind kind;
        QString message;
    };
    static std::optional<ImportRefusal> refusalOf(const backup::ExportedSettings &document);

    explicit ImportExportService(SettingsBackupSources sources);

    QString currentSettingsVersion() const;

    // The document of the configuration as it stands.
    backup::ExportedSettings currentSettings() const;

    // Gathers and encodes the configuration, asks the views for a location through chooser
    // (nothing waits on the GUI thread meanwhile) and writes the file atomically; every
    // outcome is an alert. Ends without a word when the service goes, or when alertsLifetime
    // is cancelled (whoever shows the alerts went), while the chooser is open.
    QCoro::Task<> exportSettings(platform::FileChooser &chooser, BackupAlerts &alerts,
                                 platform::CancellationToken alertsLifetime) const;
    // The same without asking.
    void exportSettings(const QString &filePath, BackupAlerts &alerts) const;

    // Asks for a file as above, reads and decodes it whole, then applies it; a file that does
    // not decode changes nothing. Every outcome is an alert.
    QCoro::Task<> importSettings(platform::FileChooser &chooser, BackupAlerts &alerts,
                                 platform::CancellationToken alertsLifetime);
    // The same without asking.
    void importSettings(const QString &filePath, BackupAlerts &alerts);

    // What an import leaves for the user to do.
    struct ImportResult {
        // The custom cloud models that came without a key and have none (a backup holds no
        // keys), in list order: the user has to enter each one's key again.
        QList<CustomCloudModel> modelsNeedingKey;
    };
    // Applies a decoded document in the fixed order of the import, saving the settings once.
    ImportResult apply(const backup::ExportedSettings &document);
    // The closing alert's message for an import of this file with that result.
    static QString importedMessage(const QString &fileName, const ImportResult &result);

    // The informative text of the closing alert of an import.
    static QString restartAlertText(const QString &message);

private:
    backup::GeneralSettings currentGeneralSettings() const;
    void applyPrompts(const QList<CustomPrompt> &filePrompts);
    void applyGeneralSettings(const backup::GeneralSettings &general);

    void writeExport(const QByteArray &bytes, const std::optional<QString> &path, BackupAlerts &alerts) const;

    SettingsBackupSources m_sources;
    platform::Logger m_logger{QStringLiteral("ImportExportService")};
    platform::TaskScope m_tasks; // last: its coroutines end before the members they use go
};

} // namespace talvoro
