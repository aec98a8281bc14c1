#pragma once

#include "Platform/TaskScope.h"
#include "Models/JsonCoding.h"
#include "PowerMode/PowerModeConfig.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace talvoro {

namespace platform {
class Settings;
class NotificationCenter;
} // namespace platform
class PowerModeSettingsAccess;
class TranscriptionModel;

// The settings a Power Mode can change, as they were in force.
struct ApplicationState {
    bool isEnhancementEnabled = false;
    bool useScreenCaptureContext = false;
    std::optional<QString> selectedPromptId;
    std::optional<QString> selectedAIProvider;
    std::optional<QString> selectedAIModel;
    std::optional<QString> selectedLanguage;
    std::optional<QString> transcriptionModelName;

    bool operator==(const ApplicationState &) const = default;

    QJsonObject toJson() const;
    static DecodeResult<ApplicationState> fromJson(const QJsonValue &value, const QString &codingPath = {});
};

// One open session: when it began and the settings in force just before.
struct PowerModeSession {
    QUuid id = QUuid::createUuid();
    QDateTime startTime;
    ApplicationState originalState;

    // "startTime" is seconds since 2001-01-01 00:00:00 UTC, with fraction.
    QJsonObject toJson() const;
    static DecodeResult<PowerModeSession> fromJson(const QJsonValue &value);
};

// Earlier versions wrote a configuration's settings into the user's own for the time of a
// dictation and kept the user's values in a record under "powerModeActiveSession.v1" to put
// them back afterwards. A dictation now applies its configuration to itself and writes no
// setting; what is left is the upgrade: a record an earlier version left (it stopped during a
// dictation) puts the user's recorded values back once, when the dictation controller has
// configured the manager, and is removed afterwards. A value the record does not hold is one
// the user never set: it is removed. Main thread only.
class PowerModeSessionManager : public QObject {
    Q_OBJECT
public:
    // console takes the lines otherwise written to standard output (tests).
    PowerModeSessionManager(platform::Settings &settings, platform::NotificationCenter &center,
                            std::function<void(const QString &)> console = {}, QObject *parent = nullptr);
    ~PowerModeSessionManager() override;

    // The settings a record is put back into (the dictation's LivePowerModeSettings; null: none).
    void configure(std::shared_ptr<PowerModeSettingsAccess> access);
    bool isConfigured() const { return m_access != nullptr; }

    // The record an earlier version left, when there is one and it can be read.
    std::optional<PowerModeSession> loadSession() const;

signals:
    // The record left by an earlier version has been put back and removed.
    void recoveryFinished();

private:
    QCoro::Task<> restoreRecord();
    QCoro::Task<> restoreState(std::shared_ptr<PowerModeSettingsAccess> access, ApplicationState state);
    QCoro::Task<> switchTranscriptionModel(std::shared_ptr<PowerModeSettingsAccess> access, QString name);
    void scheduleRecovery();
    void print(const QString &line) const;

    platform::Settings &m_settings;
    platform::NotificationCenter &m_center;
    std::shared_ptr<PowerModeSettingsAccess> m_access;
    // A record of an earlier run is still to be put back (it waits for configure()).
    bool m_recoveryWaiting = false;
    std::function<void(const QString &)> m_console;
    platform::TaskScope m_tasks; // last: its coroutines end before the members they use go
};

} // namespace talvoro
