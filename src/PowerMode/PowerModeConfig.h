#pragma once

#include "Models/JsonCoding.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace talvoro {

namespace platform {
class Settings;
}

// Texts compare as Unicode: canonically equivalent texts are equal, case counts, nothing is
// trimmed.
bool sameText(const QString &a, const QString &b);

// One application trigger: the application's identifier (on this desktop the desktop-entry id,
// else the window class) and its display name.
struct AppConfig {
    QUuid id = QUuid::createUuid();
    QString bundleIdentifier;
    QString appName;

    bool operator==(const AppConfig &other) const { return id == other.id; }

    QJsonObject toJson() const;
    static DecodeResult<AppConfig> fromJson(const QJsonValue &value, const QString &codingPath = {});
};

// One website trigger: a piece of URL text, cleaned before matching.
struct URLConfig {
    QUuid id = QUuid::createUuid();
    QString url;

    bool operator==(const URLConfig &other) const { return id == other.id; }

    QJsonObject toJson() const;
    static DecodeResult<URLConfig> fromJson(const QJsonValue &value, const QString &codingPath = {});
};

// One Power Mode: a named bundle of dictation settings with its application and website
// triggers. Values compare by id alone, so an edited copy equals the stored one.
struct PowerModeConfig {
    QUuid id = QUuid::createUuid();
    QString name;
    QString emoji;
    std::optional<QList<AppConfig>> appConfigs; // absent and empty: no application trigger
    std::optional<QList<URLConfig>> urlConfigs; // absent and empty: no website trigger
    bool isAIEnhancementEnabled = false;
    std::optional<QString> selectedPrompt; // a prompt id, 36-character text
    std::optional<QString> selectedTranscriptionModelName;
    std::optional<QString> selectedLanguage;
    bool useScreenCapture = false;
    std::optional<QString> selectedAIProvider; // an AI provider's raw value
    std::optional<QString> selectedAIModel;
    bool isEnabled = true;
    bool isAutoSendEnabled = false; // press Return after the paste
    bool isDefault = false;

    bool operator==(const PowerModeConfig &other) const { return id == other.id; }

    // A new configuration as the editor builds one: a provider, transcription model or
    // language left out is taken from the current settings ("selectedAIProvider",
    // "CurrentTranscriptionModel", "SelectedLanguage", the last one "en" when absent).
    static PowerModeConfig make(QUuid id, QString name, QString emoji, std::optional<QList<AppConfig>> appConfigs,
                                std::optional<QList<URLConfig>> urlConfigs, bool isAIEnhancementEnabled,
                                std::optional<QString> selectedPrompt,
                                std::optional<QString> selectedTranscriptionModelName,
                                std::optional<QString> selectedLanguage, bool useScreenCapture,
                                std::optional<QString> selectedAIProvider, std::optional<QString> selectedAIModel,
                                bool isAutoSendEnabled, bool isEnabled, bool isDefault,
                                platform::Settings &settings);
    // The same completion applied to a value built field by field.
    PowerModeConfig completedFromSettings(platform::Settings &settings) const;

    QJsonObject toJson() const;
    static DecodeResult<PowerModeConfig> fromJson(const QJsonValue &value, const QString &codingPath = {});

    // Whole lists, as the store and the settings backup keep them.
    static QByteArray encodeList(const QList<PowerModeConfig> &configurations);
    static DecodeResult<QList<PowerModeConfig>> decodeList(const QByteArray &json);
};

} // namespace talvoro
