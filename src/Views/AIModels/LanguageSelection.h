#pragma once

#include "Models/TranscriptionModel.h"
#include "Views/Common/ListEntries.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace talvoro {
class TranscriptionLanguage;
class TranscriptionModelCatalogue;
} // namespace talvoro

namespace talvoro::views {

// The transcription language ("SelectedLanguage", "en" when absent) for the current model, in
// the page's full form and the tray menu's form: whether the model detects the language
// itself (Parakeet and Gemini), offers a list, or takes English only. A language chosen here
// goes to the language's owner (which also keeps an English-only model on English, and whose
// change the whisper prompt follows); a change of the language made elsewhere only redraws.
// Main thread only.
class LanguageSelection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model library and the tray menu make their own")
    Q_PROPERTY(Group group READ group NOTIFY changed)
    Q_PROPERTY(QString currentModelDisplayName READ currentModelDisplayName NOTIFY changed)
    // The current model's languages in list order.
    Q_PROPERTY(QList<talvoro::views::LanguageEntry> languages READ languages NOTIFY changed)
    Q_PROPERTY(QString selectedLanguage READ selectedLanguage NOTIFY changed)
    // The position of the stored code in languages; -1 when the list lacks it.
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(QString currentLanguageDisplayName READ currentLanguageDisplayName NOTIFY changed)
public:
    enum class Group { noModel, autodetected, multilingual, englishOnly };
    Q_ENUM(Group)


    LanguageSelection(TranscriptionLanguage &language, TranscriptionModelCatalogue &catalogue,
                      QObject *parent = nullptr);

    // ---- the rules, for any current model ----
    // Parakeet and Gemini models detect the language themselves (false without a model).
    static bool languageSelectionDisabled(const std::optional<TranscriptionModel> &model);
    static bool isMultilingualModel(const std::optional<TranscriptionModel> &model);
    // English alone without a model.
    static LanguageTable currentModelLanguages(const std::optional<TranscriptionModel> &model);
    // The table's name of the code (exact match), else "Unknown".
    static QString displayName(const LanguageTable &languages, const QString &code);
    // "auto" first, then by name in code-point order after canonical composition (capitals
    // before lower case); names that are equal keep no fixed order.
    static QList<std::pair<QString, QString>> sortedLanguages(const LanguageTable &languages);
    static Group group(const std::optional<TranscriptionModel> &model);

    Group group() const;
    QString currentModelDisplayName() const;
    QList<LanguageEntry> languages() const;
    QString selectedLanguage() const;
    int selectedIndex() const;
    QString currentLanguageDisplayName() const;

    // The full form's picker: a code other than the stored one is chosen.
    Q_INVOKABLE void pick(const QString &code);
    // The menu form's item: chosen also when it is the stored one.
    Q_INVOKABLE void choose(const QString &code);
    // Hands the code to the language's owner.
    void updateLanguage(const QString &code);

signals:
    void changed();

private:
    TranscriptionLanguage &m_language;
    TranscriptionModelCatalogue &m_catalogue;
    Group m_group;
};

} // namespace talvoro::views
