/*
 * Checks a configuration before it is saved and words the problems it finds. validateForSave reads
 * the stored configurations from the manager on each call and gathers errors in a fixed order:
 * empty name, taken name, app triggers, website triggers. The alert shows only the first of them,
 * so that order decides what the user reads. Nothing here changes a stored configuration.
 */
#include "PowerMode/PowerModeValidator.h"

#include "PowerMode/PowerModeManager.h"

namespace talvoro {

const QStringList &commonEmojis()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QStringList emojis{
        QStringLiteral("🏢"), QStringLiteral("🏠"), QStringLiteral("💼"), QStringLiteral("🎮"), QStringLiteral("📱"),
        QStringLiteral("📺"), QStringLiteral("🎵"), QStringLiteral("📚"), QStringLiteral("✏️"), QStringLiteral("🎨"),
        QStringLiteral("🧠"), QStringLiteral("⚙️"), QStringLiteral("💻"), QStringLiteral("🌐"), QStringLiteral("📝"),
        QStringLiteral("📊"), QStringLiteral("🔍"), QStringLiteral("💬"), QStringLiteral("📈"), QStringLiteral("🔧"),
    };
    return emojis;
}

QString PowerModeValidationError::localizedDescription() const
{
    // There is no default label, so a compiler can warn about a new kind without a text; the empty
    // string after the switch covers values outside the enumeration.
    switch (kind) {
    case Kind::duplicateName:
        return QStringLiteral("A power mode with the name '") + first + QStringLiteral("' already exists.");
    case Kind::duplicateAppTrigger:
        return QStringLiteral("The app '") + first +
                              QStringLiteral("' is already configured in the '") + second +
                                             QStringLiteral("' power mode.");
    case Kind::duplicateWebsiteTrigger:
        return QStringLiteral("The website '") + first +
                              QStringLiteral("' is already configured in the '") + second +
                                             QStringLiteral("' power mode.");
    case Kind::emptyName:
        return QStringLiteral("Power mode name cannot be empty.");
    }
    return QString();
}

QString PowerModeValidationError::id() const
{
    switch (kind) {
    case Kind::duplicateName:
        return QStringLiteral("duplicateName");
    case Kind::duplicateAppTrigger:
        return QStringLiteral("duplicateAppTrigger");
    case Kind::duplicateWebsiteTrigger:
        return QStringLiteral("duplicateWebsiteTrigger");
    case Kind::emptyName:
        return QStringLiteral("emptyName");
    }
    return QString();
}

QList<PowerModeValidationError> PowerModeValidator::validateForSave(const PowerModeConfig &config,
                                                                    const ConfigurationMode &mode) const
{
    // While editing, the stored copy of the same configuration is left out by id; otherwise an
    // unchanged save would clash with its own name and triggers. mode.editing is read only when
    // isAdding() is false.
    QList<PowerModeConfig> others;
    for (const PowerModeConfig &stored : m_powerModeManager.configurations())
        if (mode.isAdding() || stored.id != mode.editing->id)
            others.append(stored);

    QList<PowerModeValidationError> errors;
    // A name of spaces alone counts as empty. Trimming serves this test only; the comparison below
    // takes the name as typed.
    if (config.name.trimmed().isEmpty())
        errors.append(PowerModeValidationError::emptyName());
    for (const PowerModeConfig &other : others) {
        if (sameText(other.name, config.name)) {
            errors.append(PowerModeValidationError::duplicateName(config.name));
            // One match is enough: a name taken by two others is still reported once.
            break;
        }
    }
    if (config.appConfigs) {
        // One error arises for each pair of trigger and other configuration holding it: an app
        // found in two others gives two errors, each naming its holder.
        for (const AppConfig &trigger : *config.appConfigs) {
            for (const PowerModeConfig &other : others) {
                if (!other.appConfigs)
                    continue;
                const bool taken =
                    std::any_of(other.appConfigs->cbegin(), other.appConfigs->cend(), [&](const AppConfig &a) {
                        return sameText(a.bundleIdentifier, trigger.bundleIdentifier);
                    });
                if (taken)
                    errors.append(PowerModeValidationError::duplicateAppTrigger(trigger.appName, other.name));
            }
        }
    }
    if (config.urlConfigs) {
        for (const URLConfig &trigger : *config.urlConfigs) {
            for (const PowerModeConfig &other : others) {
                if (!other.urlConfigs)
                    continue;
                // The same pairing as for apps, but the address text is both what is compared and
                // what the message shows.
                const bool taken = std::any_of(other.urlConfigs->cbegin(), other.urlConfigs->cend(),
                                               [&](const URLConfig &u) { return sameText(u.url, trigger.url); });
                if (taken)
                    errors.append(PowerModeValidationError::duplicateWebsiteTrigger(trigger.url, other.name));
            }
        }
    }
    return errors;
}

QString PowerModeValidationAlert::message(const QList<PowerModeValidationError> &errors)
{
    // first() needs a non-empty list, so the general text answers for an empty one.
    return errors.isEmpty() ? QStringLiteral("Please fix the validation errors before saving.")
                            : errors.first().localizedDescription();
}

} // namespace talvoro
