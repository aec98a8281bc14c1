#include "Services/DictationSwitches.h"
#include "Models/SettingsSchema.h"

#include "Platform/Settings.h"

namespace talvoro {

DictationSwitches::DictationSwitches(platform::Settings &settings, QObject *parent)
    : QObject(parent),
      m_settings(settings)
{}

bool DictationSwitches::appendTrailingSpace() const
{
    return settings::appendTrailingSpace.get(m_settings);
}

bool DictationSwitches::isTextFormattingEnabled() const
{
    return settings::isTextFormattingEnabled.get(m_settings);
}

bool DictationSwitches::isVADEnabled() const
{
    return settings::isVADEnabled.get(m_settings);
}

void DictationSwitches::setAppendTrailingSpace(bool on)
{
    const bool before = appendTrailingSpace();
    settings::appendTrailingSpace.set(m_settings, on);
    if (on != before)
        emit appendTrailingSpaceChanged(on);
}

void DictationSwitches::setTextFormattingEnabled(bool on)
{
    const bool before = isTextFormattingEnabled();
    settings::isTextFormattingEnabled.set(m_settings, on);
    if (on != before)
        emit textFormattingEnabledChanged(on);
}

void DictationSwitches::setVADEnabled(bool on)
{
    const bool before = isVADEnabled();
    settings::isVADEnabled.set(m_settings, on);
    if (on != before)
        emit vadEnabledChanged(on);
}

} // namespace talvoro
