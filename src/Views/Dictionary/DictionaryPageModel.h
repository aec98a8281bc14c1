#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace talvoro {

class DictionaryManager;
class WordReplacementManager;

namespace views {
class DictionaryViewModel;
class WordReplacementViewModel;
} // namespace views

// The Dictionary page: its two tabs' models, each made anew when its tab is shown, over the
// application's one vocabulary store and one rule store (those the dictation and the settings
// backup use).
class DictionaryPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The page registry makes one for each showing of the Dictionary page")
    Q_MOC_INCLUDE("Views/Dictionary/DictionaryViewModels.h")
public:
    DictionaryPageModel(DictionaryManager &dictionary, WordReplacementManager &rules, QObject *parent = nullptr);

    // The vocabulary editor and the rules table, owned by `owner` (null: the caller's
    // JavaScript).
    Q_INVOKABLE talvoro::views::DictionaryViewModel *makeVocabularyEditor(QObject *owner);
    Q_INVOKABLE talvoro::views::WordReplacementViewModel *makeReplacementTable(QObject *owner);

private:
    DictionaryManager &m_dictionary;
    WordReplacementManager &m_rules;
};

} // namespace talvoro
