#pragma once

#include "Models/CustomPrompt.h"
#include "Models/DictionaryItem.h"
#include "Models/JsonCoding.h"
#include "Models/TranscriptionModel.h"
#include "PowerMode/PowerModeConfig.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace talvoro::backup {

// The settings backup file: one UTF-8 JSON object written pretty printed, read strictly. A
// reader ignores members it does not know, treats a null member as a missing one, and
// rejects the whole document at the first member of the wrong JSON form (a fraction or a
// number beyond 64 bits where an integer belongs, a string where a Boolean belongs, ...). A
// whole number written with a fraction or an exponent ("5.0", "5e3") counts while it is below
// 2^53 in size, where a double holds it exactly.
// It checks form only: whether a value can be used is the import's decision.

// A keyboard shortcut as the file carries it: the macOS virtual key code and the sum of the
// classic modifier bits (Command 256, Shift 512, Option 2048, Control 4096, Function 131072).
struct ShortcutValue {
    qint64 carbonKeyCode = 0;
    qint64 carbonModifiers = 0;
    friend bool operator==(const ShortcutValue &, const ShortcutValue &) = default;
};

// One vocabulary word in the form the vocabulary keeps under "CustomDictionaryItems".
using DictionaryItem = talvoro::DictionaryItem;

// The "generalSettings" member: eighteen settings, each optional.
struct GeneralSettings {
    std::optional<ShortcutValue> toggleMiniRecorderShortcut;
    std::optional<ShortcutValue> toggleMiniRecorderShortcut2;
    std::optional<ShortcutValue> retryLastTranscriptionShortcut;
    std::optional<QString> selectedHotkey1RawValue;
    std::optional<QString> selectedHotkey2RawValue;
    std::optional<bool> launchAtLoginEnabled;
    std::optional<bool> isMenuBarOnly;
    std::optional<bool> useAppleScriptPaste;
    std::optional<QString> recorderType;
    std::optional<bool> isTranscriptionCleanupEnabled;
    std::optional<qint64> transcriptionRetentionMinutes;
    std::optional<bool> isAudioCleanupEnabled;
    std::optional<qint64> audioRetentionPeriod;
    std::optional<bool> isSoundFeedbackEnabled;
    std::optional<bool> isSystemMuteEnabled;
    std::optional<bool> isPauseMediaEnabled;
    std::optional<bool> isTextFormattingEnabled;
    std::optional<bool> isExperimentalFeaturesEnabled;
    friend bool operator==(const GeneralSettings &, const GeneralSettings &) = default;
};

// The root object of the file.
struct ExportedSettings {
    QString version;
    QList<CustomPrompt> customPrompts;
    QList<PowerModeConfig> powerModeConfigs;
    std::optional<QList<DictionaryItem>> dictionaryItems;
    std::optional<QMap<QString, QString>> wordReplacements;
    std::optional<GeneralSettings> generalSettings;
    std::optional<QStringList> customEmojis;
    std::optional<QList<CustomCloudModel>> customCloudModels;
};

// The document's bytes: pretty printed UTF-8 without a byte-order mark, no null anywhere,
// absent members left out, every custom model's "apiKey" empty.
QByteArray encode(const ExportedSettings &settings);

// The document, or the first problem found. maxDepth bounds the nesting of arrays and objects.
DecodeResult<ExportedSettings> decode(const QByteArray &bytes, int maxDepth = 64);

} // namespace talvoro::backup
