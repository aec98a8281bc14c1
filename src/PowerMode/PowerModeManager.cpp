#include "PowerMode/PowerModeManager.h"

#include <cstdio>

namespace talvoro {

PowerModeManager &PowerModeManager::shared()
{
    static PowerModeManager instance;
    return instance;
}

void PowerModeManager::setActiveConfiguration(std::optional<PowerModeConfig> config)
{
    m_active = std::move(config);
    emit activeConfigurationChanged();
}

QList<PowerModeConfig> PowerModeManager::enabledConfigurations() const
{
    QList<PowerModeConfig> enabled;
    for (const auto &config : m_configurations)
        if (config.isEnabled)
            enabled.append(config);
    return enabled;
}

void PowerModeManager::setConfigurations(QList<PowerModeConfig> configurations)
{
    m_configurations = std::move(configurations);
    emit configurationsChanged();
}

QCoro::Task<> PowerModeSessionManager::beginSession(PowerModeConfig)
{
    if (!m_whisperState || !m_enhancementService) {
        std::fputs("SessionManager not configured.\n", stdout);
        co_return;
    }
    co_return;
}

ActiveWindowService &ActiveWindowService::shared()
{
    static ActiveWindowService instance;
    return instance;
}

PowerModeSessionManager &PowerModeSessionManager::shared()
{
    static PowerModeSessionManager instance;
    return instance;
}

} // namespace talvoro
