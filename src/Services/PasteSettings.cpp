#include "Services/PasteSettings.h"
#include "Models/SettingsSchema.h"

#include "Platform/Settings.h"

namespace talvoro {

PasteSettings::PasteSettings(platform::Settings &settings, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_preserve(preserveTranscriptInClipboard()),
      m_useCommand(usePasteCommand()),
      m_typeText(typeTextInsteadOfPasting())
{
    connect(&m_settings, &platform::Settings::keyChanged, this, &PasteSettings::follow);
}

bool PasteSettings::preserveTranscriptInClipboard() const
{
    return settings::preserveTranscriptInClipboard.get(m_settings);
}

void PasteSettings::setPreserveTranscriptInClipboard(bool on)
{
    settings::preserveTranscriptInClipboard.set(m_settings, on);
}

bool PasteSettings::usePasteCommand() const
{
    return settings::usePasteCommand.get(m_settings);
}

void PasteSettings::setUsePasteCommand(bool on)
{
    settings::usePasteCommand.set(m_settings, on);
}

bool PasteSettings::typeTextInsteadOfPasting() const
{
    return settings::typeTextInsteadOfPasting.get(m_settings);
}

void PasteSettings::setTypeTextInsteadOfPasting(bool on)
{
    settings::typeTextInsteadOfPasting.set(m_settings, on);
}

// The store announces every write, also one of the same value: only changes go on.
void PasteSettings::follow(const QString &key)
{
    const auto update = [](bool &last, bool now, auto signal) {
        if (now == last)
            return;
        last = now;
        signal(now);
    };
    if (key == settings::preserveTranscriptInClipboard)
        update(m_preserve, preserveTranscriptInClipboard(), [this](bool on) { emit preserveTranscriptInClipboardChanged(on); });
    else if (key == settings::usePasteCommand)
        update(m_useCommand, usePasteCommand(), [this](bool on) { emit usePasteCommandChanged(on); });
    else if (key == settings::typeTextInsteadOfPasting)
        update(m_typeText, typeTextInsteadOfPasting(), [this](bool on) { emit typeTextInsteadOfPastingChanged(on); });
}

} // namespace talvoro
