#include "Dictation/TranscriptionLanguage.h"
#include "Models/SettingsSchema.h"

#include "Platform/Settings.h"

namespace talvoro {

TranscriptionLanguage::TranscriptionLanguage(platform::Settings &settings, QObject *parent)
    : QObject(parent),
      m_settings(settings)
{}

QString TranscriptionLanguage::language() const
{
    return settings::selectedLanguage.get(m_settings);
}

void TranscriptionLanguage::setLanguage(const QString &code)
{
    const QString before = language();
    settings::selectedLanguage.set(m_settings, code);
    announceIfChanged(before);
}

void TranscriptionLanguage::clear()
{
    const QString before = language();
    settings::selectedLanguage.remove(m_settings);
    announceIfChanged(before);
}

bool TranscriptionLanguage::takesEnglishOnly(const std::optional<TranscriptionModel> &model)
{
    return model && model->provider() != ModelProvider::parakeet && model->provider() != ModelProvider::gemini &&
           !model->isMultilingualModel();
}

void TranscriptionLanguage::applyModel(const std::optional<TranscriptionModel> &model)
{
    if (takesEnglishOnly(model) && language() != QLatin1String("en"))
        setLanguage(QStringLiteral("en"));
}

void TranscriptionLanguage::announceIfChanged(const QString &before)
{
    const QString now = language();
    if (now != before)
        emit languageChanged(now);
}

} // namespace talvoro
