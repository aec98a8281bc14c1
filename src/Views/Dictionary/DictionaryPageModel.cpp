#include "Views/Dictionary/DictionaryPageModel.h"

#include "Views/Dictionary/DictionaryViewModels.h"

namespace talvoro {

DictionaryPageModel::DictionaryPageModel(DictionaryManager &dictionary, WordReplacementManager &rules,
                                         QObject *parent)
    : QObject(parent),
      m_dictionary(dictionary),
      m_rules(rules)
{}

views::DictionaryViewModel *DictionaryPageModel::makeVocabularyEditor(QObject *owner)
{
    return new views::DictionaryViewModel(m_dictionary, owner);
}

views::WordReplacementViewModel *DictionaryPageModel::makeReplacementTable(QObject *owner)
{
    return new views::WordReplacementViewModel(m_rules, owner);
}

} // namespace talvoro
