#pragma once

#include "Platform/Settings.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace talvoro {

// Typed accessors of the input-device settings (settings::audioInputMode,
// selectedAudioDeviceUID, prioritizedDevices). Nothing is cached or validated: every read and write goes
// to the store; writing nullopt removes the key. `AudioDeviceManager` owns these keys and is the
// only caller of the writes.
namespace AudioInputSettings {
std::optional<QString> audioInputModeRawValue(const platform::Settings &store);
void setAudioInputModeRawValue(platform::Settings &store, const std::optional<QString> &value);

std::optional<QString> selectedAudioDeviceUID(const platform::Settings &store);
void setSelectedAudioDeviceUID(platform::Settings &store, const std::optional<QString> &value);

std::optional<QByteArray> prioritizedDevicesData(const platform::Settings &store);
void setPrioritizedDevicesData(platform::Settings &store, const std::optional<QByteArray> &value);
} // namespace AudioInputSettings

} // namespace talvoro
