#include "Services/RetentionSettings.h"
#include "Models/SettingsSchema.h"

#include "Platform/Settings.h"

#include <utility>

namespace talvoro {

RetentionSettings::RetentionSettings(platform::Settings &settings, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_transcriptionCleanupEnabled(isTranscriptionCleanupEnabled()),
      m_transcriptionRetentionMinutes(transcriptionRetentionMinutes()),
      m_audioCleanupEnabled(isAudioCleanupEnabled()),
      m_audioRetentionPeriod(audioRetentionPeriod())
{
    connect(&m_settings, &platform::Settings::keyChanged, this, &RetentionSettings::follow);
}

bool RetentionSettings::isTranscriptionCleanupEnabled() const
{
    return settings::isTranscriptionCleanupEnabled.get(m_settings);
}

void RetentionSettings::setTranscriptionCleanupEnabled(bool enabled)
{
    settings::isTranscriptionCleanupEnabled.set(m_settings, enabled);
}

qint64 RetentionSettings::transcriptionRetentionMinutes() const
{
    return settings::transcriptionRetentionMinutes.get(m_settings);
}

void RetentionSettings::setTranscriptionRetentionMinutes(qint64 minutes)
{
    settings::transcriptionRetentionMinutes.set(m_settings, minutes);
}

bool RetentionSettings::isAudioCleanupEnabled() const
{
    return settings::isAudioCleanupEnabled.get(m_settings);
}

void RetentionSettings::setAudioCleanupEnabled(bool enabled)
{
    settings::isAudioCleanupEnabled.set(m_settings, enabled);
}

qint64 RetentionSettings::audioRetentionPeriod() const
{
    return settings::audioRetentionPeriod.get(m_settings);
}

void RetentionSettings::setAudioRetentionPeriod(qint64 days)
{
    settings::audioRetentionPeriod.set(m_settings, days);
}

void RetentionSettings::follow(const QString &key)
{
    // Each signal goes out after its value is recorded, so a listener that writes again sees
    // the new value as the last one told.
    if (key == settings::isTranscriptionCleanupEnabled) {
        const bool value = isTranscriptionCleanupEnabled();
        if (std::exchange(m_transcriptionCleanupEnabled, value) != value)
            emit transcriptionCleanupEnabledChanged(value);
    } else if (key == settings::transcriptionRetentionMinutes) {
        const qint64 value = transcriptionRetentionMinutes();
        if (std::exchange(m_transcriptionRetentionMinutes, value) != value)
            emit transcriptionRetentionMinutesChanged(value);
    } else if (key == settings::isAudioCleanupEnabled) {
        const bool value = isAudioCleanupEnabled();
        if (std::exchange(m_audioCleanupEnabled, value) != value)
            emit audioCleanupEnabledChanged(value);
    } else if (key == settings::audioRetentionPeriod) {
        const qint64 value = audioRetentionPeriod();
        if (std::exchange(m_audioRetentionPeriod, value) != value)
            emit audioRetentionPeriodChanged(value);
    }
}

} // namespace talvoro
