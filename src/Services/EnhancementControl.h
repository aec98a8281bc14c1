#pragma once

#include <QList>
#include <QUuid>

namespace talvoro {

// The enhancement service's switch and prompts (AIEnhancementService implements it).
class EnhancementControl {
public:
    virtual ~EnhancementControl() = default;
    virtual bool isEnhancementEnabled() const = 0;
    // Stores the setting; switching on with no prompt selected selects the first one.
    virtual void setEnhancementEnabled(bool enabled) = 0;
    // All prompts in their stored order.
    virtual QList<QUuid> promptIds() const = 0;
    virtual void setActivePrompt(const QUuid &promptId) = 0;
};

} // namespace talvoro
