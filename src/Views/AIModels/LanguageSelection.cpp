#include "Views/AIModels/LanguageSelection.h"

#include "Dictation/TranscriptionLanguage.h"
#include "Dictation/TranscriptionModelCatalogue.h"

#include <algorithm>

namespace talvoro::views {

LanguageSelection::LanguageSelection(TranscriptionLanguage &language, TranscriptionModelCatalogue &catalogue,
                                     QObject *parent)
    : QObject(parent),
      m_language(language),
      m_catalogue(catalogue),
      m_group(group(catalogue.currentTranscriptionModel()))
{
    connect(&m_catalogue, &TranscriptionModelCatalogue::currentTranscriptionModelChanged, this, [this] {
        m_group = group(m_catalogue.currentTranscriptionModel());
        emit changed();
    });
    connect(&m_language, &TranscriptionLanguage::languageChanged, this, &LanguageSelection::changed);
}

bool LanguageSelection::languageSelectionDisabled(const std::optional<TranscriptionModel> &model)
{
    return model && (model->provider() == ModelProvider::parakeet || model->provider() == ModelProvider::gemini);
}

bool LanguageSelection::isMultilingualModel(const std::optional<TranscriptionModel> &model)
{
    return model && model->isMultilingualModel();
}

LanguageTable LanguageSelection::currentModelLanguages(const std::optional<TranscriptionModel> &model)
{
    if (!model)
        return {{QStringLiteral("en"), QStringLiteral("English")}};
    return model->supportedLanguages();
}

QString LanguageSelection::displayName(const LanguageTable &languages, const QString &code)
{
    const auto it = languages.constFind(code);
    return it == languages.cend() ? QStringLiteral("Unknown") : it.value();
}

QList<std::pair<QString, QString>> LanguageSelection::sortedLanguages(const LanguageTable &languages)
{
    QList<std::pair<QString, QString>> entries; // code, name
    for (auto it = languages.cbegin(); it != languages.cend(); ++it)
        entries.append({it.key(), it.value()});
    const auto codePoints = [](const QString &name) {
        return name.normalized(QString::NormalizationForm_C).toStdU32String();
    };
    std::sort(entries.begin(), entries.end(), [&](const auto &a, const auto &b) {
        const bool aAuto = a.first == QLatin1String("auto");
        const bool bAuto = b.first == QLatin1String("auto");
        if (aAuto || bAuto)
            return aAuto && !bAuto;
        return codePoints(a.second) < codePoints(b.second);
    });
    return entries;
}

LanguageSelection::Group LanguageSelection::group(const std::optional<TranscriptionModel> &model)
{
    if (!model)
        return Group::noModel;
    if (languageSelectionDisabled(model))
        return Group::autodetected;
    return TranscriptionLanguage::takesEnglishOnly(model) ? Group::englishOnly : Group::multilingual;
}

LanguageSelection::Group LanguageSelection::group() const
{
    return m_group;
}

QString LanguageSelection::currentModelDisplayName() const
{
    return m_catalogue.currentTranscriptionModelDisplayName();
}

QList<LanguageEntry> LanguageSelection::languages() const
{
    QList<LanguageEntry> list;
    for (const auto &[code, name] : sortedLanguages(currentModelLanguages(m_catalogue.currentTranscriptionModel())))
        list.append({code, name});
    return list;
}

QString LanguageSelection::selectedLanguage() const
{
    return m_language.language();
}

int LanguageSelection::selectedIndex() const
{
    const QString code = selectedLanguage();
    const auto sorted = sortedLanguages(currentModelLanguages(m_catalogue.currentTranscriptionModel()));
    for (qsizetype i = 0; i < sorted.size(); ++i)
        if (sorted[i].first == code)
            return int(i);
    return -1;
}

QString LanguageSelection::currentLanguageDisplayName() const
{
    return displayName(currentModelLanguages(m_catalogue.currentTranscriptionModel()), selectedLanguage());
}

void LanguageSelection::pick(const QString &code)
{
    if (code != selectedLanguage())
        updateLanguage(code);
}

void LanguageSelection::choose(const QString &code)
{
    updateLanguage(code);
}

void LanguageSelection::updateLanguage(const QString &code)
{
    m_language.setLanguage(code);
}

} // namespace talvoro::views
