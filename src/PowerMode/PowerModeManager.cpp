/*
 * Keeps the list of configurations in memory, writes it back to the settings as JSON, and answers
 * which configuration fits a website or an application or is the default. The list is read once,
 * at construction; after that the list in memory is what the look-ups use, and a change reaches
 * the settings through saveConfigurations(). The look-ups walk the list from the front, so its
 * order is also the priority among configurations that match. The active configuration is a
 * separate copy beside the list.
 */
#include "PowerMode/PowerModeManager.h"
#include "Models/SettingsSchema.h"

#include "Platform/Settings.h"


#include <algorithm>

namespace talvoro {

PowerModeManager::PowerModeManager(platform::Settings &settings, QObject *parent)
    : QObject(parent),
      m_settings(settings)
{
    loadConfigurations();
    // Earlier versions kept the configuration of the last dictation here, and it made every
    // later dictation look as if that configuration applied to it.
    if (settings::activeConfigurationId.stored(m_settings))
        settings::activeConfigurationId.remove(m_settings);
}

void PowerModeManager::loadConfigurations()
{
    // No stored value leaves the list empty without marking it unreadable, so the first save has
    // nothing to keep aside.
    const auto stored = m_settings.value(settings::powerModeConfigurations);
    if (!stored)
        return;
    // The value may be held as bytes or as text; text is turned into UTF-8 so that both forms
    // reach the same decoder.
    const QByteArray json =
        stored->typeId() == QMetaType::QByteArray ? stored->toByteArray() : stored->toString().toUtf8();
    auto decoded = PowerModeConfig::decodeList(json);
    // On a decoding error the list stays empty and the stored value is left untouched. The flag
    // tells the first save to copy that value before writing over it.
    if (!decoded) {
        m_storedListUnreadable = true;
        return;
    }
    m_configurations = std::move(decoded).value();
}

void PowerModeManager::saveConfigurations()
{
    if (m_storedListUnreadable) {
        // The first save would replace a list this version could not read: keep it aside.
        if (const auto stored = m_settings.value(settings::powerModeConfigurations))
            m_settings.setValue(settings::powerModeConfigurationsUnreadable, *stored);
        // Cleared once the copy is made. Otherwise the next save would copy the list just written
        // over the unreadable one that was kept aside.
        m_storedListUnreadable = false;
    }
    settings::powerModeConfigurations.set(m_settings, PowerModeConfig::encodeList(m_configurations));
}

void PowerModeManager::setConfigurations(QList<PowerModeConfig> configurations)
{
    // m_active is not touched, so an active configuration that is missing from the new list stays
    // active.
    m_configurations = std::move(configurations);
    emit configurationsChanged();
}

int PowerModeManager::indexOf(const QUuid &id) const
{
    // Gives the first match, or -1 for an unknown id; callers test the sign before they use the
    // result as an index.
    for (int i = 0; i < m_configurations.size(); ++i)
        if (m_configurations.at(i).id == id)
            return i;
    return -1;
}

void PowerModeManager::addConfiguration(const PowerModeConfig &config)
{
    // An id already in the list is ignored without a signal or a save, which keeps ids added here
    // unique for indexOf().
    if (indexOf(config.id) >= 0)
        return;
    m_configurations.append(config);
    // The signal goes out before the save, so a directly connected slot sees the new list in
    // memory but still the old one in the settings.
    emit configurationsChanged();
    saveConfigurations();
}

void PowerModeManager::removeConfiguration(const QUuid &id)
{
    // removeIf() gives the number of removed entries, so an unknown id sends no signal, though the
    // list is still saved.
    const auto removed = m_configurations.removeIf([&](const PowerModeConfig &c) { return c.id == id; });
    if (removed > 0)
        emit configurationsChanged();
    saveConfigurations();
    // A removed configuration is no longer in force: later records would carry its name.
    if (m_active && m_active->id == id)
        setActiveConfiguration(std::nullopt);
}

std::optional<PowerModeConfig> PowerModeManager::getConfiguration(const QUuid &id) const
{
    const int index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    return m_configurations.at(index);
}

void PowerModeManager::updateConfiguration(const PowerModeConfig &config)
{
    const int index = indexOf(config.id);
    if (index < 0)
        return;
    // The entry is replaced where it stands, so it keeps its priority in the look-ups. If it is
    // also the active one, the copy in m_active keeps its old values.
    m_configurations[index] = config;
    emit configurationsChanged();
    saveConfigurations();
}

void PowerModeManager::moveConfigurations(const QSet<int> &fromOffsets, int toOffset)
{
    // toOffset counts positions in the list before the move, so insertAt counts just the kept
    // entries ahead of it. With A B C D, offsets 0 and 2 and toOffset 3, kept becomes B D and
    // insertAt is 1, which gives B A C D. Offsets outside the list match no position and have no
    // effect.
    QList<PowerModeConfig> moved, kept;
    int insertAt = 0;
    for (int i = 0; i < m_configurations.size(); ++i) {
        if (fromOffsets.contains(i)) {
            moved.append(m_configurations.at(i));
        } else {
            kept.append(m_configurations.at(i));
            if (i < toOffset)
                ++insertAt;
        }
    }
    for (int i = 0; i < moved.size(); ++i)
        kept.insert(insertAt + i, moved.at(i));
    m_configurations = std::move(kept);
    emit configurationsChanged();
    saveConfigurations();
}

QString PowerModeManager::cleanURL(const QString &url)
{
    QString cleaned = url.toLower();
    cleaned.remove(QStringLiteral("https://"));
    cleaned.remove(QStringLiteral("http://"));
    cleaned.remove(QStringLiteral("www."));
    return cleaned.trimmed();
}

std::optional<PowerModeConfig> PowerModeManager::getConfigurationForURL(const QString &url) const
{
    const QString cleanedURL = cleanURL(url);
    // The first enabled configuration with a matching trigger wins, even when a later one has a
    // longer, more exact trigger.
    for (const PowerModeConfig &config : m_configurations) {
        if (!config.isEnabled || !config.urlConfigs)
            continue;
        for (const URLConfig &trigger : *config.urlConfigs) {
            const QString cleanedTrigger = cleanURL(trigger.url);
            // The trigger may stand anywhere in the address. An empty one is skipped because
            // contains() is true for an empty string, and it would match every address.
            if (!cleanedTrigger.isEmpty() && cleanedURL.contains(cleanedTrigger))
                return config;
        }
    }
    return std::nullopt;
}

std::optional<PowerModeConfig> PowerModeManager::getConfigurationForApp(const QString &bundleIdentifier) const
{
    // List order decides here as well, but the identifier is compared as a whole, not searched for
    // as a part.
    for (const PowerModeConfig &config : m_configurations) {
        if (!config.isEnabled || !config.appConfigs)
            continue;
        for (const AppConfig &trigger : *config.appConfigs)
            if (sameText(trigger.bundleIdentifier, bundleIdentifier))
                return config;
    }
    return std::nullopt;
}

std::optional<PowerModeConfig> PowerModeManager::getDefaultConfiguration() const
{
    // A disabled default is passed over here, while hasDefaultConfiguration() counts it. That one
    // can therefore be true when this gives none.
    for (const PowerModeConfig &config : m_configurations)
        if (config.isEnabled && config.isDefault)
            return config;
    return std::nullopt;
}

bool PowerModeManager::hasDefaultConfiguration() const
{
    return std::any_of(m_configurations.cbegin(), m_configurations.cend(),
                       [](const PowerModeConfig &c) { return c.isDefault; });
}

void PowerModeManager::setAsDefault(const QUuid &configId)
{
    // The flag is cleared on all entries first, so at most one default remains. An id that is not
    // in the list leaves no default at all, and that state is saved too.
    for (PowerModeConfig &config : m_configurations)
        config.isDefault = false;
    if (const int index = indexOf(configId); index >= 0)
        m_configurations[index].isDefault = true;
    emit configurationsChanged();
    saveConfigurations();
}

void PowerModeManager::enableConfiguration(const QUuid &id)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    m_configurations[index].isEnabled = true;
    emit configurationsChanged();
    saveConfigurations();
}

void PowerModeManager::disableConfiguration(const QUuid &id)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    m_configurations[index].isEnabled = false;
    emit configurationsChanged();
    saveConfigurations();
}

QList<PowerModeConfig> PowerModeManager::enabledConfigurations() const
{
    QList<PowerModeConfig> enabled;
    for (const PowerModeConfig &config : m_configurations)
        if (config.isEnabled)
            enabled.append(config);
    return enabled;
}

void PowerModeManager::addAppConfig(const AppConfig &appConfig, const PowerModeConfig &config)
{
    // Just the id of the passed configuration is used. The trigger is added to a fresh copy of the
    // stored entry, so outdated values held by the caller do not overwrite newer ones.
    auto stored = getConfiguration(config.id);
    if (!stored)
        return;
    if (!stored->appConfigs)
        stored->appConfigs = QList<AppConfig>();
    stored->appConfigs->append(appConfig);
    updateConfiguration(*stored);
}

void PowerModeManager::removeAppConfig(const AppConfig &appConfig, const PowerModeConfig &config)
{
    auto stored = getConfiguration(config.id);
    if (!stored)
        return;
    // Triggers are matched by their id, not by their content. Removing the last one leaves an
    // empty list instead of an absent one; neither matches anything in the look-ups.
    if (stored->appConfigs)
        stored->appConfigs->removeIf([&](const AppConfig &a) { return a.id == appConfig.id; });
    updateConfiguration(*stored);
}

void PowerModeManager::addURLConfig(const URLConfig &urlConfig, const PowerModeConfig &config)
{
    auto stored = getConfiguration(config.id);
    if (!stored)
        return;
    if (!stored->urlConfigs)
        stored->urlConfigs = QList<URLConfig>();
    stored->urlConfigs->append(urlConfig);
    updateConfiguration(*stored);
}

void PowerModeManager::removeURLConfig(const URLConfig &urlConfig, const PowerModeConfig &config)
{
    auto stored = getConfiguration(config.id);
    if (!stored)
        return;
    if (stored->urlConfigs)
        stored->urlConfigs->removeIf([&](const URLConfig &u) { return u.id == urlConfig.id; });
    updateConfiguration(*stored);
}

void PowerModeManager::setActiveConfiguration(std::optional<PowerModeConfig> config)
{
    // Set before the signals, so that slots reading the active name or emoji get the new values.
    m_active = std::move(config);
    emit activeConfigurationChanged();
    emit storeChanged();
}

bool PowerModeManager::isEmojiInUse(const QString &emoji) const
{
    return std::any_of(m_configurations.cbegin(), m_configurations.cend(),
                       [&](const PowerModeConfig &c) { return sameText(c.emoji, emoji); });
}

QList<QUuid> PowerModeManager::enabledConfigurationIds() const
{
    QList<QUuid> ids;
    for (const PowerModeConfig &config : m_configurations)
        if (config.isEnabled)
            ids.append(config.id);
    return ids;
}

void PowerModeManager::activateConfiguration(const QUuid &configurationId)
{
    // The enabled state is not checked, and m_active stays as it is until setActiveConfiguration()
    // is called. The signal carries a local copy, which stays valid if a slot changes the list.
    const auto config = getConfiguration(configurationId);
    if (!config)
        return;
    emit configurationPicked(*config);
}

} // namespace talvoro
