#include "PowerMode/PowerModeManager.h"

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
