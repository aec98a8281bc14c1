#pragma once

#include <QList>
#include <QUuid>

namespace talvoro {

// The Power Mode store and session (PowerModeManager / PowerModeSessionManager implement it).
class PowerModeControl {
public:
    virtual ~PowerModeControl() = default;
    // The enabled configurations in the user's order.
    virtual QList<QUuid> enabledConfigurationIds() const = 0;
    // Marks the configuration active, then begins a session with it (records the settings in
    // force and applies the configuration's).
    virtual void activateConfiguration(const QUuid &configurationId) = 0;
};

} // namespace talvoro
