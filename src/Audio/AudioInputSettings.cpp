#include "Audio/AudioInputSettings.h"

namespace talvoro::AudioInputSettings {

namespace {
std::optional<QString> readText(const platform::Settings &store, const QString &key)
{
    const auto value = store.value(key);
    if (!value || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

void writeText(platform::Settings &store, const QString &key, const std::optional<QString> &value)
{
    if (value)
        store.setString(key, *value);
    else
        store.remove(key);
}
} // namespace

std::optional<QString> audioInputModeRawValue(const platform::Settings &store)
{
    return readText(store, SettingsKeys::audioInputMode);
}

void setAudioInputModeRawValue(platform::Settings &store, const std::optional<QString> &value)
{
    writeText(store, SettingsKeys::audioInputMode, value);
}

std::optional<QString> selectedAudioDeviceUID(const platform::Settings &store)
{
    return readText(store, SettingsKeys::selectedAudioDeviceUID);
}

void setSelectedAudioDeviceUID(platform::Settings &store, const std::optional<QString> &value)
{
    writeText(store, SettingsKeys::selectedAudioDeviceUID, value);
}

std::optional<QByteArray> prioritizedDevicesData(const platform::Settings &store)
{
    const auto value = store.value(SettingsKeys::prioritizedDevices);
    if (!value || value->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value->toByteArray();
}

void setPrioritizedDevicesData(platform::Settings &store, const std::optional<QByteArray> &value)
{
    if (value)
        store.setData(SettingsKeys::prioritizedDevices, *value);
    else
        store.remove(SettingsKeys::prioritizedDevices);
}

} // namespace talvoro::AudioInputSettings
