#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace talvoro {

class AIEnhancementService;
class WhisperState;

// One Power Mode configuration: the fields the dictation pipeline reads.
struct PowerModeConfig {
    QUuid id = QUuid::createUuid();
    QString name;
    QString emoji;
    bool isEnabled = true;
    bool isAutoSendEnabled = false;   // press Return after the paste
};

// The Power Mode store; which configuration is active. Main thread only.
class PowerModeManager : public QObject {
    Q_OBJECT
public:
    static PowerModeManager &shared();
    using QObject::QObject;

    std::optional<PowerModeConfig> currentActiveConfiguration() const { return m_active; }
    std::optional<PowerModeConfig> activeConfiguration() const { return m_active; }
    void setActiveConfiguration(std::optional<PowerModeConfig> config);

    // All configurations in the user's order, and the enabled ones among them.
    const QList<PowerModeConfig> &configurations() const { return m_configurations; }
    QList<PowerModeConfig> enabledConfigurations() const;
    void setConfigurations(QList<PowerModeConfig> configurations);

signals:
    void activeConfigurationChanged();
    void configurationsChanged();

private:
    std::optional<PowerModeConfig> m_active;
    QList<PowerModeConfig> m_configurations;
};

// Applies the configuration that matches the front application (or browser tab) at the start
// of a recording. Without the Power Mode engine no configuration matches and nothing changes.
class ActiveWindowService : public QObject {
    Q_OBJECT
public:
    static ActiveWindowService &shared();
    using QObject::QObject;

    void configure(AIEnhancementService *enhancementService) { m_enhancementService = enhancementService; }
    void configureWhisperState(WhisperState *whisperState) { m_whisperState = whisperState; }

    virtual QCoro::Task<> applyConfigurationForCurrentApp() { co_return; }

protected:
    AIEnhancementService *m_enhancementService = nullptr;
    WhisperState *m_whisperState = nullptr;
};

// Applies a configuration's settings for a session and puts the replaced ones back afterwards.
class PowerModeSessionManager : public QObject {
    Q_OBJECT
public:
    static PowerModeSessionManager &shared();
    using QObject::QObject;

    void configure(WhisperState *whisperState, AIEnhancementService *enhancementService)
    {
        m_whisperState = whisperState;
        m_enhancementService = enhancementService;
    }
    WhisperState *whisperState() const { return m_whisperState; }

    // Records the settings in force and applies the configuration's; without a configured
    // controller and enhancement service nothing is applied.
    virtual QCoro::Task<> beginSession(PowerModeConfig config);

private:
    WhisperState *m_whisperState = nullptr;
    AIEnhancementService *m_enhancementService = nullptr;
};

} // namespace talvoro
