#pragma once

#include "PowerMode/PowerModeConfig.h"

#include <QHashFunctions>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace talvoro {

class PowerModeManager;

// The editor's mode: adding a new configuration or editing a stored one.
struct ConfigurationMode {
    std::optional<PowerModeConfig> editing; // none: adding

    static ConfigurationMode add() { return {}; }
    static ConfigurationMode edit(PowerModeConfig config) { return {std::move(config)}; }
    bool isAdding() const { return !editing.has_value(); }
    QString title() const { return isAdding() ? QStringLiteral("Add Power Mode") : QStringLiteral("Edit Power Mode"); }

    // Two modes are the same when both add, or both edit the configuration with one id.
    friend bool operator==(const ConfigurationMode &a, const ConfigurationMode &b)
    {
        if (a.isAdding() || b.isAdding())
            return a.isAdding() == b.isAdding();
        return a.editing->id == b.editing->id;
    }
    friend size_t qHash(const ConfigurationMode &mode, size_t seed = 0)
    {
        return mode.isAdding() ? qHashMulti(seed, 0) : qHashMulti(seed, 1, mode.editing->id);
    }
};

// What a trigger of a configuration names: an application or a website.
enum class ConfigurationType { application, website };

// The twenty emoji offered for a configuration before any of the user's own, in their order.
const QStringList &commonEmojis();

// One problem that keeps a configuration from being saved.
struct PowerModeValidationError {
    enum class Kind { duplicateName, duplicateAppTrigger, duplicateWebsiteTrigger, emptyName };
    Kind kind = Kind::emptyName;
    QString first;  // the name, the application's name or the website text
    QString second; // the configuration that already has the trigger

    static PowerModeValidationError duplicateName(QString name) { return {Kind::duplicateName, std::move(name), {}}; }
    static PowerModeValidationError duplicateAppTrigger(QString app, QString config)
    {
        return {Kind::duplicateAppTrigger, std::move(app), std::move(config)};
    }
    static PowerModeValidationError duplicateWebsiteTrigger(QString site, QString config)
    {
        return {Kind::duplicateWebsiteTrigger, std::move(site), std::move(config)};
    }
    static PowerModeValidationError emptyName() { return {}; }

    QString localizedDescription() const;
    QString id() const; // the case name
    bool operator==(const PowerModeValidationError &) const = default;
};

// Checks a configuration against the stored ones before the editor saves it: a name that is
// empty or taken, and triggers that another configuration already has. Every problem found is
// returned, in rule order.
class PowerModeValidator {
public:
    explicit PowerModeValidator(const PowerModeManager &powerModeManager)
        : m_powerModeManager(powerModeManager)
    {}
    QList<PowerModeValidationError> validateForSave(const PowerModeConfig &config, const ConfigurationMode &mode) const;

private:
    const PowerModeManager &m_powerModeManager;
};

// What the "Cannot Save Power Mode" alert shows: the first error's text, or the general one.
struct PowerModeValidationAlert {
    static QString title() { return QStringLiteral("Cannot Save Power Mode"); }
    static QString buttonTitle() { return QStringLiteral("OK"); }
    static QString message(const QList<PowerModeValidationError> &errors);
};

} // namespace talvoro
